#ifndef IMBRA_CORE_DEBUGLINES_H
#define IMBRA_CORE_DEBUGLINES_H

// The library's debug output: decoder warnings and failures that no caller
// can hear any more (a decoder that fails while it is being closed) leave as
// one line each through the installed sink; without one they go to stderr.
// The host's debug output is this sink.

#include <functional>
#include <string>

namespace Imbra {

using DebugLineSink = std::function<void(const std::string& line)>;

// Installs the sink (an empty one returns to stderr) and answers the previous one.
DebugLineSink setDebugLineSink(DebugLineSink sink);
// Hands the line to the sink. Never throws: it is called from destructors
// and from C libraries' callbacks.
void writeDebugLine(const std::string& line);

// Lines that begin with this are warnings about the data (a damaged file
// that still decodes): the host shows them to the user, where other debug
// lines are diagnostics.
extern const char* const kWarningLinePrefix;
// Hands kWarningLinePrefix + text to the sink. Never throws.
void writeWarningLine(const std::string& text);
// Whether the line is a warning line.
bool isWarningLine(const std::string& line);

} // namespace Imbra

#endif
