#ifndef CODECS_WAVELET_ECW_ECWFILEINFO_H
#define CODECS_WAVELET_ECW_ECWFILEINFO_H

// What a view tells of its file: size, bands, compression ratio, the
// geo-reference cells, datum and projection, colour space and the bands.

#include <cstdint>
#include <string>
#include <vector>

enum EcwCellUnits { EcwCellMetres = 1, EcwCellDegrees = 2, EcwCellFeet = 3 };

struct EcwBandInfo {
    uint8_t bits = 8;
    uint8_t isSigned = 0;
    std::string name;
};

struct EcwFileInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bands = 0;
    uint16_t compressionRatio = 1;
    int32_t cellUnits = EcwCellMetres;
    double cellIncrementX = 1.0;
    double cellIncrementY = 1.0;
    double originX = 0.0;
    double originY = 0.0;
    // At most 15 characters each.
    std::string datum = "RAW";
    std::string projection = "RAW";
    double rotation = 0.0;
    // The compress format, with YCbCr (2) reported as 4.
    int32_t colorSpace = 1;
    // 8-bit unsigned samples.
    int32_t cellType = 0;
    std::vector<EcwBandInfo> bandInfo;
};

#endif
