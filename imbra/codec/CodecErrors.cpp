#include "imbra/codec/CodecErrors.h"

namespace Imbra {

void throwCodecError(const char* message, int code)
{
    throw new FormatCodecException(AsciiStringBuffer(message), code);
}

FormatCodecException* newCorruptImageFile()
{
    return new FormatCodecException(AsciiStringBuffer("Corrupt image file"), FormatCodecException::CorruptFile);
}

void throwCorruptImageFile() { throw newCorruptImageFile(); }

void throwCannotOpenFile() { throw new IMBRAException(AsciiStringBuffer("Bad File name. Cannot open file.")); }

void throwNonSeekableStream() { throw new IMBRAException(AsciiStringBuffer("Non-seekable streaming interface used")); }

} // namespace Imbra
