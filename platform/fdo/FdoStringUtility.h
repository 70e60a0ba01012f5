#pragma once
// Conversions between the process's multibyte text (UTF-8 on this platform)
// and the API's UTF-16 text. Malformed input bytes become U+FFFD, so no text
// is refused and nothing is lost silently beyond the broken bytes.

#include <cstddef>
#include <string>

#include "platform/fdo/FdoTypes.h"

class FdoStringUtility {
public:
    static std::u16string Utf8ToUtf16(const std::string& text);
    static std::u16string Utf8ToUtf16(const char* text);   // null gives an empty text
    static std::string Utf16ToUtf8(const std::u16string& text);
    static std::string Utf16ToUtf8(const FdoString* text); // null gives an empty text
    // The n UTF-16 units as UTF-8 in out, which keeps its storage.
    static void Utf16ToUtf8(const char16_t* text, size_t n, std::string& out);
};
