/*
 * Opens a DDS file, settles its pixel format and sizes from the header, and reads or decodes whole
 * mip levels. open must succeed first: it fills the header, format code, texture type and face
 * flags, and checkSizes then decides whether the sizes can be believed. All later size and offset
 * answers are computed anew from the header. decodeLevel gets the stored bytes from readLevel and,
 * for converted formats, turns each face into 8-bit RGBA by channel masks or by DXT blocks; other
 * formats are returned as stored.
 */
#include "codecs/picture/dds/DdsReader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/FileProbe.h"

using namespace Imbra;

namespace {

constexpr int kHeaderSize = 124;
// The 4 signature bytes and the 124-byte header come before the data.
constexpr int kDataStart = 128;
// The flags belong to different header fields: pitch and mip count are tested in field(4), FourCC,
// RGB, luminance and bump formats in field(76), cube map and volume in field(108). That is why
// 0x20000 can appear twice with different meanings.
constexpr uint32_t kPitchGiven = 0x8;
constexpr uint32_t kMipCountGiven = 0x20000;
constexpr uint32_t kFourCC = 0x4;
constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kLuminance = 0x20000;
constexpr uint32_t kBumpFormats = 0x40000 | 0x80000;
constexpr uint32_t kCubeMap = 0x200;
constexpr uint32_t kVolume = 0x200000;
// Decoded levels are held whole in memory; larger ones are refused.
constexpr int64_t kMaxDecodedBytes = int64_t(1) << 31;
// Decoding makes at most this many bytes of one stored byte: a DXT1 block of
// 8 bytes becomes 16 pixels of 4 bytes; converted pixels take at least a byte.
constexpr int64_t kMostDecodedBytesPerStoredByte = 8;

// The first character goes into the lowest byte, so that "DXT1" becomes 0x31545844, the number
// field(80) reads from those four bytes in a file.
constexpr uint32_t fourCC(const char* t)
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16
        | uint32_t(uint8_t(t[3])) << 24;
}

// Each row gives the bits per pixel, the red, green, blue and alpha masks, and the format code.
// Codes 0 to 12 are converted to RGBA, higher ones are delivered as stored. Codes must stay unique
// across this table and the next, because uncompressedFormat searches both by code.
const DDSPixelFormatInfo kRgbFormats[] = {
    {8, {0xE0, 0x1C, 0x03, 0}, 7},
    {16, {0xF800, 0x07E0, 0x001F, 0}, 8},
    {16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0},
    {16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 2},
    {16, {0xE0, 0x1C, 0x03, 0xFF00}, 5},
    {16, {0x0F00, 0x00F0, 0x000F, 0}, 9},
    {24, {0xFF0000, 0xFF00, 0xFF, 0}, 10},
    {16, {0xFFFF, 0, 0, 0}, 18},
    {32, {0xFF0000, 0xFF00, 0xFF, 0}, 12},
    {32, {0xFF, 0xFF00, 0xFF0000, 0}, 11},
    {32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 6},
    {32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 15},
    {32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 16},
    {32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 17},
};

// Grey sits in the first mask and alpha in the last. The two rows with alpha, codes 1 and 3, are
// converted; 13 and 14 are delivered as stored.
const DDSPixelFormatInfo kLuminanceFormats[] = {
    {8, {0x0F, 0, 0, 0xF0}, 1},
    {16, {0xFF, 0, 0, 0xFF00}, 3},
    {8, {0xFF, 0, 0, 0}, 13},
    {16, {0xFFFF, 0, 0, 0}, 14},
};

struct FourCCFormat {
    uint32_t fourCC;
    DDSPixelFormatInfo info;
};

// Here the mask places hold channel widths in bits, not masks. levelSize adds them up when the
// header gives no bit count: four times 16 is 64 bits, or 8 bytes a pixel.
const FourCCFormat kFourCCFormats[] = {
    {36, {64, {16, 16, 16, 16}, 20}},
    {111, {16, {16, 0, 0, 0}, 18}},
    {112, {32, {16, 16, 0, 0}, 28}},
    {113, {64, {16, 16, 16, 16}, 21}},
    {114, {32, {32, 0, 0, 0}, 24}},
    {115, {64, {32, 32, 0, 0}, 23}},
    {116, {128, {32, 32, 32, 32}, 22}},
    // Block formats: the code is the FourCC itself.
    {fourCC("DXT1"), {0, {0, 0, 0, 0}, int(fourCC("DXT1"))}},
    {fourCC("DXT2"), {0, {0, 0, 0, 0}, int(fourCC("DXT2"))}},
    {fourCC("DXT3"), {0, {0, 0, 0, 0}, int(fourCC("DXT3"))}},
    {fourCC("DXT4"), {0, {0, 0, 0, 0}, int(fourCC("DXT4"))}},
    {fourCC("DXT5"), {0, {0, 0, 0, 0}, int(fourCC("DXT5"))}},
};

