/*
 * Delivers the rows of a NITF frame one at a time, in two families of iterators. One reads rows or
 * parts of rows on demand, from uncompressed data or a JPEG 2000 view; the other decodes a whole
 * row of JPEG or VQ blocks into a cache and copies rows out of it. firstRow() positions the
 * iterator, getRow() delivers the current row without moving on, and nextRow() advances. nextRow()
 * returns true even past the end, so callers have to count with numberOfRows(); rows outside the
 * range read as zeros. The data set is borrowed and must outlive the iterator.
 */
#include "codecs/geo/nitf/NITFRowIterator.h"

#include <algorithm>
#include <cstring>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFJ2K.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// Throws instead of returning null, so header_ is valid in every iterator whose constructor
// completes.
const NITFImageHeader& headerOf(const NITFDataSet& dataSet, int frame)
{
    const NITFImageHeader* header = dataSet.imageHeader(frame);
    if (!header)
        throw new IMBRAException(AsciiStringBuffer("This frame can't be opened."));
    return *header;
}

int bitsOfDataType(int dataType)
{
    switch (dataType) {
    case DataModel::OneBit: return 1;
    case DataModel::EightBit: return 8;
    case DataModel::SixteenBit: return 16;
    case DataModel::ThirtyTwoBit: return 32;
    default: return 64;
    }
}

// The row buffer when it holds the bytes, else a scratch area copied into it afterwards.
class RowTarget {
public:
    // The scratch vector belongs to the caller and must outlive this object, as data_ may point
    // into it.
    RowTarget(DataBuffer& row, size_t bytes, std::vector<unsigned char>& scratch) : row_(row), bytes_(bytes)
    {
        // The sign is tested before the cast, because a negative length would become a huge size_t
        // and pass as large enough.
        direct_ = row.data() && row.length() >= 0 && size_t(row.length()) >= bytes;
        if (!direct_)
            scratch.assign(bytes, 0);
        data_ = direct_ ? row.data() : scratch.data();
    }
    // Runs as getRow returns, after an early return too, so zeroed rows are delivered the same way
    // as read ones. A short buffer gets the start of the row: 100 bytes of room for a 120-byte row
    // receive the first 100.
    ~RowTarget()
    {
        if (!direct_ && row_.data() && row_.length() > 0)
            std::memcpy(row_.data(), data_, std::min(bytes_, size_t(row_.length())));
    }
    unsigned char* data() const { return data_; }

private:
    DataBuffer& row_;
    size_t bytes_;
    bool direct_;
    unsigned char* data_;
};

} // namespace

// --- rows read straight from the file

NITFRowIteratorUC::NITFRowIteratorUC(NITFDataSet& dataSet, int frame, int rows, int columns, int,
                                     int dataType)
    : dataSet_(dataSet), header_(&headerOf(dataSet, frame)), frame_(frame), band_(dataSet.frameBand(frame)),
      rows_(rows), columns_(columns), firstRow_(0), lastRow_(rows - 1), firstColumn_(0), lastColumn_(columns - 1),
      currentRow_(-1)
{
    // Size of a full-width row: four bytes a pixel for a composite frame, else the bits rounded up
    // to bytes, so 10 one-bit columns take 2. It is worked out in 64 bits and capped to fit an
    // int. Setting a region does not change it; getRow goes by regionRowBytes() instead.
    const int64_t bytes = band_ == -1 ? 4 * int64_t(columns) : (int64_t(bitsOfDataType(dataType)) * columns + 7) / 8;
    rowBytes_ = static_cast<int>(std::min<int64_t>(bytes, INT32_MAX));
}

int NITFRowIteratorUC::rowBytes() { return rowBytes_; }

