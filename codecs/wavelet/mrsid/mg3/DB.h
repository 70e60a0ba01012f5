#ifndef CODECS_WAVELET_MRSID_MG3_DB_H
#define CODECS_WAVELET_MRSID_MG3_DB_H

// An object database over a stream of typed payloads: one scan lists a
// proxy for every payload in file order, and objects are made only when
// they are asked for. The database takes no lock; its owner serialises
// lookups, because a load moves the stream.

#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/DBObjectProxy.h"
#include "codecs/wavelet/mrsid/mg3/MG3List.h"

namespace Sidkit {

class DB {
public:
    using MatchFunction = bool (*)(const DBObjectType& pattern, const DBObjectType& type);
    using ProgressCallback = std::function<void(double fraction)>;
    // A non-zero answer stops the work and becomes its result.
    using InterruptCallback = std::function<int()>;

    // No file lists more packets than this; a scan that finds more gives 2012.
    static constexpr size_t MaximumProxies = size_t(1) << 20;

    DB() = default;
    virtual ~DB() = default;
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    // Same number of proxies, pairwise equal.
    virtual bool equals(const DB& other) const;
    // Scans from the stream's position to its end.
    virtual int read(KitOStreamInf& stream);
    // Writes every proxy's header and payload, patching each length.
    virtual int write(KitOStreamInf& stream);
    // An empty type for a scan to read a header into.
    virtual std::unique_ptr<DBObjectType> newType() const = 0;
    // A new, unread object for the type; null when the type has none.
    virtual std::unique_ptr<DBObject> newObject(const DBObjectType& type) const = 0;

    // Lists the packets of length bytes from the stream's position (all
    // ones: to the end). A header that cannot be read ends the scan with its
    // status; a payload longer than what is left ends it after that packet,
    // which fails when it is loaded.
    int scan(KitOStreamInf& stream, uint64_t length);

    static bool defaultMatch(const DBObjectType& pattern, const DBObjectType& type) { return pattern.matches(type); }
    // The one proxy whose type matches; null when none or several do.
    DBObjectProxy* find(const DBObjectType& pattern, MatchFunction match = defaultMatch) const;
    // find, then the proxy's object; no match is success with a null object.
    int findObject(const DBObjectType& pattern, DBObject*& object);
    // Every matching proxy's object, in file order; the first load error ends
    // the walk.
    int findAllObjects(const DBObjectType& pattern, MG3List<DBObject*>& objects);
    // A new proxy at the end whose payload the delegate writes.
    int addIndirectStream(const DBObjectType& type, std::shared_ptr<DBIndirectStreamDelegate> delegate);
    // Takes the proxy out and destroys it; false when it is not in the list.
    bool remove(const DBObjectProxy* proxy);
    // Appends a copy of each of the other's proxies.
    int copyFrom(const DB& other);

    const MG3List<std::unique_ptr<DBObjectProxy>>& proxies() const { return proxies_; }
    void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }
    void setInterruptCallback(InterruptCallback callback) { interrupt_ = std::move(callback); }

private:
    int appendProxy(std::unique_ptr<DBObjectProxy> proxy);

    MG3List<std::unique_ptr<DBObjectProxy>> proxies_;
    ProgressCallback progress_;
    InterruptCallback interrupt_;
};

} // namespace Sidkit

#endif
