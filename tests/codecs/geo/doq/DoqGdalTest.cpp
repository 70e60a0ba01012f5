// DOQ files of the test-side writer read by GDAL's DOQ2 driver and by the
// codec: the same size, the same pixels, and the same sub-regions as
// gdal_translate -srcwin crops. GDAL takes only images of 500 pixels and
// more a side, and finds the image data through BYTE_COUNT.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/doq/DoqFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/doq/DoqTestWriter.h"
#include "tests/support/Commands.h"
#include "tests/support/PnmImage.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace doq_test;
using namespace geo_test;

namespace {

// The frame's rows of the window as netpbm samples: grey bytes, or RGB triples.
Bytes samplesOf(ReadImageFileFrameInterface& frame, const Window& window, bool rgb)
{
    Bytes samples;
    for (const auto& row : windowRows(frame, window))
        for (int x = 0; x < window.width; ++x) {
            // The codec's rows give grey as one byte a pixel and colour as four, of which the
            // first three are copied. A netpbm file has no fourth sample, so at x = 2 bytes 8, 9
            // and 10 go over and byte 11 is left out.
            if (!rgb) {
                samples.push_back(row[size_t(x)]);
                continue;
            }
            for (int channel = 0; channel < 3; ++channel)
                samples.push_back(row[size_t(4 * x + channel)]);
        }
    return samples;
}

class DoqGdalTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate or gdalinfo (gdal-bin) is not installed";
        ScratchSessionTest::SetUp();
    }
    // gdal_translate's netpbm copy of the window (the whole image without one).
    PnmImage gdalCopy(const std::string& file, const Window* window)
    {
        // Both names are fixed, so a later call overwrites the file of an earlier one. The copy
        // has to be read before the next call, as it is here.
        const std::string out = path(window ? "crop.pnm" : "whole.pnm");
        std::string command = "gdal_translate -q -of PNM ";
        if (window)
            command += srcwinOption(*window);
        commandOutput(command + "'" + file + "' '" + out + "'");
        return readPnm(out);
    }
};

} // namespace

TEST_F(DoqGdalTest, GdalReadsTheSamePixelsAndRegions)
{
    struct Case {
        const char* name;
        bool rgb;
        bool crlf;
        std::vector<std::string> extra;
        // The default lets the first four cases leave this member out.
        bool lowerCase = false;
    } cases[] = {
        {"grey, LF", false, false, {}},
        {"grey, CR LF, blank-led records", false, true, {" A RECORD THAT BEGINS WITH A BLANK", " ANOTHER ONE"}},
        {"RGB, LF, blank-led record", true, false, {" A RECORD THAT BEGINS WITH A BLANK"}},
        {"RGB, CR LF", true, true, {}},
        {"grey, lower-case values", false, false, {}, true},
        {"RGB, lower-case values", true, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoqImage image;
        // Both sides pass GDAL's lower limit and differ from each other, so a swap of rows and
        // columns would show.
        image.samples = 600;
        image.lines = 520;
        image.rgb = c.rgb;
        image.crlf = c.crlf;
        image.extraRecords = c.extra;
        image.lowerCaseValues = c.lowerCase;
        const std::string file = fixture("scene.doq", doqFileBytes(image));

        const std::string info = commandOutput("gdalinfo '" + file + "'");
        EXPECT_NE(info.find("Driver: DOQ2"), std::string::npos) << info;
        // GDAL prints the width first, whereas dimensions() below gives the rows first.
        EXPECT_NE(info.find("Size is 600, 520"), std::string::npos) << info;

        DoqFormatCodec codec;
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file)));
        ASSERT_NE(read, nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 520);
        EXPECT_EQ(columns, 600);

        const PnmImage whole = gdalCopy(file, nullptr);
        // A failed ASSERT ends the whole test, so the cases after this one would not run.
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole.channels, c.rgb ? 3 : 1);
        // The comparison covers 600 * 520 = 312,000 samples for grey and three times as many,
        // 936,000, for RGB. A buffer of another length fails it too.
        EXPECT_TRUE(whole.samples == samplesOf(*frame, Window{0, 0, 600, 520}, c.rgb));
        // The first window lies inside the image. The second ends exactly at the right and bottom
        // edges, since 550 + 50 = 600 and 490 + 30 = 520. The third is the last line over its full
        // width, where a wrong start of the image data or a wrong line length would shift the
        // bytes read.
        for (const Window& window : {Window{17, 3, 40, 25}, Window{550, 490, 50, 30}, Window{0, 519, 600, 1}}) {
            SCOPED_TRACE(std::to_string(window.column) + "," + std::to_string(window.row));
            const PnmImage crop = gdalCopy(file, &window);
            ASSERT_TRUE(crop);
            EXPECT_EQ(crop.width, window.width);
            EXPECT_EQ(crop.height, window.height);
            EXPECT_TRUE(crop.samples == samplesOf(*frame, window, c.rgb));
        }
    }
}
