#ifndef TESTS_FACADE_FACADETESTSUPPORT_H
#define TESTS_FACADE_FACADETESTSUPPORT_H

// Helpers of the facade tests: pictures as rows, a private folder for each
// test within the engine's one session, and libtiff's look at the files
// written.

#include <memory>
#include <string>
#include <vector>

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "facade/ImbraImageEngine.h"
#include "imbra/image/DataModel.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/ScratchFolder.h"

namespace FacadeTesting {

using namespace lumora_test;

// Rows of one byte per pixel (or the bits of 1-bit rows) from a function of
// row and column.
template <typename F>
std::vector<std::vector<unsigned char>> rowsOf(const Imbra::DataModel& model, int width, int height, F pixel)
{
    std::vector<std::vector<unsigned char>> rows;
    const int bytes = Imbra::rowBytes(width, model.dataType());
    for (int r = 0; r < height; ++r) {
        std::vector<unsigned char> row(static_cast<size_t>(bytes), 0);
        for (int c = 0; c < width; ++c) {
            if (model.dataType() == Imbra::DataModel::OneBit) {
                if (pixel(r, c))
                    row[c / 8] = static_cast<unsigned char>(row[c / 8] | (0x80 >> (c % 8)));
            } else {
                const int size = Imbra::bitsPerPixelOf(model.dataType()) / 8;
                for (int b = 0; b < size; ++b)
                    row[static_cast<size_t>(c * size + b)] = static_cast<unsigned char>(pixel(r, c) >> (8 * b));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The engine's session (started once for the whole program, as the host
// does) and an empty private folder for each test.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Lumora::ImbraImageEngine::GetIEInstance(), nullptr);
        ASSERT_TRUE(Lumora::ImbraImageEngine::IsSessionOpen());
        ASSERT_TRUE(folder_.made());
    }
    std::string path(const std::string& name) const { return folder_.path(name); }

    // An image the engine opened, released (as the host releases it) when it goes.
    struct ReleaseImage {
        void operator()(Lumora::ImbraImage* image) const
        {
            image->Release();
            delete image;
        }
    };
    using OpenedImage = std::unique_ptr<Lumora::ImbraImage, ReleaseImage>;
    static Lumora::ImbraImageEngine& engine() { return *Lumora::ImbraImageEngine::GetIEInstance(); }
    static OpenedImage open(const std::string& file) { return OpenedImage(engine().ReadImageFile(file).release()); }

    // For reading outputs back with the TIFF codec itself.
    TiffFormatCodec codec_{2};
    ScratchFolder folder_{"facade-test"};
};

struct TiffFacts {
    bool opened = false;
    uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0;
    uint16_t bitsPerSample = 0, samples = 0, photometric = 0;
    bool tiled = false;
    std::vector<uint16_t> red, green, blue;
};

inline TiffFacts tiffFacts(const std::string& file)
{
    TiffFacts facts;
    TIFF* tif = XTIFFOpen(file.c_str(), "r");
    if (!tif)
        return facts;
    facts.opened = true;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &facts.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &facts.photometric);
    facts.tiled = TIFFIsTiled(tif);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &facts.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &facts.tileLength);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (facts.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        const size_t n = static_cast<size_t>(1) << facts.bitsPerSample;
        facts.red.assign(r, r + n);
        facts.green.assign(g, g + n);
        facts.blue.assign(b, b + n);
    }
    XTIFFClose(tif);
    return facts;
}

} // namespace FacadeTesting

#endif
