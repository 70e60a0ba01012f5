// A test-side writer of Arc/Info binary grid directories, made from the
// format's description: hdr.adf, dblbnd.adf, sta.adf, the tiles of
// w001001.adf with their index w001001x.adf, and on request prj.adf, a
// colour map and "Metadata.xml". Each tile of an integer grid is written in
// the encoding chosen for it. Used by the grid tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/CCITTCoder.h"

namespace baigrid_test {

using Bytes = std::vector<unsigned char>;

// This is INT32_MIN + 1, so INT32_MIN itself counts as an ordinary cell value in the writer.
constexpr int32_t kNoData = -2147483647;

// Tile encodings, by their type byte; Absent writes no tile.
enum TileType : int {
    // No data bytes follow the minimum, so differences between the cells are lost.
    Constant = 0x00,
    // Holds just two values, the minimum and the minimum + 1; any larger offset is written as 1.
    Bits = 0x01,
    Nibbles = 0x04,
    Bytes8 = 0x08,
    Values16 = 0x10,
    Values32 = 0x20,
    Literals16 = 0xCF,
    Literals8 = 0xD7,
    // Stores counts without values, so each cell must be the minimum or kNoData.
    MinimumRuns = 0xDF,
    Runs32 = 0xE0,
    Runs16 = 0xF0,
    Runs8 = 0xF8,
    // Written byte for byte like Runs8; only the type byte differs.
    Runs8Alternative = 0xFC,
    Ccitt = 0xFF,
    // Lies outside the range of a type byte, so it cannot collide with an encoding.
    Absent = -1
};

// A grid to be written. The vector that floating selects must hold at least columns * rows cells,
// as the writer indexes it without checking; the other one is ignored. Tile sizes need not divide
// the raster, because cells beyond its edge are filled with no data.
struct BinaryGrid {
    bool floating = false;
    int columns = 16;
    int rows = 8;
    int tileWidth = 8;
    int tileHeight = 4;
    double minimumX = 0;
    double minimumY = 0;
    double cellWidth = 1;
    double cellHeight = 1;
    // Cells in row order from the top: kNoData marks an integer cell without
    // data, -FLT_MAX a floating-point one.
    std::vector<int32_t> cells;
    std::vector<float> floatCells;
    // The encoding of each integer tile; Values32 when not set.
    std::function<int(int tileRow, int tileColumn)> tileType;
    // Statistics written to sta.adf; taken from the cells when not set.
    bool hasStatistics = false;
    // In the order minimum, maximum, mean, standard deviation. They are written as given, so they
    // may disagree with the cells.
    double statistics[4] = {0, 0, 0, 0};
    std::string projection;    // prj.adf, none when empty
    std::string colourMapName; // with colourMap, a colour map of that name
    // Written only when colourMapName is set; an empty text then still makes a file.
    std::string colourMap;
    std::string metadata; // "Metadata.xml", none when empty
};

inline void putBig32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// Keeps the low 16 bits only: 0x12345 is written as 23 45.
inline void putBig16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// Copies the bits into an integer first, so the byte order written does not depend on the
// machine's: 1.0 becomes 3F F0 and six zero bytes.
inline void putBigDouble(Bytes& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putBig32(out, static_cast<uint32_t>(bits >> 32));
    putBig32(out, static_cast<uint32_t>(bits));
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
inline void setBig32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

inline void setBigDouble(Bytes& out, size_t at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    setBig32(out, at, static_cast<uint32_t>(bits >> 32));
    setBig32(out, at + 4, static_cast<uint32_t>(bits));
}

inline bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream keeps its failed state, so this one test covers opening, writing and flushing.
    return static_cast<bool>(out.flush());
}

inline bool writeText(const std::string& path, const std::string& text)
{
    return writeFile(path, Bytes(text.begin(), text.end()));
}

// The 100-byte head of w001001.adf and w001001x.adf, with the file's length
// in 16-bit units at bytes 24-27.
inline Bytes tileFileHead()
{
    // The length field stays zero here, since it is known only once the tiles have been added;
    // writeBinaryGrid sets it at the end.
    Bytes head(100, 0);
    const unsigned char magic[8] = {0x00, 0x00, 0x27, 0x0A, 0xFF, 0xFF, 0xFC, 0x14};
    std::memcpy(head.data(), magic, 8);
    return head;
}

// The fewest bytes that hold the minimum as a two's complement number.
inline Bytes minimumBytes(int32_t minimum)
{
    // Zero takes no bytes at all. The sign bit must fit as well: 127 is 7F, but 128 needs 00 80,
    // because 80 alone would read as -128.
    int n = 0;
    if (minimum != 0)
        n = minimum >= -128 && minimum <= 127           ? 1
            : minimum >= -32768 && minimum <= 32767     ? 2
            : minimum >= -8388608 && minimum <= 8388607 ? 3
                                                        : 4;
    Bytes out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(static_cast<uint32_t>(minimum) >> (8 * i)));
    return out;
}

