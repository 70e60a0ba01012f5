#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANESTORE_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANESTORE_H

// The plane store of one MG3 image: it indexes the plane data once (through
// a plane reader, into a full or partial MSP table, as the memory model
// says) and then reads the planes of any subblock through the reader a
// client hands it.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3MSPTable.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneKey.h"

namespace Sidkit {

struct MG3ImageInfo;
class MG3PlaneReader;

class MG3PlaneStore {
public:
    explicit MG3PlaneStore(const MG3ImageInfo& info) : info_(info) {}
    virtual ~MG3PlaneStore() = default;
    MG3PlaneStore(const MG3PlaneStore&) = delete;
    MG3PlaneStore& operator=(const MG3PlaneStore&) = delete;

    const MG3ImageInfo& imageInfo() const { return info_; }

private:
    const MG3ImageInfo& info_;
};

class MG3FilePlaneStore : public MG3PlaneStore {
public:
    static constexpr int FullIndex = 2;
    static constexpr int PartialIndex = 3;

    // The image information must outlive the store.
    MG3FilePlaneStore(const MG3ImageInfo& info, int memoryModel);

    // Builds the index with the reader (opening its stream when closed and
    // closing it again unless it is kept open). 2015 for another memory
    // model, 2012 without memory, else the index's status.
    int init(MG3PlaneReader& reader);
    // Called by the readers for every present plane while indexing: only
    // the first present plane of each subblock is kept.
    int record(const MG3PlaneKey& key, const MG3PlanePositions& positions);

    // Resets the subblock's D x 32 records and reads its planes; a subblock
    // without recorded planes leaves them all empty (status 0).
    int readSubblock(MG3PlaneReader& reader, uint32_t subband, uint32_t index, MG3PlaneRecords& records);
    // The table lookup of a subblock (any band and plane).
    int lookup(MG3PlaneReader& reader, uint32_t subband, uint32_t index, bool& found, MG3PlaneKey& key,
               MG3PlanePositions& positions);

    int memoryModel() const { return memoryModel_; }
    uint32_t subbandCount() const { return subbands_; }
    uint16_t bands() const { return bands_; }
    uint8_t planes() const { return planes_; }
    // Subblocks of each subband.
    const std::vector<uint64_t>& subblockCounts() const { return counts_; }

private:
    std::unique_ptr<MG3MSPTable> table_;
    uint32_t subbands_;
    uint16_t bands_;
    uint8_t planes_;
    std::vector<uint64_t> counts_;
    int memoryModel_;
    bool hasLastKey_ = false;
    MG3PlaneKey lastKey_;
};

} // namespace Sidkit

#endif
