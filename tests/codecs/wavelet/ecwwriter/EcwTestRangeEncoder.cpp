/*
 * Turns symbols 0 to 256 into a range-coded byte stream driven by an adaptive frequency model.
 * encode widens the range, narrows it to the symbol's slice of the model's current table and only
 * then updates the model, so a decoder can repeat each step in the same order. finish adds the
 * bytes still held in low_, and rangeCodedPayload runs the whole sequence with a fresh model for
 * each payload.
 */
#include "tests/codecs/wavelet/ecwwriter/EcwTestRangeEncoder.h"

#include <algorithm>
#include <stdexcept>

namespace lumora_test::ecw {

namespace {
constexpr int kTargetInterval = 2000;
constexpr uint32_t kBottom = 0x800000;
} // namespace

EcwTestFrequencyModel::EcwTestFrequencyModel() {
    cumulative_[0] = 0;
    cumulative_[kSymbols] = kTotal;
    interval_ = (kSymbols >> 4) | 2;
    remainder_ = 0;
    // 4096 = 15 x 257 + 241, so the first 241 symbols start at 16 and the other 16 at 15.
    const int heavier = kTotal % kSymbols;
    for (int i = 0; i < kSymbols; ++i)
        frequency_[i] = uint16_t(kTotal / kSymbols + (i < heavier ? 1 : 0));
    rescale();
}

void EcwTestFrequencyModel::update(int symbol) {
    if (left_ <= 0)
        rescale();
    --left_;
    frequency_[symbol] = uint16_t(frequency_[symbol] + increment_);
}

void EcwTestFrequencyModel::rescale() {
    // Second part of an interval: the table stays as it is and only the increment grows by one,
    // which spends the remainder of the division below.
    if (remainder_ > 0) {
        ++increment_;
        left_ = remainder_;
        remainder_ = 0;
        return;
    }
    if (interval_ < kTargetInterval)
        interval_ = std::min(interval_ * 2, kTargetInterval);
    int c = kTotal, missing = kTotal;
    for (int i = kSymbols - 1; i >= 1; --i) {
        c -= frequency_[i];
        cumulative_[i] = uint16_t(c);
        // Setting bit 1 before halving keeps every frequency at 1 or more (0 and 1 give 1, 16
        // gives 9), so no symbol loses its slice.
        frequency_[i] = uint16_t((frequency_[i] | 2) >> 1);
        missing -= frequency_[i];
    }
    frequency_[0] = uint16_t((frequency_[0] | 2) >> 1);
    missing -= frequency_[0];
    // What the halving removed is handed back over the interval, bringing the sum to 4096 again.
    // The first time 1815 is missing over 36 symbols: 21 steps of 50, then 15 of 51.
    increment_ = missing / interval_;
    remainder_ = missing % interval_;
    left_ = interval_ - remainder_;
}

void EcwTestRangeEncoder::renormalise() {
    // Before the first symbol this shifts three times, from 0x80 to 0x80000000, and fills the
    // window without writing a byte.
    while (range_ <= kBottom) {
        low_ <<= 8;
        range_ <<= 8;
        if (++windowBytes_ > 4) {
            out_.push_back(uint8_t(low_ >> 32));
            low_ &= 0xFFFFFFFFu;
            windowBytes_ = 4;
        }
    }
}

void EcwTestRangeEncoder::encode(int symbol) {
    if (symbol < 0 || symbol >= EcwTestFrequencyModel::kSymbols)
        throw std::invalid_argument("range coder symbol out of range");
    renormalise();
    const uint32_t help = range_ >> 12;
    const uint32_t lo = model_.cumulative(symbol), hi = model_.cumulative(symbol + 1);
    low_ += uint64_t(help) * lo;
    if (low_ >> (8 * windowBytes_)) {
        // The base passed the window: carry into the bytes already written. The whole code value stays below
        // 2^7 in its first byte, so the carry always stops inside the stream.
        low_ &= (uint64_t(1) << (8 * windowBytes_)) - 1;
        auto it = out_.rbegin();
        while (it != out_.rend() && *it == 0xFF)
            *it++ = 0;
        if (it == out_.rend())
            throw std::logic_error("range coder carry out of the stream");
        ++*it;
    }
    // The last symbol takes all that is left of the range, including what the shift by 12 cut off.
    range_ = hi < EcwTestFrequencyModel::kTotal ? help * (hi - lo) : range_ - help * lo;
    model_.update(symbol);
}

std::vector<uint8_t> EcwTestRangeEncoder::finish() {
    std::vector<uint8_t> base = out_;
    for (int i = windowBytes_ - 1; i >= 0; --i)
        base.push_back(uint8_t(low_ >> (8 * i)));
    // The decoder takes its first byte's top seven bits, so the base moves one bit to the left; its top bit is
    // always 0 because every interval lies inside the first one, [0, 2^7).
    if (base[0] & 0x80)
        throw std::logic_error("range coder base outside its first interval");
    std::vector<uint8_t> stream(base.size());
    for (size_t i = 0; i < base.size(); ++i)
        stream[i] = uint8_t(base[i] << 1 | (i + 1 < base.size() ? base[i + 1] >> 7 : 0));
    return stream;
}

std::vector<uint8_t> rangeCodedPayload(const std::vector<int>& symbols) {
    EcwTestRangeEncoder encoder;
    for (int s : symbols)
        encoder.encode(s);
    std::vector<uint8_t> payload{0};
    const auto stream = encoder.finish();
    payload.insert(payload.end(), stream.begin(), stream.end());
    return payload;
}

} // namespace lumora_test::ecw
