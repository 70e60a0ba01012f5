#pragma once
// Exceptions of the feature-data API stand-in. They are created on the heap,
// thrown as pointers, and released (not deleted) by the catcher:
//     catch (FdoException* e) { ...; e->Release(); }

#include <string>

#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

class FdoException : public FdoIDisposable {
public:
    static FdoException* Create(const std::u16string& message);

    // The text of the failure, valid while the exception lives.
    const FdoString* GetExceptionMessage() const { return m_message.c_str(); }

protected:
    explicit FdoException(const std::u16string& message) : m_message(message) {}

private:
    std::u16string m_message;
};

// Raised by a command that could not do its work (a feature that cannot be
// stored, an identity value that already exists, a bad filter, ...).
class FdoCommandException : public FdoException {
public:
    static FdoCommandException* Create(const std::u16string& message);

protected:
    explicit FdoCommandException(const std::u16string& message) : FdoException(message) {}
};
