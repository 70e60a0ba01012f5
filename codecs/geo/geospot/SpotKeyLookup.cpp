/*
 * Finds values in line-based key and value text and passes them to the library's text readers. The
 * integer, word and double readers all go through spotKeyValue(), which returns a pointer into the
 * caller's text, so that text must outlive the pointer. Nothing is cached: each lookup scans from
 * the start, and the first matching line wins.
 */
#include "codecs/geo/geospot/SpotKeyLookup.h"

#include <cstring>

#include "imbra/codec/CompanionText.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the line begins with the key, letter case aside; stops at the
// text's terminator.
bool beginsWithKey(const char* line, const char* key, std::size_t length)
{
    // The terminator test comes first, so a key longer than the remaining text is not compared
    // beyond its end.
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] == '\0' || lowerAscii(line[i]) != lowerAscii(key[i]))
            return false;
    return true;
}

} // namespace

bool sameSpotWord(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    // Equal only if both words ended together; "bi" and "bil" differ here.
    return *a == *b;
}

const char* spotKeyValue(const char* text, const char* key)
{
    if (!text || !key)
        return nullptr;
    const std::size_t length = std::strlen(key);
    const char* found = nullptr;
    for (const char* line = text; !found;) {
        if (beginsWithKey(line, key, length)) {
            found = line;
            break;
        }
        const char* lineFeed = std::strchr(line, '\n');
        if (!lineFeed) {
            found = std::strstr(line, key);
            if (!found)
                return nullptr;
            break;
        }
        line = lineFeed + 1;
        // A text that ends in a line feed has no unfinished last line, so the anywhere search
        // above is not reached.
        if (*line == '\0')
            return nullptr;
    }
    // For "NBITS 8" this points at the blank after the key, and the steps below move on to "8".
    const char* value = found + length;
    // The separator, whatever it is; a key at the very end has no value.
    if (*value != '\0')
        ++value;
    while (*value == ' ')
        ++value;
    return value;
}

bool spotKeyInteger(const char* text, const char* key, int& value)
{
    const char* cursor = spotKeyValue(text, key);
    return cursor && readTextInteger(cursor, value);
}

bool spotKeyWord(const char* text, const char* key, char* word, int room)
{
    const char* cursor = spotKeyValue(text, key);
    return cursor && readTextWord(cursor, word, room);
}

bool spotKeyDouble(const char* text, const char* key, double& value)
{
    const char* cursor = spotKeyValue(text, key);
    return cursor && readTextDouble(cursor, value);
}
