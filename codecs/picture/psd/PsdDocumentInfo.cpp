/*
 * Turns the part of a PSD file before its layers into a PsdDocumentInfo and back into big-endian
 * bytes. readHeader comes first, then readSections, which hands each image resource to
 * readResource; resources the model understands go into fields, other blocks keep their raw bytes.
 * The setters change the fields alone, so prepareResources has to run after the last setter and
 * before writeSections: it carries resolution and layer state into their blocks and computes the
 * section length that writeSections writes as it stands.
 */
#include "codecs/picture/psd/PsdDocumentInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/picture/psd/PsdStream.h"

namespace {

constexpr double kFixedOne = 65536.0;

// Rounds to the nearest 1/65536 and clamps, as converting a double outside the int32_t range is
// undefined. 72.0 becomes 4718592; 40000.0 would be 2621440000 and is cut to 2147483647.
int32_t toFixed(float value)
{
    const double fixed = std::round(double(value) * kFixedOne);
    return static_cast<int32_t>(std::max<double>(INT32_MIN, std::min<double>(INT32_MAX, fixed)));
}

uint32_t be32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
uint16_t be16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

void put32(unsigned char* b, uint32_t v)
{
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}
void put16(unsigned char* b, uint16_t v)
{
    b[0] = static_cast<unsigned char>(v >> 8);
    b[1] = static_cast<unsigned char>(v);
}

// Reads a block of bytes that must lie within the end. No pixel depends on
// them: a block beyond the memory limit is passed over and left out (kept
// false), so that a small budget does not refuse the document.
bool readBlock(PsdStreamReader& reader, int64_t length, int64_t end, int64_t memoryLimit,
               std::vector<unsigned char>& out, bool& kept)
{
    out.clear();
    kept = length <= memoryLimit;
    // Compared with the bytes left up to the end, so that a length too large is refused before
    // resize asks for the memory.
    if (length < 0 || length > end - reader.position())
        return false;
    if (!kept)
        return reader.skip(length);
    out.resize(static_cast<size_t>(length));
    return reader.bytes(out.data(), length);
}

// Counted UTF-16 text of version information, within the bytes left.
bool takeUnicode(const unsigned char*& at, const unsigned char* end, std::u16string& out)
{
    if (end - at < 4)
        return false;
    const uint32_t count = be32(at);
    at += 4;
    // Half the bytes left is the largest count that fits, 10 characters for 20 bytes. Dividing the
    // rest, not doubling the count, keeps a huge count from wrapping round.
    if (count > uint64_t(end - at) / 2)
        return false;
    out.resize(count);
    for (uint32_t k = 0; k < count; ++k, at += 2)
        out[k] = static_cast<char16_t>(be16(at));
    return true;
}

} // namespace

// Needs kBytes readable bytes. readResource passes a zero-filled record of that size, so a short
// resource gives zeros for the fields it lacks. serialize uses the same offsets and has to change
// along with this.
void PsdResolutionInfo::parse(const unsigned char* b)
{
    horizontalResolution = static_cast<int32_t>(be32(b));
    horizontalUnit = be16(b + 4);
    widthUnit = be16(b + 6);
    verticalResolution = static_cast<int32_t>(be32(b + 8));
    verticalUnit = be16(b + 12);
    heightUnit = be16(b + 14);
}

void PsdResolutionInfo::serialize(unsigned char* b) const
{
    put32(b, static_cast<uint32_t>(horizontalResolution));
    put16(b + 4, horizontalUnit);
    put16(b + 6, widthUnit);
    put32(b + 8, static_cast<uint32_t>(verticalResolution));
    put16(b + 12, verticalUnit);
    put16(b + 14, heightUnit);
}

bool PsdDocumentInfo::readHeader(PsdStreamReader& reader)
{
    if (!reader.u32(header.signature) || !reader.u16(header.version) || header.signature != PsdHeader::kSignature
        || header.version != 1)
        return false;
    return reader.bytes(header.reserved, sizeof header.reserved) && reader.u16(header.channels)
           && reader.u32(header.rows) && reader.u32(header.columns) && reader.u16(header.depth)
           && reader.u16(header.mode);
}

