#ifndef CODECS_WAVELET_MRSID_MG3_MG3PACKETSINK_H
#define CODECS_WAVELET_MRSID_MG3_MG3PACKETSINK_H

// Takes the metadata packets that queued edits emit, one at a time.

#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"

namespace Sidkit {

class MG3PacketSink {
public:
    virtual ~MG3PacketSink() = default;
    // 0 or a status, which ends the emitting.
    virtual int accept(const MG3MetadataPacket& packet) = 0;
};

} // namespace Sidkit

#endif
