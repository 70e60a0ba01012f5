#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATADESC_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATADESC_H

// Names one metadata packet: its kind (key 1), index (key 2) and image id.
// Kind 1 holds the image's classical metadata stream, kind 3 its geo record.

#include <cstdint>

namespace Sidkit {

struct MG3MetadataDesc {
    static constexpr uint32_t ClassicalMetadata = 1;
    static constexpr uint32_t GeoInfo = 3;

    uint32_t kind = 0;
    uint32_t index = 0;
    uint32_t imageId = 0;

    bool operator==(const MG3MetadataDesc& other) const
    {
        return kind == other.kind && index == other.index && imageId == other.imageId;
    }
};

} // namespace Sidkit

#endif
