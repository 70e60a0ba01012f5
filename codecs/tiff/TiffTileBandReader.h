#ifndef CODECS_TIFF_TIFFTILEBANDREADER_H
#define CODECS_TIFF_TIFFTILEBANDREADER_H

// Bands of a tiled TIFF frame decoded on a libtiff handle of the reader's
// own, so that several readers decode tiles at once. A reader keeps the
// tiles of its last request decoded (a whole row of tiles for whole rows,
// the tiles under a column window for a window) and assembles the frame's
// lines out of them, with the pixels of the frame's tile row iterators for
// the same layouts.

#include <cstdint>
#include <vector>

#include "codecs/tiff/TiffBandReader.h"

class TiffTileBandReader : public Imbra::RowBandReaderInterface {
public:
    // The handle has the frame's directory selected. pixelBits is 1, 8, 16,
    // 24 or 32 (the stored pixel); lineBytes is a stored line of the whole width,
    // rowBytes the library's row.
    TiffTileBandReader(TiffHandle handle, int rows, int columns, int tileWidth, int tileLength, int pixelBits,
                       int64_t lineBytes, int rowBytes, TiffBandReader::Pixels pixels);

    bool readRows(int first, int count, bool packed, const RowSink& take) override;
    bool readWindow(int first, int count, int firstColumn, int columns, bool packed, const RowSink& take) override;

    // What a reader holds for whole rows: the largest tile libtiff reads for
    // a compressed frame, one decoded row of tiles, a line and a row.
    static int64_t workingBytes(int64_t largestTileBytes, bool compressed, int64_t tileRowOfTilesBytes,
                                int64_t lineBytes, int rowBytes);
    // The tiles under a window of that many columns that starts on a tile's edge.
    static int64_t windowTiles(int columns, int tileWidth);

private:
    // Decodes the tiles firstTile .. lastTile of the row of tiles that
    // starts at firstRow into band_, unless they are there already.
    void loadTiles(int firstRow, int firstTile, int lastTile);
    // Gathers the line of the row for the columns from the band's tiles into line_.
    void assembleLine(int row, int firstColumn, int columns);
    bool read(int first, int count, int firstColumn, int columns, bool packed, const RowSink& take);

    TiffHandle handle_;
    int rows_, columns_, tileWidth_, tileLength_, pixelBits_, tilesAcross_;
    int64_t tileBytes_, tileLineBytes_, lineBytes_;
    int rowBytes_;
    // Bits of a pixel in the rows handed on unpacked.
    int rowBits_;
    TiffBandReader::Pixels pixels_;
    int bandFirstRow_ = -1, bandFirstTile_ = -1, bandLastTile_ = -1;
    std::vector<unsigned char> band_;
    std::vector<unsigned char> line_;
    std::vector<unsigned char> row_;
};

#endif