bool PsdDocumentInfo::readSections(PsdStreamReader& reader, int64_t memoryLimit)
{
    uint32_t length = 0;
    bool kept = false;
    if (!reader.u32(length) || !readBlock(reader, length, reader.length(), memoryLimit, colorModeData, kept))
        return false;
    if (!reader.u32(length))
        return false;
    const int64_t sectionEnd = reader.position() + int64_t(length);
    if (sectionEnd > reader.length())
        return false;
    uint32_t signature = 0;
    // peek32 leaves the signature in place because readResource reads it again as the first field
    // of the block. Anything that is not a block signature ends the loop without an error.
    while (sectionEnd - reader.position() >= 4 && reader.peek32(signature) && signature == PsdResourceBlock::kSignature)
        if (!readResource(reader, sectionEnd, memoryLimit))
            return false;
    // Passes over whatever the loop left unread, so that the next section is read from its right
    // place.
    return reader.seek(sectionEnd);
}

bool PsdDocumentInfo::readResource(PsdStreamReader& reader, int64_t sectionEnd, int64_t memoryLimit)
{
    PsdResourceBlock block;
    uint8_t nameLength = 0;
    if (!reader.u32(block.signature) || !reader.u16(block.id) || !reader.u8(nameLength)
        || nameLength > sectionEnd - reader.position())
        return false;
    block.name.resize(nameLength);
    // Length byte and name together fill an even number of bytes: a name of 4 takes 5 bytes and a
    // pad byte, a name of 3 takes none, an empty name takes one.
    if (!reader.bytes(&block.name[0], nameLength) || ((1 + nameLength) % 2 != 0 && !reader.skip(1)))
        return false;
    uint32_t size = 0;
    if (!reader.u32(size) || int64_t(size) > sectionEnd - reader.position())
        return false;
    // The size is padded to even; a last block may leave out its pad byte.
    const int64_t padded = std::min<int64_t>(int64_t(size) + (size & 1), sectionEnd - reader.position());
    // A size of 5 becomes 6, or stays 5 when the section ends right after the data.
    block.size = static_cast<uint32_t>(padded);
    const int64_t blockEnd = reader.position() + padded;

    std::vector<unsigned char> bytes;
    bool kept = false;
    if (!readBlock(reader, padded, blockEnd, memoryLimit, bytes, kept))
        return false;
    // A block above the memory limit is no error, but it is neither parsed nor added to resources.
    if (!kept)
        return true;
    switch (block.id) {
    case PsdResourceBlock::ResolutionInfo: {
        unsigned char record[PsdResolutionInfo::kBytes] = {};
        if (!bytes.empty())
            std::memcpy(record, bytes.data(), std::min<size_t>(bytes.size(), sizeof record));
        resolution.emplace();
        resolution->parse(record);
        break;
    }
    case PsdResourceBlock::LayerState:
        if (bytes.size() >= 2)
            layerState = be16(bytes.data());
        break;
    case PsdResourceBlock::VersionInfo: {
        const unsigned char* at = bytes.data();
        const unsigned char* end = at + bytes.size();
        // Five bytes hold the version and the merged data flag. takeUnicode moves `at` behind each
        // name, so the order of the calls is the order in the file. Where the data is cut short,
        // the remaining fields keep their earlier values and the block is still accepted.
        if (end - at >= 5) {
            version = be32(at);
            hasRealMergedData = at[4];
            at += 5;
            if (takeUnicode(at, end, writerName) && takeUnicode(at, end, readerName) && end - at >= 4)
                fileVersion = be32(at);
        }
        break;
    }
    default:
        block.data = std::move(bytes);
        break;
    }
    // Parsed blocks are added too, without their data, which keeps their place in the order;
    // prepareResources fills 1005 and 1024 again from the fields.
    resources.push_back(std::move(block));
    return true;
}

float PsdDocumentInfo::horizontalResolution() const
{
    return resolution ? static_cast<float>(resolution->horizontalResolution / kFixedOne) : 0.0f;
}

float PsdDocumentInfo::verticalResolution() const
{
    return resolution ? static_cast<float>(resolution->verticalResolution / kFixedOne) : 0.0f;
}

void PsdDocumentInfo::setHorizontalResolution(float dotsPerUnit)
{
    if (!resolution)
        resolution.emplace();
    resolution->horizontalResolution = toFixed(dotsPerUnit);
}

void PsdDocumentInfo::setVerticalResolution(float dotsPerUnit)
{
    if (!resolution)
        resolution.emplace();
    resolution->verticalResolution = toFixed(dotsPerUnit);
}

void PsdDocumentInfo::setResolutionUnit(uint16_t unit)
{
    if (!resolution)
        resolution.emplace();
    resolution->horizontalUnit = unit;
    resolution->verticalUnit = unit;
    resolution->widthUnit = 1;
    resolution->heightUnit = 1;
}

bool PsdDocumentInfo::setColorModeData(const unsigned char* bytes, size_t length)
{
    if (!bytes || length == 0)
        return false;
    colorModeData.assign(bytes, bytes + length);
    return true;
}

