// The process's peak resident memory, which benchmarks report beside their
// times.
#pragma once

#include <sys/resource.h>

inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KB on Linux
}
