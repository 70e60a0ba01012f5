#ifndef FACADE_DEBUGOUTPUT_H
#define FACADE_DEBUGOUTPUT_H

// The host's debug output: lines go to stderr unless a sink is installed.

#include <functional>
#include <string>

namespace Lumora {

using DebugSink = std::function<void(const std::string& line)>;

// Installs the sink (an empty one returns to stderr) and answers the previous one.
DebugSink SetDebugSink(DebugSink sink);
void WriteDebugLine(const std::string& line);

} // namespace Lumora

#endif
