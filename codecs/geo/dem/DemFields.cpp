/*
 * Converts between fixed-width character fields and numbers, text and angles. On the reading side,
 * demRealField and parseDemAngleText both rest on readDecimal, which rewrites the number it finds
 * into a form std::from_chars accepts. On the writing side, the number writers build the complete
 * text first and hand it to placeRight, so a number too long for its field becomes stars.
 * formatDemFixed and formatDemExponent share fixedText, which does the rounding. No state is kept
 * between calls.
 */
#include "codecs/geo/dem/DemFields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "imbra/core/StringBuffer.h"

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A negative width counts as 0, since the cast to size_t would turn it into a huge length.
void fillStars(char* field, int width) { std::memset(field, '*', static_cast<size_t>(std::max(width, 0))); }

// Places text right-justified in a field of blanks; stars when it is too long.
void placeRight(char* field, int width, const std::string& text)
{
    if (width <= 0)
        return;
    if (static_cast<int>(text.size()) > width) {
        fillStars(field, width);
        return;
    }
    std::memset(field, ' ', static_cast<size_t>(width));
    std::memcpy(field + width - static_cast<int>(text.size()), text.data(), text.size());
}

// Exponents up to 18 fit in 64 bits and 19 would overflow; the callers check their width or
// decimals before calling.
int64_t powerOfTen(int exponent)
{
    int64_t p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// The decimal number at the start of text (after white space), as a C
// decimal conversion reads it but with D or d allowed for the exponent;
// 0 when there is no digit. used is the number of characters taken.
double readDecimal(const char* text, int length, int& used)
{
    int at = 0;
    while (at < length && isWhite(text[at]))
        ++at;
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::string digits;
    int wholeDigits = 0;
    while (at < length && isDigit(text[at])) {
        digits += text[at++];
        ++wholeDigits;
    }
    std::string fraction;
    if (at < length && text[at] == '.') {
        ++at;
        while (at < length && isDigit(text[at]))
            fraction += text[at++];
    }
    // This is the end of the number without an exponent. It moves on only when the exponent has a
    // digit, so "12E" reads 12 with 2 characters used.
    used = at;
    if (digits.empty() && fraction.empty()) {
        used = 0;
        return 0.0;
    }
    long exponent = 0;
    // strchr also finds the terminating null of its list, so a null character in the field has to
    // be excluded separately.
    if (at < length && std::strchr("EeDd", text[at]) && text[at] != '\0') {
        int e = at + 1;
        bool negativeExponent = false;
        if (e < length && (text[e] == '+' || text[e] == '-'))
            negativeExponent = text[e++] == '-';
        if (e < length && isDigit(text[e])) {
            while (e < length && isDigit(text[e])) {
                // The cap keeps a long run of exponent digits from overflowing.
                exponent = std::min(exponent * 10 + (text[e] - '0'), 100000L);
                ++e;
            }
            if (negativeExponent)
                exponent = -exponent;
            used = e;
        }
    }
    // std::from_chars takes neither a leading plus sign nor a D exponent, so the number is rebuilt
    // without its sign: "0.125D+03" becomes "0.125e3" and ".5" becomes "0.5e0".
    const std::string normal = (digits.empty() ? "0" : digits) + "." + fraction + "e" + std::to_string(exponent);
    double value = 0.0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // On this error from_chars leaves value untouched, so the result is chosen by magnitude: 1E400
    // gives 400 + 1 > 0 and infinity, 1E-400 gives -400 + 1 and zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as a C conversion gives.
        const bool huge = exponent + wholeDigits > 0;
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

} // namespace

bool isNumericDemField(const char* field, int width)
{
    bool digit = false;
    for (int i = 0; i < width; ++i) {
        const char c = field[i];
        if (isDigit(c))
            digit = true;
        else if (!isWhite(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return digit;
}

// A field of width 0 counts as blank.
bool isBlankDemField(const char* field, int width)
{
    for (int i = 0; i < width; ++i)
        if (!isWhite(field[i]))
            return false;
    return true;
}

int demIntegerField(const char* field, int width)
{
    int at = 0;
    while (at < width && isWhite(field[at]))
        ++at;
    bool negative = false;
    if (at < width && (field[at] == '+' || field[at] == '-'))
        negative = field[at++] == '-';
    int64_t value = 0;
    while (at < width && isDigit(field[at])) {
        // The cap is one above the largest int, so that the smallest int can still be reached
        // after negation and no digit count overflows 64 bits. "99999999999" stops at 2147483648
        // and is clamped to 2147483647 below; with a minus sign it gives -2147483648.
        value = std::min<int64_t>(value * 10 + (field[at++] - '0'), int64_t(std::numeric_limits<int>::max()) + 1);
    }
    if (negative)
        value = -value;
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double demRealField(const char* field, int width)
{
    int used = 0;
    return readDecimal(field, width, used);
}

float demFloat(double value)
{
    // Halfway between the largest float and 2^128: nearer values round to the largest float.
    const double halfway = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // Converting a double outside the float range is undefined in C++, so such values are settled
    // here. A NaN fails the comparison and takes the plain conversion.
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
        const float limit =
            std::fabs(value) < halfway ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
        return value < 0 ? -limit : limit;
    }
    return static_cast<float>(value);
}

std::string demSingleByteText(const Imbra::StringBuffer& text)
{
    Imbra::StringBuffer bytes;
    Imbra::convertCharacterType(text, bytes, Imbra::StringBuffer::AnsiText);
    const char* data = reinterpret_cast<const char*>(bytes.data());
    if (!data)
        return std::string();
    return std::string(data, strnlen(data, static_cast<size_t>(std::max(bytes.length(), 0))));
}

// Trailing null characters are removed along with the blanks, while leading blanks stay. A field
// of nothing else gives an empty string.
std::string demTextField(const char* field, int width)
{
    int end = width;
    while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0'))
        --end;
    return std::string(field, static_cast<size_t>(std::max(end, 0)));
}

// Takes up to three numbers, adds them as degrees, minutes and seconds, and applies the sign last:
// "LAT:: 45 30 0 S" gives 45 + 30/60 = 45.5, then -45.5. The prefix is optional, and degrees is
// left unchanged when the result is false.
bool parseDemAngleText(const std::string& text, bool latitude, double& degrees)
{
    const char* prefix = latitude ? "LAT::" : "LONG::";
    size_t at = text.compare(0, std::strlen(prefix), prefix) == 0 ? std::strlen(prefix) : 0;
    double parts[3] = {0.0, 0.0, 0.0};
    bool negativeDegrees = false;
    int found = 0;
    while (found < 3) {
        size_t start = at;
        while (start < text.size() && isWhite(text[start]))
            ++start;
        size_t end = start;
        bool digit = false;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '+' || text[end] == '-' || text[end] == '.')) {
            digit = digit || isDigit(text[end]);
            ++end;
        }
        if (end == start || !digit)
            break;
        int used = 0;
        parts[found] = readDecimal(text.data() + start, static_cast<int>(end - start), used);
        // The character is tested as well as the value because -0.0 < 0 is false: "-0 30 0" has to
        // give -0.5.
        if (found == 0)
            negativeDegrees = text[start] == '-' || parts[0] < 0;
        ++found;
        at = end;
    }
    if (found == 0)
        return false;
    double value = std::fabs(parts[0]) + std::fabs(parts[1]) / 60.0 + std::fabs(parts[2]) / 3600.0;
    // An angle whose whole degrees do not fit an integer is no angle.
    if (!std::isfinite(value) || value > 1e9)
        return false;
    // at still stands after the last number accepted, so the next character that is not white
    // space is the hemisphere letter. A minus sign and a letter together negate just once.
    while (at < text.size() && isWhite(text[at]))
        ++at;
    const char hemisphere = at < text.size() ? text[at] : '\0';
    if (negativeDegrees || hemisphere == (latitude ? 'S' : 'W'))
        value = -value;
    degrees = value;
    return true;
}

// 45.5625 gives 45 degrees; 0.5625 * 60 = 33.75 leaves 33 minutes, and 0.75 * 60 leaves 45
// seconds.
void splitDemDegrees(double degrees, int& wholeDegrees, int& minutes, double& seconds)
{
    const double whole = std::trunc(degrees);
    const double clamped =
        std::clamp(whole, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    // An infinity has been clamped to an int limit by now, so this test catches NaN, which becomes
    // 0. Minutes and seconds are 0 for both.
    wholeDegrees = std::isfinite(clamped) ? static_cast<int>(clamped) : 0;
    const double fraction = std::isfinite(degrees) ? std::fabs(degrees - whole) * 60.0 : 0.0;
    minutes = static_cast<int>(std::trunc(fraction));
    seconds = (fraction - minutes) * 60.0;
}

void formatDemInteger(char* field, int width, int64_t value)
{
    if (width <= 0)
        return;
    // A 64-bit integer has at most 19 digits, so wider fields need no test, and powerOfTen stays
    // within its range. A minus sign costs one place: width 4 holds 9999 and -999, but neither
    // 10000 nor -1000.
    const bool tooLarge = width < 19 && value >= powerOfTen(width);
    const bool tooSmall = value < 0 && (width < 2 || (width < 20 && value <= -powerOfTen(width - 1)));
    if (tooLarge || tooSmall) {
        fillStars(field, width);
        return;
    }
    placeRight(field, width, std::to_string(value));
}

namespace {

// The fixed-form text of value with the decimals; empty when it cannot be written.
std::string fixedText(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > 18)
        return std::string();
    const int64_t scale = powerOfTen(decimals);
    // Rounding works on the absolute value, so halves move away from zero: -0.125 with 2 decimals
    // gives 12.5 + 0.5 = 13 and the text "-0.13".
    const double rounded = std::floor(std::fabs(value) * double(scale) + 0.5);
    // Larger results would not fit the 64-bit integer they are cast to.
    if (!(rounded < 9.0e18))
        return std::string();
    const int64_t all = static_cast<int64_t>(rounded);
    std::string fraction = std::to_string(all % scale);
    // Restores the leading zeros lost in the remainder: 3.05 with 2 decimals has all = 305, and
    // 305 % 100 = 5 must become "05".
    fraction.insert(0, static_cast<size_t>(decimals) - std::min(fraction.size(), size_t(decimals)), '0');
    // With no decimals the remainder is still written as "0"; clearing it leaves a number that
    // ends in its point, such as "2.".
    if (decimals == 0)
        fraction.clear();
    return (value < 0 ? "-" : "") + std::to_string(all / scale) + "." + fraction;
}

} // namespace

void formatDemFixed(char* field, int width, int decimals, double value)
{
    const std::string text = fixedText(value, decimals);
    if (text.empty())
        fillStars(field, width);
    else
        placeRight(field, width, text);
}

void formatDemExponent(char* field, int width, int decimals, double value, char letter)
{
    if (!std::isfinite(value) || decimals < 0) {
        fillStars(field, width);
        return;
    }
    double mantissa = 0.0;
    int exponent = 0;
    if (value != 0.0) {
        // One more than the usual power of ten, which puts the mantissa below 1: 125 has log10 of
        // about 2.1, so the exponent is 3 and the mantissa 0.125. Zero skips this, as it has no
        // logarithm.
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
        mantissa = value / std::pow(10.0, exponent);
        // log10 may land a step off for values next to a power of ten.
        if (std::fabs(mantissa) >= 1.0) {
            mantissa /= 10.0;
            ++exponent;
        } else if (std::fabs(mantissa) < 0.1) {
            mantissa *= 10.0;
            --exponent;
        }
    }
    const int droppable = static_cast<int>(0.34 * decimals);
    // The second round serves a mantissa that rounded up to 1. 99.99 with 3 decimals first gives
    // "1.000"; then 0.09999 with exponent 3 rounds to "0.100". The lengths are worked out again
    // because the exponent may have gained a digit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int exponentDigits = std::max<int>(2, static_cast<int>(std::to_string(std::abs(exponent)).size()));
        int places = decimals;
        const int exponentLength = 2 + exponentDigits;
        const int sign = mantissa < 0 ? 1 : 0;
        // The 2 counts the "0." before the decimals. With 6 decimals, -0.125 needs 6 + 2 + 1 + 4 =
        // 13 characters; in a field of 12 one decimal is dropped, of the 2 that may go.
        while (places + 2 + sign + exponentLength > width && decimals - places < droppable)
            --places;
        if (places + 2 + sign + exponentLength > width) {
            fillStars(field, width);
            return;
        }
        std::string text = fixedText(mantissa, places);
        // A mantissa that rounds up to 1 moves one place to the exponent.
        if (text.empty() || text.compare(sign, 2, "0.") != 0) {
            mantissa /= 10.0;
            ++exponent;
            continue;
        }
        std::string digits = std::to_string(std::abs(exponent));
        digits.insert(0, static_cast<size_t>(exponentDigits) - digits.size(), '0');
        text += letter;
        text += exponent < 0 ? '-' : '+';
        text += digits;
        placeRight(field, width, text);
        return;
    }
    fillStars(field, width);
}

// Unlike the numbers, a text that is too long is cut at the width and gives no stars.
void formatDemText(char* field, int width, const std::string& text)
{
    if (width <= 0)
        return;
    std::memset(field, ' ', static_cast<size_t>(width));
    std::memcpy(field, text.data(), std::min(text.size(), static_cast<size_t>(width)));
}
