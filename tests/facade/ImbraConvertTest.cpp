// The raster catalogue over TIFF entries made by the library's own writers:
// copies and their names, world files, the configuration with its extent,
// sub-sampling, bitonal merging with OR and AND, and refused input.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/ImbraConvert.h"
#include "facade/ImbraImageEngine.h"
#include "facade/RasterInfo.h"
#include "facade/TiffConversion.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/Xml.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbGrayModel.h"
#include "platform/host/GeoReference.h"
#include "platform/host/HostTemporaryFolder.h"
#include "platform/host/NumberText.h"
#include "tests/facade/FacadeTestSupport.h"

using namespace FacadeTesting;
using namespace Lumora;

namespace {

using Bits = std::vector<std::vector<int>>;   // [row][column], 0 or 1

// Each test runs in a folder of its own. Source TIFFs lie directly in it, while its subfolder temp
// is set as the host's temporary folder, where the tests expect the copies, world files and
// config.xml of a conversion. The writers turn pictures in memory into source files, and readBits
// turns a copy back into bits, so that a test can compare the pixels before and after a
// conversion.
class ImbraConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine is asked for first, so that its session, with the codecs registered in it, is
        // up before a test writes or reads a TIFF.
        engine_ = ImbraImageEngine::GetIEInstance();
        folder_ = HostTemporaryFolder::NewPrivateFolder("catalogue-test-");
        HostTemporaryFolder::SetPath(folder_ / "temp");
        std::filesystem::create_directory(folder_ / "temp");
    }
    void TearDown() override
    {
        // The temporary path is a static setting that outlives the fixture. It is taken back
        // before the folder is deleted, so that later code in the process is not sent to a folder
        // that is gone.
        HostTemporaryFolder::SetPath("");
        std::filesystem::remove_all(folder_);
    }

    // A TIFF of the rows written with the library's own writer.
    std::string writeTiff(const std::string& name, const Imbra::DataModel& model, int width,
                          std::vector<std::vector<unsigned char>> rows)
    {
        // Sources are written beside temp and not into it, which keeps them apart from what a
        // conversion puts there.
        const std::string file = (folder_ / name).string();
        Imbra::Image image(new MemoryRowProvider(model, width, std::move(rows)), Imbra::DataModel::TileChosenByImage);
        TiffConversionRequest request;
        // An EXPECT is used because the ASSERT macros return without a value and so cannot stand
        // in a function that returns a string. After a failure the path is still returned, and the
        // test goes on with it.
        EXPECT_TRUE(convertImageToTiff(image, file, request));
        return file;
    }
    std::string writeBitonal(const std::string& name, const Bits& bits)
    {
        Imbra::BitonalModel model;
        // The first row sets the width, so bits needs at least one row, and the others must be as
        // long, since the lambda reads bits[r][c] for each column below that width.
        const int width = static_cast<int>(bits[0].size());
        return writeTiff(name, model, width,
                         rowsOf(model, width, static_cast<int>(bits.size()), [&](int r, int c) { return bits[r][c]; }));
    }
    std::string writeGray(const std::string& name, int width, int height)
    {
        Imbra::RgbGrayModel model;
        // The value rises by 1 per column and 3 per row: row 2, column 5 holds 11. The mask keeps
        // larger sums within one byte, so that 256 becomes 0.
        return writeTiff(name, model, width, rowsOf(model, width, height, [](int r, int c) { return (r * 3 + c) & 255; }));
    }

    // The bits of a bitonal TIFF read back by the library.
    Bits readBits(const std::filesystem::path& file)
    {
        Imbra::FileReadDescriptor reader(
            Imbra::FileSpecifier(Imbra::utf16Buffer(file.string()), Imbra::FileSpecifier::FilePath));
        std::unique_ptr<Imbra::RowProviderInterface> rows(reader.newRowProvider());
        // Stays empty when no row provider can be made. Comparing it with an expected picture then
        // fails as a normal test failure instead of ending in a null dereference.
        Bits bits;
        if (!rows)
            return bits;
        // One buffer of packed bits serves for the rows in turn. Its content is overwritten by the
        // next getNextRow, so the bits are copied into a line of their own first.
        Imbra::DataBuffer row(rows->rowBytes());
        const int width = rows->size().width;
        while (rows->rowsRemaining() > 0) {
            rows->getNextRow(row);
            std::vector<int> line;
            // The leftmost pixel is the highest bit of its byte, as rowsOf packs it. Column 10
            // lies in byte 1 and is shifted right by 7 - 2 = 5 places.
            for (int c = 0; c < width; ++c)
                line.push_back((row.data()[c / 8] >> (7 - c % 8)) & 1);
            bits.push_back(line);
        }
        return bits;
    }

    // x and y are the lower-left corner, and sx and sy the size of a pixel; the rotation is 0. For
    // a 40 x 20 image, geoText(1000, 2000, 2, 3) covers x from 1000 to 1080 and y from 2000 to
    // 2060.
    std::string geoText(double x, double y, double sx, double sy) { return GeoReference(x, y, sx, sy, 0).GeoRefString(); }

    ImbraImageEngine* engine_ = nullptr;
    std::filesystem::path folder_;
};

