// The TIFF writer at its limits: BigTIFF past what classic offsets reach,
// strips and rows of tiles within a buffer's share of the memory budget,
// the causes of failed writes, and rows that throw.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffWriteFile.h"
#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/RgbGrayModel.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// Grey rows of a claimed size that are never delivered: the first row asked
// for records the version in the output's header (42 classic, 43 BigTIFF)
// and throws, as a damaged source does.
class HeaderProbe : public RowProviderInterface {
public:
    HeaderProbe(std::string output, int width, int height, int& version)
        : output_(std::move(output)), width_(width), height_(height), version_(version)
    {
    }
    void getNextRow(DataBuffer&) override
    {
        const Bytes header = readBytes(output_);
        if (header.size() >= 4)
            version_ = header[2] | header[3] << 8;
        throw new IMBRAException(utf16Buffer("the rows end here"));
    }
    int rowsRemaining() override { return height_; }
    Size size() override { return Size(width_, height_); }
    const DataModel& dataModel() override { return gray_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 0; }
    int rowBytes() override { return width_; }
    bool isValid() override { return true; }

private:
    std::string output_;
    int width_, height_;
    int& version_;
    RgbGrayModel gray_;
};

// The debug lines written while it lives.
class DebugLineRecord {
public:
    DebugLineRecord()
        : previous_(setDebugLineSink([this](const std::string& line) { lines.push_back(line); }))
    {
    }
    ~DebugLineRecord() { setDebugLineSink(previous_); }
    std::string last() const { return lines.empty() ? std::string() : lines.back(); }

    std::vector<std::string> lines;

private:
    DebugLineSink previous_;
};

class TiffWriteLimitsTest : public ScratchSessionTest {
protected:
    void TearDown() override
    {
        theSession()->setMemorySize(0);
        ScratchSessionTest::TearDown();
    }

    // Opens a descriptor on the file for a grey frame, tiled when tile is above 0.
    std::unique_ptr<FileWriteDescriptor> descriptorFor(const std::string& file, int width, int height, int tile)
    {
        std::unique_ptr<FileWriteDescriptor> descriptor(new FileWriteDescriptor(&codec_));
        EXPECT_TRUE(descriptor->setFileSpecifier(fileSpec(file)));
        descriptor->createImageFrame(gray_, Size(width, height));
        if (tile > 0) {
            std::unique_ptr<FormatCodecPropertyInterface> property(
                descriptor->getProperty(FormatCodecPropertyInterface::DataOrganizationProperty));
            auto* organization = dynamic_cast<FormatCodecDataOrganization*>(property.get());
            EXPECT_NE(organization, nullptr);
            if (organization) {
                organization->setOrganization(FormatCodecDataOrganization::Tiled);
                organization->FormatCodecDataOrganization::setTileSize(tile, tile);
                EXPECT_TRUE(descriptor->setProperty(organization));
            }
        }
        return descriptor;
    }

    // The message of the library exception that writing the rows throws;
    // empty when none is thrown.
    static std::string thrownBy(FileWriteDescriptor& descriptor, RowProviderInterface* rows)
    {
        try {
            descriptor.writeImageFrame(rows);
        } catch (IMBRAException* e) {
            ExceptionGuard guard(e);
            return utf8Text(e->message());
        }
        return std::string();
    }

    TiffFormatCodec codec_{2};
    RgbGrayModel gray_;
};

} // namespace