// The five block FourCCs differ only in their last character.
bool isDXT(uint32_t code) { return code >= fourCC("DXT1") && code <= fourCC("DXT5"); }

// The mask must not be zero, or the loop would never end; scaleChannel returns before calling it
// in that case.
int lowestBit(uint32_t mask)
{
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts set bits, which equals the channel's width because the masks in the tables have no gaps.
int bitWidth(uint32_t mask)
{
    int width = 0;
    for (; mask; mask >>= 1)
        width += mask & 1;
    return width;
}

unsigned char scaleChannel(uint32_t pixel, uint32_t mask)
{
    // A channel without a mask is full, so pixels without alpha come out opaque.
    if (mask == 0)
        return 255;
    const uint32_t value = (pixel & mask) >> lowestBit(mask);
    const int width = bitWidth(mask);
    if (width > 8)
        return static_cast<unsigned char>(uint64_t(value) * 255 / ((uint64_t(1) << width) - 1));
    int result = 0;
    // Repeats the value's bits until 8 are filled, so that zero stays 0 and the largest value
    // becomes 255. A 5-bit 21 gives 168 from the shift by 3 and 5 from the shift by -2, together
    // 173. A single bit is repeated eight times.
    for (int shift = 8 - width; shift > -width; shift -= width)
        result |= shift >= 0 ? int(value) << shift : int(value) >> -shift;
    return static_cast<unsigned char>(result & 0xFF);
}

struct Colour {
    float channel[4];
};

Colour expand565(unsigned value)
{
    // The top bits are repeated at the bottom, so 31 and 63 both become 255.
    const unsigned r = value >> 11 & 31, g = value >> 5 & 63, b = value & 31;
    return Colour{{float(r << 3 | r >> 2), float(g << 2 | g >> 4), float(b << 3 | b >> 2), 255.0f}};
}

Colour mix(const Colour& a, const Colour& b, float wa, float wb, float divisor)
{
    Colour c;
    for (int i = 0; i < 3; ++i)
        c.channel[i] = (wa * a.channel[i] + wb * b.channel[i]) / divisor;
    c.channel[3] = 255.0f;
    return c;
}

void decodeDXTColorBlock(const unsigned char* block, bool dxt1, Colour palette[4], uint32_t& indices)
{
    const unsigned c0 = littleEndian16(block), c1 = littleEndian16(block + 2);
    palette[0] = expand565(c0);
    palette[1] = expand565(c1);
    // In DXT1 the order of the two stored colours selects the mode: the first greater than the
    // second gives four opaque colours, otherwise, equality included, three colours and a
    // transparent black. The other DXT formats keep alpha apart and use four colours in either
    // order.
    if (!dxt1 || c0 > c1) {
        palette[2] = mix(palette[0], palette[1], 2, 1, 3);
        palette[3] = mix(palette[0], palette[1], 1, 2, 3);
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1, 2);
        palette[3] = Colour{{0, 0, 0, 0}};
    }
    indices = littleEndian32(block + 4);
}

void decodeDXT5Alpha(const unsigned char* block, float alpha[16])
{
    const float a0 = block[0], a1 = block[1];
    float palette[8] = {a0, a1};
    // The order of the two end values selects the table. 200 and 60 give six steps between them,
    // from 180 down to 80; 60 and 200 give four steps, 88 to 172, followed by fixed 0 and 255.
    if (block[0] > block[1]) {
        for (int i = 1; i <= 6; ++i)
            palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    // Six bytes make 48 bits, a 3-bit table index for each of the 16 pixels, the first pixel in
    // the lowest bits.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int k = 0; k < 16; ++k)
        alpha[k] = palette[bits >> (3 * k) & 7];
}

// Products of header values saturate, so that a hostile header gives a
// size too large for any file instead of an overflow.
int64_t product(std::initializer_list<int64_t> factors)
{
    constexpr int64_t kLimit = int64_t(1) << 62;
    int64_t result = 1;
    for (int64_t factor : factors) {
        // Dividing the limit keeps the test itself from overflowing. The limit of 2 to the 62nd
        // also leaves room to add the data start or another size to a saturated product.
        if (factor != 0 && result > kLimit / factor)
            return kLimit;
        result *= factor;
    }
    return result;
}


} // namespace