// Repeatable noise from a linear congruential generator: the same size and seed give the same bits
// in each run, so a failure can be reproduced.
Bits pattern(int width, int height, int seed)
{
    Bits bits(height, std::vector<int>(width));
    // Adding 1 keeps seed 0 from starting at state 0. The arithmetic is unsigned, so the overflow
    // in the loop wraps by definition.
    unsigned state = 977u * static_cast<unsigned>(seed + 1);
    for (auto& row : bits)
        for (int& b : row) {
            state = state * 1103515245u + 12345u;
            // Bit 16 is taken because the low bits of such a generator repeat after a few steps;
            // bit 0 merely alternates, which would give stripes.
            b = (state >> 16) & 1;
        }
    return bits;
}

// A null node is accepted, so lookups can be nested: a missing parent is reported as a failure of
// the child too. The result is then null, so a caller that reads text() directly relies on the
// child being there.
const Imbra::XmlNode* child(const Imbra::XmlNode* node, const char* name)
{
    const Imbra::XmlNode* found = node ? Imbra::xmlChild(node, name) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
}

double number(const Imbra::XmlNode* node, const char* name)
{
    // NaN equals no number, so a missing element makes the caller's comparison fail, where a start
    // value of 0 could match an expected 0.
    double value = std::nan("");
    const Imbra::XmlNode* n = child(node, name);
    if (n)
        parseNumberText(n->text(), value);
    return value;
}

} // namespace

