#ifndef CODECS_WAVELET_MRSID_MG2_MG2SUBBANDINFO_H
#define CODECS_WAVELET_MRSID_MG2_MG2SUBBANDINFO_H

// One subband of an MG2 database: its dither offsets and its blocks, found
// through the block grid. In the file, at the subband's offset:
//   FF AC, dither x offset (1 byte), dither y offset (1 byte), N (4 bytes),
//   then N block records of B band offsets (0 for a band the block lacks)
//   and the block's x0, y0, x1, y1 (inclusive, subband coordinates).
// A band ends where the next band of its record starts, else where the
// first band of a later record starts, else at the subband's end.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2Band.h"
#include "codecs/wavelet/mrsid/mg2/MG2BlockGrid.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG2SubbandInfo {
public:
    virtual ~MG2SubbandInfo() = default;
    MG2SubbandInfo(const MG2SubbandInfo&) = delete;
    MG2SubbandInfo& operator=(const MG2SubbandInfo&) = delete;

    uint32_t index() const { return index_; }
    uint8_t ditherX() const { return ditherX_; }
    uint8_t ditherY() const { return ditherY_; }
    uint32_t blockCount() const { return blockCount_; }
    const MG2BlockGrid& grid() const { return grid_; }

    // Block k with its band tables: owned by the subband (and kept) when it
    // caches band tables, else handed to holder. Failures are statuses of
    // the file layout.
    virtual int getBlock(uint32_t k, std::unique_ptr<MG2Block>& holder, const MG2Block*& block) = 0;
    // The bytes of code-block j of a band, from skip bytes into it to the
    // two bytes after its end (the following marker). The pointer stays
    // valid until the next read of this subband.
    virtual int readCodeBlock(const MG2Band& band, size_t j, uint64_t skip, const uint8_t*& bytes, size_t& size) = 0;

protected:
    MG2SubbandInfo(uint32_t index, uint8_t ditherX, uint8_t ditherY, uint32_t blockCount)
        : index_(index), ditherX_(ditherX), ditherY_(ditherY), blockCount_(blockCount)
    {}

    uint32_t index_;
    uint8_t ditherX_;
    uint8_t ditherY_;
    uint32_t blockCount_;
    MG2BlockGrid grid_;
};

class MG2FileSubbandInfo : public MG2SubbandInfo {
public:
    // Reads the subband at offset whose data ends at end: 8103 when a seek
    // fails, 8106 without FF AC, 8101 for a short read or a block table the
    // stream cannot hold; with N = 0 subband stays null (no coefficients).
    // The grid's own failures (inverted or overlapping blocks, 8101; past
    // the memory budget, 8) are returned too.
    static int load(KitOStreamInf& stream, uint32_t index, uint64_t offset, uint64_t end, uint32_t bands,
                    bool cacheBandTables, std::unique_ptr<MG2FileSubbandInfo>& subband);

    int getBlock(uint32_t k, std::unique_ptr<MG2Block>& holder, const MG2Block*& block) override;
    int readCodeBlock(const MG2Band& band, size_t j, uint64_t skip, const uint8_t*& bytes, size_t& size) override;

private:
    MG2FileSubbandInfo(KitOStreamInf& stream, uint32_t index, uint8_t ditherX, uint8_t ditherY, uint32_t blockCount,
                       uint64_t offset, uint32_t bands);

    int readRecord(uint32_t k, std::vector<uint32_t>& bandOffsets, MG2Rect& rect);
    int readBlock(uint32_t k, std::unique_ptr<MG2Block>& block);

    KitOStreamInf& stream_;
    uint64_t offset_;
    uint32_t bands_;
    // Per block where the data of its record starts (the next record's
    // start for a record without bands), then the subband's end.
    std::vector<uint64_t> bandStarts_;
    // One slot per block when band tables are cached.
    std::vector<std::unique_ptr<MG2Block>> cache_;
    std::vector<uint8_t> buffer_;
};

} // namespace Sidkit

#endif
