#ifndef CODECS_TIFF_TIFFROWITERATOR_H
#define CODECS_TIFF_TIFFROWITERATOR_H

// The row iterators of TIFF frames. They decode the frame's directory on the
// frame's libtiff handle and deliver rows in the library's layout: 1-bit rows
// with 1 black; 8-bit grey with 0 black (palette frames deliver indices);
// 16- and 32-bit samples as stored in machine order; RGB as red, green,
// blue, alpha. The classes differ in how they take pixels out of libtiff.

#include <memory>
#include <vector>

#include <tiffio.h>

#include "codecs/tiff/CCITTCoder.h"
#include "codecs/tiff/TiffDirectory.h"
#include "imbra/codec/RowIterator.h"

class TiffReadFileFrame;

namespace Imbra {
class DataBuffer;
}

// The iterator the frame's layout calls for; null for layouts without one.
Imbra::RowIteratorInterface* newTiffRowIterator(TiffReadFileFrame& frame);

// Pixel helpers; each works in place from the last pixel back.
void expandNibbles(unsigned char* row, int pixels, const unsigned char table[16]);
void expandCrumbs(unsigned char* row, int pixels, const unsigned char table[4]);
void expand24To32(unsigned char* row, int pixels);
void expand24To32(const unsigned char* source, unsigned char* row, int pixels);
void invertBytes(unsigned char* bytes, int count);

// What every iterator takes from its directory before it reads a row: the
// directory selected on the handle (the frame's, not owned), the image's
// size, samples, planes and extra samples, min-is-white, the sample it
// delivers and libtiff's scanline size. Not valid when the directory cannot
// be selected, its size does not fit the library's rows or a scanline would
// not fit a buffer.
class TiffRowSource {
protected:
    TiffRowSource(TIFF* handle, const TiffDirectory& directory, int sample);

    // The bytes of the caller's row that may be written.
    int writable(Imbra::DataBuffer& row) const;

    TIFF* handle_;
    int rows_, columns_, row_;
    int64_t scanlineSize_;
    int rowSize_;
    int samplesPerPixel_;
    int extraCount_;
    std::vector<uint16_t> extraTypes_;
    bool minIsWhite_;
    bool separatePlanes_;
    int sample_;
    bool valid_;
};

// What every class but the sub-region family shares.
class TiffRowIterator : public Imbra::RowIteratorInterface, protected TiffRowSource {
public:
    TiffRowIterator(TIFF* handle, const TiffDirectory& directory, int sample);
    int rowBytes() override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

protected:
    // Copies one sample of every pixel of a contiguous line.
    void pickSample(const unsigned char* line, unsigned char* out, int bytesPerSample) const;
    // Reads the current row's scanline of this iterator's plane into work_.
    bool readScanline();

    std::vector<unsigned char> work_;
};

// Strips decoded whole, rows taken from the strip buffer.
class TiffEncodedRowIterator : public TiffRowIterator {
public:
    TiffEncodedRowIterator(TIFF* handle, const TiffDirectory& directory, int sample, int bytesPerSample);
    void getRow(Imbra::DataBuffer& row) override;

protected:
    virtual bool readStrip(uint32_t firstRowOfStrip);
    virtual void copyRow(int rowInStrip, unsigned char* out, int bytes);

    int rowsPerStrip_;
    int bytesPerSample_;
    int stripFirstRow_;
    int stripRows_;
    int64_t lineStride_;
    std::vector<unsigned char> strip_;
};

