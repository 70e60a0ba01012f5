/*
 * Loading narrows from a leaf's rows to blocks, then colour bands, then code-blocks, and writes
 * each decoded piece at its place in the leaf's planes. What carries over between calls is
 * states_, which holds the stopping point of each code-block that is not yet finished; blocks_ and
 * coefficients_ are scratch buffers reused to save allocations. Failures and interrupts leave as
 * LTUtilException.
 */
#include "codecs/wavelet/mrsid/mg2/MG2LeafLoader.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "codecs/wavelet/mrsid/mg2/MG2Dequantiser.h"
#include "codecs/wavelet/mrsid/mg2/MG2HuffmanDecoder.h"

namespace Sidkit {

namespace {

constexpr double LevelGain = 1.5133281569763917;

void throwOnFailure(int status)
{
    if (status != MG2StatusSuccess)
        throw LTUtilException(status);
}

} // namespace

size_t MG2LeafLoader::KeyHash::operator()(const Key& key) const
{
    // Equality compares all four fields, so a hash collision costs time but cannot mix up two
    // code-blocks.
    uint64_t h = key.codeBlock * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(key.block) << 20) ^ (uint64_t(key.subband) << 8) ^ key.band;
    return size_t(h ^ (h >> 29));
}

float MG2LeafLoader::effectiveStep(float step, float weight, int level)
{
    // The power and its inverse are each rounded to float before the double product, and changing
    // that order can alter the last bits of the step. At level 0 the power is 1, so a step of 8
    // with weight 2 gives 4.
    const float power = float(std::pow(LevelGain, double(level)));
    const float inverse = float(1.0 / double(power));
    return float(double(inverse) / double(weight) * double(step));
}

void MG2LeafLoader::checkInterrupt() const
{
    if (interrupt_ && interrupt_->isInterrupted())
        throw LTUtilException(MG2StatusInterrupted);
}

void MG2LeafLoader::load(MG2Subband& leaf, const MG2Rect& rows)
{
    const MG2Rect& region = leaf.region();
    leaf.allocate(database_.bands(), size_t(region.width()), size_t(region.height()));
    loadRows(leaf, rows);
}

void MG2LeafLoader::loadRows(MG2Subband& leaf, const MG2Rect& rows)
{
    if (rows.empty() || leaf.leafIndex() >= database_.subbandCount())
        return;
    MG2SubbandInfo* subband = database_.subband(leaf.leafIndex());
    if (!subband)
        return;
    subband->grid().blocksIn(rows, blocks_);
    for (uint32_t k : blocks_) {
        // The block may be owned by holder, which therefore has to live until all its bands are
        // loaded.
        std::unique_ptr<MG2Block> holder;
        const MG2Block* block = nullptr;
        throwOnFailure(subband->getBlock(k, holder, block));
        for (uint32_t band = 0; band < block->bands.size(); ++band)
            if (block->bands[band])
                loadBand(leaf, *subband, *block, band, rows);
    }
}

void MG2LeafLoader::loadBand(MG2Subband& leaf, MG2SubbandInfo& subband, const MG2Block& block, uint32_t bandIndex,
                             const MG2Rect& rows)
{
    const MG2Band& band = *block.bands[bandIndex];
    const MG2Rect area = block.rect.intersect(rows);
    if (area.empty())
        return;
    const MG2HuffmanDecoder huffman(band.codeCounts(), band.symbols());
    MG2CodeBlockDecoder decoder(huffman);
    const float step = effectiveStep(band.step(), leaf.weight(), leaf.treeLevel());
    const bool dither = bandIndex == 0 && database_.dithered();
    const MG2Rect& region = leaf.region();

    const uint64_t columns = band.codeBlockColumns();
    // Code-blocks are counted from the block's own corner: with a width of 64, an area starting
    // 130 columns in begins at column 2. The area's x1 and y1 are inclusive, so they are divided
    // without subtracting one.
    const uint64_t column0 = uint64_t(area.x0 - block.rect.x0) / band.codeBlockWidth();
    const uint64_t column1 = uint64_t(area.x1 - block.rect.x0) / band.codeBlockWidth();
    const uint64_t row0 = uint64_t(area.y0 - block.rect.y0) / band.codeBlockHeight();
    const uint64_t row1 = uint64_t(area.y1 - block.rect.y0) / band.codeBlockHeight();
    for (uint64_t row = row0; row <= row1; ++row)
        for (uint64_t column = column0; column <= column1; ++column) {
            const size_t j = size_t(row * columns + column);
            const MG2Rect codeBlock = band.codeBlockRect(j);
            const MG2Rect wanted = codeBlock.intersect(area);
            if (wanted.empty())
                continue;
            checkInterrupt();
            const Key key{bandIndex, block.index, subband.index(), j};
            auto found = states_.find(key);
            const bool resuming = found != states_.end();
            // Decoding works on a copy, so an exception leaves the stored state as it was.
            MG2ResumeState state = resuming ? found->second : MG2ResumeState();
            const uint8_t* bytes = nullptr;
            size_t size = 0;
            throwOnFailure(subband.readCodeBlock(band, j, state.position, bytes, size));
            const size_t width = size_t(wanted.width()), height = size_t(wanted.height());
            coefficients_.assign(width * height, 0);
            const bool unfinished =
                decoder.decode(bytes, size, codeBlock, wanted, coefficients_.data(), state, resuming);
            // Only unfinished code-blocks stay in the map. The iterator is still valid for the
            // erase, since nothing was inserted after the find.
            if (unfinished)
                states_[key] = state;
            else if (resuming)
                states_.erase(found);

            for (size_t y = 0; y < height; ++y) {
                // Coefficients are packed at the wanted width, while the leaf is addressed
                // relative to its region: wanted row 40 in a region starting at 32 goes to leaf
                // row 8.
                float* out = leaf.row(bandIndex, size_t(wanted.y0 - region.y0) + y) + (wanted.x0 - region.x0);
                mg2Dequantise(coefficients_.data() + y * width, out, width, step);
            }
            // Dither is added to the values in place, so it must follow the dequantising, which
            // overwrites them. The negative step makes it a subtraction, and passing wanted in
            // subband coordinates keeps the pattern continuous across code-blocks and strips.
            if (dither)
                mg2AddDither(leaf.row(0, size_t(wanted.y0 - region.y0)) + (wanted.x0 - region.x0), leaf.width(), wanted,
                             subband.ditherX(), subband.ditherY(), -step);
            checkInterrupt();
        }
}

} // namespace Sidkit
