/*
 * Reads the pixels of an OpenEXR frame into memory in one go and hands them out row by row, either
 * as one channel in its own sample type or as half-float RGBA. In both iterators firstRow does the
 * reading and resets the row counter, nextRow only advances the counter, and getRow copies from
 * the buffer. A caller therefore has to call firstRow before getRow, and stop by counting up to
 * numberOfRows. The RGBA iterator also keeps an output size, which changes the reported dimensions
 * at once but the pixels only at the next firstRow.
 */
#include "codecs/picture/exr/ExrRowIterator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfThreading.h>

#include "codecs/picture/exr/ExrReadFile.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

// The buffers of whole channels and levels are limited to 32-bit sizes and to
// a buffer's share of the memory budget.
size_t checkedBufferSize(int rows, int columns, size_t elementBytes)
{
    // The check is on bytes but the result counts elements, as the callers size typed vectors with
    // it: 1080 rows of 1920 RGBA pixels at 8 bytes are checked as 16588800 and returned as
    // 2073600.
    const uint64_t bytes = uint64_t(std::max(rows, 0)) * uint64_t(std::max(columns, 0)) * elementBytes;
    if (rows < 1 || columns < 1 || bytes > std::numeric_limits<uint32_t>::max() ||
        bytes > uint64_t(codecMemoryLimitBytes()))
        throwCorruptImageFile();
    return size_t(uint64_t(rows) * uint64_t(columns));
}

// A row buffer shorter than the requested bytes is left untouched rather than filled in part.
void copyRow(const void* source, size_t bytes, DataBuffer& row)
{
    if (row.length() < 0 || size_t(row.length()) < bytes)
        return;
    std::memcpy(row.data(), source, bytes);
}

} // namespace

template <typename Sample>
EXRChannelRowIterator<Sample>::EXRChannelRowIterator(Imf::InputFile& input, const std::string& channel,
                                                     Imf::PixelType type, int rows, int columns, int xSampling,
                                                     int ySampling)
    : input_(input), channel_(channel), type_(type), xSampling_(xSampling), ySampling_(ySampling), rows_(rows),
      columns_(columns), currentRow_(0)
{
}

template <typename Sample>
int EXRChannelRowIterator<Sample>::rowBytes()
{
    return columns_ * int(sizeof(Sample));
}

template <typename Sample>
void EXRChannelRowIterator<Sample>::getRow(DataBuffer& row)
{
    // Past the last row, or before a successful firstRow, the caller's buffer keeps its old
    // content.
    if (currentRow_ < 0 || currentRow_ >= rows_ || samples_.empty())
        return;
    copyRow(samples_.data() + size_t(currentRow_) * size_t(columns_), size_t(columns_) * sizeof(Sample), row);
}

template <typename Sample>
bool EXRChannelRowIterator<Sample>::nextRow()
{
    // The result is true even behind the last row, so it cannot serve as an end test.
    ++currentRow_;
    return true;
}

template <typename Sample>
int EXRChannelRowIterator<Sample>::numberOfRows()
{
    return rows_;
}

template <typename Sample>
int EXRChannelRowIterator<Sample>::numberOfColumns()
{
    return columns_;
}

template <typename Sample>
void EXRChannelRowIterator<Sample>::firstRow()
{
    // Swapping with an empty vector releases the previous samples before the new buffer is
    // allocated, so a repeated firstRow does not hold two whole channels at once.
    std::vector<Sample>().swap(samples_);
    const size_t count = checkedBufferSize(rows_, columns_, sizeof(Sample));
    callOpenExr([&] {
        const Imath::Box2i window = input_.header().dataWindow();
        std::vector<Sample> samples(count, Sample(0));
        // Slice::Make takes the data window's corner and shifts the base pointer, so that the
        // sample at window.min lands on the first element. Its strides are in bytes. The fill
        // value of 0.0 is what a channel absent from the file reads as.
        Imf::FrameBuffer frameBuffer;
        // Sub-sampled channels fill the first rows and columns of the buffer.
        frameBuffer.insert(channel_, Imf::Slice::Make(type_, samples.data(), window.min, columns_, rows_,
                                                      sizeof(Sample), sizeof(Sample) * size_t(columns_), xSampling_,
                                                      ySampling_, 0.0, false, false));
        // This replaces the frame buffer of the borrowed file, so other readers of the same input
        // file must set their own before they read.
        input_.setFrameBuffer(frameBuffer);
        input_.readPixels(window.min.y, window.max.y);
        // Reached only after a complete read; if OpenEXR throws, samples_ stays empty and getRow
        // copies nothing.
        samples_.swap(samples);
    });
    currentRow_ = 0;
}