DDSReader::DDSReader()
    : header_(), fileLength_(0), formatCode_(kUnknownFormat), textureType_(Plain), faces_(), compressed_(false),
      converted_(false), saneSizes_(false)
{
}

// Offsets count from the header, not from the file, where they lie 4 bytes further on. The code
// uses 8 for height, 12 for width, 16 for pitch, 20 for depth, 24 for the mip count, 84 for the
// bit count and 88 to 100 for the masks.
uint32_t DDSReader::field(int offset) const { return littleEndian32(header_ + offset); }

bool DDSReader::isDDSFile(const FileSpecifier& file)
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        unsigned char magic[4];
        int got = 0;
        stream.read(4, magic, got);
        if (got != 4 || std::memcmp(magic, "DDS ", 4) != 0)
            return ImageFormatCodec::NotThisFormat;
        // A file of exactly 128 bytes has a head but no pixels and is not accepted.
        return stream.seek(0, SeekableDataStreamInterface::FromEnd) > kDataStart ? ImageFormatCodec::Decodable
                                                                                  : ImageFormatCodec::NotThisFormat;
    }) == ImageFormatCodec::Decodable;
}

bool DDSReader::open(const FileSpecifier& file)
{
    if (!isDDSFile(file))
        return false;
    file_ = file;
    // The stream stays open after this method, as readLevel seeks and reads in it later.
    stream_.openFile(file_, false);
    if (!stream_.open(DataStreamInterface::Reading))
        return false;
    fileLength_ = stream_.seek(0, SeekableDataStreamInterface::FromEnd);
    stream_.seek(4, SeekableDataStreamInterface::FromStart);
    int got = 0;
    stream_.read(kHeaderSize, header_, got);
    if (got != kHeaderSize || field(0) != 124 || field(72) != 32 || (field(76) & kBumpFormats))
        return false;
    const uint32_t caps2 = field(108);
    // The cube-map flag wins when a header sets both.
    textureType_ = (caps2 & kCubeMap) ? CubeMap : (caps2 & kVolume) ? Volume : Plain;
    const DDSPixelFormatInfo* info = pixelFormat();
    compressed_ = info && isDXT(uint32_t(info->formatCode));
    formatCode_ = info ? info->formatCode : kUnknownFormat;
    // The DXT codes lie far above 12, so they need the second condition to count as converted.
    converted_ = info && ((formatCode_ >= 0 && formatCode_ <= 12) || compressed_);
    // Bits 10 to 15 mark the faces present: with only bits 10 and 12 set, slots 0 and 2 are
    // stored.
    if (textureType_ == CubeMap)
        for (int i = 0; i < 6; ++i)
            faces_[i] = (caps2 >> (10 + i)) & 1;
    // Has to come last, because checkSizes uses the file length, texture type, format and face
    // flags set above.
    saneSizes_ = checkSizes();
    return true;
}

const DDSPixelFormatInfo* DDSReader::pixelFormat() const
{
    const uint32_t flags = field(76), bits = field(84);
    const uint32_t masks[4] = {field(88), field(92), field(96), field(100)};
    auto matches = [&](const DDSPixelFormatInfo& entry) {
        // Bit count and all four masks must match exactly. The same 32-bit colour masks give code
        // 6 with an alpha mask of 0xFF000000 and code 12 with none.
        return uint32_t(entry.totalBits) == bits && std::equal(masks, masks + 4, entry.masks);
    };
    // The first flag found decides which table is searched; a failed RGB match is not tried again
    // as luminance or FourCC.
    if (flags & kRgb) {
        for (const DDSPixelFormatInfo& entry : kRgbFormats)
            if (matches(entry))
                return &entry;
    } else if (flags & kLuminance) {
        for (const DDSPixelFormatInfo& entry : kLuminanceFormats)
            if (matches(entry))
                return &entry;
    } else if (flags & kFourCC) {
        for (const FourCCFormat& entry : kFourCCFormats)
            if (entry.fourCC == field(80))
                return &entry.info;
    }
    return nullptr;
}

