// Kernel resampling of 8-bit gray and RGB images against ImageMagick's
// resize with the matching filter, for odd factors. ImageMagick centres
// its samples on pixel centres and this library on pixel corners: for an
// enlargement by k output i of ImageMagick is output i - (k - 1) / 2 here,
// and for a reduction by k the source is read from offset (k - 1) / 2. Only
// the interior is compared, since the two treat the edges differently.
// The first pass here stores 8-bit samples, so a kernel with negative lobes
// (Lanczos3) may put a rare pixel one level further off: all pixels are
// within 2 and at least 199 in 200 within 1.
// The references in tests/data/resample are made by make-references.sh.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "imbra/filters/ResampleFilter.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

class ResampleReferenceTest : public WithSession {};

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;
    int at(int x, int y, int c) const { return pixels[(static_cast<size_t>(y) * width + x) * channels + c]; }
};

// Binary PGM or PPM with a maximum of 255.
Picture readPnm(const std::string& name)
{
    Picture p;
    std::ifstream in(std::string(LUMORA_TEST_DATA) + "/resample/" + name, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> p.width >> p.height >> maximum;
    in.get();
    p.channels = magic == "P6" ? 3 : 1;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
    EXPECT_TRUE(in && maximum == 255 && (magic == "P5" || magic == "P6")) << name;
    return p;
}

// Rows of the picture from (offset, offset) on, length x length, as gray
// or as opaque 8-bit RGBA.
GeneratedRows* rowsFrom(const Picture& p, int offset, int length)
{
    if (p.channels == 1)
        return new GeneratedRows(RgbGrayModel(), length, length, [&p, offset, length](int y, uint8_t* out) {
            for (int x = 0; x < length; ++x)
                out[x] = static_cast<uint8_t>(p.at(x + offset, y + offset, 0));
        });
    return new GeneratedRows(RgbModel(), length, length, [&p, offset, length](int y, uint8_t* out) {
        for (int x = 0; x < length; ++x) {
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] = static_cast<uint8_t>(p.at(x + offset, y + offset, c));
            out[4 * x + 3] = 255;
        }
    });
}

} // namespace

TEST_F(ResampleReferenceTest, InteriorPixelsAreWithinOneOfImageMagick)
{
    const struct {
        const char* filter;
        int kernel;
        int reach; // support rounded up
    } kernels[] = {{"Triangle", 1, 1}, {"Hermite", 2, 1}, {"Quadratic", 3, 2},
                   {"Spline", 4, 2},   {"Lanczos", 5, 3}, {"Mitchell", 6, 2}};
    const struct {
        const char* suffix;
        int factor;
        bool enlarge;
    } factors[] = {{"x3", 3, true}, {"x5", 5, true}, {"d3", 3, false}, {"d5", 5, false}};

    for (const char* kind : {"gray", "rgb"}) {
        const std::string ext = std::string(kind) == "gray" ? ".pgm" : ".ppm";
        const Picture small = readPnm(std::string(kind) + "-small" + ext);
        const Picture large = readPnm(std::string(kind) + "-large" + ext);
        for (const auto& k : kernels) {
            for (const auto& f : factors) {
                const std::string name = std::string(kind) + "-" + k.filter + "-" + f.suffix + ext;
                const Picture reference = readPnm(name);
                const int shift = (f.factor - 1) / 2;
                const Picture& source = f.enlarge ? small : large;
                const int length = f.enlarge ? source.width : (source.width - shift) / f.factor * f.factor;
                const int target = f.enlarge ? length * f.factor : length / f.factor;
                RowProviderInterface* chain = newResampleFilter(rowsFrom(source, f.enlarge ? 0 : shift, length),
                                                                Size(target, target), k.kernel, false, false, false,
                                                                nullptr);
                ASSERT_NE(chain, nullptr) << name;
                const size_t pixelBytes = source.channels == 1 ? 1 : 4;
                const auto rows = pullAll(*chain, target * pixelBytes);
                delete chain;

                const int margin = f.enlarge ? (k.reach + 1) * f.factor : k.reach + 1;
                const int offset = f.enlarge ? shift : 0; // reference index of our index 0
                int worst = 0, compared = 0, offByTwo = 0;
                for (int y = margin; y < target - margin; ++y)
                    for (int x = margin; x < target - margin; ++x)
                        for (int c = 0; c < source.channels; ++c) {
                            const int ours = rows[y][x * pixelBytes + c];
                            const int theirs = reference.at(x + offset, y + offset, c);
                            worst = std::max(worst, std::abs(ours - theirs));
                            offByTwo += std::abs(ours - theirs) > 1 ? 1 : 0;
                            ++compared;
                        }
                EXPECT_GT(compared, 0) << name;
                EXPECT_LE(worst, 2) << name;
                EXPECT_LE(offByTwo * 200, compared) << name;
            }
        }
    }
}
