#ifndef TESTS_CODECS_WAVELET_ECW_ECWTESTFILES_H
#define TESTS_CODECS_WAVELET_ECW_ECWTESTFILES_H

// Hand-made inputs for the decoder's tests: a range encoder that mirrors the
// decoder's model, and a small builder of ECW files from given sideband
// coefficients (encodings 1, 3, 4, 5 and 6; raw or range-coded index).

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwRangeDecoder.h"

namespace EcwDecoderTest {

// Encodes symbols 0..256 with the decoder's adaptive model, after the start
// byte the decoder skips.
class RangeEncoder {
public:
    explicit RangeEncoder(uint8_t startByte = 0);
    void encode(int symbol);
    // Flushes the coder's state; the bytes of the stream.
    std::vector<uint8_t> finish();

private:
    void shiftOut();
    std::vector<uint8_t> out_;
    uint32_t low_ = 0;
    uint32_t range_ = 0x80000000u;
    uint32_t buffer_;
    uint32_t pending_ = 0;
    EcwFrequencyModel model_;
};

// One sideband of a block in an encoding; values row by row.
std::vector<uint8_t> encodeSideband(int encoding, const std::vector<int16_t>& values);

struct TestLevel {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> binSizes;
    // [band][sideband 0..3] full-level arrays (sideband 0 only at level 0).
    std::vector<std::vector<std::vector<int16_t>>> coefficients;
};

struct TestImage {
    uint8_t version = 2;
    uint8_t compressFormat = 1;
    uint32_t width = 0, height = 0;
    uint16_t bands = 1;
    uint16_t rate = 1;
    uint16_t blockWidth = 64, blockHeight = 64;
    uint16_t compressionRatio = 1;
    uint8_t cellUnits = 1;
    double cellIncrementX = 1.0, cellIncrementY = 1.0, originX = 0.0, originY = 0.0;
    std::string datum = "RAW", projection = "RAW";
    int encoding = 1;          // of every sideband
    int indexEncoding = 1;     // 1 raw, 3 range-coded bytes
    std::vector<TestLevel> levels;  // level 0 first

    // levelCount levels of halved sizes, zero coefficients, bin sizes 1.
    static TestImage make(uint32_t width, uint32_t height, uint16_t bands, int levelCount);
    // Sets every sample of level 0's LL band.
    void fillApproximation(uint16_t band, int16_t value);
};

std::vector<uint8_t> buildFile(const TestImage& image);
// Writes the bytes; the path.
std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::string temporaryPath(const std::string& name);

// A built file in the temporary folder, removed at the end of its scope.
struct ScopedTestFile {
    ScopedTestFile(const std::string& name, const TestImage& image);
    ~ScopedTestFile();
    ScopedTestFile(const ScopedTestFile&) = delete;
    ScopedTestFile& operator=(const ScopedTestFile&) = delete;
    std::string path;
};

} // namespace EcwDecoderTest

#endif
