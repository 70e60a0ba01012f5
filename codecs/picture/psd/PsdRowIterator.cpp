/*
 * Delivers a frame's rows by gathering samples from separate planes into interleaved pixels.
 * Callers run firstRow before getRow: it either prepares the composite's reader with a buffer of
 * one row per plane, or calls the subclass's decode to fill whole planes for a layer. getRow then
 * tells the two apart by which buffer is filled, and moves the read position on itself. The region
 * calls go to a separate object that getRow does not consult.
 */
#include "codecs/picture/psd/PsdRowIterator.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "codecs/picture/psd/PsdCompositeRows.h"
#include "codecs/picture/psd/PsdDocument.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

PsdRowIterator::PsdRowIterator(std::shared_ptr<PsdDocument> document, const PsdPixelLayout& layout, Source source,
                               int layerIndex, int rows, int columns)
    : document_(std::move(document)), layout_(layout), source_(source), layerIndex_(layerIndex), rows_(rows),
      columns_(columns), planeBytes_(0), region_(rows, columns), readRow_(0)
{
}

PsdRowIterator::~PsdRowIterator() = default;

int PsdRowIterator::rowBytes()
{
    // Computed in 64 bits and capped at INT_MAX, as the result is an int. 100 columns of 64 bits
    // give 800 bytes.
    return static_cast<int>(std::min<int64_t>(int64_t(columns_) * layout_.bits / 8, INT_MAX));
}

void PsdRowIterator::allocatePlanes(int count)
{
    // The budget is checked before anything is allocated; a failed allocation below is reported as
    // the same error.
    if (!layout_.fitsMemory(rows_, columns_, count))
        throwMemoryBudgetTooSmall();
    planeBytes_ = layout_.planeBytes(rows_, columns_);
    try {
        // Zero filling matters: samples that no channel decodes are delivered as 0.
        planes_.assign(size_t(planeBytes_) * size_t(count), 0);
    } catch (const std::bad_alloc&) {
        throwMemoryBudgetTooSmall();
    }
}

void PsdRowIterator::startComposite()
{
    const int samples = layout_.samplesPerPixel;
    composite_ = document_->compositeRows(samples == 1 ? 1 : PsdPixelLayout::kCompositePlanes);
    const int64_t rowBytes = int64_t(columns_) * layout_.bytesPerSample;
    // Tested before the row buffers are sized, so a composite with an impossible claim stops here.
    if (composite_ && !composite_->claimFitsData())
        throwCorruptImageFile();
    // The reader's own working memory counts together with the row buffers. For 1000 columns of
    // four 16-bit samples the rows add 2000 * 4 = 8000 bytes.
    if ((composite_ ? composite_->workingBytes() : 0) + rowBytes * samples > codecMemoryLimitBytes())
        throwMemoryBudgetTooSmall();
    compositeRows_.assign(size_t(rowBytes) * size_t(samples), 0);
    // The planes after the channels decoded stay 255: the opaque alpha of a
    // three-channel RGB composite.
    const int decoded = composite_ ? composite_->planes() : 0;
    // With three planes decoded out of four, the fill starts at rowBytes * 3 and covers one row.
    // Without a reader all four planes become 255, so RGB rows come out white and opaque, while a
    // grey row stays 0.
    if (samples > 1 && decoded < samples)
        std::memset(compositeRows_.data() + size_t(rowBytes) * size_t(decoded), 255,
                    size_t(rowBytes) * size_t(samples - decoded));
}

void PsdRowIterator::decodeChannel(int id, int planeIndex)
{
    const PsdLayerRecord* record = document_->layer(layerIndex_);
    // A missing record and a missing channel both give -1, and the plane keeps what the caller put
    // there. The RGB decode relies on this for its default alpha.
    const int position = record ? record->channelPosition(id) : -1;
    if (position >= 0)
        document_->readLayerChannel(layerIndex_, position, plane(planeIndex), planeBytes_);
}

void PsdRowIterator::firstRow()
{
    // Both buffers are emptied first, so a restart cannot mix old rows with new ones, and getRow
    // delivers nothing if startComposite throws on its checks.
    planes_.clear();
    composite_.reset();
    compositeRows_.clear();
    if (source_ == Composite)
        startComposite();
    else
        decode();
    readRow_ = 0;
}

