#ifndef CODECS_WAVELET_ECW_ECWBLOCKREADER_H
#define CODECS_WAVELET_ECW_ECWBLOCKREADER_H

// Blocks for line reads: the cached block in its decoded form (building it
// while the cache has room), else its packed form, else the level's zero
// block; and the block references a window holds.

#include <cstdint>

#include "codecs/wavelet/ecw/EcwFileCache.h"
#include "codecs/wavelet/ecw/EcwUnpack.h"

struct EcwRegion;
struct EcwLevelLineState;
struct EcwView;
struct EcwLevel;

struct EcwBlockRef {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
};

// The zero block of a level: c - 1 offsets of 2, then c codes 5, where c is
// the level's sidebands per band times the bands.
EcwBlockBuffer EcwCbmMakeZeroBlock(const EcwLevel& level);

EcwBlockRef EcwCbmGetBlock(EcwRegion& region, EcwLevelLineState& state, uint32_t blockColumn, uint32_t blockRow);

// Builds the decoded form of a packed block: every sideband as encoding 1
// with w x h plain 16-bit values; 0 success, 1 failure.
int EcwBlockToRaw(const EcwLevel& level, uint32_t blockColumn, uint32_t blockRow, EcwBlockBuffer& decoded,
                  const EcwBlockBuffer& packed);

// Applies the find mode to every block the region touches and counts the
// window's blocks on the view; 0 success, 1 failure.
int EcwCbmRequestViewBlocks(EcwView* view, EcwRegion* region, EcwFindMode mode);

#endif
