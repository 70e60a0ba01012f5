/*
 * Decodes a window of the image by running the inverse wavelet over only the rows and columns it
 * needs. EcwRegionStart picks the level to stop at and works down to level 0, giving each level a
 * line state for the input window that the level above it requires. Afterwards collapse_pyr
 * produces one row per call, recursing into the smaller level for the approximation and reading
 * the other sidebands from blocks. Each line state remembers its next input row, so rows must be
 * requested in order, each once.
 */
#include "codecs/wavelet/ecw/EcwRegion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "codecs/wavelet/ecw/EcwBlockReader.h"
#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwKitState.h"

namespace {

constexpr uint32_t kNoiseSeed = 0xD4C5C239u;
constexpr int kLinesPerBand = 8;  // four sidebands, previous and current row

// Sets up the line state of one level for its output window at the next
// larger level (u x v); false when the level does not cover the window.
bool prepareLevel(EcwLevelLineState& state, const EcwLevel& level, uint32_t l, uint32_t o, uint32_t m, uint32_t t,
                  uint32_t u, uint32_t v, uint64_t& bytes)
{
    state.level = &level;
    state.bands = level.bands;
    state.outStartColumn = l;
    state.outEndColumn = o;
    state.outWidth = o - l + 1;
    state.outStartRow = m;
    state.outEndRow = t;
    state.outHeight = t - m + 1;
    if (level.width == 0 || level.height == 0)
        return false;
    state.leftEdge = l == 0;
    state.topEdge = m == 0;
    state.rightEdge = o == u - 1;
    state.bottomEdge = t == v - 1;
    // Output row 2k needs input rows k - 1 and k, and row 2k + 1 needs k and k + 1. Output rows 5
    // to 8 therefore need input rows 2 to 4. At the image edges the range stops at the first or
    // last row, and the missing neighbour is repeated later. Columns follow the same rule.
    state.startRow = m == 0 ? 0 : (m - 1) >> 1;
    state.endRow = state.bottomEdge ? level.height - 1 : (t == 0 ? 0 : ((t - 1) >> 1) + 1);
    state.startColumn = l == 0 ? 0 : (l - 1) >> 1;
    state.endColumn = state.rightEdge ? level.width - 1 : (o == 0 ? 0 : ((o - 1) >> 1) + 1);
    // Level sizes that do not fit together, as a damaged header can give, end here before any
    // index is built from them.
    if (state.endRow >= level.height || state.endColumn >= level.width || state.startRow > state.endRow ||
        state.startColumn > state.endColumn)
        return false;
    state.rows = state.endRow - state.startRow + 1;
    state.columns = state.endColumn - state.startColumn + 1;
    const uint32_t blockWidth = level.blockWidth;
    // With blocks 64 wide, a level 180 wide and input columns 70 to 150, the window starts in
    // block column 1 and spans 2. It skips 6 columns on the left and 29 on the right, because the
    // last block ends at column 179 and not at 191.
    state.firstBlockColumn = state.startColumn / blockWidth;
    state.blockColumnCount = state.endColumn / blockWidth - state.firstBlockColumn + 1;
    state.skippedLeft = state.startColumn - state.firstBlockColumn * blockWidth;
    const uint64_t blockEnd = uint64_t(blockWidth) * (state.endColumn / blockWidth + 1) - 1;
    state.skippedRight = uint32_t(std::min<uint64_t>(blockEnd, level.width - 1) - state.endColumn);
    // The first output row needs two input rows, except at the top edge, where row 0 also serves
    // as the row above it.
    state.rowsToRead = m > 0 ? 2 : 1;
    state.nextInputRow = state.startRow;
    state.firstInputRow = state.startRow;
    // At the left edge slot 0 is kept free for the repeated first sample. Elsewhere the window
    // already includes a real left neighbour.
    state.lineOffset = state.leftEdge ? 1 : 0;
    state.lineLength = uint64_t(state.columns) + 3;

    const uint32_t sidebands = level.sidebandsPerBand();
    const uint64_t lineBytes = uint64_t(level.bands) * kLinesPerBand * state.lineLength * sizeof(float);
    const uint64_t decoderBytes =
        uint64_t(state.blockColumnCount) * level.bands * sidebands * sizeof(EcwSidebandDecoder);
    // The total runs on through all levels and is checked before this level allocates, so an
    // oversized window fails without using the memory.
    bytes += lineBytes + decoderBytes;
    if (bytes > uint64_t(EcwKitMemoryBudget()))
        return false;
    try {
        state.lineBuffer.reset(new float[uint64_t(level.bands) * kLinesPerBand * state.lineLength]());
        state.previous.resize(level.bands);
        state.current.resize(level.bands);
        state.blockColumns.resize(state.blockColumnCount);
        for (uint32_t band = 0; band < level.bands; ++band) {
            float* lines = state.lineBuffer.get() + uint64_t(band) * kLinesPerBand * state.lineLength;
            for (int sideband = 0; sideband < 4; ++sideband) {
                state.previous[band][sideband] = lines + sideband * state.lineLength;
                state.current[band][sideband] = lines + (4 + sideband) * state.lineLength;
            }
        }
        for (uint32_t column = 0; column < state.blockColumnCount; ++column) {
            EcwBlockColumn& block = state.blockColumns[column];
            block.sidebands = sidebands;
            block.bands = level.bands;
            block.firstSideband = level.firstSideband();
            block.width = level.blockWidthAt(state.firstBlockColumn + column);
            // Only the first block column is cut on the left and only the last on the right; a
            // window inside a single block has both cuts in one column.
            block.left = column == 0 ? state.skippedLeft : 0;
            block.right = column + 1 == state.blockColumnCount ? state.skippedRight : 0;
            block.inside = block.width - block.left - block.right;
            block.decoders.resize(uint64_t(level.bands) * sidebands);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Noise needs the global switch and enough compression: a ratio above 4 for grey or from 10 for
// YCbCr. Multi-band files never get it.
bool textureWanted(const EcwLevel& level0, const EcwLevel& top)
{
    const EcwFileInfo& info = level0.file->info;
    if (!EcwKitGlobal().textureEnabled)
        return false;
    const bool compressed = (top.compressFormat == EcwGrey && info.compressionRatio > 4) ||
                            (top.compressFormat == EcwYCbCr && info.compressionRatio >= 10);
    if (!compressed)
        return false;
    // In a file with more than two levels, windows decoded from levels 0 to 2 stay without noise;
    // with five levels it starts at level 3.
    return !(top.levelNumber <= 2 && top.levelCount > 2);
}

// Loads the blocks under the next input row and starts their decoders at that row. Input row 70
// with blocks 64 high means block row 1 with 6 rows skipped. Only the window's first block row can
// need a skip, as later ones are entered at their top.
int fetchBlockRow(EcwRegion& region, EcwLevelLineState& state)
{
    const uint32_t blockRow = state.nextInputRow / state.level->blockHeight;
    const uint32_t skip = state.nextInputRow - blockRow * state.level->blockHeight;
    for (uint32_t column = 0; column < state.blockColumnCount; ++column) {
        const EcwBlockRef block = EcwCbmGetBlock(region, state, state.firstBlockColumn + column, blockRow);
        if (EcwBlockDecodeStart(state, column, block.data, block.length, skip) != 0)
            return 1;
    }
    state.rowInBlockRow = skip;
    state.blockRowLoaded = true;
    return 0;
}

// Drops the block pointers and clears the flag, which makes collapse_pyr fetch the next block row
// before it unpacks another line.
void releaseBlocks(EcwLevelLineState& state)
{
    state.blockRowLoaded = false;
    for (EcwBlockColumn& column : state.blockColumns) {
        column.block = nullptr;
        column.blockLength = 0;
    }
}

void copyLines(EcwLevelLineState& state, bool toPrevious)
{
    const size_t bytes = state.lineLength * sizeof(float);
    for (uint32_t band = 0; band < state.bands; ++band)
        for (int sideband = 0; sideband < 4; ++sideband) {
            float* previous = state.previous[band][sideband];
            float* current = state.current[band][sideband];
            if (toPrevious)
                std::memcpy(previous, current, bytes);
            else
                std::memcpy(current, previous, bytes);
        }
}

// Gives the synthesis a neighbour beyond the image's left and right edges by repeating the
// outermost sample. It has to run once all four sidebands of the row are in place, the
// approximation included.
void repeatEdges(EcwLevelLineState& state)
{
    const uint64_t last = state.lineOffset + state.columns - 1;
    for (uint32_t band = 0; band < state.bands; ++band)
        for (int sideband = 0; sideband < 4; ++sideband) {
            float* line = state.current[band][sideband];
            if (state.leftEdge)
                line[0] = line[1];
            if (state.rightEdge)
                line[last + 1] = line[last];
        }
}

// One output row of the synthesis. U holds input row m - 1 and W row m for
// an even output row 2m; U row m and W row m + 1 for an odd one 2m + 1.
// Columns 2n and 2n + 1 both take input column n, at index i of the lines.
void synthesiseRow(const EcwLevelLineState& state, uint32_t band, bool oddRow, float* out)
{
    const std::array<float*, 4>& u = state.previous[band];
    const std::array<float*, 4>& w = state.current[band];
    const float* s0u = u[0];
    const float* s1u = u[1];
    const float* s2u = u[2];
    const float* s3u = u[3];
    const float* s0w = w[0];
    const float* s1w = w[1];
    const float* s2w = w[2];
    const float* s3w = w[3];
    // One rule is applied in both directions: an even sample is low[n] - (high[n-1] + high[n]) / 2
    // and an odd one is high[n] + (low[n] + low[n+1]) / 2. Sideband 1 is high vertically, 2
    // horizontally and 3 both ways, hence the quarter weights. A flat area with 8 in sideband 0
    // and zeros elsewhere gives 8 at all four positions.
    auto even = [&](int64_t i) -> float {
        if (!oddRow)
            return float(double(s0w[i]) - 0.5 * (double(s1w[i]) + s1u[i] + s2w[i - 1] + s2w[i]) +
                         0.25 * (double(s3u[i - 1]) + s3u[i] + s3w[i - 1] + s3w[i]));
        return float(double(s1u[i]) + 0.5 * (double(s0u[i]) + s0w[i] - s3u[i - 1] - s3u[i]) -
                     0.25 * (double(s2u[i - 1]) + s2u[i] + s2w[i - 1] + s2w[i]));
    };
    auto odd = [&](int64_t i) -> float {
        if (!oddRow)
            return float(double(s2w[i]) + 0.5 * (double(s0w[i]) + s0w[i + 1] - s3w[i] - s3u[i]) -
                         0.25 * (double(s1u[i]) + s1u[i + 1] + s1w[i] + s1w[i + 1]));
        return float(0.25 * (double(s0u[i]) + s0u[i + 1] + s0w[i] + s0w[i + 1]) +
                     0.5 * (double(s1u[i]) + s1u[i + 1] + s2u[i] + s2w[i]) + s3u[i]);
    };
    // Converts an input column to its index in the lines. With startColumn 2 and no offset, output
    // column 6 takes input column 3 at index 1, and its left neighbour is at index 0.
    const int64_t shift = int64_t(state.lineOffset) - int64_t(state.startColumn);
    uint32_t x = state.outStartColumn;
    const uint32_t last = state.outEndColumn;
    // An odd first column is written alone so that the loop can work in even-odd pairs; an even
    // last column is left for the end.
    if (x & 1) {
        *out++ = odd(int64_t(x >> 1) + shift);
        ++x;
    }
    for (; x < last; x += 2) {
        const int64_t i = int64_t(x >> 1) + shift;
        *out++ = even(i);
        *out++ = odd(i);
    }
    if (x == last)
        *out = even(int64_t(x >> 1) + shift);
}

} // namespace

EcwRegion* EcwRegionStart(EcwLevel* level0, uint32_t bandCount, const uint32_t* bands, uint32_t startColumn,
                          uint32_t startRow, uint32_t endColumn, uint32_t endRow, uint32_t outputWidth,
                          uint32_t outputHeight)
{
    if (!level0 || !level0->fullResolution || (bandCount > 0 && !bands))
        return nullptr;
    const EcwLevel& full = *level0->fullResolution;
    if (endColumn < startColumn || endRow < startRow || endColumn >= full.width || endRow >= full.height)
        return nullptr;
    // Output may be smaller than the window but never larger. Window coordinates are inclusive,
    // hence the + 1.
    if (outputWidth == 0 || outputHeight == 0 || outputWidth > endColumn - startColumn + 1 ||
        outputHeight > endRow - startRow + 1)
        return nullptr;
    for (uint32_t i = 0; i < bandCount; ++i)
        if (bands[i] >= level0->bands)
            return nullptr;

    std::unique_ptr<EcwRegion> region(new (std::nothrow) EcwRegion);
    if (!region)
        return nullptr;
    region->level0 = level0;
    region->startColumn = startColumn;
    region->startRow = startRow;
    region->endColumn = endColumn;
    region->endRow = endRow;
    region->outputWidth = outputWidth;
    region->outputHeight = outputHeight;

    // Decode at no more than twice the output resolution.
    const EcwLevel* top = full.smaller;
    uint32_t l = startColumn, o = endColumn, m = startRow, t = endRow;
    uint32_t rows = t - m + 1, columns = o - l + 1;
    // Each pass halves the window and moves one level down, so l, o, m and t always describe the
    // image that top synthesises. A 4000 x 4000 window for 500 x 500 output goes to 2000 and then
    // 1000, where it stops. Both directions must exceed twice the output, and level 0 is the last
    // choice.
    while (uint64_t(outputHeight) * 2 < rows && uint64_t(outputWidth) * 2 < columns && top->smaller) {
        l >>= 1;
        o >>= 1;
        m >>= 1;
        t >>= 1;
        rows = t - m + 1;
        columns = o - l + 1;
        top = top->smaller;
        if (rows <= uint64_t(outputHeight) * 2)
            break;
    }
    // A single output column or row is taken from the middle of the window: columns 10 to 19 give
    // column 14.
    if (outputWidth == 1) {
        l = o = l + (o - l) / 2;
        columns = 1;
    }
    if (outputHeight == 1) {
        m = t = m + (t - m) / 2;
        rows = 1;
    }
    region->top = top;
    region->texture = textureWanted(*level0, *top);
    // The seed depends only on the window's position and level, so reading the same window again
    // gives the same noise.
    region->noise = (l + m * top->width) ^ kNoiseSeed;
    region->startPosition = region->currentPosition = m;
    region->verticalStep = double(rows) / outputHeight;
    region->horizontalStep = double(columns) / outputWidth;
    // The first output line needs only row m; advance computes the later counts.
    region->rowsToDecode = 1;
    region->nextDecodedRow = m;
    region->decodedWidth = columns;
    region->fileBands = level0->bands;

    uint64_t bytes = uint64_t(level0->bands) * columns * sizeof(float);
    try {
        region->bands.assign(bands, bands + bandCount);
        region->levels.resize(top->levelNumber + 1);
        // The input window of each level becomes the output window of the next smaller one, whose
        // synthesis supplies its sideband 0. Rows 5 to 8 at the top need 2 to 4 below, and those
        // need 0 to 2 below that.
        for (const EcwLevel* level = top; level; level = level->smaller) {
            std::unique_ptr<EcwLevelLineState> state(new EcwLevelLineState);
            const EcwLevel& larger = *level->larger;
            if (!prepareLevel(*state, *level, l, o, m, t, larger.width, larger.height, bytes))
                return nullptr;
            l = state->startColumn;
            o = state->endColumn;
            m = state->startRow;
            t = state->endRow;
            region->levels[level->levelNumber] = std::move(state);
        }
        if (bytes > uint64_t(EcwKitMemoryBudget()))
            return nullptr;
        region->lines.resize(level0->bands);
        for (auto& line : region->lines)
            line.reset(new float[columns]());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Ownership passes to the caller, who releases it with EcwRegionFree; until here every early
    // return frees the partly built region.
    return region.release();
}

void EcwRegionFree(EcwRegion* region) { delete region; }

// Writes one row of the next larger image for each band, reading input rows only as needed. The
// row argument decides just the even or odd formula, while the input position comes from the line
// state, so a skipped or repeated row would give wrong output.
int collapse_pyr(EcwRegion* region, uint32_t levelNumber, uint32_t row, float* const* outputs)
{
    if (!region || levelNumber >= region->levels.size() || !region->levels[levelNumber])
        return 1;
    EcwLevelLineState& state = *region->levels[levelNumber];
    const EcwLevel& level = *state.level;
    while (state.rowsToRead > 0) {
        // Swapping the pointers turns the current row into the previous one without copying; the
        // old previous buffer is then overwritten.
        for (uint32_t band = 0; band < state.bands; ++band)
            std::swap(state.previous[band], state.current[band]);
        if (state.nextInputRow < level.height) {
            // The smaller level writes its row straight into sideband 0, behind the slot reserved
            // for the left edge. Its output window starts at this level's startRow, so the two
            // stay in step.
            if (levelNumber > 0) {
                std::vector<float*> approximation(state.bands);
                for (uint32_t band = 0; band < state.bands; ++band)
                    approximation[band] = state.current[band][0] + state.lineOffset;
                if (collapse_pyr(region, levelNumber - 1, state.nextInputRow, approximation.data()) != 0)
                    return 1;
            }
            if (!state.blockRowLoaded && fetchBlockRow(*region, state) != 0)
                return 1;
            if (EcwUnpackLine(state) != 0)
                return 1;
            const uint32_t blockRow = state.nextInputRow / level.blockHeight;
            // Blocks are let go at the end of their block row or at the window's last row,
            // whichever comes first.
            if (++state.rowInBlockRow >= level.blockHeightAt(blockRow) || state.nextInputRow >= state.endRow)
                releaseBlocks(state);
            // Row -1 repeats row 0, its border samples included.
            repeatEdges(state);
            if (state.topEdge && state.nextInputRow == 0)
                copyLines(state, true);
        } else {
            // Below the last input row, the row just swapped into previous is copied back, so the
            // bottom row repeats.
            copyLines(state, false);
        }
        --state.rowsToRead;
        ++state.nextInputRow;
    }
    const bool oddRow = (row & 1) != 0;
    for (uint32_t band = 0; band < state.bands; ++band)
        synthesiseRow(state, band, oddRow, outputs[band]);
    // An odd row 2m + 1 and the even row after it use the same two input rows, so a new one is
    // read only after an even row. From the top edge, output rows 0 to 3 read input row 0, row 1,
    // nothing and row 2.
    if (!oddRow)
        state.rowsToRead = 1;
    return 0;
}