// Run-length encodings. Runs32, Runs16, Runs8 and Runs8Alternative: runs of
// up to 255 equal cells, each a count and one value. MinimumRuns: runs of
// the minimum. Literals8 and Literals16: up to 127 values after a count.
// The last three write cells without data as runs of 256 - count.
inline void encodeRuns(int type, const std::vector<int32_t>& cells, int32_t minimum, Bytes& data)
{
    // Only these types can mark cells without data. In the others kNoData is handled as a plain
    // value, which Runs32 keeps in full while the 16-bit and 8-bit runs cut it down.
    const bool hasNoDataRuns = type == MinimumRuns || type == Literals8 || type == Literals16;
    const bool literal = type == Literals8 || type == Literals16;
    auto putValue = [&](int32_t cell) {
        // Unsigned subtraction wraps instead of overflowing: INT32_MAX over a minimum of INT32_MIN
        // gives 0xFFFFFFFF, and adding the minimum back modulo 2^32 restores the cell.
        const uint32_t v = static_cast<uint32_t>(cell) - static_cast<uint32_t>(minimum);
        if (type == Runs32)
            putBig32(data, v);
        else if (type == Runs16 || type == Literals16)
            putBig16(data, v);
        else if (type != MinimumRuns)
            data.push_back(static_cast<unsigned char>(v));
    };
    size_t i = 0;
    while (i < cells.size()) {
        const bool noData = hasNoDataRuns && cells[i] == kNoData;
        // Stopping at 127 keeps the two meanings of the count byte apart: 1 to 127 count values,
        // and 256 - count gives 0x81 to 0xFF for no data. 0x80 is never written.
        const size_t longest = hasNoDataRuns ? 127 : 255;
        // A run holds at least its first cell, so the loop always advances and no count is 0.
        size_t end = i + 1;
        while (end < cells.size() && end - i < longest &&
               (noData    ? cells[end] == kNoData
                : literal ? cells[end] != kNoData
                          : cells[end] == cells[i]))
            ++end;
        const size_t count = end - i;
        if (noData) {
            data.push_back(static_cast<unsigned char>(256 - count));
        } else {
            data.push_back(static_cast<unsigned char>(count));
            // Literals store each cell, runs only their first. For Literals8 over 100, the cells
            // 104, 107, no data, 109 become 02 04 07 FF 01 09.
            for (size_t k = i; k < (literal ? end : i + 1); ++k)
                putValue(cells[k]);
        }
        i = end;
    }
}

