#pragma once
// The geo record of an MG3 image (the payload content of its kind-3 metadata
// packet): a flags byte, then the six numbers, the extra value and the two
// special pixels, each only when its flag bit says so.

#include "BigEndianWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mg3writer {

// Sample codes of a geo pixel; other codes mean "no pixel" and carry no sample bytes.
namespace GeoSampleCode {
constexpr std::uint8_t U8 = 5, S8 = 6, U16 = 7, S16 = 8;
}

struct GeoPixel {
    std::uint16_t bandCount = 0;
    std::uint8_t sampleCode = GeoSampleCode::U8;
    // One value a band, written in the width of the sample code (the low
    // bytes of each); none is written for a code without samples.
    std::vector<std::int32_t> samples;

    // A pixel with one sample a band.
    static GeoPixel of(std::uint8_t sampleCode, const std::vector<std::int32_t>& samples);
};

struct GeoRecord {
    // Value 1 and 2: x and y of the upper-left corner; 5 and 6: x and y resolution; 3 and 4 unused by readers.
    std::optional<std::array<double, 6>> numbers;   // flags bit 0
    std::optional<std::uint32_t> extraValue;        // flags bit 1
    std::optional<GeoPixel> noDataPixel;            // flags bit 2 ("pixel A")
    std::optional<GeoPixel> backgroundPixel;        // flags bit 3 ("pixel B")
    std::uint8_t extraFlagBits = 0;                 // ORed into the flags byte (above 15 is refused by readers)

    static std::array<double, 6> position(double upperLeftX, double upperLeftY, double resolutionX,
                                          double resolutionY);
};

// Sample bytes a pixel of this code carries for each band.
unsigned geoSampleWidth(std::uint8_t sampleCode);

Bytes geoRecordBytes(const GeoRecord& geo);

} // namespace mg3writer
