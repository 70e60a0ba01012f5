/*
 * The constructor does all the work: it expands the counts into one length per code, walks each
 * code from root node 0 while adding nodes, and fills the 8-bit lookup on the way. Afterwards the
 * arrays are just read.
 */
#include "codecs/wavelet/mrsid/mg2/MG2HuffmanDecoder.h"

#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

[[noreturn]] void invalidTable() { throw LTUtilException(MG2StatusInvalidCode); }

} // namespace

MG2HuffmanDecoder::MG2HuffmanDecoder(const std::array<uint8_t, 16>& counts, const std::vector<uint8_t>& symbols)
{
    std::vector<uint8_t> lengths;
    // Counts of 0, 2, 1 for lengths 1 to 3 expand to 2, 2, 3, which yields the codes 00, 01 and
    // 100.
    for (int length = 1; length <= 16; ++length)
        lengths.insert(lengths.end(), counts[size_t(length - 1)], uint8_t(length));
    if (lengths.size() > 256 || symbols.size() < lengths.size())
        invalidTable();

    left_.fill(Missing);
    right_.fill(Missing);
    lookup_.fill(Lookup{Missing, 1});
    uint16_t nextNode = 1;
    uint32_t code = 0;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const int length = lengths[k];
        uint16_t node = 0;
        // Walks all bits but the last, which places the leaf below.
        for (int i = length - 1; i > 0; --i) {
            uint16_t& next = ((code >> i) & 1) ? right_[node] : left_[node];
            if (next == Missing) {
                if (nextNode >= 256)
                    invalidTable();
                next = nextNode++;
            } else if (next >= FirstLeaf) {
                invalidTable();
            }
            node = next;
            // The node after the code's first 8 bits, for codes longer than 8.
            if (length - i == 8)
                lookup_[(code >> i) & 0xFF] = Lookup{node, 8};
        }
        uint16_t& leaf = (code & 1) ? right_[node] : left_[node];
        if (leaf != Missing)
            invalidTable();
        leaf = uint16_t(FirstLeaf + symbols[k]);
        // Every 8-bit prefix that starts with a short code leads to its leaf.
        if (length <= 8) {
            // Code 01 of length 2 gives first = 64 and count = 64, so prefixes 64 to 127 share its
            // leaf.
            const uint32_t first = (code << (8 - length)) & 0xFF, count = 1u << (8 - length);
            for (uint32_t prefix = first; prefix < first + count; ++prefix)
                lookup_[prefix] = Lookup{leaf, uint8_t(length)};
        }
        ++code;
        if (k + 1 < lengths.size())
            code <<= lengths[k + 1] - length;
    }
}

} // namespace Sidkit
