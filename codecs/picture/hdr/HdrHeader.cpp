/*
 * Parses the text header of a Radiance file and decodes its scanlines into float RGB. parse must
 * succeed first: it records the sizes, the offset of the pixel data and the decodable flag, and
 * readPixels later reopens the file and relies on all of them. For each row readRadianceScanline
 * picks the component-wise encoding or falls back to flat pixels with run markers, filling a
 * buffer of 4-byte pixels. rgbeToFloat then expands that buffer into its place in the image, so
 * encoded bytes are held for one row at a time.
 */
#include "codecs/picture/hdr/HdrHeader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/core/IMBRASession.h"

using namespace Imbra;

namespace {

constexpr int kFirstLineBytes = 16;
constexpr int kMaximumLine = 511;
constexpr int kMinimumEncodedWidth = 8;
// 32767 is the largest width whose high byte is below 128, the limit that readRadianceScanline
// applies to start[2]. Widths outside 8 to 32767 are read as old-style scanlines only.
constexpr int kMaximumEncodedWidth = 32767;
// Bytes a decoded pixel takes while the whole image is held.
constexpr int64_t kDecodedPixelBytes = 3 * sizeof(float);

bool readByte(DataStreamInterface& stream, unsigned char& byte)
{
    int got = 0;
    stream.read(1, &byte, got);
    return got == 1;
}

// Reads a line up to its line feed, counting every byte consumed. False when
// the file ends first or more than kMaximumLine characters precede it.
bool readLine(DataStreamInterface& stream, std::string& line, int64_t& consumed)
{
    line.clear();
    unsigned char byte;
    for (;;) {
        if (!readByte(stream, byte))
            return false;
        ++consumed;
        if (byte == '\n')
            return true;
        // Tested before the append, so 511 characters and a line feed still pass, while a 512th
        // character fails.
        if (static_cast<int>(line.size()) == kMaximumLine)
            return false;
        line.push_back(static_cast<char>(byte));
    }
}

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

struct ResolutionForm {
    const char* pattern;
    bool heightFirst;
    int orientation;
};

// Tried in this order; the first that reads both numbers wins.
const ResolutionForm kResolutionForms[] = {
    {"-Y %ld +X %ld", true, 0},  {"-Y %ld -X %ld", true, 1},  {"+Y %ld -X %ld", true, 3},
    {"+Y %ld +X %ld", true, 2},  {"-X %ld -Y %ld", false, 5}, {"+X %ld -Y %ld", false, 4},
    {"+X %ld +Y %ld", false, 7}, {"-X %ld +Y %ld", false, 6},
};

// The decoded image must fit the session's memory budget when there is one.
int64_t memoryLimitBytes()
{
    IMBRASession* session = theSession();
    const int64_t kilobytes = session ? session->memorySize() : 0;
    // No session, or a size that is not positive, means no limit.
    return kilobytes > 0 ? kilobytes * 1024 : INT64_MAX;
}

} // namespace

bool HDRHeader::parse(const FileSpecifier& file)
{
    file_ = file;
    return resultOr(false, [&] {
        std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
        return stream && parseStream(*stream);
    });
}

bool HDRHeader::parseStream(FormatStreamIo& stream)
{
    // Cleared first so that an early return leaves the header undecodable, which readPixels
    // checks.
    decodable_ = false;
    int64_t consumed = 0;

    unsigned char first[kFirstLineBytes];
    int firstLength = 0;
    while (firstLength < kFirstLineBytes) {
        if (!readByte(stream, first[firstLength]))
            return false;
        ++consumed;
        if (first[firstLength++] == '\n')
            break;
    }
    if (firstLength < 2 || first[0] != '#' || first[1] != '?')
        return false;

    std::string line;
    for (;;) {
        if (!readLine(stream, line, consumed))
            return false;
        // The empty line ends the variables; the resolution line has to follow directly.
        if (line.empty())
            break;
        if (startsWith(line, "FORMAT=32-bit_rle_xyze"))
            return false;
        long aspect = 0;
        if (startsWith(line, "PIXASPECT=") && std::sscanf(line.c_str(), "PIXASPECT=%ld", &aspect) == 1)
            pixelAspect_ = aspect;
    }

    if (!readLine(stream, line, consumed))
        return false;
    for (const ResolutionForm& form : kResolutionForms) {
        long firstNumber = 0, secondNumber = 0;
        if (std::sscanf(line.c_str(), form.pattern, &firstNumber, &secondNumber) != 2)
            continue;
        // "-Y 480 +X 640" gives height 480 and width 640. "+X 640 -Y 480" gives the same sizes
        // with the numbers swapped, but orientation 4, so it is recorded and then refused.
        const long height = form.heightFirst ? firstNumber : secondNumber;
        const long width = form.heightFirst ? secondNumber : firstNumber;
        // A row of four floats a pixel must fit an int of bytes.
        if (height <= 0 || width <= 0 || height > INT_MAX || width > INT_MAX / 16)
            return false;
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        orientation_ = form.orientation;
        // Pixel data starts right after the line feed of the resolution line, so the count of
        // bytes consumed is also the file offset.
        dataOffset_ = consumed;
        decodable_ = orientation_ == TopDownLeftRight;
        return decodable_;
    }
    return false;
}

