// The engine facade end to end: start-up, opening images of the TIFF codec,
// the queries, the format checks, releasing images from several threads,
// and shut-down.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include "facade/DebugOutput.h"
#include "facade/ImbraImage.h"
#include "facade/ImbraImageEngine.h"
#include "facade/RasterInfo.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "platform/host/HostTemporaryFolder.h"
#include "tests/support/FileBytes.h"

using namespace Lumora;
using lumora_test::writeText;

namespace {

// The tests share one folder, made when the suite starts and removed when it ends, so each must
// use file names of its own. The files are written with libtiff and libgeotiff directly and not
// with the library's writer, so the engine is checked against an independent source.
class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer, so that the folder is made when the suite starts and not during static
        // initialisation.
        folder_ = new std::filesystem::path(HostTemporaryFolder::NewPrivateFolder("engine-tests-"));
    }
    static void TearDownTestSuite()
    {
        // With an error code remove_all does not throw for file system errors, so a failed
        // clean-up cannot fail the suite.
        std::error_code ignored;
        std::filesystem::remove_all(*folder_, ignored);
        delete folder_;
    }

    static std::string path(const std::string& name) { return (*folder_ / name).string(); }

    // A grey or palette TIFF, tiled or not, optionally with a north-up GeoTIFF
    // reference (upper-left corner, pixel size, EPSG code).
    static std::string writeTiff(const std::string& name, uint32_t width, uint32_t height, bool palette, uint32_t tile,
                                 bool geo)
    {
        const std::string file = path(name);
        // XTIFFOpen makes the GeoTIFF tags known to libtiff; with plain TIFFOpen, setting the
        // pixel scale and tie points below would be refused as unknown tags.
        TIFF* tif = XTIFFOpen(file.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // Three tables of 256 entries follow one another: red, green, blue. TIFF colour maps hold
        // 16-bit values, and the factor 257 stretches 0 to 255 onto 0 to 65535 exactly. Red rises
        // while green falls, so entry 10 is (2570, 62965, 0).
        std::vector<uint16_t> map(768);
        for (int i = 0; i < 256; ++i) {
            map[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
            map[static_cast<size_t>(256 + i)] = static_cast<uint16_t>((255 - i) * 257);
            map[static_cast<size_t>(512 + i)] = 0;
        }
        if (palette)
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        if (geo) {
            const double scale[3] = {2.5, 2.5, 0};
            // Ties pixel (0, 0) to the point (440000, 3750000). The scale is positive both ways,
            // and rows run downwards from that point.
            const double tie[6] = {0, 0, 0, 440000, 3750000, 0};
            TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
            TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
            // The key handle works on the open TIFF. GTIFWriteKeys puts the keys into its tags, so
            // it must run before the file is closed; GTIFFree gives back the handle and leaves the
            // TIFF open.
            GTIF* gtif = GTIFNew(tif);
            GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
            // With pixels as areas the tie point is the outer corner of the first pixel, so
            // readers apply no shift of half a pixel.
            GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
            GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32611);
            GTIFWriteKeys(gtif);
            GTIFFree(gtif);
        }
        // Holds one whole tile, or one row when tile is 0, at one byte per pixel. The same content
        // is written again for each tile or row, since these tests look at the layout and not at
        // the pixels.
        std::vector<uint8_t> pixels(static_cast<size_t>(tile ? tile * tile : width));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7);
        if (tile) {
            // The tile size has to be set before the first tile is written. TIFF requires
            // multiples of 16, as with the 128 and 256 used here.
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
            // Tiles at the right and lower edges are written in full and reach beyond the picture:
            // 1200 x 700 with tiles of 256 takes 5 x 3 = 15 tiles.
            for (uint32_t y = 0; y < height; y += tile)
                for (uint32_t x = 0; x < width; x += tile)
                    TIFFWriteTile(tif, pixels.data(), x, y, 0, 0);
        } else {
            // Rows are written from top to bottom, as compressed strips need. A height of 40 gives
            // strips of 16, 16 and 8 rows.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
            for (uint32_t y = 0; y < height; ++y)
                TIFFWriteScanline(tif, pixels.data(), y, 0);
        }
        // Closing writes the directory with the tags, so the file can be read only after this.
        XTIFFClose(tif);
        return file;
    }

    static std::filesystem::path* folder_;
};

