/*
 * Delivers the rows of a region by setting windows on one decoder view and pulling lines from it
 * in order. firstRow sets the first window and has to run before any getRow; each getRow then asks
 * viewAtNextLine for the view, which moves to the next strip when the current one is used up.
 * Failures met while opening or setting a window are not thrown at once but kept in windowStatus_
 * with no lines left, so they surface at the next row. The variants differ in the bands they
 * request and in how they lay out a pixel.
 */
#include "codecs/wavelet/ecwcodec/EcwRowIterator.h"

#include <algorithm>

#include "codecs/wavelet/ecw/EcwView.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "platform/ecwkit/EcwKitState.h"

using namespace Imbra;

namespace {

// A strip is never lower than this, whatever the budget.
constexpr int kFewestStripRows = 64;
// The decoder keeps 2 bytes a coefficient of the blocks it decodes.
constexpr double kDecodedBytesPerSample = 2.0;

// The rows of a full-resolution strip: the blocks a window holds, packed
// and decoded, fill a quarter of the memory budget at most.
int stripRowsFor(const EcwFileInfo& info, int columns, int regionRows)
{
    // A ratio below 1, zero included, counts as 1, which also rules out a division by zero. For
    // 10000 columns, 3 bands and a ratio of 10, a row costs 10000 * 3 * 2.1 = 63000 bytes; a
    // budget of 256 MiB then allows 67108864 / 63000, about 1065 rows.
    const double packedBytesPerSample = 1.0 / std::max<double>(info.compressionRatio, 1.0);
    const double bytesPerRow =
        double(columns) * std::max<int>(info.bands, 1) * (kDecodedBytesPerSample + packedBytesPerSample);
    const double rows = double(EcwKitMemoryBudget()) / 4 / bytesPerRow;
    return int(std::clamp<double>(rows, kFewestStripRows, std::max(regionRows, 1)));
}

} // namespace

EcwRowIteratorUC::EcwRowIteratorUC(const FileSpecifier& file, int rows, int columns, int bitsUsed,
                                   std::vector<uint32_t> bands)
    : WindowRowIterator(rows, columns), bitsUsed_(bitsUsed), bands_(std::move(bands)), windowStatus_(EcwInvalidView)
{
    EcwView* view = nullptr;
    if (EcwCbmCreateView(utf8Text(file.path()).c_str(), &view, nullptr) == EcwSuccess)
        view_ = view;
}

EcwRowIteratorUC::~EcwRowIteratorUC()
{
    if (view_)
        EcwCbmDestroyView(view_, true);
}

void EcwRowIteratorUC::firstRow()
{
    // Cleared first so that a restart forgets the old window, and so that the return without a
    // view leaves no lines to hand out.
    linesLeft_ = 0;
    inStrips_ = false;
    if (!view_) {
        windowStatus_ = EcwInvalidView;
        return;
    }
    // Done before the window is set, because setting it is what loads blocks.
    EcwKitFitCacheToBudget();
    const int regionRows = endRow() - startRow() + 1, regionColumns = endColumn() - startColumn() + 1;
    const int width = numberOfColumns(), height = numberOfRows();
    const EcwFileInfo* info = nullptr;
    // Only an unscaled region is cut into strips. info is fetched last and is filled in whenever
    // inStrips_ is true; if it cannot be had, the region is read as a single window.
    inStrips_ = width == regionColumns && height == regionRows && EcwCbmViewFileInfo(view_, &info) == EcwSuccess;
    if (!inStrips_) {
        setWindow(startRow(), endRow(), width, height);
        return;
    }
    stripRows_ = stripRowsFor(*info, regionColumns, regionRows);
    // Row bounds are inclusive. Rows 0 to 2999 in strips of 1065 give the windows 0-1064,
    // 1065-2129 and 2130-2999.
    const int last = std::min(endRow(), startRow() + stripRows_ - 1);
    setWindow(startRow(), last, width, last - startRow() + 1);
}

