/*
 * Works out which coefficients of a subband, and of a block within it, belong to a crop rectangle
 * or to the whole image. The constructor fixes the rectangle in the image at its level offset;
 * columns and rows scale it down to the subband through span, and inBlock cuts the result to one
 * block. Ranges include both ends.
 */
#include "CodedRegion.h"

#include <algorithm>
#include <stdexcept>

namespace mg3encoder {

CodedRegion::CodedRegion(const SubbandLayout& layout, const std::optional<mg3writer::CropBlock>& crop)
    : m_layout(layout)
{
    if (crop) {
        m_cx0 = crop->x0;
        m_cy0 = crop->y0;
        m_cx1 = crop->x1;
        m_cy1 = crop->y1;
        m_levelOffset = crop->levelOffset;
    } else {
        m_cx0 = 0;
        m_cy0 = 0;
        m_cx1 = std::int64_t(layout.imageWidth()) - 1;
        m_cy1 = std::int64_t(layout.imageHeight()) - 1;
        m_levelOffset = 0;
    }
    // Checked before the shift below, which a huge offset would make undefined.
    if (m_levelOffset > layout.levels())
        throw std::invalid_argument("a level offset beyond the image's levels");
    const std::int64_t scale = std::int64_t(1) << m_levelOffset;
    // Sides round up: 75 pixels at offset 1 give 38.
    m_width = (std::int64_t(layout.imageWidth()) + scale - 1) / scale;
    m_height = (std::int64_t(layout.imageHeight()) + scale - 1) / scale;
    if (m_cx0 < 0 || m_cy0 < 0 || m_cx1 < m_cx0 || m_cy1 < m_cy0 || m_cx1 >= m_width || m_cy1 >= m_height)
        throw std::invalid_argument("a crop rectangle outside the image at its level offset");
}

int CodedRegion::distance(unsigned subband) const
{
    // Subband 0 shares the level of subbands 1 to 4. With 3 levels and offset 1, subband 5 is at
    // distance 1; a negative distance means finer than the cropped image.
    const unsigned s = subband == 0 ? 1 : subband;
    return int(m_layout.levels()) - int((s - 1) / 4) - int(m_levelOffset);
}

// floor(a / 2^v) for any sign of a.
static std::int64_t shiftDown(std::int64_t a, int v)
{
    // Rounds the magnitude up instead of shifting a negative number: -3 with v = 3 gives -(10 >>
    // 3) = -1.
    return a >= 0 ? a >> v : -((-a + (std::int64_t(1) << v) - 1) >> v);
}

Span CodedRegion::span(unsigned subband, std::int64_t c0, std::int64_t c1, std::int64_t size, bool highPass) const
{
    const int v = distance(subband);
    if (v < 0)
        return Span{};
    if (v == 0)
        return Span{c0, c1};
    const std::int64_t h = highPass ? 1 : 0;
    Span s;
    // High-pass ranges start one coefficient earlier. Columns 10 to 39 of 50 at v = 1 give 5 to 20
    // low-pass and 4 to 20 high-pass.
    s.first = std::max<std::int64_t>(0, shiftDown(c0, v) - h);
    s.last = c1 == 0 ? 0
                     : std::min(shiftDown(c1 - 1, v) + 1,
                                shiftDown(size - h * (std::int64_t(1) << (v - 1)) - 1, v));
    return s;
}

Span CodedRegion::columns(unsigned subband) const
{
    const Orientation o = orientationOf(subband);
    return span(subband, m_cx0, m_cx1, m_width, o == Orientation::HL || o == Orientation::HH);
}

Span CodedRegion::rows(unsigned subband) const
{
    const Orientation o = orientationOf(subband);
    return span(subband, m_cy0, m_cy1, m_height, o == Orientation::LH || o == Orientation::HH);
}

BlockRegion CodedRegion::inBlock(unsigned subband, std::uint32_t row, std::uint32_t column) const
{
    const BlockRect b = m_layout.block(subband, row, column);
    const Span cs = columns(subband), rs = rows(subband);
    // Signed arithmetic lets a block outside the span come out as x1 < x0, which is tested before
    // the casts to unsigned.
    const std::int64_t x0 = std::max<std::int64_t>(0, cs.first - b.x);
    const std::int64_t x1 = std::min<std::int64_t>(cs.last - b.x, std::int64_t(b.width) - 1);
    const std::int64_t y0 = std::max<std::int64_t>(0, rs.first - b.y);
    const std::int64_t y1 = std::min<std::int64_t>(rs.last - b.y, std::int64_t(b.height) - 1);
    BlockRegion r;
    if (cs.empty() || rs.empty() || x1 < x0 || y1 < y0)
        return r;
    r.x0 = static_cast<std::uint32_t>(x0);
    r.x1 = static_cast<std::uint32_t>(x1);
    r.y0 = static_cast<std::uint32_t>(y0);
    r.y1 = static_cast<std::uint32_t>(y1);
    return r;
}

} // namespace mg3encoder
