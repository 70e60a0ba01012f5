#ifndef CODECS_WAVELET_ECW_ECWRANGEDECODER_H
#define CODECS_WAVELET_ECW_ECWRANGEDECODER_H

// The adaptive range decoder of sideband encodings 3 and 4 and of range-coded
// block indexes: a carry-less range decoder over 32-bit unsigned arithmetic
// with a 12-bit total frequency, and its adaptive model of 257 symbols
// (the byte values and symbol 256, which no valid stream holds).

#include <cstdint>

// The frequency model: cumulative frequencies lag behind the working
// frequencies and are recomputed at each rescale.
struct EcwFrequencyModel {
    static constexpr int kSymbols = 257;
    static constexpr int kTotalShift = 12;
    static constexpr int kSearchShift = 5;
    static constexpr int kTargetInterval = 2000;

    int symbols = kSymbols;
    int left = 0;
    int remainder = 0;
    int interval = 0;
    int targetInterval = kTargetInterval;
    int increment = 0;
    int searchShift = kSearchShift;
    uint16_t cf[kSymbols + 1] = {};
    uint16_t f[kSymbols] = {};
    uint16_t search[(1 << (kTotalShift - kSearchShift)) + 1] = {};

    // The starting frequencies (16 for the first 4096 mod 257 symbols, 15 for
    // the rest), then a rescale.
    void reset();
    void rescale();
    // The symbol whose cumulative range holds the target.
    int lookup(uint32_t target) const;
    // Counts one occurrence of the symbol.
    void update(int symbol);
};

// The decoder state over one byte range. Bytes past the end read as 0; a
// stream that needs more than a few of them is broken.
struct EcwRangeDecoder {
    static constexpr int kReadAheadAllowance = 4;

    uint32_t low = 0;
    uint32_t range = 0;
    uint32_t help = 0;
    uint32_t lastByte = 0;
    const uint8_t* input = nullptr;
    const uint8_t* end = nullptr;
    uint32_t bytesPastEnd = 0;

    // Skips the start byte and takes the first.
    void start(const uint8_t* bytes, const uint8_t* stop);
    // The target of the next symbol in 0 .. 4095.
    uint32_t target();
    // Takes the decoded symbol's range out of the state.
    void update(const EcwFrequencyModel& model, int symbol);
    // Decodes one symbol: target, lookup, coder update, model update.
    int decode(EcwFrequencyModel& model);
    // False once the stream was read further past its end than the coder's
    // look-ahead can explain.
    bool intact() const { return bytesPastEnd <= kReadAheadAllowance; }

private:
    uint32_t nextByte();
    void normalise();
};

#endif
