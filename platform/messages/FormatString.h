#ifndef PLATFORM_MESSAGES_FORMATSTRING_H
#define PLATFORM_MESSAGES_FORMATSTRING_H

// Fills the numbered placeholders of a message text with values. A
// placeholder is "%n", or "%n!conversion!" with a printf-style conversion
// without its percent sign ("%1!s! %2!d!"). "%1" never matches the start of
// "%12". A conversion must suit the value given for it: numbers take
// d, i, u, o, x, X or c (integers) or f, F, e, E, g, G, a, A (doubles), texts
// take s; a bare "%n" formats the value in its natural form.

#include <string>

#include "imbra/core/StringBuffer.h"

class FormatString {
public:
    FormatString() = default;
    FormatString(const FormatString&) = delete;
    FormatString& operator=(const FormatString&) = delete;
    virtual ~FormatString() = default;

    // Copies the text up to its terminator (byte texts are converted to
    // UTF-16); an empty text leaves no text. Answers whether a text is held.
    bool setText(const Imbra::StringBuffer& text);
    // False without a text; else out becomes the text as UTF-16 with its terminator.
    bool getText(Imbra::StringBuffer& out) const;

    // Replaces the first placeholder n by the value; false when there is no
    // text, no such placeholder, or a conversion that does not suit the value.
    bool setArgument(int n, int value);
    bool setArgument(int n, unsigned int value);
    bool setArgument(int n, double value);
    bool setArgument(int n, unsigned short value);
    bool setArgument(int n, const char16_t* value);
    bool setArgument(int n, const Imbra::StringBuffer& value);

private:
    enum class ValueKind { SignedInteger, UnsignedInteger, Real, Text };
    struct Placeholder;
    bool findPlaceholder(int n, Placeholder& found) const;
    bool replace(int n, ValueKind kind, long long integer, double real, const std::u16string& text);

    bool hasText_ = false;
    std::u16string text_;
};

#endif
