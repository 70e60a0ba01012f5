#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANESTORECLIENT_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANESTORECLIENT_H

// What a decoder sees of the plane store: the planes of any subblock, read
// through a plane reader of the client's own (so that several decoders can
// share one store).

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"

namespace Sidkit {

struct MG3ImageInfo;
class MG3FilePlaneStore;
class MG3PlaneReader;

class MG3PlaneStoreClient {
public:
    MG3PlaneStoreClient(MG3FilePlaneStore& store, uint32_t sourceValue);
    virtual ~MG3PlaneStoreClient() = default;
    MG3PlaneStoreClient(const MG3PlaneStoreClient&) = delete;
    MG3PlaneStoreClient& operator=(const MG3PlaneStoreClient&) = delete;

    // Reads the D x 32 plane records of one subblock.
    virtual int readSubblock(uint32_t subband, uint32_t index, MG3PlaneRecords& records) = 0;
    // True when any subblock first .. last of the subband has recorded
    // planes (or its lookup fails); false also when last < first.
    virtual bool anyDataIn(uint32_t subband, uint32_t first, uint32_t last) = 0;
    // Whether decoders must drop what they cached of the planes: never here.
    virtual bool needsReset() const { return false; }

    MG3FilePlaneStore& store() { return store_; }
    const MG3ImageInfo& imageInfo() const { return info_; }
    uint32_t sourceValue() const { return sourceValue_; }

private:
    MG3FilePlaneStore& store_;
    const MG3ImageInfo& info_;
    uint32_t sourceValue_;
};

class MG3FilePlaneStoreClient : public MG3PlaneStoreClient {
public:
    MG3FilePlaneStoreClient(MG3FilePlaneStore& store, std::unique_ptr<MG3PlaneReader> reader);
    ~MG3FilePlaneStoreClient() override;

    int readSubblock(uint32_t subband, uint32_t index, MG3PlaneRecords& records) override;
    bool anyDataIn(uint32_t subband, uint32_t first, uint32_t last) override;

    // Opens the reader's stream when closed; close() closes it unless the
    // reader keeps it open.
    int open();
    int close();

    MG3PlaneReader& reader() { return *reader_; }

private:
    std::unique_ptr<MG3PlaneReader> reader_;
};

} // namespace Sidkit

#endif
