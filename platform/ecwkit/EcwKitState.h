#ifndef PLATFORM_ECWKIT_ECWKITSTATE_H
#define PLATFORM_ECWKIT_ECWKITSTATE_H

// The process-wide state of the wavelet kit that the ECW decoder keeps its
// open files, block caches and statistics in. It is created on first use;
// start-up and shut-down are counted, and the last shut-down closes every
// open file (the next use brings the state up again).

#include <atomic>
#include <cstdint>
#include <mutex>

struct EcwCbmFile;

// Counters are updated atomically. Only the two byte counts, the cache limit
// and the idle-file count steer behaviour; the others are bookkeeping.
struct EcwKitStatistics {
    std::atomic<int64_t> filesOpen{0};
    std::atomic<int64_t> filesCachedIdle{0};
    std::atomic<int64_t> fileReuses{0};
    std::atomic<int64_t> fileOpens{0};
    std::atomic<int64_t> viewsOpened{0};
    std::atomic<int64_t> viewsClosed{0};
    std::atomic<int64_t> blocksFound{0};
    std::atomic<int64_t> blocksInserted{0};
    std::atomic<int64_t> blocksServed{0};
    std::atomic<int64_t> blocksMissing{0};
    std::atomic<int64_t> blocksReadDirect{0};
    std::atomic<int64_t> blockFailures{0};
    std::atomic<int64_t> packedBytes{0};
    std::atomic<int64_t> decodedBytes{0};
    std::atomic<int64_t> cacheLimit{0};
};

struct EcwKitState {
    // Most recently opened first.
    EcwCbmFile* files = nullptr;
    EcwKitStatistics statistics;
    // Held around every change of the file list, the caches and the views;
    // the decoder's entry points nest, so the holder may take it again.
    std::recursive_mutex mutex;
    bool forceReopen = false;
    uint32_t idleFileLimit = 10000;
    int64_t purgeIntervalMs = 1000;
    int64_t lastPurgeMs = 0;
    int64_t idleCloseMs = 1800000;
    int64_t idleCloseLowerBoundMs = 30000;
    uint32_t purgeStage = 0;
    uint32_t blockOffsetCacheLimit = 1024;
    bool textureEnabled = true;
    // Installed by the decoder when it first opens a file: frees every file
    // record at shut-down.
    void (*freeAllFiles)(EcwKitState& state) = nullptr;
};

// The state, brought up with its defaults on first use.
EcwKitState& EcwKitGlobal();

// Counted start-up and shut-down; the last shut-down frees every open file
// and restores the defaults.
void EcwKitStartup();
void EcwKitShutdown();

// Milliseconds of a monotonic clock.
int64_t EcwKitTimeMs();

// The bytes a single allocation of the decoder may take: the session's
// memory budget when a session runs, else a quarter of physical memory.
int64_t EcwKitMemoryBudget();

// Holds the cache of decoded blocks to half the memory budget, or to its
// default limit (a quarter of physical memory) when that is lower.
void EcwKitFitCacheToBudget();

#endif
