/*
 * Turns descriptions, planesets and metadata content into packet payload bytes, without the packet
 * header around them. Sizes and counts come from the data unless the caller declares others, which
 * lets a fixture contradict its own content.
 */
#include "Mg3Payloads.h"

#include <stdexcept>

namespace mg3writer {

std::uint64_t extraValueFeature(unsigned widthBytes)
{
    switch (widthBytes) {
    // A width of 0 still sets the presence bit; only the width bits stay clear.
    case 0: return Feature::ExtraValue;
    case 1: return Feature::ExtraValue | Feature::ExtraWidthBit5;
    case 2: return Feature::ExtraValue | Feature::ExtraWidthBit4;
    case 4: return Feature::ExtraValue | Feature::ExtraWidthBit4 | Feature::ExtraWidthBit5;
    default: throw std::invalid_argument("an extra value is 0, 1, 2 or 4 bytes wide");
    }
}

ImageDescription ImageDescription::of(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                                      std::uint8_t levels, std::uint16_t subblockSize)
{
    ImageDescription d;
    d.width = width;
    d.height = height;
    d.bands = bands;
    d.levels = levels;
    d.subblockSize = subblockSize;
    // Band counts other than 1, 3 and 4, such as 2, become multispectral; callers can overwrite
    // the field afterwards.
    d.colourSpace = bands == 1 ? ColourSpace::Gray
                    : bands == 3 ? ColourSpace::Rgb
                    : bands == 4 ? ColourSpace::FourBand
                                 : ColourSpace::Multispectral;
    return d;
}

Bytes headerPayload(const ImageDescription& d)
{
    BigEndianWriter out;
    // A crop block sets its own feature bit, so flags 0x1C are written as 0x801C.
    out.u64(d.crop ? d.featureFlags | Feature::CropBlock : d.featureFlags);
    out.u32(d.width).u32(d.height).u8(d.levels).u16(d.bands).u8(d.planes).u16(d.subblockSize).u8(d.sampleCode);
    out.i32(d.minimum).i32(d.maximum).u8(d.colourSpace).u8(d.parameterK).u8(d.parameterL).u32(d.parameterM);
    out.u8(d.parameterN).u8(d.parameterO);
    // Adds 17 bytes, four 4-byte corners and the level offset, to the fixed 40.
    if (d.crop)
        out.i32(d.crop->x0).i32(d.crop->y0).i32(d.crop->x1).i32(d.crop->y1).u8(d.crop->levelOffset);
    return out.data();
}

// These 10 bytes stand apart from the plane data, whose size must be known here.
Bytes planesetHead(std::uint8_t subblockOrder, std::uint8_t planeLayout, std::uint64_t planeDataSize)
{
    BigEndianWriter out;
    out.u8(subblockOrder).u8(planeLayout).u64(planeDataSize);
    return out.data();
}

Bytes planesetPayload(const Planeset& p)
{
    Bytes out = planesetHead(p.subblockOrder, p.planeLayout, p.planeDataSize.value_or(p.planeData.size()));
    out.insert(out.end(), p.planeData.begin(), p.planeData.end());
    return out;
}

Bytes metadataPayload(const Bytes& content, std::optional<std::uint32_t> declaredCount)
{
    // Only a derived count is checked; a declared one is written as given.
    if (!declaredCount && !fitsWidth(content.size(), 4))
        throw std::invalid_argument("metadata content exceeds a 4-byte count");
    BigEndianWriter out;
    out.u32(declaredCount.value_or(static_cast<std::uint32_t>(content.size())));
    return out.bytes(content).data();
}

} // namespace mg3writer
