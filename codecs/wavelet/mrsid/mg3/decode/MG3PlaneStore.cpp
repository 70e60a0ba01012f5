/*
 * Indexes an image's plane data once, then serves single subblocks from that index. init() must
 * succeed first: it makes the table, and the reader's buildIndex() calls back into record() while
 * walking the planes. Later readSubblock() asks lookup() for the subblock's recorded plane and
 * hands its key and positions to the reader, which fetches the planes.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStore.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneReader.h"

namespace Sidkit {

MG3FilePlaneStore::MG3FilePlaneStore(const MG3ImageInfo& info, int memoryModel)
    : MG3PlaneStore(info), subbands_(info.subbandCount), bands_(info.bands), planes_(info.planes),
      memoryModel_(memoryModel)
{
}

int MG3FilePlaneStore::init(MG3PlaneReader& reader)
{
    const MG3ImageInfo& info = imageInfo();
    try {
        counts_.clear();
        for (const MG3Subband& subband : info.subbands)
            counts_.push_back(uint64_t(subband.subblockRows) * subband.subblockColumns);
        if (memoryModel_ == FullIndex)
            table_ = std::make_unique<MG3FullMSPTable>(info, subbands_);
        else if (memoryModel_ == PartialIndex)
            table_ = std::make_unique<MG3PartialMSPTable>(info);
        else
            return MG3StatusUnsupportedModel;
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    KitOStreamInf& stream = reader.stream();
    if (!stream.isOpen())
        if (const int status = stream.open(); status != MG3StatusSuccess)
            return status;
    // Forgets the previous walk, so the first plane of a new index is not taken for a repeat of an
    // old one.
    hasLastKey_ = false;
    int status = reader.buildIndex(*this, reader.dataPosition());
    if (status == MG3StatusSuccess)
        status = table_->finish();
    const int closed = !reader.keepOpen() && stream.isOpen() ? stream.close() : MG3StatusSuccess;
    // An indexing error outranks a close error and drops the table, after which lookup() refuses
    // requests. If just the close fails, the finished table stays.
    if (status != MG3StatusSuccess) {
        table_.reset();
        return status;
    }
    return closed;
}

int MG3FilePlaneStore::record(const MG3PlaneKey& key, const MG3PlanePositions& positions)
{
    // Compares with the last key alone, so a subblock's planes must arrive one after another:
    // planes 3, 4 and 5 of one subblock add just plane 3.
    if (hasLastKey_ && lastKey_.subband == key.subband && lastKey_.subblockIndex == key.subblockIndex)
        return MG3StatusSuccess;
    hasLastKey_ = true;
    lastKey_ = key;
    return table_->add(key, positions);
}

int MG3FilePlaneStore::lookup(MG3PlaneReader& reader, uint32_t subband, uint32_t index, bool& found,
                              MG3PlaneKey& key, MG3PlanePositions& positions)
{
    found = false;
    if (!table_ || subband >= subbands_ || index >= counts_[subband])
        return MG3StatusInvalidRequest;
    const MG3PlaneKey query{index, MG3PlaneKey::AnyBand, uint8_t(subband), MG3PlaneKey::AnyPlane};
    return table_->lookup(query, reader, found, key, positions);
}

int MG3FilePlaneStore::readSubblock(MG3PlaneReader& reader, uint32_t subband, uint32_t index,
                                    MG3PlaneRecords& records)
{
    try {
        records.resize(size_t(bands_) * MG3RecordsPerBand);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    // resize() keeps existing records, so a reused vector would otherwise still carry the previous
    // subblock's planes.
    for (MG3PlaneData& record : records)
        record.reset();
    bool found = false;
    MG3PlaneKey key;
    MG3PlanePositions positions;
    if (const int status = lookup(reader, subband, index, found, key, positions); status != MG3StatusSuccess)
        return status;
    return found ? reader.readPlanes(key, positions, records) : MG3StatusSuccess;
}

} // namespace Sidkit
