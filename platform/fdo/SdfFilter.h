#pragma once
// The filters the SDF store understands: nothing (every feature) or one
// comparison of a property with a literal, "Name = 'text'" or "Name = 12".

#include <string>

#include "platform/fdo/FdoTypes.h"

struct SdfFilter {
    enum class Literal { None, Text, Integer, Real };

    // Throws FdoCommandException for any other text.
    static SdfFilter Parse(const std::u16string& text);

    Literal literal = Literal::None;  // None: no condition
    std::u16string property;
    std::u16string text;
    FdoInt64 integer = 0;
    FdoDouble real = 0.0;
};
