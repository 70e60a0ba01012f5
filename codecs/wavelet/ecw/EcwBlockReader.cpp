/*
 * Serves coefficient blocks to line reads and manages the references a window holds on them.
 * EcwCbmRequestViewBlocks comes first: through EcwCbmFindBlock it adds a reference to each block
 * the window covers, which loads blocks of local files. EcwCbmGetBlock then looks a block up and
 * returns a pointer into the cache or to a zero block, building the decoded form with
 * EcwBlockToRaw when there is room. The pointer owns nothing; the window's reference is what keeps
 * EcwCbmPurgeCache from freeing the memory behind it.
 */
#include "codecs/wavelet/ecw/EcwBlockReader.h"

#include <cstring>
#include <new>

#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwRegion.h"
#include "codecs/wavelet/ecw/EcwView.h"
#include "platform/ecwkit/EcwKitLog.h"
#include "platform/ecwkit/EcwKitState.h"

namespace {

constexpr const char* kVersionText = "3,3,0,116";

void putBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// A zero block's layout depends on the number of sidebands, so level 0 has its own and all other
// levels share one. The file owns both.
EcwBlockRef zeroBlockFor(const EcwCbmFile& file, const EcwLevel& level)
{
    const EcwBlockBuffer& zero = level.levelNumber == 0 ? file.zeroBlockLevel0 : file.zeroBlockOther;
    return EcwBlockRef{zero.data.get(), zero.length};
}

// A block to which the index gives no bytes (its offset that of the next
// block) is the level's zero block: an encoder may leave all-zero blocks out,
// and an index of encoding 5 leaves out every block. Such a block is as
// available as one in the cache; only a block the file cannot give is
// missing. The cache keeps no entry for it.
bool isEmptyBlock(EcwCbmFile& file, uint64_t number)
{
    uint64_t length = 0, offset = 0;
    EcwCbmBlockOffset(&file, number, length, offset);
    // EcwCbmBlockOffset leaves both values 0 when it finds no index entry, so a nonzero offset
    // tells an empty block from an unknown one.
    return length == 0 && offset != 0;
}

} // namespace

EcwBlockBuffer EcwCbmMakeZeroBlock(const EcwLevel& level)
{
    return EcwMakeZeroBlock(level.sidebandsPerBand() * uint32_t(level.bands));
}

int EcwBlockToRaw(const EcwLevel& level, uint32_t blockColumn, uint32_t blockRow, EcwBlockBuffer& decoded,
                  const EcwBlockBuffer& packed)
{
    const uint32_t count = level.sidebandsPerBand() * uint32_t(level.bands);
    const uint64_t values = uint64_t(level.blockWidthAt(blockColumn)) * level.blockHeightAt(blockRow);
    // Each sideband takes a 2-byte code and 2 bytes per value. A 64 x 64 block with 3 sidebands
    // has 8194 bytes per sideband, an 8-byte table holding 8194 and 16388, and 24590 bytes in all.
    // The table has no entry for sideband 0, whose offset is 0.
    const uint64_t sidebandBytes = values * 2 + 2;
    const uint64_t table = 4 * (uint64_t(count) - 1);
    if (count == 0 || values == 0 || sidebandBytes * (count - 1) > UINT32_MAX)
        return 1;
    EcwBlockBuffer result;
    result.length = table + sidebandBytes * count;
    result.data.reset(new (std::nothrow) uint8_t[result.length]);
    if (!result.data)
        return 1;
    uint8_t* out = result.data.get();
    const uint16_t raw = EcwRaw;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            putBigEndian32(out + 4 * (i - 1), uint32_t(sidebandBytes * i));
        uint8_t* sideband = out + table + sidebandBytes * i;
        std::memcpy(sideband, &raw, sizeof raw);
        EcwSidebandView view;
        // The input starts two bytes before the payload, so the length grows by two. A failure
        // leaves the caller's buffer unchanged, as the result is still local.
        if (!EcwSidebandAt(packed.data.get(), packed.length, count, i, view) ||
            EcwUnpackData(sideband + 2, view.payload - 2, view.length + 2, values * 2, 2) != 0)
            return 1;
    }
    decoded = std::move(result);
    return 0;
}

