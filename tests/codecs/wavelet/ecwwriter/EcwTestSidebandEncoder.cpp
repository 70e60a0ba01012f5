/*
 * Encodes an array of 16-bit coefficients in one of six ways and puts the encoding number in
 * front. encodeSideband hands the values to payload, which picks the routine; an empty optional
 * coming back means that the encoding cannot hold these values, and it is passed on for the caller
 * to choose another. An unknown encoding number throws instead.
 */
#include "tests/codecs/wavelet/ecwwriter/EcwTestSidebandEncoder.h"

#include <algorithm>
#include <stdexcept>

#include "tests/codecs/wavelet/ecwwriter/EcwTestHuffmanEncoder.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestRangeEncoder.h"

namespace lumora_test::ecw {

namespace {

void putWord(std::vector<uint8_t>& out, uint16_t word) {
    out.push_back(uint8_t(word));
    out.push_back(uint8_t(word >> 8));
}

std::optional<std::vector<uint8_t>> rangeBytes(const std::vector<int16_t>& values) {
    std::vector<int> symbols;
    symbols.reserve(2 * values.size());
    for (int16_t v : values) {
        symbols.push_back(uint16_t(v) & 0xFF);
        symbols.push_back(uint16_t(v) >> 8);
    }
    return rangeCodedPayload(symbols);
}

std::optional<std::vector<uint8_t>> rangeDeltas(const std::vector<int16_t>& values) {
    std::vector<int> symbols;
    symbols.reserve(values.size() + 2);
    // The start value sits one below the first value, so that the first step is +1 rather than a silent 0.
    uint16_t running = uint16_t(values.empty() ? 0 : uint16_t(values[0]) - 1);
    // For the values 5, 5, 7 the start value is 4 and the symbols are 0, 4, 1, 0, 2.
    symbols.push_back(running >> 8);
    symbols.push_back(running & 0xFF);
    for (int16_t v : values) {
        // The subtraction wraps at 16 bits, so going from 32767 to -32768 counts as a step of +1.
        const int16_t step = int16_t(uint16_t(uint16_t(v) - running));
        if (step < -128 || step > 127)
            return std::nullopt;
        symbols.push_back(uint8_t(int8_t(step)));
        running = uint16_t(v);
    }
    return rangeCodedPayload(symbols);
}

std::optional<std::vector<uint8_t>> runLength(const std::vector<int16_t>& values) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < values.size();) {
        if (values[i] == 0) {
            uint16_t run = 0;
            // A run word has 15 bits for its length, so a longer run is split over several words.
            while (i < values.size() && values[i] == 0 && run < 0x7FFF)
                ++run, ++i;
            putWord(out, uint16_t(0x8000 | run));
            continue;
        }
        const int v = values[i++];
        const int magnitude = v < 0 ? -v : v;
        // Bits 14 and 15 are taken by the sign and the zero-run flag: 0, 0, 0, -5 becomes 0x8003,
        // 0x4005.
        if (magnitude > 0x3FFF)
            return std::nullopt;
        putWord(out, uint16_t(magnitude | (v < 0 ? 0x4000 : 0)));
    }
    return out;
}

std::optional<std::vector<uint8_t>> payload(uint8_t encoding, const std::vector<int16_t>& values) {
    switch (encoding) {
    case kEncodingRaw: {
        std::vector<uint8_t> out;
        out.reserve(2 * values.size());
        for (int16_t v : values)
            putWord(out, uint16_t(v));
        return out;
    }
    case kEncodingHuffman:
        return huffmanEncode(values);
    case kEncodingRangeBytes:
        return rangeBytes(values);
    case kEncodingRangeDeltas:
        return rangeDeltas(values);
    case kEncodingZero:
        if (std::any_of(values.begin(), values.end(), [](int16_t v) { return v != 0; }))
            return std::nullopt;
        // An empty payload is a success, unlike nullopt: the encoded sideband is then the encoding
        // byte alone.
        return std::vector<uint8_t>{};
    case kEncodingRunLength:
        return runLength(values);
    default:
        throw std::invalid_argument("sideband encoding must be 1 to 6");
    }
}

} // namespace

std::optional<std::vector<uint8_t>> encodeSideband(uint8_t encoding, const std::vector<int16_t>& values) {
    auto body = payload(encoding, values);
    if (!body)
        return std::nullopt;
    body->insert(body->begin(), encoding);
    return body;
}

} // namespace lumora_test::ecw
