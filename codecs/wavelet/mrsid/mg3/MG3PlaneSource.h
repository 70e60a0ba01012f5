#ifndef CODECS_WAVELET_MRSID_MG3_MG3PLANESOURCE_H
#define CODECS_WAVELET_MRSID_MG3_MG3PLANESOURCE_H

// Joins one image of a container to its plane store: it finds the image's
// planeset packet, keeps its own copy of the image description (with the
// planeset's subblock order and plane layout), builds and indexes the store
// and hands out plane-store clients to decoders.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"

namespace Sidkit {

class MG3ImageSource;
class MG3FileSimpleImageSource;
class MG3PlanesetPacket;
class MG3FilePlaneStore;
class MG3PlaneStoreClient;

class MG3PlaneSource {
public:
    // The image source must be open and outlive the plane source.
    explicit MG3PlaneSource(MG3ImageSource& imageSource);
    virtual ~MG3PlaneSource();
    MG3PlaneSource(const MG3PlaneSource&) = delete;
    MG3PlaneSource& operator=(const MG3PlaneSource&) = delete;

    // Finds the planeset packet (2010 without one) and copies the description.
    virtual int open();
    // A client over the store with a plane reader of its own; null when one
    // cannot be made.
    virtual std::unique_ptr<MG3PlaneStoreClient> createClient() = 0;

    MG3ImageSource& imageSource() { return imageSource_; }
    const MG3ImageInfo& imageInfo() const { return *info_; }
    const MG3PlanesetPacket* planeset() const { return planeset_; }
    MG3FilePlaneStore* planeStore() { return store_; }

protected:
    void setPlaneStore(MG3FilePlaneStore* store) { store_ = store; }

private:
    MG3ImageSource& imageSource_;
    MG3FilePlaneStore* store_ = nullptr;
    std::unique_ptr<MG3ImageInfo> info_;
    const MG3PlanesetPacket* planeset_ = nullptr;
};

class MG3FileSimplePlaneSource : public MG3PlaneSource {
public:
    static constexpr int FullIndex = 2;
    static constexpr int PartialIndex = 3;
    static constexpr int ChooseIndex = 4;
    // Images estimated to need at least this many bytes get the partial index.
    static constexpr uint64_t PartialIndexEstimate = 0x10000000;

    MG3FileSimplePlaneSource(MG3FileSimpleImageSource& imageSource, int memoryModel);
    ~MG3FileSimplePlaneSource() override;

    // Opens as the base does (with the container's stream open), chooses the
    // memory model, and indexes the plane data into a new store. 2004 when
    // the stream cannot be duplicated; 2012 for an image beyond the
    // decoder's limits; 2014 for a plane layout without a reader.
    int open() override;
    // Its reader has read-ahead buffers when MG3_USE_STREAM_BUFFERS is set.
    std::unique_ptr<MG3PlaneStoreClient> createClient() override;

    int memoryModel() const { return memoryModel_; }

    // The model for the constructor's model, the value of LT_MG3_MEMORY_MODEL
    // (null when unset), the image's memory estimate and its planeset: the
    // variable's "partial", "full" or "default" (matched on their first 6, 4
    // and 7 characters) replaces the constructor's; default picks the
    // partial index from 256 MiB on; the partial index needs pipe order,
    // data-first planes and planeset version major 0, else the full one.
    static int chooseMemoryModel(int model, const char* environmentValue, uint64_t estimate,
                                 const MG3PlanesetPacket& planeset);

private:
    MG3FileSimpleImageSource& fileImageSource_;
    std::unique_ptr<MG3FilePlaneStore> ownedStore_;
    int memoryModel_;
};

} // namespace Sidkit

#endif