TEST_F(ImbraConvertTest, EachEntryGetsACopyAWorldFileAndAPlaceInTheConfiguration)
{
    const std::string a = writeGray("a.tif", 40, 20);
    const std::string b = writeGray("b.tif", 30, 10);
    const std::string c = writeGray("c.tif", 10, 10);
    // The three entries set different edges of the common extent. The first covers x 1000 to 1080
    // and y 2000 to 2060, the second x 900 to 930 and y 2100 to 2110, and the third, without a
    // reference, 0 to 10 both ways. The largest x therefore comes from the first, the largest y
    // from the second and both minima from the third.
    const std::vector<RasterInfo> rasters = {
        RasterInfo("first", a, geoText(1000, 2000, 2, 3)),
        RasterInfo("second", b, geoText(900, 2100, 1, 1)),
        RasterInfo("third", c, ""),   // no geo-reference anywhere: the default
    };
    // The configuration is expected to take its Name from the authority code in this text and its
    // Description from the name of the coordinate system.
    const std::string wkt = "PROJCS[\"NAD83 / UTM zone 10N\",AUTHORITY[\"EPSG\",\"26910\"]]";
    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    const std::filesystem::path config = convert.ConvertData(rasters, wkt, 1.0, ImbraConvert::OVERLAPNONE, copies, worlds);

    ASSERT_EQ(copies.size(), 3u);
    ASSERT_EQ(worlds.size(), 3u);
    const std::string first = copies[0].filename().string();
    ASSERT_EQ(first.rfind("ImageCatalogTempFile", 0), 0u);
    // The prefix is 20 characters long, so the number starts at index 20. It is read from the
    // first copy and not assumed to be 0, because earlier conversions in the same process have
    // moved the counter on.
    const int n = std::stoi(first.substr(20));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copies[i], folder_ / "temp" / ("ImageCatalogTempFile" + std::to_string(n + i) + ".tif"));
        const TiffFacts facts = tiffFacts(copies[i].string());
        EXPECT_TRUE(facts.tiled);
        // The copy is tiled even though the whole picture is smaller than one tile.
        EXPECT_EQ(facts.tileWidth, 128u);
        // Must be an ASSERT, since the next lines dereference the optional.
        ASSERT_TRUE(worlds[i]);
        EXPECT_EQ(worlds[i]->extension(), ".tpw");
        EXPECT_EQ(worlds[i]->parent_path(), folder_ / "temp");
        EXPECT_TRUE(fileExists(worlds[i]->string()));
    }
    EXPECT_EQ(tiffFacts(copies[0].string()).width, 40u);

    // The world file of the first entry: top edge 2000 + 3 x 20.
    std::ifstream world(worlds[0]->string());
    std::vector<double> numbers;
    for (double v; world >> v;)
        numbers.push_back(v);
    ASSERT_EQ(numbers.size(), 6u);
    // A world file places the centre of the upper-left pixel, not its corner: 1000 + 2 / 2 = 1001
    // across, and half a pixel of height 3 below the top edge, 2060 - 1.5 = 2058.5.
    EXPECT_DOUBLE_EQ(numbers[4], 1001);
    EXPECT_DOUBLE_EQ(numbers[5], 2060 - 1.5);

    EXPECT_EQ(config, folder_ / "temp" / "config.xml");
    // xmllint checks that the file is well-formed independently of the library's own parser, which
    // reads it next.
    commandOutput("xmllint --noout '" + config.string() + "'");
    std::ifstream in(config);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Imbra::XmlDocument* document = Imbra::xmlParseString(text.c_str(), static_cast<int>(text.size()));
    const Imbra::XmlNode* context = Imbra::xmlGetPath(document, {{"SpatialContexts", 0}, {"SpatialContext", 0}});
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(child(context, "Name")->text(), "26910");
    EXPECT_EQ(child(context, "Description")->text(), "NAD83 / UTM zone 10N");
    EXPECT_EQ(child(context, "CoordinateSystemWkt")->text(), wkt);
    const Imbra::XmlNode* envelope = child(context, "Extent");
    // The default geo-reference (0, 0, 1, 1) of the third entry is included.
    EXPECT_DOUBLE_EQ(number(envelope, "MinX"), 0);
    EXPECT_DOUBLE_EQ(number(envelope, "MinY"), 0);
    EXPECT_DOUBLE_EQ(number(envelope, "MaxX"), 1080);
    EXPECT_DOUBLE_EQ(number(envelope, "MaxY"), 2110);
    // The number beside each name is a zero-based index among equally named elements, so 1 picks
    // the second Image.
    const Imbra::XmlNode* second = Imbra::xmlGetPath(document, {{"Images", 0}, {"Image", 1}});
    ASSERT_NE(second, nullptr);
    // The name joins the entry's own name to the file's extension; neither b.tif nor the name of
    // the temporary copy appears in it.
    EXPECT_EQ(child(second, "Name")->text(), "second.tif");
    EXPECT_DOUBLE_EQ(number(child(second, "GeoReference"), "X"), 900);
    // The nodes read above belong to the document, so it is freed only after the last of them has
    // been used.
    Imbra::xmlFree(document);

    // The next conversion goes on counting.
    std::vector<std::filesystem::path> more;
    std::vector<std::optional<std::filesystem::path>> moreWorlds;
    // The first call used the numbers n to n + 2 for its three copies, so this single copy gets n
    // + 3.
    convert.ConvertData({rasters[0]}, wkt, 1.0, ImbraConvert::OVERLAPNONE, more, moreWorlds);
    EXPECT_EQ(more[0].filename().string(), "ImageCatalogTempFile" + std::to_string(n + 3) + ".tif");
}

