#include "tools/lumora/ProgressLine.h"

#include <unistd.h>

#include <cstdint>

#include "imbra/core/IMBRASession.h"

ProgressLine::ProgressLine(const std::string& label, std::FILE* stream)
    : label_(label), stream_(stream), terminal_(::isatty(::fileno(stream)) == 1)
{
    previous_ = Imbra::theSession()->setProgressCallback(this);
}

ProgressLine::~ProgressLine()
{
    Imbra::theSession()->setProgressCallback(previous_);
    finish(false);
}

bool ProgressLine::reportProgress(int rowsDone, int totalRows)
{
    if (!terminal_ || totalRows <= 0)
        return true;
    const std::int64_t done = rowsDone < 0 ? 0 : rowsDone > totalRows ? totalRows : rowsDone;
    const int percent = static_cast<int>(done * 100 / totalRows);
    if (percent != shown_) {
        std::fprintf(stream_, "\r%s: %3d%%", label_.c_str(), percent);
        std::fflush(stream_);
        shown_ = percent;
    }
    return true;
}

void ProgressLine::finish(bool completed)
{
    if (shown_ < 0)
        return;
    if (completed && shown_ < 100)
        std::fprintf(stream_, "\r%s: 100%%", label_.c_str());
    std::fputs("\n", stream_);
    std::fflush(stream_);
    shown_ = -1;
}
