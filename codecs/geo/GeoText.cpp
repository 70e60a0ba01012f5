/*
 * Splits header text into tokens, compares names and reads numbers, with no state kept between
 * calls. Both number readers first pass through numberStart and then from_chars, which ignores the
 * locale, stops at the first character that does not fit and reports range errors instead of
 * wrapping. For real numbers that error does not tell too large from too small, so isHugeMagnitude
 * decides from the digits, using decimalInteger for the exponent.
 */
#include "codecs/geo/GeoText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace GeoText {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Skips white space and a plus sign (from_chars takes only a minus).
std::string_view numberStart(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && isWhiteSpace(text[at]))
        ++at;
    text.remove_prefix(at);
    // The plus stays when a minus follows, so "+-5" holds no number and gives 0 rather than -5.
    if (!text.empty() && text[0] == '+' && (text.size() < 2 || text[1] != '-'))
        text.remove_prefix(1);
    return text;
}

// Whether the digits of an out-of-range real number make it huge (else tiny):
// its decimal exponent, from the digits before the point and the exponent.
bool isHugeMagnitude(std::string_view text)
{
    size_t at = text.empty() || text[0] != '-' ? 0 : 1;
    int64_t exponent = 0;
    bool leadingZeros = true;
    bool afterPoint = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0')
                leadingZeros = false;
            // Counts the decimal exponent of the first nonzero digit: "123.4" gives 3 and "0.001"
            // gives -2. Zeros ahead of that digit count only after the point.
            if (!afterPoint && !leadingZeros)
                ++exponent;
            else if (afterPoint && leadingZeros)
                --exponent;
        } else {
            break;
        }
    }
    // decimalInteger clamps to the int range, so a very long exponent cannot overflow the 64-bit
    // sum. "12e400" gives 2 + 400 = 402, huge; "0.001e-400" gives -402, tiny.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
        exponent += decimalInteger(text.substr(at + 1));
    return exponent > 0;
}

} // namespace

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isWhiteSpace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }

std::vector<std::string> splitAtBlanks(const char* text, size_t length)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < length) {
        while (at < length && isBlank(text[at]))
            ++at;
        const size_t start = at;
        while (at < length && !isBlank(text[at]))
            ++at;
        // Separators at the end of the text leave start at the length; without this test they
        // would add an empty token.
        if (at > start)
            tokens.emplace_back(text + start, at - start);
    }
    return tokens;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && isLeadingPartIgnoringCase(a, b);
}

bool isLeadingPartIgnoringCase(std::string_view part, std::string_view whole)
{
    // Keeps the loop inside whole; an empty part passes and matches everything.
    if (part.size() > whole.size())
        return false;
    for (size_t i = 0; i < part.size(); ++i)
        if (lowerAscii(part[i]) != lowerAscii(whole[i]))
            return false;
    return true;
}

int decimalInteger(std::string_view text)
{
    text = numberStart(text);
    // Wider than int, so 3000000000 is still read exactly and then clamped below.
    long long value = 0;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Here the number exceeds even long long and value was not set, so only the sign tells which
    // limit to return.
    if (result.ec == std::errc::result_out_of_range)
        return !text.empty() && text[0] == '-' ? INT_MIN : INT_MAX;
    if (result.ec != std::errc())
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double realNumber(std::string_view text)
{
    text = numberStart(text);
    double value = 0;
    const std::from_chars_result result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = !text.empty() && text[0] == '-';
        const double magnitude = isHugeMagnitude(text) ? std::numeric_limits<double>::infinity() : 0.0;
        // The sign is kept for zero as well: "-1e400" gives minus infinity and "-1e-400" gives
        // -0.0.
        return negative ? -magnitude : magnitude;
    }
    return result.ec == std::errc() ? value : 0.0;
}

} // namespace GeoText
