// The grid directory of a path, the directory test, and what the dataset
// derives from the header files: output kind, no-data value, raster size,
// projection keywords, colour maps and ESRI metadata.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codecs/geo/arcinfo-binary-grid/BAIGridColours.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridDirectory.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridProjection.h"
#include "imbra/core/IMBRAException.h"
#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridTestSupport.h"

using namespace lumora_test;
using namespace baigrid_test;

namespace {

// Cells are numbered row by row, from 0 at (0, 0) to 127 at (7, 15). No value occurs twice, so a
// cell read to the wrong place shows up in a comparison.
BinaryGrid smallGrid()
{
    return integerGrid(16, 8, [](int r, int c) { return int32_t(r * 16 + c); });
}

} // namespace

// A path ending in .adf, in either case, is cut at its last slash or backslash; another path is
// taken as the folder itself, even .adfx or a plain adf without the dot. An empty specifier or one
// that holds a description gives an empty string.
TEST(BAIGridDirectory, isTheFolderOfAnAdfPathOrThePathItself)
{
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"/data/grids/elev/hdr.adf", "/data/grids/elev"},
        {"/data/grids/elev/W001001.ADF", "/data/grids/elev"},
        {"/data/grids/elev", "/data/grids/elev"},
        {"/data/grids/elev.adfx", "/data/grids/elev.adfx"},
        {"w001001.adf", "."},
        {"/hdr.adf", "."}, // a separator in the first position does not count
        {"grids\\elev\\sta.adf", "grids\\elev"},
        {".adf", "."},
        {"adf", "adf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baiGridDirectory(fileSpec(c.path)), c.directory) << c.path;
    EXPECT_EQ(baiGridDirectory(Imbra::FileSpecifier()), "");
    EXPECT_EQ(baiGridDirectory(
                  Imbra::FileSpecifier(Imbra::utf16Buffer("/data/hdr.adf"), Imbra::FileSpecifier::StorageDescription)),
              "");
}

// Each row spoils one member of a complete grid. The grid is asserted to be recognised first, so
// the refusal that follows can only stem from that one change.
TEST_F(BAIGridTest, directoryTestNeedsEveryMemberInItsForm)
{
    const struct {
        const char* name;
        const char* file;
        Bytes bytes; // replaces the member; empty removes it
    } damages[] = {
        {"header with a blank for its zero byte", "hdr.adf", Bytes{'G', 'R', 'I', 'D', '1', '.', '2', ' '}},
        {"header of another version", "hdr.adf", Bytes{'G', 'R', 'I', 'D', '1', '.', '1', 0}},
        {"bounds of 33 bytes", "dblbnd.adf", Bytes(33, 0)},
        {"statistics of 31 bytes", "sta.adf", Bytes(31, 0)},
        {"tiles without their magic", "w001001.adf", Bytes{0, 0, 0x27, 0x0A, 0xFF, 0xFE, 0, 0}},
        {"index of 7 bytes", "w001001x.adf", Bytes{0, 0, 0x27, 0x0A, 0xFF, 0xFF, 0}},
        {"no header", "hdr.adf", Bytes()},
        {"no index", "w001001x.adf", Bytes()},
    };
    for (const auto& d : damages) {
        const std::string directory = writeGrid("damaged", smallGrid());
        ASSERT_TRUE(isBAIGridDirectory(fileSpec(directory)));
        if (d.bytes.empty())
            std::filesystem::remove(directory + "/" + d.file);
        else
            writeBytes(directory + "/" + d.file, d.bytes);
        EXPECT_FALSE(isBAIGridDirectory(fileSpec(directory))) << d.name;
        // In the row without a header the path names a file that is gone; the codec must still
        // answer that the format is not its own, and not throw.
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(directory + "/hdr.adf"), nullptr), BAIGridFormatCodec::NotThisFormat)
            << d.name;
        std::filesystem::remove_all(directory);
    }
}

