/*
 * Reads a subband's block records and, on demand, its band tables and coded bytes. load goes
 * through the records once to fill the block grid and bandStarts_; getBlock later reads a single
 * record again and uses bandStarts_ to find where its last band ends. readCodeBlock then fetches
 * the bytes of a code-block that such a band describes. The stream is held by reference and must
 * outlive the object, and reads seek to their own position first instead of relying on where the
 * last one stopped.
 */
#include "codecs/wavelet/mrsid/mg2/MG2SubbandInfo.h"

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

// Two marker bytes, two dither bytes and the four-byte block count.
constexpr uint64_t SubbandHeaderBytes = 8;
// Band offsets in the file have 32 bits, so none can equal this mark.
constexpr uint64_t NoBand = UINT64_MAX;

uint64_t recordBytes(uint32_t bands) { return (uint64_t(bands) + 4) * 4; }

} // namespace

MG2FileSubbandInfo::MG2FileSubbandInfo(KitOStreamInf& stream, uint32_t index, uint8_t ditherX, uint8_t ditherY,
                                       uint32_t blockCount, uint64_t offset, uint32_t bands)
    : MG2SubbandInfo(index, ditherX, ditherY, blockCount), stream_(stream), offset_(offset), bands_(bands)
{}

int MG2FileSubbandInfo::load(KitOStreamInf& stream, uint32_t index, uint64_t offset, uint64_t end, uint32_t bands,
                             bool cacheBandTables, std::unique_ptr<MG2FileSubbandInfo>& subband)
{
    // Cleared here and set only at the very end, so a half-loaded subband is never handed out.
    // Callers must check for null even on success.
    subband.reset();
    if (stream.seek(int64_t(offset), KitOStreamInf::FromStart) != 0)
        return MG2StatusSeekFailed;
    uint16_t marker = 0;
    uint8_t ditherX = 0, ditherY = 0;
    uint32_t blockCount = 0;
    if (!readBigEndian(stream, marker))
        return MG2StatusReadFailed;
    if (marker != 0xFFAC)
        return MG2StatusMarkerMissing;
    if (!readBigEndian(stream, ditherX) || !readBigEndian(stream, ditherY) || !readBigEndian(stream, blockCount))
        return MG2StatusReadFailed;
    if (blockCount == 0)
        return MG2StatusSuccess;
    // This bounds blockCount before the vectors below are sized by it. With 3 bands a record takes
    // 28 bytes, so 280 bytes left allow at most 10 blocks.
    if (blockCount > bytesLeft(stream) / recordBytes(bands))
        return MG2StatusReadFailed;

    std::unique_ptr<MG2FileSubbandInfo> info(
        new MG2FileSubbandInfo(stream, index, ditherX, ditherY, blockCount, offset, bands));
    std::vector<MG2Rect> rects(blockCount);
    // The extra slot holds the subband's end, so entry k + 1 exists even for the last block.
    // Starts of 100, none and 300 with an end of 500 finish as 100, 300, 300, 500.
    info->bandStarts_.assign(size_t(blockCount) + 1, NoBand);
    info->bandStarts_[blockCount] = end;
    std::vector<uint32_t> bandOffsets;
    for (uint32_t k = 0; k < blockCount; ++k) {
        const int status = info->readRecord(k, bandOffsets, rects[k]);
        if (status != MG2StatusSuccess)
            return status;
        for (uint32_t bandOffset : bandOffsets)
            if (bandOffset != 0) {
                info->bandStarts_[k] = bandOffset;
                break;
            }
    }
    // A record without bands takes the start of the next record that has one.
    for (uint32_t k = blockCount; k-- > 0;)
        if (info->bandStarts_[k] == NoBand)
            info->bandStarts_[k] = info->bandStarts_[k + 1];
    // The grid reports failure by throwing, whereas callers of load expect a status.
    try {
        info->grid_ = MG2BlockGrid(rects);
    } catch (const LTUtilException& exception) {
        return exception.code();
    }
    // blockCount is above 0 here, so getBlock can take an empty cache_ to mean that caching is
    // off.
    if (cacheBandTables)
        info->cache_.resize(blockCount);
    subband = std::move(info);
    return MG2StatusSuccess;
}

