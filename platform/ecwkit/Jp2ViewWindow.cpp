/*
 * Turns a window of a JPEG 2000 image into 8-bit output lines, handed out from top to bottom.
 * create fixes the reduction, the sampled columns and a split that suits the memory budget: one
 * decode kept whole, or strips cut into tasks of one piece in one row of tiles. A read the current
 * strip cannot serve converts more lines of the whole decode, or takes the strip decoded ahead, or
 * decodes one on the spot. The two strips swap roles through current_. A job in the background
 * owns the other strip and the decoders, so settle must run before either is used again.
 */
#include "platform/ecwkit/Jp2ViewWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/core/WorkerPool.h"
#include "platform/ecwkit/EcwKitState.h"
#include "platform/ecwkit/Jp2Decoder.h"
#include "platform/ecwkit/Jp2DecoderSet.h"

namespace {

// What the 8-bit lines of one strip may take, at most (a row of tiles 1024
// high across an image 8192 wide holds 24 MB); an eighth of the memory
// budget when that is less. Lines taken from a whole decode need no more
// than a few dozen for each worker.
constexpr double kStripBytes = 32.0 * 1024 * 1024;
constexpr size_t kWholeStripBytes = 8 * 1024 * 1024;
constexpr uint64_t kFewestStripRows = 16;
// OpenJPEG's own records for the code-blocks of a tile it decodes, for each of
// the tile's samples.
constexpr double kBytesPerCodeBlockSample = 0.2;
// OpenJPEG holds the samples of a decoded area two and a half times over:
// in its tile's buffers at each resolution and in the image it fills.
constexpr double kDecodedCopies = 2.5;

} // namespace