void PsdDocumentInfo::setLayerState(uint16_t state) { layerState = state; }

void PsdDocumentInfo::setNewFileHeader(uint16_t channels, uint32_t rows, uint32_t columns, uint16_t depth)
{
    // Starting from a default header makes the reserved bytes zero, whatever the header held
    // before.
    header = PsdHeader();
    header.signature = PsdHeader::kSignature;
    header.version = 1;
    header.channels = channels;
    header.rows = rows;
    header.columns = columns;
    header.depth = depth;
    header.mode = PsdHeader::Rgb;
}

// Can run again after further changes: a block appended earlier is then found by its id and
// rewritten in place, not added twice.
void PsdDocumentInfo::prepareResources()
{
    // Leaves an unnamed block of exactly `size` zero bytes, which gives serialize and put16 their
    // room and keeps size equal to the data.
    auto align = [](PsdResourceBlock& block, uint32_t size) {
        block.signature = PsdResourceBlock::kSignature;
        block.name.clear();
        block.size = size;
        block.data.assign(size, 0);
    };
    bool hasResolution = false, hasLayerState = false;
    for (PsdResourceBlock& block : resources) {
        if (block.id == PsdResourceBlock::ResolutionInfo && resolution) {
            align(block, PsdResolutionInfo::kBytes);
            resolution->serialize(block.data.data());
            hasResolution = true;
        } else if (block.id == PsdResourceBlock::LayerState && layerState) {
            align(block, 2);
            put16(block.data.data(), *layerState);
            hasLayerState = true;
        }
    }
    if (resolution && !hasResolution) {
        PsdResourceBlock block;
        block.id = PsdResourceBlock::ResolutionInfo;
        align(block, PsdResolutionInfo::kBytes);
        resolution->serialize(block.data.data());
        resources.push_back(std::move(block));
    }
    if (layerState && !hasLayerState) {
        PsdResourceBlock block;
        block.id = PsdResourceBlock::LayerState;
        align(block, 2);
        put16(block.data.data(), *layerState);
        resources.push_back(std::move(block));
    }
    // Has to add up what writeSections writes for each block: signature, id, padded name, size
    // field and data. An unnamed resolution block takes 4 + 2 + 2 + 4 + 16 = 28 bytes. The 64-bit
    // sum can be capped where a 32-bit one would wrap.
    uint64_t length = 0;
    for (const PsdResourceBlock& block : resources)
        length += 4 + 2 + psdPascalString(block.name, 2).size() + 4 + block.size;
    resourceSectionLength = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
}

void PsdDocumentInfo::writeSections(PsdStreamWriter& writer) const
{
    writer.u32(header.signature);
    writer.u16(header.version);
    writer.bytes(header.reserved, sizeof header.reserved);
    writer.u16(header.channels);
    writer.u32(header.rows);
    writer.u32(header.columns);
    writer.u16(header.depth);
    writer.u16(header.mode);

    writer.u32(static_cast<uint32_t>(colorModeData.size()));
    writer.bytes(colorModeData.data(), static_cast<int64_t>(colorModeData.size()));

    writer.u32(resourceSectionLength);
    for (const PsdResourceBlock& block : resources) {
        writer.u32(block.signature);
        writer.u16(block.id);
        const std::vector<unsigned char> name = psdPascalString(block.name, 2);
        writer.bytes(name.data(), static_cast<int64_t>(name.size()));
        writer.u32(block.size);
        // block.size rules the length in the file: missing data is filled with zeros and surplus
        // data left out, so the bytes agree with the length from prepareResources.
        const int64_t stored = std::min<int64_t>(block.size, static_cast<int64_t>(block.data.size()));
        writer.bytes(block.data.data(), stored);
        writer.zeros(int64_t(block.size) - stored);
    }
}

std::vector<unsigned char> psdPascalString(const std::string& text, int alignment)
{
    std::string body = text.substr(0, 255);
    // The spaces count in the length byte, the zeros below do not. "Layer" fills 1 + 5 = 6 bytes,
    // gets two spaces and is stored with length 7 in 8 bytes. An empty text gets no spaces and, at
    // alignment 2, becomes two zero bytes.
    if (!body.empty())
        while ((1 + body.size()) % 4 != 0 && body.size() < 255)
            body.push_back(' ');
    std::vector<unsigned char> out;
    out.push_back(static_cast<unsigned char>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    while (out.size() % size_t(alignment) != 0)
        out.push_back(0);
    return out;
}