void NITFRowIteratorUC::getRow(DataBuffer& row)
{
    const size_t bytes = regionRowBytes();
    RowTarget target(row, bytes, scratch_);
    // Also catches the starting value of -1, before firstRow() or nextRow() has been called.
    if (currentRow_ < firstRow_ || currentRow_ > lastRow_) {
        std::memset(target.data(), 0, bytes);
        return;
    }
    readRow(target.data(), bytes);
}

bool NITFRowIteratorUC::nextRow()
{
    ++currentRow_;
    return true;
}

int NITFRowIteratorUC::numberOfRows() { return lastRow_ - firstRow_ + 1; }
int NITFRowIteratorUC::numberOfColumns() { return lastColumn_ - firstColumn_ + 1; }
void NITFRowIteratorUC::firstRow() { currentRow_ = firstRow_; }
void NITFRowIteratorUC::finish() {}

// Neither this nor the two setters below move currentRow_, so firstRow() has to follow a change of
// region for reading to start at its top.
void NITFRowIteratorUC::resetRegion()
{
    firstRow_ = firstColumn_ = 0;
    lastRow_ = rows_ - 1;
    lastColumn_ = columns_ - 1;
}

void NITFRowIteratorUC::setRegionStart(int row, int column)
{
    // Clamped to the image but not compared with the region's end. With 100 rows, a start of 150
    // becomes 99. std::clamp needs its lower bound not above the upper, so rows_ and columns_ must
    // be at least 1.
    firstRow_ = std::clamp(row, 0, rows_ - 1);
    firstColumn_ = std::clamp(column, 0, columns_ - 1);
}

void NITFRowIteratorUC::getRegionStart(int& row, int& column)
{
    row = firstRow_;
    column = firstColumn_;
}

void NITFRowIteratorUC::setRegionEnd(int lastRow, int lastColumn)
{
    // The end is inclusive: the last valid row is rows_ - 1, and numberOfRows() adds 1.
    lastRow_ = std::clamp(lastRow, 0, rows_ - 1);
    lastColumn_ = std::clamp(lastColumn, 0, columns_ - 1);
}

void NITFRowIteratorUC::getRegionEnd(int& lastRow, int& lastColumn)
{
    lastRow = lastRow_;
    lastColumn = lastColumn_;
}

size_t NITFRowIteratorUC_1Bit_Uncompressed::regionRowBytes() const
{
    // max() keeps a negative width from wrapping round to a huge size_t. Ten columns take (10 + 7)
    // / 8 = 2 bytes.
    return (size_t(std::max(regionWidth(), 0)) + 7) / 8;
}

void NITFRowIteratorUC_1Bit_Uncompressed::readRow(unsigned char* out, size_t bytes)
{
    // Cleared first so that any bits the span read leaves alone, such as padding after the last
    // column, are 0.
    std::memset(out, 0, bytes);
    dataSet_.readBitRowSpan(frame_, currentRow_, firstColumn_, lastColumn_, out);
}

size_t NITFRowIteratorUC_12Bit_Uncompressed::regionRowBytes() const { return 2 * size_t(std::max(regionWidth(), 0)); }

void NITFRowIteratorUC_12Bit_Uncompressed::readRow(unsigned char* out, size_t bytes)
{
    const int64_t width = std::max(regionWidth(), 0);
    // assign() also wipes the previous row. Three samples take 36 bits, thus 5 bytes, plus one
    // spare zero byte.
    packed_.assign(static_cast<size_t>((width * 12 + 7) / 8) + 1, 0);
    dataSet_.readBitRowSpan(frame_, currentRow_, firstColumn_, lastColumn_, packed_.data());
    std::vector<uint16_t> samples(static_cast<size_t>(width));
    unpack12BitSamples(width, samples.data(), packed_.data());
    std::memcpy(out, samples.data(), std::min(bytes, samples.size() * 2));
}

template <int SampleBytes>
size_t NITFRowIteratorUC_Samples<SampleBytes>::regionRowBytes() const
{
    return size_t(SampleBytes) * size_t(std::max(regionWidth(), 0));
}

