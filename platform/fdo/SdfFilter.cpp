/*
 * Parses a filter text into a property name and a typed literal, moving one index from left to
 * right through name, equals sign and literal. Blank text yields the default filter with no
 * condition. Text that departs from this form, including anything left over after the literal,
 * ends in a thrown command exception that quotes the whole filter.
 */
#include "platform/fdo/SdfFilter.h"

#include <cerrno>
#include <cstdlib>

#include "platform/fdo/FdoException.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9'); }

[[noreturn]] void Refuse(const std::u16string& text)
{
    throw FdoCommandException::Create(u"unsupported filter: " + text);
}

// Reads a literal delimited by quote, where a doubled quote stands for one.
bool ReadQuoted(const std::u16string& s, size_t& i, char16_t quote, std::u16string& out)
{
    // On entry i is at the opening quote; on success it is just past the closing one. The literal
    // 'it''s' puts it's into out.
    ++i;
    for (; i < s.size(); ++i) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                out.push_back(quote);
                ++i;
            } else {
                ++i;
                return true;
            }
        } else {
            out.push_back(s[i]);
        }
    }
    return false;
}

}  // namespace

SdfFilter SdfFilter::Parse(const std::u16string& s)
{
    SdfFilter filter;
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && IsSpace(s[i]))
            ++i;
    };
    skip();
    if (i == s.size())
        return filter;

    if (s[i] == u'"') {
        if (!ReadQuoted(s, i, u'"', filter.property) || filter.property.empty())
            Refuse(s);
    } else if (IsNameStart(s[i])) {
        size_t start = i;
        while (i < s.size() && IsNameChar(s[i]))
            ++i;
        filter.property = s.substr(start, i - start);
    } else {
        Refuse(s);
    }
    skip();
    if (i == s.size() || s[i] != u'=')
        Refuse(s);
    ++i;
    skip();
    if (i == s.size())
        Refuse(s);
    if (s[i] == u'\'') {
        if (!ReadQuoted(s, i, u'\'', filter.text))
            Refuse(s);
        filter.literal = Literal::Text;
    } else {
        size_t start = i;
        while (i < s.size() && !IsSpace(s[i]))
            ++i;
        std::string number;
        // Limiting the characters first keeps out forms that strtod would accept, such as inf, nan
        // and 0x10, and makes the cast to char lossless.
        for (size_t k = start; k < i; ++k) {
            char16_t c = s[k];
            if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
                Refuse(s);
            number.push_back(static_cast<char>(c));
        }
        char* end = nullptr;
        errno = 0;
        // The text 12 is an integer; 1.5 stops strtoll at the dot and is read again as a real. A
        // whole number too large for 64 bits sets errno and also becomes a real. errno is cleared
        // first because a successful call leaves an old value in place.
        long long integer = std::strtoll(number.c_str(), &end, 10);
        if (!number.empty() && *end == '\0' && errno == 0) {
            filter.literal = Literal::Integer;
            filter.integer = integer;
        } else {
            errno = 0;
            double real = std::strtod(number.c_str(), &end);
            if (number.empty() || *end != '\0' || errno != 0)
                Refuse(s);
            filter.literal = Literal::Real;
            filter.real = real;
        }
    }
    skip();
    if (i != s.size())
        Refuse(s);
    return filter;
}
