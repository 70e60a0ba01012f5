/*
 * Builds a DDS header in memory from a texture's type, format, size and mip count, then writes it
 * behind the magic word. buildHeader must run before writeHead, which refuses otherwise. The flags
 * field is built up step by step in the header bytes themselves and read back later to choose the
 * caps. Pixel data is not written here.
 */
#include "codecs/picture/dds/DdsFileWriter.h"

#include <algorithm>
#include <cstring>

#include "codecs/picture/dds/DdsReader.h"
#include "imbra/codec/CodecBytes.h"

using namespace Imbra;

namespace {

// Header fields, as offsets from the start of the header.
enum Offset {
    // The pixel format block begins at 72, so the fields from there to the masks belong to it. The
    // 4-byte magic is not counted.
    kSize = 0, kFlags = 4, kHeight = 8, kWidth = 12, kPitchOrLinearSize = 16, kDepth = 20, kMipCount = 24,
    kFormatSize = 72, kFormatFlags = 76, kFourCC = 80, kBitCount = 84, kMasks = 88, kCaps = 104, kCaps2 = 108
};

constexpr uint32_t kCapsHeightWidth = 0x7, kPitchGiven = 0x8, kPixelFormatGiven = 0x1000, kMipCountGiven = 0x20000,
                   kLinearSizeGiven = 0x80000, kDepthGiven = 0x800000;
constexpr uint32_t kAlphaPixels = 0x1, kFourCCFlag = 0x4, kRgbFlag = 0x40, kLuminanceFlag = 0x20000;
constexpr uint32_t kTexture = 0x1000, kMipMapCaps = 0x400000, kComplex = 0x8;
constexpr uint32_t kAllCubeFaces = 0xFE00, kVolumeCaps = 0x200000;

struct FourCCOfCode {
    int code;
    uint32_t fourCC;
};
// Format codes that are announced by a number in the fourCC field instead of by bit masks.
constexpr FourCCOfCode kFourCCs[] = {{20, 36}, {21, 113}, {22, 116}, {23, 115}, {24, 114}, {28, 112}};

} // namespace

DDSFileWriter::DDSFileWriter() : header_(), dataSize_(0), built_(false) {}

void DDSFileWriter::setField(int offset, uint32_t value) { putLittleEndian32(header_ + offset, value); }
uint32_t DDSFileWriter::field(int offset) const { return littleEndian32(header_ + offset); }

void DDSFileWriter::buildHeader(int textureType, int formatCode, int width, int height, int depth, int mipCount,
                                int64_t dataSize, int rowBytes)
{
    // Starts from zero so that a second call keeps no flags or fields of the first, and fields
    // skipped below read as 0.
    std::memset(header_, 0, sizeof header_);
    setField(kSize, kHeaderBytes);
    setField(kFlags, kCapsHeightWidth);
    setField(kHeight, uint32_t(height));
    setField(kWidth, uint32_t(width));
    // Block formats state the size of the data, capped at what 32 bits hold; others state the
    // bytes of one row, or nothing when rowBytes is 0.
    if (DDSReader::isBlockCode(formatCode)) {
        setField(kPitchOrLinearSize, uint32_t(std::min<int64_t>(dataSize, UINT32_MAX)));
        setField(kFlags, field(kFlags) | kLinearSizeGiven);
    } else if (rowBytes != 0) {
        setField(kPitchOrLinearSize, uint32_t(rowBytes));
        setField(kFlags, field(kFlags) | kPitchGiven);
    }
    // A volume always states its depth: without it the reader would find no slice.
    if (depth != 1 || textureType == DDSReader::Volume) {
        setField(kFlags, field(kFlags) | kDepthGiven);
        setField(kDepth, uint32_t(depth));
    }
    // A single level is left unstated, which also keeps the mipmap bit out of the caps below.
    if (mipCount != 1) {
        setField(kFlags, field(kFlags) | kMipCountGiven);
        setField(kMipCount, uint32_t(mipCount));
    }
    setField(kFlags, field(kFlags) | kPixelFormatGiven);
    setField(kFormatSize, 32);

    if (DDSReader::isBlockCode(formatCode)) {
        setField(kFormatFlags, kFourCCFlag);
        // A block format's code is itself the fourCC value.
        setField(kFourCC, uint32_t(formatCode));
    } else if (const DDSPixelFormatInfo* entry = DDSReader::uncompressedFormat(formatCode)) {
        const bool luminance = DDSReader::isLuminanceEntry(entry);
        // A nonzero fourth mask means the pixels carry alpha.
        setField(kFormatFlags, (luminance ? kLuminanceFlag : kRgbFlag) | (entry->masks[3] ? kAlphaPixels : 0));
        setField(kBitCount, uint32_t(entry->totalBits));
        for (int c = 0; c < 4; ++c)
            setField(kMasks + 4 * c, entry->masks[c]);
    } else {
        setField(kFormatFlags, kFourCCFlag);
        for (const FourCCOfCode& entry : kFourCCs)
            if (entry.code == formatCode)
                setField(kFourCC, entry.fourCC);
    }

    uint32_t caps = kTexture, caps2 = 0;
    // Relies on the flags being complete by now, so this must stay after the mip count step.
    if (field(kFlags) & kMipCountGiven)
        caps |= kMipMapCaps;
    if (textureType == DDSReader::CubeMap) {
        caps |= kComplex;
        // The cube map bit 0x200 together with the six face bits 0xFC00; a cube is declared with
        // all its faces.
        caps2 = kAllCubeFaces;
    } else if (textureType == DDSReader::Volume) {
        caps |= kComplex;
        caps2 = kVolumeCaps;
    }
    setField(kCaps, caps);
    setField(kCaps2, caps2);
    dataSize_ = dataSize;
    built_ = true;
}

bool DDSFileWriter::writeHead(DataStreamInterface& stream) const
{
    // Stops at the first failure, so a false result may leave the magic word already in the
    // stream.
    return built_ && stream.write(4, "DDS ") && stream.write(kHeaderBytes, header_);
}
