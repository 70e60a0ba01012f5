/*
 * Creates the codec exceptions on the heap and throws them as pointers, so a handler must catch a
 * pointer and see to its deletion, as resultOr does.
 */
#include "imbra/codec/CodecErrors.h"

namespace Imbra {

void throwCodecError(const char* message, int code)
{
    throw new FormatCodecException(AsciiStringBuffer(message), code);
}

void throwCorruptImageFile() { throwCodecError("Corrupt image file", FormatCodecException::CorruptFile); }

void throwCannotOpenFile() { throw new IMBRAException(AsciiStringBuffer("Bad File name. Cannot open file.")); }

void throwNonSeekableStream() { throw new IMBRAException(AsciiStringBuffer("Non-seekable streaming interface used")); }

} // namespace Imbra
