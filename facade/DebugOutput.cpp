#include "facade/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace Lumora {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugSink& installedSink()
{
    static DebugSink sink;
    return sink;
}

} // namespace

DebugSink SetDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> hold(sinkMutex());
    DebugSink previous = installedSink();
    installedSink() = std::move(sink);
    return previous;
}

void WriteDebugLine(const std::string& line)
{
    DebugSink sink;
    {
        std::lock_guard<std::mutex> hold(sinkMutex());
        sink = installedSink();
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace Lumora
