/*
 * Parses text listings into bytes and compares byte vectors for the tests. listing makes one pass
 * and chooses between blank, quoted run and hexadecimal pair by the character at hand. sameBytes
 * is a GoogleTest predicate formatter that prints both sides through hex when they differ.
 */
#include "ByteListing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace mg3writer {

Bytes listing(const std::string& text)
{
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                throw std::invalid_argument("unclosed quote in a byte listing");
            out.insert(out.end(), text.begin() + i + 1, text.begin() + end);
            i = end + 1;
            // Only a 0 directly after the closing quote means NUL: "AB"0 1F gives 41 42 00 1F. A
            // pair that starts with 0 therefore needs a blank between it and the quote.
            if (i < text.size() && text[i] == '0') {
                out.push_back(0);
                ++i;
            }
        } else {
            // The two digits must be adjacent, so a split pair or a lone last digit is refused.
            if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(c)) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                throw std::invalid_argument("a byte listing holds pairs of hexadecimal digits");
            out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

static std::string hex(const Bytes& bytes)
{
    std::string out;
    // Room for a blank, two digits and the terminating NUL.
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        out += cell;
    }
    return out;
}

::testing::AssertionResult sameBytes(const char* actualText, const char* expectedText, const Bytes& actual,
                                     const Bytes& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // The four-iterator form stops at the end of the shorter vector, so when one is a prefix of
    // the other the offset is the shorter size.
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure() << actualText << " differs from " << expectedText << " at offset "
                                         << (diff.first - actual.begin()) << " (sizes " << actual.size() << " and "
                                         << expected.size() << ")\n  actual:   " << hex(actual)
                                         << "\n  expected: " << hex(expected);
}

} // namespace mg3writer
