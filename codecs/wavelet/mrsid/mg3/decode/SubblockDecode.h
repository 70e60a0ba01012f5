#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_SUBBLOCKDECODE_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_SUBBLOCKDECODE_H

// Decodes the planes of one subblock into signed coefficients. Each plane
// is one pass over the coded region in raster order; each decision comes
// from the MQ decoder in its context, or is a raw bit in a bypass-coded
// plane. Plane p carries magnitude bit 31 - p (plane 0, the sign position,
// is never decoded). Per band, planes are decoded from the first present
// one up to the last before a gap; the coefficients are then moved to the
// middle of what the undecoded planes leave open.

#include <cstddef>
#include <cstdint>

#include "codecs/wavelet/mrsid/mg3/decode/LTMQDecoder.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"
#include "codecs/wavelet/mrsid/mg3/decode/Subblock.h"

namespace Sidkit {

class SubblockDecode : public Subblock {
public:
    explicit SubblockDecode(const MG3SubblockGeometry& geometry) : Subblock(geometry) {}

    // Decodes the current band's planes from the current one through the
    // band's last plane or limit, whichever comes first; the plane reached.
    virtual uint32_t continueBand(LTMQDecoder& decoder, const MG3PlaneData* bandRecords, uint32_t limit);
    // One pass; false when it could not run.
    virtual bool decodePlane(LTMQDecoder& decoder, const MG3PlaneData& record);

    // records: D x 32 plane records, band-major. The coefficient at block
    // position (x, y) of band b goes to destination[b] + y x stride + x.
    int decode(const MG3PlaneRecords& records, int32_t* const* destination, size_t stride);

private:
    template <bool Raw>
    void pass(LTMQDecoder& decoder, const MG3PlaneData& record);
    void reconstruct();
};

} // namespace Sidkit

#endif
