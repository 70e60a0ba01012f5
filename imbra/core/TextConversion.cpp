/*
 * Converts text between UTF-16, UTF-8 and the multibyte encoding of the current locale, with
 * UTF-16 as the meeting point. Text leaves a StringBuffer through byteText() or utf16Text(),
 * travels as a standard string without its terminator, and goes back through setByteText() or
 * setUtf16Text(), which add one. Malformed input does not stop a conversion; a substitute
 * character takes its place. The multibyte routes depend on the locale in force at the call, so
 * the same bytes can give other text after a locale change.
 */
#include "imbra/core/TextConversion.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace Imbra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Values from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
// 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The caller has to rule out values above
// 0x10FFFF, for which the first unit would leave the high-surrogate range.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Each continuation byte carries six bits and the lead byte the rest: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Calls visit for every code point of the UTF-16 text; lone surrogates are
// replaced.
template <class Visit>
void forEachCodePoint(const std::u16string& text, Visit visit)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate is joined only when a low one follows: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600. Otherwise this one unit is replaced and the next is judged by itself.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        visit(c);
    }
}

// Bytes of a byte-text buffer up to its first zero byte.
std::string byteText(const StringBuffer& buffer)
{
    if (!buffer.data())
        return std::string();
    const char* bytes = reinterpret_cast<const char*>(buffer.data());
    return std::string(bytes, strnlen(bytes, static_cast<size_t>(buffer.length())));
}

std::u16string multibyteToUtf16(const std::string& text)
{
    std::u16string out;
    std::mbstate_t state{};
    size_t i = 0;
    while (i < text.size()) {
        wchar_t wide = 0;
        size_t used = std::mbrtowc(&wide, text.data() + i, text.size() - i, &state);
        // mbrtowc() answers -1 for an invalid sequence, -2 for one cut off by the end of the text
        // and 0 for a zero character. In each case one byte is taken and decoding resumes at the
        // next.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
            // A byte the locale does not know keeps its value, as in Latin-1.
            appendUtf16(out, static_cast<unsigned char>(text[i]));
            // After a failure the conversion state is unspecified or holds part of a character, so
            // it is cleared before the next byte.
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        char32_t c = static_cast<char32_t>(wide);
        appendUtf16(out, c > 0x10FFFF ? kReplacement : c);
        i += used;
    }
    return out;
}

std::string utf16ToMultibyte(const std::u16string& text)
{
    std::string out;
    std::mbstate_t state{};
    forEachCodePoint(text, [&](char32_t c) {
        char bytes[MB_LEN_MAX];
        size_t made = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        if (made == static_cast<size_t>(-1)) {
            out += '?';
            state = std::mbstate_t{};
        } else {
            out.append(bytes, made);
        }
    });
    return out;
}

void setByteText(StringBuffer& destination, const std::string& text,
                 StringBuffer::CharacterType type)
{
    destination.set(static_cast<int>(text.size() + 1),
                    reinterpret_cast<const unsigned char*>(text.c_str()), type);
}

void setUtf16Text(StringBuffer& destination, const std::u16string& text)
{
    // The length is in bytes and includes the zero unit that c_str() guarantees: two units of text
    // make 6 bytes.
    destination.set(static_cast<int>(2 * (text.size() + 1)),
                    reinterpret_cast<const unsigned char*>(text.c_str()), StringBuffer::Utf16Text);
}

bool isUtf16(StringBuffer::CharacterType type)
{
    return type == StringBuffer::Utf16Text || type == StringBuffer::WideText;
}

} // namespace

std::u16string utf8ToUtf16(const std::string& utf8)
{
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        unsigned char lead = s[i];
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes. Anything below it is an overlong form,
        // such as C0 80 for zero, and is replaced.
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (s[i + j] & 0x3F);
        }
        if (j <= static_cast<size_t>(extra) || c < minimum || c > 0x10FFFF ||
            (c >= 0xD800 && c < 0xE000)) {
            appendUtf16(out, kReplacement);
            // j counts the lead and the accepted continuation bytes, so the byte that broke the
            // sequence is read again as a new lead: E2 82 41 gives one U+FFFD and then the letter
            // A.
            i += j;
            continue;
        }
        appendUtf16(out, c);
        i += j;
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& utf16)
{
    std::string out;
    forEachCodePoint(utf16, [&](char32_t c) { appendUtf8(out, c); });
    return out;
}

std::u16string utf16Text(const StringBuffer& buffer)
{
    std::u16string out;
    if (!buffer.data())
        return out;
    size_t units = static_cast<size_t>(buffer.length()) / 2;
    const unsigned char* bytes = buffer.data();
    for (size_t i = 0; i < units; ++i) {
        char16_t unit;
        // The byte array promises no alignment for char16_t, hence the copy. An odd last byte was
        // dropped by the division above.
        std::memcpy(&unit, bytes + 2 * i, 2);
        if (unit == 0)
            break;
        out += unit;
    }
    return out;
}

StringBuffer utf16Buffer(const std::string& utf8)
{
    StringBuffer buffer;
    setUtf16Text(buffer, utf8ToUtf16(utf8));
    return buffer;
}

std::string utf8Text(const StringBuffer& buffer)
{
    switch (buffer.characterType()) {
    case StringBuffer::Utf16Text:
    case StringBuffer::WideText:
        return utf16ToUtf8(utf16Text(buffer));
    case StringBuffer::Utf8Text:
        return byteText(buffer);
    case StringBuffer::AnsiText:
    case StringBuffer::MultibyteText:
        return utf16ToUtf8(multibyteToUtf16(byteText(buffer)));
    }
    return std::string();
}

void convertTextBuffer(const StringBuffer& source, StringBuffer& destination,
                       StringBuffer::CharacterType target)
{
    // isEmpty() also covers a buffer of nothing but zero bytes, so a lone terminator keeps its own
    // type instead of taking the target's.
    if (source.isEmpty()) {
        destination.assign(source);
        return;
    }
    StringBuffer::CharacterType from = source.characterType();
    switch (target) {
    case StringBuffer::AnsiText:
    case StringBuffer::MultibyteText:
        // The result is tagged MultibyteText even when AnsiText was asked for, so the type has to
        // be read from the destination.
        if (from == StringBuffer::Utf16Text)
            setByteText(destination, utf16ToMultibyte(utf16Text(source)), StringBuffer::MultibyteText);
        else
            destination.assign(source);
        return;
    case StringBuffer::Utf8Text:
        if (from == StringBuffer::Utf16Text)
            setByteText(destination, utf16ToUtf8(utf16Text(source)), StringBuffer::Utf8Text);
        else
            destination.assign(source);
        return;
    case StringBuffer::Utf16Text:
        if (isUtf16(from))
            destination.assign(source);
        else if (from == StringBuffer::Utf8Text)
            setUtf16Text(destination, utf8ToUtf16(byteText(source)));
        else
            setUtf16Text(destination, multibyteToUtf16(byteText(source)));
        return;
    case StringBuffer::WideText:
        return;
    }
}

} // namespace Imbra
