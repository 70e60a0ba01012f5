#include "Mg2Huffman.h"

#include <stdexcept>

namespace mg2writer {
namespace {

constexpr int kReserved = 256;

// Code lengths by repeatedly merging the two least frequent trees; among equal
// frequencies the larger symbol is taken first, which leaves the reserved
// symbol among the longest codes.
std::array<int, 257> codeSizes(std::array<std::uint64_t, 257> freq)
{
    std::array<int, 257> size{}, others{};
    others.fill(-1);
    for (;;) {
        int v1 = -1, v2 = -1;
        for (int v = 0; v < 257; ++v)
            if (freq[std::size_t(v)] > 0 && (v1 < 0 || freq[std::size_t(v)] <= freq[std::size_t(v1)]))
                v1 = v;
        for (int v = 0; v < 257; ++v)
            if (v != v1 && freq[std::size_t(v)] > 0 && (v2 < 0 || freq[std::size_t(v)] <= freq[std::size_t(v2)]))
                v2 = v;
        if (v2 < 0)
            return size;
        freq[std::size_t(v1)] += freq[std::size_t(v2)];
        freq[std::size_t(v2)] = 0;
        int v = v1;
        for (;;) {
            ++size[std::size_t(v)];
            if (others[std::size_t(v)] < 0)
                break;
            v = others[std::size_t(v)];
        }
        others[std::size_t(v)] = v2;
        for (v = v2;; v = others[std::size_t(v)]) {
            ++size[std::size_t(v)];
            if (others[std::size_t(v)] < 0)
                break;
        }
    }
}

} // namespace

HuffmanTable HuffmanTable::fromFrequencies(const std::array<std::uint64_t, 256>& frequencies)
{
    std::array<std::uint64_t, 257> freq{};
    bool any = false;
    for (int v = 0; v < 256; ++v) {
        freq[std::size_t(v)] = frequencies[std::size_t(v)];
        any = any || frequencies[std::size_t(v)] > 0;
    }
    HuffmanTable table;
    if (!any)
        return table;
    freq[kReserved] = 1;
    const std::array<int, 257> size = codeSizes(freq);

    std::array<int, 258> bits{};
    for (int v = 0; v < 257; ++v)
        if (size[std::size_t(v)] > 0)
            ++bits[std::size_t(size[std::size_t(v)])];
    // Fold lengths above 16: two codes of the longest length become one a
    // level up and one code of a shorter length becomes two a level down.
    for (int i = 257; i > 16; --i)
        while (bits[std::size_t(i)] > 0) {
            int j = i - 2;
            while (bits[std::size_t(j)] == 0)
                --j;
            bits[std::size_t(i)] -= 2;
            bits[std::size_t(i - 1)] += 1;
            bits[std::size_t(j + 1)] += 2;
            bits[std::size_t(j)] -= 1;
        }
    // Drop the reserved code: one of the longest.
    int longest = 16;
    while (bits[std::size_t(longest)] == 0)
        --longest;
    --bits[std::size_t(longest)];
    for (int i = 1; i <= 16; ++i)
        table.counts[std::size_t(i - 1)] = std::uint8_t(bits[std::size_t(i)]);
    // Symbols by code size, then by value (the reserved symbol excluded).
    for (int length = 1; length <= 257; ++length)
        for (int v = 0; v < 256; ++v)
            if (size[std::size_t(v)] == length)
                table.values.push_back(std::uint8_t(v));
    return table;
}

std::vector<HuffmanCode> codesInTableOrder(const HuffmanTable& table)
{
    std::vector<HuffmanCode> codes;
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[std::size_t(length - 1)]; ++i) {
            if (k >= table.values.size())
                throw std::invalid_argument("Huffman counts exceed the symbol values");
            codes.push_back(HuffmanCode{std::uint16_t(code), std::uint8_t(length)});
            ++code;
            ++k;
        }
        code <<= 1;
    }
    if (k != table.values.size())
        throw std::invalid_argument("Huffman symbol values exceed the counts");
    return codes;
}

std::array<HuffmanCode, 256> canonicalCodes(const HuffmanTable& table)
{
    std::array<HuffmanCode, 256> bySymbol{};
    const std::vector<HuffmanCode> codes = codesInTableOrder(table);
    for (std::size_t i = 0; i < codes.size(); ++i)
        bySymbol[table.values[i]] = codes[i];
    return bySymbol;
}

} // namespace mg2writer