// Reads several rows at once, starting at the current one, so that a sequential pass goes to the
// data set once a strip instead of once a row.
template <int SampleBytes>
void NITFRowIteratorUC_Samples<SampleBytes>::readStrip(size_t rowBytes)
{
    // A strip stops at the end of its row of blocks and of the region. With blocks 256 high, row
    // 300 has blockEnd 512; if the region ends at row 399, the strip is at most min(512, 400) -
    // 300 = 100 rows, or fewer when kStripBytes holds fewer. A row larger than kStripBytes is
    // still read, one at a time.
    const int blockEnd = (currentRow_ / header_->blockHeight + 1) * header_->blockHeight;
    const int wanted = static_cast<int>(std::max<size_t>(1, kStripBytes / std::max<size_t>(rowBytes, 1)));
    stripFirst_ = currentRow_;
    stripRows_ = std::min({wanted, std::min(blockEnd, lastRow_ + 1) - currentRow_});
    // The columns are remembered because a strip read for other columns has a different row
    // layout.
    stripFirstColumn_ = firstColumn_;
    stripLastColumn_ = lastColumn_;
    strip_.resize(rowBytes * size_t(stripRows_));
    // On a result of 2 the whole strip is zeroed. It stays cached like any other, so its rows are
    // delivered as zeros without another read.
    if (dataSet_.readRowSpans(frame_, stripFirst_, stripRows_, firstColumn_, lastColumn_, strip_.data()) == 2)
        std::fill(strip_.begin(), strip_.end(), 0);
}

template <int SampleBytes>
void NITFRowIteratorUC_Samples<SampleBytes>::readRow(unsigned char* out, size_t bytes)
{
    const size_t rowBytes = regionRowBytes();
    // Stepping forward stays within the strip until it runs out; going back before its first row,
    // or changing the region's columns, reads a new one.
    if (currentRow_ < stripFirst_ || currentRow_ >= stripFirst_ + stripRows_ || firstColumn_ != stripFirstColumn_ ||
        lastColumn_ != stripLastColumn_)
        readStrip(rowBytes);
    std::memcpy(out, strip_.data() + rowBytes * size_t(currentRow_ - stripFirst_), std::min(bytes, rowBytes));
}

// The template's members are defined in this source file, so each sample size used elsewhere must
// be instantiated here; another size without its own line would fail to link.
template class NITFRowIteratorUC_Samples<1>;
template class NITFRowIteratorUC_Samples<2>;
template class NITFRowIteratorUC_Samples<4>;
template class NITFRowIteratorUC_Samples<8>;

// --- rows of JPEG 2000 segments

std::vector<uint32_t> nitfViewBands(const NITFImageHeader& header, int band)
{
    // The order given here is the order of the output channels. Every composite representation
    // other than NITFRgb is read as Y, Cb and Cr.
    if (band >= 0)
        return {uint32_t(band)};
    if (header.representation == NITFRgb)
        return {uint32_t(header.redBand), uint32_t(header.greenBand), uint32_t(header.blueBand)};
    return {uint32_t(header.yBand), uint32_t(header.cbBand), uint32_t(header.crBand)};
}

// The view is borrowed and may be null, in which case rows read as zeros. viewRow_ is the image
// row the view will deliver next, or -1 when no window is in place.
NITFRowIteratorUC_J2K::NITFRowIteratorUC_J2K(NITFDataSet& dataSet, NITFJ2K* view, int frame, int rows, int columns,
                                             int dataModelType, int dataType, std::vector<uint32_t> viewBands)
    : NITFRowIteratorUC(dataSet, frame, rows, columns, dataModelType, dataType), view_(view),
      viewBands_(std::move(viewBands)), viewRow_(-1), failed_(false)
{
}

// Ends the view if the caller stopped without finish(); after a finish() this does nothing, as
// viewNumber_ is then 0.
NITFRowIteratorUC_J2K::~NITFRowIteratorUC_J2K() { finish(); }

