// Fast-L7A products of the test-side writer read by GDAL's FAST driver and
// by the codec: the same size, every band's pixels, and sub-regions equal to
// gdal_translate -srcwin crops, for headers named HRF, HTM and HPN and
// headers with CR LF line ends.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/geo/fast/FastFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/fast/FastTestWriter.h"
#include "tests/support/Commands.h"
#include "tests/support/PnmImage.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace fast_test;
using namespace geo_test;

namespace {

// windowRows gives rows as wide as the frame with the window's samples moved to the front. Only
// the first window.width bytes of each are taken, which makes the result as tightly packed as the
// samples of a PNM file.
Bytes samplesOf(ReadImageFileFrameInterface& frame, const Window& window)
{
    Bytes samples;
    for (const auto& row : windowRows(frame, window))
        samples.insert(samples.end(), row.begin(), row.begin() + window.width);
    return samples;
}

class FastGdalTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        // The tools are looked for before the base class sets anything up. GTEST_SKIP returns from
        // SetUp, so without GDAL the test body does not run.
        if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate or gdalinfo (gdal-bin) is not installed";
        ScratchSessionTest::SetUp();
    }
    PnmImage gdalBand(const std::string& header, int band, const Window& window)
    {
        // Each call overwrites the same file, so it is read before the method returns. The srcwin
        // text is joined straight to the quoted header name and must bring its own blank at the
        // end.
        const std::string out = path("band.pgm");
        commandOutput("gdal_translate -q -of PNM -b " + std::to_string(band) + " " + srcwinOption(window) + "'" +
                      header + "' '" + out + "'");
        return readPnm(out);
    }
};

} // namespace

TEST_F(FastGdalTest, GdalReadsTheSameBandsAndRegions)
{
    struct Case {
        const char* name;
        const char* suffix;
        std::string codes;
        bool crlf;
    } cases[] = {
        {"HRF, bands 1 to 3", "HRF", "123", false},
        {"HRF with CR LF, bands 4, 5 and 7", "HRF", "457", true},
        {"HTM, band 6 low and high gain", "HTM", "LH", false},
        {"HPN with CR LF, band 8", "HPN", "8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastProduct product;
        // The digit after L7 is the number of codes, as in L73020030 for "123". The first two
        // cases share that name, so the second replaces the header of the first and names bands 4,
        // 5 and 7 instead.
        product.scene = std::string("L7") + std::to_string(c.codes.size()) + "020030";
        product.headerSuffix = c.suffix;
        product.crlf = c.crlf;
        product.pixels = 61;
        product.lines = 43;
        for (char code : c.codes)
            product.bands.push_back({code, bandFileName(product.scene, code)});
        const std::string header = writeFastProduct(folder() + "/", product);

        const std::string info = commandOutput("gdalinfo '" + header + "'");
        // Without this check another GDAL driver could supply the pixels and the comparison would
        // say nothing about FAST.
        EXPECT_NE(info.find("Driver: FAST"), std::string::npos) << info;
        EXPECT_NE(info.find("Size is 61, 43"), std::string::npos) << info;

        FASTFormatCodec codec;
        // Opened from its last band file.
        std::unique_ptr<ReadImageFileInterface> file(
            codec.newReadImageFile(fileSpec(folder() + "/" + product.bands.back().fileName)));
        ASSERT_NE(file, nullptr);
        // One frame for each code, in the header's order. This also shows that opening a single
        // band file leads back to the whole product.
        ASSERT_EQ(file->numberOfFrames(), static_cast<int>(c.codes.size()));
        for (int band = 0; band < file->numberOfFrames(); ++band) {
            SCOPED_TRACE(band);
            std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(band));
            ASSERT_NE(frame, nullptr);
            // The whole image, a region away from all edges, and the single last pixel: column 60
            // and row 42 of 61 x 43.
            for (const Window& window : {Window{0, 0, 61, 43}, Window{5, 7, 20, 11}, Window{60, 42, 1, 1}}) {
                // GDAL numbers bands from 1, frames are numbered from 0.
                const PnmImage gdal = gdalBand(header, band + 1, window);
                ASSERT_TRUE(gdal);
                // Compared inside EXPECT_TRUE so that a mismatch prints the window and not up to
                // 2623 samples.
                EXPECT_TRUE(gdal.samples == samplesOf(*frame, window))
                    << window.column << "," << window.row << " " << window.width << "x" << window.height;
            }
        }
    }
}
