/*
 * Walks the length-and-type boxes of a JP2 file to pick out geo-reference, palette and code
 * stream, and writes such boxes around a new code stream. One walker steps through the top-level
 * boxes of a stream, the other through boxes already held in memory; the readers pass them a
 * lambda that picks box types and copies payloads under a size limit. Writing is split in two:
 * writeJp2Head leaves the code-stream box's length open, the caller appends the code stream, and
 * finishJp2CodeStreamBox then patches the length.
 */
#include "platform/ecwkit/Jp2Boxes.h"

#include <cstring>

#include "platform/ecwkit/EcwJPCIOStream.h"
#include "platform/ecwkit/Jp2GeoBoxes.h"

namespace {

constexpr uint8_t kSignatureBox[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodeStreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Packs the letters first-byte-highest, so the result equals what bigEndian reads from a file:
// "jp2c" becomes 0x6A703263.
constexpr uint32_t boxType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

constexpr uint32_t kUuidBox = boxType("uuid"), kXmlBox = boxType("xml "), kCodeStreamBox = boxType("jp2c");
constexpr uint32_t kAssociationBox = boxType("asoc");
constexpr uint32_t kHeaderBox = boxType("jp2h"), kPaletteBox = boxType("pclr"), kMappingBox = boxType("cmap");
// A palette's entries and columns are counted in 16 and 8 bits: the header
// superbox holding one stays below this.
constexpr uint64_t kLargestHeaderBox = 1 << 24;
// Associations nest a label and their content; GML's go three deep.
constexpr int kDeepestAssociation = 8;
// A GeoTIFF of one pixel, or the kit's XML, is far smaller; larger boxes are other metadata.
constexpr uint64_t kLargestGeoBox = 1 << 20;
// Files hold a handful of top-level boxes; a scan that finds more is reading garbage.
constexpr int kMostBoxes = 4096;

uint64_t bigEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Appends the lowest count bytes of value, highest first; higher bits are dropped, so value must
// fit in count bytes.
void putBigEndian(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The length counts its own 8 header bytes: a 14-byte payload is written as 22. Only the 32-bit
// form is used here, so the payload has to stay below 4 GiB.
void appendBox(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint8_t>& payload)
{
    putBigEndian(out, payload.size() + 8, 4);
    putBigEndian(out, type, 4);
    out.insert(out.end(), payload.begin(), payload.end());
}

// The length comes from the file and sizes the allocation, so callers check it against a limit
// first. A short read answers false but leaves out at full size.
bool readPayload(CEcwJPCIOStream& stream, uint64_t length, std::vector<uint8_t>& out)
{
    out.resize(size_t(length));
    return stream.read(out.data(), length) == length;
}

// Calls visit(type, payloadStart, payloadLength) for each top-level box, the
// stream placed at the payload, until visit answers false. Damaged box
// lengths end the walk; the stream is left at its start.
template <class Visit>
void walkTopLevelBoxes(CEcwJPCIOStream& stream, Visit visit)
{
    const int64_t end = stream.size();
    int64_t at = 0;
    // The length check below keeps at from passing end, and fewer than 8 bytes left cannot hold a
    // box head.
    for (int boxes = 0; boxes < kMostBoxes && end - at >= 8; ++boxes) {
        uint8_t head[16];
        if (!stream.seek(at, CEcwJPCIOStream::FromStart) || stream.read(head, 8) != 8)
            break;
        uint64_t length = bigEndian(head, 4);
        const uint32_t type = uint32_t(bigEndian(head + 4, 4));
        uint64_t headLength = 8;
        // Length 1 means that the real length follows in 8 more bytes, which makes the head 16
        // bytes long; length 0 means that the box runs to the end of the data.
        if (length == 1) {
            if (stream.read(head + 8, 8) != 8)
                break;
            length = bigEndian(head + 8, 8);
            headLength = 16;
        } else if (length == 0) {
            length = uint64_t(end - at);
        }
        // Refusing lengths below the head size guarantees that each round moves on by at least 8
        // bytes. With 100 bytes left, a box claiming 101 ends the walk.
        if (length < headLength || length > uint64_t(end - at))
            break;
        // The visitor may read as much of the payload as it likes, since the next round seeks to
        // its own box.
        if (!visit(type, at + int64_t(headLength), length - headLength))
            break;
        at += int64_t(length);
    }
    stream.seek(0, CEcwJPCIOStream::FromStart);
}

// Calls visit(type, payload, payloadLength) for each box held in the bytes;
// a damaged length ends the walk.
template <class Visit>
void walkBoxesIn(const uint8_t* bytes, uint64_t size, Visit visit)
{
    uint64_t at = 0;
    // These are unsigned: size - at cannot wrap because each accepted length is at most what
    // remains.
    for (int boxes = 0; boxes < kMostBoxes && size - at >= 8; ++boxes) {
        uint64_t length = bigEndian(bytes + at, 4);
        const uint32_t type = uint32_t(bigEndian(bytes + at + 4, 4));
        uint64_t headLength = 8;
        if (length == 1) {
            // The loop condition vouches for 8 bytes only, while the long form reads 16.
            if (size - at < 16)
                return;
            length = bigEndian(bytes + at + 8, 8);
            headLength = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < headLength || length > size - at)
            return;
        visit(type, bytes + at + headLength, length - headLength);
        at += length;
    }
}

// The XML boxes inside an association box and the associations it holds.
void collectAssociatedXml(const uint8_t* bytes, uint64_t size, int depth, std::vector<std::string>& out)
{
    // The first association's payload arrives with depth 1, so eight nested levels are searched
    // and deeper ones are skipped, which bounds the recursion on damaged files.
    walkBoxesIn(bytes, size, [&](uint32_t type, const uint8_t* payload, uint64_t length) {
        if (type == kXmlBox)
            out.emplace_back(reinterpret_cast<const char*>(payload), size_t(length));
        else if (type == kAssociationBox && depth < kDeepestAssociation)
            collectAssociatedXml(payload, length, depth + 1, out);
    });
}

} // namespace

Jp2DataKind jp2DataKind(CEcwJPCIOStream& stream)
{
    uint8_t head[12] = {};
    // A stream shorter than 12 bytes fails this read and counts as NotJpeg2000, even if it begins
    // like a code stream.
    const bool read = stream.seek(0, CEcwJPCIOStream::FromStart) && stream.read(head, sizeof head) == sizeof head;
    stream.seek(0, CEcwJPCIOStream::FromStart);
    if (!read)
        return Jp2DataKind::NotJpeg2000;
    if (std::memcmp(head, kSignatureBox, sizeof kSignatureBox) == 0)
        return Jp2DataKind::Jp2File;
    if (std::memcmp(head, kCodeStreamStart, sizeof kCodeStreamStart) == 0)
        return Jp2DataKind::CodeStream;
    return Jp2DataKind::NotJpeg2000;
}

Jp2GeoBoxes readJp2GeoBoxes(CEcwJPCIOStream& stream)
{
    Jp2GeoBoxes found;
    walkTopLevelBoxes(stream, [&](uint32_t type, int64_t, uint64_t payload) {
        // The test for 16 bytes has to come first, or the unsigned subtraction would wrap. The
        // size limit applies to what follows the uuid. A later matching box replaces an earlier
        // one, whereas XML boxes accumulate.
        if (type == kUuidBox && payload >= 16 && payload - 16 <= kLargestGeoBox) {
            uint8_t uuid[16];
            std::vector<uint8_t> bytes;
            if (stream.read(uuid, 16) == 16 && std::memcmp(uuid, kGeoJp2Uuid, 16) == 0 &&
                readPayload(stream, payload - 16, bytes))
                found.geoJp2 = std::move(bytes);
        } else if (type == kXmlBox && payload <= kLargestGeoBox) {
            std::vector<uint8_t> bytes;
            if (readPayload(stream, payload, bytes))
                found.xml.emplace_back(bytes.begin(), bytes.end());
        } else if (type == kAssociationBox && payload <= kLargestGeoBox) {
            std::vector<uint8_t> bytes;
            if (readPayload(stream, payload, bytes))
                collectAssociatedXml(bytes.data(), bytes.size(), 1, found.associatedXml);
        }
        // Going on after each box, even one that could not be read, lets later boxes still be
        // found.
        return true;
    });
    return found;
}

// Loads the first header box into memory, then gathers palette depths and channel mappings from
// the boxes in it. The two are joined only after that walk, so either box may come first.
std::vector<Jp2PaletteChannel> readJp2PaletteChannels(CEcwJPCIOStream& stream)
{
    std::vector<uint8_t> header;
    walkTopLevelBoxes(stream, [&](uint32_t type, int64_t, uint64_t payload) {
        if (type != kHeaderBox)
            return true;
        // A header box over the limit is not read and leaves header empty, which ends in no
        // channels just as a failed read does. Returning false afterwards stops at the first
        // header box.
        if (payload <= kLargestHeaderBox && !readPayload(stream, payload, header))
            header.clear();
        return false;
    });
    // The palette: entries (2 bytes), columns (1), then a depth byte per column.
    std::vector<uint8_t> columnDepths;
    std::vector<Jp2PaletteChannel> channels;
    bool damaged = false;
    walkBoxesIn(header.data(), header.size(), [&](uint32_t type, const uint8_t* payload, uint64_t length) {
        if (type == kPaletteBox) {
            // A box too short for its fixed 3 bytes gets 0 columns and so counts as damaged before
            // its entry count is read.
            const uint64_t columns = length >= 3 ? payload[2] : 0;
            // Three columns need at least 3 + 3 = 6 bytes, which keeps the copy of the depth bytes
            // inside the payload.
            if (length < 3 + columns || columns == 0 || bigEndian(payload, 2) == 0)
                damaged = true;
            else
                columnDepths.assign(payload + 3, payload + 3 + columns);
        } else if (type == kMappingBox) {
            // Each channel: its component (2 bytes), the mapping type (1), the palette column (1).
            if (length % 4 != 0 || length == 0)
                damaged = true;
            // Takes whole 4-byte entries only, so a damaged length such as 10 reads two entries
            // and never runs past the payload.
            for (uint64_t at = 0; at + 4 <= length; at += 4) {
                Jp2PaletteChannel channel;
                channel.component = uint32_t(bigEndian(payload + at, 2));
                channel.fromPalette = payload[at + 2] == 1;
                channel.column = payload[at + 3];
                // Mapping type 0 passes the component through and 1 looks it up in the palette;
                // other values spoil the whole result.
                if (payload[at + 2] > 1)
                    damaged = true;
                channels.push_back(channel);
            }
        }
    });
    if (damaged || columnDepths.empty() || channels.empty())
        return {};
    for (Jp2PaletteChannel& channel : channels) {
        if (!channel.fromPalette)
            continue;
        // The column number comes from the file and indexes columnDepths below.
        if (channel.column >= columnDepths.size())
            return {};
        // The low seven bits hold the precision less one and the top bit the sign: 0x07 is 8 bits
        // unsigned, 0x87 is 8 bits signed.
        channel.precision = uint32_t(columnDepths[channel.column] & 0x7F) + 1;
        channel.isSigned = (columnDepths[channel.column] & 0x80) != 0;
    }
    return channels;
}

// Both outputs are set only when the answer is true.
bool findJp2CodeStream(CEcwJPCIOStream& stream, int64_t& start, int64_t& length)
{
    bool found = false;
    walkTopLevelBoxes(stream, [&](uint32_t type, int64_t payloadStart, uint64_t payload) {
        if (type != kCodeStreamBox)
            return true;
        start = payloadStart;
        length = int64_t(payload);
        found = true;
        return false;
    });
    return found;
}

// Builds the whole head in memory and writes it in one call. The image size, component count and
// colour space are taken from header as given.
bool writeJp2Head(CEcwJPCIOStream& stream, const Jp2Header& header, int64_t& codeStreamBox)
{
    std::vector<uint8_t> bytes(std::begin(kSignatureBox), std::end(kSignatureBox));

    std::vector<uint8_t> fileType;
    putBigEndian(fileType, boxType("jp2 "), 4);
    putBigEndian(fileType, 0, 4);
    putBigEndian(fileType, boxType("jp2 "), 4);
    appendBox(bytes, boxType("ftyp"), fileType);

    // Image header: size, components, 8-bit unsigned samples, wavelet coding,
    // colour space known, no intellectual property box.
    std::vector<uint8_t> imageHeader;
    putBigEndian(imageHeader, header.height, 4);
    putBigEndian(imageHeader, header.width, 4);
    putBigEndian(imageHeader, header.components, 2);
    imageHeader.insert(imageHeader.end(), {7, 7, 0, 0});
    // Colour specification by enumerated colour space: 17 greyscale, 16 sRGB.
    std::vector<uint8_t> colour = {1, 0, 0};
    putBigEndian(colour, header.greyscale ? 17 : 16, 4);
    std::vector<uint8_t> jp2Header;
    appendBox(jp2Header, boxType("ihdr"), imageHeader);
    appendBox(jp2Header, boxType("colr"), colour);
    appendBox(bytes, boxType("jp2h"), jp2Header);

    if (!header.geoJp2.empty()) {
        std::vector<uint8_t> uuid(std::begin(kGeoJp2Uuid), std::end(kGeoJp2Uuid));
        uuid.insert(uuid.end(), header.geoJp2.begin(), header.geoJp2.end());
        appendBox(bytes, kUuidBox, uuid);
    }
    if (!header.xml.empty())
        appendBox(bytes, kXmlBox, std::vector<uint8_t>(header.xml.begin(), header.xml.end()));

    // Taken before the code-stream box is appended, so it is the stream position of that box's
    // first byte, also when the stream did not begin at 0.
    codeStreamBox = stream.tell() + int64_t(bytes.size());
    // The long form of the box length, filled in once the code stream is written.
    putBigEndian(bytes, 1, 4);
    putBigEndian(bytes, kCodeStreamBox, 4);
    // Reserves the 8 bytes that finishJp2CodeStreamBox overwrites.
    putBigEndian(bytes, 0, 8);
    return stream.write(bytes.data(), bytes.size());
}

bool finishJp2CodeStreamBox(CEcwJPCIOStream& stream, int64_t codeStreamBox)
{
    // The stream has to stand right behind the code stream, since its position is taken as the end
    // of the box.
    const int64_t end = stream.tell();
    if (end < codeStreamBox + 16)
        return false;
    std::vector<uint8_t> length;
    // The length includes the 16-byte head: a code stream of 1000 bytes gives 1016.
    putBigEndian(length, uint64_t(end - codeStreamBox), 8);
    // The long length lies 8 bytes into the box, after the short length and the type. The last
    // seek returns to the end, so that further writes do not overwrite the code stream.
    return stream.seek(codeStreamBox + 8, CEcwJPCIOStream::FromStart) && stream.write(length.data(), 8) &&
           stream.seek(end, CEcwJPCIOStream::FromStart);
}
