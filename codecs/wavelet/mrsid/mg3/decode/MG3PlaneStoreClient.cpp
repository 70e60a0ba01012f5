/*
 * Passes a decoder's subblock requests to the shared store together with this client's own reader,
 * so stream and lookup cache belong to the client while the index belongs to the store.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStoreClient.h"

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneReader.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStore.h"

namespace Sidkit {

MG3PlaneStoreClient::MG3PlaneStoreClient(MG3FilePlaneStore& store, uint32_t sourceValue)
    : store_(store), info_(store.imageInfo()), sourceValue_(sourceValue)
{
}

MG3FilePlaneStoreClient::MG3FilePlaneStoreClient(MG3FilePlaneStore& store, std::unique_ptr<MG3PlaneReader> reader)
    : MG3PlaneStoreClient(store, 0), reader_(std::move(reader))
{
}

// Defined here because the header only forward-declares MG3PlaneReader, and deleting the reader
// needs its full type.
MG3FilePlaneStoreClient::~MG3FilePlaneStoreClient() = default;

int MG3FilePlaneStoreClient::readSubblock(uint32_t subband, uint32_t index, MG3PlaneRecords& records)
{
    return store().readSubblock(*reader_, subband, index, records);
}

bool MG3FilePlaneStoreClient::anyDataIn(uint32_t subband, uint32_t first, uint32_t last)
{
    // The 64-bit counter lets the loop end when last is the largest 32-bit value. A failed lookup
    // counts as data, so an error is not mistaken for an empty range.
    for (uint64_t index = first; index <= last; ++index) {
        bool found = false;
        MG3PlaneKey key;
        MG3PlanePositions positions;
        if (store().lookup(*reader_, subband, uint32_t(index), found, key, positions) != MG3StatusSuccess || found)
            return true;
    }
    return false;
}

int MG3FilePlaneStoreClient::open()
{
    KitOStreamInf& stream = reader_->stream();
    return stream.isOpen() ? MG3StatusSuccess : stream.open();
}

int MG3FilePlaneStoreClient::close()
{
    KitOStreamInf& stream = reader_->stream();
    return !reader_->keepOpen() && stream.isOpen() ? stream.close() : MG3StatusSuccess;
}

} // namespace Sidkit
