#ifndef PLATFORM_HOST_NUMBERTEXT_H
#define PLATFORM_HOST_NUMBERTEXT_H

// Numbers as the host writes them into its texts and prints them: independent
// of the process locale, and with the fewest digits that read back to the
// same double. Numbers from 1e-6 to below 1e21 are plain decimals (500000,
// 0.25), others take an exponent (1e-07, 1.7976931348623157e+308).

#include <string>

namespace Lumora {

std::string numberText(double value);
// The whole text must be one number (surrounding blanks allowed); false
// otherwise, with value unchanged.
bool parseNumberText(const std::string& text, double& value);

} // namespace Lumora

#endif
