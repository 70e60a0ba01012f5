/*
 * Walks the attributes of an OpenEXR header in file order and throws when their sizes cannot be
 * true for a file of this length. checkExrHeader drives the walk through a HeaderReader, which
 * counts the bytes still unread, and keeps just the data window, compression and tile size. From
 * these it works out how many chunks the image needs and compares that with the bytes left after
 * the header. Each attribute starts where the last one ended, so one wrong step would misread the
 * rest.
 */
#include "codecs/picture/exr/ExrHeaderScan.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"

using namespace Imbra;

namespace {

constexpr uint32_t kTiledFlag = 0x200;
constexpr uint32_t kLongNamesFlag = 0x400;
constexpr uint32_t kNonImageFlag = 0x800;
constexpr uint32_t kMultiPartFlag = 0x1000;
constexpr int kChunkOffsetBytes = 8;

// Scan lines in one chunk, by compression (none, RLE, ZIPS, ZIP, PIZ, PXR24,
// B44, B44A, DWAA, DWAB).
int linesPerChunk(int compression)
{
    // The index is the compression byte itself, so the bounds check keeps values of 10 and above
    // from reading past the table; they count as one line per chunk.
    static const int lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    return compression >= 0 && compression < int(sizeof lines / sizeof lines[0]) ? lines[compression] : 1;
}

// The bytes OpenEXR reads for a value of a fixed-size attribute type, 0 for
// the types whose values take their stated length. OpenEXR reads a fixed
// value whatever the length says, so a length that differs puts every
// following attribute out of step.
int64_t fixedValueBytes(const std::string& type)
{
    static const struct {
        const char* type;
        int64_t bytes;
    } sizes[] = {{"box2i", 16}, {"box2f", 16},  {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
                 {"double", 8}, {"envmap", 1},  {"float", 4},           {"int", 4},         {"keycode", 28},
                 {"lineOrder", 1}, {"m33d", 72}, {"m33f", 36},          {"m44d", 128},      {"m44f", 64},
                 {"rational", 8}, {"tiledesc", 9}, {"timecode", 8},     {"v2d", 16},        {"v2f", 8},
                 {"v2i", 8},    {"v3d", 24},    {"v3f", 12},            {"v3i", 12}};
    for (const auto& size : sizes)
        if (type == size.type)
            return size.bytes;
    return 0;
}

// Every successful read or skip takes its bytes off remaining_, so the count must start at the
// file size with the stream at offset 0. The stream is borrowed and must outlive the reader.
class HeaderReader {
public:
    HeaderReader(std::ifstream& in, int64_t fileBytes) : in_(in), remaining_(fileBytes) {}

    // A NUL-ended name of at most limit characters; false past the end.
    bool name(std::string& out, size_t limit)
    {
        out.clear();
        for (;;) {
            char c = 0;
            if (remaining_ <= 0 || !in_.get(c))
                return false;
            --remaining_;
            if (c == '\0')
                return true;
            // The NUL is tested first, so with a limit of 31 a name of 31 characters passes and a
            // 32nd character fails.
            if (out.size() >= limit)
                return false;
            out += c;
        }
    }
    bool bytes(unsigned char* out, int64_t count)
    {
        if (count > remaining_ || !in_.read(reinterpret_cast<char*>(out), count))
            return false;
        remaining_ -= count;
        return true;
    }
    bool skip(int64_t count)
    {
        // Seeking beyond the end does not by itself make an ifstream fail, so the count has to
        // catch it.
        if (count > remaining_ || !in_.seekg(count, std::ios::cur))
            return false;
        remaining_ -= count;
        return true;
    }
    int64_t remaining() const { return remaining_; }

private:
    std::ifstream& in_;
    int64_t remaining_;
};

} // namespace

void checkExrHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return;
    const int64_t fileBytes = static_cast<int64_t>(in.tellg());
    in.seekg(0);
    HeaderReader reader(in, fileBytes);
    unsigned char start[8];
    if (!reader.bytes(start, sizeof start))
        return;
    const uint32_t flags = littleEndian32(start + 4);
    const size_t nameLimit = flags & kLongNamesFlag ? 255 : 31;
    int64_t windowRows = 0, windowColumns = 0, tileWidth = 0, tileHeight = 0;
    int compression = 0;
    for (;;) {
        std::string name, type;
        if (!reader.name(name, nameLimit))
            throwCorruptImageFile();
        // An empty name, a lone NUL byte, ends the header.
        if (name.empty())
            break;
        unsigned char size[4];
        if (!reader.name(type, nameLimit) || !reader.bytes(size, 4))
            throwCorruptImageFile();
        // Read as signed, a length of 0xFFFFFFFF becomes -1 and is refused. The upper bound also
        // caps the buffer allocated for the value further down.
        const int64_t length = static_cast<int32_t>(littleEndian32(size));
        if (length < 0 || length > reader.remaining())
            throwCorruptImageFile();
        const int64_t fixedBytes = fixedValueBytes(type);
        if (fixedBytes != 0 && length != fixedBytes)
            throwCorruptImageFile();
        std::vector<unsigned char> value;
        if (type == "chlist") {
            // OpenEXR reads a channel list entry by entry, whatever its length says.
            std::string channel;
            unsigned char fields[16];
            for (;;) {
                if (!reader.name(channel, nameLimit))
                    throwCorruptImageFile();
                if (channel.empty())
                    break;
                if (!reader.bytes(fields, sizeof fields))
                    throwCorruptImageFile();
            }
            // The stated length is not used to move on: the reader already stands after the NUL
            // that closed the list.
            continue;
        }
        if (type == "preview") {
            // A preview's pixels are allocated from its own width and height.
            unsigned char side[8];
            if (length < 8 || !reader.bytes(side, sizeof side))
                throwCorruptImageFile();
            const int64_t pixels = int64_t(littleEndian32(side)) * littleEndian32(side + 4);
            if (pixels > reader.remaining() / 4 || !reader.skip(pixels * 4))
                throwCorruptImageFile();
            continue;
        }
        if (name == "dataWindow" || name == "compression" || name == "tiles") {
            value.resize(static_cast<size_t>(length));
            if (!reader.bytes(value.data(), length))
                throwCorruptImageFile();
        } else if (!reader.skip(length)) {
            throwCorruptImageFile();
        }
        if (name == "dataWindow" && type == "box2i" && length == 16) {
            // The corners are inclusive and may be negative. The sums are done in 64 bits because
            // -2147483648 to 2147483647 spans 4294967296 columns, too many for an int.
            const int64_t xMin = static_cast<int32_t>(littleEndian32(&value[0]));
            const int64_t yMin = static_cast<int32_t>(littleEndian32(&value[4]));
            windowColumns = static_cast<int32_t>(littleEndian32(&value[8])) - xMin + 1;
            windowRows = static_cast<int32_t>(littleEndian32(&value[12])) - yMin + 1;
        } else if (name == "compression" && length == 1) {
            compression = value[0];
        } else if (name == "tiles" && length >= 8) {
            tileWidth = littleEndian32(&value[0]);
            tileHeight = littleEndian32(&value[4]);
        }
    }
    // Deep and multi-part files keep their own tables: OpenEXR weighs them.
    if ((flags & (kNonImageFlag | kMultiPartFlag)) || windowRows < 1 || windowColumns < 1)
        return;
    int64_t chunks = 0;
    if (flags & kTiledFlag) {
        if (tileWidth < 1 || tileHeight < 1)
            return;
        // Both divisions round up, as a partly filled tile still takes a table entry: 100 columns
        // in 64-pixel tiles give 163 / 64 = 2. Only the full-size level is counted.
        chunks = ((windowColumns + tileWidth - 1) / tileWidth) * ((windowRows + tileHeight - 1) / tileHeight);
    } else {
        const int lines = linesPerChunk(compression);
        // 100 rows at 16 lines per chunk give 115 / 16 = 7 chunks, the last one partly filled.
        chunks = (windowRows + lines - 1) / lines;
    }
    // The offset table directly follows the header. With 1000 bytes left, at most 125 offsets of 8
    // bytes fit.
    if (chunks > reader.remaining() / kChunkOffsetBytes)
        throwCorruptImageFile();
}