template <typename Sample>
void EXRChannelRowIterator<Sample>::finish()
{
}

// The member bodies are in this source file only, so a further sample type needs an instantiation
// here and its extern declaration in the header.
template class EXRChannelRowIterator<unsigned int>;
template class EXRChannelRowIterator<half>;
template class EXRChannelRowIterator<float>;

EXRRowIteratorRGBA::EXRRowIteratorRGBA(Imf::InputFile& input, Imf::TiledInputFile* tiled, int rows, int columns)
    : bufferColumns_(0), bufferRows_(0), rows_(rows), columns_(columns), currentRow_(0), startRow_(0),
      startColumn_(0), endRow_(rows - 1), endColumn_(columns - 1), outputActive_(false), xLevel_(0), yLevel_(0)
{
    callOpenExr([&] {
        // Exactly one of tiles_ and scanLines_ is set from here on, and the other methods test
        // tiles_ to tell the two cases apart.
        if (tiled)
            tiles_.reset(new Imf::TiledRgbaInputFile(tiled->fileName(), Imf::globalThreadCount()));
        else
            scanLines_.reset(new Imf::RgbaInputFile(input.fileName(), Imf::globalThreadCount()));
    });
}

int EXRRowIteratorRGBA::rowBytes() { return numberOfColumns() * int(sizeof(Imf::Rgba)); }

void EXRRowIteratorRGBA::getRow(DataBuffer& row)
{
    // The reported size and the buffer's differ when no level matched the output size, or when
    // that size changed after firstRow. Both limits therefore apply, while the step from row to
    // row is always the buffer's own width.
    if (currentRow_ < 0 || currentRow_ >= std::min(numberOfRows(), bufferRows_) || pixels_.empty())
        return;
    const int columns = std::min(numberOfColumns(), bufferColumns_);
    copyRow(pixels_.data() + size_t(currentRow_) * size_t(bufferColumns_), size_t(columns) * sizeof(Imf::Rgba), row);
}

bool EXRRowIteratorRGBA::nextRow()
{
    ++currentRow_;
    return true;
}

int EXRRowIteratorRGBA::numberOfRows() { return outputActive_ ? outputSize_.height : rows_; }
int EXRRowIteratorRGBA::numberOfColumns() { return outputActive_ ? outputSize_.width : columns_; }

void EXRRowIteratorRGBA::chooseLevel()
{
    xLevel_ = 0;
    yLevel_ = 0;
    if (!outputActive_ || !tiles_)
        return;
    // Width and height are looked up separately because a rip-mapped file can reduce each on its
    // own. With a 1000 x 600 image, an output of 500 x 300 finds x = 1 and y = 1.
    int x = -1, y = -1;
    for (int l = 0; l < tiles_->numXLevels() && x < 0; ++l)
        if (tiles_->levelWidth(l) == outputSize_.width)
            x = l;
    for (int l = 0; l < tiles_->numYLevels() && y < 0; ++l)
        if (tiles_->levelHeight(l) == outputSize_.height)
            y = l;
    // Mip-mapped files store only levels with equal x and y numbers, so a mixed pair such as (1,
    // 0) cannot be read and level (0, 0) stays chosen.
    const bool mipMap = tiles_->levelMode() == Imf::MIPMAP_LEVELS;
    if (x < 0 || y < 0 || (mipMap && x != y))
        return;
    xLevel_ = x;
    yLevel_ = y;
}

