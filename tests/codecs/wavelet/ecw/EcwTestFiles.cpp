/*
 * Builds complete ECW files in memory for the decoder's tests and writes them to temporary paths.
 * TestImage::make lays out levels of zero coefficients, a test changes what it needs, and
 * buildFile turns the image into header, level records, index and blocks. encodeSideband packs the
 * coefficients of one block and sideband, using RangeEncoder for the range-coded forms. Header
 * integers are big-endian, while doubles, index entries and coefficient words are little-endian.
 */
#include "tests/codecs/wavelet/ecw/EcwTestFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace EcwDecoderTest {

// The start byte takes the place of the held-back byte, so it leads the stream.
RangeEncoder::RangeEncoder(uint8_t startByte) : buffer_(startByte) { model_.reset(); }

// Moves the top byte of low_ towards the output. A later carry can still change bytes already
// moved, so one byte is held in buffer_ and the 0xFF bytes after it are only counted in pending_.
void RangeEncoder::shiftOut()
{
    // The top byte is below 0xFF, so no later carry can pass through it: the held byte and its
    // 0xFF bytes are final.
    if (low_ < (0xFFu << 23)) {
        out_.push_back(uint8_t(buffer_));
        for (; pending_; --pending_)
            out_.push_back(0xFF);
        buffer_ = (low_ >> 23) & 0xFF;
    } else if (low_ & 0x80000000u) {
        // Bit 31 is the carry. It raises the held byte by one and turns each waiting 0xFF into
        // 0x00.
        out_.push_back(uint8_t(buffer_ + 1));
        for (; pending_; --pending_)
            out_.push_back(0x00);
        buffer_ = (low_ >> 23) & 0xFF;
    } else {
        // The top byte is 0xFF and a carry could still run through it, so it has to wait.
        ++pending_;
    }
    range_ <<= 8;
    low_ = (low_ << 8) & 0x7FFFFFFFu;
}

// Narrows the range to the symbol's share of 4096. With range_ at 0x801000, r is 2049 and a symbol
// of frequency 16 leaves 32784; the next call shifts once, back to 0x801000.
void RangeEncoder::encode(int symbol)
{
    // Keeps range_ above 2^23, so r is at least 2048 and no symbol with a frequency ends up with
    // an empty range.
    while (range_ <= 0x800000u)
        shiftOut();
    const uint32_t lo = model_.cf[symbol];
    const uint32_t width = uint32_t(model_.cf[symbol + 1]) - lo;
    const uint32_t r = range_ >> 12;
    const uint32_t part = r * lo;
    low_ += part;
    // The last symbol takes all that is left, including what the division by 4096 rounded away.
    if (lo + width < 4096)
        range_ = r * width;
    else
        range_ -= part;
    // Only after coding: the decoder can adapt its model no sooner than it knows the symbol.
    model_.update(symbol);
}

// Call once, after the last symbol. Four shifts empty the 31 bits of low_; the fifth then sees
// zero and releases the held byte with those waiting behind it.
std::vector<uint8_t> RangeEncoder::finish()
{
    for (int i = 0; i < 5; ++i)
        shiftOut();
    out_.push_back(uint8_t(buffer_));
    for (; pending_; --pending_)
        out_.push_back(0xFF);
    return out_;
}

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value));
}

void putLittle16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putLittle64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void putDouble(std::vector<uint8_t>& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putLittle64(out, bits);
}

// Pads with zeros to 16 bytes and cuts longer text, so a text of exactly 16 characters has no
// terminator.
void putText(std::vector<uint8_t>& out, const std::string& text)
{
    for (size_t i = 0; i < 16; ++i)
        out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// Rounds up, so 15 gives 8 and an odd column or row is not lost.
uint32_t halved(uint32_t size) { return (size + 1) / 2; }

} // namespace

