#ifndef CODECS_WAVELET_MRSID_MG3_DBOBJECTTYPE_H
#define CODECS_WAVELET_MRSID_MG3_DBOBJECTTYPE_H

// The identity of an object in an object database: what it is and the keys
// it is found by. A type reads and writes the header that stands before its
// object's payload in the stream.

#include <cstdint>
#include <memory>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class DBObjectType {
public:
    virtual ~DBObjectType() = default;
    virtual std::unique_ptr<DBObjectType> clone() const = 0;
    // True when this type, taken as a pattern or as a stored type, fits the other.
    virtual bool matches(const DBObjectType& other) const = 0;
    // Reads the header at the stream's position; payloadLength is what the
    // header announces.
    virtual int read(KitOStreamInf& stream, uint64_t& payloadLength) = 0;
    // Writes the real payload length into the length field written earlier
    // and returns to where the stream stood.
    virtual int patchLength(KitOStreamInf& stream, int64_t lengthFieldPosition, uint64_t length) = 0;
    // Writes the header with a placeholder length; lengthFieldPosition tells
    // where that lies.
    virtual int write(KitOStreamInf& stream, int64_t& lengthFieldPosition) = 0;
};

} // namespace Sidkit

#endif