void EcwRowIteratorUC::setWindow(int firstRow, int lastRow, int outputWidth, int outputHeight)
{
    // A negative output size is raised to 0, since the cast would otherwise make it a huge
    // unsigned one. The world coordinates simply repeat the pixel window.
    windowStatus_ =
        EcwCbmSetViewWindow(view_, uint32_t(bands_.size()), bands_.data(), uint32_t(startColumn()), uint32_t(firstRow),
                            uint32_t(endColumn()), uint32_t(lastRow), uint32_t(std::max(outputWidth, 0)),
                            uint32_t(std::max(outputHeight, 0)), startColumn(), firstRow, endColumn(), lastRow);
    // Setting a window reads all its blocks from the local file: one the
    // file does not hold, or that does not unpack, is damage, not a block to
    // show as zeros.
    const EcwSetInfo* set = nullptr;
    if (windowStatus_ == EcwSuccess && EcwCbmViewSetInfo(view_, &set) == EcwSuccess &&
        set->blocksAvailableAtSet < set->blocksInWindow)
        windowStatus_ = EcwFileReadError;
    // Any failure leaves zero lines, which is what makes viewAtNextLine throw.
    linesLeft_ = windowStatus_ == EcwSuccess ? outputHeight : 0;
    nextWindowRow_ = lastRow + 1;
}

EcwView* EcwRowIteratorUC::viewAtNextLine()
{
    // A failed strip is not stepped over: with a bad status no further window is set, and the
    // check below throws on every later call too.
    if (linesLeft_ == 0 && inStrips_ && windowStatus_ == EcwSuccess && nextWindowRow_ <= endRow()) {
        const int last = std::min(endRow(), nextWindowRow_ + stripRows_ - 1);
        setWindow(nextWindowRow_, last, numberOfColumns(), last - nextWindowRow_ + 1);
    }
    if (linesLeft_ <= 0)
        throwCorruptImageFile();
    --linesLeft_;
    return view_;
}

unsigned char* EcwRowIteratorUC::rowData(DataBuffer& row)
{
    // The decoder writes a full line without knowing the buffer's size, so a short row has to be
    // refused here.
    if (row.length() < rowBytes())
        throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter);
    return row.data();
}

// --- the variants

EcwRowIteratorUC_8_8::EcwRowIteratorUC_8_8(const FileSpecifier& file, int rows, int columns, int bitsUsed)
    : EcwRowIteratorUC(file, rows, columns, bitsUsed, {0})
{}

int EcwRowIteratorUC_8_8::rowBytes() { return numberOfColumns(); }

void EcwRowIteratorUC_8_8::getRow(DataBuffer& row)
{
    // Taken before viewAtNextLine, so a row that is too short throws without using up a line.
    uint8_t* lines[1] = {rowData(row)};
    if (EcwCbmReadViewLineBands(viewAtNextLine(), lines) != EcwSuccess)
        throwCorruptImageFile();
}

EcwRowIteratorUC_24_32::EcwRowIteratorUC_24_32(const FileSpecifier& file, int rows, int columns, int bitsUsed)
    : EcwRowIteratorUC(file, rows, columns, bitsUsed, {0, 1, 2})
{}

int EcwRowIteratorUC_24_32::rowBytes() { return 4 * numberOfColumns(); }

void EcwRowIteratorUC_24_32::getRow(DataBuffer& row)
{
    uint8_t* pixels = rowData(row);
    // The packed line fills just the first three quarters of the row, 3 bytes a pixel.
    if (EcwCbmReadViewLinePacked(viewAtNextLine(), pixels, EcwRGB) != EcwSuccess)
        throwCorruptImageFile();
    // Widened in place from the last pixel back, so nothing is overwritten before it moves.
    for (int i = numberOfColumns() - 1; i >= 0; --i) {
        uint8_t* to = pixels + 4 * i;
        const uint8_t* from = pixels + 3 * i;
        // Source and target overlap near the start of the row: pixel 1 moves from bytes 3-5 to
        // 4-7, so writing its first byte would destroy its second unless all three were read
        // beforehand.
        const uint8_t r = from[0], g = from[1], b = from[2];
        to[0] = r;
        to[1] = g;
        to[2] = b;
        to[3] = 0xFF;
    }
}

EcwRowIteratorUC_32_32::EcwRowIteratorUC_32_32(const FileSpecifier& file, int rows, int columns, int bitsUsed)
    : EcwRowIteratorUC(file, rows, columns, bitsUsed, {0, 1, 2, 3})
{}

int EcwRowIteratorUC_32_32::rowBytes() { return 4 * numberOfColumns(); }

void EcwRowIteratorUC_32_32::getRow(DataBuffer& row)
{
    if (EcwCbmReadViewLinePacked(viewAtNextLine(), rowData(row), EcwRGBA) != EcwSuccess)
        throwCorruptImageFile();
}
