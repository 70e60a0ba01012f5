#pragma once
// Reference-counted array of bytes, used for FGF geometry streams.

#include <vector>

#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

class FdoByteArray : public FdoIDisposable {
public:
    // A copy of count bytes from data (data may be null when count is 0).
    static FdoByteArray* Create(const FdoByte* data, FdoInt32 count);
    static FdoByteArray* Create(std::vector<FdoByte>&& bytes);

    const FdoByte* GetData() const { return m_bytes.data(); }
    FdoInt32 GetCount() const { return static_cast<FdoInt32>(m_bytes.size()); }
    const std::vector<FdoByte>& Bytes() const { return m_bytes; }

private:
    explicit FdoByteArray(std::vector<FdoByte>&& bytes) : m_bytes(std::move(bytes)) {}
    std::vector<FdoByte> m_bytes;
};
