// What a call throws: the code of one of the library's exceptions.
#pragma once

#include <string>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

namespace lumora_test {

// The code of the Exception the call throws, -1 when it throws none and -2
// when it throws another of the library's exceptions; message receives the
// exception's text.
template <class Exception, class Call>
int errorCodeOf(Call call, std::string* message = nullptr)
{
    try {
        call();
    } catch (Exception* e) {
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

// The code of the codecs' exception the call throws (see errorCodeOf).
template <class Call>
int codecErrorCode(Call call, std::string* message = nullptr)
{
    return errorCodeOf<Imbra::FormatCodecException>(call, message);
}

// Whether the call refuses with the library's "memory budget too small"
// exception (message receives its text); another of the library's
// exceptions answers false.
template <class Call>
bool refusesForTheBudget(Call call, std::string* message = nullptr)
{
    try {
        call();
    } catch (Imbra::MemoryBudgetException* e) {
        Imbra::ExceptionGuard guard(e);
        if (message)
            *message = Imbra::utf8Text(e->message());
        return true;
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        if (message)
            *message = Imbra::utf8Text(e->message());
    }
    return false;
}

} // namespace lumora_test