const DDSPixelFormatInfo* DDSReader::uncompressedFormat(int formatCode)
{
    // FourCC formats are not searched, so code 18 is found through its RGB row while 20 to 24 give
    // null.
    for (const DDSPixelFormatInfo& entry : kRgbFormats)
        if (entry.formatCode == formatCode)
            return &entry;
    for (const DDSPixelFormatInfo& entry : kLuminanceFormats)
        if (entry.formatCode == formatCode)
            return &entry;
    return nullptr;
}

bool DDSReader::isLuminanceEntry(const DDSPixelFormatInfo* entry)
{
    // Compares addresses, so the entry must be a pointer into the table itself; a copy with equal
    // values is not recognised.
    return entry >= std::begin(kLuminanceFormats) && entry < std::end(kLuminanceFormats);
}

bool DDSReader::isBlockCode(int formatCode) { return isDXT(uint32_t(formatCode)); }

int DDSReader::faceCount() const
{
    // Counts the slots of a decoded level, so a cube map has 6 even when the file lacks some
    // faces. storedFaceCount gives the number present in the file.
    if (textureType_ == CubeMap)
        return 6;
    if (textureType_ == Volume)
        return static_cast<int>(std::min<uint32_t>(field(20), 0x7FFFFFFF));
    return 1;
}

int DDSReader::depth() const { return static_cast<int>(std::min<uint32_t>(field(20), 0x7FFFFFFF)); }

int DDSReader::storedFaceCount() const
{
    if (textureType_ != CubeMap)
        return faceCount();
    return static_cast<int>(std::count(faces_, faces_ + 6, true));
}

bool DDSReader::faceStored(int slot) const { return textureType_ != CubeMap || faces_[slot]; }

int DDSReader::levelCount() const
{
    if (!(field(4) & kMipCountGiven))
        return 1;
    return static_cast<int>(std::min<uint32_t>(field(24), 0x7FFFFFFF));
}

int DDSReader::levelWidth(int level) const
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the test. Sizes halve downwards
    // but not below 1: a width of 5 gives 5, 2, 1, 1.
    return level >= 32 ? 1 : static_cast<int>(std::clamp<uint32_t>(field(12) >> level, 1, 0x7FFFFFFF));
}

int DDSReader::levelHeight(int level) const
{
    return level >= 32 ? 1 : static_cast<int>(std::clamp<uint32_t>(field(8) >> level, 1, 0x7FFFFFFF));
}

int DDSReader::imageType() const
{
    if (converted_)
        return 15;
    if (formatCode_ >= 13 && formatCode_ <= 24)
        return formatCode_;
    return 40;
}

int64_t DDSReader::levelSize(int level) const
{
    const int64_t w = levelWidth(level), h = levelHeight(level);
    if (compressed_) {
        // DXT data is stored in blocks of 4 by 4 pixels, with partly used blocks stored whole. 10
        // by 6 pixels take 3 by 2 blocks: 48 bytes in DXT1, 96 in the others. This branch comes
        // first, so a pitch in a DXT header has no effect.
        const int blockBytes = uint32_t(formatCode_) == fourCC("DXT1") ? 8 : 16;
        return product({(w + 3) / 4, (h + 3) / 4, blockBytes});
    }
    if (field(4) & kPitchGiven)
        return product({std::max<int64_t>(1, level >= 32 ? 0 : field(16) >> level), h});
    if (field(84) != 0)
        return product({int64_t(field(84) / 8), w, h});
    const DDSPixelFormatInfo* info = pixelFormat();
    int64_t bits = 0;
    if (info)
        for (uint32_t mask : info->masks)
            bits += mask;
    return product({bits / 8, w, h});
}

int DDSReader::rowBytes(int level) const
{
    const int64_t w = levelWidth(level);
    int64_t bytes;
    // The length of a row as delivered, not as stored: converted formats take 4 bytes a pixel
    // whatever the file uses.
    if (converted_)
        bytes = w * 4;
    else if (field(76) & kRgb)
        bytes = w * field(84) / 8;
    else if (field(4) & kPitchGiven)
        bytes = std::max<int64_t>(1, level >= 32 ? 0 : field(16) >> level);
    else {
        const DDSPixelFormatInfo* info = pixelFormat();
        bytes = info ? w * info->totalBits / 8 : 0;
    }
    return static_cast<int>(std::min<int64_t>(bytes, 0x7FFFFFFF));
}

