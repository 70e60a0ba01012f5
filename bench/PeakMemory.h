// The process's peak resident memory, which benchmarks report beside their
// times.
#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KB on Linux
}

// Starts the peak over again from what is resident now (Linux's clear_refs),
// so that a benchmark's peak leaves out what it made beforehand.
inline void restartPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since restartPeakResident (or since the start).
inline double peakResidentSinceRestartMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0; // in kB
    return peakResidentMegabytes();
}