namespace {

// Pixel x of the row takes sample x of each plane in turn.
template <typename Sample>
void interleave(const unsigned char* const planes[4], int planeCount, size_t columns, unsigned char* out)
{
    Sample* to = reinterpret_cast<Sample*>(out);
    const Sample* from[4];
    for (int p = 0; p < planeCount; ++p)
        from[p] = reinterpret_cast<const Sample*>(planes[p]);
    // A single plane already has the layout of the output row, so it is copied whole.
    if (planeCount == 1) {
        std::memcpy(out, planes[0], columns * sizeof(Sample));
        return;
    }
    // This loop reads four planes and writes four samples a pixel, so planeCount must be 4 here.
    for (size_t x = 0; x < columns; ++x, to += 4) {
        to[0] = from[0][x];
        to[1] = from[1][x];
        to[2] = from[2][x];
        to[3] = from[3][x];
    }
}

} // namespace

void PsdRowIterator::getRow(DataBuffer& row)
{
    if (!row.data() || readRow_ >= rows_ || (planes_.empty() && compositeRows_.empty()))
        return;
    const int samples = layout_.samplesPerPixel, bytes = layout_.bytesPerSample;
    const size_t pixelBytes = size_t(samples * bytes);
    // A short buffer receives only the whole pixels that fit: 400 bytes at 8 bytes a pixel take 50
    // of 100 columns. A negative length counts as 0.
    const size_t columns = std::min<size_t>(size_t(columns_), size_t(std::max(0, row.length())) / pixelBytes);
    const size_t rowBytes = size_t(columns_) * size_t(bytes);
    const unsigned char* planes[4] = {};
    if (!compositeRows_.empty()) {
        unsigned char* decoded[4] = {};
        for (int s = 0; s < samples; ++s)
            planes[s] = decoded[s] = compositeRows_.data() + rowBytes * size_t(s);
        // Each call decodes the next row into the same buffer, so composite rows come strictly in
        // order. It runs even when no column fits the caller's buffer, which keeps the reader in
        // step with readRow_.
        if (composite_)
            composite_->nextRow(decoded);
    } else {
        for (int s = 0; s < samples; ++s)
            planes[s] = plane(s) + size_t(readRow_) * rowBytes;
    }
    if (bytes == 1)
        interleave<uint8_t>(planes, samples, columns, row.data());
    else
        interleave<uint16_t>(planes, samples, columns, row.data());
    ++readRow_;
}

bool PsdRowIterator::nextRow() { return true; }
int PsdRowIterator::numberOfRows() { return region_.numberOfRows(); }
int PsdRowIterator::numberOfColumns() { return region_.numberOfColumns(); }
void PsdRowIterator::finish() {}
void PsdRowIterator::resetRegion() { region_.reset(); }
void PsdRowIterator::setRegionStart(int row, int column) { region_.setStart(row, column); }
void PsdRowIterator::getRegionStart(int& row, int& column) { region_.getStart(row, column); }
void PsdRowIterator::setRegionEnd(int lastRow, int lastColumn) { region_.setEnd(lastRow, lastColumn); }
void PsdRowIterator::getRegionEnd(int& lastRow, int& lastColumn) { region_.getEnd(lastRow, lastColumn); }
void PsdRowIterator::setOutputSize(const Size& size) { region_.setOutputSize(size); }
void PsdRowIterator::clearOutputSize() { region_.clearOutputSize(); }

// --- RGB

PsdRowIterator24_32::PsdRowIterator24_32(std::shared_ptr<PsdDocument> document, const PsdPixelLayout& layout,
                                         Source source, int layerIndex, int rows, int columns)
    : PsdRowIterator(std::move(document), layout, source, layerIndex, rows, columns)
{
}

void PsdRowIterator24_32::decode()
{
    allocatePlanes(4);
    // The planes are still all zero here, alpha included, so such a layer is fully transparent.
    if (source_ == Nothing)
        return;
    for (int c = 0; c < 3; ++c)
        decodeChannel(c, c);
    // Opaque alpha has to be set before the transparency channel is decoded, which overwrites it
    // if present. Bytes of 0xFF give the maximum for 8-bit and 16-bit samples alike.
    std::memset(plane(3), 0xFF, size_t(planeBytes_));
    decodeChannel(PsdChannelInfo::Transparency, 3);
}

// --- grey

PsdRowIterator_GrayScale::PsdRowIterator_GrayScale(std::shared_ptr<PsdDocument> document,
                                                   const PsdPixelLayout& layout, Source source, int layerIndex,
                                                   int rows, int columns)
    : PsdRowIterator(std::move(document), layout, source, layerIndex, rows, columns)
{
}

void PsdRowIterator_GrayScale::decode()
{
    allocatePlanes(1);
    // Otherwise the plane stays 0, which shows as black.
    if (source_ == Layer)
        decodeChannel(0, 0);
}
