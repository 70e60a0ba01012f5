#ifndef TESTS_CODECS_PICTURE_BMPTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_BMPTESTSUPPORT_H

// Shared pieces of the BMP tests: a session over a private folder, a builder
// of BMP bytes, a seekable stream in memory, and row readers and writers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace BmpTesting {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// The parts of a BMP file; bmpBytes lays them out one after the other.
struct BmpParts {
    int headerSize = 40;
    int width = 0;
    int height = 0;   // negative: stored top-down
    int bitCount = 24;
    int compression = 0;
    int pixelsPerMetreX = 0;
    int pixelsPerMetreY = 0;
    int coloursUsed = 0;
    std::vector<uint32_t> masks;   // in the 108-byte header, or after a smaller one
    Bytes palette;                 // stored entries, 4 bytes each (3 for the 12-byte header)
    Bytes pixels;                  // stored rows
};

inline Bytes bmpBytes(const BmpParts& p)
{
    const bool masksInHeader = p.headerSize >= 108;
    const size_t maskBytes = masksInHeader ? 0 : 4 * p.masks.size();
    const size_t offset = 14 + p.headerSize + maskBytes + p.palette.size();
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(offset + p.pixels.size()));
    put32(b, 10, static_cast<uint32_t>(offset));
    put32(b, 14, static_cast<uint32_t>(p.headerSize));
    if (p.headerSize < 40) {
        put16(b, 18, static_cast<uint32_t>(p.width));
        put16(b, 20, static_cast<uint32_t>(p.height));
        put16(b, 22, 1);
        put16(b, 24, static_cast<uint32_t>(p.bitCount));
    } else {
        put32(b, 18, static_cast<uint32_t>(p.width));
        put32(b, 22, static_cast<uint32_t>(p.height));
        put16(b, 26, 1);
        put16(b, 28, static_cast<uint32_t>(p.bitCount));
        put32(b, 30, static_cast<uint32_t>(p.compression));
        put32(b, 38, static_cast<uint32_t>(p.pixelsPerMetreX));
        put32(b, 42, static_cast<uint32_t>(p.pixelsPerMetreY));
        put32(b, 46, static_cast<uint32_t>(p.coloursUsed));
    }
    size_t at = 14 + (masksInHeader ? 40 : p.headerSize);
    for (uint32_t m : p.masks) {
        put32(b, at, m);
        at += 4;
    }
    std::copy(p.palette.begin(), p.palette.end(), b.begin() + 14 + p.headerSize + maskBytes);
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
    return b;
}

// A stored row padded to its multiple of four bytes.
inline Bytes padded(Bytes row)
{
    row.resize((row.size() + 3) / 4 * 4, 0);
    return row;
}

