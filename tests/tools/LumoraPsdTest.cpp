// lumora info and lumora tiled on layered PSD files made with ImageMagick:
// the composite is what the engine shows, equal to ImageMagick's
// flattening of the layers.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/Commands.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Builds two layered PSD files for each test, one in colour with RLE compression and one grey
// without compression, and runs lumora on them. Setup first writes the background and the layer as
// MIFF files, and both PSD files are assembled from these, so the order of its commands matters.
// One test reads the text that info prints; the other compares tiled TIFF copies byte for byte
// with the layers flattened afresh by convert.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// The status stays -1 unless the command exited by itself, so a run ended by a signal can't match
// an expected exit status.
struct Result {
    int status = -1;
    std::string out;
};

Result run(const std::string& command)
{
    Result result;
    int status = 0;
    result.out = lumora_test::commandText(command + " 2>/dev/null", &status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class LumoraPsdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lumora_test::haveImageMagick())
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(folder_.made());
        // A background and a layer with half-transparent parts and an
        // offset, at 8 bits so that flattening them again gives the same
        // samples; the composite is their flattening.
        ASSERT_EQ(magick("-size 40x30 gradient:'#204080'-'#f0c010' -depth 8 bg.miff"), 0);
        ASSERT_EQ(magick("-size 20x10 xc:none -fill '#30a050' -draw 'rectangle 1,1,14,7' -fill 'rgba(200,20,20,0.5)'"
                         " -draw 'rectangle 10,2,19,9' -repage +5+3 -depth 8 one.miff"),
                  0);
        // The flattening in parentheses comes first, so image 0 of the PSD is the composite and
        // the background and the layer follow it.
        ASSERT_EQ(magick("\\( bg.miff one.miff -flatten \\) bg.miff one.miff -depth 8 -type TrueColorAlpha"
                         " -compress RLE layered.psd"),
                  0);
        ASSERT_EQ(magick("bg.miff -colorspace Gray -depth 8 greybg.miff"), 0);
        ASSERT_EQ(magick("one.miff -colorspace Gray -depth 8 greyone.miff"), 0);
        ASSERT_EQ(magick("\\( greybg.miff greyone.miff -flatten \\) greybg.miff greyone.miff -depth 8"
                         " -compress None grey.psd"),
                  0);
    }
    // Runs convert inside the scratch folder, which lets the arguments use bare file names. The
    // result is that of std::system, 0 on success.
    int magick(const std::string& arguments) const
    {
        return std::system(("cd '" + folder_.path() + "' && convert " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string quoted(const std::string& name) const { return "'" + folder_.path(name) + "'"; }

    lumora_test::ScratchFolder folder_{"lumora-psd"};
};

} // namespace

TEST_F(LumoraPsdTest, InfoShowsTheComposite)
{
    const Result r = run(kLumora + " info " + quoted("layered.psd") + " " + quoted("grey.psd"));
    ASSERT_EQ(r.status, 0);
    const size_t blank = r.out.find("\n\n");
    ASSERT_NE(blank, std::string::npos) << r.out;
    // The two blocks follow the order of the arguments, and the 2 skips both newlines of the blank
    // line. The first block loses its final newline, so an entry on its last line can only be
    // found without "\n", as the georeference below is.
    const std::string rgb = r.out.substr(0, blank), grey = r.out.substr(blank + 2);
    for (const std::string& block : {rgb, grey}) {
        EXPECT_NE(block.find("format: Psd\n"), std::string::npos) << block;
        EXPECT_NE(block.find("width: 40\n"), std::string::npos) << block;
        EXPECT_NE(block.find("height: 30\n"), std::string::npos) << block;
        EXPECT_NE(block.find("tiled: no\n"), std::string::npos) << block;
        EXPECT_NE(block.find("georeference: none"), std::string::npos) << block;
    }
    EXPECT_NE(rgb.find("color-type: RgbModel\n"), std::string::npos) << rgb;
    EXPECT_NE(rgb.find("pixel-type: Rgba\n"), std::string::npos) << rgb;
    EXPECT_NE(rgb.find("bits-per-pixel: B32\n"), std::string::npos) << rgb;
    EXPECT_NE(grey.find("color-type: GrayModel\n"), std::string::npos) << grey;
    EXPECT_NE(grey.find("bits-per-pixel: B8\n"), std::string::npos) << grey;
}

TEST_F(LumoraPsdTest, TiledCopiesOfTheCompositeEqualTheFlattenedLayers)
{
    for (const char* name : {"layered", "grey"}) {
        SCOPED_TRACE(name);
        const std::string psd = quoted(std::string(name) + ".psd"), tiff = quoted(std::string(name) + ".tif");
        // Tiles of 16 by 16 don't divide 40x30: the copy needs 3 columns and 2 rows, with the last
        // of each only partly filled.
        ASSERT_EQ(run(kLumora + " tiled " + psd + " " + tiff + " --tile 16 16").status, 0);
        const Result copy = run("convert " + tiff + " -depth 8 rgb:-");
        // Deleting image 0 drops the stored composite, so the flattening is computed from the
        // layers alone.
        const Result flattened = run("convert " + psd + " -delete 0 -flatten -depth 8 rgb:-");
        ASSERT_EQ(copy.status, 0);
        ASSERT_EQ(flattened.status, 0);
        // Raw RGB has no header, so the size must be exactly 3600 bytes. This also keeps two empty
        // outputs from passing as equal.
        EXPECT_EQ(copy.out.size(), 40u * 30 * 3);
        EXPECT_TRUE(copy.out == flattened.out);
    }
}