// Checks the request, then fixes what the reads rely on, each step using the one before:
// reduction, sampled columns, pieces, strip height, concurrency. On failure it returns null with
// the reason in status.
std::unique_ptr<Jp2ViewWindow> Jp2ViewWindow::create(Jp2DecoderSet& decoders, const Jp2WindowRequest& request,
                                                     int& status)
{
    const Jp2StreamInfo& info = decoders.first().info();
    const uint32_t width = info.x1 - info.x0, height = info.y1 - info.y0;
    if (request.bands.empty()) {
        status = EcwNullArgument;
        return nullptr;
    }
    if (request.bands.size() > info.components.size()) {
        status = EcwTooManyBands;
        return nullptr;
    }
    for (uint32_t band : request.bands)
        if (band >= info.components.size()) {
            status = EcwBandOutOfRange;
            return nullptr;
        }
    if (request.outputWidth == 0 || request.outputHeight == 0) {
        status = EcwZeroOutputSize;
        return nullptr;
    }
    // The request's end column and row are inclusive. An end past the image is pulled back, a
    // start past it is refused: in 100 columns, 90 to 500 becomes 90 to 99, while a start at 100
    // fails.
    const uint32_t endColumn = std::min(request.endColumn, width - 1);
    const uint32_t endRow = std::min(request.endRow, height - 1);
    if (request.startColumn > endColumn || request.startRow > endRow) {
        status = EcwWindowOutsideImage;
        return nullptr;
    }
    // Output is never enlarged: more output columns or rows than the window has pixels is refused.
    if (request.outputWidth > endColumn - request.startColumn + 1 ||
        request.outputHeight > endRow - request.startRow + 1) {
        status = EcwFailure;
        return nullptr;
    }

    std::unique_ptr<Jp2ViewWindow> window(new Jp2ViewWindow(decoders));
    Jp2ViewWindow& w = *window;
    w.outputWidth_ = request.outputWidth;
    w.outputHeight_ = request.outputHeight;
    // From here on the window is half-open and lies on the reference grid, image origin included.
    // The exclusive end needs 64 bits, as it may be one past the largest 32-bit value.
    const uint64_t left = uint64_t(info.x0) + request.startColumn, right = uint64_t(info.x0) + endColumn + 1;
    const uint64_t top = uint64_t(info.y0) + request.startRow, bottom = uint64_t(info.y0) + endRow + 1;
    w.top_ = top;
    w.bottom_ = bottom;
    const Jp2ComponentInfo& first = info.components[request.bands[0]];

    // The largest reduction at which the window still covers the output.
    uint32_t r = info.resolutions - 1;
    // Searched from the smallest resolution up; full size (r = 0) is taken without a test. A
    // window of columns 0 to 4000 with 900 output columns passes over r = 3 (500 columns) and
    // stops at r = 2 (1000), if the rows agree.
    for (; r > 0; --r)
        if (jp2ReducedEdge(right, first.dx, r) - jp2ReducedEdge(left, first.dx, r) >= request.outputWidth &&
            jp2ReducedEdge(bottom, first.dy, r) - jp2ReducedEdge(top, first.dy, r) >= request.outputHeight)
            break;
    w.reduction_ = r;
    const int64_t firstColumn = jp2ReducedEdge(left, first.dx, r);
    // At least one column and one row, even where both edges of a narrow window reduce to the same
    // sample: the code below divides by rows_ and indexes up to columns - 1.
    const int64_t columns = std::max<int64_t>(1, jp2ReducedEdge(right, first.dx, r) - firstColumn);
    w.firstRow_ = jp2ReducedEdge(top, first.dy, r);
    w.rows_ = std::max<int64_t>(1, jp2ReducedEdge(bottom, first.dy, r) - w.firstRow_);

    // A component sampled more coarsely than the first band needs its
    // neighbouring samples decoded too.
    uint32_t coarsest = 1;
    for (uint32_t band : request.bands)
        coarsest = std::max({coarsest, info.components[band].dx, info.components[band].dy});
    // The margin is in reference-grid units, the width of one coarsest sample at this reduction: a
    // component sampled every 2 pixels at r = 1 gives 2 << 1 = 4.
    w.margin_ = coarsest > 1 ? coarsest << r : 0;

    // Decoded columns: every output sample steps 16.16 across the first
    // band's reduced window; each band takes the sample under its position.
    std::vector<int64_t> referenceColumns(request.outputWidth);
    // For 1000 columns into 300 the step is 218453, so output column 299 reads offset 996. The
    // fraction is cut off, so offsets never decrease, which the binary searches for the pieces
    // rely on.
    const uint64_t step = uint64_t(double(columns) / request.outputWidth * 65536.0);
    for (uint32_t i = 0; i < request.outputWidth; ++i) {
        // A single output column takes the middle of the window instead of its left edge.
        const int64_t offset =
            request.outputWidth == 1 ? (columns - 1) / 2 : std::min<int64_t>(int64_t((i * step) >> 16), columns - 1);
        // Stored on the reference grid, so that each band can divide by its own spacing: column 10
        // at r = 1 with dx 1 is reference column 20, which is sample 5 of a band with dx 2.
        referenceColumns[i] = (firstColumn + offset) * first.dx << r;
    }
    for (uint32_t component : request.bands) {
        const Jp2ComponentInfo& c = info.components[component];
        // The fourth and fifth values are the offset and the maximum toByte works with. The offset
        // moves signed samples up to start at 0: a signed 8-bit band gets offset 128 and maximum
        // 255, so -128 becomes 0.
        Band band{component, c.dx, c.dy, 0, (int64_t(1) << c.precision) - 1, 0, false, {}, false, false};
        if (c.isSigned)
            band.offset = int64_t(1) << (c.precision - 1);
        // Deeper samples lose their low bits and shallower ones are scaled up: 12 bits give a
        // shift of 4, while 8 bits need neither.
        band.shift = c.precision > 8 ? int(c.precision - 8) : 0;
        band.stretch = c.precision < 8;
        band.columns.resize(request.outputWidth);
        for (uint32_t i = 0; i < request.outputWidth; ++i)
            band.columns[i] = referenceColumns[i] / (int64_t(c.dx) << r);
        band.contiguous = band.columns.back() - band.columns.front() == int64_t(request.outputWidth) - 1;
        // Unsigned 8-bit samples only need clamping, so convertLine can skip toByte for them.
        band.plainBytes = c.precision == 8 && !c.isSigned;
        w.bands_.push_back(std::move(band));
    }

    // What OpenJPEG holds while it decodes a piece of that width and height
    // (with the margin around it): its samples at the reduction, the records
    // of the code-blocks of the tiles it touches (its own, and the
    // neighbours the margin reaches into), and their coded bytes.
    const uint64_t tiles = uint64_t(info.tilesAcross) * info.tilesDown;
    const double touched = tiles == 1 ? 1.0 : w.margin_ > 0 ? 4.0 : 1.0;
    const double tileSamples = double(info.tileWidth) * info.tileHeight * double(info.components.size());
    // Coded bytes are averaged over the tiles. A tile of 1024 by 1024 with 3 components adds about
    // 630 KB of records to that.
    const double perTile = tileSamples * kBytesPerCodeBlockSample + double(info.bytes) / double(tiles);
    // Counts 4 bytes a sample over all components, not just the requested bands. Asked for a
    // height of 0 it still returns the cost that does not depend on the rows, which the strip
    // sizing below subtracts.
    auto decodeBytes = [&](double areaWidth, double areaHeight) {
        areaWidth = std::min<double>(width, areaWidth + 2.0 * w.margin_);
        areaHeight = std::min<double>(height, areaHeight + 2.0 * w.margin_);
        double samples = 0;
        for (const Jp2ComponentInfo& c : info.components)
            samples += 4.0 * std::ceil(areaWidth / c.dx / double(uint64_t(1) << r)) *
                       std::ceil(areaHeight / c.dy / double(uint64_t(1) << r));
        return kDecodedCopies * samples + touched * perTile;
    };
    const double budget = double(EcwKitMemoryBudget());
    // OpenJPEG frees what it decoded into heaps that keep part of it: its
    // decodes take two fifths of the budget.
    const double share = std::min(kStripBytes, budget / 8), allowance = budget * 0.4;
    Imbra::WorkerPool* pool = Imbra::WorkerPool::current();
    const int workers = pool ? pool->workers() : 1;
    const double lineBytes = double(request.outputWidth) * double(request.bands.size());
    // Output lines a strip of that many reference rows serves, at most.
    const uint64_t firstRowHeight = uint64_t(first.dy) << r;
    // The extra line covers a strip that starts between two output lines. For 512 reduced rows,
    // with 600 rows feeding 300 lines, this gives 256 + 1.
    auto linesOf = [&](uint64_t referenceRows) {
        return std::ceil(double(referenceRows) / double(firstRowHeight) * double(w.outputHeight_) / double(w.rows_)) +
               1;
    };

    // One tile means one piece across the full output width. If its whole window fits the
    // allowance it is decoded once with all the threads, and no strip height is needed; otherwise
    // it goes on to the strips below.
    if (tiles == 1) {
        w.pieces_.push_back({uint32_t(left), uint32_t(right), 0, request.outputWidth});
        if (decodeBytes(double(right - left), double(bottom - top)) <= allowance) {
            w.whole_ = true;
            w.threadsPerPiece_ = workers;
            status = EcwSuccess;
            return window;
        }
    } else {
        const uint64_t firstTile = (left - info.tileX0) / info.tileWidth, lastTile = (right - 1 - info.tileX0) / info.tileWidth;
        for (uint64_t t = firstTile; t <= lastTile; ++t) {
            const uint64_t x0 = std::max<uint64_t>(left, info.tileX0 + t * info.tileWidth);
            const uint64_t x1 = std::min<uint64_t>(right, info.tileX0 + (t + 1) * info.tileWidth);
            // Output columns are shared out by the tile their reference column falls in. Both ends
            // use the same search, so neighbouring pieces meet without overlap: columns 0, 100,
            // 200, 300 over tiles of 256 give outputs 0 to 2 to the first tile and 3 to the
            // second.
            const uint32_t from = uint32_t(std::lower_bound(referenceColumns.begin(), referenceColumns.end(), int64_t(x0)) -
                                           referenceColumns.begin());
            const uint32_t to = uint32_t(std::lower_bound(referenceColumns.begin(), referenceColumns.end(), int64_t(x1)) -
                                         referenceColumns.begin());
            // A tile column that no output column samples gets no piece and is never decoded.
            if (from < to)
                w.pieces_.push_back({uint32_t(x0), uint32_t(x1), from, to});
        }
    }
    double widestPiece = 0;
    // Every piece is costed as the widest one, so the estimate holds whichever pieces run
    // together.
    for (const Piece& piece : w.pieces_)
        widestPiece = std::max(widestPiece, double(piece.x1 - piece.x0));

    if (tiles > 1) {
        // Whole rows of tiles, as many as the strip's share holds.
        const double pieceBytes = decodeBytes(widestPiece, info.tileHeight);
        const double tileRowLines = lineBytes * linesOf(info.tileHeight);
        // Whole rows of tiles are preferred, since each tile is then decoded once. This needs one
        // piece to fit the allowance and the lines of one row of tiles to fit the share.
        if (pieceBytes <= allowance && tileRowLines <= share) {
            const uint64_t tileRows = std::max<uint64_t>(1, uint64_t(share / tileRowLines));
            w.stripsOfWholeTileRows_ = true;
            w.stripReferenceRows_ = tileRows * info.tileHeight;
            const int tasks = int(std::min<uint64_t>(uint64_t(w.pieces_.size()) * tileRows, 1 << 20));
            // Pieces decoded at once are limited by the workers, by memory and by the tasks there
            // are; threads left over go into each decode. With 8 workers, room for 3 pieces and 12
            // tasks, 3 pieces run with 2 threads each.
            w.concurrency_ =
                int(std::max<double>(1, std::min<double>({double(workers), std::floor(allowance / pieceBytes), double(tasks)})));
            w.threadsPerPiece_ = std::max(1, workers / w.concurrency_);
            w.twoStripsFit_ = 2 * tileRowLines * double(tileRows) <= std::min(2 * kStripBytes, budget / 4);
            status = EcwSuccess;
            return window;
        }
    }

    // Strips of part of a row of tiles (or of the one tile): as many rows as
    // one piece's decode and the strip's lines allow.
    const double fixedBytes = decodeBytes(widestPiece, 0);
    // The cost of one more row is the difference between two estimates. Rounding can make it 0, so
    // it is kept at 1 or more for the division below.
    const double perRowBytes = std::max(1.0, decodeBytes(widestPiece, double(firstRowHeight)) - fixedBytes);
    const double perRowLines = lineBytes * double(w.outputHeight_) / double(w.rows_);
    // Lines of part of a row are held only as long as its pieces decode:
    // they may take a quarter of the budget.
    const double partShare = std::min(kStripBytes, budget / 4);
    // Rows here are reduced rows of the first band. The result is negative when the fixed cost
    // alone exceeds the allowance; rows then starts at 0 and is raised to the minimum, if the
    // whole budget can bear it.
    const double fitRows = std::min((allowance - fixedBytes) / perRowBytes, partShare / std::max(perRowLines, 1.0));
    uint64_t rows = fitRows > 0 ? uint64_t(fitRows) : 0;
    // The fewest rows are decoded as long as they fit in the whole budget.
    const uint64_t fewest = std::min<uint64_t>(kFewestStripRows, uint64_t(w.rows_));
    if (rows < fewest) {
        if (fixedBytes + double(fewest) * (perRowBytes + perRowLines) > budget) {
            status = EcwNoMemory;
            return nullptr;
        }
        rows = fewest;
    }
    // Parts of a row of tiles of equal height: every part costs a decode of
    // the tiles' lower resolutions whole.
    if (tiles > 1) {
        const uint64_t tileRows = std::max<uint64_t>(1, info.tileHeight / firstRowHeight);
        // With 256 rows in a tile and room for 100, three parts are needed and each gets 86 rows,
        // instead of 100, 100 and a remainder of 56.
        const uint64_t parts = (tileRows + std::max<uint64_t>(rows, 1) - 1) / std::max<uint64_t>(rows, 1);
        rows = std::min(rows, (tileRows + parts - 1) / parts);
    }
    // Back to reference-grid rows, the unit planStrip works in.
    w.stripReferenceRows_ = std::max<uint64_t>(1, rows) * firstRowHeight;
    w.twoStripsFit_ = 2 * double(rows) * perRowLines <= std::min(2 * kStripBytes, budget / 4);
    const double pieceBytes = decodeBytes(widestPiece, double(w.stripReferenceRows_));
    // Such a strip stays within one row of tiles, so it has no more tasks than there are pieces.
    w.concurrency_ = int(std::max<double>(
        1, std::min<double>({double(workers), std::floor(allowance / pieceBytes), double(w.pieces_.size())})));
    w.threadsPerPiece_ = std::max(1, workers / w.concurrency_);
    status = EcwSuccess;
    return window;
}

