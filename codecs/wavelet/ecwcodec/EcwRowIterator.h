#ifndef CODECS_WAVELET_ECWCODEC_ECWROWITERATOR_H
#define CODECS_WAVELET_ECWCODEC_ECWROWITERATOR_H

// Rows of an ECW frame through a view of its own on the decoder: a region at
// any output size up to the region's. At full resolution the region is read
// as a run of windows a strip of rows high, so that the blocks the decoder
// holds for a window stay within the session's memory budget; a reduced
// output is one window. A window with blocks the file does not hold, or a
// line the decoder cannot deliver, throws FormatCodecException "Corrupt
// image file" from getRow.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/wavelet/WindowRowIterator.h"
#include "imbra/core/FileSpecifier.h"

struct EcwView;

class EcwRowIteratorUC : public WindowRowIterator {
public:
    EcwRowIteratorUC(const Imbra::FileSpecifier& file, int rows, int columns, int bitsUsed,
                     std::vector<uint32_t> bands);
    ~EcwRowIteratorUC() override;
    EcwRowIteratorUC(const EcwRowIteratorUC&) = delete;
    EcwRowIteratorUC& operator=(const EcwRowIteratorUC&) = delete;

    // Sets the view's window; a window the decoder refuses fails the rows.
    void firstRow() override;
    int bitsUsedPerPixel() const { return bitsUsed_; }
    // The decoder's status for the last window set (47 without a view, 48
    // for a window with unreadable blocks).
    int windowStatus() const { return windowStatus_; }

protected:
    // The view's next line, after moving the window on when the strip is read.
    EcwView* viewAtNextLine();
    // The row's bytes, checked to hold rowBytes().
    unsigned char* rowData(Imbra::DataBuffer& row);

private:
    void setWindow(int firstRow, int lastRow, int outputWidth, int outputHeight);

    EcwView* view_ = nullptr;
    int bitsUsed_;
    std::vector<uint32_t> bands_;
    int windowStatus_;
    // Full-resolution strips: the region row after the current window, and
    // the lines the window still holds.
    bool inStrips_ = false;
    int stripRows_ = 0;
    int nextWindowRow_ = 0;
    int linesLeft_ = 0;
};

// One 8-bit band.
class EcwRowIteratorUC_8_8 : public EcwRowIteratorUC {
public:
    EcwRowIteratorUC_8_8(const Imbra::FileSpecifier& file, int rows, int columns, int bitsUsed);
    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
};

// Bands 0, 1, 2 as four bytes a pixel: the three bands, then 0xFF.
class EcwRowIteratorUC_24_32 : public EcwRowIteratorUC {
public:
    EcwRowIteratorUC_24_32(const Imbra::FileSpecifier& file, int rows, int columns, int bitsUsed);
    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
};

// Bands 0 to 3 as the decoder packs them: bands 0, 1, 2, then a 0 byte.
class EcwRowIteratorUC_32_32 : public EcwRowIteratorUC {
public:
    EcwRowIteratorUC_32_32(const Imbra::FileSpecifier& file, int rows, int columns, int bitsUsed);
    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
};

#endif