void EXRRowIteratorRGBA::firstRow()
{
    currentRow_ = 0;
    std::vector<Imf::Rgba>().swap(pixels_);
    bufferRows_ = bufferColumns_ = 0;
    callOpenExr([&] {
        // The level comes first, since the buffer's width and height below depend on it.
        if (tiles_)
            chooseLevel();
        const Imath::Box2i window = tiles_ ? tiles_->dataWindow() : scanLines_->dataWindow();
        const int width = tiles_ ? tiles_->levelWidth(xLevel_) : columns_;
        const int height = tiles_ ? tiles_->levelHeight(yLevel_) : rows_;
        std::vector<Imf::Rgba> pixels(checkedBufferSize(height, width, sizeof(Imf::Rgba)));
        // OpenEXR addresses the buffer by data-window coordinates.
        const intptr_t offset = (intptr_t(window.min.y) * width + window.min.x) * intptr_t(sizeof(Imf::Rgba));
        // The base is moved back so that the window's first pixel falls on pixels[0]. With
        // window.min at x = 10, y = 20 and a width of 100, the offset is (20 * 100 + 10) * 8 =
        // 16080 bytes. Integer arithmetic is used because the base may point outside the vector.
        const Imf::Rgba* base = reinterpret_cast<const Imf::Rgba*>(reinterpret_cast<intptr_t>(pixels.data()) - offset);
        if (tiles_) {
            // Unlike the byte strides of a Slice, the strides of the RGBA interface count pixels.
            tiles_->setFrameBuffer(const_cast<Imf::Rgba*>(base), 1, size_t(width));
            tiles_->readTiles(0, tiles_->numXTiles(xLevel_) - 1, 0, tiles_->numYTiles(yLevel_) - 1, xLevel_, yLevel_);
        } else {
            scanLines_->setFrameBuffer(const_cast<Imf::Rgba*>(base), 1, size_t(width));
            scanLines_->readPixels(window.min.y, window.max.y);
        }
        // The buffer and its dimensions are set together after the read, so a failed one leaves
        // the empty state from the top of the method.
        pixels_.swap(pixels);
        bufferColumns_ = width;
        bufferRows_ = height;
    });
}

void EXRRowIteratorRGBA::finish() {}

void EXRRowIteratorRGBA::resetRegion()
{
    startRow_ = startColumn_ = 0;
    endRow_ = rows_ - 1;
    endColumn_ = columns_ - 1;
}

void EXRRowIteratorRGBA::setRegionStart(int row, int column)
{
    // Positions are clamped into the image, but start and end are not compared with each other.
    startRow_ = std::max(0, std::min(row, rows_ - 1));
    startColumn_ = std::max(0, std::min(column, columns_ - 1));
}

void EXRRowIteratorRGBA::getRegionStart(int& row, int& column)
{
    row = startRow_;
    column = startColumn_;
}

void EXRRowIteratorRGBA::setRegionEnd(int lastRow, int lastColumn)
{
    endRow_ = std::max(0, std::min(lastRow, rows_ - 1));
    endColumn_ = std::max(0, std::min(lastColumn, columns_ - 1));
}

void EXRRowIteratorRGBA::getRegionEnd(int& lastRow, int& lastColumn)
{
    lastRow = endRow_;
    lastColumn = endColumn_;
}

void EXRRowIteratorRGBA::setOutputSize(const Size& size)
{
    outputSize_ = size;
    // One smaller dimension is enough: for a 1000 x 600 image, 500 x 600 is active, while 1000 x
    // 600 or a size containing 0 is not.
    outputActive_ = (size.height < rows_ || size.width < columns_) && size.width > 0 && size.height > 0;
}

void EXRRowIteratorRGBA::clearOutputSize() { outputActive_ = false; }