// The data bytes of one integer tile (cells in row order) in the encoding.
inline Bytes encodeIntegerTile(int type, const std::vector<int32_t>& cells, int width, int height, int32_t minimum)
{
    Bytes data;
    auto offset = [&](size_t k) { return static_cast<uint32_t>(cells[k]) - static_cast<uint32_t>(minimum); };
    switch (type) {
    case Constant: break;
    case Bits:
        // The byte is found from the cell's number but the bit from its column, so the tile width
        // must be a multiple of 8 for the two to agree.
        data.assign((cells.size() + 7) / 8, 0);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                if (offset(size_t(r * width + c)))
                    data[size_t(r * width + c) / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
        break;
    case Nibbles:
        // Even cells take the high nibble. Offsets above 15 lose their upper bits, so the tile's
        // values must lie within 15 of the minimum.
        data.assign((cells.size() + 1) / 2, 0);
        for (size_t k = 0; k < cells.size(); ++k)
            data[k / 2] |= static_cast<unsigned char>((offset(k) & 0x0F) << (k % 2 == 0 ? 4 : 0));
        break;
    case Bytes8:
        for (size_t k = 0; k < cells.size(); ++k)
            data.push_back(static_cast<unsigned char>(offset(k)));
        break;
    case Values16:
        for (size_t k = 0; k < cells.size(); ++k)
            putBig16(data, offset(k));
        break;
    case Values32:
        // The one plain encoding that keeps kNoData: its offset wraps, and adding the minimum
        // gives it back. This makes it fit as the default, since padding cells are no data too.
        for (size_t k = 0; k < cells.size(); ++k)
            putBig32(data, offset(k));
        break;
    case Ccitt: {
        const int pixels = width * height;
        Bytes bits(static_cast<size_t>((pixels + 7) / 8), 0);
        for (int k = 0; k < pixels; ++k)
            if (offset(size_t(k)))
                bits[size_t(k / 8)] |= static_cast<unsigned char>(0x80 >> (k % 8));
        std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
        // The whole tile is coded as a single row of width * height pixels, the form the tile
        // decoder expects.
        encoder->setup(CCITTGroup3OneD, true, 0, pixels);
        data.assign(static_cast<size_t>(pixels) * 2 + 64, 0);
        int written = 0;
        encoder->encodeBlock(bits.data(), static_cast<int>(bits.size()), data.data(), static_cast<int>(data.size()),
                             written);
        data.resize(static_cast<size_t>(written));
        break;
    }
    default: encodeRuns(type, cells, minimum, data); break;
    }
    return data;
}

inline void statisticsOf(const BinaryGrid& grid, double out[4])
{
    double sum = 0, squares = 0, low = INFINITY, high = -INFINITY;
    int64_t count = 0;
    const size_t cells = size_t(grid.columns) * size_t(grid.rows);
    for (size_t k = 0; k < cells; ++k) {
        double v = 0;
        if (grid.floating) {
            // A threshold rather than an exact match, so -FLT_MAX and values close to it count as
            // no data.
            if (grid.floatCells[k] <= -3.0e38f)
                continue;
            v = grid.floatCells[k];
        } else {
            if (grid.cells[k] == kNoData)
                continue;
            v = grid.cells[k];
        }
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
        squares += v * v;
        ++count;
    }
    // A grid without any data gets four zeros rather than the infinities the search started from.
    const double mean = count ? sum / double(count) : 0;
    out[0] = count ? low : 0;
    out[1] = count ? high : 0;
    out[2] = mean;
    // Rounding can push the difference slightly below zero, and its root would then not be a
    // number. Cells 1 and 3 give 10 / 2 - 2 * 2 = 1, so a deviation of 1.
    out[3] = count ? std::sqrt(std::max(0.0, squares / double(count) - mean * mean)) : 0;
}

// Writes the grid's files into the directory (which must exist).
inline bool writeBinaryGrid(const std::string& directory, const BinaryGrid& grid)
{
    // Rounds up, so a partly filled tile at the edge counts: 20 columns in tiles of 8 give 27 / 8
    // = 3.
    const int tilesPerRow = (grid.columns + grid.tileWidth - 1) / grid.tileWidth;
    const int tileRows = (grid.rows + grid.tileHeight - 1) / grid.tileHeight;

    Bytes header(308, 0);
    // Eight bytes take in the text's terminating zero.
    std::memcpy(header.data(), "GRID1.2", 8);
    setBig32(header, 16, grid.floating ? 2 : 1);
    setBigDouble(header, 256, grid.cellWidth);
    setBigDouble(header, 264, grid.cellHeight);
    setBig32(header, 288, static_cast<uint32_t>(tilesPerRow));
    setBig32(header, 292, static_cast<uint32_t>(tileRows));
    setBig32(header, 296, static_cast<uint32_t>(grid.tileWidth));
    setBig32(header, 300, 1);
    setBig32(header, 304, static_cast<uint32_t>(grid.tileHeight));

    Bytes bounds;
    // The header holds no raster size; it shows only in these bounds, as extent divided by cell
    // size. The order is minimum x, minimum y, maximum x, maximum y.
    putBigDouble(bounds, grid.minimumX);
    putBigDouble(bounds, grid.minimumY);
    putBigDouble(bounds, grid.minimumX + grid.columns * grid.cellWidth);
    putBigDouble(bounds, grid.minimumY + grid.rows * grid.cellHeight);

    double stats[4];
    if (grid.hasStatistics)
        std::copy(grid.statistics, grid.statistics + 4, stats);
    else
        statisticsOf(grid, stats);
    Bytes statistics;
    for (double s : stats)
        putBigDouble(statistics, s);

    Bytes tiles = tileFileHead();
    Bytes index = tileFileHead();
    for (int tr = 0; tr < tileRows; ++tr)
        for (int tc = 0; tc < tilesPerRow; ++tc) {
            // Floating-point grids never ask tileType, so none of their tiles can be absent.
            const int type = grid.floating ? 0 : grid.tileType ? grid.tileType(tr, tc) : Values32;
            if (type == Absent) {
                // The entry is still written, because a tile is found by its position in the
                // index, tr * tilesPerRow + tc; leaving it out would shift all later tiles.
                putBig32(index, 0);
                putBig32(index, 0);
                continue;
            }
            std::vector<int32_t> cells;
            std::vector<float> floats;
            for (int r = 0; r < grid.tileHeight; ++r)
                for (int c = 0; c < grid.tileWidth; ++c) {
                    const int row = tr * grid.tileHeight + r, column = tc * grid.tileWidth + c;
                    const bool inside = row < grid.rows && column < grid.columns;
                    // Meaningful only when inside holds: with 20 columns, column 20 of row 0 would
                    // give the first cell of row 1.
                    const size_t at = size_t(row) * size_t(grid.columns) + size_t(column);
                    if (grid.floating)
                        floats.push_back(inside ? grid.floatCells[at] : -3.4028234663852886e38f);
                    else
                        cells.push_back(inside ? grid.cells[at] : kNoData);
                }
            Bytes body;
            // Floating-point tiles are bare cells, with no type byte and no minimum before them.
            if (grid.floating) {
                for (float f : floats) {
                    uint32_t bits = 0;
                    std::memcpy(&bits, &f, 4);
                    putBig32(body, bits);
                }
            } else {
                // Cells without data are left out, or kNoData would become the minimum and push
                // the offsets of real cells out of the narrow encodings.
                int32_t minimum = INT32_MAX;
                for (int32_t v : cells)
                    if (v != kNoData)
                        minimum = std::min(minimum, v);
                // No cell lowered the start value, as in a tile lying wholly in no data; 0 then
                // needs no minimum bytes.
                if (minimum == INT32_MAX)
                    minimum = 0;
                const Bytes least = minimumBytes(minimum);
                body.push_back(static_cast<unsigned char>(type));
                body.push_back(static_cast<unsigned char>(least.size()));
                body.insert(body.end(), least.begin(), least.end());
                const Bytes data = encodeIntegerTile(type, cells, grid.tileWidth, grid.tileHeight, minimum);
                body.insert(body.end(), data.begin(), data.end());
            }
            // Sizes and offsets count 16-bit units, so a body must have an even length: type,
            // length, one minimum byte and 32 cells make 35 bytes, padded to 36.
            if (body.size() % 2)
                body.push_back(0);
            // Taken before the tile is appended, so the offset points at its size word; the first
            // tile is at 100 / 2 = 50. The size leaves out that word.
            putBig32(index, static_cast<uint32_t>(tiles.size() / 2));
            putBig32(index, static_cast<uint32_t>(body.size() / 2));
            // This copy of the size has 16 bits, so it matches the index only while the body has
            // at most 65,535 units.
            putBig16(tiles, static_cast<uint32_t>(body.size() / 2));
            tiles.insert(tiles.end(), body.begin(), body.end());
        }
    // Both lengths can be set only now that the last tile and entry are in place.
    setBig32(tiles, 24, static_cast<uint32_t>(tiles.size() / 2));
    setBig32(index, 24, static_cast<uint32_t>(index.size() / 2));

    // Stops at the first file that fails. The optional files below are written only when set, and
    // one already in the directory is not removed.
    bool written = writeFile(directory + "/hdr.adf", header) && writeFile(directory + "/dblbnd.adf", bounds) &&
                   writeFile(directory + "/sta.adf", statistics) && writeFile(directory + "/w001001.adf", tiles) &&
                   writeFile(directory + "/w001001x.adf", index);
    if (!grid.projection.empty())
        written = written && writeText(directory + "/prj.adf", grid.projection);
    if (!grid.colourMapName.empty())
        written = written && writeText(directory + "/" + grid.colourMapName, grid.colourMap);
    if (!grid.metadata.empty())
        written = written && writeText(directory + "/Metadata.xml", grid.metadata);
    return written;
}

} // namespace baigrid_test
