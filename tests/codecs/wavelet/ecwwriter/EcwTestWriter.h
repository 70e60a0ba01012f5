#pragma once

// A test-side ECW writer: makes ECW files from an image in memory, for the decoder's tests.
//
// Making a file:
//
//     using namespace lumora_test::ecw;
//     std::vector<uint8_t> rgb(width * height * 3);               // interleaved R, G, B
//     EcwWriterOptions options;                                   // version 2, 64 x 64 blocks, Huffman
//     options.compressFormat = 2;                                 // YCbCr (the default for three bands)
//     options.rate = 16;                                          // steps of bin size / rate = 1/16
//     EcwFile file = ecwWrite(EcwSourceImage::fromBytes(width, height, 3, rgb), options);
//     file.save(path);                                            // or use file.bytes
//
// Or from coefficients (known answers): EcwPyramid p = EcwPyramid::zeros(w, h, bands, levels); fill
// p.levels[k].sidebands[band][s] (quantised, level 0's sideband 0 is the LL); ecwEncode(p, options).
// ecwAnalyse(source, options) gives the pyramid ecwWrite encodes, and EcwPyramid::reconstruct the image a decoder
// should rebuild from it (at any level).
//
// Options (EcwWriterOptions):
//   version          1 or 2 (1 has no geo fields)
//   compressFormat   1 grey, 2 YCbCr (bands 0-2 converted from R, G, B with chroma centred on 0 unless rgbToYcbcr is
//                    false; further bands as given), 3 multi-band; 0 picks 1 for one band, 2 for three, else 3
//   levels           stored levels; 0 takes the fewest that bring level 0 inside one block
//   blockWidth/Height  the last block column and row of a level are narrower when its size is not a multiple
//   rate, binSize    quantisation step bin size / rate, or binSizes[level][band]; bin size 1 with a rate of 16 to
//                    64 gives 8-bit samples back exactly after rounding (above 64 they outgrow encodings 2 and 6)
//   encodings        sideband encodings 1-6 taken in turn over the sidebands in file order (block, band, sideband)
//   indexEncoding    1 raw (read from the file) or 2-6 (decoded into memory; never longer than the raw index)
//   strictEncodings  throw when an encoding cannot hold a sideband or the index, instead of writing it raw
//   formatByte       header byte 2, kept but not used by readers
//   version 2 only:  compressionRatio (the decoder's texture noise starts above 4 for grey and at 10 for YCbCr
//                    files: the default 1 keeps it off), cellUnits, cellIncrementX/Y, originX/Y, datum and
//                    projection (up to 16 characters; 16 leave no terminator)
//
// Samples: 8-bit, 16-bit or 32-bit float, interleaved by pixel; any number of bands. The file's layout (index
// position, block offsets) and the encodings actually used come back in EcwFile::layout, for tests that damage
// files on purpose. Errors in options throw std::invalid_argument; a coefficient that does not fit in 16 bits
// (a step too fine for the samples) throws std::range_error.
//
// Memory: one band at a time, about 6 bytes per pixel, plus the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwTestPyramid.h"

namespace lumora_test::ecw {

struct EcwSourceImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bands = 0;
    std::variant<std::vector<uint8_t>, std::vector<uint16_t>, std::vector<float>> samples; // interleaved

    static EcwSourceImage fromBytes(uint32_t width, uint32_t height, uint16_t bands, std::vector<uint8_t> samples);
    static EcwSourceImage fromUInt16(uint32_t width, uint32_t height, uint16_t bands, std::vector<uint16_t> samples);
    static EcwSourceImage fromFloat(uint32_t width, uint32_t height, uint16_t bands, std::vector<float> samples);

    double sample(uint16_t band, uint32_t x, uint32_t y) const;
};

struct EcwWriterOptions {
    uint8_t version = 2;
    uint8_t compressFormat = 0;
    bool rgbToYcbcr = true;
    uint8_t levels = 0;
    uint16_t blockWidth = 64;
    uint16_t blockHeight = 64;
    uint16_t rate = 1;
    uint32_t binSize = 1;
    std::vector<std::vector<uint32_t>> binSizes; // [level][band], level 0 first; empty: binSize everywhere
    std::vector<uint8_t> encodings{2};
    uint8_t indexEncoding = 1;
    bool strictEncodings = false;
    uint8_t formatByte = 1;
    // Version 2 only.
    uint16_t compressionRatio = 1;
    uint8_t cellUnits = 1;
    double cellIncrementX = 1.0;
    double cellIncrementY = 1.0;
    double originX = 0.0;
    double originY = 0.0;
    std::string datum = "RAW";
    std::string projection = "RAW";
};

struct EcwFileLayout {
    size_t levelRecordsOffset = 0;      // 22 for version 1, 89 for version 2
    size_t indexOffset = 0;             // the 32-bit index length
    uint32_t indexLength = 0;           // encoding byte and entries
    uint8_t indexEncoding = 0;          // the one written
    size_t dataOffset = 0;              // start of the block data
    std::vector<uint64_t> blockOffsets; // one per block and one past the last, from dataOffset
    std::array<size_t, 7> sidebandsByEncoding{}; // [encoding]: sidebands written with it
};

struct EcwFile {
    std::vector<uint8_t> bytes;
    EcwFileLayout layout;

    void save(const std::string& path) const; // throws std::runtime_error when the file cannot be written
};

EcwPyramid ecwAnalyse(const EcwSourceImage& source, const EcwWriterOptions& options);
EcwFile ecwEncode(const EcwPyramid& pyramid, const EcwWriterOptions& options);
EcwFile ecwWrite(const EcwSourceImage& source, const EcwWriterOptions& options);

// The colour transform of compress format 2, chroma centred on 0.
std::array<double, 3> rgbToYcbcr(double r, double g, double b);

} // namespace lumora_test::ecw
