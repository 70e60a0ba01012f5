#pragma once
// Payloads of the MG3 packets that carry structure: the image header (feature
// flags, image description, crop block), the planeset and the metadata block.
// Every field is written as given, zeros and out-of-range codes included.

#include "BigEndianWriter.h"

#include <cstdint>
#include <optional>

namespace mg3writer {

// Feature-flag bits of the image header.
namespace Feature {
constexpr std::uint64_t TwoByteValue = std::uint64_t(1) << 2;
constexpr std::uint64_t ExtraValue = std::uint64_t(1) << 3;
constexpr std::uint64_t ExtraWidthBit4 = std::uint64_t(1) << 4;
constexpr std::uint64_t ExtraWidthBit5 = std::uint64_t(1) << 5;
constexpr std::uint64_t CropBlock = std::uint64_t(1) << 15;
constexpr std::uint64_t Refused17 = std::uint64_t(1) << 17;
} // namespace Feature

// The feature bits of an extra value of width 0, 1, 2 or 4 bytes.
std::uint64_t extraValueFeature(unsigned widthBytes);

// The sample codes of the image description (written as the precision).
namespace SampleCode {
constexpr std::uint8_t U8 = 8, S8 = 7, U16 = 16, S16 = 15, U32 = 32, S32 = 31, U64 = 64, S64 = 63;
}

// The colour-space codes of the image description.
namespace ColourSpace {
constexpr std::uint8_t Gray = 1, Multispectral = 5, Rgb = 10, FourBand = 11;
}

// An inclusive rectangle and a level offset; written with feature bit 15.
struct CropBlock {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::uint8_t levelOffset = 0;
};

struct ImageDescription {
    std::uint64_t featureFlags = 0; // written as given, with bit 15 added when there is a crop block
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t levels = 0;
    std::uint16_t bands = 1;
    std::uint8_t planes = 8;
    std::uint16_t subblockSize = 64;
    std::uint8_t sampleCode = SampleCode::U8;
    std::int32_t minimum = 0;
    std::int32_t maximum = 255;
    std::uint8_t colourSpace = ColourSpace::Gray;
    std::uint8_t parameterK = 0;
    std::uint8_t parameterL = 0; // colour-transform code
    std::uint32_t parameterM = 0;
    std::uint8_t parameterN = 0;
    std::uint8_t parameterO = 1; // readers accept 1 to 5
    std::optional<CropBlock> crop;

    // An unsigned 8-bit image of the given size, bands and levels; the colour
    // space follows the band count (1 gray, 3 RGB, 4 four-band, else multispectral).
    static ImageDescription of(std::uint32_t width, std::uint32_t height, std::uint16_t bands, std::uint8_t levels,
                               std::uint16_t subblockSize = 64);
};

struct Planeset {
    std::uint8_t subblockOrder = 1; // 1 pipe order, 5 subband order
    std::uint8_t planeLayout = 2;   // 0 interleaved, 2 data first, 3 raster block
    std::optional<std::uint64_t> planeDataSize; // unset: the size of planeData
    Bytes planeData;
};

// Feature flags (8 bytes), the 32-byte description, then the 17-byte crop block when there is one.
Bytes headerPayload(const ImageDescription& description);
// Subblock order, plane layout, the 8-byte plane data size, then the plane data.
Bytes planesetPayload(const Planeset& planeset);
// The ten bytes before the plane data, for a payload streamed piece by piece.
Bytes planesetHead(std::uint8_t subblockOrder, std::uint8_t planeLayout, std::uint64_t planeDataSize);
// The 4-byte count (declaredCount when given, else the content size), then the content.
Bytes metadataPayload(const Bytes& content, std::optional<std::uint32_t> declaredCount = std::nullopt);

} // namespace mg3writer
