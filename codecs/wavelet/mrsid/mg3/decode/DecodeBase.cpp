/*
 * Serves single rows of subband coefficients from strips that are decoded on demand. A row request
 * that misses its subband's strip goes through decodeStrip, which has decodeSubblock read and
 * decode each block that the strip touches and then applies the colour lifting to the finished
 * strip. The cache, the plane records and the edge buffer are shared by all requests and have no
 * locking, so calls on one object must not overlap. A failure discards the strip concerned or the
 * whole cache, so partly decoded values are not served later.
 */
#include "codecs/wavelet/mrsid/mg3/decode/DecodeBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStoreClient.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockGeometry.h"
#include "codecs/wavelet/mrsid/mg3/decode/SubblockDecode.h"
#include "platform/sidkit/KitDelegates.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

DecodeBase::DecodeBase(const MG3ImageInfo& info, MG3PlaneStoreClient& client, KitInterruptDelegate* interrupt)
    : info_(info), interrupt_(interrupt), client_(client)
{
}

DecodeBase::~DecodeBase() = default;

void DecodeBase::dropCache() { cache_.reset(); }

int DecodeBase::subbandRow(const int32_t** rows, uint32_t subband, uint32_t row, uint32_t c0, uint32_t c1)
{
    if (subband >= info_.subbands.size())
        return MG3StatusSuccess;
    const MG3Subband& band = info_.subbands[subband];
    // Also turns away an empty subband, since no row is below a height of 0; the subtraction of 1
    // for the last row further down therefore cannot wrap.
    if (c1 >= band.width || c0 > c1 || row >= band.height)
        return MG3StatusInvalidRequest;
    try {
        if (!cache_) {
            auto cache = std::make_unique<MG3SubbandCache>();
            cache->strips.resize(info_.subbands.size());
            MG3ColorLifting lifting = MG3ColorLifting::None;
            // Lifting needs a recognised kind other than None and at least three bands; otherwise
            // the bands stay as decoded.
            cache->color.apply = mg3ColorLiftingOf(info_.parameterL, lifting) &&
                                 lifting != MG3ColorLifting::None && info_.bands >= 3;
            cache->color.lifting = lifting;
            cache_ = std::move(cache);
        }
        // Strips start at multiples of the subblock size and are cut at the subband's end: with
        // side 64 and height 100, row 70 gives rows 64 to 99. The sum is made in 64 bits so that
        // it cannot overflow near the top of the range.
        const uint32_t side = info_.subblockSize;
        const uint32_t first = row - row % side;
        const uint32_t last = uint32_t(std::min<uint64_t>(uint64_t(first) + side, band.height) - 1);
        std::unique_ptr<MG3SubbandStrip>& strip = cache_->strips[subband];
        // The columns must match exactly; a narrower range inside the strip still decodes again.
        // With equal columns the strip object and its buffer are reused for the new rows, which
        // overwrites what earlier row pointers showed.
        const bool sameColumns = strip && strip->firstColumn == c0 && strip->lastColumn == c1;
        if (!sameColumns || row < strip->firstRow || row > strip->lastRow) {
            if (!sameColumns) {
                strip = std::make_unique<MG3SubbandStrip>();
                strip->bands = info_.bands;
                strip->firstColumn = c0;
                strip->lastColumn = c1;
            }
            strip->firstRow = first;
            strip->lastRow = last;
            const size_t values = size_t(strip->bands) * strip->columns() * strip->rows();
            // The buffer only grows, so a short last strip uses just its front part. Growing may
            // move it, which is why the band pointers are set afterwards.
            if (strip->coefficients.size() < values)
                strip->coefficients.resize(values);
            strip->bandStarts.resize(strip->bands);
            for (uint16_t b = 0; b < strip->bands; ++b)
                strip->bandStarts[b] = strip->coefficients.data() + size_t(b) * strip->columns() * strip->rows();
            if (const int status = decodeStrip(*strip, subband); status != MG3StatusSuccess) {
                // The strip already carries the new row range, so keeping it would make the next
                // request take unfinished data for a hit.
                strip.reset();
                return status;
            }
        }
        const size_t offset = size_t(row - strip->firstRow) * strip->columns();
        for (uint16_t b = 0; b < strip->bands; ++b)
            rows[b] = strip->bandStarts[b] + offset;
    } catch (const std::bad_alloc&) {
        // Memory may have run out while the cache or a strip was half built, so everything is
        // dropped and the next request starts afresh.
        cache_.reset();
        return MG3StatusOutOfMemory;
    } catch (const LTUtilException& exception) {
        // A subblock decoder without memory: no strip is left half decoded.
        cache_.reset();
        return exception.code();
    }
    return MG3StatusSuccess;
}

