#pragma once
// A small decoder written for the encoder's own tests from the decoding
// description alone (MQ decoding of one segment, subblock decoding with the
// gap rule and mid-point reconstruction, the plane walk over the three
// layouts, whole-band inverse lifting), so that what the encoder writes is
// read back by code that shares none of its coding paths.

#include "Mg3Encoder.h"
#include "MqEncoder.h"

#include <cstdint>
#include <vector>

namespace mg3encoder {
namespace reference {

// The MQ decoder of one codeword segment: the register C holds 16 bits and is
// compared with Qe, bits are taken one at a time, a byte after 0xFF gives
// its top bit as a carry, and past the end the segment reads as ones.
class MqDecoder {
public:
    MqDecoder(const std::uint8_t* data, std::size_t length);
    unsigned decode(MqContext& context);

private:
    unsigned nextBit();
    void renormalise();

    const std::uint8_t* m_data;
    std::size_t m_length;
    std::size_t m_position = 0;
    std::uint32_t m_byte = 0;
    int m_bitsLeft = 0;
    bool m_afterFF = false;
    std::uint32_t m_a = 0x8000;
    std::uint32_t m_c = 0;
};

// One band of one subblock from its E plane records; the coefficient at
// block position (x, y) lands at out[y * width + x].
std::vector<std::int32_t> decodeBand(const std::vector<PlaneRecord>& records, const BlockCoding& block);

// Plane records read from the plane data of an encoded image, per subblock
// of the file's order, band-major (band x E + plane); the 2-byte and extra
// values are checked against what the encoder puts there.
struct ReadPlanes {
    std::vector<std::vector<PlaneRecord>> records; // [position in the order]
    bool valuesAsWritten = true;
    bool sectionsAlike = true;
};
ReadPlanes readPlaneData(const EncodedImage& image);

// Whole-band inverse lifting of one level, vertical then horizontal.
IntPlane inverseLevelReference(const IntPlane& low, const IntPlane& hl, const IntPlane& lh, const IntPlane& hh,
                               std::uint32_t width, std::uint32_t height);

// The image a decoder gives at coded level k (0: full size), clamped, read
// from the file bytes of the encoded image.
BandPlanes decodeImage(const EncodedImage& image, unsigned level);
// The subband values subblock decoding gives, before the colour lifting.
std::vector<BandPlanes> decodeSubbands(const EncodedImage& image);

} // namespace reference
} // namespace mg3encoder
