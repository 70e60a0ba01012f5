#ifndef CODECS_WAVELET_MRSID_MG3_MG3CODETABLES_H
#define CODECS_WAVELET_MRSID_MG3_MG3CODETABLES_H

// How the codes of an MG3 image description translate: the sample code
// stored in a header (the sample's precision) into the sample type code the
// readers work with, a sample type code into its width and kit data type,
// and a colour space code into the kit's colour space. Unknown codes give 0.

#include <cstdint>

#include "platform/sidkit/KitPixel.h"

namespace Sidkit {

// 8 -> 5, 7 -> 6, 16 -> 7, 15 -> 8, 32 -> 9, 31 -> 10, 64 -> 11, 63 -> 12,
// 24 -> 13, 48 -> 14.
uint32_t mg3SampleTypeCode(uint8_t storedSampleCode);
// The bits that carry data (the stored sample code); 0 for codes 1 to 4.
uint8_t mg3SamplePrecision(uint32_t sampleTypeCode);
// (bits per sample + 7) / 8.
int mg3BytesPerSample(uint32_t sampleTypeCode);
// Codes 5 to 10 are the kit's types 1 to 6.
KitDataType mg3KitDataType(uint32_t sampleTypeCode);
// 1 grayscale, 5 multispectral, 10 RGB, 11 CMYK.
int mg3KitColorSpace(uint32_t colorSpaceCode);
// Whether an image of the colour space can have that many bands: grayscale
// has one, RGB three and CMYK four; multispectral images have any number.
bool mg3ColorSpaceHoldsBands(uint32_t colorSpaceCode, uint32_t bands);

} // namespace Sidkit

#endif
