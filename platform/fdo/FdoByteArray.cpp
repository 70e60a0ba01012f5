/*
 * Builds byte arrays by copying a buffer or taking over a vector, and refuses sizes that GetCount
 * could not report as a non-negative 32-bit number.
 */
#include "platform/fdo/FdoByteArray.h"

#include "platform/fdo/FdoException.h"

FdoByteArray* FdoByteArray::Create(const FdoByte* data, FdoInt32 count)
{
    if (count < 0 || (count > 0 && !data))
        throw FdoException::Create(u"invalid byte array");
    return new FdoByteArray(std::vector<FdoByte>(data, data + count));
}

FdoByteArray* FdoByteArray::Create(std::vector<FdoByte>&& bytes)
{
    if (bytes.size() > 0x7fffffffu)
        throw FdoException::Create(u"byte array too large");
    return new FdoByteArray(std::move(bytes));
}
