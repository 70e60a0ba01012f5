/*
 * Serialises a geo record in one pass, big-endian, with the flags byte derived from which optional
 * parts are set. The parts then follow in the order of their flag bits, without offsets or
 * padding, so a reader finds each one only by knowing the size of those before it.
 */
#include "Mg3GeoRecord.h"

namespace mg3writer {

GeoPixel GeoPixel::of(std::uint8_t sampleCode, const std::vector<std::int32_t>& samples)
{
    GeoPixel p;
    p.bandCount = static_cast<std::uint16_t>(samples.size());
    p.sampleCode = sampleCode;
    p.samples = samples;
    return p;
}

std::array<double, 6> GeoRecord::position(double upperLeftX, double upperLeftY, double resolutionX,
                                          double resolutionY)
{
    // Slots 3 and 4 are filled with 0.0 to keep the resolutions in places 5 and 6.
    return {upperLeftX, upperLeftY, 0.0, 0.0, resolutionX, resolutionY};
}

unsigned geoSampleWidth(std::uint8_t sampleCode)
{
    switch (sampleCode) {
    case GeoSampleCode::U8:
    case GeoSampleCode::S8: return 1;
    case GeoSampleCode::U16:
    case GeoSampleCode::S16: return 2;
    default: return 0;
    }
}

static void writePixel(BigEndianWriter& out, const GeoPixel& p)
{
    // The band count and code are written even when no samples follow.
    out.u16(p.bandCount).u8(p.sampleCode);
    const unsigned width = geoSampleWidth(p.sampleCode);
    if (width == 0)
        return;
    // Masking keeps the low bytes of negative samples: -1 becomes FF or FFFF.
    for (std::int32_t s : p.samples)
        out.uint(static_cast<std::uint32_t>(s) & (width == 1 ? 0xFFu : 0xFFFFu), width);
}

Bytes geoRecordBytes(const GeoRecord& geo)
{
    BigEndianWriter out;
    // Extra bits can also announce a part that is not set; no bytes are written for it.
    const std::uint8_t flags = static_cast<std::uint8_t>((geo.numbers ? 1 : 0) | (geo.extraValue ? 2 : 0) |
                                                         (geo.noDataPixel ? 4 : 0) | (geo.backgroundPixel ? 8 : 0) |
                                                         geo.extraFlagBits);
    out.u8(flags);
    if (geo.numbers)
        for (double v : *geo.numbers)
            out.f64(v);
    if (geo.extraValue)
        out.u32(*geo.extraValue);
    if (geo.noDataPixel)
        writePixel(out, *geo.noDataPixel);
    if (geo.backgroundPixel)
        writePixel(out, *geo.backgroundPixel);
    return out.data();
}

} // namespace mg3writer
