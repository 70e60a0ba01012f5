#ifndef CODECS_WAVELET_MRSID_MG3_MG3CONTAINER_H
#define CODECS_WAVELET_MRSID_MG3_MG3CONTAINER_H

// An MG3 container as the MrSID readers see it: the packet database, the
// list of images found in it, a lock around every lookup (a lookup may load
// a packet and so move the shared stream) and the metadata view. A derived
// container supplies the stream the packets are read from.

#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3ImageDesc.h"
#include "codecs/wavelet/mrsid/mg3/MG3List.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketDB.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"

namespace Sidkit {

class MG3ContainerLock;
class MG3MetadataView;
class MG3PlanesetPacket;
struct MG3ImageInfo;

// Bytes the decoder of an image is estimated to need:
// floor(planes x subblocks x bands x 8 + plane data size x 3.4 / bands) + 11,814
// (saturating at 2^64 - 1).
uint64_t mg3MemoryEstimate(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset);

class MG3Container {
public:
    MG3Container();
    virtual ~MG3Container();
    MG3Container(const MG3Container&) = delete;
    MG3Container& operator=(const MG3Container&) = delete;

    // Reads the packets, lists the images and loads the metadata view; a
    // second open answers 2010.
    virtual int open();
    virtual int readPackets() = 0;

    // The database lookups, under the container's lock.
    int findObjectUnderLock(const MG3PacketType& pattern, DBObject*& object);
    int findAllObjectsUnderLock(const MG3PacketType& pattern, MG3List<DBObject*>& objects);
    // A new database with the same version and copies of every proxy.
    int copyDatabaseUnderLock(std::unique_ptr<MG3PacketDB>& copy);

    // Images in file order: the first header (kind 2) or MG2 image packet
    // (kind 3) seen for an id decides its kind.
    const MG3List<MG3ImageDesc>& imageList() const { return images_; }
    // 2009 when the list has no such id.
    int imageDescription(uint32_t imageId, MG3ImageDesc& description) const;
    bool hasMG2Image() const;
    bool hasMultipleImages() const { return images_.size() > 1; }

    // Bytes the decoder of an MG3 image needs, estimated from its header and
    // planeset packets (2010 when either is missing).
    int memoryEstimate(uint32_t imageId, uint64_t& bytes);

    // Null until open has made it.
    MG3MetadataView* metadataView() const { return view_.get(); }
    const MG3PacketDB* database() const { return database_.get(); }

protected:
    MG3PacketDB* packetDatabase() { return database_.get(); }
    // Around each lookup: a container whose stream may be closed opens it
    // (openedHere true) and closes it again after.
    virtual int beginStreamUse(bool& openedHere);
    virtual int endStreamUse(bool openedHere);

private:
    int buildImageList();
    // Runs a lookup in the database with the stream usable and the lock held.
    int lookUp(const std::function<int(MG3PacketDB&)>& lookup);

    std::unique_ptr<MG3PacketDB> database_;
    bool opened_ = false;
    MG3List<MG3ImageDesc> images_;
    std::unique_ptr<MG3ContainerLock> lock_;
    std::unique_ptr<MG3MetadataView> view_;
};

} // namespace Sidkit

#endif
