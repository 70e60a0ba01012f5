/*
 * Makes the heap objects that throwing code needs, since the constructors are protected.
 */
#include "platform/fdo/FdoException.h"

FdoException* FdoException::Create(const std::u16string& message)
{
    return new FdoException(message);
}

FdoCommandException* FdoCommandException::Create(const std::u16string& message)
{
    return new FdoCommandException(message);
}
