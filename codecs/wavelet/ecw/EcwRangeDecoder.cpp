/*
 * Decodes symbols from a range-coded byte stream with frequencies that adapt as it goes. For each
 * symbol the decoder scales its state to a target, the model finds the symbol whose cumulative
 * range holds it, and both are then updated. A model needs reset and a decoder needs start before
 * the first decode.
 */
#include "codecs/wavelet/ecw/EcwRangeDecoder.h"

void EcwFrequencyModel::reset()
{
    interval = (symbols >> 4) | 2;
    remainder = 0;
    const int total = 1 << kTotalShift;
    const int base = total / symbols;
    const int larger = total % symbols;
    for (int i = 0; i < symbols; ++i)
        f[i] = uint16_t(i < larger ? base + 1 : base);
    cf[0] = 0;
    cf[symbols] = uint16_t(total);
    // A sentinel that gives lookup an upper bound for targets in the last slot.
    search[1 << (kTotalShift - searchShift)] = uint16_t(symbols - 1);
    increment = 0;
    rescale();
}

void EcwFrequencyModel::rescale()
{
    // Second half of a cycle: the division's remainder is spread by counting one more per symbol.
    // With 1815 missing over 36 symbols, 21 add 50 and 15 add 51, so the total is 4096 again at
    // the next full rescale.
    if (remainder > 0) {
        ++increment;
        left = remainder;
        remainder = 0;
        return;
    }
    if (interval < targetInterval) {
        interval <<= 1;
        if (interval > targetInterval)
            interval = targetInterval;
    }
    int c = 1 << kTotalShift;
    int missing = c;
    for (int i = symbols - 1; i > 0; --i) {
        c -= f[i];
        cf[i] = uint16_t(c);
        // Halves the frequency but never to zero (16 gives 9, 1 stays 1), so every symbol remains
        // decodable.
        f[i] = uint16_t((f[i] | 2) >> 1);
        missing -= f[i];
    }
    f[0] = uint16_t((f[0] | 2) >> 1);
    missing -= f[0];
    increment = missing / interval;
    remainder = missing % interval;
    left = interval - remainder;
    // Going downwards leaves in each slot the lowest symbol that reaches into it, which is where
    // lookup starts.
    for (int i = symbols; i > 0; --i) {
        const int first = cf[i - 1] >> searchShift;
        const int last = (cf[i] - 1) >> searchShift;
        for (int k = first; k <= last; ++k)
            search[k] = uint16_t(i - 1);
    }
}

int EcwFrequencyModel::lookup(uint32_t target) const
{
    const uint32_t slot = target >> searchShift;
    int i = search[slot];
    int j = search[slot + 1] + 1;
    while (i + 1 < j) {
        const int m = (i + j) >> 1;
        if (target < cf[m])
            j = m;
        else
            i = m;
    }
    return i;
}

void EcwFrequencyModel::update(int symbol)
{
    if (left <= 0)
        rescale();
    --left;
    f[symbol] = uint16_t(f[symbol] + increment);
}

uint32_t EcwRangeDecoder::nextByte()
{
    if (input < end)
        return *input++;
    ++bytesPastEnd;
    return 0;
}

void EcwRangeDecoder::start(const uint8_t* bytes, const uint8_t* stop)
{
    input = bytes;
    end = stop;
    bytesPastEnd = 0;
    nextByte();
    lastByte = nextByte();
    low = lastByte >> 1;
    range = 0x80;
}

void EcwRangeDecoder::normalise()
{
    // Bytes enter one bit late: the held low bit of the last byte comes first, then the top seven
    // bits of the next.
    while (range <= 0x800000) {
        low = (low << 8) | ((lastByte & 1) << 7);
        lastByte = nextByte();
        low |= lastByte >> 1;
        range <<= 8;
    }
}

uint32_t EcwRangeDecoder::target()
{
    normalise();
    help = range >> EcwFrequencyModel::kTotalShift;
    uint32_t t = help ? low / help : 0;
    if (t >> EcwFrequencyModel::kTotalShift)
        t = (1u << EcwFrequencyModel::kTotalShift) - 1;
    return t;
}

void EcwRangeDecoder::update(const EcwFrequencyModel& model, int symbol)
{
    const uint32_t lo = model.cf[symbol];
    const uint32_t width = uint32_t(model.cf[symbol + 1]) - lo;
    low -= help * lo;
    // The topmost symbol also takes what the division by 4096 left over.
    if (lo + width < (1u << EcwFrequencyModel::kTotalShift))
        range = help * width;
    else
        range -= help * lo;
}

int EcwRangeDecoder::decode(EcwFrequencyModel& model)
{
    const int symbol = model.lookup(target());
    // Must precede the model's update, which may rescale and change the cumulative range just
    // looked up.
    update(model, symbol);
    model.update(symbol);
    return symbol;
}
