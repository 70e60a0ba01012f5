#ifndef CODECS_WAVELET_ECW_ECWFILECACHE_H
#define CODECS_WAVELET_ECW_ECWFILECACHE_H

// The process-wide list of open ECW files, shared by name among all views,
// and each file's cache of blocks: packed (as read, sidebands split) and
// decoded (plain 16-bit coefficients). Everything here runs under the kit
// state's mutex; reads of a file also hold that file's own mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwUnpack.h"

struct EcwLevel;
struct EcwFileInfo;
struct EcwView;

struct EcwCacheEntry {
    uint64_t blockNumber = 0;
    EcwCacheEntry* next = nullptr;
    EcwBlockBuffer packed;
    EcwBlockBuffer decoded;
    uint32_t references = 0;  // views whose window covers the block
    uint32_t uses = 0;        // line reads that fetched it
    bool requested = false;   // awaited from a remote file
};

struct EcwBlockOffsetEntry {
    uint64_t blockNumber = 0;
    uint32_t length = 0;
    uint64_t offset = 0;
    uint64_t lastUse = 0;
};

struct EcwCbmFile {
    EcwLevel* level0 = nullptr;
    EcwCbmFile* next = nullptr;
    EcwCbmFile* previous = nullptr;
    uint32_t references = 0;
    uint32_t nameHash = 0;
    std::string name;
    bool forViews = false;
    bool local = false;
    bool keep = true;
    int64_t lastUseMs = 0;

    // The block cache: entries sorted by block number, taken from a pool.
    std::vector<std::unique_ptr<EcwCacheEntry[]>> entryPool;
    EcwCacheEntry* freeEntries = nullptr;
    EcwCacheEntry* entries = nullptr;
    // The last entry found by window requests and by line reads; line reads
    // keep one per level, since they move through the levels in turn.
    EcwCacheEntry* requestHint = nullptr;
    std::vector<EcwCacheEntry*> levelHints;

    EcwBlockBuffer zeroBlockLevel0;
    EcwBlockBuffer zeroBlockOther;
    EcwView* views = nullptr;
    uint64_t blocksRequested = 0;
    uint64_t blocksAwaited = 0;
    uint64_t decodedSidebandBytes = 0;
    std::vector<EcwCacheEntry*> purgeCursors;
    const EcwFileInfo* info = nullptr;
    bool versionLogged = false;
    std::vector<EcwBlockOffsetEntry> offsetCache;
    uint64_t offsetClock = 0;
    bool ioError = false;
    std::recursive_mutex fileMutex;
};

enum EcwFindMode { EcwFindAddReference = 1, EcwFindDropReference = 2, EcwFindUse = 3 };

// Starts at 1 and adds 47 for each slash or backslash, the byte + 32 for an
// upper-case letter and the byte's signed value for anything else.
uint32_t EcwFileNameHash(const std::string& name);

// 0 success, 41 null output, 42 the header could not be read, 46 out of memory.
int EcwCbmAcquireFile(EcwCbmFile** file, const char* utf8Name, bool forViews, bool local);
int EcwCbmReleaseFile(EcwCbmFile* file);
int EcwCbmFreeFile(EcwCbmFile* file);

EcwCacheEntry* EcwCbmFindBlock(EcwCbmFile* file, EcwCacheEntry** hint, uint64_t blockNumber, EcwFindMode mode);

// The block's bytes from the file, or none (length 0 for an empty block, an
// error code when the read failed).
std::unique_ptr<uint8_t[]> EcwCbmReadFileBlockLocal(EcwCbmFile* file, uint64_t blockNumber, uint64_t& length);

// The block's offset and length from the index; length 0 when there is none.
bool EcwCbmBlockOffset(EcwCbmFile* file, uint64_t blockNumber, uint64_t& length, uint64_t& offset);

void EcwCbmPurgeCache();

#endif