// The path only serves to find the folder. On a case-sensitive file system W001001X.ADF does not
// even exist, as the members are written in lower case, and yet the grid opens.
TEST_F(BAIGridTest, anyAdfPathTheFolderAndUpperCaseMembersNameTheSameGrid)
{
    const BinaryGrid grid = smallGrid();
    const std::string directory = writeGrid("elev", grid);
    for (const char* name : {"", "/hdr.adf", "/sta.adf", "/W001001X.ADF"})
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(directory + name), nullptr), BAIGridFormatCodec::Decodable) << name;
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(directory + "/hdr.txt"), nullptr), BAIGridFormatCodec::NotThisFormat);

    // Member names in capitals, as grids copied from other systems have them.
    const std::string upper = writeGrid("upper", grid);
    for (const char* name : {"hdr.adf", "dblbnd.adf", "sta.adf", "w001001.adf", "w001001x.adf"}) {
        std::string capital = name;
        for (char& ch : capital)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::filesystem::rename(upper + "/" + name, upper + "/" + capital);
    }
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(upper), nullptr), BAIGridFormatCodec::Decodable);
    EXPECT_EQ(codecCells(upper), expectedCells(grid, BAIGridDataset::Int16Cells));

    // A bare member name opens the grid of the current folder.
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(directory.c_str()), 0);
    // The working folder belongs to the whole process and has to be restored for later tests. The
    // checks up to the way back are therefore EXPECT: a failing ASSERT would leave the test before
    // the second chdir.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec("w001001.adf"), nullptr), BAIGridFormatCodec::Decodable);
    {
        BAIGridDataset dataset(fileSpec("w001001.adf"));
        EXPECT_TRUE(dataset.isValid());
        EXPECT_EQ(dataset.columns(), 16);
    }
    EXPECT_EQ(::chdir(before), 0);
    std::free(before);
}

// The kind follows from the stored minimum and maximum and not from a scan of the cells, which run
// from 0 to 127 in each row of the table.
TEST_F(BAIGridTest, statisticsChooseTheOutputKindAndItsNoDataValue)
{
    // A kind must hold the range and keep one value free for no data. Bytes keep 255, so 0 to 254
    // fits and 0 to 255 needs 16 bits. The 16-bit kind keeps -32768, so a minimum of -32767 fits
    // and -32768 moves the grid to 32 bits. The floating grid stays float although 0 to 1 would
    // fit a byte.
    const struct {
        bool floating;
        double minimum, maximum;
        int kind;
        double noData;
    } cases[] = {
        {false, 0, 254, BAIGridDataset::ByteCells, 255},
        {false, 0, 255, BAIGridDataset::Int16Cells, -32768},
        {false, -1, 10, BAIGridDataset::Int16Cells, -32768},
        {false, -32767, 32767, BAIGridDataset::Int16Cells, -32768},
        {false, -32768, 0, BAIGridDataset::Int32Cells, -2147483647},
        {false, -40000, 0, BAIGridDataset::Int32Cells, -2147483647},
        {true, 0, 1, BAIGridDataset::Float32Cells, -3.4028234663852886e38},
    };
    for (const auto& c : cases) {
        BinaryGrid grid = smallGrid();
        if (c.floating) {
            grid.floating = true;
            grid.floatCells.assign(grid.cells.begin(), grid.cells.end());
        }
        grid.hasStatistics = true;
        grid.statistics[0] = c.minimum;
        grid.statistics[1] = c.maximum;
        BAIGridDataset dataset(fileSpec(writeGrid("kinds", grid)));
        ASSERT_TRUE(dataset.isValid());
        EXPECT_EQ(dataset.outputKind(), c.kind) << c.minimum << " to " << c.maximum;
        EXPECT_EQ(dataset.noDataValue(), c.noData) << c.minimum << " to " << c.maximum;
        EXPECT_EQ(dataset.cellType(), c.floating ? BAIGridDataset::FloatCells : BAIGridDataset::IntegerCells);
        std::filesystem::remove_all(path("kinds"));
    }
}

// The size is the extent divided by the cell size of 10, rounded to the nearest whole number: 104
// / 10 = 10.4 gives 10 columns, 105 / 10 = 10.5 gives 11, 54.99 / 10 = 5.499 gives 5 rows and 55 /
// 10 = 5.5 gives 6.
TEST_F(BAIGridTest, boundsGiveTheRasterSizeHalfACellRoundingUp)
{
    const struct {
        double maximumX, maximumY;
        int columns, rows;
    } cases[] = {{100, 50, 10, 5}, {104, 50, 10, 5}, {105, 54.99, 11, 5}, {105, 55, 11, 6}};
    for (const auto& c : cases) {
        BinaryGrid grid = smallGrid();
        grid.cellWidth = grid.cellHeight = 10;
        const std::string directory = writeGrid("bounds", grid);
        // Only the bounds are replaced, while the grid was written with 16 columns and 8 rows. The
        // sizes expected below can thus only come from the bounds and the cell size.
        writeBounds(directory, 0, 0, c.maximumX, c.maximumY);
        BAIGridDataset dataset(fileSpec(directory));
        ASSERT_TRUE(dataset.isValid());
        EXPECT_EQ(dataset.columns(), c.columns) << c.maximumX;
        EXPECT_EQ(dataset.rows(), c.rows) << c.maximumY;
        std::filesystem::remove_all(directory);
    }
}

