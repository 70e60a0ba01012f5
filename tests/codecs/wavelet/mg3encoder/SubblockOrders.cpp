/*
 * Lists the subblocks of a layout in subband or pipe order. subblockSequence first lists the
 * blocks subband by subband; for pipe order it then asks PipeOrder::position for the slot of each
 * block and places it there. The PipeOrder constructor condenses the layout into tables per
 * subband and per level, from which position works out a slot without looking at other blocks.
 */
#include "SubblockOrders.h"

#include <algorithm>
#include <stdexcept>

namespace mg3encoder {

// The layout is kept by reference and read again in position, so it must outlive this object.
PipeOrder::PipeOrder(const SubbandLayout& layout) : m_layout(layout)
{
    const unsigned S = layout.subbandCount(), L = layout.levels();
    const std::int64_t B = layout.subblockSize();
    m_height.resize(S);
    m_columns.resize(S);
    m_fullRows.resize(S);
    m_partialBefore.resize(S);
    std::int64_t partial = 0;
    for (unsigned s = 0; s < S; ++s) {
        const mg3writer::SubbandEntry& e = layout.subband(s);
        m_height[s] = e.height;
        m_columns[s] = (std::int64_t(e.width) + B - 1) / B;
        m_fullRows[s] = e.height / B;
        m_fullBlocks += m_columns[s] * m_fullRows[s];
        m_partialBefore[s] = partial;
        if (e.height % B != 0)
            partial += m_columns[s];
    }
    m_levelRow.assign(L + 1, 0);
    for (unsigned n = 1; n <= L; ++n)
        m_levelRow[n] = m_columns[4 * n - 3] + m_columns[4 * n - 2] + m_columns[4 * n - 1] + m_columns[4 * n] +
                        (n == 1 ? m_columns[0] : 0);
}

std::uint64_t PipeOrder::position(unsigned s, std::uint32_t row, std::uint32_t column) const
{
    const unsigned L = m_layout.levels();
    const std::int64_t B = m_layout.subblockSize();
    const std::int64_t r = row, c = column;
    if (L == 0)
        return std::uint64_t(r * m_columns[0] + c);
    // A bottom row cut short by the subband's edge comes after all full blocks, in subband order.
    // For 200 x 300 with two levels and B = 64 there are 21 full blocks and 5 partial ones before
    // subband 5, so its row 2, column 0 lands at 26.
    if (r >= m_fullRows[s])
        return std::uint64_t(m_fullBlocks + m_partialBefore[s] + c);
    const unsigned n = levelOf(s);
    const unsigned q = s == 0 ? 0 : s - 4 * (n - 1);
    std::int64_t y = (r + 1) * B - 1;
    std::int64_t pos = m_levelRow[n] * r + c;
    if (n == 1 && q > 0)
        pos += m_columns[0];
    if (q > 1)
        pos += m_columns[4 * n - 3];
    if (q > 2)
        pos += m_columns[4 * n - 2];
    if (q > 3)
        pos += m_columns[4 * n - 1];
    if (q > 2 && y + 1 < height(s - 2))
        y = y + 1;
    std::int64_t yf = y;
    // Adds the finer block rows due before this block. Subband 0, row 0 of the 200 x 300 layout
    // has y = 63, so yf = min(129, 150) = 129 and two rows of 8 blocks go first, giving position
    // 16.
    for (unsigned m = n + 1; m <= L; ++m) {
        yf = std::min(2 * yf + 3, height(4 * m - 3));
        pos += m_levelRow[m] * (yf / B);
        if (yf % B == 0 && (yf < height(4 * m - 3) || height(4 * m - 1) < height(4 * m - 3)))
            pos -= columns(4 * m - 1) + columns(4 * m);
    }
    std::int64_t yc = y;
    for (unsigned m = n - 1; m >= 1; --m) {
        // With yc at 1 or 2 the shift would give -1, and the remainder test below would subtract
        // columns of a row that was not added.
        if (yc < 3)
            break;
        yc = (yc - 3) >> 1;
        pos += m_levelRow[m] * ((yc + 1) / B);
        if ((yc + 1) % B == 0)
            pos -= columns(4 * m - 1) + columns(4 * m);
    }
    return std::uint64_t(pos);
}

std::vector<SubblockRef> subblockSequence(const SubbandLayout& layout, std::uint8_t order)
{
    if (order != SubblockOrder::Pipe && order != SubblockOrder::Subband)
        throw std::invalid_argument("subblock order is 1 (pipe) or 5 (subband)");
    std::vector<SubblockRef> all;
    all.reserve(layout.totalSubblocks());
    for (unsigned s = 0; s < layout.subbandCount(); ++s) {
        const mg3writer::SubbandEntry& e = layout.subband(s);
        for (std::uint32_t r = 0; r < e.subblockRows; ++r)
            for (std::uint32_t c = 0; c < e.subblockColumns; ++c)
                all.push_back({static_cast<std::uint8_t>(s), r, c, r * e.subblockColumns + c});
    }
    if (order == SubblockOrder::Subband)
        return all;
    const PipeOrder pipe(layout);
    std::vector<SubblockRef> sequence(all.size());
    std::vector<bool> taken(all.size(), false);
    for (const SubblockRef& b : all) {
        const std::uint64_t p = pipe.position(b.subband, b.row, b.column);
        // A negative position, cast to unsigned, is caught here too because it becomes too large.
        if (p >= all.size() || taken[p])
            throw std::logic_error("pipe positions are not one to one for this layout");
        taken[p] = true;
        sequence[p] = b;
    }
    return sequence;
}

} // namespace mg3encoder
