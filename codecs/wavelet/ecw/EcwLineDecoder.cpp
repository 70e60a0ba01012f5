// Line-by-line decoding of the sidebands of one level's window: each block
// column's sideband decoders are started at a block row and then yield one
// dequantised coefficient line at a time.

#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwRegion.h"

// Starts every sideband decoder of one block column on a new block and moves it to the first
// wanted row. A coefficient row takes column.width values, so skipping 3 rows of a 64-wide block
// decodes 192 values into a null output. A failure returns 1 and can leave some decoders started
// and others not.
int EcwBlockDecodeStart(EcwLevelLineState& state, uint32_t blockColumn, const uint8_t* block, uint64_t length,
                        uint32_t rowsToSkip)
{
    if (blockColumn >= state.blockColumns.size() || !block)
        return 1;
    EcwBlockColumn& column = state.blockColumns[blockColumn];
    column.block = block;
    column.blockLength = length;
    const uint32_t count = column.sidebands * column.bands;
    const uint64_t skipped = uint64_t(rowsToSkip) * column.width;
    for (uint32_t index = 0; index < count; ++index) {
        EcwSidebandView sideband;
        EcwSidebandDecoder& decoder = column.decoders[index];
        if (!EcwSidebandAt(block, length, count, index, sideband) || !decoder.start(sideband) ||
            !decoder.decode(skipped, nullptr, 0.0f, false, 0))
            return 1;
    }
    return 0;
}

int EcwUnpackLine(EcwLevelLineState& state)
{
    const EcwLevel& level = *state.level;
    const float rate = level.rate;
    const bool exact = rate == 1.0f;
    for (uint32_t band = 0; band < state.bands; ++band) {
        const uint32_t binSize = level.binSizes[band];
        const float step = float(binSize) / rate;
        for (uint32_t sideband = 0; sideband < level.sidebandsPerBand(); ++sideband) {
            // Above level 0 the writing begins at slot 1, because collapse_pyr has already put the
            // smaller level's result in slot 0.
            float* out = state.current[band][level.firstSideband() + sideband] + state.lineOffset;
            // Left, inside and right add up to the block's width, so each decoder stops exactly
            // where its next row starts. Only the inside part is stored, and the block columns
            // join into one unbroken line.
            for (EcwBlockColumn& column : state.blockColumns) {
                EcwSidebandDecoder& decoder = column.decoders[uint64_t(band) * column.sidebands + sideband];
                if (!decoder.decode(column.left, nullptr, step, exact, binSize) ||
                    !decoder.decode(column.inside, out, step, exact, binSize) ||
                    !decoder.decode(column.right, nullptr, step, exact, binSize))
                    return 1;
                out += column.inside;
            }
        }
    }
    return 0;
}