// Null until SetUpTestSuite has run; path() and writeTiff() must not be called before that.
std::filesystem::path* EngineTest::folder_ = nullptr;

TEST_F(EngineTest, startsOnceWithEveryCodecRegistered)
{
    ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ImbraImageEngine::GetIEInstance(), engine);
    // Kept for comparison, because the number of codecs depends on the build and on what other
    // tests have added. Asking for the engine again must not register them twice.
    const int registered = Imbra::theSession()->numberOfCodecs();
    EXPECT_GE(registered, 1);
    ImbraImageEngine::GetIEInstance();
    EXPECT_EQ(Imbra::theSession()->numberOfCodecs(), registered);
}

TEST_F(EngineTest, opensAGeoTiffWithItsTilingAndGeoReference)
{
    ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
    const std::string file = writeTiff("geo.tif", 1200, 700, false, 256, true);
    std::unique_ptr<ImbraImage> image = engine->ReadImageFile(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(engine->GetWidth(*image), 1200);
    EXPECT_EQ(engine->GetHeight(*image), 700);
    EXPECT_EQ(engine->GetTileWidth(*image), 256);
    EXPECT_EQ(engine->GetTileHeight(*image), 256);
    EXPECT_TRUE(image->IsTiledGeoTiff);
    EXPECT_EQ(engine->GetImageFormat(*image), "Tiff");
    EXPECT_EQ(engine->GetColorType(*image), ColorType::GrayModel);
    EXPECT_EQ(engine->GetPixelType(*image), PixelType::Gray);
    EXPECT_EQ(engine->GetBitsPerPixel(*image), BitsPerPixel::B8);
    EXPECT_EQ(engine->GetBitsUsedPerPixel(*image), 8);
    ASSERT_TRUE(image->GeoReference().has_value());
    EXPECT_DOUBLE_EQ(image->GeoReference()->X(), 440000);
    // The file gives the upper-left corner but the engine reports the lower-left one: 3750000 -
    // 700 x 2.5 = 3748250.
    EXPECT_DOUBLE_EQ(image->GeoReference()->Y(), 3750000 - 700 * 2.5);
    EXPECT_DOUBLE_EQ(image->GeoReference()->ScaleX(), 2.5);
    EXPECT_DOUBLE_EQ(image->GeoReference()->ScaleY(), 2.5);
    EXPECT_DOUBLE_EQ(image->GeoReference()->Rotation(), 0);
    image->Release();
    // Release clears the pointer, which is how the second call can tell that there is nothing left
    // to give back.
    EXPECT_EQ(image->m_image, nullptr);
    image->Release();
}

TEST_F(EngineTest, paletteStripsWithoutGeoReference)
{
    ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
    // A tile size of 0 makes the writer use strips.
    std::unique_ptr<ImbraImage> image = engine->ReadImageFile(writeTiff("palette.tif", 90, 40, true, 0, false));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->IsTiledGeoTiff);
    EXPECT_FALSE(image->GeoReference().has_value());
    EXPECT_EQ(engine->GetColorType(*image), ColorType::PalettedRgbModel);
    EXPECT_EQ(engine->GetPixelType(*image), PixelType::PalettedRgb);
    // The 8 bits are those of the palette index, not of the colour it stands for.
    EXPECT_EQ(engine->GetBitsPerPixel(*image), BitsPerPixel::B8);
    image->Release();
}

