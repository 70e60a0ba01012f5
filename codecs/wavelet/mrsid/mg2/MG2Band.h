#ifndef CODECS_WAVELET_MRSID_MG2_MG2BAND_H
#define CODECS_WAVELET_MRSID_MG2_MG2BAND_H

// The band tables of an MG2 block, one per colour band, and the block that
// holds them. A band table, at its offset:
//   FF AA, 16 counts of Huffman codes of each length 1 to 16, the symbol
//   values in code order, the quantisation step (IEEE single precision),
//   the code-block width and height, and the offsets of the code-blocks in
//   raster order over the block.
// Code-block j runs from its offset to the next one's, the last to the
// band's end.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2Rect.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG2Band {
public:
    // Reads the table at offset for a band of the block that ends at end.
    // 8103 when the seek fails, 8106 without FF AA, 8101 for a short read,
    // a code-block size of 0, more offsets than the stream holds,
    // code-block offsets that do not ascend from the table's offset to the
    // end, or an end less than 2 bytes before the stream's.
    static int read(KitOStreamInf& stream, uint64_t offset, uint64_t end, const MG2Rect& block,
                    std::unique_ptr<MG2Band>& band);

    const std::array<uint8_t, 16>& codeCounts() const { return counts_; }
    const std::vector<uint8_t>& symbols() const { return symbols_; }
    float step() const { return step_; }
    uint32_t codeBlockWidth() const { return codeBlockWidth_; }
    uint32_t codeBlockHeight() const { return codeBlockHeight_; }
    size_t codeBlockCount() const { return offsets_.size(); }
    // Code-blocks per row of the block.
    uint64_t codeBlockColumns() const { return columns_; }
    uint64_t codeBlockOffset(size_t j) const { return offsets_[j]; }
    uint64_t codeBlockLength(size_t j) const;
    // In subband coordinates, cut at the block's edges.
    MG2Rect codeBlockRect(size_t j) const;
    uint64_t end() const { return end_; }

private:
    MG2Band() = default;

    std::array<uint8_t, 16> counts_{};
    std::vector<uint8_t> symbols_;
    float step_ = 0;
    uint32_t codeBlockWidth_ = 0;
    uint32_t codeBlockHeight_ = 0;
    uint64_t columns_ = 0;
    std::vector<uint32_t> offsets_;
    uint64_t end_ = 0;
    MG2Rect block_;
};

// One block of a subband: its rectangle in the subband and one band table
// per colour band (null where the block record gives offset 0).
struct MG2Block {
    uint32_t index = 0;
    MG2Rect rect;
    std::vector<std::unique_ptr<MG2Band>> bands;
};

} // namespace Sidkit

#endif
