/*
 * Packs sideband values into a prefix-code table and a bit stream. codeWords first turns the
 * values into 16-bit words, and huffmanEncode counts those words, merges them into a tree, and
 * writes the tree in pre-order while recording each leaf's path. The stream is then the recorded
 * paths in word order. For 5, 0, 0, 0 the words are 0x0005 and 0x8003, and the result is the bytes
 * 03 00 00 45 63 02.
 */
#include "tests/codecs/wavelet/ecwwriter/EcwTestHuffmanEncoder.h"

#include <map>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace lumora_test::ecw {

namespace {

constexpr uint16_t kRunFlag = 0x8000;
constexpr uint16_t kNegativeFlag = 0x4000;
constexpr int kLongestRun = 0x7FFF;
constexpr int kLargestMagnitude = 0x3FFF;

struct Node {
    int child[2] = {-1, -1};
    uint16_t word = 0;
};

struct Code {
    uint64_t bits = 0; // first bit of the path in bit 0
    int length = 0;
};

// The code words of the values in order, or nothing when a value cannot be written.
std::optional<std::vector<uint16_t>> codeWords(const std::vector<int16_t>& values) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i < values.size();) {
        if (values[i] == 0) {
            size_t run = 0;
            // A longer run is split to fit 15 bits: 40000 zeros become runs of 32767 and 7233.
            while (i < values.size() && values[i] == 0 && run < kLongestRun)
                ++run, ++i;
            words.push_back(uint16_t(kRunFlag | run));
            continue;
        }
        const int v = values[i++];
        // Computed as int, so negating -32768 does not overflow; its magnitude is then refused.
        const int magnitude = v < 0 ? -v : v;
        if (magnitude > kLargestMagnitude)
            return std::nullopt;
        words.push_back(uint16_t(magnitude | (v < 0 ? kNegativeFlag : 0)));
    }
    return words;
}

void writeLeaf(std::vector<uint8_t>& out, uint16_t word) {
    // The short form has room only for the two flags and the low four bits. A value of -3 becomes
    // 0x53, while -16 needs the three bytes 01 10 40.
    if ((word & 0x3FF0) == 0) {
        out.push_back(uint8_t(0x40 | (word >> 15) << 5 | ((word >> 14) & 1) << 4 | (word & 0x0F)));
    } else {
        out.push_back(0x01);
        out.push_back(uint8_t(word));
        out.push_back(uint8_t(word >> 8));
    }
}

} // namespace

std::optional<std::vector<uint8_t>> huffmanEncode(const std::vector<int16_t>& values) {
    const auto words = codeWords(values);
    if (!words)
        return std::nullopt;
    std::map<uint16_t, uint64_t> counts;
    for (uint16_t w : *words)
        ++counts[w];

    // Build the tree, merging the two lightest nodes first; ties go to the older node, so the code is reproducible.
    std::vector<Node> nodes;
    using Entry = std::tuple<uint64_t, int>; // weight, node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    // The map iterates in word order, so leaf numbers, and with them the tie-breaking, depend only
    // on the values.
    for (const auto& [word, count] : counts) {
        Node leaf;
        leaf.word = word;
        nodes.push_back(leaf);
        queue.emplace(count, int(nodes.size()) - 1);
    }
    // L leaves make 2L - 1 nodes, so 0x8000 leaves give 65535, the most the 16-bit count holds.
    if (nodes.size() > 0x8000)
        return std::nullopt;
    while (queue.size() > 1) {
        const auto [w0, a] = queue.top();
        queue.pop();
        const auto [w1, b] = queue.top();
        queue.pop();
        Node inner;
        inner.child[0] = a;
        inner.child[1] = b;
        nodes.push_back(inner);
        queue.emplace(w0 + w1, int(nodes.size()) - 1);
    }

    std::vector<uint8_t> out;
    out.push_back(uint8_t(nodes.size()));
    out.push_back(uint8_t(nodes.size() >> 8));
    std::map<uint16_t, Code> codes;
    if (!nodes.empty()) {
        // Pre-order walk with an explicit stack, second child pushed first.
        std::vector<std::pair<int, Code>> stack{{int(nodes.size()) - 1, Code{}}};
        while (!stack.empty()) {
            const auto [index, code] = stack.back();
            stack.pop_back();
            const Node& node = nodes[index];
            if (node.child[0] < 0) {
                writeLeaf(out, node.word);
                codes[node.word] = code;
                continue;
            }
            out.push_back(0x00);
            // Shifting a 64-bit value by 64 or more is undefined, so the depth is checked before
            // the child's bit is set.
            if (code.length >= 64)
                throw std::logic_error("prefix code longer than 64 bits");
            // The bit for each step goes at the current depth: second, first, second gives binary
            // 101 with length 3.
            stack.emplace_back(node.child[1], Code{code.bits | uint64_t(1) << code.length, code.length + 1});
            stack.emplace_back(node.child[0], Code{code.bits, code.length + 1});
        }
    }

    const size_t tableEnd = out.size();
    size_t bit = 0;
    for (uint16_t w : *words) {
        const Code& code = codes[w];
        for (int i = 0; i < code.length; ++i, ++bit) {
            // Starts a zero byte at every eighth bit; unused high bits of the last byte stay zero.
            if (bit % 8 == 0)
                out.push_back(0);
            if (code.bits >> i & 1)
                out[tableEnd + bit / 8] |= uint8_t(1 << bit % 8);
        }
    }
    return out;
}

} // namespace lumora_test::ecw