class TiffEncodedRowIterator_8_8Bit : public TiffEncodedRowIterator {
public:
    TiffEncodedRowIterator_8_8Bit(TIFF* handle, const TiffDirectory& directory, int sample);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffEncodedRowIterator_16_16Bit : public TiffEncodedRowIterator {
public:
    TiffEncodedRowIterator_16_16Bit(TIFF* handle, const TiffDirectory& directory, int sample);
};

class TiffEncodedRowIterator32BitFloat : public TiffEncodedRowIterator {
public:
    TiffEncodedRowIterator32BitFloat(TIFF* handle, const TiffDirectory& directory);
};

class TiffEncodedRowIterator32Bit : public TiffEncodedRowIterator {
public:
    TiffEncodedRowIterator32Bit(TIFF* handle, const TiffDirectory& directory);

protected:
    bool readStrip(uint32_t firstRowOfStrip) override;
    void copyRow(int rowInStrip, unsigned char* out, int bytes) override;

private:
    bool rgba_;
    int orientationTag_;
};

// Scanline classes.
class TiffRowIteratorMono8bit : public TiffRowIterator {
public:
    TiffRowIteratorMono8bit(TIFF* handle, const TiffDirectory& directory, int sample);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIteratorMonoBinary : public TiffRowIterator {
public:
    TiffRowIteratorMonoBinary(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIteratorMonoRgb : public TiffRowIterator {
public:
    TiffRowIteratorMonoRgb(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIterator_2n4_8Bit : public TiffRowIterator {
public:
    // Palette directories deliver indices, others grey levels.
    TiffRowIterator_2n4_8Bit(TIFF* handle, const TiffDirectory& directory, int bitsPerPixel);
    void getRow(Imbra::DataBuffer& row) override;

private:
    int bits_;
    unsigned char table_[16];
};

// Uncompressed strips, read a scanline at a time, with sub-regions.
class TiffRowIteratorUC : public Imbra::SubRegionRowIteratorInterface, protected TiffRowSource {
public:
    // rowBits: bits of one delivered pixel (1, 8, 16 or 32).
    TiffRowIteratorUC(TIFF* handle, const TiffDirectory& directory, int sample, int rowBits);
    int rowBytes() override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

protected:
    bool readScanline(int plane);
    bool fullWidth() const { return firstColumn_ == 0 && lastColumn_ == columns_ - 1; }
    int regionColumns() const { return lastColumn_ - firstColumn_ + 1; }

    int firstRow_, firstColumn_, lastRow_, lastColumn_;
    std::vector<unsigned char> scanline_;
};

class TiffRowIteratorUC8Bit : public TiffRowIteratorUC {
public:
    TiffRowIteratorUC8Bit(TIFF* handle, const TiffDirectory& directory, int sample);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIteratorUC16Bit : public TiffRowIteratorUC {
public:
    TiffRowIteratorUC16Bit(TIFF* handle, const TiffDirectory& directory, int sample);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIteratorUC32BitFloat : public TiffRowIteratorUC {
public:
    TiffRowIteratorUC32BitFloat(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIteratorUC1Bit : public TiffRowIteratorUC {
public:
    TiffRowIteratorUC1Bit(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;
};

class TiffRowIteratorUC32Bit : public TiffRowIteratorUC {
public:
    TiffRowIteratorUC32Bit(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;
};

// Tiled directories: one tile row of the image kept decoded in a band; or,
// where a row of tiles does not fit a buffer's share of the memory budget,
// as many of its lines as fit, each tile decoded again for each group of
// lines. A single tile beyond that share is a budget too small for the
// image: reading a row throws MemoryBudgetException.
class TiffTileRowIterator : public TiffRowIterator {
public:
    TiffTileRowIterator(TIFF* handle, const TiffDirectory& directory, int sample, int outBitsPerPixel);
    void getRow(Imbra::DataBuffer& row) override;

protected:
    // Sizes the band for tiles that decode to tileBytes, in lines of lineBytes.
    void planBand(int64_t tileBytes, int64_t lineBytes);
    // Decodes the band's lines of every tile of the tile row, from the
    // current row on.
    virtual bool loadBand();
    // The band's line of the current row in tile t of the tile row.
    const unsigned char* bandLine(int t) const;
    // Copies the band's line for the current row into out: the iterator's
    // sample of each pixel, outBitsPerPixel / 8 bytes of it.
    virtual void assembleRow(unsigned char* out, int bytes);
    // Whether a tile's line holds every sample of its pixels of storedBits
    // each (a sample's bits for planes).
    bool tileLinesHold(int storedBits) const;

    int tileWidth_, tileLength_, tilesAcross_;
    int64_t tileBytes_;
    int outBits_;
    int bandFirstRow_;
    // Lines of each tile the band holds, a line's bytes, a tile's part of the band.
    int bandLines_ = 0;
    int64_t bandLineBytes_ = 0, bandTileBytes_ = 0;
    bool budgetTooSmall_ = false;
    std::vector<unsigned char> band_;
    // One tile, where the band holds only some of its lines.
    std::vector<unsigned char> tile_;
};

// One sample of 8 bits a pixel, grey levels with 0 black.
class TiffTileRowIterator_8_8Bit : public TiffTileRowIterator {
public:
    TiffTileRowIterator_8_8Bit(TIFF* handle, const TiffDirectory& directory, int sample);
    void getRow(Imbra::DataBuffer& row) override;
};

// One sample of 16 bits a pixel, as stored in machine order.
class TiffTileRowIterator_16_16Bit : public TiffTileRowIterator {
public:
    TiffTileRowIterator_16_16Bit(TIFF* handle, const TiffDirectory& directory, int sample);
};

// One signed or floating-point sample of 32 bits, as stored in machine order.
class TiffTileRowIterator32BitFloat : public TiffTileRowIterator {
public:
    TiffTileRowIterator32BitFloat(TIFF* handle, const TiffDirectory& directory);
};

// 2- and 4-bit samples widened to a byte: palette directories deliver
// indices, others grey levels.
class TiffTileRowIterator_2n4_8Bit : public TiffTileRowIterator {
public:
    TiffTileRowIterator_2n4_8Bit(TIFF* handle, const TiffDirectory& directory, int bitsPerPixel);

protected:
    void assembleRow(unsigned char* out, int bytes) override;

private:
    int bits_;
    unsigned char table_[16];
};

class TiffTileRowIterator1Bit : public TiffTileRowIterator {
public:
    TiffTileRowIterator1Bit(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;

protected:
    void assembleRow(unsigned char* out, int bytes) override;
};

class TiffTileRowIterator32Bit : public TiffTileRowIterator {
public:
    TiffTileRowIterator32Bit(TIFF* handle, const TiffDirectory& directory);

protected:
    void assembleRow(unsigned char* out, int bytes) override;
};

class TiffEncodedTileRowIterator32Bit : public TiffTileRowIterator {
public:
    TiffEncodedTileRowIterator32Bit(TIFF* handle, const TiffDirectory& directory);

protected:
    bool loadBand() override;
    void assembleRow(unsigned char* out, int bytes) override;

private:
    int orientationTag_;
};

// 1-bit strips through libtiff.
class TiffRowIterator1Bit : public TiffRowIterator {
public:
    TiffRowIterator1Bit(TIFF* handle, const TiffDirectory& directory);
    void getRow(Imbra::DataBuffer& row) override;

private:
    int rowsPerStrip_;
    uint32_t nextStrip_;
    int rowInStrip_;
    int stripRows_;
    int64_t lineBytes_;
    std::vector<unsigned char> strip_;
};

// A raw CCITT strip held in memory.
class TiffCCITTStream : public Imbra::DataStreamInterface {
public:
    TiffCCITTStream(const unsigned char* bytes, int length);
    void read(int count, void* buffer, int& got) override;
    bool write(int count, const void* data) override;
    bool open(int mode) override;
    bool rewind() override;
    void close() override;

private:
    bool open_;
    const unsigned char* bytes_;
    int length_;
    int cursor_;
    int left_;
};

// 1-bit CCITT strips through the library's own decoder.
class TiffRowIterator1BitCCITT : public TiffRowIterator {
public:
    TiffRowIterator1BitCCITT(TIFF* handle, const TiffDirectory& directory, int compression);
    void getRow(Imbra::DataBuffer& row) override;
    // The decoder's set-up, for tests of the choice of mode.
    CCITTMode mode() const { return mode_; }
    int options() const { return options_; }

private:
    bool loadNextCcittStrip();

    std::unique_ptr<CCITTDecoder> decoder_;
    std::unique_ptr<TiffCCITTStream> stream_;
    std::vector<unsigned char> strip_;
    CCITTMode mode_;
    int options_;
    int rowsPerStrip_;
    int rowInStrip_;
    uint32_t nextStrip_;
    bool failed_;
};

#endif
