#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATAVIEW_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATAVIEW_H

// What the readers see of an MG3 container's metadata: which metadata
// packets there are, their bytes, and the geo record of an image. The
// container makes and owns it.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3GeoInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataDesc.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataSupport.h"

namespace Sidkit {

class MG3MetadataView {
public:
    explicit MG3MetadataView(MG3Container& container);

    int load();
    // The descriptor is in the file.
    bool has(const MG3MetadataDesc& descriptor) const;
    int read(const MG3MetadataDesc& descriptor, KitOStreamInf& target);
    // The image's geo record (kind 3, index 0): found false and success when
    // the file has none; its pixels in the colour space of colorSpaceCode.
    int readGeoInfo(uint32_t imageId, bool& found, MG3GeoInfo& geo, uint32_t colorSpaceCode);

    const MG3MetadataSupport& support() const { return *support_; }

private:
    MG3Container& container_;
    std::unique_ptr<MG3MetadataSupport> support_;
};

} // namespace Sidkit

#endif
