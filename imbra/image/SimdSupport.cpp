/*
 * Keeps one atomic flag per processor feature and answers whether it may be used. Detection
 * settles the flags still untested, and the has functions accept only the available value. Relaxed
 * ordering is enough because a flag publishes no other data.
 */
#include "imbra/image/SimdSupport.h"

#include <atomic>
#include <cstdint>

#include "imbra/core/CpuFeatures.h"

namespace Imbra {

namespace {

// Written during session construction, read by any thread that builds a
// mover; a reader that comes earlier sees 2 and takes the plain path.
std::atomic<int> flags[3] = {{SimdUntested}, {SimdUntested}, {SimdUntested}};

// Indexed by the same SimdFeature values as flags, so the order must match the enum.
const std::uint32_t featureBits[3] = {FeatureMmx, FeatureSse, FeatureSse2};

bool validFeature(int feature) { return feature >= SimdMmx && feature <= SimdSse2; }

} // namespace

int simdFlag(int feature)
{
    return validFeature(feature) ? flags[feature].load(std::memory_order_relaxed) : SimdUnavailable;
}

void setSimdFlag(int feature, int value)
{
    if (validFeature(feature))
        flags[feature].store(value, std::memory_order_relaxed);
}

bool hasMmx() { return simdFlag(SimdMmx) == SimdAvailable; }
bool hasSse() { return simdFlag(SimdSse) == SimdAvailable; }
bool hasSse2() { return simdFlag(SimdSse2) == SimdAvailable; }

void detectSimdSupport()
{
    for (int feature = SimdMmx; feature <= SimdSse2; ++feature) {
        // A value forced earlier through setSimdFlag survives detection.
        if (flags[feature].load(std::memory_order_relaxed) != SimdUntested)
            continue;
        ProcessorInfo info{};
        const bool identified = identifyProcessor(&info) != 0;
        // A processor that cannot be identified counts as lacking the feature.
        const bool usable = identified && (info.usableFeatures & featureBits[feature]) != 0;
        flags[feature].store(usable ? SimdAvailable : SimdUnavailable, std::memory_order_relaxed);
    }
}

} // namespace Imbra