inline Bytes joined(const std::vector<Bytes>& rows)
{
    Bytes all;
    for (const Bytes& r : rows)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Palette entries blue, green, red, 0 from RGB triples.
inline Bytes storedPalette(const std::vector<std::array<int, 3>>& rgb)
{
    Bytes b;
    for (const auto& e : rgb) {
        b.push_back(static_cast<unsigned char>(e[2]));
        b.push_back(static_cast<unsigned char>(e[1]));
        b.push_back(static_cast<unsigned char>(e[0]));
        b.push_back(0);
    }
    return b;
}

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

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A caller's seekable stream in memory; writes land at the position.
class MemoryStream : public Imbra::SeekableDataStreamInterface {
public:
    Bytes bytes;
    size_t position = 0;
    bool opens = true;
    int closes = 0;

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
    bool write(int count, const void* data) override
    {
        if (position + static_cast<size_t>(count) > bytes.size())
            bytes.resize(position + static_cast<size_t>(count), 0);
        std::memcpy(bytes.data() + position, data, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
        return true;
    }
    bool open(int) override { return opens; }
    bool rewind() override { position = 0; return true; }
    void close() override { ++closes; }
    int64_t seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == FromStart ? 0 : origin == FromEnd ? int64_t(bytes.size()) : int64_t(position);
        if (base + offset >= 0)
            position = static_cast<size_t>(base + offset);
        return int64_t(position);
    }
};

// Every row an iterator delivers, rowBytes() bytes each.
inline std::vector<Bytes> readRows(Imbra::RowIteratorInterface* it)
{
    std::vector<Bytes> rows;
    Imbra::DataBuffer row(it->rowBytes());
    it->firstRow();
    const int count = it->numberOfRows();
    for (int r = 0; r < count; ++r) {
        std::memset(row.data(), 0xEE, static_cast<size_t>(row.length()));
        it->getRow(row);
        rows.emplace_back(row.data(), row.data() + row.length());
        it->nextRow();
    }
    it->finish();
    return rows;
}

inline std::vector<Bytes> readFrameRows(Imbra::ReadImageFileFrameInterface* frame)
{
    std::unique_ptr<Imbra::RowIteratorInterface> it(frame->newRowIterator());
    if (!it)
        return {};
    return readRows(it.get());
}

// Rows held in memory, for the writer.
class MemoryRowIterator : public Imbra::RowIteratorInterface {
public:
    MemoryRowIterator(std::vector<Bytes> rows, int columns) : rows_(std::move(rows)), columns_(columns) {}
    int rowBytes() override { return rows_.empty() ? 0 : static_cast<int>(rows_[0].size()); }
    void getRow(Imbra::DataBuffer& row) override
    {
        if (row_ < rows_.size())
            std::memcpy(row.data(), rows_[row_].data(), std::min<size_t>(rows_[row_].size(), size_t(row.length())));
    }
    bool nextRow() override { ++row_; return true; }
    int numberOfRows() override { return static_cast<int>(rows_.size()); }
    int numberOfColumns() override { return columns_; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    std::vector<Bytes> rows_;
    int columns_;
    size_t row_ = 0;
};

// An image as 8-bit RGB triples, top row first.
struct Rgb {
    int width = 0, height = 0;
    Bytes pixels;
};

// The picture a netpbm converter makes of a file.
inline bool referenceOf(const std::string& converter, const std::string& file, Rgb& out)
{
    FILE* pipe = ::popen((converter + " '" + file + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return false;
    Bytes data;
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    ::pclose(pipe);

    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < data.size()) {
            if (data[at] == '#')
                while (at < data.size() && data[at] != '\n')
                    ++at;
            else if (std::isspace(data[at]))
                ++at;
            else
                break;
        }
        while (at < data.size() && !std::isspace(data[at]))
            t += static_cast<char>(data[at++]);
        return t;
    };
    const std::string magic = token();
    out.width = std::atoi(token().c_str());
    out.height = std::atoi(token().c_str());
    const int maxval = magic == "P4" ? 1 : std::atoi(token().c_str());
    ++at;   // the one white-space character before the raster
    if (out.width <= 0 || out.height <= 0 || maxval <= 0 || maxval > 255)
        return false;
    const size_t count = size_t(out.width) * out.height;
    out.pixels.assign(count * 3, 0);
    auto scaled = [&](int v) { return static_cast<unsigned char>((v * 255 + maxval / 2) / maxval); };
    if (magic == "P6" && data.size() >= at + count * 3) {
        for (size_t i = 0; i < count * 3; ++i)
            out.pixels[i] = scaled(data[at + i]);
    } else if (magic == "P5" && data.size() >= at + count) {
        for (size_t i = 0; i < count; ++i)
            out.pixels[3 * i] = out.pixels[3 * i + 1] = out.pixels[3 * i + 2] = scaled(data[at + i]);
    } else if (magic == "P4") {
        const size_t rowBytes = (size_t(out.width) + 7) / 8;
        if (data.size() < at + rowBytes * out.height)
            return false;
        for (int r = 0; r < out.height; ++r)
            for (int c = 0; c < out.width; ++c) {
                const bool black = data[at + r * rowBytes + c / 8] & (0x80 >> (c % 8));
                std::fill_n(out.pixels.begin() + 3 * (size_t(r) * out.width + c), 3, black ? 0 : 255);
            }
    } else {
        return false;
    }
    return true;
}

// A session and a private folder for each test.
class BmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/bmp-test-XXXXXX";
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

// The code of the FormatCodecException f throws, -1 when it throws none.
template <class F>
int codecErrorCode(F f, std::string* message = nullptr)
{
    try {
        f();
    } catch (Imbra::FormatCodecException* e) {
        Imbra::ExceptionGuard guard(e);
        if (message)
            *message = Imbra::utf8Text(e->message());
        return e->code();
    }
    return -1;
}

} // namespace BmpTesting

#endif