int64_t Jp2ViewWindow::rowOfLine(uint32_t line) const
{
    if (outputHeight_ == 1)
        return firstRow_ + (rows_ - 1) / 2;
    const double step = double(rows_) / outputHeight_;
    return std::min<int64_t>(int64_t(double(firstRow_) + double(line) * step), firstRow_ + rows_ - 1);
}

uint32_t Jp2ViewWindow::firstLineAtOrAfter(int64_t row) const
{
    uint32_t low = 0, high = outputHeight_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (rowOfLine(middle) < row)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Scales a reduced row of the first band to the reference grid: row 10 with dy 2 at reduction 1 is
// 40. Every band finds its own row from this common position.
int64_t Jp2ViewWindow::referenceRowOf(int64_t row) const
{
    const Jp2ComponentInfo& first = decoders_.first().info().components[bands_[0].component];
    return row * int64_t(first.dy) << reduction_;
}

// Clamping comes before scaling, because decoded samples can overshoot their range and would wrap
// in a byte. Shallow samples are rounded to the full range: 3 of a maximum of 7 gives (765 + 3) /
// 7 = 109. Deep ones are shifted: 12-bit 2048 gives 128.
uint8_t Jp2ViewWindow::toByte(const Band& band, int32_t value) const
{
    const int64_t sample = std::clamp<int64_t>(int64_t(value) + band.offset, 0, band.maximum);
    if (band.stretch)
        return uint8_t((sample * 255 + band.maximum / 2) / band.maximum);
    return uint8_t(sample >> band.shift);
}

// Fills output columns from up to, but not including, to in each band's line. The columns are
// counted from the start of the line, not of the piece, so pieces side by side can write the same
// line at once without touching each other's bytes.
void Jp2ViewWindow::convertLine(const Jp2Decoder& decoder, uint32_t line, uint32_t from, uint32_t to,
                                uint8_t* const* out) const
{
    const int64_t referenceRow = referenceRowOf(rowOfLine(line));
    for (size_t j = 0; j < bands_.size(); ++j) {
        const Band& band = bands_[j];
        const Jp2Decoder::Plane plane = decoder.plane(band.component);
        // A coarser band's plane may begin after, or end before, the row wanted; the nearest row
        // it holds is used then.
        const int64_t planeRow =
            std::clamp<int64_t>(referenceRow / (int64_t(band.dy) << reduction_) - plane.y0, 0, plane.height - 1);
        const int32_t* samples = plane.data + size_t(planeRow) * plane.width;
        uint8_t* target = out[j];
        const int64_t start = band.columns[from] - plane.x0;
        // The direct loops index the plane without clamping, so the whole run of samples has to
        // lie inside it. Otherwise each column is looked up and clamped to the plane's edges
        // below.
        if (band.contiguous && start >= 0 && start + int64_t(to - from) <= int64_t(plane.width)) {
            const int32_t* source = samples + start;
            if (band.plainBytes) {
                for (uint32_t i = 0; i < to - from; ++i)
                    target[from + i] = uint8_t(std::clamp(source[i], 0, 255));
            } else {
                for (uint32_t i = 0; i < to - from; ++i)
                    target[from + i] = toByte(band, source[i]);
            }
            continue;
        }
        const int64_t last = int64_t(plane.width) - 1;
        for (uint32_t i = from; i < to; ++i)
            target[i] = toByte(band, samples[std::clamp<int64_t>(band.columns[i] - plane.x0, 0, last)]);
    }
}

// Decodes the full window once and leaves the samples in the first decoder, where
// convertWholeStripAt reads them for all later lines. After a failure wholeDecoded_ stays false,
// so the next read tries again.
int Jp2ViewWindow::decodeWhole()
{
    const Jp2StreamInfo& info = decoders_.first().info();
    const Piece& piece = pieces_.front();
    Jp2Decoder& decoder = decoders_.first();
    decoder.setThreads(threadsPerPiece_);
    // Subtracted as signed numbers: a piece at column 2 with a margin of 4 gives -2, which is
    // raised to the image's edge, where unsigned arithmetic would wrap.
    const uint64_t x0 = std::max<int64_t>(info.x0, int64_t(piece.x0) - margin_);
    const uint64_t x1 = std::min<uint64_t>(info.x1, uint64_t(piece.x1) + margin_);
    const uint64_t y0 = std::max<int64_t>(info.y0, int64_t(top_) - margin_);
    const uint64_t y1 = std::min<uint64_t>(info.y1, bottom_ + margin_);
    if (decoder.decode(reduction_, uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)) != EcwSuccess)
        return EcwFailure;
    wholeDecoded_ = true;
    return EcwSuccess;
}

