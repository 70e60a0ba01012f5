#ifndef CODECS_PICTURE_PSD_PSDLAYERRECORD_H
#define CODECS_PICTURE_PSD_PSDLAYERRECORD_H

// One layer record of a PSD file's layer information: rectangle, channels,
// blending, mask, blending ranges, name and the tagged blocks that follow.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/picture/psd/PsdBlendMode.h"

class PsdStreamReader;
class PsdStreamWriter;

struct PsdChannelInfo {
    enum Id { Transparency = -1, UserMask = -2 };
    enum Compression { Raw = 0, PackBits = 1, Zip = 2, ZipPredicted = 3 };

    int16_t id = 0;
    // Includes the channel's 2-byte compression word.
    uint32_t length = 0;
    // For writing: one of Compression.
    int compression = Raw;
    // For writing: where the length field was written.
    int64_t lengthFieldPosition = 0;
};

struct PsdTaggedBlock {
    static constexpr uint32_t kSignature = PsdBlendMode::key("8BIM");

    uint32_t signature = kSignature;
    uint32_t key = 0;
    uint32_t length = 0;
    std::vector<unsigned char> data;
};

struct PsdLayerMaskData {
    uint32_t size = 0;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t defaultColor = 0;
    uint8_t flags = 0;
    uint8_t realFlags = 0;
    uint8_t realBackground = 0;
    int32_t realTop = 0, realLeft = 0, realBottom = 0, realRight = 0;
};

struct PsdBlendingRange {
    uint32_t source = 0;
    uint32_t destination = 0;
};

class PsdLayerRecord {
public:
    // A new record: blend "8BIM" "norm", opacity 255, flags 40, composite
    // grey ranges 65535 and everything else empty.
    PsdLayerRecord();

    // Reads one record whose bytes must lie before `end`. False for a
    // damaged record: a length past `end`, an inverted rectangle, an empty
    // rectangle whose channels carry pixel data, or a rectangle too large
    // to address.
    // Tagged blocks larger than the memory limit are passed over and left out.
    bool read(PsdStreamReader& reader, int64_t end, int64_t memoryLimit);
    // Writes the record as read (its tagged blocks are not written) and
    // notes where each channel length field went. The bytes written.
    int64_t write(PsdStreamWriter& writer);

    void setBounds(int32_t top, int32_t left, int32_t bottom, int32_t right);
    void setName(const std::string& name) { this->name = name; }
    // A fraction clamped to 0 to 1, times 255, truncated.
    void setOpacity(double fraction);
    void setTransparencyProtected(bool on);
    void setVisible(bool on);
    // Only when count equals the channel count: the channel list becomes
    // ids 0 to count - 1, or -1, 0, 1, 2 for four channels, each of
    // width x height + 2 bytes.
    bool addColorChannels(int compression, int count);

    // The position of the channel with the id in the channel list, or -1.
    int channelPosition(int id) const;

    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t width = 0, height = 0, pixelCount = 0;
    // The count the record announces; reading fills the list to it, and
    // addColorChannels fills it for a record being built.
    uint16_t channelCount = 0;
    std::vector<PsdChannelInfo> channels;
    uint32_t blendSignature;
    uint32_t blendKey;
    uint8_t opacity;
    uint8_t clipping = 0;
    uint8_t flags;
    uint8_t filler = 0;
    // After reading, the bytes read behind the field.
    uint32_t extraDataLength = 0;
    PsdLayerMaskData mask;
    uint32_t blendingRangesLength = 0;
    PsdBlendingRange compositeGreyRange;
    std::vector<PsdBlendingRange> channelRanges;
    // UTF-8; the Unicode name of a "luni" block replaces the Pascal name.
    std::string name;
    // From "lsct".
    uint32_t sectionDividerType = 0, sectionSignature = 0, sectionBlendKey = 0;
    // From "lyid".
    uint32_t layerId = 0;
    // The other tagged blocks.
    std::vector<PsdTaggedBlock> blocks;
    bool written = false;

private:
    enum Flag { TransparencyProtected = 1, Hidden = 2 };

    void updateSize();
    bool readExtraData(PsdStreamReader& reader, int64_t end, int64_t memoryLimit);
    bool readTaggedBlock(PsdStreamReader& reader, int64_t end, int64_t memoryLimit);
};

#endif
