// What a call throws: the code of the library's codec exception.
#pragma once

#include <string>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

namespace lumora_test {

// The code of the FormatCodecException the call throws, -1 when it throws
// none; message receives the exception's text.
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
    }
    return -1;
}

} // namespace lumora_test