// Decodes one piece between two reference rows, margin included, and writes its part of the
// strip's lines. The margin only feeds the sampling: the lines written are those of top to bottom
// alone.
bool Jp2ViewWindow::decodePiece(Jp2Decoder& decoder, const Piece& piece, uint64_t top, uint64_t bottom,
                                Strip& strip) const
{
    const Jp2StreamInfo& info = decoder.info();
    const uint64_t x0 = std::max<int64_t>(info.x0, int64_t(piece.x0) - margin_);
    const uint64_t x1 = std::min<uint64_t>(info.x1, uint64_t(piece.x1) + margin_);
    const uint64_t y0 = std::max<int64_t>(info.y0, int64_t(top) - margin_);
    const uint64_t y1 = std::min<uint64_t>(info.y1, bottom + margin_);
    decoder.setThreads(threadsPerPiece_);
    if (decoder.decode(reduction_, uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)) != EcwSuccess)
        return false;
    const Jp2ComponentInfo& first = info.components[bands_[0].component];
    // Both ends go through the same mapping planStrip uses, so tasks above one another meet
    // without sharing or missing a line.
    const uint32_t from = std::max(strip.from, firstLineAtOrAfter(jp2ReducedEdge(top, first.dy, reduction_)));
    const uint32_t to = std::min(strip.to, firstLineAtOrAfter(jp2ReducedEdge(bottom, first.dy, reduction_)));
    const size_t lines = strip.to - strip.from;
    std::vector<uint8_t*> out(bands_.size());
    for (uint32_t line = from; line < to; ++line) {
        for (size_t j = 0; j < bands_.size(); ++j)
            out[j] = strip.bytes.data() + (j * lines + (line - strip.from)) * outputWidth_;
        convertLine(decoder, line, piece.firstColumn, piece.endColumn, out.data());
    }
    return true;
}

