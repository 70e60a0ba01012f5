#ifndef TOOLS_LUMORA_PROGRESSLINE_H
#define TOOLS_LUMORA_PROGRESSLINE_H

// The progress of a command's conversions as one line on a terminal,
// redrawn in place ("lumora tiled: 42%"), and nothing into a file or a pipe.
// While it exists it is the session's progress callback.

#include <cstdio>
#include <string>

#include "imbra/image/ProgressCallback.h"
#include "tools/common/TerminalProgress.h"

class ProgressLine : public Imbra::ProgressCallbackInterface {
public:
    ProgressLine(const std::string& label, std::FILE* stream);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool reportProgress(int rowsDone, int totalRows) override;
    // Ends the line, when one was drawn; a completed command shows 100%.
    void finish(bool completed) { line_.finish(completed); }

private:
    HostTools::TerminalProgress line_;
    Imbra::ProgressCallbackInterface* previous_ = nullptr;
};

#endif