TEST_F(ImbraConvertTest, SubSampledCopiesKeepTheExtentOfTheirSources)
{
    // The width is odd on purpose: 41 / 2 = 20.5 is cut to 20, so the last source column has no
    // place in the copy and must not count in the extent.
    const std::string a = writeGray("a.tif", 41, 20);
    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    const auto config = convert.ConvertData({RasterInfo("a", a, geoText(100, 200, 1, 1))}, "", 2.0,
                                            ImbraConvert::OVERLAPNONE, copies, worlds);
    const TiffFacts facts = tiffFacts(copies[0].string());
    EXPECT_EQ(facts.width, 20u);
    EXPECT_EQ(facts.height, 10u);

    std::ifstream in(config);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Imbra::XmlDocument* document = Imbra::xmlParseString(text.c_str(), static_cast<int>(text.size()));
    const Imbra::XmlNode* envelope =
        Imbra::xmlGetPath(document, {{"SpatialContexts", 0}, {"SpatialContext", 0}, {"Extent", 0}});
    ASSERT_NE(envelope, nullptr);
    // 20 copy pixels of 2: the 40 source pixels the copy covers.
    EXPECT_DOUBLE_EQ(number(envelope, "MaxX"), 140);
    // The height divides evenly: 10 copy rows of 2 units on top of 200 give 220.
    EXPECT_DOUBLE_EQ(number(envelope, "MaxY"), 220);
    const Imbra::XmlNode* geo = Imbra::xmlGetPath(document, {{"Images", 0}, {"Image", 0}, {"GeoReference", 0}});
    // The reference describes the copy and not the source, so a pixel of 1 unit sub-sampled by 2
    // is recorded as 2 units wide.
    EXPECT_DOUBLE_EQ(number(geo, "ScaleX"), 2);
    EXPECT_DOUBLE_EQ(number(geo, "ScaleY"), 2);
    Imbra::xmlFree(document);

    std::ifstream world(worlds[0]->string());
    std::vector<double> numbers;
    for (double v; world >> v;)
        numbers.push_back(v);
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_DOUBLE_EQ(numbers[0], 2);
    // The top edge is 220 and a copy pixel is 2 high, so its centre lies at 219.
    EXPECT_DOUBLE_EQ(numbers[5], 220 - 1);
}