// Chooses the rows of the strip around the given row, sizes its buffer and lists its tasks;
// nothing is decoded yet. In a tiled image the strip is aligned to the tiles and not to the row
// asked for, so that later strips follow the same boundaries.
void Jp2ViewWindow::planStrip(Strip& strip, int64_t row) const
{
    const Jp2StreamInfo& info = decoders_.first().info();
    const Jp2ComponentInfo& first = info.components[bands_[0].component];
    const uint64_t reference = std::clamp<uint64_t>(uint64_t(referenceRowOf(row)), top_, bottom_ - 1);
    const bool tiled = uint64_t(info.tilesAcross) * info.tilesDown > 1;
    uint64_t from = reference, to = reference + stripReferenceRows_;
    if (tiled) {
        const uint64_t tileRow = info.tileY0 + (reference - info.tileY0) / info.tileHeight * info.tileHeight;
        if (stripsOfWholeTileRows_) {
            from = tileRow;
            to = tileRow + stripReferenceRows_;
        } else {
            // Parts are counted from the top of their row of tiles and end with it. With tiles
            // 1024 high from 0 and parts of 344 rows, row 1400 falls in the part from 1368 to
            // 1712.
            from = tileRow + (reference - tileRow) / stripReferenceRows_ * stripReferenceRows_;
            to = std::min<uint64_t>(from + stripReferenceRows_, tileRow + info.tileHeight);
        }
    }
    from = std::max(from, top_);
    to = std::min(to, bottom_);
    strip.from = firstLineAtOrAfter(jp2ReducedEdge(from, first.dy, reduction_));
    strip.to = std::max(strip.from + 1, firstLineAtOrAfter(jp2ReducedEdge(to, first.dy, reduction_)));
    strip.bytes.resize(bands_.size() * size_t(strip.to - strip.from) * outputWidth_);
    strip.failed = false;
    // A task for every piece of every tile row of the strip.
    strip.tasks.clear();
    for (uint64_t y = from; y < to;) {
        // Tasks are cut at the edges of tile rows: rows 1000 to 3072 with tiles 1024 high become
        // 1000 to 1024, 1024 to 2048 and 2048 to 3072.
        const uint64_t end =
            tiled ? std::min<uint64_t>(to, info.tileY0 + ((y - info.tileY0) / info.tileHeight + 1) * info.tileHeight) : to;
        for (size_t p = 0; p < pieces_.size(); ++p)
            strip.tasks.push_back({p, y, end});
        y = end;
    }
}

