#ifndef CODECS_TIFF_TIFFBANDREADER_H
#define CODECS_TIFF_TIFFBANDREADER_H

// Bands of a striped TIFF frame decoded on a libtiff handle of the reader's
// own, so that several readers decode strips at once. A reader holds one
// row: compressed strips are decoded scanline by scanline (libtiff keeps
// the strip's compressed bytes), uncompressed rows are read where they lie.
// Offered only for the layouts whose rows the frame's row iterators take
// straight from libtiff's decoded lines (one sample a pixel, or contiguous
// 8-bit RGB and RGBA), and with the same pixels.

#include <cstdint>
#include <vector>

#include "codecs/tiff/TiffStreamBinding.h"
#include "imbra/codec/RowBands.h"

class TiffBandReader : public Imbra::RowBandReaderInterface {
public:
    // How a decoded line becomes a row of the library.
    enum class Pixels {
        AsStored,   // the decoded line as it is
        Inverted,   // every byte inverted (grey with 0 white, bitonal with 0 black)
        Rgb,        // three bytes a pixel, widened by an opaque alpha byte unless packed
    };

    // The handle has the frame's directory selected; lineBytes is its
    // scanline, rowBytes the library's row.
    TiffBandReader(TiffHandle handle, int rows, int rowsPerStrip, int64_t lineBytes, int rowBytes, Pixels pixels);

    bool readRows(int first, int count, bool packed, const RowSink& take) override;

    // Hands a decoded line to take as the library's row, or as stored where
    // packed; row has room for rowBytes.
    static void passLine(Pixels pixels, int index, const unsigned char* line, unsigned char* row, int rowBytes,
                         bool packed, const RowSink& take);

    // What a reader holds: the largest strip libtiff reads for a compressed
    // frame, and its rows.
    static int64_t workingBytes(int64_t largestStripBytes, bool compressed, int64_t lineBytes, int rowBytes);

private:
    // Decodes the row into line_; rows of a strip follow each other.
    void decodeRow(int row);
    void readStoredRow(int row);

    TiffHandle handle_;
    int rows_, rowsPerStrip_;
    int64_t lineBytes_;
    int rowBytes_;
    Pixels pixels_;
    bool compressed_;
    // The bytes of a stored sample that the machine's order reverses: 2 or 4
    // for a file of the other byte order (libtiff's decode swaps them for
    // compressed strips), 0 when stored rows are taken as they are.
    int swappedSampleBytes_ = 0;
    // The next row libtiff decodes without starting its strip again.
    int nextRow_ = -1;
    std::vector<unsigned char> line_;
    std::vector<unsigned char> row_;
};

#endif
