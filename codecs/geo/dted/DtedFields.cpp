/*
 * Turns the fixed-width character fields of DTED header records into numbers, texts, dates and
 * angles. The functions work from a pointer and a width and keep no state; number conversion goes
 * through GeoText. A date or angle of an unsupported width comes back with its default values, not
 * as an error.
 */
#include "codecs/geo/dted/DtedFields.h"

#include <string_view>

#include "codecs/geo/GeoText.h"

double DtedAngle::arcSeconds() const
{
    // 10 degrees 30 minutes west gives -(36000 + 1800) = -37800. Without a known hemisphere letter
    // the value stays positive.
    const double value = degrees * 3600.0 + minutes * 60.0 + seconds;
    return hemisphere == West || hemisphere == South ? -value : value;
}

namespace DtedFields {

namespace {

std::string_view field(const char* bytes, int width) { return std::string_view(bytes, static_cast<size_t>(width)); }

int hemisphereOf(char letter)
{
    switch (letter) {
    case 'W': return DtedAngle::West;
    case 'E': return DtedAngle::East;
    case 'N': return DtedAngle::North;
    case 'S': return DtedAngle::South;
    default: return DtedAngle::NoHemisphere;
    }
}

} // namespace

int integer(const char* bytes, int width) { return GeoText::decimalInteger(field(bytes, width)); }
double real(const char* bytes, int width) { return GeoText::realNumber(field(bytes, width)); }

std::string text(const char* bytes, int width)
{
    std::string out;
    // The width is tested first, so a field that fills its width without a zero byte is not read
    // past its end.
    for (int i = 0; i < width && bytes[i] != '\0'; ++i)
        out += bytes[i];
    return out;
}

DtedDate yearAndMonth(const char* bytes, int width)
{
    DtedDate date;
    if (width == 4) {
        date.year = integer(bytes, 2);
        date.month = integer(bytes + 2, 2);
    }
    return date;
}

DtedAngle angle(const char* bytes, int width)
{
    DtedAngle angle;
    // Digits of the degrees (2 for latitudes, 3 for longitudes) and of the seconds.
    int degreeDigits = 0, secondDigits = 0;
    switch (width) {
    case 7:
        degreeDigits = 2;
        secondDigits = 2;
        break;
    case 8:
        degreeDigits = 3;
        secondDigits = 2;
        break;
    case 9:
        degreeDigits = 2;
        secondDigits = 4;
        break;
    case 10:
        degreeDigits = 3;
        secondDigits = 4;
        break;
    default: return angle;
    }
    angle.degrees = integer(bytes, degreeDigits);
    angle.minutes = integer(bytes + degreeDigits, 2);
    // Two digits are whole seconds, four characters carry a decimal: 423015N ends in 15 seconds,
    // 423015.5N in 15.5.
    angle.seconds = secondDigits == 2 ? integer(bytes + degreeDigits + 2, 2) : real(bytes + degreeDigits + 2, 4);
    angle.hemisphere = hemisphereOf(bytes[width - 1]);
    return angle;
}

bool isNumeric(const char* bytes, int width)
{
    bool digit = false;
    bool point = false;
    for (int i = 0; i < width; ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else if (!(c == ' ' || ((c == '+' || c == '-') && i == 0)))
            return false;
    }
    // Four blanks pass the loop but hold no digit, so they are not a number; "-12 " is one.
    return digit;
}

} // namespace DtedFields
