/*
 * Steps through zero-terminated text by line, number or word. The read functions take the cursor
 * by reference, move it past what they consumed and leave it in place when they return false, so a
 * caller can try another reading at the same spot. Both number readers share numberDigits for
 * white space and sign.
 */
#include "imbra/codec/CompanionText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

const char* nextTextLine(const char* text)
{
    if (!text)
        return nullptr;
    // A carriage return counts as a line end only when no line feed is left anywhere in the text:
    // from "a\rb\nc" the next line is "c".
    const char* end = std::strchr(text, '\n');
    if (!end)
        end = std::strchr(text, '\r');
    if (!end)
        return nullptr;
    ++end;
    // Blank lines are skipped with the run. After a final line end the result points at the
    // terminating zero and is not null.
    while (*end == '\n' || *end == '\r')
        ++end;
    return end;
}

bool readTextLine(const char*& cursor, char* line, int room)
{
    if (!cursor || *cursor == '\0' || !line || room < 1)
        return false;
    int length = 0;
    while (*cursor != '\0' && *cursor != '\n') {
        // Characters beyond room - 1 are dropped but still consumed, so the next call starts on
        // the next line.
        if (*cursor != '\r' && length < room - 1)
            line[length++] = *cursor;
        ++cursor;
    }
    line[length] = '\0';
    if (*cursor == '\n')
        ++cursor;
    return true;
}

namespace {

bool isScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Past the white space and the one optional sign before a number; null for
// a null cursor and for a doubled sign.
const char* numberDigits(const char* cursor, bool& negative)
{
    if (!cursor)
        return nullptr;
    const char* p = cursor;
    while (isScanSpace(*p))
        ++p;
    // from_chars takes no leading plus sign; a C conversion does.
    negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        // from_chars takes a minus sign itself, so "+-5" would otherwise pass as a number.
        if (*p == '+' || *p == '-')
            return nullptr;
    }
    return p;
}

} // namespace

bool readTextDouble(const char*& cursor, double& value)
{
    bool negative = false;
    const char* p = numberDigits(cursor, negative);
    if (!p)
        return false;
    double parsed = 0;
    std::from_chars_result result = std::from_chars(p, p + std::strlen(p), parsed, std::chars_format::general);
    // from_chars also accepts "inf" and "nan"; the finite test turns them away.
    if (result.ec != std::errc() || !std::isfinite(parsed))
        return false;
    value = negative ? -parsed : parsed;
    cursor = result.ptr;
    return true;
}

bool readTextInteger(const char*& cursor, int& value)
{
    bool negative = false;
    const char* p = numberDigits(cursor, negative);
    if (!p)
        return false;
    long long parsed = 0;
    std::from_chars_result result = std::from_chars(p, p + std::strlen(p), parsed);
    if (result.ec != std::errc())
        return false;
    if (negative)
        parsed = -parsed;
    // Tested after the sign is applied, so "-2147483648" passes although its digits alone exceed
    // INT_MAX.
    if (parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    cursor = result.ptr;
    return true;
}

bool readTextWord(const char*& cursor, char* word, int room)
{
    if (!cursor || !word || room < 1)
        return false;
    const char* p = cursor;
    while (isScanSpace(*p))
        ++p;
    if (*p == '\0')
        return false;
    int length = 0;
    // An overlong word is passed over whole: with room 4, "metres" stores "met" and the cursor
    // stops after the "s".
    for (; *p != '\0' && !isScanSpace(*p); ++p)
        if (length < room - 1)
            word[length++] = *p;
    word[length] = '\0';
    cursor = p;
    return true;
}