TEST_F(EngineTest, filesNoCodecDecodesGiveNullWithoutADebugLine)
{
    ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
    std::vector<std::string> lines;
    // The sink refers to the local list, so the previous one must be back before the list goes
    // away. The checks in between are EXPECTs, which do not leave the test early and skip that
    // step.
    DebugSink previous = SetDebugSink([&](const std::string& line) { lines.push_back(line); });
    writeText(path("text.tif"), "not an image\n");
    writeText(path("empty.tif"), "");
    EXPECT_EQ(engine->ReadImageFile(path("text.tif")), nullptr);
    EXPECT_EQ(engine->ReadImageFile(path("empty.tif")), nullptr);
    // No file of this name is written, so this covers a path that does not exist, beside the
    // unsuitable and the empty file.
    EXPECT_EQ(engine->ReadImageFile(path("missing.tif")), nullptr);
    EXPECT_EQ(engine->ReadImageFile(""), nullptr);
    SetDebugSink(previous);
    EXPECT_TRUE(lines.empty());
}

// A codec that claims files beginning with "REFUSE1" and then cannot open
// them, so that the read descriptor reports an error.
class RefusingCodec : public Imbra::ImageFormatCodec {
public:
    void codecVersion(int& a, int& b, int& c) const override { a = b = c = 1; }
    // Reports the version of the interface this test is built with, so the codec matches the
    // session it is added to.
    void apiVersion(int& major, int& minor) const override { interfaceApiVersion(major, minor); }
    int capabilities() const override { return ReadsFiles; }
    bool canCreateFile(const Imbra::FileSpecifier&) const override { return false; }
    bool hasWeakSignature() const override { return false; }
    bool usesCompanionFiles() const override { return false; }
    bool reservedQuery() const override { return false; }
    bool supportsAccess(int) const override { return false; }
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier, const Imbra::StringBuffer*) const override
    {
        return false;
    }
    int numberOfExtensions() const override { return 0; }
    void extension(int, Imbra::StringBuffer&) const override {}
    bool formatName(Imbra::StringBuffer&) const override { return false; }
    bool formatDescription(Imbra::StringBuffer&) const override { return false; }
    void formatNotes(Imbra::StringBuffer&) const override {}
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file, Imbra::CompanionFileResolverInterface*) const override
    {
        // Seven bytes are compared, and the count is checked first, so a shorter file is simply
        // not claimed.
        char head[8] = {};
        if (FILE* f = std::fopen(Imbra::utf8Text(file.path()).c_str(), "rb")) {
            const size_t n = std::fread(head, 1, 7, f);
            std::fclose(f);
            if (n == 7 && std::string(head, 7) == "REFUSE1")
                return Decodable;
        }
        return NotThisFormat;
    }
    bool isCompatibleDataModel(const Imbra::DataModel&, Imbra::Size) const override { return false; }
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier&,
                                                    Imbra::CompanionFileResolverInterface*) const override
    {
        // Having claimed the file, the codec yields no reader for it. This is the step that turns
        // a recognised file into a descriptor error.
        return nullptr;
    }
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier&) const override { return nullptr; }
    Imbra::WriteImageFileInterface* newWriteImageFile() const override { return nullptr; }
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface&) const override
    {
        return nullptr;
    }
};

TEST_F(EngineTest, descriptorErrorsGiveNullAndOneDebugLine)
{
    ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
    // Static, because the session is given its address and lives on after this test. The codec
    // stays registered for later tests, which it does not disturb, as it claims just the files
    // with its own signature.
    static RefusingCodec refusing;
    Imbra::theSession()->addCodec(&refusing);
    writeText(path("refused.img"), "REFUSE1 and more");
    std::vector<std::string> lines;
    DebugSink previous = SetDebugSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(engine->ReadImageFile(path("refused.img")), nullptr);
    SetDebugSink(previous);
    // One line exactly: unlike a file that no codec claims, which gives null silently, a claimed
    // file that cannot be opened is reported.
    EXPECT_EQ(lines, std::vector<std::string>{"Error opening file - Unknown format"});
}

