#ifndef PLATFORM_HOST_NUMBERTEXT_H
#define PLATFORM_HOST_NUMBERTEXT_H

// Numbers as the host writes them into its texts: independent of the
// process locale, and with the shortest text that reads back to the same
// double.

#include <string>

namespace Lumora {

std::string numberText(double value);
// The whole text must be one number (surrounding blanks allowed); false
// otherwise, with value unchanged.
bool parseNumberText(const std::string& text, double& value);

} // namespace Lumora

#endif
