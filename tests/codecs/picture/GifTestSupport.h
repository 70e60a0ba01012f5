#ifndef TESTS_CODECS_PICTURE_GIFTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_GIFTESTSUPPORT_H

// Shared pieces of the GIF tests: a session over a private folder, an LZW
// coder and a builder of GIF bytes for hand-made files, netpbm fixtures and
// references, a seekable stream in memory, and a row reader.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace GifTesting {

using Bytes = std::vector<unsigned char>;

inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline Bytes readBytes(const std::string& path)
{
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    return bytes;
}

// LZW codes of the indices, least significant bit first, in data sub-blocks
// ending with the zero block. With clearWhenFull false the coder goes on
// with 12-bit codes once the table holds 4096 entries.
inline Bytes lzwData(const Bytes& indices, int minimumCodeSize, bool clearWhenFull = true)
{
    Bytes packed;
    uint32_t bits = 0;
    int bitCount = 0;
    int codeSize = minimumCodeSize + 1;
    auto emit = [&](int code) {
        bits |= uint32_t(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            packed.push_back(static_cast<unsigned char>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    const int clear = 1 << minimumCodeSize;
    int next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    emit(clear);
    int prefix = -1;
    for (unsigned char pixel : indices) {
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        auto found = table.find({prefix, pixel});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[{prefix, pixel}] = next++;
            if (next > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else if (clearWhenFull) {
            emit(clear);
            table.clear();
            next = clear + 2;
            codeSize = minimumCodeSize + 1;
        }
        prefix = pixel;
    }
    if (prefix >= 0)
        emit(prefix);
    emit(clear + 1);
    if (bitCount > 0)
        packed.push_back(static_cast<unsigned char>(bits));

    Bytes blocks;
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        blocks.push_back(static_cast<unsigned char>(n));
        blocks.insert(blocks.end(), packed.begin() + at, packed.begin() + at + n);
    }
    blocks.push_back(0);
    return blocks;
}

// Rows of a width x height image in the stored order of an interlaced file.
inline Bytes interlaced(const Bytes& pixels, int width, int height)
{
    Bytes out;
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < height; row += step[pass])
            out.insert(out.end(), pixels.begin() + row * width, pixels.begin() + (row + 1) * width);
    return out;
}

// A colour table of 2^bits entries, entry i = (i, 255 - i, 3i).
inline Bytes colourTable(int bits)
{
    Bytes table;
    for (int i = 0; i < (1 << bits); ++i) {
        table.push_back(static_cast<unsigned char>(i));
        table.push_back(static_cast<unsigned char>(255 - i));
        table.push_back(static_cast<unsigned char>(3 * i));
    }
    return table;
}

// The parts of a hand-made GIF file with one image.
struct GifParts {
    std::string signature = "GIF89a";
    int screenWidth = 0, screenHeight = 0;   // 0: the image's size
    int globalBits = 2;                      // 0: no global colour table
    int localBits = 0;                       // 0: no local colour table
    int transparentIndex = -1;               // a graphic control extension when 0 or more
    bool controlWithoutTransparency = false; // a graphic control extension without it
    int width = 4, height = 4;
    bool interlace = false;
    int minimumCodeSize = 2;
    Bytes pixels;                            // natural order; data made from them when data is empty
    Bytes data;                              // sub-blocks after the minimum code size byte
};

inline void put16(Bytes& b, int v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

inline Bytes gifBytes(const GifParts& p)
{
    Bytes b(p.signature.begin(), p.signature.end());
    put16(b, p.screenWidth ? p.screenWidth : p.width);
    put16(b, p.screenHeight ? p.screenHeight : p.height);
    b.push_back(static_cast<unsigned char>(p.globalBits ? 0x80 | (p.globalBits - 1) : 0));
    b.push_back(0);
    b.push_back(0);
    if (p.globalBits) {
        const Bytes table = colourTable(p.globalBits);
        b.insert(b.end(), table.begin(), table.end());
    }
    // A comment extension first: extensions other than the control are passed over.
    const char comment[] = "made for a test";
    b.insert(b.end(), {0x21, 0xFE, static_cast<unsigned char>(sizeof comment - 1)});
    b.insert(b.end(), comment, comment + sizeof comment - 1);
    b.push_back(0);
    if (p.transparentIndex >= 0 || p.controlWithoutTransparency)
        b.insert(b.end(), {0x21, 0xF9, 4, static_cast<unsigned char>(p.transparentIndex >= 0 ? 1 : 0), 0, 0,
                           static_cast<unsigned char>(std::max(p.transparentIndex, 0)), 0});
    b.push_back(0x2C);
    put16(b, 0);
    put16(b, 0);
    put16(b, p.width);
    put16(b, p.height);
    b.push_back(static_cast<unsigned char>((p.localBits ? 0x80 | (p.localBits - 1) : 0) | (p.interlace ? 0x40 : 0)));
    if (p.localBits) {
        Bytes table = colourTable(p.localBits);
        for (unsigned char& v : table)
            v = static_cast<unsigned char>(v ^ 0x5A);   // told apart from the global table
        b.insert(b.end(), table.begin(), table.end());
    }
    b.push_back(static_cast<unsigned char>(p.minimumCodeSize));
    const Bytes data = !p.data.empty() ? p.data
                                       : lzwData(p.interlace ? interlaced(p.pixels, p.width, p.height) : p.pixels,
                                                 p.minimumCodeSize);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0x3B);
    return b;
}

// An image as 8-bit RGB triples, top row first.
struct Rgb {
    int width = 0, height = 0;
    Bytes pixels;
};

inline Bytes runCommand(const std::string& command)
{
    Bytes data;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return data;
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    ::pclose(pipe);
    return data;
}

// The picture netpbm's giftopnm decodes from a file (P6 output).
inline bool netpbmReference(const std::string& file, Rgb& out)
{
    const Bytes raw = runCommand("giftopnm '" + file + "' 2>/dev/null | ppmtoppm 2>/dev/null");
    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < raw.size() && (std::isspace(raw[at]) || raw[at] == '#')) {
            if (raw[at] == '#')
                while (at < raw.size() && raw[at] != '\n')
                    ++at;
            else
                ++at;
        }
        while (at < raw.size() && !std::isspace(raw[at]))
            t += static_cast<char>(raw[at++]);
        return t;
    };
    if (token() != "P6")
        return false;
    out.width = std::atoi(token().c_str());
    out.height = std::atoi(token().c_str());
    if (std::atoi(token().c_str()) != 255)
        return false;
    ++at;
    const size_t bytes = size_t(out.width) * size_t(out.height) * 3;
    if (out.width <= 0 || out.height <= 0 || raw.size() < at + bytes)
        return false;
    out.pixels.assign(raw.begin() + at, raw.begin() + at + bytes);
    return true;
}

