#pragma once

// A small whole-buffer ECW decoder that checks the writer: it follows the decoding procedures step by step (range
// decoder and its model, Huffman table and bit stream, the six encodings, header, level records, index and
// blocks) and shares no code with the encoders it checks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwTestPyramid.h"

namespace lumora_test::ecw::reference {

class FrequencyModel {
public:
    FrequencyModel();
    int lookup(uint32_t target) const;
    uint32_t cumulative(int symbol) const { return cf_[symbol]; }
    void update(int symbol);

private:
    void rescale();
    int n_ = 257;
    int left_ = 0, remainder_ = 0, interval_ = 0, target_ = 2000, increment_ = 0;
    std::array<uint16_t, 258> cf_{};
    std::array<uint16_t, 257> f_{};
    std::array<uint16_t, 129> search_{};
};

// Decodes from a payload whose first byte is the ignored start byte; reads past the end count as overruns.
class RangeDecoder {
public:
    RangeDecoder(const uint8_t* data, size_t size);
    int decode(); // one symbol with the decoder's own model
    size_t consumed() const { return position_; }
    bool overrun() const { return overrun_; }

private:
    uint8_t next();
    void normalise();
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool overrun_ = false;
    uint32_t low_ = 0, range_ = 0, help_ = 0;
    uint8_t last_ = 0;
    FrequencyModel model_;
};

struct HuffmanSymbol {
    int16_t value = 0;
    bool run = false; // value holds the number of zeros less one
};

// A code table read from a payload, then symbols from the bit stream after it.
class HuffmanDecoder {
public:
    HuffmanDecoder(const uint8_t* data, size_t size); // throws std::runtime_error on a bad table
    HuffmanSymbol decode();                           // throws on a missing child or the end of the stream
    size_t tableLength() const { return tableLength_; }
    size_t bitsUsed() const { return bit_; }

private:
    struct Node {
        bool internal = false;
        int child[2] = {-1, -1};
        HuffmanSymbol symbol;
    };
    int readNode(size_t& position, int& budget);
    std::vector<Node> nodes_;
    const uint8_t* data_;
    size_t size_;
    size_t tableLength_ = 0;
    size_t bit_ = 0;
};

// The whole-buffer unpacking: a one-byte code and its payload into `count` bytes; nothing on failure.
std::optional<std::vector<uint8_t>> unpackData(const uint8_t* encoded, size_t size, size_t count);

// The coefficients of an encoded sideband of `count` values (little-endian words of unpackData).
std::optional<std::vector<int16_t>> unpackSideband(const uint8_t* encoded, size_t size, size_t count);

struct ParsedFile {
    uint8_t version = 0, formatByte = 0, compressFormat = 0, sidebandsOfLevel0 = 0;
    uint16_t blockWidth = 0, blockHeight = 0;
    uint16_t compressionRatio = 0;
    uint8_t cellUnits = 0;
    double cellIncrementX = 0, cellIncrementY = 0, originX = 0, originY = 0;
    std::string datum, projection; // at most 15 characters each
    uint8_t indexEncoding = 0;
    std::vector<uint64_t> index;
    std::array<size_t, 7> sidebandsByEncoding{};
    EcwPyramid pyramid;
};

// Parses and fully decodes a file; throws std::runtime_error naming what is wrong.
ParsedFile readFile(const std::vector<uint8_t>& bytes);

} // namespace lumora_test::ecw::reference
