/*
 * Gives readers access to the metadata packets through a support object that load() creates.
 * Before that, lookups answer false and reads return MG3StatusNotFound. The geo record goes
 * through the same lookup and read, with a memory stream between the packet's bytes and the
 * parser.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitOMemStream.h"

namespace Sidkit {

MG3MetadataView::MG3MetadataView(MG3Container& container) : container_(container) {}

int MG3MetadataView::load()
{
    try {
        support_ = std::make_unique<MG3MetadataSupport>(container_);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return support_->load();
}

bool MG3MetadataView::has(const MG3MetadataDesc& descriptor) const
{
    return support_ && support_->fileList().contains(descriptor);
}

int MG3MetadataView::read(const MG3MetadataDesc& descriptor, KitOStreamInf& target)
{
    return support_ ? support_->read(descriptor, target) : MG3StatusNotFound;
}

int MG3MetadataView::readGeoInfo(uint32_t imageId, bool& found, MG3GeoInfo& geo, uint32_t colorSpaceCode)
{
    const MG3MetadataDesc descriptor{MG3MetadataDesc::GeoInfo, 0, imageId};
    found = false;
    if (!has(descriptor))
        return MG3StatusSuccess;
    // Set before the bytes are read, so found true with a failing status means the record is
    // listed but could not be read or parsed.
    found = true;
    std::unique_ptr<KitOMemStream> payload;
    try {
        payload = std::make_unique<KitOMemStream>();
    } catch (const std::bad_alloc&) {
        return MG3StatusPositionFailed;
    }
    payload->open();
    int status = read(descriptor, *payload);
    // Reading the packet leaves the stream standing after the bytes just written, so it must go
    // back to the start before the geo record is parsed.
    if (status == MG3StatusSuccess)
        status = payload->seek(0, KitOStreamInf::FromStart) == 0 ? MG3StatusSuccess : MG3StatusPositionFailed;
    if (status == MG3StatusSuccess)
        status = geo.read(*payload, colorSpaceCode);
    payload->close();
    return status;
}

} // namespace Sidkit
