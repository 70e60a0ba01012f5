/*
 * Implements the sources a proxy can draw its object from and the change from any of them to an
 * object held in memory. getObject has the current implementation load, wraps the result in a
 * DBObjectProxyImpObject and swaps that in, so later calls give the same pointer. Writing follows
 * the current implementation: an unread stream payload is copied as bytes, whereas a loaded object
 * writes itself. Clones share streams and delegates but duplicate objects in memory.
 */
#include "codecs/wavelet/mrsid/mg3/DBObjectProxy.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/DB.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitOMemStream.h"

namespace Sidkit {

namespace {

// Turns a failed allocation into the null that clone promises. Arguments are forwarded, so a
// stream passes through as a reference and the copy reads from the same one.
template <class Imp, class... Arguments>
std::unique_ptr<DBObjectProxyImp> newImp(Arguments&&... arguments)
{
    try {
        return std::make_unique<Imp>(std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpStream::clone() const
{
    return newImp<DBObjectProxyImpStream>(stream_, payloadPosition_, payloadLength_);
}

int DBObjectProxyImpStream::load(const DB& database, const DBObjectType& type, std::unique_ptr<DBObject>& object)
{
    // Made before the stream is touched, so a type without an object leaves the position alone.
    std::unique_ptr<DBObject> created = database.newObject(type);
    if (!created)
        return MG3StatusNoObject;
    const int64_t resume = stream_.tell();
    if (resume < 0)
        return MG3StatusPositionFailed;
    if (stream_.seek(payloadPosition_, KitOStreamInf::FromStart) != 0)
        return MG3StatusReadFailed;
    // A payload the stream does not hold in full is unreadable, whatever
    // part of it its class would read.
    int status = MG3StatusReadFailed;
    // A payload of 500 bytes with 300 left fails here without its class being called. The open
    // length has no count to check and is handed on as it is.
    if (payloadLength_ == MG3PayloadToEnd || payloadLength_ <= bytesLeft(stream_))
        status = created->read(stream_, payloadLength_);
    // The position is restored after a failed read too, since a scan or another load may depend on
    // it. The read's error takes precedence over a failure to return.
    if (stream_.seek(resume, KitOStreamInf::FromStart) != 0)
        return status != MG3StatusSuccess ? status : MG3StatusPositionFailed;
    if (status != MG3StatusSuccess)
        return status;
    object = std::move(created);
    return MG3StatusSuccess;
}

int DBObjectProxyImpStream::writePayload(const DBObjectType&, KitOStreamInf& target)
{
    // The state on entry decides how the stream is left, after a failed copy as well as a good
    // one.
    const bool wasOpen = stream_.isOpen();
    int64_t resume = 0;
    if (wasOpen) {
        resume = stream_.tell();
        if (resume < 0)
            return MG3StatusPositionFailed;
    } else if (const int status = stream_.open(); status != 0) {
        return status;
    }
    int status = stream_.seek(payloadPosition_, KitOStreamInf::FromStart);
    if (status == 0)
        status = copyStream(stream_, target, payloadLength_);
    if (wasOpen) {
        // An earlier error is kept; the failed return is reported only when the copy itself
        // succeeded.
        if (stream_.seek(resume, KitOStreamInf::FromStart) != 0 && status == 0)
            status = MG3StatusPositionFailed;
    } else {
        const int closed = stream_.close();
        if (status == 0)
            status = closed;
    }
    return status;
}

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpObject::clone() const
{
    // newImp would not do here: object_->clone() runs as its argument, before its try block is
    // entered, and a bad_alloc would escape.
    try {
        return std::make_unique<DBObjectProxyImpObject>(object_->clone());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// getObject does not come here while an object is held, because loadedObject answers first.
int DBObjectProxyImpObject::load(const DB&, const DBObjectType&, std::unique_ptr<DBObject>& object)
{
    try {
        object = object_->clone();
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

// The object is written as it now stands, including changes made through the pointer from
// getObject.
int DBObjectProxyImpObject::writePayload(const DBObjectType&, KitOStreamInf& target) { return object_->write(target); }

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpIndirectObject::clone() const
{
    return newImp<DBObjectProxyImpIndirectObject>(delegate_);
}

int DBObjectProxyImpIndirectObject::load(const DB&, const DBObjectType& type, std::unique_ptr<DBObject>& object)
{
    std::unique_ptr<DBObject> produced;
    const int status = delegate_->produceObject(type, produced);
    if (status != MG3StatusSuccess)
        return status;
    // A delegate may report success and still produce nothing; the caller must not receive a null
    // object as a success.
    if (!produced)
        return MG3StatusNoObject;
    object = std::move(produced);
    return MG3StatusSuccess;
}

int DBObjectProxyImpIndirectObject::writePayload(const DBObjectType& type, KitOStreamInf& target)
{
    // The object lives for this write alone. The proxy stays unloaded, so the next write asks the
    // delegate again.
    std::unique_ptr<DBObject> produced;
    const int status = delegate_->produceObject(type, produced);
    if (status != MG3StatusSuccess)
        return status;
    return produced ? produced->write(target) : MG3StatusNoObject;
}

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpIndirectStream::clone() const
{
    return newImp<DBObjectProxyImpIndirectStream>(delegate_);
}

int DBObjectProxyImpIndirectStream::load(const DB& database, const DBObjectType& type,
                                         std::unique_ptr<DBObject>& object)
{
    KitOMemStream payload;
    payload.open();
    int status = delegate_->write(payload);
    if (status != MG3StatusSuccess)
        return status;
    const uint64_t length = uint64_t(payload.size());
    // Writing left the position behind the payload, and the object has to read from its first
    // byte.
    if (payload.seek(0, KitOStreamInf::FromStart) != 0)
        return MG3StatusPositionFailed;
    std::unique_ptr<DBObject> created = database.newObject(type);
    if (!created)
        return MG3StatusNoObject;
    status = created->read(payload, length);
    payload.close();
    if (status != MG3StatusSuccess)
        return status;
    object = std::move(created);
    return MG3StatusSuccess;
}

int DBObjectProxyImpIndirectStream::writePayload(const DBObjectType&, KitOStreamInf& target)
{
    return delegate_->write(target);
}

// Compares the types of the loaded objects, not their contents. If either side is unloaded the
// answer is false, even for a proxy compared with itself.
bool DBObjectProxy::equals(const DBObjectProxy& other) const
{
    DBObject* mine = imp_->loadedObject();
    DBObject* theirs = other.imp_->loadedObject();
    return mine && theirs && mine->sameType(*theirs);
}

int DBObjectProxy::getObject(DBObject*& object)
{
    object = nullptr;
    if (DBObject* loaded = imp_->loadedObject()) {
        object = loaded;
        return MG3StatusSuccess;
    }
    std::unique_ptr<DBObject> created;
    const int status = imp_->load(database_, *type_, created);
    if (status != MG3StatusSuccess)
        return status;
    // Wrapped before imp_ is changed: if memory runs out, the new object is dropped and the old
    // source can still load it again.
    std::unique_ptr<DBObjectProxyImp> held = newImp<DBObjectProxyImpObject>(std::move(created));
    if (!held)
        return MG3StatusOutOfMemory;
    // The previous implementation is destroyed here, and with it the proxy's share in a delegate.
    imp_ = std::move(held);
    object = imp_->loadedObject();
    return MG3StatusSuccess;
}

// The clone keeps a reference to the given database, which must outlive it.
std::unique_ptr<DBObjectProxy> DBObjectProxy::clone(const DB& database) const
{
    try {
        std::unique_ptr<DBObjectProxyImp> imp = imp_->clone();
        if (!imp)
            return nullptr;
        return std::make_unique<DBObjectProxy>(database, type_->clone(), std::move(imp));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Sidkit
