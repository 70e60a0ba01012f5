/*
 * Decodes a payload made of a code table and a bit stream into 16-bit little-endian coefficients.
 * unpack has CTree::read rebuild the tree, which also fills a 256-entry lookup table, then calls
 * decodeSymbol until the output is full. The lookup resolves up to eight bits at once; longer
 * codes and the last bits of the stream are walked bit by bit. The output size alone ends
 * decoding, so stream bits left over are ignored.
 */
#include "codecs/wavelet/ecw/EcwHuffmanCoder.h"

#include <cstring>
#include <new>
#include <utility>

#include "codecs/wavelet/ecw/EcwStatus.h"

namespace {

// The leaf of a code word: bit 15 makes a run of (c AND 0x7FFF) zeros,
// stored less one; otherwise a magnitude of 14 bits, negative with bit 14.
CEcwHuffmanCoder::CCodeNode leafOf(uint16_t code)
{
    CEcwHuffmanCoder::CCodeNode node;
    node.leaf = true;
    if (code & 0x8000) {
        node.run = true;
        // 0x8005 gives 4, a run of five zeros; 0x8000 gives -1, a run of none, which unpack
        // refuses.
        node.value = int16_t(int(code & 0x7FFF) - 1);
    } else {
        // 0x4003 gives -3 and 0x0003 gives 3.
        const int magnitude = code & 0x3FFF;
        node.value = int16_t((code & 0x4000) ? -magnitude : magnitude);
    }
    return node;
}

} // namespace

bool CEcwHuffmanCoder::CTree::read(const uint8_t* bytes, uint64_t length, uint64_t& position)
{
    nodes_.clear();
    if (position + 2 > length)
        return false;
    const uint32_t count = bytes[position] | (uint32_t(bytes[position + 1]) << 8);
    uint64_t at = position + 2;
    if (count == 0)
        return false;
    nodes_.reserve(count);
    // Children still to read, the first child of a node on top; a child that
    // finds the node budget spent stays missing.
    std::vector<std::pair<int32_t, int>> pending;
    // The root has no parent, so its entry carries -1 and no child link is written for it.
    pending.emplace_back(-1, 0);
    while (!pending.empty() && nodes_.size() < count) {
        const auto [parent, slot] = pending.back();
        pending.pop_back();
        if (at >= length)
            return false;
        const uint8_t b = bytes[at++];
        CCodeNode node;
        if (b == 0) {
            node.leaf = false;
        } else if (b & 0x40) {
            // The short form packs a leaf into one byte: bit 5 moves to bit 15, bit 4 to bit 14,
            // and the low four bits are the magnitude. 0x53 becomes 0x4003, the value -3; 0x63
            // becomes 0x8003, a run of three zeros.
            node = leafOf(uint16_t(((b >> 5) & 1) << 15 | ((b >> 4) & 1) << 14 | (b & 0x0F)));
        } else {
            if (at + 2 > length)
                return false;
            // Here the first byte is only a marker; the code word follows it, low byte first.
            node = leafOf(uint16_t(bytes[at] | (bytes[at + 1] << 8)));
            at += 2;
        }
        const int32_t index = int32_t(nodes_.size());
        nodes_.push_back(node);
        if (parent >= 0)
            nodes_[parent].child[slot] = index;
        if (!node.leaf) {
            // Child 1 is pushed first so that child 0 and its whole subtree are read before it, as
            // pre-order demands.
            pending.emplace_back(index, 1);
            pending.emplace_back(index, 0);
        }
    }
    // A lone run leaf of no zeros would decode forever without taking a bit.
    if (nodes_[0].leaf && nodes_[0].run && nodes_[0].value < 0)
        return false;
    position = at;
    buildSteps();
    return true;
}

void CEcwHuffmanCoder::CTree::buildSteps()
{
    // Bit 0 of the pattern is the first bit taken. If child 0 of the root is a leaf, all 128 even
    // patterns lead to it with one bit taken. A root that is itself a leaf takes no bits.
    for (int pattern = 0; pattern < 256; ++pattern) {
        int32_t at = 0;
        uint8_t bits = 0;
        while (at >= 0 && !nodes_[at].leaf && bits < 8) {
            at = nodes_[at].child[(pattern >> bits) & 1];
            ++bits;
        }
        steps_[pattern] = Step{at, bits, at >= 0 && nodes_[at].leaf};
    }
}

bool CEcwHuffmanCoder::decodeSymbol(const CTree& tree, const uint8_t* stream, uint64_t bitLength,
                                    uint64_t& bitPosition, Symbol& symbol)
{
    int32_t at = 0;
    uint64_t position = bitPosition;
    // The window may straddle two bytes, so the lookup needs 16 bits left to keep stream[byte + 1]
    // inside the stream. With position & 7 at 7 it uses bits 7 to 14 of the pair.
    if (position + 16 <= bitLength) {
        const uint64_t byte = position >> 3;
        const unsigned window = (stream[byte] | (unsigned(stream[byte + 1]) << 8)) >> (position & 7);
        const CTree::Step& step = tree.steps()[window & 0xFF];
        if (step.node < 0)
            return false;
        position += step.bits;
        at = step.node;
    }
    // Does nothing when the lookup already reached a leaf. Otherwise it goes on from the node
    // after eight bits, or from the root near the end of the stream.
    while (!tree.node(at).leaf) {
        if (position >= bitLength)
            return false;
        at = tree.node(at).child[(stream[position >> 3] >> (position & 7)) & 1];
        if (at < 0)
            return false;
        ++position;
    }
    const CCodeNode& leaf = tree.node(at);
    symbol.value = leaf.value;
    symbol.run = leaf.run;
    bitPosition = position;
    return true;
}

int CEcwHuffmanCoder::unpack(const uint8_t* payload, uint64_t payloadLength, uint8_t* output,
                             uint64_t outputBytes)
{
    tree_.reset(new (std::nothrow) CTree);
    if (!tree_)
        return EcwNoMemory;
    uint64_t position = 0;
    try {
        if (!tree_->read(payload, payloadLength, position))
            return EcwFailure;
    } catch (const std::bad_alloc&) {
        return EcwNoMemory;
    }
    const uint8_t* stream = payload + position;
    const uint64_t bitLength = (payloadLength - position) * 8;
    uint64_t bit = 0;
    // Counts 16-bit values, so an odd last byte of the output is left unwritten.
    uint64_t remaining = outputBytes / 2;
    uint8_t* out = output;
    while (remaining > 0) {
        Symbol symbol;
        if (!decodeSymbol(*tree_, stream, bitLength, bit, symbol))
            return EcwFailure;
        if (symbol.run) {
            const uint64_t zeros = uint64_t(int(symbol.value) + 1);
            if (zeros == 0)
                return EcwFailure;
            // A run reaching past the end of the output is cut to fit and not treated as an error.
            const uint64_t written = zeros < remaining ? zeros : remaining;
            std::memset(out, 0, written * 2);
            out += written * 2;
            remaining -= written;
        } else {
            const uint16_t value = uint16_t(symbol.value);
            out[0] = uint8_t(value);
            out[1] = uint8_t(value >> 8);
            out += 2;
            --remaining;
        }
    }
    return EcwSuccess;
}
