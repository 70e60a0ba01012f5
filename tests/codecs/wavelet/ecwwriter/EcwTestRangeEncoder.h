#pragma once

// The adaptive range coder of sideband encodings 3 and 4 and of range-coded block indexes, encoding side.
//
// The decoder keeps a window `low` of the code value minus the interval base and a `range`; before every symbol it
// renormalises (while range <= 2^23, eight more input bits enter low and range grows by 2^8), takes
// help = range >> 12 and finds the symbol whose cumulative frequencies bracket low / help. Its first input byte
// enters with only its top seven bits. The encoder follows the same range arithmetic on the interval base, carries
// into the bytes already written, and ends the stream with the base itself, written one bit to the left so that it
// lines up with the decoder's seven-bit start. The decoder reads exactly the bytes produced.

#include <array>
#include <cstdint>
#include <vector>

namespace lumora_test::ecw {

// The quasi-static frequency model both sides keep: 257 symbols (256 marks an error inside a sideband) over a
// total of 4096; frequencies grow by an increment per symbol and the cumulative table is rebuilt, with halved
// frequencies, on an interval that doubles up to 2000 symbols.
class EcwTestFrequencyModel {
public:
    static constexpr int kSymbols = 257;
    static constexpr uint32_t kTotal = 4096;

    EcwTestFrequencyModel();

    uint32_t cumulative(int symbol) const { return cumulative_[symbol]; }
    void update(int symbol);

private:
    void rescale();

    int left_ = 0;
    int remainder_ = 0;
    int interval_ = 0;
    int increment_ = 0;
    std::array<uint16_t, kSymbols + 1> cumulative_{};
    std::array<uint16_t, kSymbols> frequency_{};
};

class EcwTestRangeEncoder {
public:
    void encode(int symbol);
    // The coded stream, without the ignored start byte that precedes it in a sideband.
    std::vector<uint8_t> finish();

private:
    void renormalise();

    EcwTestFrequencyModel model_;
    std::vector<uint8_t> out_;
    uint64_t low_ = 0;      // the last windowBytes_ bytes of the interval base
    uint32_t range_ = 0x80;
    int windowBytes_ = 1;
};

// A range-coded payload: the ignored start byte (0), then the coded symbols.
std::vector<uint8_t> rangeCodedPayload(const std::vector<int>& symbols);

} // namespace lumora_test::ecw
