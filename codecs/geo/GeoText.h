#ifndef CODECS_GEO_GEOTEXT_H
#define CODECS_GEO_GEOTEXT_H

// The text of geospatial headers: keyword files split into tokens, names
// compared without regard to case, and decimal numbers read the way a C
// conversion reads them, without overflow and whatever the host's locale:
//
//     const std::vector<std::string> tokens = GeoText::splitAtBlanks(text.data(), text.size());
//     const int columns = GeoText::decimalInteger(tokens[i + 1]);

#include <string>
#include <string_view>
#include <vector>

namespace GeoText {

// Blank, tab, line feed and carriage return: the separators of keyword files.
bool isBlank(char c);
// Those and the vertical tab and form feed, as the C library counts white space.
bool isWhiteSpace(char c);

// The tokens between separators (isBlank), empty ones dropped.
std::vector<std::string> splitAtBlanks(const char* text, size_t length);

// ASCII letters compared without regard to case; other bytes exactly.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Whether part, compared that way, is a leading part of whole or equal to it.
bool isLeadingPartIgnoringCase(std::string_view part, std::string_view whole);

// White space, a sign and the digits that follow, up to the first other
// character; 0 without digits; values beyond the int range are clamped to it.
int decimalInteger(std::string_view text);
// The same for a real number (decimal or exponent form, "inf" and "nan");
// 0 without a number; magnitudes beyond the double range give infinity.
double realNumber(std::string_view text);

} // namespace GeoText

#endif
