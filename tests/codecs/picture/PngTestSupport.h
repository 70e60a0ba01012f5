#ifndef TESTS_CODECS_PICTURE_PNGTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_PNGTESTSUPPORT_H

// Shared pieces of the PNG tests: PNG fixtures written by libpng itself, and
// a fixture that opens them through the codec.

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/png/PngFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace PngTesting {

using namespace lumora_test;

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

// A session and a private folder for each test, and the codec.
class PngTest : public ScratchSessionTest {
protected:
    // Writes the fixture under name and opens it through the codec.
    std::unique_ptr<Imbra::ReadImageFileInterface> open(const std::string& name, const PngFixture& image)
    {
        EXPECT_TRUE(writePng(path(name), image));
        return std::unique_ptr<Imbra::ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(path(name))));
    }

    PngFormatCodec codec_;
};

} // namespace PngTesting

#endif
