#ifndef PLATFORM_ECWKIT_JP2VIEWWINDOW_H
#define PLATFORM_ECWKIT_JP2VIEWWINDOW_H

// The window a JPEG 2000 view reads: a rectangle of the image, a list of
// components and an output size no larger than the rectangle. The window is
// decoded at the largest reduction whose rectangle is still at least as
// large as the output, then sampled down as ECW views sample (a 16.16 step
// across, whole decoded rows down, the middle sample for an output one
// sample wide or high). It is decoded strip by strip as lines are read:
// whole tile rows of a tiled image, rows of up to 64 MB of samples (at most
// an eighth of the memory budget) otherwise.
// Samples of other precisions are scaled to 8 bits, signed ones offset by
// half their range first.

#include <cstdint>
#include <memory>
#include <vector>

class Jp2Decoder;

struct Jp2WindowRequest {
    std::vector<uint32_t> bands;
    // Inclusive image columns and rows, clamped into the image.
    uint32_t startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    uint32_t outputWidth = 0, outputHeight = 0;
};

class Jp2ViewWindow {
public:
    // The window on the decoder, or null with the kit's status: 59 for a
    // band the image lacks, 58 for more bands than it has, 57 for an empty
    // output, 55 for a window outside the image, 1 for an output larger
    // than the window, 46 when a strip would not fit in the memory budget.
    static std::unique_ptr<Jp2ViewWindow> create(Jp2Decoder& decoder, const Jp2WindowRequest& request, int& status);

    // The next output line, one line of outputWidth bytes per band: 0, or 1
    // past the last line or when the image data cannot be decoded.
    int readLine(uint8_t* const* lines);

    uint32_t outputWidth() const { return outputWidth_; }
    uint32_t bandCount() const { return uint32_t(bands_.size()); }

private:
    struct Band {
        uint32_t component;
        uint32_t dx, dy;
        // Scaling of the component's samples to 8 bits.
        int64_t offset, maximum;
        int shift;
        bool stretch;
        // Decoded column of every output sample, from the decoded area's first column.
        std::vector<uint32_t> columns;
    };

    explicit Jp2ViewWindow(Jp2Decoder& decoder) : decoder_(decoder) {}
    // The first-band row (on its reduced grid) that output line k shows.
    int64_t rowOfLine(uint32_t line) const;
    int decodeStripAt(int64_t row);
    uint8_t toByte(const Band& band, int32_t value) const;

    Jp2Decoder& decoder_;
    std::vector<Band> bands_;
    uint32_t reduction_ = 0;
    uint32_t outputWidth_ = 0, outputHeight_ = 0;
    // The first band's reduced rows of the window.
    int64_t firstRow_ = 0, rows_ = 1;
    // Reference-grid columns of every decoded area, with the margin that
    // sub-sampled components need.
    uint32_t areaX0_ = 0, areaX1_ = 0;
    uint32_t margin_ = 0;
    // Reference rows a strip spans (whole tile rows of a tiled image).
    uint64_t stripReferenceRows_ = 0;
    // The first band's reduced rows the decoded strip serves.
    int64_t servedFrom_ = 0, servedTo_ = 0;
    uint32_t linesRead_ = 0;
};

#endif
