/*
 * Validates dates and converts them to and from text with fixed character positions. FromText
 * collects the parts in a scratch value and hands it over only once IsValid accepts it, so a
 * failed parse leaves the caller's value untouched. ToText does no checking and relies on being
 * given a valid value.
 */
#include "platform/fdo/FdoDateTime.h"

#include <cmath>
#include <cstdio>

namespace {

bool IsLeapYear(FdoInt32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table; IsValid tests it before making
// this call.
FdoInt32 DaysInMonth(FdoInt32 year, FdoInt32 month)
{
    static const FdoInt32 days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The count digits at text[at] as a number.
bool Number(const std::string& text, std::size_t at, std::size_t count, FdoInt32& value)
{
    if (at + count > text.size())
        return false;
    // After a failure value may hold the digits read before the bad character, so it counts only
    // when the result is true.
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

bool FdoDateTime::IsValid() const
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // A date alone must have all three time parts negative; a minute without an hour is invalid.
    if (!HasTime())
        return minute < 0 && seconds < 0;
    return hour <= 23 && minute >= 0 && minute <= 59 && seconds >= 0 && seconds < 60;
}

std::string FdoDateTime::ToText() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    if (!HasTime())
        return text;
    char time[40];
    std::snprintf(time, sizeof time, "T%02d:%02d:%02d", hour, minute, static_cast<int>(seconds));
    std::string fraction;
    // For 5.25 seconds the part prints as "0.250000"; dropping the leading 0 and the trailing
    // zeros leaves ".25". A part too small for six decimals leaves just ".", which the return line
    // discards.
    const double part = seconds - std::floor(seconds);
    if (part > 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%.6f", part); // "0.250000"
        fraction = digits + 1;
        fraction.erase(fraction.find_last_not_of('0') + 1);
    }
    return text + std::string(time) + (fraction == "." ? std::string() : fraction);
}

bool FdoDateTime::FromText(const std::string& text, FdoDateTime& value)
{
    FdoDateTime parsed;
    // The length is tested before the separators are indexed, so short text fails without reading
    // past its end.
    if (!Number(text, 0, 4, parsed.year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !Number(text, 5, 2, parsed.month) || !Number(text, 8, 2, parsed.day))
        return false;
    if (text.size() > 10) {
        FdoInt32 whole = 0;
        if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
            !Number(text, 11, 2, parsed.hour) || !Number(text, 14, 2, parsed.minute) || !Number(text, 17, 2, whole))
            return false;
        parsed.seconds = whole;
        if (text.size() > 19) {
            FdoInt32 digits = 0;
            const std::size_t count = text.size() - 20;
            if (text[19] != '.' || count < 1 || count > 6 || !Number(text, 20, count, digits))
                return false;
            // The digits are scaled by how many there are: ".25" reads as 25 over 10 squared, or
            // 0.25.
            parsed.seconds += digits / std::pow(10.0, static_cast<double>(count));
        }
    }
    if (!parsed.IsValid())
        return false;
    value = parsed;
    return true;
}

bool FdoDateTime::operator==(const FdoDateTime& other) const
{
    return year == other.year && month == other.month && day == other.day && hour == other.hour &&
           minute == other.minute && seconds == other.seconds;
}
