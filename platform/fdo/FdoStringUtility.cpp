/*
 * Converts text between UTF-8 bytes and UTF-16 units by way of single code points. The public
 * overloads funnel into two loops, one per direction, which decode a code point and hand it to a
 * helper that appends it in the other encoding. A malformed sequence or an unpaired surrogate
 * becomes U+FFFD, so the helpers receive valid code points and need no checks.
 */
#include "platform/fdo/FdoStringUtility.h"

#include <cstring>

namespace {

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        // Removing 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 gives 0xF600, whose top
        // bits 0x3D make 0xD83D and whose low bits 0x200 make 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u16string FdoStringUtility::Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        size_t extra;
        char32_t c;
        char32_t minimum;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, minimum = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= extra && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (s[i + k] & 0x3F);
        // k stops at the first byte that is not a continuation, so E2 82 41 gives one U+FFFD and
        // reading goes on at 41. The minimum refuses overlong forms such as C0 80, which would
        // otherwise decode to zero.
        if (k <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i += k;  // skip the lead byte and the continuation bytes that came with it
            continue;
        }
        AppendUtf16(out, c);
        i += k;
    }
    return out;
}

std::u16string FdoStringUtility::Utf8ToUtf16(const char* text)
{
    return text ? Utf8ToUtf16(std::string(text)) : std::u16string();
}

void FdoStringUtility::Utf16ToUtf8(const char16_t* text, size_t n, std::string& out)
{
    out.clear();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        // A high surrogate is joined with the next unit only when that is a low one. The bound i +
        // 1 < n is tested first, so a high surrogate that ends the text becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
}

std::string FdoStringUtility::Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    Utf16ToUtf8(text.data(), text.size(), out);
    return out;
}

std::string FdoStringUtility::Utf16ToUtf8(const FdoString* text)
{
    std::string out;
    if (text)
        Utf16ToUtf8(text, std::char_traits<char16_t>::length(text), out);
    return out;
}