TEST_F(TiffWriteLimitsTest, ImagesPastWhatClassicOffsetsReachAreWrittenAsBigTiff)
{
    struct Case {
        const char* name;
        int width, height, tile;
        int version;
    };
    const Case cases[] = {
        // 2^32 bytes of strips.
        {"4 GB of strips", 65536, 65536, 0, 43},
        {"36 rows fewer", 65536, 65500, 0, 42},
        // 65530 x 65530 bytes are fewer than 2^32, its 256-pixel tiles 2^32.
        {"tiles padded past 4 GB", 65530, 65530, 256, 43},
        {"tiles below 4 GB", 65280, 65280, 256, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("big.tif");
        auto descriptor = descriptorFor(file, c.width, c.height, c.tile);
        int version = 0;
        // The rows' exception passes, and the file that was begun goes.
        EXPECT_EQ(thrownBy(*descriptor, new HeaderProbe(file, c.width, c.height, version)), "the rows end here");
        EXPECT_EQ(version, c.version);
        EXPECT_FALSE(fileExists(file));
    }
}

TEST_F(TiffWriteLimitsTest, ShortRowsOfTilesHoldOnlyTheImagesRows)
{
    // 600,000 x 2 pixels in 256-pixel tiles: the image's two rows are 1.2 MB,
    // a whole row of tiles would be 154 MB. A buffer's share of 8 MB holds
    // the rows; of 4 MB it does not, and that is the budget's refusal.
    const int width = 600000;
    std::vector<std::vector<unsigned char>> rows(2, std::vector<unsigned char>(width));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < width; ++c)
            rows[r][c] = static_cast<unsigned char>(c * 7 + r * 100);

    theSession()->setMemorySize(4 * 1024);
    {
        auto descriptor = descriptorFor(path("refused.tif"), width, 2, 256);
        EXPECT_EQ(thrownBy(*descriptor, new MemoryRowProvider(gray_, width, rows)),
                  "the memory budget of 4 MB is too small for this image");
    }
    EXPECT_FALSE(fileExists(path("refused.tif")));

    theSession()->setMemorySize(8 * 1024);
    {
        auto descriptor = descriptorFor(path("short.tif"), width, 2, 256);
        ASSERT_EQ(descriptor->writeImageFrame(new MemoryRowProvider(gray_, width, rows)), 1);
    }
    TIFF* tif = XTIFFOpen(path("short.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The last tile: its two lines, and nothing below them.
    std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tif)));
    const uint32_t last = TIFFNumberOfTiles(tif) - 1;
    ASSERT_GT(TIFFReadEncodedTile(tif, last, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
    const int firstColumn = static_cast<int>(last) * 256;
    EXPECT_EQ(tile[0], rows[0][firstColumn]);
    EXPECT_EQ(tile[256 + 5], rows[1][firstColumn + 5]);
    EXPECT_EQ(tile[2 * 256], 0);
    XTIFFClose(tif);
}

TEST_F(TiffWriteLimitsTest, StripsHaveFewerRowsWhereAHundredDoNotFitTheBudget)
{
    // Rows of 20,000 bytes: a buffer's share of 4 MB holds 52 of them.
    const int width = 20000, height = 600;
    std::vector<std::vector<unsigned char>> rows(height, std::vector<unsigned char>(width));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            rows[r][c] = static_cast<unsigned char>(c + r);
    for (int megabytes : {0, 4}) {
        SCOPED_TRACE(megabytes);
        theSession()->setMemorySize(megabytes * 1024);
        {
            auto descriptor = descriptorFor(path("strips.tif"), width, height, 0);
            ASSERT_EQ(descriptor->writeImageFrame(new MemoryRowProvider(gray_, width, rows)), 1);
        }
        TIFF* tif = XTIFFOpen(path("strips.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t rowsPerStrip = 0;
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        EXPECT_EQ(rowsPerStrip, megabytes == 0 ? 100u : 52u);
        std::vector<unsigned char> line(width);
        for (int r : {0, 51, 52, 599}) {
            ASSERT_EQ(TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(r), 0), 1);
            EXPECT_EQ(line, rows[r]) << r;
        }
        XTIFFClose(tif);
    }
}

TEST_F(TiffWriteLimitsTest, AFailedWriteNamesTheSystemsCause)
{
    // /dev/full refuses every byte as a full disk does.
    struct Target {
        std::string file;
        const char* cause;
    } targets[] = {{"/dev/full", "no space left on device"},
                   {path("missing/out.tif"), "No such file or directory"}};
    for (const Target& target : targets) {
        SCOPED_TRACE(target.file);
        DebugLineRecord record;
        FileWriteDescriptor descriptor(&codec_);
        if (descriptor.setFileSpecifier(fileSpec(target.file))) {
            descriptor.createImageFrame(gray_, Size(1000, 600));
            std::vector<std::vector<unsigned char>> rows(600, std::vector<unsigned char>(1000, 9));
            EXPECT_EQ(descriptor.writeImageFrame(new MemoryRowProvider(gray_, 1000, rows)), 0);
        }
        EXPECT_EQ(record.last(), target.cause);
    }
    EXPECT_TRUE(fileExists("/dev/full"));
}