// A decode that fails or throws only sets the strip's flag, which decodeStrip or settle reads once
// the tasks are done. One failed task spoils the whole strip.
void Jp2ViewWindow::runTask(Strip& strip, const Task& task, Jp2Decoder& decoder) const
{
    try {
        if (!decodePiece(decoder, pieces_[task.piece], task.top, task.bottom, strip))
            strip.failed = true;
    } catch (...) {
        strip.failed = true;
    }
    // A piece's samples go as soon as they are lines. The next tile needs a
    // fresh codec anyway; a codec kept for the next part of a single tile
    // would keep every code-block it decoded.
    decoder.release();
}

bool Jp2ViewWindow::decodeStrip(Strip& strip)
{
    Imbra::WorkerPool* pool = Imbra::WorkerPool::current();
    const int wanted = std::min<int>(concurrency_, int(strip.tasks.size()));
    // prepare may provide fewer decoders than wanted, and its answer limits the workers. With one,
    // the tasks run in turn on the calling thread.
    const int workers = pool && wanted > 1 ? decoders_.prepare(wanted) : 1;
    auto run = [&](int index, int worker) {
        runTask(strip, strip.tasks[size_t(index)], decoders_.forWorker(worker));
    };
    if (workers > 1)
        pool->run(int(strip.tasks.size()), run, workers);
    else
        for (size_t i = 0; i < strip.tasks.size(); ++i)
            run(int(i), 0);
    return !strip.failed;
}

