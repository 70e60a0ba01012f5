/*
 * Builds a 128 x 128 table once, on first use, and hands out pointers into it; at() finds its row
 * through row().
 */
#include "codecs/wavelet/mrsid/mg2/MG2DitherTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Sidkit {

namespace {

using Table = std::array<float, MG2DitherTable::Size * MG2DitherTable::Size>;

Table makeTable()
{
    Table table;
    uint32_t state = 0x2545F491u;
    for (float& entry : table) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        entry = float((double(state) / 4294967296.0 - 0.5) / 2);
    }
    const float row0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.142900f};
    const float row1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f, 0.164084f, 0.123598f};
    // Overwriting these twelve after the loop, not skipping them in it, leaves every other entry's
    // place in the generator's sequence unchanged.
    for (int column = 0; column < 6; ++column) {
        table[size_t(column)] = row0[column];
        table[size_t(MG2DitherTable::Size + column)] = row1[column];
    }
    return table;
}

const Table& table()
{
    static const Table values = makeTable();
    return values;
}

} // namespace

const float* MG2DitherTable::row(long long row)
{
    // The second modulo brings negative rows into range: -1 % 128 is -1, plus 128 gives row 127.
    return table().data() + size_t((((row % Size) + Size) % Size) * Size);
}

float MG2DitherTable::at(long long row, long long column)
{
    return MG2DitherTable::row(row)[((column % Size) + Size) % Size];
}

} // namespace Sidkit