void NITFRowIteratorUC_J2K::firstRow()
{
    NITFRowIteratorUC::firstRow();
    // A failure lasts for one pass, so restarting tries the code stream again.
    failed_ = false;
    viewRow_ = -1;
    if (view_) {
        view_->setReadAhead(true);
        // The result can be ignored: after a failure viewRow_ is still -1, and readRow tries the
        // move once more.
        moveViewTo(firstRow_);
    }
}

void NITFRowIteratorUC_J2K::finish()
{
    if (view_ && viewNumber_)
        view_->endView(viewNumber_);
    viewNumber_ = 0;
}

// The window: columns of the region, rows from `row` to its last, one
// output pixel a pixel.
bool NITFRowIteratorUC_J2K::moveViewTo(int row)
{
    // Reset first, so a failed setView leaves no position that readRow could take for a valid one.
    viewRow_ = -1;
    const int status = view_->setView(uint32_t(viewBands_.size()), viewBands_.data(), uint32_t(regionWidth()),
                                      uint32_t(lastRow_ - row + 1), uint32_t(firstColumn_), uint32_t(row),
                                      uint32_t(lastColumn_), uint32_t(lastRow_));
    // Taken even when setView fails, so that finish() ends whatever number the view then reports.
    viewNumber_ = view_->viewNumber();
    if (status != EcwSuccess) {
        logSetViewError(status);
        return false;
    }
    viewRow_ = row;
    return true;
}

void NITFRowIteratorUC_J2K::readRow(unsigned char* out, size_t bytes)
{
    // The order of the tests matters. In a sequential pass viewRow_ equals currentRow_ and the
    // next line is simply read; after a jump, or a second getRow() on the same row, a new window
    // is set from the current row. With a region ending at row 99, a jump to row 40 opens a window
    // of 60 lines.
    if (!view_ || failed_ || (viewRow_ != currentRow_ && !moveViewTo(currentRow_))
        || readViewLine(out) != EcwSuccess) {
        // One failed row makes the rest of the pass zeros, without asking the view again, until
        // firstRow() clears the flag.
        failed_ = view_ != nullptr;
        std::memset(out, 0, bytes);
        return;
    }
    // Keeps step with the line just consumed, so the rows match again after the caller's
    // nextRow().
    ++viewRow_;
}

NITFRowIteratorUC_J2K_8_MONO::NITFRowIteratorUC_J2K_8_MONO(NITFDataSet& dataSet, NITFJ2K* view, int frame, int rows,
                                                           int columns, int dataModelType, int dataType)
    : NITFRowIteratorUC_J2K(dataSet, view, frame, rows, columns, dataModelType, dataType,
                            nitfViewBands(headerOf(dataSet, frame), dataSet.frameBand(frame)))
{
}

size_t NITFRowIteratorUC_J2K_8_MONO::regionRowBytes() const { return size_t(std::max(regionWidth(), 0)); }

int NITFRowIteratorUC_J2K_8_MONO::readViewLine(unsigned char* out)
{
    // The view expects an array with one line pointer for each band, here a single one.
    uint8_t* lines[1] = {out};
    return view_->readLineBands(lines);
}

NITFRowIteratorUC_J2K_32_RGB::NITFRowIteratorUC_J2K_32_RGB(NITFDataSet& dataSet, NITFJ2K* view, int frame, int rows,
                                                           int columns, int dataModelType, int dataType)
    : NITFRowIteratorUC_J2K(dataSet, view, frame, rows, columns, dataModelType, dataType,
                            nitfViewBands(headerOf(dataSet, frame), -1))
{
}

size_t NITFRowIteratorUC_J2K_32_RGB::regionRowBytes() const { return 4 * size_t(std::max(regionWidth(), 0)); }