// Reading ahead needs memory for two strips, a pool with a thread besides the caller, no job
// already running and lines left after the current strip. When it does not start, nextLine simply
// decodes the strip when it gets there.
void Jp2ViewWindow::startNextStrip()
{
    Imbra::WorkerPool* pool = Imbra::WorkerPool::current();
    const Strip& current = strips_[current_];
    if (!readAhead_ || !twoStripsFit_ || whole_ || pending_ || !pool || pool->workers() < 2 ||
        current.to >= outputHeight_ || pool->busy())
        return;
    Strip& next = strips_[1 - current_];
    planStrip(next, rowOfLine(current.to));
    // The threads decode it, the caller reading the current strip's lines
    // and joining them once it has read them.
    const int threads = std::min({concurrency_, pool->workers() - 1, int(next.tasks.size())});
    const int decoders = decoders_.prepare(threads + 1);
    // The other strip is planned but not decoded at this point. It cannot be mistaken for a
    // finished one, since settle returns false while nothing is pending.
    if (decoders < 2)
        return;
    pool->start(int(next.tasks.size()), [this, &next](int index, int worker) {
        runTask(next, next.tasks[size_t(index)], decoders_.forWorker(worker));
    }, decoders - 1);
    pending_ = pool;
}

// Waits for the strip decoded ahead and tells whether it can be used. A false result is not an
// error for the reader: nextLine then plans and decodes the line's strip itself, which gives a
// failed strip a second attempt.
bool Jp2ViewWindow::settle()
{
    Imbra::WorkerPool* pool = pending_;
    if (!pool)
        return false;
    pending_ = nullptr;
    // The caller takes the tasks no thread has begun, with the first decoder.
    try {
        pool->finish();
    } catch (...) {
        strips_[1 - current_].failed = true;
    }
    return !strips_[1 - current_].failed;
}

// The background tasks hold this object and its other strip by reference, so they must end before
// the members go.
Jp2ViewWindow::~Jp2ViewWindow() { settle(); }

