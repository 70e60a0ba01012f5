/*
 * Passes the session's row counts to a terminal line while it lives, then restores the callback it
 * displaced, so instances must nest.
 */
#include "tools/lumora/ProgressLine.h"

#include "imbra/core/IMBRASession.h"

ProgressLine::ProgressLine(const std::string& label, std::FILE* stream) : line_(label, stream)
{
    previous_ = Imbra::theSession()->setProgressCallback(this);
}

ProgressLine::~ProgressLine() { Imbra::theSession()->setProgressCallback(previous_); }

bool ProgressLine::reportProgress(int rowsDone, int totalRows)
{
    line_.show(rowsDone, totalRows);
    return true;
}
