#ifndef CODECS_WAVELET_MRSID_MG3_MG3IMAGEDESC_H
#define CODECS_WAVELET_MRSID_MG3_MG3IMAGEDESC_H

// One image of an MG3 container: its id and its kind.

#include <cstdint>

namespace Sidkit {

struct MG3ImageDesc {
    enum Kind : int { MG3Image = 2, EmbeddedMG2Image = 3 };

    uint32_t imageId = 0;
    int kind = MG3Image;

    bool operator==(const MG3ImageDesc& other) const { return imageId == other.imageId && kind == other.kind; }
};

} // namespace Sidkit

#endif
