#ifndef CODECS_WAVELET_ECW_ECWUNPACK_H
#define CODECS_WAVELET_ECW_ECWUNPACK_H

// Packed blocks and the six sideband encodings.
//
// A block read from the file holds c - 1 big-endian sideband offsets (counted
// from the end of the table) and the c sidebands, each an encoding byte and
// its payload. In memory (the packed form) every sideband's encoding is
// widened to a native 16-bit value and a pad byte keeps every sideband's
// length even. Encodings: 1 raw little-endian 16-bit values, 2 prefix code,
// 3 range-coded bytes, 4 range-coded deltas, 5 all zero, 6 run words.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/ecw/EcwHuffmanCoder.h"
#include "codecs/wavelet/ecw/EcwRangeDecoder.h"

struct EcwLevel;

enum EcwEncoding {
    EcwRaw = 1,
    EcwHuffman = 2,
    EcwRangeBytes = 3,
    EcwRangeDeltas = 4,
    EcwZeros = 5,
    EcwRunWords = 6
};

// An owned byte buffer: a packed or decoded block.
struct EcwBlockBuffer {
    std::unique_ptr<uint8_t[]> data;
    uint64_t length = 0;
};

// Splits the block bytes of the file into the packed form; 1 when the block
// number belongs to no stored level, the sideband table does not fit the
// block or its offsets do not ascend inside it, or memory runs out.
int EcwUnpackBlockSidebands(const EcwLevel* level0, uint64_t blockNumber, EcwBlockBuffer& packed,
                            const uint8_t* bytes, uint64_t length);

// Decodes encoded bytes (the code first: one byte or a native 16-bit value
// by codeWidth) into outputBytes bytes of output (a new buffer when output is
// null, handed back through it); 0 success, 1 failure.
int EcwUnpackData(uint8_t* output, const uint8_t* encoded, uint64_t encodedLength, uint64_t outputBytes,
                  int codeWidth, std::unique_ptr<uint8_t[]>* newBuffer = nullptr);

// The sidebands of a packed or decoded block (or a zero block) of c
// sidebands: each one's code and payload, bounded by the next sideband.
struct EcwSidebandView {
    uint16_t code = 0;
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
};
bool EcwSidebandAt(const uint8_t* block, uint64_t blockLength, uint32_t sidebands, uint32_t index,
                   EcwSidebandView& view);

// A zero block of c sidebands: c - 1 offsets of 2, then c codes 5.
EcwBlockBuffer EcwMakeZeroBlock(uint32_t sidebands);

// The decoding state of one sideband of one block, read line by line.
class EcwSidebandDecoder {
public:
    // Points at the sideband and prepares its decoder; false for an unknown
    // code or a malformed start.
    bool start(const EcwSidebandView& sideband);
    // Decodes count coefficients; with out, writes each as v x step (or, when
    // exact, as the integer product v x binSize) and fails on the symbol 256
    // of the range codes; without out, decodes and drops them. False when
    // the payload ends first or holds invalid data.
    bool decode(uint64_t count, float* out, float step, bool exact, uint32_t binSize);
    uint16_t code() const { return code_; }

private:
    template <typename Emit>
    bool decodeRuns(uint64_t count, Emit emit, float* out);

    uint16_t code_ = 0;
    const uint8_t* payload_ = nullptr;
    uint64_t length_ = 0;
    uint64_t position_ = 0;     // bytes (1, 6) or bits of the code stream (2)
    uint64_t pendingZeros_ = 0;
    std::unique_ptr<CEcwHuffmanCoder::CTree> tree_;
    const uint8_t* stream_ = nullptr;
    uint64_t bitLength_ = 0;
    struct RangeState {
        EcwRangeDecoder decoder;
        EcwFrequencyModel model;
    };
    std::unique_ptr<RangeState> range_;
    uint16_t running_ = 0;
};

#endif
