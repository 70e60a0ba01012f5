#ifndef PLATFORM_ECWKIT_JP2VIEWWINDOW_H
#define PLATFORM_ECWKIT_JP2VIEWWINDOW_H

// The window a JPEG 2000 view reads: a rectangle of the image, a list of
// components and an output size no larger than the rectangle. The window is
// decoded at the largest reduction whose rectangle is still at least as
// large as the output, then sampled down as ECW views sample (a 16.16 step
// across, whole decoded rows down, the middle sample for an output one
// sample wide or high). Samples of other precisions are scaled to 8 bits,
// signed ones offset by half their range first.
//
// How it is decoded depends on the tiles and the memory budget:
// - an image of one tile whose window fits in two fifths of the budget is
//   decoded whole, on OpenJPEG's own threads, and its lines are taken from
//   the decoded samples, strip by strip, on the conversion's workers;
// - otherwise the window is decoded strip by strip as lines are read: whole
//   rows of tiles where they fit, else rows of a part of one. The tiles of a
//   strip (its pieces: one per tile column, or the whole width of an image
//   of one tile) are decoded at once on the conversion's workers, each with
//   a decoder of its own, as many at a time as two fifths of the budget
//   hold, and each is turned into 8-bit lines as soon as it is decoded.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Jp2Decoder;
class Jp2DecoderSet;

namespace Imbra {
class WorkerPool;
}

struct Jp2WindowRequest {
    std::vector<uint32_t> bands;
    // Inclusive image columns and rows, clamped into the image.
    uint32_t startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    uint32_t outputWidth = 0, outputHeight = 0;
};

class Jp2ViewWindow {
public:
    // The window on the decoders, or null with the kit's status: 59 for a
    // band the image lacks, 58 for more bands than it has, 57 for an empty
    // output, 55 for a window outside the image, 1 for an output larger
    // than the window, 46 when not even a strip of the fewest rows fits in
    // the memory budget.
    static std::unique_ptr<Jp2ViewWindow> create(Jp2DecoderSet& decoders, const Jp2WindowRequest& request,
                                                 int& status);
    // Waits for a strip being decoded ahead.
    ~Jp2ViewWindow();
    Jp2ViewWindow(const Jp2ViewWindow&) = delete;
    Jp2ViewWindow& operator=(const Jp2ViewWindow&) = delete;

    // Lets the window decode the next strip on the workers while the lines
    // of the one before are read, where two strips fit the budget. Whoever
    // asks for it must destroy the window before the conversion's worker
    // pool ends.
    void readAhead() { readAhead_ = true; }

    // The next output line, one line of outputWidth bytes per band: 0, or 1
    // past the last line or when the image data cannot be decoded.
    int readLine(uint8_t* const* lines);
    // The same as R, G, B, A bytes: the first three bands (a view of fewer
    // repeats its first), alpha from a fourth band, else 255.
    int readLineRgba(uint8_t* pixels);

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
        // The component's sample of every output column, on its reduced
        // grid: absolute, so that any decoded plane that holds it finds it.
        std::vector<int64_t> columns;
        // The columns follow each other; the samples are bytes already.
        bool contiguous;
        bool plainBytes;
    };
    // One tile column of the window (the whole width for an image of one
    // tile): reference columns [x0, x1) and the output columns it serves.
    struct Piece {
        uint32_t x0, x1;
        uint32_t firstColumn, endColumn;
    };

    // One piece of one tile row of a strip.
    struct Task {
        size_t piece;
        uint64_t top, bottom;
    };
    // A strip of decoded lines: output lines [from, to), outputWidth bytes a
    // line, band after band, and the tasks that decode it.
    struct Strip {
        std::vector<uint8_t> bytes;
        uint32_t from = 0, to = 0;
        std::vector<Task> tasks;
        std::atomic<bool> failed{false};
        bool holds(uint32_t line) const { return line >= from && line < to; }
    };

    explicit Jp2ViewWindow(Jp2DecoderSet& decoders) : decoders_(decoders) {}
    // The first-band row (on its reduced grid) that output line k shows.
    int64_t rowOfLine(uint32_t line) const;
    // The first output line at or after the first-band reduced row.
    uint32_t firstLineAtOrAfter(int64_t row) const;
    int64_t referenceRowOf(int64_t row) const;
    uint8_t toByte(const Band& band, int32_t value) const;
    // Writes the output columns [from, to) of line k from the decoder's planes.
    void convertLine(const Jp2Decoder& decoder, uint32_t line, uint32_t from, uint32_t to, uint8_t* const* out) const;

    int decodeWhole();
    // Fills the current strip with the lines from line on, taken from the whole decode.
    int convertWholeStripAt(uint32_t line);
    // The current strip's bytes of the next line (band 0; each further band
    // a strip's band further on), decoding the strip that holds it first;
    // null past the last line or when it cannot be decoded.
    const uint8_t* nextLine();
    // The lines and tasks of the strip holding the first-band reduced row.
    void planStrip(Strip& strip, int64_t row) const;
    // Decodes the strip on the workers and the caller.
    bool decodeStrip(Strip& strip);
    void runTask(Strip& strip, const Task& task, Jp2Decoder& decoder) const;
    bool decodePiece(Jp2Decoder& decoder, const Piece& piece, uint64_t top, uint64_t bottom, Strip& strip) const;
    // Starts the strip after the current one on the pool's threads, when it
    // is wanted and fits.
    void startNextStrip();
    // Takes the strip started ahead's tasks no thread has begun, then waits
    // for the rest; false when it could not be decoded.
    bool settle();

    Jp2DecoderSet& decoders_;
    std::vector<Band> bands_;
    uint32_t reduction_ = 0;
    uint32_t outputWidth_ = 0, outputHeight_ = 0;
    // The first band's reduced rows of the window.
    int64_t firstRow_ = 0, rows_ = 1;
    // The reference rows of the window, and the margin that sub-sampled
    // components need around every decoded area.
    uint64_t top_ = 0, bottom_ = 0;
    uint32_t margin_ = 0;

    bool whole_ = false;
    bool wholeDecoded_ = false;
    std::vector<Piece> pieces_;
    // Reference rows a strip spans: whole tile rows, or part of one.
    uint64_t stripReferenceRows_ = 0;
    bool stripsOfWholeTileRows_ = false;
    // Pieces decoded at once, and the OpenJPEG threads each decodes on.
    int concurrency_ = 1;
    int threadsPerPiece_ = 1;
    // The strip lines are read from, and the one decoded ahead.
    Strip strips_[2];
    int current_ = 0;
    bool readAhead_ = false;
    // Two strips fit the budget beside what OpenJPEG holds.
    bool twoStripsFit_ = false;
    Imbra::WorkerPool* pending_ = nullptr;
    uint32_t linesRead_ = 0;
};

#endif
