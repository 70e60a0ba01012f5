#ifndef CODECS_WAVELET_MRSID_MG2_MG2CODEBLOCKDECODER_H
#define CODECS_WAVELET_MRSID_MG2_MG2CODEBLOCKDECODER_H

// Decoding of MG2 code-blocks. A code-block is FF A3 followed by Huffman
// codes of its band's table, most significant bit first; every 0xFF byte
// of the data is followed by a stuffed 0x00, and the data ends where the
// next marker (0xFF and a byte other than 0x00) begins. A code-block whose
// first byte after FF A3 starts a marker is empty: all its coefficients
// are 0. The symbols give the coefficients in raster order:
//   0 .. 100   a run of that many zeros
//   101, 102   +m, -m with m the next 8 bits
//   103, 104   +m, -m with m the next 16 bits as a signed 16-bit number
//   105, 106   a run of m zeros, m the next 8 or 16 bits
//   107 .. 255 the value s - 180
// Any rectangle of a code-block can be decoded, and a later decode of the
// same code-block continues where the previous one stopped, so that strips
// moving down an image decode every code-block once.

#include <cstddef>
#include <cstdint>

#include "codecs/wavelet/mrsid/mg2/MG2HuffmanDecoder.h"
#include "codecs/wavelet/mrsid/mg2/MG2Rect.h"

namespace Sidkit {

// Where a decode stopped: the next code-block byte not yet taken (counted
// from the code-block's start), the bits taken from the bytes before it and
// not yet used, whether the data has ended, and how many coefficients of
// the code-block (raster order) have been passed.
struct MG2ResumeState {
    uint64_t position = 0;
    uint64_t bits = 0;
    int bitCount = 0;
    bool ended = false;
    uint64_t passed = 0;
};

class MG2CodeBlockDecoder {
public:
    explicit MG2CodeBlockDecoder(const MG2HuffmanDecoder& huffman) : huffman_(huffman) {}

    // Decodes the rectangle wanted (inside the code-block's rectangle) into
    // out, wanted's width x height coefficients in raster order, which must
    // hold 0 on entry. bytes are the code-block's bytes from state->position
    // (from its FF A3 marker without a state) up to the 2 bytes after its
    // end. Returns false when the code-block is finished (wanted ends at its
    // last coefficient), else true with state set for the next decode.
    // Throws LTUtilException 8021 when the marker is missing and 8022 for
    // an invalid code or data that runs out.
    bool decode(const uint8_t* bytes, size_t size, const MG2Rect& codeBlock, const MG2Rect& wanted, int32_t* out,
                MG2ResumeState& state, bool resuming);

private:
    void refill();
    uint32_t takeBits(int count);
    unsigned decodeSymbol();

    const MG2HuffmanDecoder& huffman_;
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0;
    uint64_t bits_ = 0;
    int bitCount_ = 0;
    bool ended_ = false;
};

} // namespace Sidkit

#endif
