// What a call throws: the code of the library's codec exception.
#pragma once

#include <string>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

namespace lumora_test {

// The code of the FormatCodecException the call throws, -1 when it throws
// none and -2 when it throws another of the library's exceptions; message
// receives the exception's text.
template <class Call>
int codecErrorCode(Call call, std::string* message = nullptr)
{
    try {
        call();
    } catch (Imbra::FormatCodecException* e) {
        Imbra::ExceptionGuard guard(e);
        if (message)
            *message = Imbra::utf8Text(e->message());
        return e->code();
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        if (message)
            *message = Imbra::utf8Text(e->message());
        return -2;
    }
    return -1;
}

} // namespace lumora_test
