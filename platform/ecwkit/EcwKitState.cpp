/*
 * Keeps the one process-wide state, built with its defaults on first use, and a start-up count
 * under a mutex of its own. The last counted shut-down takes startupMutex, then the state's mutex,
 * runs the installed freeAllFiles hook and restores the defaults.
 */
#include "platform/ecwkit/EcwKitState.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"

namespace {

int64_t quarterOfPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return int64_t(1) << 30;
    return int64_t(pages) * pageSize / 4;
}

// Among the statistics only cacheLimit is reset; the file list, the hook and the counters keep
// their values.
void restoreDefaults(EcwKitState& state)
{
    state.forceReopen = false;
    state.idleFileLimit = 10000;
    state.purgeIntervalMs = 1000;
    state.lastPurgeMs = 0;
    state.idleCloseMs = 1800000;
    state.idleCloseLowerBoundMs = 30000;
    state.purgeStage = 0;
    state.blockOffsetCacheLimit = 1024;
    state.textureEnabled = true;
    state.statistics.cacheLimit = quarterOfPhysicalMemory();
}

EcwKitState& makeState()
{
    static EcwKitState state;
    restoreDefaults(state);
    return state;
}

std::mutex startupMutex;
int startupCount = 0;

} // namespace

EcwKitState& EcwKitGlobal()
{
    static EcwKitState& state = makeState();
    return state;
}

void EcwKitStartup()
{
    std::lock_guard<std::mutex> hold(startupMutex);
    EcwKitGlobal();
    ++startupCount;
}

void EcwKitShutdown()
{
    std::lock_guard<std::mutex> hold(startupMutex);
    // A shut-down without a start-up is ignored, so the count cannot fall below zero.
    if (startupCount == 0 || --startupCount > 0)
        return;
    EcwKitState& state = EcwKitGlobal();
    std::lock_guard<std::recursive_mutex> holdState(state.mutex);
    if (state.freeAllFiles)
        state.freeAllFiles(state);
    restoreDefaults(state);
}

int64_t EcwKitTimeMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t EcwKitMemoryBudget()
{
    try {
        const int64_t kilobytes = Imbra::theSession()->memorySize();
        if (kilobytes > 0)
            return kilobytes * 1024;
    } catch (Imbra::IMBRAException* exception) {
        // The exception is caught as a pointer and deleted here; the physical-memory fallback
        // below then applies.
        delete exception;
    }
    return quarterOfPhysicalMemory();
}

void EcwKitFitCacheToBudget()
{
    // With 16 GiB of memory and no session budget this gives min(4, 4 / 2) = 2 GiB.
    EcwKitGlobal().statistics.cacheLimit = std::min(quarterOfPhysicalMemory(), EcwKitMemoryBudget() / 2);
}