TEST_F(ImbraConvertTest, OverlappingBitonalImagesAreMergedWithOrAndAnd)
{
    // Three 64 x 48 images side by side, each overlapping the next by half.
    const Bits bits[3] = {pattern(64, 48, 0), pattern(64, 48, 1), pattern(64, 48, 2)};
    // The images cover x from 0 to 64, 32 to 96 and 64 to 128. The first and the third only touch
    // at 64, so each image has pixels in common with its direct neighbours alone.
    std::vector<RasterInfo> rasters;
    for (int i = 0; i < 3; ++i)
        rasters.emplace_back("bits" + std::to_string(i), writeBitonal("bits" + std::to_string(i) + ".tif", bits[i]),
                             geoText(32.0 * i, 0, 1, 1));
    // The same sources serve for the three modes in turn, so the expected results also depend on a
    // conversion leaving its source files unchanged.
    for (int overlap : {ImbraConvert::OVERLAPNONE, ImbraConvert::OVERLAPFOREGROUNDON, ImbraConvert::OVERLAPFOREGROUNDOFF}) {
        SCOPED_TRACE(overlap);
        ImbraConvert convert;
        std::vector<std::filesystem::path> copies;
        std::vector<std::optional<std::filesystem::path>> worlds;
        convert.ConvertData(rasters, "", 1.0, overlap, copies, worlds);
        ASSERT_EQ(copies.size(), 3u);
        // The first entry has no earlier one to merge with and must come through unchanged in each
        // mode.
        EXPECT_EQ(readBits(copies[0]), bits[0]);
        for (int i = 1; i < 3; ++i) {
            // Columns 0 .. 31 of image i lie over columns 32 .. 63 of image
            // i - 1 (the earlier entry's original pixels).
            Bits expected = bits[i];
            for (int r = 0; r < 48; ++r)
                for (int c = 0; c < 32; ++c) {
                    // Column 5 of image 1 lies at x = 37, which is column 37 of image 0. Where a
                    // is 0 and b is 1, OR gives 1 and AND gives 0, while without merging a stays
                    // 0.
                    const int a = bits[i][r][c], b = bits[i - 1][r][c + 32];
                    if (overlap == ImbraConvert::OVERLAPFOREGROUNDON)
                        expected[r][c] = a | b;
                    else if (overlap == ImbraConvert::OVERLAPFOREGROUNDOFF)
                        expected[r][c] = a & b;
                }
            EXPECT_EQ(readBits(copies[i]), expected) << "entry " << i;
        }
    }
}

TEST_F(ImbraConvertTest, RectanglesCrossingWithoutACornerInsideAreNotMerged)
{
    const Bits wide = pattern(64, 16, 3), tall = pattern(16, 64, 4);
    // The wide image covers x 0 to 64 and y 24 to 40, the tall one x 24 to 40 and y 0 to 64. They
    // share a square of 16 x 16 pixels, yet the corners of each lie outside the other.
    const std::vector<RasterInfo> rasters = {
        RasterInfo("wide", writeBitonal("wide.tif", wide), geoText(0, 24, 1, 1)),
        RasterInfo("tall", writeBitonal("tall.tif", tall), geoText(24, 0, 1, 1)),
    };
    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    convert.ConvertData(rasters, "", 1.0, ImbraConvert::OVERLAPFOREGROUNDON, copies, worlds);
    // The merging mode is on, so equality with the source shows that the shared square was left
    // alone.
    EXPECT_EQ(readBits(copies[1]), tall);
}

TEST_F(ImbraConvertTest, MrSidAndEcwEntriesKeepTheirOwnFiles)
{
    // TIFF content under the other names: the catalogue goes by the name.
    const std::string gray = writeGray("g.tif", 8, 8);
    // The upper-case extension checks that the name is compared without regard to case.
    std::filesystem::copy_file(gray, folder_ / "photo.SID");
    std::filesystem::copy_file(gray, folder_ / "photo.ecw");
    const std::vector<RasterInfo> rasters = {
        RasterInfo("sid", (folder_ / "photo.SID").string(), geoText(0, 0, 1, 1)),
        RasterInfo("ecw", (folder_ / "photo.ecw").string(), geoText(0, 0, 1, 1)),
    };
    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    const auto config = convert.ConvertData(rasters, "", 1.0, ImbraConvert::OVERLAPNONE, copies, worlds);
    // The list holds the path of the source itself; no numbered file stands in for it.
    EXPECT_EQ(copies[0], folder_ / "photo.SID");
    EXPECT_EQ(copies[1], folder_ / "photo.ecw");
    // The two kinds differ here: the .SID entry gets a world file, the .ecw entry an empty
    // optional.
    EXPECT_TRUE(worlds[0].has_value());
    EXPECT_FALSE(worlds[1].has_value());
    std::ifstream in(config);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<Name>sid.SID</Name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Name>ecw.ecw</Name>"), std::string::npos) << text;
}