EcwBlockRef EcwCbmGetBlock(EcwRegion& region, EcwLevelLineState& state, uint32_t blockColumn, uint32_t blockRow)
{
    EcwKitState& kit = EcwKitGlobal();
    std::lock_guard<std::recursive_mutex> hold(kit.mutex);
    EcwCbmFile& file = *region.view->file;
    const EcwLevel& level = *state.level;
    // Blocks are numbered row by row from the level's first block: with 10 across and first block
    // 5, row 2, column 3 is block 28.
    const uint64_t number = uint64_t(blockRow) * level.blocksAcross + level.firstBlock + blockColumn;
    EcwCacheEntry*& hint = file.levelHints[level.levelNumber];
    EcwCacheEntry* entry = EcwCbmFindBlock(&file, &hint, number, EcwFindUse);
    if (entry && entry->decoded.data) {
        ++kit.statistics.blocksServed;
        return EcwBlockRef{entry->decoded.data.get(), entry->decoded.length};
    }
    if (entry && entry->packed.data) {
        ++kit.statistics.blocksServed;
        // The test comes before the decoded size is known, so the total can pass the limit by one
        // block.
        if (kit.statistics.packedBytes + kit.statistics.decodedBytes < kit.statistics.cacheLimit) {
            EcwBlockBuffer decoded;
            if (EcwBlockToRaw(level, blockColumn, blockRow, decoded, entry->packed) == 0) {
                entry->decoded = std::move(decoded);
                kit.statistics.decodedBytes += int64_t(entry->decoded.length);
                return EcwBlockRef{entry->decoded.data.get(), entry->decoded.length};
            }
            // Logged once per file; the failure counter below still counts each one.
            if (!file.versionLogged) {
                file.versionLogged = true;
                EcwKitLog("(ecwcbm) Version : %s\n%s", kVersionText, "the block could not be decoded");
            }
            ++kit.statistics.blockFailures;
        }
        return EcwBlockRef{entry->packed.data.get(), entry->packed.length};
    }
    ++kit.statistics.blocksMissing;
    ++region.view->setInfo.blocksMissed;
    return zeroBlockFor(file, level);
}

int EcwCbmRequestViewBlocks(EcwView* view, EcwRegion* region, EcwFindMode mode)
{
    if (!view || !region)
        return 1;
    EcwKitState& kit = EcwKitGlobal();
    std::lock_guard<std::recursive_mutex> hold(kit.mutex);
    EcwCbmFile& file = *view->file;
    uint32_t inWindow = 0;
    uint32_t available = 0;
    for (const std::unique_ptr<EcwLevelLineState>& state : region->levels) {
        if (!state)
            continue;
        const EcwLevel& level = *state->level;
        const uint32_t firstRow = state->startRow / level.blockHeight;
        const uint32_t lastRow = state->endRow / level.blockHeight;
        for (uint32_t row = firstRow; row <= lastRow; ++row) {
            for (uint32_t column = 0; column < state->blockColumnCount; ++column) {
                const uint64_t number =
                    uint64_t(row) * level.blocksAcross + level.firstBlock + state->firstBlockColumn + column;
                EcwCacheEntry* entry = EcwCbmFindBlock(&file, &file.requestHint, number, mode);
                ++inWindow;
                // An entry alone is not enough, since it may still wait for its bytes or have
                // failed to load. Without an entry, only an empty block of a local file counts.
                if (entry ? entry->packed.data || entry->decoded.data
                          : mode == EcwFindAddReference && file.local && isEmptyBlock(file, number))
                    ++available;
            }
        }
    }
    // Dropping references must not overwrite the counts of the window that was set.
    if (mode == EcwFindAddReference) {
        view->setInfo.blocksInWindow = inWindow;
        view->setInfo.blocksAvailable = available;
        view->setInfo.blocksAvailableAtSet = available;
    }
    return 0;
}
