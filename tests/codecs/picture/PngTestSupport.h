#ifndef TESTS_CODECS_PICTURE_PNGTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_PNGTESTSUPPORT_H

// Shared pieces of the PNG tests: a session over a private folder, PNG
// fixtures written by libpng itself, and reading a whole frame through the
// codec.

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/png/PngFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace PngTesting {

inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

// A PNG image for libpng's writer: rows hold samples as libpng takes them
// (packed for bit depths below 8, big-endian for 16).
struct PngFixture {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<std::vector<unsigned char>> rows;
    std::vector<png_color> palette;
    // Sets extra chunks on the info structure before it is written.
    std::function<void(png_structp, png_infop)> chunks;
};

// Writes the fixture with libpng; false on a libpng error.
inline bool writePng(const std::string& path, const PngFixture& image)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> pointers;
    for (const std::vector<unsigned char>& row : image.rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                     image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!image.palette.empty())
            png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
        if (image.chunks)
            image.chunks(png, info);
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

inline std::vector<unsigned char> readBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return bytes;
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

// Every row of a frame through its row iterator, rowBytes() each.
inline std::vector<std::vector<unsigned char>> readRows(Imbra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Imbra::RowIteratorInterface> rows(frame.newRowIterator());
    std::vector<std::vector<unsigned char>> out;
    Imbra::DataBuffer buffer(rows->rowBytes());
    rows->firstRow();
    for (int r = 0; r < rows->numberOfRows(); ++r) {
        rows->getRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + rows->rowBytes());
        rows->nextRow();
    }
    rows->finish();
    return out;
}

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

// A session and a private folder for each test.
class PngTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/png-test-XXXXXX";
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

    // Writes the fixture under name and opens it through the codec.
    std::unique_ptr<Imbra::ReadImageFileInterface> open(const std::string& name, const PngFixture& image)
    {
        EXPECT_TRUE(writePng(path(name), image));
        return std::unique_ptr<Imbra::ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(path(name))));
    }

    PngFormatCodec codec_;
    std::string dir_;
};

} // namespace PngTesting

#endif
