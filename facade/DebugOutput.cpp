/*
 * Forwards the host's debug lines and its sink to the library's debug output.
 */
#include "facade/DebugOutput.h"

#include "imbra/core/DebugLines.h"

namespace Lumora {

DebugSink SetDebugSink(DebugSink sink) { return Imbra::setDebugLineSink(std::move(sink)); }

void WriteDebugLine(const std::string& line) { Imbra::writeDebugLine(line); }

} // namespace Lumora
