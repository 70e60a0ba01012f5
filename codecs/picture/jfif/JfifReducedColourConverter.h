#ifndef LUMORA_CODECS_PICTURE_JFIF_JFIFREDUCEDCOLOURCONVERTER_H
#define LUMORA_CODECS_PICTURE_JFIF_JFIFREDUCEDCOLOURCONVERTER_H

#include <cstdint>

#include "codecs/picture/jfif/JfifLibjpeg.h"

// Colour conversion of YCbCr rows that libjpeg decoded at a reduced size.
//
// The full-size decode runs every component through the fast integer
// inverse DCT, which truncates the fraction bits it drops and so leans low
// by 31/64 of a level on every sample; the colour transform multiplies that
// lean in red and blue to more than a level. A reduced decode takes the
// components whose blocks shrink through libjpeg's scaled transforms, which
// round. Taking the lean off those components before the colour transform
// keeps a thumbnail of a reduced decode as close to one of the full decode
// as the resampling lets it be.
class JfifReducedColourConverter {
public:
    // Reads each component's scaled transform size: call after
    // jpeg_start_decompress on a three-component YCbCr decode.
    explicit JfifReducedColourConverter(const jpeg_decompress_struct& decompressor);

    // Converts pixels of three bytes (Y, Cb, Cr) into four (R, G, B, 255),
    // in place: the buffer holds pixels * 4 bytes.
    void convert(unsigned char* bytes, int64_t pixels) const;

private:
    int32_t luma_[256];
    int32_t redOfCr_[256];
    int32_t greenOfCb_[256];
    int32_t greenOfCr_[256];
    int32_t blueOfCb_[256];
};

#endif
