/*
 * Turns a Huffman-coded stream of values and zero runs into the coefficients of one rectangle of a
 * code-block. decode takes symbols from decodeSymbol, which draws on a 64-bit buffer that refill
 * tops up, and takeBits supplies the extra bits some symbols carry. The buffer is left-aligned:
 * the next unread bit is bit 63, and the bits below the bitCount_ valid ones are 0. When a decode
 * stops early, buffer and position go into the resume state, from which a later call restores
 * them.
 */
#include "codecs/wavelet/mrsid/mg2/MG2CodeBlockDecoder.h"

#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

[[noreturn]] void outOfData() { throw LTUtilException(MG2StatusInvalidCode); }

} // namespace

// Takes bytes into the bit buffer (most significant bit first) while it has
// room for a byte. A stuffed 0xFF 0x00 gives the eight bits of 0xFF; at a
// marker the data ends, after the eight one bits of its 0xFF, which a valid
// code-block never needs.
void MG2CodeBlockDecoder::refill()
{
    while (bitCount_ <= 56 && !ended_) {
        if (next_ >= size_) {
            ended_ = true;
            break;
        }
        const uint8_t byte = bytes_[next_];
        if (byte == 0xFF) {
            // next_ stays on the marker, so later refills add nothing. An 0xFF that is the last
            // byte given also ends the data.
            if (next_ + 1 < size_ && bytes_[next_ + 1] == 0x00)
                next_ += 2;
            else
                ended_ = true;
        } else {
            ++next_;
        }
        // The byte goes directly below the bits held: with 12 bits in the buffer the shift is 44,
        // filling bits 44 to 51.
        bits_ |= uint64_t(byte) << (56 - bitCount_);
        bitCount_ += 8;
    }
}

uint32_t MG2CodeBlockDecoder::takeBits(int count)
{
    // count is 1, 8 or 16 here; 0 would make the shift below 64 bits wide, which is undefined.
    if (bitCount_ < count) {
        refill();
        if (bitCount_ < count)
            outOfData();
    }
    const uint32_t value = uint32_t(bits_ >> (64 - count));
    bits_ <<= count;
    bitCount_ -= count;
    return value;
}

unsigned MG2CodeBlockDecoder::decodeSymbol()
{
    if (bitCount_ < 16)
        refill();
    const MG2HuffmanDecoder::Lookup& entry = huffman_.lookup(uint8_t(bits_ >> 56));
    // Near the end of the data the lookup byte may be padded with zeros; an entry needing more
    // bits than are held is refused.
    if (entry.bits > bitCount_ || entry.node == MG2HuffmanDecoder::Missing)
        outOfData();
    bits_ <<= entry.bits;
    bitCount_ -= entry.bits;
    uint16_t node = entry.node;
    // Codes longer than the 8 bits looked up are followed down the tree one bit at a time.
    while (node < MG2HuffmanDecoder::FirstLeaf) {
        node = huffman_.child(node, takeBits(1));
        if (node == MG2HuffmanDecoder::Missing)
            outOfData();
    }
    return unsigned(node - MG2HuffmanDecoder::FirstLeaf);
}

bool MG2CodeBlockDecoder::decode(const uint8_t* bytes, size_t size, const MG2Rect& codeBlock, const MG2Rect& wanted,
                                 int32_t* out, MG2ResumeState& state, bool resuming)
{
    const uint64_t width = uint64_t(codeBlock.width());
    const uint64_t wantedWidth = uint64_t(wanted.width()), wantedHeight = uint64_t(wanted.height());
    const uint64_t columnOffset = uint64_t(wanted.x0 - codeBlock.x0);
    const uint64_t first = uint64_t(wanted.y0 - codeBlock.y0) * width + columnOffset;
    // wanted must not be empty, or this wraps. In a code-block 64 wide, columns 8..15 of rows 2..3
    // give first = 136 and last = 207.
    const uint64_t last = first + (wantedHeight - 1) * width + wantedWidth - 1;
    const bool finishes = wanted.x1 == codeBlock.x1 && wanted.y1 == codeBlock.y1;

    bytes_ = bytes;
    size_ = size;
    uint64_t n = 0;
    if (resuming) {
        // On a resume, bytes starts at state.position, so next_ counts from 0 and is added to the
        // old position at the end.
        next_ = 0;
        bits_ = state.bits;
        bitCount_ = state.bitCount;
        ended_ = state.ended;
        n = state.passed;
    } else {
        if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xA3)
            throw LTUtilException(MG2StatusCodeBlockMarkerMissing);
        if (size >= 4 && bytes[2] == 0xFF && bytes[3] != 0x00)
            return false;
        next_ = 2;
        bits_ = 0;
        bitCount_ = 0;
        ended_ = false;
    }

    const bool wholeRows = wantedWidth == width;
    // A zero run may carry n beyond last. The excess is kept in state.passed, so a resumed decode
    // may find some or all of its coefficients already passed and leave their zeros in out.
    while (n <= last) {
        const unsigned symbol = decodeSymbol();
        int32_t value;
        if (symbol <= 100) {
            n += symbol;
            continue;
        }
        switch (symbol) {
        case 101: value = int32_t(takeBits(8)); break;
        case 102: value = -int32_t(takeBits(8)); break;
        case 103: value = int32_t(int16_t(uint16_t(takeBits(16)))); break;
        case 104: value = -int32_t(int16_t(uint16_t(takeBits(16)))); break;
        case 105: n += takeBits(8); continue;
        case 106: n += takeBits(16); continue;
        default: value = int32_t(symbol) - 180; break;
        }
        if (n >= first) {
            const uint64_t offset = n - first;
            if (wholeRows) {
                out[offset] = value;
            } else {
                // Offsets count from first with the code-block's width as stride, so columns
                // outside wanted land at or past wantedWidth and are dropped. In the example
                // above, n = 200 has offset 64, hence row 1, column 0.
                const uint64_t row = offset / width, column = offset % width;
                if (column < wantedWidth && row < wantedHeight)
                    out[row * wantedWidth + column] = value;
            }
        }
        ++n;
    }
    if (finishes)
        return false;
    state.position = (resuming ? state.position : 0) + next_;
    state.bits = bits_;
    state.bitCount = bitCount_;
    state.ended = ended_;
    state.passed = n;
    return true;
}

} // namespace Sidkit
