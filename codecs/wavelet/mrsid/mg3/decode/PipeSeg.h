#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_PIPESEG_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_PIPESEG_H

// One level of the inverse wavelet pipe. It reconstructs the rows of an
// image of width x height from the level's four subbands (the residual band
// added to the low-pass input first) and the low-pass rows of the next
// coarser level, two rows per step from top to bottom: the vertical lifting
// on the interleaved rows, then the horizontal lifting, with whole-sample
// symmetric extension at every edge. Only the columns its output needs are
// computed; it keeps a few rows of them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sidkit {

class DecodeBase;

class PipeSeg {
public:
    // A level of width x height whose output columns are first .. last. Its
    // subbands are residual, HL, LH, HH (residual + 1 .. + 3); lowBand is the
    // subband of its low-pass input for the coarsest level, else the
    // coarser level gives it (setCoarser).
    PipeSeg(uint16_t bands, uint32_t width, uint32_t height, uint32_t firstColumn, uint32_t lastColumn,
            uint32_t residualBand, uint32_t lowBand);
    virtual ~PipeSeg() = default;

    void setCoarser(PipeSeg* coarser) { coarser_ = coarser; }
    // The columns of the low-pass input, which the coarser level must give.
    uint32_t lowFirst() const { return lowFirst_; }
    uint32_t lowLast() const { return lowLast_; }

    // Row y of the level's output (columns first .. last, one pointer per
    // band); rows must be asked for in increasing order.
    int row(uint32_t y, DecodeBase& base, const int32_t* const*& rows);

private:
    // The interleaved row of the two low-type (l) or high-type subband rows.
    int fetchLowRow(uint32_t i, DecodeBase& base, std::vector<std::vector<int32_t>>& target);
    int fetchHighRow(int64_t i, DecodeBase& base, std::vector<std::vector<int32_t>>& target);
    int fetchSubband(uint32_t subband, uint32_t row, uint32_t c0, uint32_t c1, DecodeBase& base,
                     std::vector<const int32_t*>& rows);
    // Scatters a low-part and a high-part row over the window positions.
    void interleave(const int32_t* low, const int32_t* high, int32_t* target) const;
    int start(uint32_t pair, DecodeBase& base);
    int finishPair(DecodeBase& base);
    void horizontal(const int32_t* line, int32_t* out);

    uint16_t bands_;
    uint32_t width_, height_;
    uint32_t first_, last_;
    int64_t windowFirst_, windowLast_;
    // Per window position: a high-pass coefficient, and its index.
    std::vector<uint8_t> high_;
    std::vector<uint32_t> index_;
    uint32_t lowFirst_ = 0, lowLast_ = 0;
    uint32_t highFirst_ = 1, highLast_ = 0;
    uint32_t residualBand_, lowBand_;
    PipeSeg* coarser_ = nullptr;
    uint32_t lowRows_, highRows_;

    // Per band, window-wide rows: the high-type row of the pair and the one
    // after, the even row of the pair and the one after, scratch.
    std::vector<std::vector<int32_t>> highRow_, nextHighRow_, evenRow_, nextEvenRow_, scratch_;
    std::vector<int64_t> line_;
    // Per band, the pair's two output rows.
    std::vector<std::vector<int32_t>> output_[2];
    std::vector<const int32_t*> outputRows_[2];
    std::vector<int32_t> zeros_;
    std::vector<const int32_t*> fetched_, residual_, highPart_;
    std::vector<int32_t> lowSum_;
    bool started_ = false;
    uint32_t pair_ = 0;
};

} // namespace Sidkit

#endif