int64_t DDSReader::levelOffset(int level, int storedFace) const
{
    int64_t all = 0, before = 0;
    for (int n = 0; n < levelCount(); ++n) {
        all += levelSize(n);
        if (n < level)
            before += levelSize(n);
    }
    // A face's levels lie together, followed by those of the next stored face. With levels of 16
    // and 4 bytes, level 1 of stored face 2 begins at 128 + 2 * 20 + 16 = 184.
    return kDataStart + storedFace * all + before;
}

// Every level of every stored face must lie in the file and every decoded
// level must be one the decoder can hold, so that a hostile header
// allocates nothing beyond what the file holds and the rows of a frame fit
// an int. Whether the session's budget holds a level is weighed when it is
// decoded.
bool DDSReader::checkSizes()
{
    // The level limit bounds the loop below, and the format must be known because its bit count is
    // read there.
    if (!pixelFormat() || levelCount() > 64)
        return false;
    int64_t all = 0;
    for (int n = 0; n < levelCount(); ++n) {
        // Capped at twice the file length, which keeps the sum small yet still large enough to
        // fail the comparison with the file length.
        all = std::min(all + levelSize(n), product({fileLength_, 2}));
        const int64_t decoded = product({rowBytes(n), levelHeight(n), faceCount()});
        if (decoded > kMaxDecodedBytes || product({levelHeight(n), faceCount()}) > 0x7FFFFFFF)
            return false;
        // Rows wider than the level's stored data could make (a pitch far below
        // the width) are damage.
        if (!claimFitsData(product({rowBytes(n), levelHeight(n)}), levelSize(n), kMostDecodedBytesPerStoredByte))
            return false;
        if (all > fileLength_)
            return false;
        // Mask conversion needs a whole stored pixel for each output pixel.
        if (converted_ && !compressed_ && levelSize(n) < int64_t(field(84) / 8) * levelWidth(n) * levelHeight(n))
            return false;
        // Rows delivered as stored must hold the level's pixels, and the stored
        // level all of its rows: a pitch or bit count below the format's pixel
        // size claims an image the file cannot fill.
        if (!converted_ && (int64_t(rowBytes(n)) * 8 < product({levelWidth(n), pixelFormat()->totalBits}) ||
                            levelSize(n) < product({rowBytes(n), levelHeight(n)})))
            return false;
    }
    // Counts stored faces only, since a cube map may leave some out and is still complete.
    return kDataStart + product({all, storedFaceCount()}) <= fileLength_;
}

std::vector<unsigned char> DDSReader::readLevel(int level)
{
    if (!saneSizes_ || level < 0 || level >= levelCount())
        return {};
    const int64_t size = levelSize(level);
    // Has room for every slot, zero-filled, so faces missing from a cube map stay zero and the
    // others keep their places.
    std::vector<unsigned char> data(static_cast<size_t>(size * faceCount()), 0);
    int stored = 0;
    for (int slot = 0; slot < faceCount(); ++slot) {
        if (!faceStored(slot))
            continue;
        // The slot says where the face goes in the result, the stored count where it lies in the
        // file. With slots 0 and 2 present, slot 2 is read as stored face 1.
        if (stream_.seek(levelOffset(level, stored), SeekableDataStreamInterface::FromStart) < 0)
            return {};
        int got = 0;
        stream_.read(static_cast<int>(size), data.data() + slot * size, got);
        // A short read discards the whole level, so callers get either all faces or an empty
        // vector.
        if (got != size)
            return {};
        ++stored;
    }
    return data;
}

bool DDSReader::levelFitsBudget(int level) const
{
    // For such a level readLevel returns nothing, so no memory is needed.
    if (level < 0 || level >= levelCount())
        return true;
    // The stored faces are held while they are decoded.
    const int64_t decoded = product({rowBytes(level), levelHeight(level), faceCount()});
    // Formats delivered as stored need no second buffer. A 1024 by 1024 DXT1 texture needs 4194304
    // bytes decoded and 524288 stored. decodeLevel does not ask this method, so the check belongs
    // before it.
    const int64_t stored = converted_ ? product({levelSize(level), faceCount()}) : 0;
    return decoded + stored <= codecMemoryLimitBytes();
}

