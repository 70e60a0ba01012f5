#ifndef IMBRA_CORE_TEXTCONVERSION_H
#define IMBRA_CORE_TEXTCONVERSION_H

// Conversion between the character types of StringBuffer. The run time's
// string conversion is built on convertTextBuffer; the UTF-8 helpers serve
// the parts of the library that meet UTF-8 text (the facade's strings, paths
// handed to C libraries).

#include <string>

#include "imbra/core/StringBuffer.h"

namespace Imbra {

// Writes the source converted to the target type into the destination:
// - an empty source (StringBuffer::isEmpty) is copied whatever the target;
// - target 0 or 4: a UTF-16 source becomes multibyte text of the current
//   locale, type 4 (characters the locale cannot hold become '?'); any other
//   source is copied;
// - target 1: a UTF-16 source becomes UTF-8; any other source is copied;
// - target 2: types 0 and 4 are decoded in the current locale, type 1 as
//   UTF-8 (malformed sequences become U+FFFD); types 2 and 3 are copied;
// - any other target leaves the destination as it was.
// Results carry their terminator.
void convertTextBuffer(const StringBuffer& source, StringBuffer& destination,
                       StringBuffer::CharacterType target);

// UTF-16 <-> UTF-8, malformed input replaced by U+FFFD.
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& utf16);

// The UTF-16 units of a type 2 or 3 buffer up to its terminator (or its end).
std::u16string utf16Text(const StringBuffer& buffer);

// A type 2 buffer, terminator included, holding the UTF-8 text.
StringBuffer utf16Buffer(const std::string& utf8);

// The text of a buffer of any type as UTF-8 (byte texts of types 0 and 4 are
// decoded in the current locale), without terminator.
std::string utf8Text(const StringBuffer& buffer);

} // namespace Imbra

#endif
