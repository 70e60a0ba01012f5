#ifndef CODECS_WAVELET_ECW_ECWREGION_H
#define CODECS_WAVELET_ECW_ECWREGION_H

// The decoding state of one window: the level it decodes from, one line
// state per level down to level 0, and the inverse wavelet transform that
// rebuilds each level from the smaller one and the level's sidebands, two
// input rows per sideband and level at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/ecw/EcwUnpack.h"

struct EcwLevel;
struct EcwView;

// One block column of a level's window: its block and its sideband decoders.
struct EcwBlockColumn {
    const uint8_t* block = nullptr;
    uint64_t blockLength = 0;
    std::vector<EcwSidebandDecoder> decoders;  // band by band, sideband by sideband
    uint32_t sidebands = 0;                    // per band
    uint32_t bands = 0;
    uint32_t firstSideband = 0;
    uint32_t width = 0;
    uint32_t inside = 0;
    uint32_t left = 0;
    uint32_t right = 0;
};

struct EcwLevelLineState {
    uint32_t bands = 0;
    // Per band, the four sideband lines of the previous (U) and the current
    // (W) input row; each holds the window's columns and a border sample on
    // each side.
    std::vector<std::array<float*, 4>> previous;
    std::vector<std::array<float*, 4>> current;
    // Where the window's first column sits in each line: 1 behind the left
    // border at the level's left edge, else 0.
    uint32_t lineOffset = 0;
    uint32_t rowsToRead = 0;
    uint32_t nextInputRow = 0;
    uint32_t firstInputRow = 0;
    uint32_t rowInBlockRow = 0;
    bool blockRowLoaded = false;
    uint32_t firstBlockColumn = 0;
    uint32_t blockColumnCount = 0;
    uint32_t skippedLeft = 0;
    uint32_t skippedRight = 0;
    const EcwLevel* level = nullptr;
    bool leftEdge = false;
    bool rightEdge = false;
    bool topEdge = false;
    bool bottomEdge = false;
    // The level's window in its own rows and columns.
    uint32_t startRow = 0, endRow = 0, rows = 0;
    uint32_t startColumn = 0, endColumn = 0, columns = 0;
    // The window it produces at the next larger level.
    uint32_t outStartColumn = 0, outEndColumn = 0, outWidth = 0;
    uint32_t outStartRow = 0, outEndRow = 0, outHeight = 0;
    std::vector<EcwBlockColumn> blockColumns;
    std::unique_ptr<float[]> lineBuffer;
    uint64_t lineLength = 0;
};

struct EcwRegion {
    EcwLevel* level0 = nullptr;
    const EcwLevel* top = nullptr;
    // The window at full resolution and the output size.
    uint32_t startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    uint32_t outputWidth = 0, outputHeight = 0;
    uint32_t noise = 0;
    uint32_t rowsToDecode = 1;
    double currentPosition = 0, startPosition = 0, verticalStep = 1, horizontalStep = 1;
    std::vector<std::unique_ptr<EcwLevelLineState>> levels;  // by level number
    // One line per file band, as wide as the decoded window.
    std::vector<std::unique_ptr<float[]>> lines;
    uint32_t decodedWidth = 0;
    uint32_t fileBands = 0;
    std::vector<uint32_t> bands;
    EcwView* view = nullptr;
    bool texture = false;
    uint64_t linesProduced = 0;
    uint32_t nextDecodedRow = 0;
};

// The region of a window (inclusive full-resolution edges) read at the
// output size; none when the window is inverted or outside the image, the
// output is empty or larger than the window, a band is invalid, the levels
// do not cover the window, or its buffers exceed the memory budget.
EcwRegion* EcwRegionStart(EcwLevel* level0, uint32_t bandCount, const uint32_t* bands, uint32_t startColumn,
                          uint32_t startRow, uint32_t endColumn, uint32_t endRow, uint32_t outputWidth,
                          uint32_t outputHeight);
void EcwRegionFree(EcwRegion* region);

// Produces output row `row` of the level above `levelNumber` into one line
// per band; 0 success, 1 failure.
int collapse_pyr(EcwRegion* region, uint32_t levelNumber, uint32_t row, float* const* outputs);

// Points the line state of one block column at the block's sidebands and
// consumes the rows above the window; 0 success, 1 failure.
int EcwBlockDecodeStart(EcwLevelLineState& state, uint32_t blockColumn, const uint8_t* block, uint64_t length,
                        uint32_t rowsToSkip);
// Decodes the next coefficient line of every sideband of every band across
// the window's block columns into the W lines; 0 success, 1 failure.
int EcwUnpackLine(EcwLevelLineState& state);

#endif
