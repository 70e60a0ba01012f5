#pragma once
// Test-side writer of MG3 containers: the 8-byte file head, then packets whose
// headers take any of the forms the format allows, with payloads given as
// bytes or built by the payload writers beside this file. It writes exactly
// what it is told, so fixtures can also hold the damaged and unusual forms a
// reader must survive.
//
// Usage:
//
//     using namespace mg3writer;
//     Mg3ContainerWriter w;                                   // head "msid" 3.0.26 't'
//     ImageDescription d = ImageDescription::of(64, 48, 3, 2); // 64 x 48, 3 bands, 2 levels
//     w.image(0, d, Planeset{});                              // header and planeset packets of image 0
//     w.classicalMetadataPacket(0, MrsidMetadataWriter().u32("IMAGE::WIDTH", {64}).endOfMetadata());
//     w.geoPacket(0, GeoRecord{});                            // kind-3 metadata of image 0
//     w.mg2ImagePacket(1, opaqueMg2Stream);                   // embedded second-generation image 1
//     PacketKeys k; k.type = PacketType::Index;               // any packet, any header form:
//     HeaderForm f; f.lengthWidth = 2; f.key1Width = 4;
//     PacketRecord r = w.packet(k, payload, f);
//     w.patchLength(r, 1000);                                 // damage: a length past the end
//     w.truncate(w.size() - 3);                               // damage: a cut-off stream
//     w.save(path);                                           // or w.bytes()
//
// Plane data (planesets) and MG2 streams are opaque bytes; an encoder can also
// stream a payload through beginPacket / append / endPacket, which patches the
// length field afterwards the way the format's own writer does.
//
// Beside it: MrsidMetadataWriter.h (classical metadata streams and the kit's
// geo-coordinate records), Mg3GeoRecord.h and Mg3Payloads.h (payload
// contents), Mg3SubbandTable.h (the subband table a description implies, to
// hold a reader's against) and Mg3EdgeCases.h (one container per edge case).

#include "BigEndianWriter.h"
#include "Mg3GeoRecord.h"
#include "Mg3Payloads.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mg3writer {

// Packet types with a name; every number 0 to 15 may be written.
namespace PacketType {
constexpr std::uint8_t Unknown = 0, Header = 1, Metadata = 2, Index = 3, Planeset = 4, Contents = 6, MG2Image = 7;
}

// Metadata kinds of the metadata packets.
namespace MetadataKind {
constexpr std::uint32_t Classical = 1, Geo = 3;
}

// A payload length of all ones: in the 8-byte form the payload runs to the end of the stream.
constexpr std::uint64_t kLengthToEnd = ~std::uint64_t(0);

struct FileHead {
    std::string magic = "msid"; // exactly four characters
    std::uint8_t major = 3;
    std::uint8_t minor = 0;
    std::uint8_t third = 26;
    char revision = 't';
};

// The values a packet header carries.
struct PacketKeys {
    std::uint8_t type = PacketType::Unknown; // 0 to 15
    std::uint32_t key1 = 0;
    std::uint32_t key2 = 0;
    std::uint32_t extraKey = 0;
    std::uint32_t imageId = 0;
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;

    static PacketKeys header(std::uint32_t imageId);
    static PacketKeys planeset(std::uint32_t imageId);
    static PacketKeys metadata(std::uint32_t kind, std::uint32_t index, std::uint32_t imageId);
    static PacketKeys mg2Image(std::uint32_t imageId);
};

// How a packet header is laid out. Unset members take the form the format's
// own writer gives them: each key in the smallest width that holds it (absent
// for 0), the extra key, the image id and the version bytes present when not
// 0, and the length in 8 bytes.
struct HeaderForm {
    std::optional<unsigned> key1Width;   // 0, 1, 2 or 4
    std::optional<unsigned> key2Width;   // 0, 1, 2 or 4
    std::optional<bool> extraKey;        // present
    std::optional<bool> imageId;         // present
    std::optional<bool> versions;        // both version bytes present (flags bit 6)
    unsigned lengthWidth = 8;            // 1, 2, 4 or 8; 0 the smallest that holds the length
    std::uint8_t extraFlagBits = 0;      // ORed into the flags byte (bits 7, 5, 4 are refused by readers)
    std::optional<std::uint64_t> declaredLength; // written in place of the true payload length
};

// A header form resolved for one packet: every width decided.
struct HeaderLayout {
    unsigned key1Width = 0;
    unsigned key2Width = 0;
    bool extraKey = false;
    bool imageId = false;
    bool versions = false;
    unsigned lengthWidth = 8;
    std::uint8_t flags = 0;
    std::uint8_t sizeCodes = 0;

    static HeaderLayout resolve(const PacketKeys& keys, const HeaderForm& form, std::uint64_t length);
    // Bytes from the flags byte to the first payload byte.
    unsigned headerLength() const;
};

// Where a written packet lies in the container.
struct PacketRecord {
    PacketKeys keys;
    HeaderLayout layout;
    std::size_t offset = 0;         // of the flags byte
    std::size_t lengthOffset = 0;   // of the payload-length field
    std::size_t payloadOffset = 0;
    std::uint64_t payloadLength = 0; // bytes written, whatever the length field says
};

// The two packets of an MG3 image.
struct ImagePackets {
    PacketRecord header;
    PacketRecord planeset;
};

class Mg3ContainerWriter {
public:
    explicit Mg3ContainerWriter(const FileHead& head = FileHead());

    // Any packet with its payload.
    PacketRecord packet(const PacketKeys& keys, const Bytes& payload, const HeaderForm& form = HeaderForm());

    // A packet whose payload is appended piece by piece: the header is written
    // with a placeholder length (0x00000000FFFFFFFF in the 8-byte form, all ones
    // in shorter ones), and endPacket writes the real length into it unless the
    // form declares one.
    void beginPacket(const PacketKeys& keys, const HeaderForm& form = HeaderForm());
    void append(const Bytes& payload);
    PacketRecord endPacket();

    PacketRecord headerPacket(std::uint32_t imageId, const ImageDescription& description);
    PacketRecord planesetPacket(std::uint32_t imageId, const Planeset& planeset);
    // An MG3 image as the image list finds it: its header packet, then its planeset packet.
    ImagePackets image(std::uint32_t imageId, const ImageDescription& description, const Planeset& planeset);
    // A metadata packet: the 4-byte count, then the bytes.
    PacketRecord metadataPacket(std::uint32_t kind, std::uint32_t index, std::uint32_t imageId, const Bytes& content);
    PacketRecord classicalMetadataPacket(std::uint32_t imageId, const Bytes& classicalStream);
    PacketRecord geoPacket(std::uint32_t imageId, const GeoRecord& geo);
    // An embedded second-generation stream, keys 0.
    PacketRecord mg2ImagePacket(std::uint32_t imageId, const Bytes& mg2Stream);

    // Damage and inspection.
    void patchLength(const PacketRecord& record, std::uint64_t length);
    void patch(std::size_t offset, std::uint64_t value, unsigned width) { m_out.patch(offset, value, width); }
    void flip(std::size_t offset, std::uint8_t mask);
    void truncate(std::size_t size);

    const Bytes& bytes() const { return m_out.data(); }
    std::size_t size() const { return m_out.size(); }
    void save(const std::string& path) const;

private:
    void writeHeader(const PacketKeys& keys, const HeaderLayout& layout, std::uint64_t length);

    BigEndianWriter m_out;
    bool m_open = false;
    PacketRecord m_current;
    std::optional<std::uint64_t> m_declared;
};

// The bytes of a file head.
Bytes fileHeadBytes(const FileHead& head);

} // namespace mg3writer