TEST_F(EngineTest, fileAndWorldFileExtensions)
{
    // The check takes the extension with its dot and ignores case. It compares the whole text, so
    // .tiff does not pass as .tif, and image and world file extensions are kept apart.
    EXPECT_TRUE(ImbraImageEngine::IsValidFileFormat(".tif"));
    EXPECT_TRUE(ImbraImageEngine::IsValidFileFormat(".TiF"));
    EXPECT_FALSE(ImbraImageEngine::IsValidFileFormat("tif"));
    EXPECT_FALSE(ImbraImageEngine::IsValidFileFormat(".tiff"));
    EXPECT_FALSE(ImbraImageEngine::IsValidFileFormat(".jgw"));
    EXPECT_TRUE(ImbraImageEngine::IsValidWorldFileFormat(".JGW"));
    EXPECT_TRUE(ImbraImageEngine::IsValidWorldFileFormat(".tfw"));
    EXPECT_FALSE(ImbraImageEngine::IsValidWorldFileFormat(".tif"));
}

TEST_F(EngineTest, rasterInfoKeepsItsTexts)
{
    RasterInfo empty;
    EXPECT_TRUE(empty.ImagePath().empty());
    // The texts are stored as given. A malformed geo-reference is not noticed here but when a
    // conversion reads it.
    RasterInfo entry("a", "/b/a.tif", "1 2 3 4 0");
    EXPECT_EQ(entry.ImageName(), "a");
    EXPECT_EQ(entry.ImagePath(), "/b/a.tif");
    EXPECT_EQ(entry.GeoReference(), "1 2 3 4 0");
}

// Host threads open and release images at the same time.
TEST_F(EngineTest, concurrentReadsAndReleases)
{
    ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
    const std::string tiled = writeTiff("many-tiled.tif", 600, 600, false, 128, true);
    const std::string strips = writeTiff("many-strips.tif", 300, 200, true, 0, false);
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write to the same element and no lock is needed.
    // The vector has its full size before the first thread starts, so its elements do not move.
    std::vector<int> opened(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Each thread alternates between the two files, so tiled and stripped images are open
            // side by side, 48 openings in all.
            for (int i = 0; i < 8; ++i) {
                std::unique_ptr<ImbraImage> image = engine->ReadImageFile(i % 2 ? tiled : strips);
                if (image && engine->GetWidth(*image) > 0)
                    ++opened[static_cast<size_t>(t)];
                // The image is released before its unique_ptr deletes the object at the end of the
                // round.
                if (image)
                    image->Release();
            }
        });
    // Joining comes before the counters are read, which makes the threads' writes visible here.
    for (auto& thread : threads)
        thread.join();
    for (int count : opened)
        EXPECT_EQ(count, 8);
    // The count covers the whole session, so an image left unreleased by an earlier test in the
    // process would show up here as well.
    EXPECT_EQ(Imbra::theSession()->imageCount(), 0);
}

// Shut-down, then an image released afterwards; in a child process, since
// the engine stays shut down for the rest of its process.
TEST_F(EngineTest, releasesAfterShutDownAreHarmless)
{
    // Written before the child starts, so the child has only to open it.
    const std::string file = writeTiff("late.tif", 64, 64, false, 0, false);
    // Each step has its own exit code, so a failure tells where it happened: 3 for an image that
    // did not open, 4 for a session still open after Dispose, 5 for an image pointer not cleared
    // or a different engine returned. The second Dispose checks that shutting down twice does no
    // harm. _exit ends the child without running exit handlers or static destructors, so the
    // result depends on these steps alone.
    EXPECT_EXIT(
        {
            ImbraImageEngine* engine = ImbraImageEngine::GetIEInstance();
            std::unique_ptr<ImbraImage> image = engine->ReadImageFile(file);
            if (!image)
                std::exit(3);
            engine->Dispose();
            if (ImbraImageEngine::IsSessionOpen())
                std::exit(4);
            image->Release();
            if (image->m_image || ImbraImageEngine::GetIEInstance() != engine)
                std::exit(5);
            engine->Dispose();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