bool HDRHeader::readPixels(std::vector<float>& rgb) const
{
    rgb.clear();
    if (!decodable_)
        return false;
    const bool read = resultOr(false, [&] {
        std::unique_ptr<FormatStreamIo> opened = openFileToRead(file_);
        if (!opened)
            return false;
        FormatStreamIo& stream = *opened;
        // The size is checked before the buffers are allocated, so a tiny file cannot demand a
        // huge image: 1000 rows need at least 4000 bytes after dataOffset_.
        const int64_t size = stream.seek(0, SeekableDataStreamInterface::FromEnd);
        // Every scanline takes at least one 4-byte pixel of the file.
        if (size - dataOffset_ < int64_t(height_) * 4)
            return false;
        const int64_t pixels = int64_t(width_) * height_;
        // A budget of 1024 kilobytes allows 1048576 / 12 = 87381 pixels.
        if (pixels > memoryLimitBytes() / kDecodedPixelBytes)
            return false;
        if (stream.seek(dataOffset_, SeekableDataStreamInterface::FromStart) != dataOffset_)
            return false;
        std::vector<unsigned char> scanline(static_cast<size_t>(width_) * 4);
        rgb.resize(static_cast<size_t>(pixels) * 3);
        for (int row = 0; row < height_; ++row) {
            if (!readRadianceScanline(stream, width_, scanline.data())) {
                rgb.clear();
                return false;
            }
            rgbeToFloat(scanline.data(), width_, rgb.data() + static_cast<size_t>(row) * width_ * 3);
        }
        return true;
    });
    // Covers every way the read can fail, so a caller never sees partly decoded rows.
    if (!read)
        rgb.clear();
    return read;
}

bool HDRHeader::readRadianceScanline(FormatStreamIo& stream, int width, unsigned char* rgbe)
{
    if (width < kMinimumEncodedWidth || width > kMaximumEncodedWidth)
        return readOldRadianceScanline(stream, width, 0, rgbe);
    unsigned char start[4];
    if (!readByte(stream, start[0]))
        return false;
    if (start[0] != 2) {
        // The byte belongs to a flat pixel and must be given back, or the old-style reader would
        // take its 4-byte pixels one byte out of step.
        stream.seek(-1, SeekableDataStreamInterface::FromCurrent);
        return readOldRadianceScanline(stream, width, 0, rgbe);
    }
    if (readFully(stream, start + 1, 3) != 3)
        return false;
    if (start[1] != 2 || start[2] >= 128) {
        // The four bytes read turn out to be pixel 0, so reading resumes at pixel 1. Their first
        // byte is 2, so they cannot be a run marker.
        std::memcpy(rgbe, start, 4);
        return readOldRadianceScanline(stream, width, 1, rgbe);
    }
    // Each component in turn: runs (count above 128) and literal spans.
    for (int component = 0; component < 4; ++component) {
        int position = 0;
        while (position < width) {
            unsigned char count;
            // A count of 0 would not advance position, so it is treated as damage.
            if (!readByte(stream, count) || count == 0)
                return false;
            // 131 followed by 9 stores 9 three times; 3 is followed by three separate values. A
            // literal span has at most 128 values, which is what the buffer holds.
            if (count > 128) {
                unsigned char value;
                if (!readByte(stream, value))
                    return false;
                // A run may pass the end of the row: position keeps counting, which ends the
                // component, but the surplus is not stored.
                for (int k = 0; k < count - 128; ++k, ++position)
                    if (position < width)
                        rgbe[4 * position + component] = value;
            } else {
                unsigned char values[128];
                if (readFully(stream, values, count) != count)
                    return false;
                for (int k = 0; k < count; ++k, ++position)
                    if (position < width)
                        rgbe[4 * position + component] = values[k];
            }
        }
    }
    return true;
}

bool HDRHeader::readOldRadianceScanline(FormatStreamIo& stream, int width, int start, unsigned char* rgbe)
{
    int position = start;
    int shift = 0;
    while (position < width) {
        unsigned char pixel[4];
        if (readFully(stream, pixel, 4) != 4)
            return false;
        if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1) {
            // A run marker repeats the pixel before it; with nothing before
            // it the scanline is damaged.
            if (position == 0)
                return false;
            const int remaining = width - position;
            // Consecutive markers give successively higher bytes of one count: 1 1 1 5 and then 1
            // 1 1 2 repeat the pixel 5 times and then 2 << 8 = 512 times. From a shift of 32 on, a
            // nonzero count fills the row. Limiting the count to remaining keeps the copies inside
            // rgbe.
            const int64_t count = pixel[3] == 0 ? 0
                                  : shift >= 32 ? remaining
                                                : std::min<int64_t>(int64_t(pixel[3]) << shift, remaining);
            for (int64_t k = 0; k < count; ++k, ++position)
                std::memcpy(rgbe + 4 * position, rgbe + 4 * (position - 1), 4);
            shift += 8;
        } else {
            std::memcpy(rgbe + 4 * position, pixel, 4);
            ++position;
            // A plain pixel ends the chain, so the next marker starts again at the low byte.
            shift = 0;
        }
    }
    return true;
}

void HDRHeader::rgbeToFloat(const unsigned char* rgbe, int width, float* rgb)
{
    for (int i = 0; i < width; ++i, rgbe += 4, rgb += 3) {
        // Exponent 0 means black; without this case the added half would leave a tiny nonzero
        // value.
        if (rgbe[3] == 0) {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
            continue;
        }
        // 136 is the exponent bias of 128 plus 8 for the division by 256. Byte 128 with exponent
        // 129 gives the factor 1/128 and the value 128.5 / 128 = 1.00390625.
        const float factor = std::ldexp(1.0f, int(rgbe[3]) - 136);
        for (int k = 0; k < 3; ++k)
            rgb[k] = (float(rgbe[k]) + 0.5f) * factor;
    }
}