std::vector<unsigned char> DDSReader::decodeLevel(int level)
{
    std::vector<unsigned char> stored = readLevel(level);
    if (stored.empty() || !converted_)
        return stored;
    const int w = levelWidth(level), h = levelHeight(level);
    const int64_t faceIn = levelSize(level);
    const int64_t faceOut = int64_t(w) * 4 * h;
    std::vector<unsigned char> out(static_cast<size_t>(faceOut * faceCount()), 0);
    // Missing cube faces are decoded from zeros as well: they turn opaque black in DXT1 but fully
    // transparent black in DXT5.
    for (int face = 0; face < faceCount(); ++face) {
        const unsigned char* in = stored.data() + face * faceIn;
        if (compressed_)
            decodeDXTBlocks(in, out.data() + face * faceOut, w, h);
        else
            convertPixels(in, out.data() + face * faceOut, w, h);
    }
    return out;
}

void DDSReader::convertPixels(const unsigned char* in, unsigned char* out, int width, int height) const
{
    // Not null here, because converted_ is only set when the format was found.
    const DDSPixelFormatInfo* info = pixelFormat();
    const int bytes = static_cast<int>(field(84) / 8);
    uint32_t masks[4] = {info->masks[0], info->masks[1], info->masks[2], info->masks[3]};
    // Grey with alpha has empty green and blue masks, which would come out as 255; using the grey
    // mask for all three gives neutral grey.
    if (formatCode_ == 1 || formatCode_ == 3)
        masks[1] = masks[2] = masks[0];
    const int64_t pixels = int64_t(width) * height;
    for (int64_t i = 0; i < pixels; ++i, in += bytes, out += 4) {
        uint32_t pixel = 0;
        // Pixels are stored lowest byte first. The bytes 0x1F 0xF8 make 0xF81F, which the 5-6-5
        // masks turn into 255, 0, 255 with alpha 255.
        for (int b = 0; b < bytes; ++b)
            pixel |= uint32_t(in[b]) << (8 * b);
        for (int c = 0; c < 4; ++c)
            out[c] = scaleChannel(pixel, masks[c]);
    }
}

void DDSReader::decodeDXTBlocks(const unsigned char* in, unsigned char* out, int width, int height) const
{
    const uint32_t code = uint32_t(formatCode_);
    const bool dxt1 = code == fourCC("DXT1");
    // DXT2 is decoded like DXT3 and DXT4 like DXT5; the colours are not rescaled by alpha.
    const bool explicitAlpha = code == fourCC("DXT2") || code == fourCC("DXT3");
    const int blocksAcross = (width + 3) / 4, blocksDown = (height + 3) / 4;
    for (int by = 0; by < blocksDown; ++by)
        for (int bx = 0; bx < blocksAcross; ++bx) {
            float alpha[16];
            if (explicitAlpha) {
                // Two pixels share a byte, the first in the low half. Times 17 spreads 0 to 15
                // over 0 to 255, so 8 becomes 136.
                for (int k = 0; k < 16; ++k)
                    alpha[k] = float(((in[k / 2] >> (4 * (k % 2))) & 15) * 17);
                in += 8;
            } else if (!dxt1) {
                decodeDXT5Alpha(in, alpha);
                in += 8;
            }
            Colour palette[4];
            uint32_t indices = 0;
            // The colour part follows the 8 alpha bytes, if there are any. The input thus moves on
            // 8 bytes a block for DXT1 and 16 for the others, the same figures levelSize uses.
            decodeDXTColorBlock(in, dxt1, palette, indices);
            in += 8;
            for (int k = 0; k < 16; ++k) {
                const int x = bx * 4 + k % 4, y = by * 4 + k / 4;
                // Blocks at the right and bottom edge reach past the image. At width 10 the third
                // block covers columns 8 to 11, and 10 and 11 are dropped.
                if (x >= width || y >= height)
                    continue;
                const Colour& colour = palette[indices >> (2 * k) & 3];
                unsigned char* pixel = out + (int64_t(y) * width + x) * 4;
                // The cast drops the fraction: two parts of 8 and one of 0 give 5.33, stored as 5.
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<unsigned char>(colour.channel[c]);
                // DXT1 has no alpha part, so its alpha comes from the chosen colour and is either
                // 255 or 0.
                pixel[3] = static_cast<unsigned char>(dxt1 ? colour.channel[3] : alpha[k]);
            }
        }
}
