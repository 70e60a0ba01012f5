/*
 * Shares open ECW files between views and caches their blocks. EcwCbmAcquireFile returns a listed
 * file of the same name or opens one, and EcwCbmReleaseFile leaves it idle in the list until the
 * idle limit is passed. EcwCbmFindBlock walks a file's sorted entries and, when a reference is
 * added to an uncached block of a local file, finds its offset, reads it and splits its sidebands.
 * EcwCbmPurgeCache frees block forms, entries and idle files in growing stages. The counters in
 * the kit state must change together with the lists, because the limits are tested against them.
 */
#include "codecs/wavelet/ecw/EcwFileCache.h"

#include <cerrno>
#include <new>
#include <strings.h>

#include "codecs/wavelet/ecw/EcwFileIo.h"
#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "codecs/wavelet/ecw/EcwView.h"
#include "platform/ecwkit/EcwKitLog.h"
#include "platform/ecwkit/EcwKitState.h"

namespace {

constexpr int kPoolGrowth = 1000;
constexpr size_t kOffsetCacheGrowth = 16;

using StateLock = std::lock_guard<std::recursive_mutex>;

// Failures that mean the file's server or network went away: the file keeps
// a read-error flag, which window changes report.
bool isNetworkFailure(int code)
{
    switch (code) {
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOLINK:
    case ESTALE:
        return true;
    default:
        return false;
    }
}

uint32_t lowWord(const uint8_t* entry)
{
    return uint32_t(entry[0]) | (uint32_t(entry[1]) << 8) | (uint32_t(entry[2]) << 16) | (uint32_t(entry[3]) << 24);
}

uint64_t littleEndian64(const uint8_t* entry)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | entry[i];
    return value;
}

// Keeps the global byte counts in step with the buffers. Both forms are left empty, so the entry
// can go back to the pool.
void subtractForms(EcwCacheEntry& entry)
{
    EcwKitStatistics& statistics = EcwKitGlobal().statistics;
    statistics.packedBytes -= int64_t(entry.packed.length);
    statistics.decodedBytes -= int64_t(entry.decoded.length);
    entry.packed = EcwBlockBuffer();
    entry.decoded = EcwBlockBuffer();
}

// Entries come from chunks of 1000 that live as long as the file. The vector may move its chunk
// pointers when it grows, but the entries stay in place, so links and hints remain valid.
EcwCacheEntry* takeEntry(EcwCbmFile& file)
{
    if (!file.freeEntries) {
        std::unique_ptr<EcwCacheEntry[]> chunk(new (std::nothrow) EcwCacheEntry[kPoolGrowth]);
        if (!chunk)
            return nullptr;
        for (int i = 0; i < kPoolGrowth; ++i) {
            chunk[i].next = file.freeEntries;
            file.freeEntries = &chunk[i];
        }
        try {
            file.entryPool.push_back(std::move(chunk));
        } catch (const std::bad_alloc&) {
            // The chunk is freed on return, and the free list, which was empty before, points only
            // into it.
            file.freeEntries = nullptr;
            return nullptr;
        }
    }
    EcwCacheEntry* entry = file.freeEntries;
    file.freeEntries = entry->next;
    *entry = EcwCacheEntry();
    return entry;
}

void returnEntry(EcwCbmFile& file, EcwCacheEntry* entry)
{
    subtractForms(*entry);
    entry->next = file.freeEntries;
    file.freeEntries = entry;
}

// Needed whenever listed entries go back to the pool: a hint to a recycled entry would start a
// search at some other block or outside the list.
void forgetHints(EcwCbmFile& file)
{
    file.requestHint = nullptr;
    for (EcwCacheEntry*& hint : file.levelHints)
        hint = nullptr;
}

// A file that was never linked has no previous file and is not the head, so the list stays as it
// is.
void unlinkFile(EcwKitState& state, EcwCbmFile* file)
{
    if (file->previous)
        file->previous->next = file->next;
    else if (state.files == file)
        state.files = file->next;
    if (file->next)
        file->next->previous = file->previous;
    file->next = file->previous = nullptr;
}

// EcwCbmFreeFile does not touch the open and idle counts, so they are adjusted here first. It
// unlinks the file, which is what ends the loop.
void freeAllFiles(EcwKitState& state)
{
    while (state.files) {
        EcwCbmFile* file = state.files;
        if (file->references == 0)
            --state.statistics.filesCachedIdle;
        else
            --state.statistics.filesOpen;
        EcwCbmFreeFile(file);
    }
}

