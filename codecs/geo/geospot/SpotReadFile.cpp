/*
 * Pairs a raw sample file with its ".hdr" companion and hands out frames built on the two. The
 * constructor finds and parses the header and fixes the frame count; newFrame then chooses between
 * the composite and a band frame. If a step fails, no header is kept and the count stays 0, so
 * newFrame returns null.
 */
#include "codecs/geo/geospot/SpotReadFile.h"

#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/geospot/SpotHeader.h"
#include "codecs/geo/geospot/SpotReadFileFrame.h"
#include "imbra/codec/FileProbe.h"

using namespace Imbra;

SpotReadFile::SpotReadFile(const GeospotFormatCodec* codec, const FileSpecifier& file,
                           CompanionFileResolverInterface* resolver)
    : codec_(codec), file_(file), frameCount_(0)
{
    if (!codec_->findCompanionFile(resolver, file_, ".hdr", headerFile_))
        return;
    std::unique_ptr<FormatStreamIo> image = openFileToRead(file_);
    if (!image)
        return;
    // The image is opened here only to learn its length, which the header parser takes as an
    // argument.
    const int64_t size = image->seek(0, SeekableDataStreamInterface::FromEnd);
    image.reset();
    header_.reset(new SpotHeader());
    header_->parse(*codec_, resolver, size, headerFile_);
    if (header_->status() != ImageFormatCodec::Decodable) {
        header_.reset();
        return;
    }
    if (hasBandFramesOnly())
        frameCount_ = header_->bands();
    else if (header_->bands() >= 3)
        frameCount_ = 4;
    else
        frameCount_ = header_->lookupTableEntries() > 0 || header_->paletteEntries() > 0 ? 2 : 1;
}

SpotReadFile::~SpotReadFile() = default;

bool SpotReadFile::hasBandFramesOnly() const
{
    // 16 bits with 2 bands give true; 24 bits with 3 bands give false, as 24 is 8 * 3. header_
    // must be set before this is called.
    const int bits = header_->bits(), bands = header_->bands();
    return bits != 8 && !(bits == 8 * bands && bands >= 3);
}

const ImageFormatCodec* SpotReadFile::formatCodec() const { return codec_; }
const FileSpecifier& SpotReadFile::fileSpecifier() const { return file_; }
int SpotReadFile::numberOfFiles() const { return header_ ? 2 : 0; }
FileSpecifier SpotReadFile::getFile(int index) const { return index == 0 ? file_ : headerFile_; }
int SpotReadFile::numberOfFrames() const { return frameCount_; }

ReadImageFileFrameInterface* SpotReadFile::newFrame(int index)
{
    if (!header_ || index < 0 || index >= frameCount_)
        return nullptr;
    if (hasBandFramesOnly() || (frameCount_ != 1 && index != 0))
        return new SpotReadDataPlane(file_, *header_, index);
    return new SpotReadFileFrame(file_, *header_);
}
