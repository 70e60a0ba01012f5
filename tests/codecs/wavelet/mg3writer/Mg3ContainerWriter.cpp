/*
 * Builds an MG3 container in memory as a file head followed by packets, and saves it on request.
 * HeaderLayout::resolve settles which fields a packet header has and how wide they are,
 * writeHeader emits them and notes their offsets, and the payload follows. A packet is written
 * whole by packet, or in pieces by beginPacket, append and endPacket, with m_open guarding that
 * order. The typed packet calls all go through packet. Finished bytes can still be altered through
 * patchLength, flip and truncate.
 */
#include "Mg3ContainerWriter.h"

#include <fstream>
#include <stdexcept>

namespace mg3writer {

// Keys of the packets that name only their image.
static PacketKeys imageKeys(std::uint8_t type, std::uint32_t imageId)
{
    PacketKeys k;
    k.type = type;
    k.imageId = imageId;
    return k;
}

PacketKeys PacketKeys::header(std::uint32_t imageId)
{
    return imageKeys(PacketType::Header, imageId);
}

PacketKeys PacketKeys::planeset(std::uint32_t imageId)
{
    return imageKeys(PacketType::Planeset, imageId);
}

PacketKeys PacketKeys::mg2Image(std::uint32_t imageId)
{
    return imageKeys(PacketType::MG2Image, imageId);
}

PacketKeys PacketKeys::metadata(std::uint32_t kind, std::uint32_t index, std::uint32_t imageId)
{
    PacketKeys k = imageKeys(PacketType::Metadata, imageId);
    k.key1 = kind;
    k.key2 = index;
    return k;
}

// A zero key takes no bytes. There is no three-byte width, so 0x10000 already takes 4.
static unsigned smallestKeyWidth(std::uint32_t v)
{
    return v == 0 ? 0 : v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4;
}

// Unlike a key, a length takes at least one byte, even when it is zero.
static unsigned smallestLengthWidth(std::uint64_t v)
{
    return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8;
}

// Key codes reserve 0 for an absent key, so a one-byte key has code 1 while a one-byte length has
// code 0. The two tables are not interchangeable.
static unsigned keyWidthCode(unsigned width)
{
    switch (width) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: throw std::invalid_argument("a key is 0, 1, 2 or 4 bytes wide");
    }
}

static unsigned lengthWidthCode(unsigned width)
{
    switch (width) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: throw std::invalid_argument("a payload length is 1, 2, 4 or 8 bytes wide");
    }
}

static unsigned keyWidth(std::optional<unsigned> asked, std::uint32_t value)
{
    const unsigned width = asked.value_or(smallestKeyWidth(value));
    // Called only for its exception, since fitsWidth would let a width such as 3 pass. An asked
    // width may exceed the need: key 5 can be written in four bytes.
    keyWidthCode(width);
    if (width == 0 ? value != 0 : !fitsWidth(value, width))
        throw std::invalid_argument("a key does not fit its width");
    return width;
}

static bool present(std::optional<bool> asked, bool nonZero)
{
    // Unless the form says otherwise, a field appears when it is non-zero. A zero field can be
    // forced in.
    const bool on = asked.value_or(nonZero);
    if (nonZero && !on)
        throw std::invalid_argument("a non-zero field cannot be left out of a packet header");
    return on;
}

HeaderLayout HeaderLayout::resolve(const PacketKeys& keys, const HeaderForm& form, std::uint64_t length)
{
    if (keys.type > 15)
        throw std::invalid_argument("a packet type is 0 to 15");
    HeaderLayout l;
    l.key1Width = keyWidth(form.key1Width, keys.key1);
    l.key2Width = keyWidth(form.key2Width, keys.key2);
    l.extraKey = present(form.extraKey, keys.extraKey != 0);
    l.imageId = present(form.imageId, keys.imageId != 0);
    l.versions = present(form.versions, keys.versionMajor != 0 || keys.versionMinor != 0);
    // With no width asked for, the width follows the length that will be written, which is the
    // declared one if given and otherwise the payload size.
    l.lengthWidth =
        form.lengthWidth == 0 ? smallestLengthWidth(form.declaredLength.value_or(length)) : form.lengthWidth;
    // The extra bits are ORed in as given, so they can set bits but not clear the type or the
    // versions bit.
    l.flags = static_cast<std::uint8_t>(keys.type | (l.versions ? 0x40 : 0) | form.extraFlagBits);
    // With key1 = 1, key2 = 0, no extra key, image id 7 and a 300-byte payload, this is 1 << 6 | 0
    // | 0 | 0x04 | 1 = 0x45.
    l.sizeCodes = static_cast<std::uint8_t>(keyWidthCode(l.key1Width) << 6 | keyWidthCode(l.key2Width) << 4 |
                                            (l.extraKey ? 0x08 : 0) | (l.imageId ? 0x04 : 0) |
                                            lengthWidthCode(l.lengthWidth));
    return l;
}