// The full-resolution level ends the chain and is not counted: levels 0, 1 and 2 followed by it
// give 3.
uint32_t storedLevels(const EcwCbmFile& file)
{
    uint32_t count = 0;
    for (const EcwLevel* level = file.level0; level && level != file.level0->fullResolution; level = level->larger)
        ++count;
    return count;
}

} // namespace

// The sum ignores the order of characters, so it only sorts out names cheaply before the real
// comparison. Both "A/b" and "a/B" give 1 + 97 + 47 + 98 = 243.
uint32_t EcwFileNameHash(const std::string& name)
{
    uint32_t hash = 1;
    for (const char c : name) {
        if (c == '/' || c == '\\')
            hash += 47;
        else if (c >= 'A' && c <= 'Z')
            hash += uint32_t(c) + 32;
        else
            hash += uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return hash;
}

int EcwCbmAcquireFile(EcwCbmFile** out, const char* utf8Name, bool forViews, bool local)
{
    if (!out || !utf8Name)
        return EcwNullArgument;
    EcwKitState& state = EcwKitGlobal();
    StateLock hold(state.mutex);
    // Lets the kit state free the files through a pointer.
    state.freeAllFiles = &freeAllFiles;
    const std::string name(utf8Name);
    const uint32_t hash = EcwFileNameHash(name);
    if (!state.forceReopen) {
        for (EcwCbmFile* file = state.files; file; file = file->next) {
            if (file->nameHash != hash || !file->keep || strcasecmp(file->name.c_str(), utf8Name) != 0)
                continue;
            // A request for a local file needs one opened with the same two flags; other requests
            // take any file that matches by name.
            if (local && (file->forViews != forViews || file->local != local))
                continue;
            ++state.statistics.fileReuses;
            // An idle file that is taken up again moves from the idle count to the open count.
            if (file->references == 0) {
                ++state.statistics.filesOpen;
                --state.statistics.filesCachedIdle;
            }
            ++file->references;
            file->lastUseMs = EcwKitTimeMs();
            *out = file;
            return EcwSuccess;
        }
    }
    ++state.statistics.fileOpens;
    std::unique_ptr<EcwCbmFile> file(new (std::nothrow) EcwCbmFile);
    if (!file)
        return EcwNoMemory;
    try {
        file->name = name;
    } catch (const std::bad_alloc&) {
        return EcwNoMemory;
    }
    file->nameHash = hash;
    file->lastUseMs = EcwKitTimeMs();
    file->keep = true;
    file->references = 1;
    file->forViews = forViews;
    file->local = local;
    // The file is linked into the list only after its header and per-level arrays are ready, so a
    // failure up to there leaves the list unchanged.
    file->level0 = EcwHeaderRead(utf8Name, nullptr, 0, true, true);
    if (!file->level0)
        return EcwHeaderUnreadable;
    file->decodedSidebandBytes = uint64_t(file->level0->blockWidth) * file->level0->blockHeight * 2;
    try {
        // One slot per stored level, indexed by level number; EcwCbmGetBlock relies on this for
        // its hint.
        file->purgeCursors.assign(storedLevels(*file), nullptr);
        file->levelHints.assign(storedLevels(*file), nullptr);
    } catch (const std::bad_alloc&) {
        // The levels are held by a plain pointer, so the unique_ptr would not free them.
        EcwLevelsFree(file->level0);
        return EcwNoMemory;
    }
    // Points into data reached from level 0, so it must not be used after EcwLevelsFree.
    file->info = &file->level0->file->info;
    ++state.statistics.filesOpen;
    file->next = state.files;
    if (state.files)
        state.files->previous = file.get();
    state.files = file.get();
    *out = file.release();
    return EcwSuccess;
}

int EcwCbmReleaseFile(EcwCbmFile* file)
{
    if (!file)
        return EcwSuccess;
    EcwKitState& state = EcwKitGlobal();
    StateLock hold(state.mutex);
    // Only the release of the last reference goes on; one release too many is ignored.
    if (file->references == 0 || --file->references > 0)
        return EcwSuccess;
    --state.statistics.filesOpen;
    ++state.statistics.filesCachedIdle;
    // The file just released is the one freed when the limit is passed: with a limit of 2, the
    // third idle file closes at once and the other two stay.
    if (state.statistics.filesCachedIdle > int64_t(state.idleFileLimit) || !file->keep) {
        --state.statistics.filesCachedIdle;
        EcwCbmFreeFile(file);
    }
    return EcwSuccess;
}

// Views go first, while the file they refer to still exists. The caller must already have
// corrected the open or idle count.
int EcwCbmFreeFile(EcwCbmFile* file)
{
    if (!file)
        return EcwSuccess;
    EcwKitState& state = EcwKitGlobal();
    StateLock hold(state.mutex);
    EcwCbmFreeViewsOf(file);
    unlinkFile(state, file);
    EcwLevelsFree(file->level0);
    // Deleting the file frees the entries with their pool but would leave their bytes in the
    // global counts, so they are subtracted first.
    for (EcwCacheEntry* entry = file->entries; entry; entry = entry->next)
        subtractForms(*entry);
    delete file;
    return EcwSuccess;
}

// The list is kept in ascending order of block number, and new entries are inserted in place. With
// entries 3, 7 and 12 and a hint at 7, a search for 10 starts at 7 and stops at 12, so a new entry
// goes between them. Null means that the block is not cached, is empty or could not be added; the
// hint then keeps its old value.
EcwCacheEntry* EcwCbmFindBlock(EcwCbmFile* file, EcwCacheEntry** hint, uint64_t blockNumber, EcwFindMode mode)
{
    EcwKitState& state = EcwKitGlobal();
    StateLock hold(state.mutex);
    EcwCacheEntry* previous = nullptr;
    EcwCacheEntry* current = file->entries;
    // A hint beyond the wanted block is no use, as links run only forward. When the hint is the
    // block itself, previous stays null, which is fine because nothing will be inserted.
    if (hint && *hint && (*hint)->blockNumber <= blockNumber) {
        current = *hint;
        if (current->blockNumber < blockNumber) {
            previous = current;
            current = current->next;
        }
    }
    while (current && current->blockNumber < blockNumber) {
        // Numbers that do not rise mean a broken list; giving up here also prevents an endless
        // walk round a cycle.
        if (previous && current->blockNumber <= previous->blockNumber)
            return nullptr;
        previous = current;
        current = current->next;
    }
    if (current && previous && current->blockNumber <= previous->blockNumber)
        return nullptr;
    EcwCacheEntry* found = current && current->blockNumber == blockNumber ? current : nullptr;
    switch (mode) {
    case EcwFindAddReference:
        if (found) {
            ++state.statistics.blocksFound;
            ++found->references;
            break;
        }
        found = takeEntry(*file);
        if (!found)
            return nullptr;
        found->blockNumber = blockNumber;
        found->references = 1;
        found->next = current;
        if (previous)
            previous->next = found;
        else
            file->entries = found;
        if (file->local) {
            uint64_t length = 0;
            // On null, the length tells the cases apart: 0 means that the index gives no bytes,
            // anything else is an error code. After an error the entry stays, without data, and
            // later references find it without reading again.
            std::unique_ptr<uint8_t[]> bytes = EcwCbmReadFileBlockLocal(file, blockNumber, length);
            if (bytes) {
                // Bytes are counted only once unpacking succeeds. A failed buffer is cleared so
                // that a later subtraction cannot take off bytes that were never added.
                if (EcwUnpackBlockSidebands(file->level0, blockNumber, found->packed, bytes.get(), length) == 0)
                    state.statistics.packedBytes += int64_t(found->packed.length);
                else
                    found->packed = EcwBlockBuffer();
            } else if (length == 0) {
                // An entry for an empty block is unlinked again. No hint can point to it yet,
                // because the hint is set only at the end.
                if (previous)
                    previous->next = current;
                else
                    file->entries = current;
                returnEntry(*file, found);
                return nullptr;
            }
        }
        ++state.statistics.blocksInserted;
        break;
    case EcwFindDropReference:
        if (!found)
            return nullptr;
        // At 0 references the entry stays cached and merely becomes open to purging.
        if (found->references > 0)
            --found->references;
        break;
    case EcwFindUse:
        if (!found)
            return nullptr;
        // EcwCbmPurgeCache compares this count with its threshold to decide whether the packed
        // form stays.
        ++found->uses;
        break;
    }
    if (hint)
        *hint = found;
    return found;
}

// The result is true on every path; callers must look at the length and offset, which are both 0
// when no entry could be read.
bool EcwCbmBlockOffset(EcwCbmFile* file, uint64_t blockNumber, uint64_t& length, uint64_t& offset)
{
    std::lock_guard<std::recursive_mutex> hold(file->fileMutex);
    length = 0;
    offset = 0;
    const EcwFileWide& wide = *file->level0->file;
    const uint64_t entries = EcwBlockCount(file->level0);
    // A block's length needs its own entry and the next one, so a count of 10 serves blocks 0 to
    // 8.
    if (blockNumber + 1 >= entries)
        return true;
    if (!wide.index.empty()) {
        const uint8_t* entry = wide.index.data() + 8 * blockNumber;
        offset = littleEndian64(entry) + wide.dataStart;
        // Unsigned subtraction of the low words stays right when the offsets cross 4 GiB: entries
        // 0xFFFFFFF0 and 0x100000010 give 0x20, or 32 bytes.
        length = uint32_t(lowWord(entry + 8) - lowWord(entry));
        return true;
    }
    if (!wide.rawIndex)
        return true;
    // Entries outside the index's own length are not offsets.
    if (blockNumber + 2 > (wide.indexLength - 1) / 8)
        return true;
    for (EcwBlockOffsetEntry& cached : file->offsetCache) {
        if (cached.blockNumber == blockNumber && cached.length != 0 && cached.offset != 0) {
            // The clock is a counter of uses, not a time; the smallest value marks the entry to
            // replace.
            cached.lastUse = ++file->offsetClock;
            length = cached.length;
            offset = cached.offset;
            return true;
        }
    }
    uint8_t pair[16];
    // The entries end where the data starts, and one byte of the index length is not part of them.
    // With data at 500 and an index length of 81, ten entries start at 420, and block 3 is read at
    // 444.
    const uint64_t entriesStart = wide.dataStart - (wide.indexLength - 1);
    if (EcwFileSetPos(wide.handle, entriesStart + 8 * blockNumber) || EcwFileRead(wide.handle, pair, sizeof pair))
        return true;
    offset = littleEndian64(pair) + wide.dataStart;
    length = uint32_t(lowWord(pair + 8) - lowWord(pair));
    const EcwBlockOffsetEntry fresh{blockNumber, uint32_t(length), offset, ++file->offsetClock};
    // Below the limit the cache grows 16 entries at a time. Running out of memory there is
    // ignored, since the answer is already set and only a later saving is lost.
    const uint32_t limit = EcwKitGlobal().blockOffsetCacheLimit;
    if (file->offsetCache.size() < limit) {
        try {
            if (file->offsetCache.size() == file->offsetCache.capacity())
                file->offsetCache.reserve(file->offsetCache.size() + kOffsetCacheGrowth);
            file->offsetCache.push_back(fresh);
        } catch (const std::bad_alloc&) {
        }
    } else if (!file->offsetCache.empty()) {
        // A full cache replaces its least recently used entry.
        EcwBlockOffsetEntry* oldest = &file->offsetCache[0];
        for (EcwBlockOffsetEntry& cached : file->offsetCache)
            if (cached.lastUse < oldest->lastUse ||
                (cached.lastUse == oldest->lastUse && cached.blockNumber > oldest->blockNumber))
                oldest = &cached;
        *oldest = fresh;
    }
    return true;
}

std::unique_ptr<uint8_t[]> EcwCbmReadFileBlockLocal(EcwCbmFile* file, uint64_t blockNumber, uint64_t& length)
{
    // Seek and read share the handle's position, so the mutex is held across both. It is recursive
    // because EcwCbmBlockOffset locks it again.
    std::lock_guard<std::recursive_mutex> hold(file->fileMutex);
    uint64_t offset = 0;
    length = 0;
    EcwCbmBlockOffset(file, blockNumber, length, offset);
    if (length == 0) {
        if (offset == 0)
            EcwKitLog("EcwCbmReadFileBlockLocal() File IO Error %d.", 0);
        return nullptr;
    }
    EcwFileHandle* handle = file->level0->file->handle;
    const uint64_t fileSize = EcwFileSize(handle);
    // A block must lie inside the file before its buffer is allocated.
    if (offset > fileSize || length > fileSize - offset) {
        // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes,
        // offset 900 with length 200 fails, as only 100 bytes remain.
        length = EIO;
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
    if (!bytes) {
        length = ENOMEM;
        return nullptr;
    }
    const char* failed = EcwFileSetPos(handle, offset)                ? "EcwFileSetPos"
                         : EcwFileRead(handle, bytes.get(), length) ? "EcwFileRead"
                                                                    : nullptr;
    if (!failed)
        return bytes;
    const int code = EcwFileLastError(handle);
    if (isNetworkFailure(code)) {
        file->ioError = true;
        EcwKitLog("EcwCbmReadFileBlockLocal() %s, File IO Error %d.", failed, code);
    }
    // A code of 0 becomes EIO, because a length of 0 would tell the caller that the block is
    // empty.
    length = code ? uint64_t(code) : EIO;
    return nullptr;
}

void EcwCbmPurgeCache()
{
    EcwKitState& state = EcwKitGlobal();
    StateLock hold(state.mutex);
    EcwKitStatistics& statistics = state.statistics;
    const int64_t limit = statistics.cacheLimit;
    auto held = [&]() { return statistics.packedBytes + statistics.decodedBytes; };
    if (held() < limit)
        return;
    const int64_t now = EcwKitTimeMs();
    // Purges are spaced by the interval, except for the first one and after the clock has gone
    // back.
    if (state.lastPurgeMs != 0 && now - state.lastPurgeMs < state.purgeIntervalMs && now >= state.lastPurgeMs)
        return;
    state.lastPurgeMs = now;

    uint32_t deepest = 0;
    for (EcwCbmFile* file = state.files; file; file = file->next) {
        uint32_t level = 0;
        for (const EcwLevel* stored = file->level0; stored != file->level0->fullResolution;
             stored = stored->larger, ++level) {
            EcwCacheEntry* entry = file->entries;
            while (entry && entry->blockNumber < stored->firstBlock)
                entry = entry->next;
            // The first entry at or after the level's first block, or null. Cursors are valid only
            // during this call, since entries are recycled below.
            file->purgeCursors[level] = entry;
        }
        deepest = std::max(deepest, level);
    }
    const uint64_t stage = state.purgeStage;
    bool belowHalf = false;
    // The largest stored levels are purged first and level 0 last, until less than half the limit
    // is held.
    for (int64_t levelIndex = int64_t(deepest) - 1; levelIndex >= 0 && !belowHalf; --levelIndex) {
        for (EcwCbmFile* file = state.files; file && !belowHalf; file = file->next) {
            if (uint64_t(levelIndex) >= file->purgeCursors.size())
                continue;
            const EcwLevel* stored = file->level0;
            for (int64_t i = 0; i < levelIndex; ++i)
                stored = stored->larger;
            const uint64_t end = stored->firstBlock + stored->blockCount();
            for (EcwCacheEntry* entry = file->purgeCursors[levelIndex]; entry && entry->blockNumber < end;
                 entry = entry->next) {
                if (entry->references > 0)
                    continue;
                // The decoded form goes at every stage; EcwCbmGetBlock can rebuild it while the
                // packed form remains.
                statistics.decodedBytes -= int64_t(entry->decoded.length);
                entry->decoded = EcwBlockBuffer();
                // At stage 0 no packed form is dropped, as no count is below 0. At stage 3, blocks
                // used fewer than 6 times lose it in a local file, and fewer than 3 times in
                // another.
                const uint64_t threshold = file->local ? 2 * stage : stage;
                if (entry->uses < threshold) {
                    statistics.packedBytes -= int64_t(entry->packed.length);
                    entry->packed = EcwBlockBuffer();
                }
            }
            // Stage 0 may stop after any file; later stages finish a level in all files before
            // testing.
            if (stage == 0 && held() < limit / 2)
                belowHalf = true;
        }
        if (held() < limit / 2)
            belowHalf = true;
    }

    for (EcwCbmFile* file = state.files; file; file = file->next) {
        EcwCacheEntry* previous = nullptr;
        EcwCacheEntry* entry = file->entries;
        bool removed = false;
        while (entry) {
            EcwCacheEntry* next = entry->next;
            // An entry still awaited from a remote file must stay, or its bytes would have no
            // place to go.
            if (entry->references == 0 && !entry->packed.data && !entry->decoded.data && !entry->requested) {
                if (previous)
                    previous->next = next;
                else
                    file->entries = next;
                returnEntry(*file, entry);
                removed = true;
            } else {
                previous = entry;
            }
            entry = next;
        }
        if (removed)
            forgetHints(*file);
    }

    // The allowed idle time shrinks with the stage: 600000 ms at stage 2 becomes 200000, but not
    // less than the lower bound.
    const int64_t idle = std::max<int64_t>(state.idleCloseMs / int64_t(stage + 1), state.idleCloseLowerBoundMs);
    for (EcwCbmFile* file = state.files; file;) {
        // Taken before the file may be deleted.
        EcwCbmFile* next = file->next;
        if (file->references == 0 && (now - file->lastUseMs > idle || file->lastUseMs > now)) {
            --statistics.filesCachedIdle;
            EcwCbmFreeFile(file);
        }
        file = next;
    }
    // The stage adapts to the result: 5 drops to 2 after a purge that freed enough and otherwise
    // rises to 6, so the next one cuts deeper.
    if (held() < limit / 2)
        state.purgeStage /= 2;
    else
        ++state.purgeStage;
}