int MG2FileSubbandInfo::readRecord(uint32_t k, std::vector<uint32_t>& bandOffsets, MG2Rect& rect)
{
    // With 3 bands, record 2 lies 8 + 2 * 28 = 64 bytes after the subband's offset. k is not
    // checked here; load and getBlock keep it below the block count.
    if (stream_.seek(int64_t(offset_ + SubbandHeaderBytes + uint64_t(k) * recordBytes(bands_)),
                     KitOStreamInf::FromStart) != 0)
        return MG2StatusSeekFailed;
    bandOffsets.resize(bands_);
    for (uint32_t& bandOffset : bandOffsets)
        if (!readBigEndian(stream_, bandOffset))
            return MG2StatusReadFailed;
    uint32_t x0, y0, x1, y1;
    if (!readBigEndian(stream_, x0) || !readBigEndian(stream_, y0) || !readBigEndian(stream_, x1) ||
        !readBigEndian(stream_, y1))
        return MG2StatusReadFailed;
    rect = MG2Rect{x0, y0, x1, y1};
    return MG2StatusSuccess;
}

int MG2FileSubbandInfo::readBlock(uint32_t k, std::unique_ptr<MG2Block>& block)
{
    std::vector<uint32_t> bandOffsets;
    auto made = std::make_unique<MG2Block>();
    made->index = k;
    int status = readRecord(k, bandOffsets, made->rect);
    if (status != MG2StatusSuccess)
        return status;
    made->bands.resize(bands_);
    for (uint32_t b = 0; b < bands_; ++b) {
        // The skipped band keeps its default entry, so positions in bands still match band
        // numbers.
        if (bandOffsets[b] == 0)
            continue;
        // With band offsets 100, 0 and 160, band 0 ends at 160, while band 2 has no successor in
        // its record and ends where the next record's data starts.
        uint64_t end = bandStarts_[size_t(k) + 1];
        for (uint32_t next = b + 1; next < bands_; ++next)
            if (bandOffsets[next] != 0) {
                end = bandOffsets[next];
                break;
            }
        status = MG2Band::read(stream_, bandOffsets[b], end, made->rect, made->bands[b]);
        if (status != MG2StatusSuccess)
            return status;
    }
    block = std::move(made);
    return MG2StatusSuccess;
}

int MG2FileSubbandInfo::getBlock(uint32_t k, std::unique_ptr<MG2Block>& holder, const MG2Block*& block)
{
    block = nullptr;
    if (k >= blockCount_)
        return MG2StatusReadFailed;
    if (!cache_.empty() && cache_[k]) {
        block = cache_[k].get();
        return MG2StatusSuccess;
    }
    std::unique_ptr<MG2Block> read;
    const int status = readBlock(k, read);
    if (status != MG2StatusSuccess)
        return status;
    // The pointer is taken before the move, which changes the owner but not the block's address.
    // Without a cache it stays valid only as long as holder keeps the block.
    block = read.get();
    if (!cache_.empty())
        cache_[k] = std::move(read);
    else
        holder = std::move(read);
    return MG2StatusSuccess;
}

int MG2FileSubbandInfo::readCodeBlock(const MG2Band& band, size_t j, uint64_t skip, const uint8_t*& bytes, size_t& size)
{
    const uint64_t whole = band.codeBlockLength(j) + 2;
    // Without this test the unsigned subtraction below would wrap to a huge size. A length of 100
    // makes whole 102, so skipping 30 reads 72 bytes.
    if (skip > whole)
        return MG2StatusReadFailed;
    size = size_t(whole - skip);
    buffer_.resize(size);
    if (stream_.seek(int64_t(band.codeBlockOffset(j) + skip), KitOStreamInf::FromStart) != 0)
        return MG2StatusSeekFailed;
    // A short read counts as failure. size has been set by then but bytes has not, so only the
    // status tells whether they can be used.
    if (stream_.read(buffer_.data(), size) != size)
        return MG2StatusReadFailed;
    bytes = buffer_.data();
    return MG2StatusSuccess;
}

} // namespace Sidkit