TEST_F(ImbraConvertTest, RefusedInputStopsTheConversionWithoutAConfiguration)
{
    const std::string gray = writeGray("g.tif", 8, 8);
    struct Case {
        const char* name;
        std::vector<RasterInfo> rasters;
        double subSample;
        // How many paths the list still holds after the exception, which shows how far the
        // conversion got.
        size_t copiesKept;
    };
    // In the first case the good entry is converted before the second fails, so one copy remains.
    // The others fail before a copy is listed. NaN has a case of its own because it compares false
    // with everything, so a plain test for zero or less would let it through. With factor 9, 8 / 9
    // is cut to 0 pixels.
    const Case cases[] = {
        {"unreadable second entry", {RasterInfo("g", gray, ""), RasterInfo("x", (folder_ / "none.tif").string(), "")}, 1.0, 1},
        {"zero factor", {RasterInfo("g", gray, "")}, 0.0, 0},
        {"negative factor", {RasterInfo("g", gray, "")}, -2.0, 0},
        {"not a number", {RasterInfo("g", gray, "")}, std::nan(""), 0},
        {"no pixels left", {RasterInfo("g", gray, "")}, 9.0, 0},
        {"bad geo-reference text", {RasterInfo("g", gray, "one two")}, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the last check speak for this case alone. Removing a file that is not there is no
        // error.
        std::filesystem::remove(folder_ / "temp" / "config.xml");
        ImbraConvert convert;
        std::vector<std::filesystem::path> copies;
        std::vector<std::optional<std::filesystem::path>> worlds;
        EXPECT_THROW(convert.ConvertData(c.rasters, "", c.subSample, 0, copies, worlds), std::runtime_error);
        EXPECT_EQ(copies.size(), c.copiesKept);
        // Copies made before the failure stay on disk and are not rolled back.
        for (const auto& copy : copies)
            EXPECT_TRUE(fileExists(copy.string()));
        EXPECT_FALSE(fileExists((folder_ / "temp" / "config.xml").string()));
    }
}

TEST_F(ImbraConvertTest, PlantedFilesAreReplacedNotFollowed)
{
    const std::filesystem::path temp = folder_ / "temp";
    const std::filesystem::path victim = folder_ / "victim";
    { std::ofstream(victim) << "keep"; }
    std::filesystem::create_symlink(victim, temp / "config.xml");
    // The number of the next copy depends on the conversions run earlier in the process, so a
    // whole range of names is planted. The range has to include that number for the check on the
    // copy to mean something.
    for (int i = 0; i < 64; ++i)
        std::filesystem::create_symlink(victim, temp / ("ImageCatalogTempFile" + std::to_string(i) + ".tif"));

    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    const auto config = convert.ConvertData({RasterInfo("g", writeGray("g.tif", 8, 8), "")}, "", 1.0, 0, copies, worlds);
    // is_symlink looks at the link itself and not at its target, so false means that a real file
    // has taken the link's place.
    EXPECT_FALSE(std::filesystem::is_symlink(config));
    EXPECT_FALSE(std::filesystem::is_symlink(copies[0]));
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(ImbraConvertTest, AnEmptyListKeepsTheInitialExtent)
{
    ImbraConvert convert;
    std::vector<std::filesystem::path> copies;
    std::vector<std::optional<std::filesystem::path>> worlds;
    const auto config = convert.ConvertData({}, "", 1.0, 0, copies, worlds);
    std::ifstream in(config);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // This is the largest double. The extent starts inverted, with its minimum at the largest
    // value and its maximum at the lowest, so that the first entry would replace both; without
    // entries the start values are written as they are.
    EXPECT_NE(text.find("<MinX>1.7976931348623157e+308</MinX>"), std::string::npos) << text;
    EXPECT_NE(text.find("<MaxY>-1.7976931348623157e+308</MaxY>"), std::string::npos) << text;
}
