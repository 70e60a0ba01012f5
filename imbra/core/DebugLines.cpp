/*
 * Passes debug lines to one process-wide sink, or to stderr while none is installed. A mutex
 * guards the sink, and warning lines take the same path with a prefix that isWarningLine
 * recognises.
 */
#include "imbra/core/DebugLines.h"

#include <cstdio>
#include <mutex>

namespace Imbra {

namespace {

// A function-local static is built on first use, so lines written during static initialisation
// find the mutex ready.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugLineSink& installedSink()
{
    static DebugLineSink sink;
    return sink;
}

} // namespace

DebugLineSink setDebugLineSink(DebugLineSink sink)
{
    std::lock_guard<std::mutex> hold(sinkMutex());
    DebugLineSink previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}

void writeDebugLine(const std::string& line)
{
    try {
        // The sink is copied under the lock and called after its release, so a sink may itself
        // write a line or install another sink without deadlock.
        DebugLineSink sink;
        {
            std::lock_guard<std::mutex> hold(sinkMutex());
            sink = installedSink();
        }
        if (sink)
            sink(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    } catch (...) {
        // A line that cannot be written is dropped.
    }
}

const char* const kWarningLinePrefix = "warning: ";

void writeWarningLine(const std::string& text)
{
    try {
        writeDebugLine(kWarningLinePrefix + text);
    } catch (...) {
        // As for any debug line: dropped when it cannot be made.
    }
}

bool isWarningLine(const std::string& line) { return line.rfind(kWarningLinePrefix, 0) == 0; }

} // namespace Imbra
