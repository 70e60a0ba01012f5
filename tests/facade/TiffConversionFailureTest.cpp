// Conversions that fail: each refusal names its cause as the conversion's
// last debug line, the exceptions of a damaged source reach the caller as
// the library's own, and no output is left behind.

#include <memory>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "facade/TiffConversion.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel32f.h"
#include "tests/facade/FacadeTestSupport.h"
#include "tests/support/PnmImage.h"

using namespace FacadeTesting;
using namespace Lumora;

namespace {

// The debug lines written while it lives.
class DebugLineRecord {
public:
    // The lambda holds this, and setDebugLineSink hands back the sink it replaces, which is kept
    // for the destructor. lines is declared before previous_, so it is already built when the
    // first line can arrive; keep that order.
    DebugLineRecord()
        : previous_(Imbra::setDebugLineSink([this](const std::string& line) { lines.push_back(line); }))
    {
    }
    // The old sink goes back before lines is destroyed, so no later line is pushed into a dead
    // vector.
    ~DebugLineRecord() { Imbra::setDebugLineSink(previous_); }
    // With no line written this gives an empty string, which fails the comparison with a cause;
    // back() on an empty vector would be undefined.
    std::string last() const { return lines.empty() ? std::string() : lines.back(); }

    std::vector<std::string> lines;

private:
    Imbra::DebugLineSink previous_;
};

// A memory file system of a few kilobytes, mounted while it lives (when the
// test may mount one).
class SmallMount {
public:
    explicit SmallMount(const std::string& folder) : folder_(folder)
    {
        // Mounting needs an existing folder and the right privileges. A failure is only noted in
        // mounted_, so that the test can skip instead of failing.
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallMount()
    {
        // Only a mount made here is undone. As a local of the test body the object is destroyed
        // before the fixture's TearDown runs.
        if (mounted_)
            ::umount(folder_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

class TiffConversionFailureTest : public FacadeTest {
protected:
    std::unique_ptr<Imbra::Image> imageOf(const Imbra::DataModel& model, int width, int height)
    {
        // Zero samples, in rows as long as rowBytes gives for the model: these tests look at
        // causes and leftover files, not at pixel values.
        const std::vector<std::vector<unsigned char>> rows(
            static_cast<size_t>(height),
            std::vector<unsigned char>(static_cast<size_t>(Imbra::rowBytes(width, model.dataType())), 0));
        return std::make_unique<Imbra::Image>(new MemoryRowProvider(model, width, rows),
                                              Imbra::DataModel::TileChosenByImage);
    }
};

} // namespace

TEST_F(TiffConversionFailureTest, EachRefusalNamesItsCause)
{
    Imbra::RgbGrayModel gray;
    const Imbra::DataModel signed16(Imbra::DataModel::SignedInteger, Imbra::DataModel::SixteenBit, 16);
    Imbra::RgbModel32f floatRgb;
    TiffConversionRequest plain, oddTiles, half;
    oddTiles.tiled = true;
    // 100 is 6 x 16 + 4 while 96 is 6 x 16, so the width alone breaks the rule of 16.
    oddTiles.tileWidth = 100;
    oddTiles.tileHeight = 96;
    half.resolutionFactor = 0.5;
    // The table points to the models above, so they must live as long as it does.
    const struct {
        const char* name;
        const Imbra::DataModel* model;
        TiffConversionRequest request;
        std::string out;
        const char* cause;
    } cases[] = {
        {"tiles of 100 x 96", &gray, oddTiles, "odd.tif", "tile sizes must be multiples of 16"},
        {"signed samples halved", &signed16, half, "signed.tif", "signed 16-bit samples cannot be resampled"},
        {"float RGB", &floatRgb, plain, "float.tif", "floating-point RGB cannot be written to TIFF"},
        {"a folder that is not there", &gray, plain, "missing/out.tif", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = imageOf(*c.model, 40, 30);
        // A new record for each case, made after the image, so that last() cannot return a line
        // from an earlier case or from building the image.
        DebugLineRecord record;
        EXPECT_FALSE(convertImageToTiff(*image, path(c.out), c.request));
        EXPECT_EQ(record.last(), c.cause);
        EXPECT_FALSE(fileExists(path(c.out)));
    }
}

TEST_F(TiffConversionFailureTest, AFullDiskIsNamedAndLeavesNoFile)
{
    const std::string folder = path("small");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    SmallMount mount(folder);
    if (!mount.mounted())
        GTEST_SKIP() << "no memory file system can be mounted here (root's privileges are needed)";
    Imbra::RgbGrayModel gray;
    // 400 x 400 grey pixels of one byte take 160,000 bytes against the 65,536 of the mount, so the
    // write runs out of room both in strips and in tiles.
    auto image = imageOf(gray, 400, 400);
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "strips");
        TiffConversionRequest request;
        request.tiled = tiled;
        request.tileWidth = request.tileHeight = 64;
        DebugLineRecord record;
        EXPECT_FALSE(convertImageToTiff(*image, folder + "/out.tif", request));
        EXPECT_EQ(record.last(), "no space left on device");
        EXPECT_FALSE(fileExists(folder + "/out.tif"));
    }
}

TEST_F(TiffConversionFailureTest, ADamagedSourceThrowsTheLibrarysExceptionAndLeavesNoFile)
{
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // Grey with a fine texture, so that the data lies all through the file:
    // a PNG cut at three quarters, whose rows fail while the output is
    // written, and a JPEG whose scan holds markers libjpeg refuses, decoded
    // on a worker in bands.
    int status = -1;
    // The fixed seed gives the same noise on each run, so the damage below falls on the same kind
    // of data.
    commandText("convert -size 2048x2048 gradient:black-white -seed 3 -attenuate 0.3 +noise Uniform "
                "-colorspace gray -depth 8 '" + path("whole.png") + "'",
                &status);
    ASSERT_EQ(status, 0);
    commandText("convert '" + path("whole.png") + "' -quality 90 '" + path("whole.jpg") + "'", &status);
    ASSERT_EQ(status, 0);
    Bytes png = readBytes(path("whole.png"));
    // The first three quarters keep the PNG's header, so the image still opens and fails only once
    // the later rows are read.
    png.resize(png.size() * 3 / 4);
    writeBytes(path("cut.png"), png);
    Bytes jpeg = readBytes(path("whole.jpg"));
    const size_t scan = std::string(jpeg.begin(), jpeg.end()).rfind("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // Starting at the middle leaves the JPEG's headers intact. The bound at + 2 < size keeps both
    // writes inside the buffer and never touches the last byte.
    for (size_t at = jpeg.size() / 2; at + 2 < jpeg.size(); at += 997) {
        jpeg[at] = 0xFF;
        jpeg[at + 1] = 0xC9;
    }
    writeBytes(path("damaged.jpg"), jpeg);
    for (const char* source : {"cut.png", "damaged.jpg"})
        for (bool tiled : {false, true}) {
            SCOPED_TRACE(std::string(source) + (tiled ? " tiled" : " strips"));
            TiffConversionRequest request;
            request.tiled = tiled;
            request.tileWidth = request.tileHeight = 256;
            Imbra::FileReadDescriptor descriptor(fileSpec(path(source)));
            // Built outside the try, so the source must still open: only an exception from the
            // conversion itself counts as thrown.
            Imbra::Image image(descriptor, Imbra::DataModel::TileChosenByImage);
            bool thrown = false;
            try {
                convertImageToTiff(image, path("out.tif"), request);
            } catch (Imbra::IMBRAException* e) {
                // The library throws its exceptions as pointers, hence the catch by pointer; the
                // guard takes charge of it for the rest of the block.
                Imbra::ExceptionGuard guard(e);
                thrown = true;
            }
            // A conversion that merely returned false would fail here: damage in the source is
            // reported by exception, unlike the refusals above.
            EXPECT_TRUE(thrown);
            EXPECT_FALSE(fileExists(path("out.tif")));
        }
}