int DecodeBase::decodeStrip(MG3SubbandStrip& strip, uint32_t subband)
{
    const uint32_t side = info_.subblockSize;
    const uint32_t columns = info_.subbands[subband].subblockColumns;
    // Blocks are numbered row by row across the whole subband: with 5 block columns, block column
    // 2 of block row 1 is index 7.
    for (uint32_t blockRow = strip.firstRow / side; blockRow <= strip.lastRow / side; ++blockRow)
        for (uint32_t blockColumn = strip.firstColumn / side; blockColumn <= strip.lastColumn / side; ++blockColumn)
            if (const int status = decodeSubblock(strip, subband, blockColumn + blockRow * columns);
                status != MG3StatusSuccess)
                return status;
    // The transform combines bands sample by sample in place, so it must wait until every block is
    // decoded and must run once per strip.
    if (cache_->color.apply) {
        const size_t count = strip.columns() * strip.rows();
        if (cache_->color.lifting == MG3ColorLifting::Inverse)
            mg3InverseColorTransform(strip.bandStarts.data(), 1, count);
        else
            mg3ColorTransform(strip.bandStarts.data(), 1, count);
    }
    return MG3StatusSuccess;
}

int DecodeBase::decodeSubblock(MG3SubbandStrip& strip, uint32_t subband, uint32_t index)
{
    uint32_t x0, y0, x1, y1;
    info_.subblockRect(subband, index, x0, y0, x1, y1);
    // The part of the block inside the strip, with inclusive bounds. An empty overlap returns
    // before any planes are read.
    const uint32_t cx0 = std::max(x0, strip.firstColumn), cx1 = std::min(x1, strip.lastColumn);
    const uint32_t cy0 = std::max(y0, strip.firstRow), cy1 = std::min(y1, strip.lastRow);
    if (cx1 < cx0 || cy1 < cy0)
        return MG3StatusSuccess;
    if (const int status = client_.readSubblock(subband, index, records_); status != MG3StatusSuccess)
        return status;
    SubblockDecode decoder(mg3SubblockGeometry(info_, subband, index));
    const uint32_t width = x1 - x0 + 1, height = y1 - y0 + 1;
    const size_t columns = strip.columns();
    std::vector<int32_t*> destination(strip.bands);
    int status;
    // A block wholly inside the strip is decoded straight into it, with the strip's width as the
    // row stride.
    if (cx0 == x0 && cx1 == x1 && cy0 == y0 && cy1 == y1) {
        for (uint16_t b = 0; b < strip.bands; ++b)
            destination[b] = strip.bandStarts[b] + size_t(y0 - strip.firstRow) * columns + (x0 - strip.firstColumn);
        status = decoder.decode(records_, destination.data(), columns);
    } else {
        // An edge block: decoded whole, then the part inside the strip copied.
        const size_t blockValues = size_t(width) * height;
        edgeBlock_.resize(blockValues * strip.bands);
        for (uint16_t b = 0; b < strip.bands; ++b)
            destination[b] = edgeBlock_.data() + b * blockValues;
        status = decoder.decode(records_, destination.data(), width);
        for (uint16_t b = 0; b < strip.bands && status == MG3StatusSuccess; ++b)
            for (uint32_t y = cy0; y <= cy1; ++y)
                std::memcpy(strip.bandStarts[b] + size_t(y - strip.firstRow) * columns + (cx0 - strip.firstColumn),
                            destination[b] + size_t(y - y0) * width + (cx0 - x0), size_t(cx1 - cx0 + 1) * 4);
    }
    // The records are reset after a failed decode too, before the status is returned, so the next
    // block does not start with these planes.
    for (MG3PlaneData& record : records_)
        record.reset();
    if (status != MG3StatusSuccess)
        return status;
    // An interrupt is reported as a failure even though this block decoded well; the caller then
    // discards the strip.
    if (interrupt_ && interrupt_->isInterrupted())
        return KitStatusInterrupted;
    return MG3StatusSuccess;
}

} // namespace Sidkit
