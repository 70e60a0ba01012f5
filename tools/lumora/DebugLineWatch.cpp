/*
 * Sorts each line of the engine's debug output into a last reason or a list of warnings under one
 * mutex, holding the sink from construction until the destructor restores the previous one.
 */
#include "tools/lumora/DebugLineWatch.h"

#include <cstring>

#include "imbra/core/DebugLines.h"

DebugLineWatch::DebugLineWatch()
{
    previous_ = Lumora::SetDebugSink([this](const std::string& line) { take(line); });
}

DebugLineWatch::~DebugLineWatch() { Lumora::SetDebugSink(previous_); }

void DebugLineWatch::take(const std::string& line)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!Imbra::isWarningLine(line)) {
        reason_ = line;
        return;
    }
    const std::string text = line.substr(std::strlen(Imbra::kWarningLinePrefix));
    // seen_ is not cleared by takeWarnings, so a repeated text stays out of later lists too.
    if (seen_.insert(text).second)
        warnings_.push_back(text);
}

void DebugLineWatch::forgetReason()
{
    std::lock_guard<std::mutex> hold(lock_);
    reason_.clear();
}

std::string DebugLineWatch::reason() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return reason_;
}

std::vector<std::string> DebugLineWatch::takeWarnings()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> taken;
    taken.swap(warnings_);
    return taken;
}
