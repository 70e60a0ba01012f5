#ifndef CODECS_WAVELET_MRSID_MG3_DBOBJECTPROXY_H
#define CODECS_WAVELET_MRSID_MG3_DBOBJECTPROXY_H

// The handle an object database keeps for each object: its type and an
// implementation that knows where the object comes from. Four
// implementations: a payload range in a stream (what a scan makes), an
// object already in memory (what every other becomes on its first load), a
// delegate that produces the object, and a delegate that writes the payload
// (how edits add packets). The change to an object in memory is one way.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/DBObject.h"

namespace Sidkit {

class DB;

// Produces the object of a type when asked.
class DBIndirectObjectDelegate {
public:
    virtual ~DBIndirectObjectDelegate() = default;
    virtual int produceObject(const DBObjectType& type, std::unique_ptr<DBObject>& object) = 0;
};

// Writes a payload into a stream when asked.
class DBIndirectStreamDelegate {
public:
    virtual ~DBIndirectStreamDelegate() = default;
    virtual int write(KitOStreamInf& stream) = 0;
};

class DBObjectProxyImp {
public:
    virtual ~DBObjectProxyImp() = default;
    // Null when there is no memory for the copy.
    virtual std::unique_ptr<DBObjectProxyImp> clone() const = 0;
    // A new object of the type, from wherever this implementation has it.
    virtual int load(const DB& database, const DBObjectType& type, std::unique_ptr<DBObject>& object) = 0;
    // The object when this implementation holds one in memory, else null.
    virtual DBObject* loadedObject() { return nullptr; }
    // Writes the object's payload into the target stream.
    virtual int writePayload(const DBObjectType& type, KitOStreamInf& target) = 0;
};

// A payload in a stream that the database's owner keeps (borrowed).
class DBObjectProxyImpStream : public DBObjectProxyImp {
public:
    DBObjectProxyImpStream(KitOStreamInf& stream, int64_t payloadPosition, uint64_t payloadLength)
        : stream_(stream), payloadPosition_(payloadPosition), payloadLength_(payloadLength)
    {
    }
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    // Reads the object at the payload and moves the stream back to where it
    // stood (2004 when it cannot); 2010 when the type has no object, 2001
    // when the stream ends before the payload does.
    int load(const DB& database, const DBObjectType& type, std::unique_ptr<DBObject>& object) override;
    // Copies the payload bytes; an open stream keeps its position, a closed
    // one is opened for the copy and closed again.
    int writePayload(const DBObjectType& type, KitOStreamInf& target) override;

private:
    KitOStreamInf& stream_;
    int64_t payloadPosition_;
    uint64_t payloadLength_;
};

class DBObjectProxyImpObject : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpObject(std::unique_ptr<DBObject> object) : object_(std::move(object)) {}
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    // A copy of the object held.
    int load(const DB& database, const DBObjectType& type, std::unique_ptr<DBObject>& object) override;
    DBObject* loadedObject() override { return object_.get(); }
    int writePayload(const DBObjectType& type, KitOStreamInf& target) override;

private:
    std::unique_ptr<DBObject> object_;
};

class DBObjectProxyImpIndirectObject : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpIndirectObject(std::shared_ptr<DBIndirectObjectDelegate> delegate)
        : delegate_(std::move(delegate))
    {
    }
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    int load(const DB& database, const DBObjectType& type, std::unique_ptr<DBObject>& object) override;
    // Has the delegate produce the object and lets it write itself.
    int writePayload(const DBObjectType& type, KitOStreamInf& target) override;

private:
    std::shared_ptr<DBIndirectObjectDelegate> delegate_;
};

class DBObjectProxyImpIndirectStream : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpIndirectStream(std::shared_ptr<DBIndirectStreamDelegate> delegate)
        : delegate_(std::move(delegate))
    {
    }
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    // Lets the delegate write the payload into a memory stream and reads the
    // object from there.
    int load(const DB& database, const DBObjectType& type, std::unique_ptr<DBObject>& object) override;
    int writePayload(const DBObjectType& type, KitOStreamInf& target) override;

private:
    std::shared_ptr<DBIndirectStreamDelegate> delegate_;
};

class DBObjectProxy {
public:
    DBObjectProxy(const DB& database, std::unique_ptr<DBObjectType> type, std::unique_ptr<DBObjectProxyImp> imp)
        : database_(database), type_(std::move(type)), imp_(std::move(imp))
    {
    }
    virtual ~DBObjectProxy() = default;
    DBObjectProxy(const DBObjectProxy&) = delete;
    DBObjectProxy& operator=(const DBObjectProxy&) = delete;

    // Both objects loaded and of the same type.
    virtual bool equals(const DBObjectProxy& other) const;
    // The object, loaded on first use and kept from then on (owned by the
    // proxy). A load that fails leaves the proxy as it was.
    virtual int getObject(DBObject*& object);

    const DBObjectType& type() const { return *type_; }
    bool isLoaded() const { return imp_->loadedObject() != nullptr; }
    int writePayload(KitOStreamInf& target) { return imp_->writePayload(*type_, target); }
    // A copy for another database; null without memory.
    std::unique_ptr<DBObjectProxy> clone(const DB& database) const;

private:
    const DB& database_;
    std::unique_ptr<DBObjectType> type_;
    std::unique_ptr<DBObjectProxyImp> imp_;
};

} // namespace Sidkit

#endif
