#ifndef TOOLS_COMMON_TERMINALPROGRESS_H
#define TOOLS_COMMON_TERMINALPROGRESS_H

// A command's progress as one line on a terminal, a percentage redrawn in
// place ("lumora tiled:  42%"). The line is drawn only when the stream is a
// terminal; into a file or a pipe nothing is written.

#include <cstdint>
#include <cstdio>
#include <string>

namespace HostTools {

class TerminalProgress {
public:
    TerminalProgress(const std::string& label, std::FILE* stream);
    ~TerminalProgress(); // ends a line left open, as finish(false)
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // Redraws the line when the whole percentage of done in total changed.
    void show(std::int64_t done, std::int64_t total);
    // Ends the line, when one was drawn; a completed command shows 100%.
    void finish(bool completed);

private:
    std::string label_;
    std::FILE* stream_;
    bool terminal_;
    int shown_ = -1;
};

} // namespace HostTools

#endif
