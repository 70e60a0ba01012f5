/*
 * Redraws a percentage in place by starting each drawing with a carriage return. shown_ links the
 * calls: -1 means no line is open, so the destructor's finish() prints nothing after an explicit
 * one.
 */
#include "tools/common/TerminalProgress.h"

#include <unistd.h>

namespace HostTools {

TerminalProgress::TerminalProgress(const std::string& label, std::FILE* stream)
    : label_(label), stream_(stream), terminal_(::isatty(::fileno(stream)) == 1)
{
}

TerminalProgress::~TerminalProgress() { finish(false); }

void TerminalProgress::show(std::int64_t done, std::int64_t total)
{
    if (!terminal_ || total <= 0)
        return;
    done = done < 0 ? 0 : done > total ? total : done;
    // The division rounds down: 299 of 300 shows 99, and 100 needs done to reach total.
    const int percent = static_cast<int>(done * 100 / total);
    if (percent != shown_) {
        std::fprintf(stream_, "\r%s: %3d%%", label_.c_str(), percent);
        std::fflush(stream_);
        shown_ = percent;
    }
}

void TerminalProgress::finish(bool completed)
{
    if (shown_ < 0)
        return;
    if (completed && shown_ < 100)
        std::fprintf(stream_, "\r%s: 100%%", label_.c_str());
    std::fputs("\n", stream_);
    std::fflush(stream_);
    shown_ = -1;
}

} // namespace HostTools