// Must count the same fields as writeHeader emits. The header with size codes 0x45 and no versions
// takes 2 + 1 + 4 + 2 = 9 bytes.
unsigned HeaderLayout::headerLength() const
{
    return 2 + key1Width + key2Width + (extraKey ? 4 : 0) + (imageId ? 4 : 0) + (versions ? 2 : 0) + lengthWidth;
}

Bytes fileHeadBytes(const FileHead& head)
{
    if (head.magic.size() != 4)
        throw std::invalid_argument("the file magic is four characters");
    BigEndianWriter out;
    out.bytes(reinterpret_cast<const std::uint8_t*>(head.magic.data()), 4);
    out.u8(head.major).u8(head.minor).u8(head.third).u8(static_cast<std::uint8_t>(head.revision));
    return out.data();
}

Mg3ContainerWriter::Mg3ContainerWriter(const FileHead& head)
{
    m_out.bytes(fileHeadBytes(head));
}

// Starts a fresh m_current and fills in its offsets as the fields go out. The optional fields have
// a fixed order and the length comes last, directly before the payload; endPacket and patchLength
// rely on the recorded length offset.
void Mg3ContainerWriter::writeHeader(const PacketKeys& keys, const HeaderLayout& layout, std::uint64_t length)
{
    m_current = PacketRecord();
    m_current.keys = keys;
    m_current.layout = layout;
    m_current.offset = m_out.size();
    m_out.u8(layout.flags).u8(layout.sizeCodes);
    if (layout.key1Width)
        m_out.uint(keys.key1, layout.key1Width);
    if (layout.key2Width)
        m_out.uint(keys.key2, layout.key2Width);
    if (layout.extraKey)
        m_out.u32(keys.extraKey);
    if (layout.imageId)
        m_out.u32(keys.imageId);
    if (layout.versions)
        m_out.u8(keys.versionMajor).u8(keys.versionMinor);
    m_current.lengthOffset = m_out.size();
    m_out.uint(length, layout.lengthWidth);
    m_current.payloadOffset = m_out.size();
}

PacketRecord Mg3ContainerWriter::packet(const PacketKeys& keys, const Bytes& payload, const HeaderForm& form)
{
    if (m_open)
        throw std::logic_error("a streamed packet is still open");
    const HeaderLayout layout = HeaderLayout::resolve(keys, form, payload.size());
    // A declared length may differ from the payload size. The header then carries the declared
    // one, while the record keeps the true size.
    writeHeader(keys, layout, form.declaredLength.value_or(payload.size()));
    m_out.bytes(payload);
    m_current.payloadLength = payload.size();
    return m_current;
}

void Mg3ContainerWriter::beginPacket(const PacketKeys& keys, const HeaderForm& form)
{
    if (m_open)
        throw std::logic_error("a streamed packet is still open");
    // The payload size is not known yet, and resolving the width from a length of 0 would settle
    // on a single byte.
    if (form.lengthWidth == 0)
        throw std::invalid_argument("a streamed packet needs a fixed length width");
    const HeaderLayout layout = HeaderLayout::resolve(keys, form, 0);
    // Fills the length field until endPacket patches it: 0xFF for one byte, 0xFFFF for two. Eight
    // bytes hold 0xFFFFFFFF, not all ones. resolve has already rejected other widths, which keeps
    // the shift in range.
    const std::uint64_t placeholder =
        layout.lengthWidth == 8 ? 0xFFFFFFFFu : ~std::uint64_t(0) >> (64 - 8 * layout.lengthWidth);
    writeHeader(keys, layout, placeholder);
    m_declared = form.declaredLength;
    // Set last, so a refused header leaves no packet open.
    m_open = true;
}

