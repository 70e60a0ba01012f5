#ifndef CODECS_WAVELET_MRSID_MG3_MG3PACKETDB_H
#define CODECS_WAVELET_MRSID_MG3_MG3PACKETDB_H

// The object database of an MG3 file: an 8-byte file head ("msid", then the
// version bytes 3, 0, 26 and a revision letter up to 't'), then packets to
// the end of the stream.

#include <array>
#include <cstdint>

#include "codecs/wavelet/mrsid/mg3/DB.h"

namespace Sidkit {

class MG3PacketDB : public DB {
public:
    using Version = std::array<uint8_t, 4>;

    // Reads the file head (2001 short, 2006 not MG3 or a version this reader
    // does not take), keeping its version bytes, then scans the packets.
    int read(KitOStreamInf& stream) override;
    // Writes the file head with the version bytes, then every packet.
    int write(KitOStreamInf& stream) override;
    // Packet type 0, keys and image id Any, versions 255.
    std::unique_ptr<DBObjectType> newType() const override;
    // The packet class of the type: 0 raw bytes, 1 header, 2 metadata,
    // 4 planeset, 7 embedded MG2 image; none for other types.
    std::unique_ptr<DBObject> newObject(const DBObjectType& type) const override;

    const Version& version() const { return version_; }
    void setVersion(const Version& version) { version_ = version; }

    // Reads and checks an 8-byte file head at the stream's position.
    static int readFileHead(KitOStreamInf& stream, Version& version);

private:
    Version version_{3, 0, 26, 't'};
};

} // namespace Sidkit

#endif
