#ifndef CODECS_WAVELET_MRSID_MG3_MG3PLANEDESCITER_H
#define CODECS_WAVELET_MRSID_MG3_MG3PLANEDESCITER_H

// The plane walk: the planes of an MG3 image in the order they are stored,
// subblock by subblock (in the image's subblock order), band by band within
// a subblock and plane by plane within a band.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneKey.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockIter.h"

namespace Sidkit {

struct MG3ImageInfo;

class MG3PlaneDescIter {
public:
    // Stands on plane 0 of band 0 of the first subblock. False when the
    // order is unknown or cannot be built for the image.
    bool start(const MG3ImageInfo& info, uint32_t subblockOrder);
    // Back to the first plane.
    bool restart();
    // One plane on; false once the walk has run out (the key is then none).
    bool next() { return advance(1); }
    // n planes on, passing whole bands and subblocks at once.
    bool advance(uint64_t n);

    bool done() const { return key_.isNone(); }
    // The current plane (subblock index, band, subband, plane).
    const MG3PlaneKey& key() const { return key_; }

private:
    std::unique_ptr<MG3SubblockIter> subblocks_;
    uint16_t bands_ = 0;
    uint8_t planes_ = 0;
    MG3PlaneKey key_ = MG3PlaneKey::none();
};

} // namespace Sidkit

#endif
