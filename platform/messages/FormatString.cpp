/*
 * Holds one message text as UTF-16 and rewrites it in place, one placeholder per call. The
 * setArgument overloads tag their value with a kind and pass it to replace, which locates the
 * placeholder, formats the value and splices the result into the text. A conversion never reaches
 * snprintf as written: it is parsed, matched with the kind of value and rebuilt with a fitting
 * length modifier. A text must be set first, and a setArgument call that fails leaves it as it
 * was.
 */
#include "platform/messages/FormatString.h"

#include <cstdio>
#include <cstring>

#include "imbra/core/TextConversion.h"

namespace {

// Placeholders longer than this are refused, and so are formatted values
// longer than this (a huge width or precision).
constexpr size_t kPlaceholderLimit = 128;
constexpr int kFormattedLimit = 4096;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string unitsOf(const Imbra::StringBuffer& buffer)
{
    const int type = buffer.characterType();
    if (type == Imbra::StringBuffer::Utf16Text || type == Imbra::StringBuffer::WideText)
        return Imbra::utf16Text(buffer);
    return Imbra::utf8ToUtf16(Imbra::utf8Text(buffer));
}

std::u16string widen(const char* ascii)
{
    std::u16string out;
    for (; *ascii; ++ascii)
        out.push_back(static_cast<unsigned char>(*ascii));
    return out;
}

// A printf-style conversion split into its flags, width and precision and
// its conversion character; length modifiers are dropped, since the value's
// own type decides how it is passed.
struct Conversion {
    std::string flags;
    // -1 means not given, which differs from 0: a precision of 0 cuts a text to nothing.
    int width = -1;
    int precision = -1;
    char type = 0;
};

// Leaves i on the first character after the digits. The limit is tested at each digit, so a long
// run cannot overflow value; 4097 fails on its last digit and out keeps its old value.
bool readNumber(const std::string& s, size_t& i, int& out)
{
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return false;
    long value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = value * 10 + (s[i] - '0');
        if (value > kFormattedLimit)
            return false;
        ++i;
    }
    out = static_cast<int>(value);
    return true;
}

// Takes the parts in printf's order and needs exactly one character left at the end: "-8.3lf"
// gives flags "-", width 8, precision 3 and type f, while "dd" or an empty conversion is refused.
// A '*' is not taken as a width, so a conversion cannot ask for an argument that is not passed.
bool parseConversion(const std::string& s, Conversion& c)
{
    size_t i = 0;
    // strchr also finds the terminator of its list, so a zero character is excluded by hand.
    while (i < s.size() && std::strchr("-+ #0", s[i]) && s[i] != '\0')
        c.flags += s[i++];
    if (i < s.size() && s[i] >= '0' && s[i] <= '9' && !readNumber(s, i, c.width))
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        c.precision = 0;
        if (i < s.size() && s[i] >= '0' && s[i] <= '9' && !readNumber(s, i, c.precision))
            return false;
    }
    if (s.compare(i, 3, "I64") == 0 || s.compare(i, 3, "I32") == 0)
        i += 3;
    else
        while (i < s.size() && std::strchr("hlLwIjzt", s[i]) && s[i] != '\0')
            ++i;
    if (i + 1 != s.size())
        return false;
    c.type = s[i];
    return true;
}

std::string printfSpec(const Conversion& c, const char* length, char type)
{
    std::string spec = "%" + c.flags;
    if (c.width >= 0)
        spec += std::to_string(c.width);
    if (c.precision >= 0)
        spec += "." + std::to_string(c.precision);
    spec += length;
    spec += type;
    return spec;
}

// The length modifier in spec must suit T, since snprintf cannot check it: "ll" for the integers,
// none for double. The first call only measures, so an oversized result is refused before memory
// is taken for it.
template <typename T>
bool formatNumber(const std::string& spec, T value, std::u16string& out)
{
    const int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (needed < 0 || needed > kFormattedLimit)
        return false;
    std::string scratch(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(&scratch[0], scratch.size(), spec.c_str(), value);
    scratch.resize(static_cast<size_t>(needed));
    out = widen(scratch.c_str());
    return true;
}

} // namespace

struct FormatString::Placeholder {
    // Indexes into text_, valid until it changes: in "A %1!d!" begin is 2 and end is 7.
    size_t begin = 0;
    size_t end = 0;            // one past the placeholder
    bool bare = true;          // "%n" without a conversion
    std::string conversion;    // the text between the two '!'
};

bool FormatString::setText(const Imbra::StringBuffer& text)
{
    text_ = unitsOf(text);
    hasText_ = !text_.empty();
    if (!hasText_)
        text_.clear();
    return hasText_;
}

bool FormatString::getText(Imbra::StringBuffer& out) const
{
    if (!hasText_)
        return false;
    std::u16string units = text_;
    units.push_back(u'\0');
    out.set(static_cast<int>(units.size() * sizeof(char16_t)), reinterpret_cast<const unsigned char*>(units.data()),
            Imbra::StringBuffer::Utf16Text);
    return true;
}