int NITFRowIteratorUC_J2K_32_RGB::readViewLine(unsigned char* out)
{
    const int status = view_->readLineRgba(out);
    // The pixels are finished only after a good read; on failure readRow overwrites the line with
    // zeros.
    if (status == EcwSuccess)
        finishCompositePixels(out, regionWidth(), header_->representation == NITFYCbCr601);
    return status;
}

// --- rows of decoded blocks

NITFRowIterator::NITFRowIterator(NITFDataSet& dataSet, int frame, int rows, int columns, int, int dataType,
                                 int bytesPerPixel)
    : dataSet_(dataSet), header_(&headerOf(dataSet, frame)), frame_(frame), rows_(rows), columns_(columns),
      bytesPerPixel_(bytesPerPixel), currentRow_(-1), currentBlockRow_(-1)
{
    const int64_t bytes = dataSet.frameBand(frame) == -1 ? 4 * int64_t(columns)
                                                          : (int64_t(bitsOfDataType(dataType)) * columns + 7) / 8;
    rowBytes_ = static_cast<int>(std::min<int64_t>(bytes, INT32_MAX));
    // The cache holds a full row of blocks: ten of 256 x 256 at 3 bytes a pixel need 1,966,080
    // bytes. The limit is checked here, before fillCache allocates anything, so an image that is
    // too large fails at construction and not in the middle of a pass.
    const int64_t cacheBytes = int64_t(blocksAcross()) * header_->blockWidth * header_->blockHeight * bytesPerPixel;
    if (cacheBytes > codecMemoryLimitBytes())
        throwMemoryBudgetTooSmall();
}

// Counts the blocks needed to cover the columns, but no more than the file has. For 600 columns
// and 256-pixel blocks that is (600 + 255) / 256 = 3; a file with 4 blocks a row still uses 3, and
// one with 2 leaves the columns from 512 on without data.
int NITFRowIterator::blocksAcross() const
{
    const int64_t needed = (int64_t(columns_) + header_->blockWidth - 1) / header_->blockWidth;
    return static_cast<int>(std::min<int64_t>(header_->blocksPerRow, needed));
}

int NITFRowIterator::rowBytes() { return rowBytes_; }

void NITFRowIterator::fillCache(int blockRow)
{
    const size_t blockBytes = size_t(header_->blockWidth) * header_->blockHeight * bytesPerPixel_;
    // Allocated on the first row and then reused, since the block size and blocksAcross() do not
    // change.
    if (cache_.empty())
        cache_.resize(blockBytes * size_t(blocksAcross()));
    // Blocks lie one after another, each contiguous, and not as joined image rows; deliverRow
    // depends on this layout.
    for (int column = 0; column < blocksAcross(); ++column)
        decodeBlock(column, blockRow, cache_.data() + blockBytes * size_t(column));
    currentBlockRow_ = blockRow;
}

void NITFRowIterator::getRow(DataBuffer& row)
{
    const size_t bytes = size_t(rowBytes_);
    std::vector<unsigned char> scratch;
    RowTarget target(row, bytes, scratch);
    if (currentRow_ < 0 || currentRow_ >= rows_) {
        std::memset(target.data(), 0, bytes);
        return;
    }
    // With blocks 256 high, row 300 is in block row 1 at row 44. A sequential pass decodes each
    // block row once, while jumping between block rows decodes them again each time.
    const int blockRow = currentRow_ / header_->blockHeight;
    if (blockRow != currentBlockRow_)
        fillCache(blockRow);
    deliverRow(currentRow_ - blockRow * header_->blockHeight, target.data(), bytes);
}