// The encoding byte comes first and is never range-coded itself. Values that a form cannot hold
// throw instead of being clipped.
std::vector<uint8_t> encodeSideband(int encoding, const std::vector<int16_t>& values)
{
    std::vector<uint8_t> out;
    out.push_back(uint8_t(encoding));
    switch (encoding) {
    case 1:
        for (int16_t v : values)
            putLittle16(out, uint16_t(v));
        break;
    case 3: {
        RangeEncoder encoder(0x42);
        for (int16_t v : values) {
            encoder.encode(uint16_t(v) & 0xFF);
            encoder.encode(uint16_t(v) >> 8);
        }
        const std::vector<uint8_t> stream = encoder.finish();
        out.insert(out.end(), stream.begin(), stream.end());
        break;
    }
    case 4: {
        RangeEncoder encoder(0x42);
        // Starting from the first value makes the first delta 0. The values 258 and 257 become the
        // symbols 1, 2, 0 and 0xFF.
        uint16_t running = values.empty() ? 0 : uint16_t(values[0]);
        encoder.encode(running >> 8);
        encoder.encode(running & 0xFF);
        for (int16_t v : values) {
            // The difference wraps at 16 bits, so a step from 32767 to -32768 counts as 1.
            const int delta = int16_t(uint16_t(uint16_t(v) - running));
            if (delta < -128 || delta > 127)
                throw std::invalid_argument("delta beyond a signed byte");
            encoder.encode(uint8_t(int8_t(delta)));
            running = uint16_t(v);
        }
        const std::vector<uint8_t> stream = encoder.finish();
        out.insert(out.end(), stream.begin(), stream.end());
        break;
    }
    // Nothing follows the encoding byte, so the values passed in are not stored.
    case 5:
        break;
    case 6: {
        size_t i = 0;
        while (i < values.size()) {
            size_t zeros = 0;
            // A run word has 15 bits for its count; a longer run goes on in the next word.
            while (i + zeros < values.size() && values[i + zeros] == 0 && zeros < 0x7FFF)
                ++zeros;
            if (zeros > 0) {
                putLittle16(out, uint16_t(0x8000 | zeros));
                i += zeros;
                continue;
            }
            const int v = values[i++];
            if (v < -0x3FFF || v > 0x3FFF)
                throw std::invalid_argument("value beyond a run word");
            // Bit 14 is the sign and the lower 14 bits the magnitude: 0, 0, 0, -5 becomes 0x8003,
            // 0x4005.
            putLittle16(out, uint16_t(v < 0 ? (0x4000 | -v) : v));
        }
        break;
    }
    default:
        throw std::invalid_argument("encoding the test builder does not write");
    }
    return out;
}

TestImage TestImage::make(uint32_t width, uint32_t height, uint16_t bands, int levelCount)
{
    TestImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    image.levels.resize(levelCount);
    uint32_t w = width, h = height;
    // Works down from the largest level, so levels[0] ends up the smallest: 40 x 30 with two
    // levels gives 20 x 15, then 10 x 8.
    for (int k = levelCount - 1; k >= 0; --k) {
        w = halved(w);
        h = halved(h);
        TestLevel& level = image.levels[k];
        level.width = w;
        level.height = h;
        level.binSizes.assign(bands, 1);
        level.coefficients.assign(bands, std::vector<std::vector<int16_t>>(4, std::vector<int16_t>(size_t(w) * h, 0)));
    }
    return image;
}

// Sets sideband 0 of level 0, the one approximation that buildFile writes.
void TestImage::fillApproximation(uint16_t band, int16_t value)
{
    for (int16_t& v : levels[0].coefficients[band][0])
        v = value;
}

