#ifndef CODECS_WAVELET_MRSID_MG3_DBOBJECT_H
#define CODECS_WAVELET_MRSID_MG3_DBOBJECT_H

// An object of an object database, made from one payload. It owns a copy
// of the type it was made for.

#include <memory>

#include "codecs/wavelet/mrsid/mg3/DBObjectType.h"

namespace Sidkit {

class DBObject {
public:
    explicit DBObject(const DBObjectType& type) : type_(type.clone()) {}
    DBObject(const DBObject& other) : type_(other.type_->clone()) {}
    DBObject& operator=(const DBObject&) = delete;
    virtual ~DBObject() = default;

    // This object's type matches the other's.
    virtual bool sameType(const DBObject& other) const { return type_->matches(*other.type_); }
    virtual std::unique_ptr<DBObject> clone() const = 0;
    // Reads the payload, payloadLength bytes from the stream's position.
    virtual int read(KitOStreamInf& stream, uint64_t payloadLength) = 0;
    virtual int write(KitOStreamInf& stream) = 0;

    const DBObjectType& type() const { return *type_; }

private:
    std::unique_ptr<DBObjectType> type_;
};

} // namespace Sidkit

#endif
