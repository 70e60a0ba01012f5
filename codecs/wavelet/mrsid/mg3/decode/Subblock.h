#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_SUBBLOCK_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_SUBBLOCK_H

// One subblock being decoded: its geometry, the state word of every
// coefficient of every colour band (in a grid two words wider than the block
// on every side, so that neighbour updates never leave it), the planes to
// decode per band and the current band, plane and bit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockGeometry.h"

namespace Sidkit {

class Subblock {
public:
    static constexpr uint32_t Border = 2;

    // Throws LTUtilException with status 8 when memory runs out.
    explicit Subblock(const MG3SubblockGeometry& geometry);
    virtual ~Subblock();
    Subblock(const Subblock&) = delete;
    Subblock& operator=(const Subblock&) = delete;

    // Moves to the next band: the current plane becomes the smallest first
    // plane of all bands.
    virtual void nextBand();

    const MG3SubblockGeometry& geometry() const { return geometry_; }

protected:
    // The state word of block position (x, y) of a band.
    uint32_t* stateAt(uint16_t band, uint32_t x, uint32_t y)
    {
        return states_.get() + size_t(band) * bandWords_ + (size_t(y) + Border) * stateStride_ + x + Border;
    }
    size_t stateStride() const { return stateStride_; }

    MG3SubblockGeometry geometry_;
    size_t stateStride_;
    size_t bandWords_;
    std::unique_ptr<uint32_t[]> states_;
    // Per band: the first and last plane to decode.
    std::vector<uint8_t> firstPlane_;
    std::vector<uint8_t> lastPlane_;
    uint16_t band_ = 0;
    uint32_t plane_ = 31;
    uint32_t mask_ = 0x80000000;
    // The block's destination, one row pointer per band.
    uint32_t* const* destination_ = nullptr;
    size_t destinationStride_ = 0;
    const uint8_t* significance_;
};

} // namespace Sidkit

#endif
