#ifndef CODECS_TIFF_TIFFTILEBANDREADER_H
#define CODECS_TIFF_TIFFTILEBANDREADER_H

// Bands of a tiled TIFF frame decoded on a libtiff handle of the reader's
// own, so that several readers decode rows of tiles at once. A reader keeps
// one row of tiles decoded and assembles the frame's lines out of it, with
// the pixels of the frame's tile row iterators for the same layouts.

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

    // What a reader holds: the largest tile libtiff reads for a compressed
    // frame, one decoded row of tiles, a line and a row.
    static int64_t workingBytes(int64_t largestTileBytes, bool compressed, int64_t tileRowOfTilesBytes,
                                int64_t lineBytes, int rowBytes);

private:
    // Decodes the row of tiles that starts at firstRow into band_.
    void loadBand(int firstRow);
    // Gathers the band's line for the row out of its tiles into line_.
    void assembleLine(int row);

    TiffHandle handle_;
    int rows_, columns_, tileWidth_, tileLength_, pixelBits_, tilesAcross_;
    int64_t tileBytes_, tileLineBytes_, lineBytes_;
    int rowBytes_;
    TiffBandReader::Pixels pixels_;
    int bandFirstRow_ = -1;
    std::vector<unsigned char> band_;
    std::vector<unsigned char> line_;
    std::vector<unsigned char> row_;
};

#endif
