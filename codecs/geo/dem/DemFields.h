#ifndef CODECS_GEO_DEM_DEMFIELDS_H
#define CODECS_GEO_DEM_DEMFIELDS_H

// The text forms of the fixed-width fields of DEM records, both ways. A field
// is `width` characters at `field`; nothing here reads or writes past them.
//
// Reading: integers as a C decimal conversion would read them (leading
// blanks skipped, stops at the first non-digit, blank gives 0); reals as a
// decimal number whose exponent may be introduced by E, e, D or d, so that
// "0.125000000000000D+03" reads 125.
//
// Writing fills the field with blanks and places the text right-justified;
// a number that does not fit gives a field of '*' rather than a cut text.

#include <cstdint>
#include <string>

namespace Imbra {
class StringBuffer;
}

// At least one decimal digit and otherwise only white space, '+', '-' and
// '.'; exponent letters make a field non-numeric.
bool isNumericDemField(const char* field, int width);
bool isBlankDemField(const char* field, int width);

int demIntegerField(const char* field, int width);
double demRealField(const char* field, int width);
// A real field kept as a 32-bit float: values beyond the float range become
// infinities, as the conversion of the hardware gives them.
float demFloat(double value);
// The text of a buffer of any character type as the 8-bit characters of a
// record, up to its terminator.
std::string demSingleByteText(const Imbra::StringBuffer& text);
// The characters with trailing blanks removed.
std::string demTextField(const char* field, int width);

// Angle text after "LAT::" or "LONG::": up to three numbers (degrees,
// minutes, seconds, degrees required), negative when the degrees are or when
// the first character after the numbers is 'S' (latitude) or 'W' (longitude).
// False when no degrees can be read.
bool parseDemAngleText(const std::string& text, bool latitude, double& degrees);
// Whole degrees (truncated toward zero, keeping the sign), whole minutes and
// the seconds left, both of the absolute fraction.
void splitDemDegrees(double degrees, int& wholeDegrees, int& minutes, double& seconds);

// The decimal text; '*' when the value needs more than width characters.
void formatDemInteger(char* field, int width, int64_t value);
// Fixed form (F) with the given decimals, rounded half up.
void formatDemFixed(char* field, int width, int decimals, double value);
// Exponent form (E or D, the letter given): a mantissa 0.1 <= |m| < 1 with the
// decimals, then the letter, the exponent's sign and at least two digits.
// Up to a third of the decimals are dropped to make a long value fit.
void formatDemExponent(char* field, int width, int decimals, double value, char letter);
// The text's characters up to width, then blanks.
void formatDemText(char* field, int width, const std::string& text);

#endif
