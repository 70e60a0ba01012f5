/*
 * Decides how far a subblock matters to a region and copies parts of decoded blocks. The base
 * class turns subband numbers into resolution and synthesis levels and checks keys; the rectangle
 * locator compares a block's coefficients with the rectangle stored for its subband. Those
 * rectangles must be set, one by one or from the image rectangle, before the queries can find
 * anything. Rectangle edges are inclusive throughout.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockLocator.h"

#include <algorithm>
#include <cstring>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SynthesisEnergy.h"

namespace Sidkit {

namespace {

bool isResidual(uint32_t subband) { return subband % 4 == 1; }

// Subband 0, the residual bands and LH are low-pass across; HL and HH high.
MG3FilterPass horizontalPass(uint32_t subband)
{
    return subband == 0 || subband % 4 == 1 || subband % 4 == 3 ? MG3FilterPass::Low : MG3FilterPass::High;
}

// Subband 0, the residual bands and HL are low-pass down; LH and HH high.
MG3FilterPass verticalPass(uint32_t subband)
{
    return subband == 0 || subband % 4 == 1 || subband % 4 == 2 ? MG3FilterPass::Low : MG3FilterPass::High;
}

// value x 2^shift, at most limit (value >= 0, limit >= 0).
int64_t shiftUpAtMost(int64_t value, unsigned shift, int64_t limit)
{
    // Testing against limit >> shift first keeps the shift below from overflowing. With shift 3
    // and limit 100, the value 5 gives 40, while 13 exceeds 100 >> 3 = 12 and gives 100.
    if (shift >= 62 || value > (limit >> shift))
        return limit;
    return std::min(value << shift, limit);
}

// The output samples a rectangle's coefficients first..last stand for, in a
// band of bandSize coefficients over a signal of signalLength samples.
void outputRange(int64_t first, int64_t last, int64_t bandSize, unsigned v, int64_t signalLength, int64_t& lo,
                 int64_t& hi)
{
    lo = shiftUpAtMost(std::max<int64_t>(first, 0), v, signalLength);
    // The last coefficient reaches the signal's end even where the plain formula stops short: for
    // 101 samples, v = 2 and a band of 25, last = 24 would give 99 and lose sample 100.
    hi = last >= bandSize - 1 ? signalLength - 1 : shiftUpAtMost(last + 1, v, signalLength) - 1;
}

} // namespace

MG3SubblockLocator::MG3SubblockLocator(const MG3ImageInfo& info)
    : info_(info), imageRect_{0, 0, int64_t(info.width) - 1, int64_t(info.height) - 1}, high_(info.levels)
{}

void MG3SubblockLocator::setLevelRange(unsigned low, unsigned high)
{
    low_ = low;
    high_ = high;
}

unsigned MG3SubblockLocator::subbandLevel(uint32_t subband) const
{
    const unsigned levels = info_.levels;
    if (subband == 0)
        return levels;
    const unsigned c = (subband + 3) / 4;
    // Without this test the unsigned subtraction below would wrap. With 3 levels, subband 9 has c
    // = 3 and level 1, as it is residual, while subband 10 has c = 3 and level 0.
    if (c > levels)
        return 0;
    return levels - c + (isResidual(subband) ? 1 : 0);
}

bool MG3SubblockLocator::inRange(uint32_t subband) const
{
    const unsigned level = subbandLevel(subband);
    // Subbands 0 and 1 have level L, so an exclusive upper bound would drop them even from the
    // full range.
    if (high_ == info_.levels)
        return level >= low_;
    return low_ <= level && level < high_;
}

// The four subbands of a level share one answer, unlike in subbandLevel: with 3 levels, subbands 9
// to 12 give 1 and subbands 1 to 4 give 3.
unsigned MG3SubblockLocator::synthesisLevel(uint32_t subband) const
{
    const unsigned c = (subband + 3) / 4;
    return subband == 0 || c > info_.levels ? info_.levels : unsigned(info_.levels) - c + 1;
}

bool MG3SubblockLocator::validKey(const MG3PlaneKey& key) const
{
    if (key.subband >= info_.subbands.size() || info_.subblockSize == 0)
        return false;
    const MG3Subband& band = info_.subbands[key.subband];
    return uint64_t(key.subblockIndex) < uint64_t(band.subblockRows) * band.subblockColumns;
}

// Does no checking of its own, so callers must pass the key through validKey first.
MG3Rect MG3SubblockLocator::blockRect(const MG3PlaneKey& key) const
{
    uint32_t x0, y0, x1, y1;
    info_.subblockRect(key.subband, key.subblockIndex, x0, y0, x1, y1);
    return MG3Rect{x0, y0, x1, y1};
}

MG3SubblockRectLocator::MG3SubblockRectLocator(const MG3ImageInfo& info)
    : MG3SubblockLocator(info), rects_(info.subbands.size())
{}

bool MG3SubblockRectLocator::meets(const MG3PlaneKey& key) const
{
    if (!validKey(key) || !inRange(key.subband))
        return false;
    return !mg3Intersect(blockRect(key), rects_[key.subband]).empty();
}

bool MG3SubblockRectLocator::straddles(const MG3PlaneKey& key) const
{
    // meets comes first because it also proves that the key's subband is a valid index into
    // rects_.
    return meets(key) && !rects_[key.subband].contains(blockRect(key));
}

// The level range plays no part here, so a block that meets() turns down for its level can still
// have a weight.
float MG3SubblockRectLocator::weight(const MG3PlaneKey& key) const
{
    if (!validKey(key))
        return 0.0f;
    const MG3Rect block = blockRect(key);
    const MG3Rect& rect = rects_[key.subband];
    if (rect.empty())
        return 0.0f;
    const MG3Subband& band = info().subbands[key.subband];
    const unsigned v = synthesisLevel(key.subband);
    int64_t lo, hi;
    outputRange(rect.x0, rect.x1, band.width, v, info().width, lo, hi);
    const double wx =
        mg3SynthesisEnergyFraction(horizontalPass(key.subband), v, block.x0, block.x1, info().width, lo, hi);
    // The shares are multiplied, so a zero across settles the result and spares the vertical sum.
    if (wx == 0.0)
        return 0.0f;
    outputRange(rect.y0, rect.y1, band.height, v, info().height, lo, hi);
    const double wy =
        mg3SynthesisEnergyFraction(verticalPass(key.subband), v, block.y0, block.y1, info().height, lo, hi);
    return float(wx * wy);
}

int MG3SubblockRectLocator::reserved(const MG3PlaneKey&) const { return 0; }

void MG3SubblockRectLocator::copyRegion(const MG3PlaneKey& key, const int32_t* const* source,
                                        int32_t* const* destination, uint32_t x0, uint32_t y0, uint32_t x1,
                                        uint32_t y1) const
{
    if (!validKey(key) || !source || !destination)
        return;
    const MG3Rect block = blockRect(key);
    const uint64_t stride = uint64_t(block.width());
    const uint64_t lastColumn = std::min<uint64_t>(x1, stride - 1);
    const uint64_t lastRow = std::min<uint64_t>(y1, uint64_t(block.height()) - 1);
    // Leaving here keeps the unsigned width below from wrapping when the region starts outside the
    // block.
    if (x0 > lastColumn || y0 > lastRow)
        return;
    const size_t bytes = size_t(lastColumn - x0 + 1) * sizeof(int32_t);
    for (uint16_t band = 0; band < info().bands; ++band) {
        // A band with a null pointer on either side is skipped, so a caller can copy just some
        // bands.
        if (!source[band] || !destination[band])
            continue;
        for (uint64_t row = y0; row <= lastRow; ++row) {
            // Both buffers use the block's own width as stride: in a block 64 wide, row 2 from
            // column 60 starts at 2 * 64 + 60 = 188. The two must not overlap, as memcpy requires.
            const uint64_t offset = row * stride + x0;
            std::memcpy(destination[band] + offset, source[band] + offset, bytes);
        }
    }
}

// Replaces every rectangle set earlier, whatever the level range. A later setImageRect does not
// update them, so this must be called again.
void MG3SubblockRectLocator::setRectsFromImageRect()
{
    const MG3Rect& image = imageRect();
    for (uint32_t s = 0; s < rects_.size(); ++s) {
        const MG3Subband& band = info().subbands[s];
        const unsigned v = synthesisLevel(s);
        // With v = 3, image columns 100..227 become coefficients 12..28, which stand for samples
        // 96..231.
        const MG3Rect scaled{mg3FloorShift(image.x0, v), mg3FloorShift(image.y0, v), mg3FloorShift(image.x1, v),
                             mg3FloorShift(image.y1, v)};
        rects_[s] = mg3Intersect(scaled, MG3Rect{0, 0, int64_t(band.width) - 1, int64_t(band.height) - 1});
    }
}

} // namespace Sidkit
