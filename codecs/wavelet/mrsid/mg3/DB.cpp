/*
 * Lists the packets of a stream as proxies and serves lookups, edits and rewrites from that one
 * list. A scan reads headers and seeks past payloads, so payload bytes are first needed when a
 * lookup asks a proxy for its object or when write copies them. Scanned, added and copied proxies
 * all enter through appendProxy, and the list's order is both the search order and the output
 * order.
 */
#include "codecs/wavelet/mrsid/mg3/DB.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

// The stream's own error tells more than a general read failure, which stands in when the stream
// has recorded none.
int positionError(KitOStreamInf& stream) { return stream.lastError() ? stream.lastError() : MG3StatusReadFailed; }

} // namespace

// Order counts: the same proxies listed differently are not equal. DBObjectProxy::equals wants
// both objects loaded, so unread proxies make the answer false.
bool DB::equals(const DB& other) const
{
    if (proxies_.size() != other.proxies_.size())
        return false;
    for (size_t i = 0; i < proxies_.size(); ++i)
        if (!proxies_[i]->equals(*other.proxies_[i]))
            return false;
    return true;
}

int DB::read(KitOStreamInf& stream) { return scan(stream, MG3PayloadToEnd); }

int DB::appendProxy(std::unique_ptr<DBObjectProxy> proxy)
{
    // copyFrom passes on the result of a clone unchecked; null there means that memory ran out.
    if (!proxy)
        return MG3StatusOutOfMemory;
    try {
        proxies_.append(std::move(proxy));
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int DB::scan(KitOStreamInf& stream, uint64_t length)
{
    uint64_t remaining = length;
    // The open length is measured by seeking to the end and back. From position 100 in a stream of
    // 1000 bytes, remaining becomes 900.
    if (length == MG3PayloadToEnd) {
        const int64_t start = stream.tell();
        if (start < 0 || stream.seek(0, KitOStreamInf::FromEnd) != 0)
            return MG3StatusReadFailed;
        const int64_t end = stream.tell();
        if (end < 0 || stream.seek(start, KitOStreamInf::FromStart) != 0)
            return MG3StatusReadFailed;
        // A start at or beyond the end gives zero instead of a wrapped unsigned difference, and
        // the scan succeeds with nothing listed.
        remaining = end > start ? uint64_t(end - start) : 0;
    }
    while (remaining > 0) {
        const int64_t packetStart = stream.tell();
        if (packetStart < 0)
            return positionError(stream);
        std::unique_ptr<DBObjectType> type = newType();
        uint64_t payloadLength = 0;
        int status = type->read(stream, payloadLength);
        if (status != MG3StatusSuccess)
            return status;
        const int64_t payloadPosition = stream.tell();
        // This also catches a negative position from a failed tell, and it keeps headerBytes below
        // from wrapping.
        if (payloadPosition < packetStart)
            return positionError(stream);
        if (proxies_.size() >= MaximumProxies)
            return MG3StatusOutOfMemory;
        std::unique_ptr<DBObjectProxyImp> imp;
        std::unique_ptr<DBObjectProxy> proxy;
        try {
            // Only the place of the payload is recorded. The proxy keeps a reference to the
            // stream, which must outlive it.
            imp = std::make_unique<DBObjectProxyImpStream>(stream, payloadPosition, payloadLength);
            proxy = std::make_unique<DBObjectProxy>(*this, std::move(type), std::move(imp));
        } catch (const std::bad_alloc&) {
            return MG3StatusOutOfMemory;
        }
        status = appendProxy(std::move(proxy));
        if (status != MG3StatusSuccess)
            return status;

        // The packet takes its header and its payload out of what is left;
        // one that claims more than that is the last one listed.
        const uint64_t headerBytes = uint64_t(payloadPosition - packetStart);
        // The header is compared first so that the subtraction cannot wrap. With 50 bytes
        // remaining and a header of 12, a payload of 38 fits and brings remaining to 0, while one
        // of 40 ends the scan.
        if (payloadLength == MG3PayloadToEnd || headerBytes > remaining || payloadLength > remaining - headerBytes) {
            if (payloadLength == MG3PayloadToEnd && stream.seek(0, KitOStreamInf::FromEnd) != 0)
                return positionError(stream);
            break;
        }
        if (stream.seek(int64_t(payloadLength), KitOStreamInf::FromCurrent) != 0)
            return positionError(stream);
        remaining -= headerBytes + payloadLength;
    }
    return MG3StatusSuccess;
}

// The walk goes on after the first match, because a second one makes the answer null.
DBObjectProxy* DB::find(const DBObjectType& pattern, MatchFunction match) const
{
    DBObjectProxy* found = nullptr;
    for (const std::unique_ptr<DBObjectProxy>& proxy : proxies_) {
        if (!match(pattern, proxy->type()))
            continue;
        if (found)
            return nullptr;
        found = proxy.get();
    }
    return found;
}

int DB::findObject(const DBObjectType& pattern, DBObject*& object)
{
    object = nullptr;
    DBObjectProxy* proxy = find(pattern);
    return proxy ? proxy->getObject(object) : MG3StatusSuccess;
}

int DB::findAllObjects(const DBObjectType& pattern, MG3List<DBObject*>& objects)
{
    // Objects appended before a failure stay in the caller's list. The proxies own them, so the
    // pointers die with their proxies.
    try {
        for (const std::unique_ptr<DBObjectProxy>& proxy : proxies_) {
            if (!defaultMatch(pattern, proxy->type()))
                continue;
            DBObject* object = nullptr;
            const int status = proxy->getObject(object);
            if (status != MG3StatusSuccess)
                return status;
            objects.append(object);
        }
    } catch (const LTUtilException&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

// The type is cloned and the delegate shared. The delegate is not called until the proxy is loaded
// or written.
int DB::addIndirectStream(const DBObjectType& type, std::shared_ptr<DBIndirectStreamDelegate> delegate)
{
    std::unique_ptr<DBObjectProxy> proxy;
    try {
        proxy = std::make_unique<DBObjectProxy>(
            *this, type.clone(), std::make_unique<DBObjectProxyImpIndirectStream>(std::move(delegate)));
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return appendProxy(std::move(proxy));
}

bool DB::remove(const DBObjectProxy* proxy)
{
    for (auto it = proxies_.begin(); it != proxies_.end(); ++it) {
        if (it->get() == proxy) {
            // Erasing invalidates the iterator, hence the immediate return. Objects handed out by
            // this proxy are destroyed with it.
            proxies_.erase(it);
            return true;
        }
    }
    return false;
}

int DB::copyFrom(const DB& other)
{
    for (const std::unique_ptr<DBObjectProxy>& proxy : other.proxies_) {
        // The clone is bound to this database, whose newObject then makes its objects. Copies made
        // before a failure remain.
        const int status = appendProxy(proxy->clone(*this));
        if (status != MG3StatusSuccess)
            return status;
    }
    return MG3StatusSuccess;
}

int DB::write(KitOStreamInf& stream)
{
    const size_t count = proxies_.size();
    for (size_t i = 0; i < count; ++i) {
        DBObjectProxy& proxy = *proxies_[i];
        if (stream.tell() < 0)
            return MG3StatusWriteFailed;
        // The proxy's type is written as it stands; a clone takes the length field.
        std::unique_ptr<DBObjectType> header = proxy.type().clone();
        int64_t lengthField = 0;
        int status = header->write(stream, lengthField);
        if (status != MG3StatusSuccess)
            return status;
        // Measured after the header, so that the patched length counts the payload alone: from 20
        // to 120 it is 100.
        const int64_t payloadStart = stream.tell();
        if (payloadStart < 0)
            return MG3StatusWriteFailed;
        status = proxy.writePayload(stream);
        if (status != MG3StatusSuccess)
            return status;
        const int64_t payloadEnd = stream.tell();
        if (payloadEnd < payloadStart)
            return MG3StatusWriteFailed;
        // The length is known only now. patchLength returns to the end of the payload, where the
        // next header must start.
        status = header->patchLength(stream, lengthField, uint64_t(payloadEnd - payloadStart));
        if (status != MG3StatusSuccess)
            return status;
        // Four proxies report 0, 0.25, 0.5 and 0.75 here; the call after the loop reports 1.
        if (progress_)
            progress_(double(i) / double(count));
        // Asked between packets, so a stop leaves the last packet complete with its length
        // patched.
        if (interrupt_)
            if (const int stop = interrupt_(); stop != 0)
                return stop;
    }
    if (progress_)
        progress_(1.0);
    return MG3StatusSuccess;
}

} // namespace Sidkit
