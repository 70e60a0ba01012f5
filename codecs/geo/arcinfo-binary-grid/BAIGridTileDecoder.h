#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDTILEDECODER_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDTILEDECODER_H

// The encodings of one tile's cell data. Integer tiles store each cell as
// an offset from the tile's minimum value: a constant, bits, nibbles,
// bytes, 16- or 32-bit values, runs of several kinds, or a CCITT-coded
// bilevel block; floating-point tiles store 32-bit values. The decoders
// never read past the data they are given: a tile whose data ends early
// writes the cells its data covers, and the others keep what they held.

#include <cstdint>

// Where a tile's cells go: row r of the tile at cells + r * stride. Only
// the first visibleWidth columns of the first visibleHeight rows are kept:
// the part of an edge tile that lies inside the raster.
struct BAIGridTileCells {
    int32_t* cells;
    int width;
    int height;
    int64_t stride;
    int visibleWidth;
    int visibleHeight;
};

namespace BAIGridTileType {
enum : int {
    Constant = 0x00,
    Bits = 0x01,
    Nibbles = 0x04,
    Bytes = 0x08,
    Values16 = 0x10,
    Values32 = 0x20,
    Literals16 = 0xCF,
    Literals8 = 0xD7,
    MinimumRuns = 0xDF,
    Runs32 = 0xE0,
    Runs16 = 0xF0,
    Runs8 = 0xF8,
    Runs8Alternative = 0xFC,
    Ccitt = 0xFF
};
} // namespace BAIGridTileType

// The cell value of cells without data.
constexpr int32_t kBAIGridNoDataCell = -2147483647;

void decodeBAIGridIntegerTile(int type, int32_t minimum, const unsigned char* data, int64_t length,
                              const BAIGridTileCells& out);
// Each cell the 32 bits of a big-endian single-precision value.
void decodeBAIGridFloatTile(const unsigned char* data, int64_t length, const BAIGridTileCells& out);

#endif
