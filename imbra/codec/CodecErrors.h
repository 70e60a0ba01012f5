#ifndef IMBRA_CODEC_CODECERRORS_H
#define IMBRA_CODEC_CODECERRORS_H

// The library's codec errors, one call each, so that every codec reports a
// damaged file, a refused argument or an unusable stream with the same text
// and code:
//
//     if (!frame->isReadable())
//         throwCorruptImageFile();
//     if (bits != 1)
//         throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
//
// resultOr runs a call whose library exception only means "no": detection,
// optional opens.
//
//     return resultOr(false, [&] { return openOptionalFile(file); });

#include "imbra/core/IMBRAException.h"

namespace Imbra {

// FormatCodecException with the message and code (FormatCodecException::ErrorCode).
[[noreturn]] void throwCodecError(const char* message, int code);
// FormatCodecException "Corrupt image file" (CorruptFile, 8): a truncated or damaged file.
[[noreturn]] void throwCorruptImageFile();
// IMBRAException "Bad File name. Cannot open file.": a path that cannot be opened.
[[noreturn]] void throwCannotOpenFile();
// IMBRAException "Non-seekable streaming interface used": a caller's stream that cannot seek.
[[noreturn]] void throwNonSeekableStream();

// What call returns; fallback when it throws one of the library's exceptions,
// which is deleted. Other exceptions pass.
template <class Result, class Call>
Result resultOr(Result fallback, Call&& call)
{
    try {
        return call();
    } catch (IMBRAException* exception) {
        ExceptionGuard guard(exception);
        return fallback;
    }
}

} // namespace Imbra

#endif
