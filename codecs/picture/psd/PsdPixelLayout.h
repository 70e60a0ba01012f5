#ifndef CODECS_PICTURE_PSD_PSDPIXELLAYOUT_H
#define CODECS_PICTURE_PSD_PSDPIXELLAYOUT_H

// How the frames of a PSD document deliver their pixels, by colour mode and
// depth: grey rows of one sample a pixel, or red, green, blue and alpha, of
// 8 or 16 bits each. Documents of other modes, depths or channel counts
// cannot be shown.

#include <cstdint>

struct PsdHeader;

struct PsdPixelLayout {
    // The composite is decoded into four planes whatever the mode.
    static constexpr int kCompositePlanes = 4;

    // Model kind, data type and bits used; all 0 when the document cannot be shown.
    int model = 0;
    int dataType = 0;
    int bits = 0;
    int bytesPerSample = 0;
    // 1 for grey, 4 for RGBA rows.
    int samplesPerPixel = 0;

    static PsdPixelLayout of(const PsdHeader& header);
    bool canShow() const { return model != 0; }
    // INT64_MAX when the product does not fit 64 bits.
    int64_t planeBytes(int64_t rows, int64_t columns) const;
    // True when `planes` planes of rows x columns fit the memory budget.
    bool fitsMemory(int64_t rows, int64_t columns, int planes) const;
};

#endif
