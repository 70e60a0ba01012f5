#ifndef CODECS_PICTURE_DDS_DDSPROPERTY_H
#define CODECS_PICTURE_DDS_DDSPROPERTY_H

// The properties of DDS frames: the texture type, the stored block data of
// compressed files and the cube-map marker. Each answers a custom id.

#include <cstdint>
#include <vector>

#include "imbra/codec/FormatCodecProperty.h"

class DDSReader;

class DDSCustomProperties {
public:
    enum CustomId { ImageType = 0, CubeMap = 1, EncodedData = 3 };
    virtual ~DDSCustomProperties() = default;
    virtual int customId() const = 0;
};

class DDSImageTypeProperty : public Imbra::FormatCodecPropertyInterface, public DDSCustomProperties {
public:
    explicit DDSImageTypeProperty(int textureType);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int customId() const override;
    // 0 plain, 1 cube map, 2 volume.
    int textureType() const { return textureType_; }

private:
    int textureType_;
};

class DDSEncodedDataProperty : public Imbra::FormatCodecPropertyInterface, public DDSCustomProperties {
public:
    // Borrows the reader (may be null).
    DDSEncodedDataProperty(DDSReader* reader, int formatCode, int width, int height, int depth);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int customId() const override;
    // A copy that holds level 0 itself and needs no reader, so that it
    // outlives the read file it came from.
    DDSEncodedDataProperty* detachedCopy();

    int formatCode() const { return formatCode_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    // The stored bytes of the level for every face, held by the property;
    // empty when the level cannot be read (a detached copy holds level 0 only).
    const std::vector<unsigned char>& levelData(int level);
    // Stored bytes of one face at the level.
    int64_t levelSize(int level) const;
    // 1 without a reader.
    int levelCount() const;

private:
    DDSReader* reader_;
    int formatCode_, width_, height_, depth_;
    std::vector<unsigned char> levelData_;
    // A detached copy's level 0.
    bool detached_ = false;
    int64_t detachedLevelSize_ = 0;
};

class DDSCubeMap : public Imbra::FormatCodecPropertyInterface, public DDSCustomProperties {
public:
    // Borrows the reader.
    explicit DDSCubeMap(DDSReader* reader);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int customId() const override;
    DDSReader* reader() const { return reader_; }

private:
    DDSReader* reader_;
};

// The properties of a frame in order: the texture type, the encoded data
// of DXT files, the cube-map marker of cube maps.
class DDSFormatCodecPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    // An empty set (a write frame's).
    DDSFormatCodecPropertySetIterator() = default;
    explicit DDSFormatCodecPropertySetIterator(DDSReader& reader);
};

#endif
