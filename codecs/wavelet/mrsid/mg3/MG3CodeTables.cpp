/*
 * One table row per sample type code answers the sample lookups in both directions, and two
 * switches handle the colour space codes. An unknown code raises no error: it comes back as 0, a
 * null row or the kit's invalid value, so callers must test the result before using it.
 */
#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"

namespace Sidkit {

namespace {

struct SampleType {
    int bitsPerSample;
    uint8_t bitsUsed;
    KitDataType kitType;
};

// Indexed by sample type code 1 to 14.
constexpr SampleType SampleTypes[] = {
    {8, 0, KitDataTypeInvalid},   {16, 0, KitDataTypeInvalid},  {24, 0, KitDataTypeInvalid},
    {32, 0, KitDataTypeInvalid},  {8, 8, KitDataTypeUint8},     {8, 7, KitDataTypeSint8},
    {16, 16, KitDataTypeUint16},  {16, 15, KitDataTypeSint16},  {32, 32, KitDataTypeUint32},
    {32, 31, KitDataTypeSint32},  {64, 64, KitDataTypeInvalid}, {64, 63, KitDataTypeInvalid},
    {32, 24, KitDataTypeInvalid}, {64, 48, KitDataTypeInvalid},
};

const SampleType* sampleType(uint32_t code)
{
    return code >= 1 && code <= 14 ? &SampleTypes[code - 1] : nullptr;
}

} // namespace

uint32_t mg3SampleTypeCode(uint8_t storedSampleCode)
{
    // Rows 1 to 4 are left out because their bitsUsed is 0: a scan from 1 would answer type 1 for
    // a stored code of 0 instead of 0.
    for (uint32_t code = 5; code <= 14; ++code)
        if (SampleTypes[code - 1].bitsUsed == storedSampleCode)
            return code;
    return 0;
}

uint8_t mg3SamplePrecision(uint32_t sampleTypeCode)
{
    const SampleType* type = sampleType(sampleTypeCode);
    return type ? type->bitsUsed : 0;
}

int mg3BytesPerSample(uint32_t sampleTypeCode)
{
    const SampleType* type = sampleType(sampleTypeCode);
    // Storage width counts here, not the bits used: code 13 uses 24 bits but takes (32 + 7) / 8 =
    // 4 bytes.
    return type ? (type->bitsPerSample + 7) / 8 : 0;
}

KitDataType mg3KitDataType(uint32_t sampleTypeCode)
{
    const SampleType* type = sampleType(sampleTypeCode);
    return type ? type->kitType : KitDataTypeInvalid;
}

int mg3KitColorSpace(uint32_t colorSpaceCode)
{
    switch (colorSpaceCode) {
    case 1: return KitColorSpaceGrayscale;
    case 5: return KitColorSpaceMultispectral;
    case 10: return KitColorSpaceRGB;
    case 11: return KitColorSpaceCMYK;
    default: return KitColorSpaceInvalid;
    }
}

bool mg3ColorSpaceHoldsBands(uint32_t colorSpaceCode, uint32_t bands)
{
    switch (colorSpaceCode) {
    case 1: return bands == 1;
    case 10: return bands == 3;
    case 11: return bands == 4;
    // Unknown codes land here too, so true does not prove that the code is known.
    default: return bands > 0;
    }
}

} // namespace Sidkit