void Mg3ContainerWriter::append(const Bytes& payload)
{
    if (!m_open)
        throw std::logic_error("no streamed packet is open");
    m_out.bytes(payload);
}

PacketRecord Mg3ContainerWriter::endPacket()
{
    if (!m_open)
        throw std::logic_error("no streamed packet is open");
    m_open = false;
    // Everything written since the header counts as payload, however many appends there were.
    m_current.payloadLength = m_out.size() - m_current.payloadOffset;
    // The length must fit the width fixed at the start: 300 bytes under a one-byte length make
    // patch throw std::invalid_argument.
    m_out.patch(m_current.lengthOffset, m_declared.value_or(m_current.payloadLength), m_current.layout.lengthWidth);
    return m_current;
}

PacketRecord Mg3ContainerWriter::headerPacket(std::uint32_t imageId, const ImageDescription& description)
{
    return packet(PacketKeys::header(imageId), headerPayload(description));
}

PacketRecord Mg3ContainerWriter::planesetPacket(std::uint32_t imageId, const Planeset& planeset)
{
    return packet(PacketKeys::planeset(imageId), planesetPayload(planeset));
}

// Both packets carry the same image id, and the header packet is written first.
ImagePackets Mg3ContainerWriter::image(std::uint32_t imageId, const ImageDescription& description,
                                       const Planeset& planeset)
{
    ImagePackets packets;
    packets.header = headerPacket(imageId, description);
    packets.planeset = planesetPacket(imageId, planeset);
    return packets;
}

PacketRecord Mg3ContainerWriter::metadataPacket(std::uint32_t kind, std::uint32_t index, std::uint32_t imageId,
                                                const Bytes& content)
{
    return packet(PacketKeys::metadata(kind, index, imageId), metadataPayload(content));
}

PacketRecord Mg3ContainerWriter::classicalMetadataPacket(std::uint32_t imageId, const Bytes& classicalStream)
{
    return metadataPacket(MetadataKind::Classical, 0, imageId, classicalStream);
}

PacketRecord Mg3ContainerWriter::geoPacket(std::uint32_t imageId, const GeoRecord& geo)
{
    return metadataPacket(MetadataKind::Geo, 0, imageId, geoRecordBytes(geo));
}

// The stream becomes the payload as it stands, with no wrapping step as in metadataPacket.
PacketRecord Mg3ContainerWriter::mg2ImagePacket(std::uint32_t imageId, const Bytes& mg2Stream)
{
    return packet(PacketKeys::mg2Image(imageId), mg2Stream);
}

// Rewrites only the length field in the buffer, in the width it was written with. The payload
// bytes and the caller's record stay as they are.
void Mg3ContainerWriter::patchLength(const PacketRecord& record, std::uint64_t length)
{
    m_out.patch(record.lengthOffset, length, record.layout.lengthWidth);
}

void Mg3ContainerWriter::flip(std::size_t offset, std::uint8_t mask)
{
    if (offset >= m_out.size())
        throw std::out_of_range("flipped byte lies past the written bytes");
    // XOR inverts just the bits set in the mask, so a second flip with the same mask restores the
    // byte.
    m_out.data()[offset] ^= mask;
}

void Mg3ContainerWriter::truncate(std::size_t size)
{
    if (m_open)
        throw std::logic_error("a streamed packet is still open");
    // Only shortens; a size at or beyond the current end changes nothing.
    if (size < m_out.size())
        m_out.data().resize(size);
}

void Mg3ContainerWriter::save(const std::string& path) const
{
    // An open packet still holds the placeholder length, so saving waits for endPacket.
    if (m_open)
        throw std::logic_error("a streamed packet is still open");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(m_out.data().data()), static_cast<std::streamsize>(m_out.size()));
    // This also reports a failed open, because writing to an unopened stream leaves it in a failed
    // state.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace mg3writer
