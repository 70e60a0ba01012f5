#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_ORDERINGPIPE_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_ORDERINGPIPE_H

// Pipe order: the order in which the inverse wavelet pipe first needs the
// subblocks of an image when it runs from top to bottom. Within one block
// row of a level come subband 0 (coarsest level only), the residual band,
// HL, LH and HH, each with all its columns; a block row of a level is placed
// after the block rows of the other levels that the pipe needs before it;
// the last, partial block rows of every subband come at the very end, by
// subband. position() gives the place of a subblock in that order and
// blockAt() its exact inverse.

#include <cstdint>
#include <vector>

namespace Sidkit {

struct MG3ImageInfo;

// The geometry an order is built from: subblock size B, levels L, image
// height H and width W.
class Ordering {
public:
    virtual ~Ordering() = default;

    uint16_t subblockSize() const { return subblockSize_; }
    uint8_t levels() const { return levels_; }
    uint32_t height() const { return height_; }
    uint32_t width() const { return width_; }

protected:
    explicit Ordering(const MG3ImageInfo& info);

private:
    uint16_t subblockSize_;
    uint8_t levels_;
    uint32_t height_;
    uint32_t width_;
};

class OrderingPipe : public Ordering {
public:
    explicit OrderingPipe(const MG3ImageInfo& info);

    uint64_t position(uint32_t subband, uint32_t blockRow, uint32_t blockColumn) const;
    // False for a position at or past the total. The columns of one block row
    // of a subband have consecutive positions (a run); blockAt finds the run
    // of a position by a binary search over the rows of each subband, and
    // steps within the run it found last in constant time.
    bool blockAt(uint64_t position, uint32_t& subband, uint32_t& blockRow, uint32_t& blockColumn);

    uint64_t total() const { return total_; }
    uint32_t subblockColumns(uint32_t subband) const { return columns_[subband]; }

private:
    // The columns of one subband's block row: positions start .. start + columns - 1.
    struct Run {
        uint64_t start;
        uint32_t blockRow;
        uint32_t subband;
    };

    uint32_t levelOf(uint32_t subband) const { return subband == 0 ? 1 : (subband + 3) / 4; }

    std::vector<uint32_t> heights_;      // h_s
    std::vector<uint32_t> columns_;      // k_s
    std::vector<uint32_t> fullRows_;     // f_s
    std::vector<uint32_t> rows_;         // all block rows of the subband
    std::vector<uint64_t> levelColumns_; // T_n, n = 1..L (index n)
    std::vector<uint64_t> partialStart_; // G_s
    uint64_t fullBlocks_ = 0;            // F
    uint64_t total_ = 0;

    bool findRun(uint64_t position, Run& run) const;

    // The run blockAt found last.
    Run run_{0, 0, 0};
    bool hasRun_ = false;
};

} // namespace Sidkit

#endif