// Fills the current strip with lines from the kept decode, starting exactly at the line asked for
// since no tile edges matter here. Three bands 8192 wide take 24576 bytes a line, so 8 MB hold 341
// lines, converted in 11 tasks. The tasks share one decoder but only read from it.
int Jp2ViewWindow::convertWholeStripAt(uint32_t line)
{
    if (!wholeDecoded_ && decodeWhole() != EcwSuccess)
        return EcwFailure;
    Strip& strip = strips_[current_];
    const size_t lineBytes = size_t(outputWidth_) * bands_.size();
    const uint32_t lines = uint32_t(std::max<size_t>(1, kWholeStripBytes / std::max<size_t>(lineBytes, 1)));
    strip.from = line;
    strip.to = uint32_t(std::min<uint64_t>(outputHeight_, uint64_t(line) + lines));
    const size_t count = strip.to - strip.from;
    strip.bytes.resize(bands_.size() * count * outputWidth_);
    // Lines are taken from the decoded samples in parallel, a few dozen a task.
    constexpr uint32_t kLinesPerTask = 32;
    const int tasks = int((count + kLinesPerTask - 1) / kLinesPerTask);
    auto convert = [&](int task, int) {
        std::vector<uint8_t*> out(bands_.size());
        const uint32_t first = strip.from + uint32_t(task) * kLinesPerTask;
        const uint32_t end = std::min(strip.to, first + kLinesPerTask);
        for (uint32_t k = first; k < end; ++k) {
            for (size_t j = 0; j < bands_.size(); ++j)
                out[j] = strip.bytes.data() + (j * count + (k - strip.from)) * outputWidth_;
            convertLine(decoders_.first(), k, 0, outputWidth_, out.data());
        }
    };
    if (Imbra::WorkerPool* pool = Imbra::WorkerPool::current())
        pool->run(tasks, convert);
    else
        for (int task = 0; task < tasks; ++task)
            convert(task, 0);
    return EcwSuccess;
}

// Returns the first band's bytes of the next line; the other bands follow at a distance of one
// band's lines in the strip. Returns null at the end or on failure, and only a line handed out
// advances linesRead_. The pointer lasts only until a later call refills or swaps the strip.
const uint8_t* Jp2ViewWindow::nextLine()
{
    if (linesRead_ >= outputHeight_)
        return nullptr;
    if (!strips_[current_].holds(linesRead_)) {
        if (whole_) {
            if (convertWholeStripAt(linesRead_) != EcwSuccess)
                return nullptr;
        } else {
            // The strip decoded ahead, when it is the one wanted; else this one now.
            const bool ahead = settle() && strips_[1 - current_].holds(linesRead_);
            if (ahead) {
                current_ = 1 - current_;
            } else {
                Strip& strip = strips_[current_];
                planStrip(strip, rowOfLine(linesRead_));
                if (!decodeStrip(strip)) {
                    // Emptied so that a later call does not serve lines that were never decoded.
                    strip.from = strip.to = 0;
                    return nullptr;
                }
            }
            startNextStrip();
        }
    }
    const Strip& strip = strips_[current_];
    return strip.bytes.data() + size_t(linesRead_++ - strip.from) * outputWidth_;
}

// All pointers are checked before nextLine, so a refused call does not use up a line.
int Jp2ViewWindow::readLine(uint8_t* const* lines)
{
    if (!lines)
        return EcwFailure;
    for (size_t j = 0; j < bands_.size(); ++j)
        if (!lines[j])
            return EcwFailure;
    const uint8_t* line = nextLine();
    if (!line)
        return EcwFailure;
    // Taken after nextLine, which may have moved to a strip with another number of lines.
    const size_t bandBytes = size_t(strips_[current_].to - strips_[current_].from) * outputWidth_;
    for (size_t j = 0; j < bands_.size(); ++j)
        std::copy_n(line + j * bandBytes, outputWidth_, lines[j]);
    return EcwSuccess;
}

int Jp2ViewWindow::readLineRgba(uint8_t* pixels)
{
    if (!pixels)
        return EcwFailure;
    const uint8_t* line = nextLine();
    if (!line)
        return EcwFailure;
    const size_t bandBytes = size_t(strips_[current_].to - strips_[current_].from) * outputWidth_;
    const size_t bands = bands_.size();
    const uint8_t* red = line;
    // A missing green or blue falls back on the first band, so a single band comes out grey. A
    // fourth band becomes alpha; without one the pixels are opaque.
    const uint8_t* green = line + (bands > 1 ? bandBytes : 0);
    const uint8_t* blue = line + (bands > 2 ? 2 * bandBytes : 0);
    const uint8_t* alpha = bands > 3 ? line + 3 * bandBytes : nullptr;
    for (uint32_t i = 0; i < outputWidth_; ++i, pixels += 4) {
        pixels[0] = red[i];
        pixels[1] = green[i];
        pixels[2] = blue[i];
        pixels[3] = alpha ? alpha[i] : 255;
    }
    return EcwSuccess;
}
