#ifndef TOOLS_COMMON_MESSAGELINE_H
#define TOOLS_COMMON_MESSAGELINE_H

// The host programs print every message as one line: a reason taken from a
// library (which may carry line breaks) is made one line first.

#include <string>

namespace HostTools {

// The text with each run of line breaks (and the blanks around it) made one
// space, and no blanks at its ends.
std::string oneLine(const std::string& text);

} // namespace HostTools

#endif