// Looking for 1 in "%12 %1" passes over the match at 0, because a digit follows it, and finds the
// one at 4.
bool FormatString::findPlaceholder(int n, Placeholder& found) const
{
    if (n < 1)
        return false;
    const std::u16string pattern = u"%" + widen(std::to_string(n).c_str());
    for (size_t at = text_.find(pattern); at != std::u16string::npos; at = text_.find(pattern, at + 1)) {
        const size_t after = at + pattern.size();
        if (after < text_.size() && isDigit(text_[after]))
            continue;                   // the start of a longer number: not this placeholder
        found.begin = at;
        if (after >= text_.size() || text_[after] != u'!') {
            found.bare = true;
            found.end = after;
            return true;
        }
        // A '!' straight after the number opens a conversion; when it is not closed, or closed too
        // far on, the search ends instead of trying a later placeholder.
        const size_t close = text_.find(u'!', after + 1);
        if (close == std::u16string::npos || close + 1 - at >= kPlaceholderLimit)
            return false;
        found.bare = false;
        found.end = close + 1;
        found.conversion.clear();
        for (size_t i = after + 1; i < close; ++i) {
            if (text_[i] >= 0x80)
                return false;
            found.conversion += static_cast<char>(text_[i]);
        }
        return true;
    }
    return false;
}

// Changes text_ only in the last step, so a refusal leaves it whole. One call fills one
// occurrence: a text with "%1" twice needs two calls.
bool FormatString::replace(int n, ValueKind kind, long long integer, double real, const std::u16string& text)
{
    if (!hasText_)
        return false;
    Placeholder placeholder;
    if (!findPlaceholder(n, placeholder))
        return false;
    std::u16string formatted;
    if (placeholder.bare) {
        switch (kind) {
        case ValueKind::SignedInteger:
            formatted = widen(std::to_string(integer).c_str());
            break;
        case ValueKind::UnsignedInteger:
            formatted = widen(std::to_string(static_cast<unsigned long long>(integer)).c_str());
            break;
        case ValueKind::Real:
            // %g keeps six significant digits: 1234567.0 becomes 1.23457e+06.
            if (!formatNumber("%g", real, formatted))
                return false;
            break;
        case ValueKind::Text:
            formatted = text;
            break;
        }
    } else {
        Conversion c;
        if (!parseConversion(placeholder.conversion, c))
            return false;
        const bool integral = kind == ValueKind::SignedInteger || kind == ValueKind::UnsignedInteger;
        // The value is already a long long, so an unsigned 4294967295 stays positive under d.
        if (integral && std::strchr("di", c.type) && c.type != '\0') {
            if (!formatNumber(printfSpec(c, "ll", c.type), integer, formatted))
                return false;
        } else if (integral && std::strchr("uoxX", c.type) && c.type != '\0') {
            // A negative int shows its 32-bit pattern, as the unsigned conversions read it.
            const unsigned long long bits =
                kind == ValueKind::SignedInteger ? static_cast<unsigned int>(integer) : static_cast<unsigned long long>(integer);
            // An int of -1 under x gives ffffffff, where the full long long would give sixteen
            // f's.
            if (!formatNumber(printfSpec(c, "ll", c.type), bits, formatted))
                return false;
        } else if (kind == ValueKind::Real && std::strchr("fFeEgGaA", c.type) && c.type != '\0') {
            if (!formatNumber(printfSpec(c, "", c.type), real, formatted))
                return false;
        } else if (kind == ValueKind::Text && (c.type == 's' || c.type == 'S')) {
            // Texts are cut and padded here, counted in UTF-16 units: "5.2s" turns "abc" into
            // three spaces and "ab", and "-5.2s" puts the spaces after it.
            formatted = c.precision >= 0 ? text.substr(0, static_cast<size_t>(c.precision)) : text;
            if (c.width > static_cast<int>(formatted.size())) {
                const std::u16string pad(static_cast<size_t>(c.width) - formatted.size(), u' ');
                formatted = c.flags.find('-') != std::string::npos ? formatted + pad : pad + formatted;
            }
        } else {
            return false;               // a conversion that does not suit the value
        }
    }
    text_ = text_.substr(0, placeholder.begin) + formatted + text_.substr(placeholder.end);
    return true;
}

bool FormatString::setArgument(int n, int value) { return replace(n, ValueKind::SignedInteger, value, 0, {}); }
bool FormatString::setArgument(int n, unsigned int value) { return replace(n, ValueKind::UnsignedInteger, value, 0, {}); }
bool FormatString::setArgument(int n, double value) { return replace(n, ValueKind::Real, 0, value, {}); }
bool FormatString::setArgument(int n, unsigned short value) { return replace(n, ValueKind::SignedInteger, value, 0, {}); }

bool FormatString::setArgument(int n, const char16_t* value)
{
    // Null is refused and the placeholder stays, while an empty text removes it.
    if (!value)
        return false;
    return replace(n, ValueKind::Text, 0, 0, std::u16string(value));
}

bool FormatString::setArgument(int n, const Imbra::StringBuffer& value)
{
    return replace(n, ValueKind::Text, 0, 0, unitsOf(value));
}