TEST_F(BAIGridTest, aRequiredFileThatCannotBeOpenedThrowsAndAShortOneInvalidates)
{
    const std::string directory = writeGrid("short", smallGrid());
    writeBytes(directory + "/hdr.adf", Bytes(300, 0)); // fewer than the 308 bytes read
    {
        BAIGridDataset dataset(fileSpec(directory));
        EXPECT_FALSE(dataset.isValid());
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(directory)));
        // An invalid grid still yields a file object that reports one frame. The frame count is no
        // sign of success; callers must check the pointer from newFrame, which is null here.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->numberOfFiles(), 0);
        EXPECT_EQ(file->numberOfFrames(), 1);
        EXPECT_EQ(std::unique_ptr<Imbra::ReadImageFileFrameInterface>(file->newFrame(0)), nullptr);
    }
    // The header is still the short one, so a missing sta.adf throws even for a grid that would be
    // invalid anyway.
    std::filesystem::remove(directory + "/sta.adf");
    bool threw = false;
    try {
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(directory)));
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        threw = true;
        EXPECT_EQ(Imbra::utf8Text(e->message()), "Bad File name. Cannot open file.");
    }
    EXPECT_TRUE(threw);
}

// The text is a list of words in which the value follows its keyword. A word matches when it is a
// leading part of the full name, in either case: proj finds Projection and geog finds GEOGRAPHIC.
TEST(BAIGridProjection, keywordsAndValuesMatchByTheirLeadingPart)
{
    // The carriage return must not stick to NAD83. Zunits comes before Units, so a match in the
    // middle of a word would show: the units would get the value NO.
    const BAIGridProjectionInfo utm = parseBAIGridProjection(
        "Projection    UTM\nZone          17\nDatum         NAD83\r\nZunits NO\n"
        "Units         METERS\nSpheroid GRS80\nXshift 0.5\nYshift -2e3\nParameters\n");
    EXPECT_EQ(utm.projection, BAIGridProjectionInfo::Utm);
    EXPECT_TRUE(utm.hasZone);
    EXPECT_EQ(utm.zone, 17);
    EXPECT_EQ(utm.datum, BAIGridProjectionInfo::Nad83);
    EXPECT_EQ(utm.units, BAIGridProjectionInfo::Meters);
    EXPECT_EQ(utm.spheroid, 1);
    EXPECT_EQ(utm.verticalUnits, 0);
    EXPECT_EQ(utm.xShift, 0.5);
    EXPECT_EQ(utm.yShift, -2000);

    // The first match of a keyword decides. If the second Datum counted, its value would be the
    // word units.
    const BAIGridProjectionInfo abbreviated = parseBAIGridProjection("proj geog DATUM Old Hawaii Datum units dd");
    EXPECT_EQ(abbreviated.projection, BAIGridProjectionInfo::Geographic);
    EXPECT_EQ(abbreviated.datum, BAIGridProjectionInfo::OldHawaii);
    EXPECT_EQ(abbreviated.units, BAIGridProjectionInfo::DecimalDegrees);
    EXPECT_FALSE(abbreviated.hasZone);

    const BAIGridProjectionInfo other = parseBAIGridProjection("Projection LAMBERT Datum NAD2 Zone");
    EXPECT_EQ(other.projection, BAIGridProjectionInfo::LambertAzimuthal); // "LAMBERT" leads "LAMBERT_AZIMUTHAL"
    EXPECT_EQ(other.datum, BAIGridProjectionInfo::Nad27);                 // "NAD2" leads "NAD27", not "NAD83"
    EXPECT_FALSE(other.hasZone);                                          // the keyword is the last token: no value
    EXPECT_EQ(parseBAIGridProjection("Projection STEREOGRAPHIC Datum D_North_American").datum,
              BAIGridProjectionInfo::OtherDatum);
    // A number too large for 32 bits stops at the largest int instead of wrapping round.
    EXPECT_EQ(parseBAIGridProjection("Zone 99999999999999").zone, 2147483647);

    // The result is the keyword's position, so its value is one further on. Test for -1 before
    // taking that value.
    EXPECT_EQ(findStringInList({"Projection", "UTM", "Zo", "17"}, "Zone"), 2);
    EXPECT_EQ(findStringInList({"Projection", "UTM"}, "Zone"), -1);
}