// Row r of each block in turn, cut at the image's last column; columns no
// block covers read 0.
void NITFRowIterator::deliverRow(int rowInBlock, unsigned char* out, size_t bytes)
{
    std::memset(out, 0, bytes);
    const int64_t width = header_->blockWidth, height = header_->blockHeight;
    for (int column = 0; column < blocksAcross(); ++column) {
        // The last block is cut at the image's edge: with 600 columns, the third 256-pixel block
        // gives 88 pixels.
        const int64_t pixels = std::min<int64_t>(width, columns_ - column * width);
        // Skips the blocks to the left, then the rows above within this block. For column 2, row
        // 44 and 256 x 256 blocks at one byte a pixel, the offset is (512 + 44) * 256 = 142,336.
        const unsigned char* from = cache_.data() + ((column * height + rowInBlock) * width) * bytesPerPixel_;
        std::memcpy(out + column * width * bytesPerPixel_, from, size_t(pixels * bytesPerPixel_));
    }
}

bool NITFRowIterator::nextRow()
{
    ++currentRow_;
    return true;
}

int NITFRowIterator::numberOfRows() { return rows_; }
int NITFRowIterator::numberOfColumns() { return columns_; }

void NITFRowIterator::firstRow()
{
    currentRow_ = 0;
    // Marks the cache as stale, so a restarted pass decodes its first blocks again.
    currentBlockRow_ = -1;
}

void NITFRowIterator::finish() {}

NITFRowIterator_JPEG_8_MONO::NITFRowIterator_JPEG_8_MONO(NITFDataSet& dataSet, int frame, int rows, int columns,
                                                         int dataModelType, int dataType)
    : NITFRowIterator(dataSet, frame, rows, columns, dataModelType, dataType, 1)
{
}

// Fills one cache slot of blockWidth * blockHeight bytes, one a pixel; the next block's slot
// follows directly.
void NITFRowIterator_JPEG_8_MONO::decodeBlock(int blockColumn, int blockRow, unsigned char* out)
{
    dataSet_.readJpegBlock(frame_, blockColumn, blockRow, out);
}

// Three is the size of a pixel in the cache, not in the delivered row, which has four bytes a
// pixel.
NITFRowIterator_JPEG_8_RGB::NITFRowIterator_JPEG_8_RGB(NITFDataSet& dataSet, int frame, int rows, int columns,
                                                       int dataModelType, int dataType)
    : NITFRowIterator(dataSet, frame, rows, columns, dataModelType, dataType, 3)
{
}

void NITFRowIterator_JPEG_8_RGB::decodeBlock(int blockColumn, int blockRow, unsigned char* out)
{
    dataSet_.readJpegBlock(frame_, blockColumn, blockRow, out);
}

// Replaces the base version because whole runs cannot be copied when three cached bytes become
// four.
void NITFRowIterator_JPEG_8_RGB::deliverRow(int rowInBlock, unsigned char* out, size_t bytes)
{
    std::memset(out, 0, bytes);
    const int64_t width = header_->blockWidth, height = header_->blockHeight;
    // i / width is the block and i % width the column inside it: with 256-pixel blocks, column 600
    // of a wider image is column 88 of block 2. The loop stops where the blocks end, so columns
    // beyond them stay 0, fourth byte included.
    for (int64_t i = 0; i < columns_ && i / width < blocksAcross(); ++i) {
        const unsigned char* from = cache_.data() + 3 * (i % width + width * (rowInBlock + height * (i / width)));
        unsigned char* pixel = out + 4 * i;
        pixel[0] = from[0];
        pixel[1] = from[1];
        pixel[2] = from[2];
        pixel[3] = 255;
    }
}

NITFRowIterator_VQ_8::NITFRowIterator_VQ_8(NITFDataSet& dataSet, int frame, int rows, int columns,
                                           int dataModelType, int dataType)
    : NITFRowIterator(dataSet, frame, rows, columns, dataModelType, dataType, 1)
{
}

// Writes one byte a pixel, so the base class's deliverRow can copy the cached rows unchanged.
void NITFRowIterator_VQ_8::decodeBlock(int blockColumn, int blockRow, unsigned char* out)
{
    dataSet_.readVQBlock(frame_, blockColumn, blockRow, out);
}
