/*
 * Carries DDS details beside the pixels as properties that can be cloned and told apart by custom
 * id. The iterator's constructor builds the set from an open reader. The encoded-data and cube-map
 * properties made there only point to that reader, so they are usable only while it lives;
 * detachedCopy cuts the tie by taking level 0 along.
 */
#include "codecs/picture/dds/DdsProperty.h"

#include "codecs/picture/dds/DdsReader.h"

using namespace Imbra;

DDSImageTypeProperty::DDSImageTypeProperty(int textureType) : textureType_(textureType) {}
FormatCodecPropertyInterface* DDSImageTypeProperty::clone() const { return new DDSImageTypeProperty(textureType_); }
int DDSImageTypeProperty::customId() const { return ImageType; }

DDSEncodedDataProperty::DDSEncodedDataProperty(DDSReader* reader, int formatCode, int width, int height, int depth)
    : reader_(reader), formatCode_(formatCode), width_(width), height_(height), depth_(depth)
{
}

FormatCodecPropertyInterface* DDSEncodedDataProperty::clone() const { return new DDSEncodedDataProperty(*this); }

int DDSEncodedDataProperty::customId() const { return EncodedData; }

DDSEncodedDataProperty* DDSEncodedDataProperty::detachedCopy()
{
    DDSEncodedDataProperty* copy = new DDSEncodedDataProperty(nullptr, formatCode_, width_, height_, depth_);
    copy->detachedLevelSize_ = levelSize(0);
    // With a reader this also refills the source's own buffer, so a reference taken earlier from
    // its levelData then shows level 0.
    copy->levelData_ = levelData(0);
    copy->detached_ = true;
    return copy;
}

const std::vector<unsigned char>& DDSEncodedDataProperty::levelData(int level)
{
    // Static because a reference to it is returned and must outlive the call.
    static const std::vector<unsigned char> none;
    if (detached_)
        return level == 0 ? levelData_ : none;
    // One buffer serves every level: the next call replaces its content, and a reference from an
    // earlier call sees the new level.
    levelData_ = reader_ ? reader_->readLevel(level) : std::vector<unsigned char>();
    return levelData_;
}

int64_t DDSEncodedDataProperty::levelSize(int level) const
{
    if (detached_)
        return level == 0 ? detachedLevelSize_ : 0;
    return reader_ ? reader_->levelSize(level) : 0;
}
int DDSEncodedDataProperty::levelCount() const { return reader_ ? reader_->levelCount() : 1; }

DDSCubeMap::DDSCubeMap(DDSReader* reader) : reader_(reader) {}
FormatCodecPropertyInterface* DDSCubeMap::clone() const { return new DDSCubeMap(reader_); }
int DDSCubeMap::customId() const { return CubeMap; }

DDSFormatCodecPropertySetIterator::DDSFormatCodecPropertySetIterator(DDSReader& reader)
{
    const DDSImageTypeProperty imageType(reader.textureType());
    add(&imageType);
    if (reader.isCompressed()) {
        const DDSEncodedDataProperty encoded(&reader, reader.formatCode(), reader.levelWidth(0),
                                             reader.levelHeight(0), reader.depth());
        add(&encoded);
    }
    if (reader.textureType() == DDSReader::CubeMap) {
        const DDSCubeMap cubeMap(&reader);
        add(&cubeMap);
    }
}
