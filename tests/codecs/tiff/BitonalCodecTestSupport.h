#ifndef TESTS_CODECS_TIFF_BITONALCODECTESTSUPPORT_H
#define TESTS_CODECS_TIFF_BITONALCODECTESTSUPPORT_H

// Shared pieces of the CALS, IG4 and RLC tests: a session over a private
// folder, file helpers, bitonal test pictures and a row iterator over rows
// held in memory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace BitonalTesting {

// Packed rows, first pixel in the most significant bit, 1 black.
struct Bitmap {
    int rows = 0;
    int columns = 0;
    std::vector<unsigned char> bits;

    Bitmap() = default;
    Bitmap(int r, int c) : rows(r), columns(c), bits(static_cast<size_t>(r) * rowBytes(), 0) {}
    int rowBytes() const { return (columns + 7) / 8; }
    bool pixel(int r, int c) const { return bits[static_cast<size_t>(r) * rowBytes() + c / 8] & (0x80 >> (c % 8)); }
    void set(int r, int c, bool black)
    {
        unsigned char& byte = bits[static_cast<size_t>(r) * rowBytes() + c / 8];
        byte = black ? (byte | (0x80 >> (c % 8))) : (byte & ~(0x80 >> (c % 8)));
    }
    const unsigned char* row(int r) const { return bits.data() + static_cast<size_t>(r) * rowBytes(); }
    bool operator==(const Bitmap& o) const { return rows == o.rows && columns == o.columns && bits == o.bits; }
};

// Shapes with long runs, short runs and edges at every bit position.
inline Bitmap testPicture(int rows, int columns)
{
    Bitmap b(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int dx = c - columns / 2, dy = r - rows / 2;
            const bool disc = dx * dx + dy * dy < (rows * rows) / 9;
            const bool stripes = (c / 3 + r / 5) % 4 == 0;
            const bool border = r == 0 || c == columns - 1;
            b.set(r, c, disc != stripes || border);
        }
    return b;
}

inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline std::vector<unsigned char> readBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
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

inline bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes a plain PBM (P4) file and reads one back.
inline void writePbm(const std::string& path, const Bitmap& b)
{
    std::string head = "P4\n" + std::to_string(b.columns) + " " + std::to_string(b.rows) + "\n";
    std::vector<unsigned char> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), b.bits.begin(), b.bits.end());
    writeBytes(path, bytes);
}

// Every row of a frame through its row iterator.
inline Bitmap readFrame(Imbra::ReadImageFileFrameInterface* frame)
{
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    Bitmap b(rows, columns);
    std::unique_ptr<Imbra::RowIteratorInterface> it(frame->newRowIterator());
    if (!it)
        return Bitmap();
    Imbra::DataBuffer row(std::max(it->rowBytes(), 8) + 8);
    it->firstRow();
    for (int r = 0; r < it->numberOfRows() && r < rows; ++r) {
        std::memset(row.data(), 0xAA, static_cast<size_t>(row.length()));
        it->getRow(row);
        std::memcpy(b.bits.data() + static_cast<size_t>(r) * b.rowBytes(), row.data(), static_cast<size_t>(b.rowBytes()));
        it->nextRow();
    }
    it->finish();
    return b;
}

// Rows of a bitmap for a writer.
class BitmapRowIterator : public Imbra::RowIteratorInterface {
public:
    explicit BitmapRowIterator(const Bitmap& b) : bitmap_(b) {}
    int rowBytes() override { return bitmap_.rowBytes(); }
    void getRow(Imbra::DataBuffer& row) override
    {
        std::memcpy(row.data(), bitmap_.row(row_), static_cast<size_t>(bitmap_.rowBytes()));
    }
    bool nextRow() override { ++row_; return true; }
    int numberOfRows() override { return bitmap_.rows; }
    int numberOfColumns() override { return bitmap_.columns; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    const Bitmap& bitmap_;
    int row_ = 0;
};

// A session and a private folder for each test.
class BitonalCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/bitonal-test-XXXXXX";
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

    std::string dir_;
};

// The code of a FormatCodecException thrown by f; -1 when none is thrown.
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

} // namespace BitonalTesting

#endif
