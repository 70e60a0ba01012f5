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

} // namespace Imbra

#endif