// Numbers out of range are treated in two ways. A line whose index is outside 0 to 255, here 300
// and -1, is dropped, while a colour part keeps its low eight bits. The line for 9 lacks a number
// and is dropped too, which leaves 7, 8, 12 and 10.
TEST(BAIGridColours, colourMapLinesGiveIndexAndColourByTheirLowBits)
{
    // The numbers for entry 13 lie behind more than 2000 characters. Entry 13 would be set if the
    // rest of an overlong line were read as a new line.
    const std::string longLine = "12 255 0 0 " + std::string(2000, 'x') + " 13 1 2 3\n";
    const BAIGridColours colours = parseBAIGridColourMap(
        "# index red green blue\n"
        "7 255 0 0\n"
        "300 1 2 3\n"
        "-1 4 5 6\n"
        "8 266 513 -1\n"
        "9 1 2\n" +
        longLine + "10\t0 128 255\r\n");
    EXPECT_EQ(colours.entriesRead, 4);
    auto entry = [&](int i) {
        return std::vector<int>{colours.palette[size_t(3 * i)], colours.palette[size_t(3 * i + 1)],
                                colours.palette[size_t(3 * i + 2)]};
    };
    EXPECT_EQ(entry(7), (std::vector<int>{255, 0, 0}));
    // 266 is 256 + 10 and leaves 10, 513 is 2 * 256 + 1 and leaves 1, and the low eight bits of -1
    // are 255.
    EXPECT_EQ(entry(8), (std::vector<int>{10, 1, 255}));
    EXPECT_EQ(entry(9), (std::vector<int>{0, 0, 0}));
    // The long line counts by its first 1023 characters; the lines after it are read.
    EXPECT_EQ(entry(12), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(entry(13), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(10), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0}));
}

TEST(BAIGridColours, metadataGivesItsColourTableAndAttributeDomains)
{
    auto metadata = [](const std::string& overview) {
        return "<?xml version=\"1.0\"?><metadata><idinfo/><eainfo><detailed><enttyp/>"
               "<attr><attrlabl>Value</attrlabl></attr><attr><attrlabl>Count</attrlabl></attr>"
               "<attr><attrlabl>Class</attrlabl><attrdomv>"
               "<edom><edomv>1</edomv><edomvd>Water</edomvd></edom>"
               "<edom><edomv>2</edomv><edomvd>Forest</edomvd></edom>"
               "<edom><edomv>1</edomv><edomvd>Lake</edomvd></edom>"
               "<edom><edomv>3</edomv></edom>"
               "</attrdomv></attr></detailed>"
               "<overview><eaover>" +
               overview + "</eaover></overview></eainfo></metadata>";
    };
    const BAIGridColours one = parseBAIGridMetadata(metadata("Colors: 0 1.000000000 0.500000000 0.000000000"));
    EXPECT_EQ(one.entriesRead, 1);
    EXPECT_EQ(one.palette[0], 255);
    // Fractions are scaled by 255 and cut, not rounded: 0.5 gives 127.5, stored as 127.
    EXPECT_EQ(one.palette[1], 127);
    EXPECT_EQ(one.palette[2], 0);
    EXPECT_EQ(one.attributeDomains.size(), 3u);
    EXPECT_EQ(one.attributeDomains.at("1"), "Water"); // the first of a key is kept
    EXPECT_EQ(one.attributeDomains.at("2"), "Forest");
    EXPECT_EQ(one.attributeDomains.at("3"), "");

    // The next entry's index follows a line break inside the blue value's token.
    const BAIGridColours three =
        parseBAIGridMetadata(metadata("0 0.000000000 0.000000000 1.000000000\n5 1.000000000 1.000000000 "
                                      "1.000000000\n9 0.200000000 0.400000000 2.000000000"));
    // Split at blanks, the table has 3 * 3 + 1 = 10 words: the first index and three per entry,
    // since each later index shares a word with the blue value before it. The five words tried
    // below do not fit this pattern.
    EXPECT_EQ(three.entriesRead, 3);
    EXPECT_EQ(three.palette[2], 255);
    EXPECT_EQ(three.palette[15], 255);
    EXPECT_EQ(three.palette[27], 51);
    // 2.0 would scale to 510. It is held at 255; keeping the low eight bits would give 254.
    EXPECT_EQ(three.palette[29], 255);

    EXPECT_EQ(parseBAIGridMetadata(metadata("0 1 0 0 0")).entriesRead, 0); // five tokens
    // Four words fit one entry, but the table has to begin with index 0.
    EXPECT_EQ(parseBAIGridMetadata(metadata("1 1.000000000 0.500000000 0.000000000")).entriesRead, 0);
    EXPECT_EQ(parseBAIGridMetadata(metadata("no colours")).entriesRead, 0);
    EXPECT_EQ(parseBAIGridMetadata("<metadata><eainfo>").entriesRead, 0);
    EXPECT_TRUE(parseBAIGridMetadata("<eainfo><detailed></eainfo>").attributeDomains.empty());
}

