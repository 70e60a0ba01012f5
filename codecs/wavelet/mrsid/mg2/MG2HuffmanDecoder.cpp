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
    for (int length = 1; length <= 16; ++length)
        lengths.insert(lengths.end(), counts[size_t(length - 1)], uint8_t(length));
    if (lengths.size() > 256 || symbols.size() < lengths.size())
        invalidTable();

    left_.fill(Missing);
    right_.fill(Missing);
    uint16_t nextNode = 1;
    uint32_t code = 0;
    for (size_t k = 0; k < lengths.size(); ++k) {
        const int length = lengths[k];
        uint16_t node = 0;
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
        }
        uint16_t& leaf = (code & 1) ? right_[node] : left_[node];
        if (leaf != Missing)
            invalidTable();
        leaf = uint16_t(FirstLeaf + symbols[k]);
        ++code;
        if (k + 1 < lengths.size())
            code <<= lengths[k + 1] - length;
    }

    for (unsigned prefix = 0; prefix < 256; ++prefix) {
        uint16_t node = 0;
        Lookup entry{0, 8};
        for (int i = 0; i < 8; ++i) {
            node = child(node, (prefix >> (7 - i)) & 1);
            if (node >= FirstLeaf) {
                entry = Lookup{node, uint8_t(i + 1)};
                break;
            }
            entry.node = node;
        }
        lookup_[prefix] = entry;
    }
}

} // namespace Sidkit
