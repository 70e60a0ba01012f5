#pragma once
// Bit-plane coding of one colour band of one subblock. The band's
// coefficients are coded sign-magnitude, plane p (1..31) carrying magnitude
// bit 31 - p, from its most significant non-zero plane down, one raster pass
// over the coded region per plane. Each decision (refinement of a significant
// coefficient, else significance and, on becoming significant, the sign) is
// MQ-coded with the contexts of the coefficient's state word, or written as a
// raw bit in a bypass plane. The contexts are fresh for the band and carry on
// from plane to plane. A plan decides which planes are present: absent above
// the top plane and after a cut, with a dropped plane (a gap) when later
// planes are kept; a decoder stops at the gap and reconstructs truncated
// magnitudes at a dithered mid-point.

#include "CodedRegion.h"
#include "SubbandLayout.h"

#include "../mg3writer/BigEndianWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mg3encoder {

constexpr unsigned kMaxPlanes = 32;

struct PlaneRecord {
    bool present = false;
    bool raw = false;
    mg3writer::Bytes coded;
};

struct BlockCoding {
    std::uint32_t width = 0;  // of the block
    std::uint32_t height = 0;
    BlockRegion region;
    Orientation orientation = Orientation::LL;
};

// How one band of one subblock is coded.
struct BandRules {
    unsigned planes = kMaxPlanes;  // records per band (E), at most 32
    unsigned lastPlane = 31;       // the last plane a decoder is to decode
    bool keepLaterPlanes = false;  // only plane lastPlane + 1 is left out; the ones after it stay
    std::function<bool(unsigned plane)> raw; // planes coded raw; none when empty
};

struct PlanePlan {
    unsigned first = kMaxPlanes;   // first present plane; 32 when the band has none
    unsigned codedLast = 0;        // last plane coded
    unsigned decodedLast = 0;      // last plane a decoder decodes
    int dropped = -1;              // a coded plane left out, or -1

    bool decodes() const { return first <= decodedLast; }
    bool present(unsigned plane) const
    {
        return first <= codedLast && plane >= first && plane <= codedLast && int(plane) != dropped;
    }
};

PlanePlan planPlanes(std::uint32_t maxMagnitude, const BandRules& rules);

// The band's coefficients at coefficients[y * stride + x] for block positions
// (x, y); only the coded region is read.
std::uint32_t maxMagnitude(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block);

// The band's plane records (rules.planes of them) under the plan.
std::vector<PlaneRecord> encodeBand(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block,
                                    const BandRules& rules, const PlanePlan& plan);

// What a decoder makes of the coded band: magnitudes cut after the plan's
// decoded last plane, non-zero ones moved away from zero by 2^(30 - last) - 1
// at even block positions (x + y x block width) and 2^(30 - last) at odd ones
// unless all planes through 31 were decoded; zero outside the coded region.
void reconstructBand(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block,
                     const PlanePlan& plan, std::int32_t* out, std::ptrdiff_t outStride);

} // namespace mg3encoder