// One grid object is changed from step to step, so the fields of the step before have to be
// cleared or they would be written again.
TEST_F(BAIGridTest, colourCompanionsAreFoundBesideTheGridOrInItsParent)
{
    BinaryGrid grid = smallGrid();
    grid.hasStatistics = true;
    grid.statistics[1] = 200;
    // The names keep the dataset's order, so the comparisons check it as well: required members,
    // then prj.adf, then the colour companion.
    auto filesOf = [](const BAIGridDataset& dataset) {
        std::vector<std::string> names;
        for (int i = 0; i < dataset.numberOfFiles(); ++i)
            names.push_back(std::filesystem::path(pathOf(dataset.file(i))).filename().string());
        return names;
    };
    const std::vector<std::string> required = {"w001001.adf", "hdr.adf", "dblbnd.adf", "sta.adf", "w001001x.adf"};
    const std::string metadata = "<eainfo><overview><eaover>0 0.0 1.0 0.0</eaover></overview></eainfo>";

    // A colour map and metadata: only the colour map counts.
    grid.colourMapName = "elev.clr";
    grid.colourMap = "3 1 2 3\n";
    grid.metadata = metadata;
    grid.projection = "Projection GEOGRAPHIC";
    std::filesystem::create_directories(path("both"));
    {
        BAIGridDataset dataset(fileSpec(writeGrid("both/grid", grid)));
        ASSERT_TRUE(dataset.isValid());
        EXPECT_TRUE(dataset.hasColourMap());
        EXPECT_EQ(dataset.paletteSize(), 256);
        // Byte 9 is the red of entry 3, which only the colour map sets. Metadata.xml lies in the
        // folder but is missing from the file list, because it was not used.
        EXPECT_EQ(dataset.palette()[9], 1);
        std::vector<std::string> expected = required;
        expected.push_back("prj.adf");
        expected.push_back("elev.clr");
        EXPECT_EQ(filesOf(dataset), expected);
    }

    // Metadata alone: its colour table and attribute domains.
    grid.colourMapName.clear();
    grid.projection.clear();
    grid.metadata =
        "<eainfo><detailed><attr/><attr/><attr><attrdomv><edom><edomv>7</edomv><edomvd>Road</edomvd>"
        "</edom></attrdomv></attr></detailed><overview><eaover>0 0.0 1.0 0.0</eaover></overview>"
        "</eainfo>";
    {
        BAIGridDataset dataset(fileSpec(writeGrid("metadata", grid)));
        EXPECT_TRUE(dataset.hasColourMap());
        EXPECT_EQ(dataset.palette()[1], 255);
        EXPECT_EQ(dataset.attributeDomains().at("7"), "Road");
        EXPECT_EQ(filesOf(dataset).back(), "Metadata.xml");
    }

    // A colour map in the parent folder; a ".Clr" spelling is no colour map; empty maps give no palette.
    grid.metadata.clear();
    std::filesystem::create_directories(path("parent"));
    lumora_test::writeText(path("parent/grid.clr"), "1 9 9 9\n");
    std::filesystem::create_directories(path("parent/child"));
    lumora_test::writeText(path("parent/child/odd.Clr"), "1 5 5 5\n");
    {
        BAIGridDataset dataset(fileSpec(writeGrid("parent/child", grid)));
        EXPECT_TRUE(dataset.hasColourMap());
        // The two files give entry 1 different colours, 9 in the parent and 5 in odd.Clr, so its
        // red at byte 3 tells which was read.
        EXPECT_EQ(dataset.palette()[3], 9);
        EXPECT_EQ(filesOf(dataset).back(), "grid.clr");
    }
    grid.colourMapName = "empty.clr";
    grid.colourMap = "# nothing\n";
    {
        BAIGridDataset dataset(fileSpec(writeGrid("empty", grid)));
        // A map without entries is still listed as a file of the grid, yet the palette pointer is
        // null. Ask hasColourMap, not the file list, before using the palette.
        EXPECT_FALSE(dataset.hasColourMap());
        EXPECT_EQ(dataset.palette(), nullptr);
        EXPECT_EQ(filesOf(dataset).back(), "empty.clr");
    }
}