// Writes a P6 file of the RGB picture.
inline void writePpm(const std::string& path, const Rgb& picture)
{
    const std::string header =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    writeBytes(path, bytes);
}

// A caller's seekable stream in memory.
class MemoryStream : public Imbra::SeekableDataStreamInterface {
public:
    explicit MemoryStream(Bytes b) : bytes(std::move(b)) {}
    Bytes bytes;
    size_t position = 0;

    void read(int count, void* buffer, int& got) override
    {
        if (position >= bytes.size() || count <= 0) {
            got = -1;
            return;
        }
        got = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), bytes.size() - position));
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(got));
        position += static_cast<size_t>(got);
    }
    bool write(int, const void*) override { return false; }
    bool open(int mode) override { return mode == Reading; }
    bool rewind() override { position = 0; return true; }
    void close() override {}
    int64_t seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == FromStart ? 0 : origin == FromEnd ? int64_t(bytes.size()) : int64_t(position);
        if (base + offset >= 0)
            position = static_cast<size_t>(base + offset);
        return int64_t(position);
    }
};

// A stream that can only be read forward.
class ForwardStream : public Imbra::DataStreamInterface {
public:
    void read(int, void*, int& got) override { got = -1; }
    bool write(int, const void*) override { return false; }
    bool open(int) override { return true; }
    bool rewind() override { return false; }
    void close() override {}
};

// Every row of a frame, natural order, as one block of width x height bytes.
inline Bytes readAllRows(Imbra::ReadImageFileFrameInterface* frame)
{
    std::unique_ptr<Imbra::RowIteratorInterface> it(frame->newRowIterator());
    Bytes all;
    if (!it)
        return all;
    Imbra::DataBuffer row(it->rowBytes());
    it->firstRow();
    for (int r = 0; r < it->numberOfRows(); ++r) {
        std::memset(row.data(), 0xEE, static_cast<size_t>(row.length()));
        it->getRow(row);
        all.insert(all.end(), row.data(), row.data() + it->numberOfColumns());
        it->nextRow();
    }
    it->finish();
    return all;
}

// The code of the FormatCodecException f throws, -1 when it throws none.
template <class F>
int codecErrorCode(F f)
{
    try {
        f();
    } catch (Imbra::FormatCodecException* e) {
        Imbra::ExceptionGuard guard(e);
        return e->code();
    }
    return -1;
}

// A session and a private folder for each test.
class GifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/gif-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(newIMBRASession(fileSpec(dir_ + "/pages"), 0), nullptr);
    }
    void TearDown() override
    {
        deleteIMBRASession();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string fixture(const std::string& name, const Bytes& bytes) const
    {
        const std::string p = path(name);
        writeBytes(p, bytes);
        return p;
    }

    std::string dir_;
};

} // namespace GifTesting

#endif
