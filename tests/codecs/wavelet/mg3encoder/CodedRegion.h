#pragma once
// The part of each subblock that is coded: the coefficients a decoder needs
// for the image's crop rectangle (the whole image when it is not cropped). The
// rectangle is given at the crop's level offset t; a subband's distance v from
// that resolution shifts it, widened on the high-pass side by one. Encoder
// and decoder must visit exactly the same coefficients.

#include "SubbandLayout.h"

#include "../mg3writer/Mg3Payloads.h"

#include <cstdint>
#include <optional>

namespace mg3encoder {

struct Span {
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool empty() const { return last < first; }
};

// Within one block: columns x0..x1 and rows y0..y1 (x0 = 1, x1 = 0 or
// y0 = 1, y1 = 0 when nothing is coded).
struct BlockRegion {
    std::uint32_t x0 = 1;
    std::uint32_t x1 = 0;
    std::uint32_t y0 = 1;
    std::uint32_t y1 = 0;
    bool empty() const { return x1 < x0 || y1 < y0; }
};

class CodedRegion {
public:
    CodedRegion(const SubbandLayout& layout, const std::optional<mg3writer::CropBlock>& crop);

    // Distance of a subband from the crop's resolution: L - (s' - 1) / 4 - t.
    int distance(unsigned subband) const;
    // Columns and rows of the subband that are coded; empty when the subband
    // lies finer than the crop's resolution by more than one level (v < 0).
    Span columns(unsigned subband) const;
    Span rows(unsigned subband) const;
    BlockRegion inBlock(unsigned subband, std::uint32_t row, std::uint32_t column) const;

private:
    Span span(unsigned subband, std::int64_t c0, std::int64_t c1, std::int64_t size, bool highPass) const;

    const SubbandLayout& m_layout;
    std::int64_t m_cx0, m_cy0, m_cx1, m_cy1;
    unsigned m_levelOffset;
    std::int64_t m_width;  // of the image at the level offset
    std::int64_t m_height;
};

} // namespace mg3encoder