std::vector<uint8_t> buildFile(const TestImage& image)
{
    std::vector<uint8_t> out;
    out.push_back(0x65);
    out.push_back(image.version);
    out.push_back(1);
    out.push_back(image.compressFormat);
    out.push_back(uint8_t(image.levels.size()));
    out.push_back(4);
    put32(out, image.width);
    put32(out, image.height);
    put16(out, image.bands);
    put16(out, image.rate);
    put16(out, image.blockWidth);
    put16(out, image.blockHeight);
    if (image.version == 2) {
        put16(out, image.compressionRatio);
        out.push_back(image.cellUnits);
        putDouble(out, image.cellIncrementX);
        putDouble(out, image.cellIncrementY);
        putDouble(out, image.originX);
        putDouble(out, image.originY);
        putText(out, image.datum);
        putText(out, image.projection);
    }
    for (size_t k = 0; k < image.levels.size(); ++k) {
        const TestLevel& level = image.levels[k];
        out.push_back(uint8_t(k));
        put32(out, level.width);
        put32(out, level.height);
        for (uint32_t bin : level.binSizes)
            put32(out, bin);
    }
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t k = 0; k < image.levels.size(); ++k) {
        const TestLevel& level = image.levels[k];
        // Rounds up, so a partial block at the right or bottom edge counts; w and h below clip it.
        // A level 38 wide in blocks of 32 gets two, 32 and 6 wide.
        const uint32_t across = (level.width + image.blockWidth - 1) / image.blockWidth;
        const uint32_t down = (level.height + image.blockHeight - 1) / image.blockHeight;
        for (uint32_t by = 0; by < down; ++by)
            for (uint32_t bx = 0; bx < across; ++bx) {
                const uint32_t x0 = bx * image.blockWidth, y0 = by * image.blockHeight;
                const uint32_t w = std::min<uint32_t>(image.blockWidth, level.width - x0);
                const uint32_t h = std::min<uint32_t>(image.blockHeight, level.height - y0);
                std::vector<std::vector<uint8_t>> sidebands;
                // Larger levels skip sideband 0, since their approximation is rebuilt from the
                // level below.
                for (uint16_t band = 0; band < image.bands; ++band)
                    for (int s = k == 0 ? 0 : 1; s < 4; ++s) {
                        std::vector<int16_t> values;
                        for (uint32_t y = 0; y < h; ++y)
                            for (uint32_t x = 0; x < w; ++x)
                                values.push_back(level.coefficients[band][s][size_t(y0 + y) * level.width + x0 + x]);
                        sidebands.push_back(encodeSideband(image.encoding, values));
                    }
                std::vector<uint8_t> block;
                uint32_t offset = 0;
                // Offsets count from the end of this table, and the first sideband's 0 is left
                // out. Sizes 9, 5 and 7 are stored as 9, 14.
                for (size_t i = 0; i + 1 < sidebands.size(); ++i) {
                    offset += uint32_t(sidebands[i].size());
                    put32(block, offset);
                }
                for (const auto& sideband : sidebands)
                    block.insert(block.end(), sideband.begin(), sideband.end());
                blocks.push_back(block);
            }
    }
    std::vector<uint8_t> entries;
    uint64_t offset = 0;
    for (const auto& block : blocks) {
        putLittle64(entries, offset);
        offset += block.size();
    }
    // The closing entry gives the last block an end, so each block's size is the difference of two
    // neighbouring entries.
    putLittle64(entries, offset);
    std::vector<uint8_t> index;
    if (image.indexEncoding == 1) {
        index.push_back(1);
        index.insert(index.end(), entries.begin(), entries.end());
    } else {
        RangeEncoder encoder(0x42);
        for (uint8_t byte : entries)
            encoder.encode(byte);
        index.push_back(3);
        const std::vector<uint8_t> stream = encoder.finish();
        index.insert(index.end(), stream.begin(), stream.end());
    }
    // The length includes the index's encoding byte.
    put32(out, uint32_t(index.size()));
    out.insert(out.end(), index.begin(), index.end());
    for (const auto& block : blocks)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The process id keeps test programs running side by side apart; within one process, the same name
// gives the same path. An empty TMPDIR counts as unset.
std::string temporaryPath(const std::string& name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/ecwdec-" + std::to_string(getpid()) + "-" + name;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = temporaryPath(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Throws here so that a failed write is not mistaken for a decoder error later.
    if (!file)
        throw std::runtime_error("cannot write " + path);
    return path;
}

ScopedTestFile::ScopedTestFile(const std::string& name, const TestImage& image)
    : path(writeFile(name, buildFile(image)))
{
}

ScopedTestFile::~ScopedTestFile() { std::remove(path.c_str()); }

} // namespace EcwDecoderTest
