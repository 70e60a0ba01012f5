/*
 * Turns a code-block's coefficients into symbols and those into stuffed Huffman bits. symbolise
 * gathers zeros into runs and passes the other values to valueSymbol; countSymbols then feeds the
 * frequencies a Huffman table is built from, and encodeCodeBlock writes the same symbols with that
 * table's codes. Counting must therefore come before encoding. expandSymbols goes back from
 * symbols to coefficients.
 */
#include "Mg2CodeBlockCoder.h"

#include <stdexcept>

namespace mg2writer {
namespace {

void appendRun(std::vector<Symbol>& out, std::int64_t run, const SymbolPolicy& policy)
{
    while (run > 0) {
        // The test against 100 holds even for a larger maxShortRun, since symbols from 101 up mean
        // something else.
        if (run <= policy.maxShortRun && run <= 100) {
            out.push_back(Symbol{std::uint8_t(run), 0, 0});
            return;
        }
        if (policy.byteRuns && run <= 255) {
            out.push_back(Symbol{105, std::uint16_t(run), 8});
            return;
        }
        // Longer runs are split: 65635 zeros become symbol 106 with 65535, then symbol 100 under
        // the default policy.
        const std::int64_t part = run < 65535 ? run : 65535;
        out.push_back(Symbol{106, std::uint16_t(part), 16});
        run -= part;
    }
}

Symbol valueSymbol(std::int32_t q, const SymbolPolicy& policy)
{
    if (q < -kLargestCoefficient || q > kLargestCoefficient)
        throw std::out_of_range("coefficient outside -32768 .. 32768");
    if (policy.shortValues && q >= -73 && q <= 75)
        return Symbol{std::uint8_t(q + 180), 0, 0};
    const std::int32_t magnitude = q < 0 ? -q : q;
    if (policy.byteValues && magnitude <= 255)
        return Symbol{std::uint8_t(q < 0 ? 102 : 101), std::uint16_t(magnitude), 8};
    // 103 gives +m and 104 gives -m, m the 16 bits as a signed number; the
    // other form is taken where m would not fit (+32768 needs 104, -32768 103).
    bool use103 = policy.mirroredWords ? q < 0 : q > 0;
    const std::int32_t wanted = use103 ? q : -q;
    if (wanted < -32768 || wanted > 32767)
        use103 = !use103;
    // For q = 300, mirroredWords gives symbol 104 with m = -300, stored as 0xFED4; without it,
    // symbol 103 with 300.
    const std::int32_t m = use103 ? q : -q;
    return Symbol{std::uint8_t(use103 ? 103 : 104), std::uint16_t(std::int16_t(m)), 16};
}

} // namespace

std::vector<Symbol> symbolise(const std::vector<std::int32_t>& coefficients, const SymbolPolicy& policy)
{
    std::vector<Symbol> out;
    std::int64_t run = 0;
    for (std::int32_t q : coefficients) {
        if (q == 0) {
            ++run;
            continue;
        }
        appendRun(out, run, policy);
        run = 0;
        out.push_back(valueSymbol(q, policy));
    }
    // Zeros after the last value are still pending here: 0, 0, 5, 0 gives symbols 2, 185, 1 by
    // default.
    appendRun(out, run, policy);
    return out;
}

std::vector<std::int32_t> expandSymbols(const std::vector<Symbol>& symbols, std::size_t count)
{
    std::vector<std::int32_t> out;
    for (const Symbol& s : symbols) {
        std::int64_t run = 0;
        std::int32_t value = 0;
        const std::int32_t signedExtra = std::int16_t(s.extra);
        if (s.value <= 100)
            run = s.value;
        else if (s.value == 101 || s.value == 102)
            value = s.value == 101 ? s.extra : -std::int32_t(s.extra);
        else if (s.value == 103 || s.value == 104)
            value = s.value == 103 ? signedExtra : -signedExtra;
        else if (s.value == 105 || s.value == 106)
            run = s.extra;
        else
            value = s.value - 180;
        if (s.value <= 100 || s.value == 105 || s.value == 106)
            out.insert(out.end(), std::size_t(run), 0);
        else
            out.push_back(value);
    }
    // A result shorter than count is returned as it is, without padding.
    if (out.size() > count)
        out.resize(count);
    return out;
}

void countSymbols(const std::vector<Symbol>& symbols, std::array<std::uint64_t, 256>& frequencies)
{
    for (const Symbol& s : symbols)
        ++frequencies[s.value];
}

void StuffingBitWriter::emit(std::uint8_t byte)
{
    m_out.push_back(byte);
    if (byte == 0xFF)
        m_out.push_back(0x00);
}

void StuffingBitWriter::put(std::uint32_t bits, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        m_current = (m_current << 1) | ((bits >> i) & 1u);
        if (++m_used == 8) {
            emit(std::uint8_t(m_current));
            m_current = 0;
            m_used = 0;
        }
    }
}

Bytes StuffingBitWriter::finish()
{
    // With 3 bits used this puts five 1 bits. A full last byte needs no padding, and a padded byte
    // that becomes FF is stuffed too.
    if (m_used > 0)
        put((1u << (8 - m_used)) - 1, 8 - m_used);
    // The buffer is moved out, so a writer serves one code-block.
    return std::move(m_out);
}

Bytes encodeCodeBlock(const std::vector<Symbol>& symbols, const std::array<HuffmanCode, 256>& codes)
{
    StuffingBitWriter bits;
    for (const Symbol& s : symbols) {
        const HuffmanCode& c = codes[s.value];
        if (c.length == 0)
            throw std::invalid_argument("symbol without a Huffman code");
        bits.put(c.bits, c.length);
        if (s.extraBits > 0)
            bits.put(s.extra, s.extraBits);
    }
    // The marker bypasses the bit writer, which would put a 00 after its FF.
    Bytes out{0xFF, 0xA3};
    const Bytes data = bits.finish();
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace mg2writer
