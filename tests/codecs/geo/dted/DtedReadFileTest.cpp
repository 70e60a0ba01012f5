// The DTED codec, read file and frame: level-0 companions, the stored
// profiles and their orientation, the forty properties, the geo-reference in
// degrees with EPSG codes, and cells made by gdal_translate read through
// the engine to the grid they were made of.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/dted/DtedDataSet.h"
#include "codecs/geo/dted/DtedFormatCodec.h"
#include "codecs/geo/dted/DtedProperty.h"
#include "codecs/geo/dted/DtedReadFile.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/dted/DtedTestSupport.h"
#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace lumora_test;
using Imbra::FormatCodecPropertyInterface;

namespace {

// Cells are written to the scratch directory, opened through the codec, and followed from read
// file to frame to rows and properties. The stored rows are the profiles, so the frame tests index
// by longitude line and then by post. Several tests rewrite a file under the same path and open it
// again to see what depends on the contents and what on the name. The last test goes through the
// engine's reader instead, where the grid comes out upright, and compares it with cells
// gdal_translate made from a known grid.
class DtedReadFileTest : public ScratchSessionTest {
protected:
    // Takes ownership of the raw pointer the codec returns. The codec is a fixture member, so it
    // outlives the files a test body opens.
    std::unique_ptr<Imbra::ReadImageFileInterface> open(const std::string& file)
    {
        return std::unique_ptr<Imbra::ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file)));
    }
    std::string cellFile(const std::string& name, const DtedCell& cell) { return fixture(name, dtedBytes(cell)); }

    DtedFormatCodec codec_;
};

// Copies the bytes because the row buffer holds unsigned char and may not be read through an
// int16_t pointer. Samples are expected in the machine's own byte order; i counts samples, not
// bytes.
int16_t sampleAt(const std::vector<unsigned char>& row, int i)
{
    int16_t v;
    std::memcpy(&v, row.data() + 2 * i, 2);
    return v;
}

} // namespace

TEST_F(DtedReadFileTest, codecAnswersFromItsTable)
{
    EXPECT_TRUE(codec_.supportsAccess(2));
    EXPECT_TRUE(codec_.supportsAccess(3));
    EXPECT_FALSE(codec_.supportsAccess(6));
    EXPECT_TRUE(codec_.usesCompanionFiles());
    EXPECT_EQ(codec_.numberOfExtensions(), 3);
    // The fourth entry is the answer for index 7: an index out of range falls back to the first
    // extension.
    const char* const extensions[] = {"dt0", "dt1", "dt2", "dt0"};
    for (int i = 0; i < 4; ++i) {
        Imbra::StringBuffer text;
        codec_.extension(i == 3 ? 7 : i, text);
        EXPECT_EQ(Imbra::utf8Text(text), extensions[i]);
    }
    EXPECT_TRUE(codec_.canCreateFile(fileSpec(path("new.dt0"))));
    // Asking whether a file can be created must not leave one behind.
    EXPECT_FALSE(fileExists(path("new.dt0")));
    for (int number : {1, 15, 36}) {
        // Codec-specific properties are looked up by their message text, so the test takes each
        // name from the message table by its number.
        const Imbra::StringBuffer name = geo_test::internalMessageBuffer(number == 1    ? 20143
                                                                         : number == 15 ? 20120
                                                                                        : 20189);
        EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &name)) << number;
        EXPECT_TRUE(dtedPropertyNameEquals(number, name));
    }
    const Imbra::StringBuffer transparencyName = geo_test::internalMessageBuffer(20110);
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &transparencyName));
    // Number 37 is missing from the property sequence checked further down; it turns up as a
    // member of the unit's set of choices.
    EXPECT_FALSE(dtedPropertyNameEquals(37, transparencyName));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::SampleFormatProperty, nullptr));
    // The codec answers no for void data although a frame does return that property, so this
    // answer does not say what getProperty will find.
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::VoidDataProperty, nullptr));

    // The name says level 1 while the DSI says DTED0, and the file still counts as decodable.
    const std::string cell = cellFile("cell.dt1", DtedCell());
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(cell), nullptr), DtedFormatCodec::Decodable);
    // The same path given as a storage description is turned down, so the kind of specifier
    // matters as well as the bytes.
    EXPECT_EQ(codec_.isDecodableFile(
                  Imbra::FileSpecifier(Imbra::utf16Buffer(cell), Imbra::FileSpecifier::StorageDescription), nullptr),
              DtedFormatCodec::NotThisFormat);
}

TEST_F(DtedReadFileTest, levelZeroCellsListTheirCompanions)
{
    const std::string cell = cellFile("w087n45.dt0", DtedCell());
    lumora_test::writeText(path("w087n45.avg"), "a");
    // An upper-case extension beside a lower-case cell name is still found, and is listed under
    // the name it has on disk.
    lumora_test::writeText(path("w087n45.MAX"), "m");
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(cell);
    // The cell itself is file 0 and the two companions follow; an index outside 0 to 2 gives an
    // empty path.
    ASSERT_EQ(file->numberOfFiles(), 3);
    EXPECT_EQ(pathOf(file->getFile(0)), cell);
    EXPECT_EQ(pathOf(file->getFile(1)), path("w087n45.avg"));
    EXPECT_EQ(pathOf(file->getFile(2)), path("w087n45.MAX"));
    EXPECT_TRUE(file->getFile(3).path().isEmpty());
    EXPECT_TRUE(file->getFile(-1).path().isEmpty());

    // Upper-case cell names and other levels have none.
    writeBytes(path("W087N45.DT0"), readBytes(cell));
    lumora_test::writeText(path("W087N45.avg"), "a");
    EXPECT_EQ(open(path("W087N45.DT0"))->numberOfFiles(), 1);
    DtedCell levelOne;
    // The file keeps its .dt0 name and its companions stay on disk, so only the level in the DSI
    // can take them off the list. The level is compared without regard to case, as "dted0" brings
    // them back.
    levelOne.fields[{"DSI", 59}] = "DTED1";
    writeBytes(cell, dtedBytes(levelOne));
    EXPECT_EQ(open(cell)->numberOfFiles(), 1);
    levelOne.fields[{"DSI", 59}] = "dted0";
    writeBytes(cell, dtedBytes(levelOne));
    EXPECT_EQ(open(cell)->numberOfFiles(), 3);
}

TEST_F(DtedReadFileTest, framesHoldOneProfilePerRowOfSignedElevations)
{
    DtedCell cell;
    // No elevations are set, so the writer fills post p of profile l with l * 100 + p, and each
    // sample tells where it came from.
    cell.longitudeLines = 121;
    cell.latitudePoints = 121;
    const std::string path121 = cellFile("big.dt0", cell);
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(path121);
    ASSERT_EQ(file->numberOfFrames(), 1);
    // Frame 0 is the only one; other indexes give null. The unique_ptr would free a frame returned
    // by mistake.
    EXPECT_EQ(std::unique_ptr<Imbra::ReadImageFileFrameInterface>(file->newFrame(1)), nullptr);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 121);
    EXPECT_EQ(columns, 121);
    // Rows are meridians running from south to north, so a viewer must apply this orientation to
    // get north at the top.
    EXPECT_EQ(frame->orientation(), 6);
    EXPECT_EQ(frame->dataModelType(), Imbra::DataModel::KindGeneric);
    EXPECT_EQ(frame->dataType(), Imbra::DataModel::SixteenBit);
    EXPECT_EQ(frame->sampleFormat(), Imbra::DataModel::SignedInteger);
    std::unique_ptr<Imbra::RowIteratorInterface> iterator(frame->newRowIterator());
    // 121 posts of two bytes each, without the record's own header and closing bytes.
    EXPECT_EQ(iterator->rowBytes(), 242);
    const Rows stored = readRows(*iterator);
    ASSERT_EQ(stored.size(), 121u);
    // Profile 7, post 3: 7 * 100 + 3. Swapped axes would give 307.
    EXPECT_EQ(sampleAt(stored[7], 3), 703);

    // A short last record reads as void posts, not as the row before.
    Bytes bytes = dtedBytes(cell);
    // Ten bytes are the four closing ones and the last three posts. The whole profile then reads
    // as void, the 118 posts still in the file included.
    bytes.resize(bytes.size() - 10);
    writeBytes(path121, bytes);
    file = open(path121);
    frame.reset(file->newFrame(0));
    const Rows cut = readRows(*frame);
    // The profile before the cut one must keep its values: 119 * 100 + 0.
    EXPECT_EQ(sampleAt(cut[119], 0), 11900);
    for (int i = 0; i < 121; ++i)
        ASSERT_EQ(sampleAt(cut[120], i), -32767) << i;

    // A file that is no longer DTED gives no frame; one that never was, none at all.
    writeBytes(path121, Bytes(100, 'x'));
    EXPECT_EQ(std::unique_ptr<Imbra::ReadImageFileFrameInterface>(file->newFrame(0)), nullptr);
    // Opening a file that is not DTED, or is missing, still returns an object; having no frames is
    // how the failure shows.
    EXPECT_EQ(open(path121)->numberOfFrames(), 0);
    EXPECT_EQ(open(path121)->numberOfFiles(), 1);
    EXPECT_EQ(open(path("missing.dt0"))->numberOfFrames(), 0);
}

TEST_F(DtedReadFileTest, propertiesComeInTheirOrderWithTheHeadersValues)
{
    DtedCell cell;
    // Lower case on purpose: the datum must still be recognised as WGS84 and give its EPSG code
    // below.
    cell.fields[{"DSI", 144}] = "wgs84";
    cell.fields[{"DSI", 141}] = "E96";
    cell.fields[{"DSI", 264}] = "0013000.0"; // 1 degree 30 minutes
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(cellFile("cell.dt0", cell));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    std::vector<int> numbers;
    for (set->start(); !set->isDone(); set->next())
        numbers.push_back(dynamic_cast<const DtedProperty&>(*set->current()).number());
    // The order is fixed but not ascending: 15 comes after 19, 22 before 20, and the last three
    // run downwards. Number 37 does not appear.
    EXPECT_EQ(numbers,
              (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18, 19, 15, 22,
                                20, 23, 21, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38, 41, 40, 39}));

    std::unique_ptr<FormatCodecPropertyInterface> level(frame->getProperty(geo_test::internalMessageBuffer(20147)));
    ASSERT_NE(level, nullptr);
    Imbra::StringBuffer text;
    dynamic_cast<Imbra::FormatCodecStringProperty&>(*level).getValue(text);
    EXPECT_EQ(Imbra::utf8Text(text), "DTED0");
    // One more than the five characters of the text.
    EXPECT_EQ(dynamic_cast<Imbra::FormatCodecStringProperty&>(*level).maximumLength(), 6);
    EXPECT_EQ(level->identifier(), FormatCodecPropertyInterface::CodecSpecificProperty);
    EXPECT_FALSE(level->firstFlag());

    std::unique_ptr<FormatCodecPropertyInterface> corner(frame->getProperty(geo_test::internalMessageBuffer(20116)));
    int d1 = 0, m1 = 0, d2 = 0, m2 = 0;
    double s1 = 0, s2 = 0;
    ASSERT_TRUE(dynamic_cast<Imbra::FormatCodecLatLonProperty&>(*corner).getDMS(d1, m1, s1, d2, m2, s2));
    // The north-east corner, 46 N and 86 W. The degrees come out as 86, not -86.
    EXPECT_EQ(d1, 46);
    EXPECT_EQ(d2, 86);
    EXPECT_EQ(corner->identifier(), FormatCodecPropertyInterface::CodecSpecificProperty);

    std::unique_ptr<FormatCodecPropertyInterface> date(frame->getProperty(geo_test::internalMessageBuffer(20153)));
    EXPECT_EQ(dynamic_cast<Imbra::FormatCodecDateProperty&>(*date).year(), 99);
    std::unique_ptr<FormatCodecPropertyInterface> orientation(
        frame->getProperty(geo_test::internalMessageBuffer(20135)));
    double degrees = 0;
    dynamic_cast<Imbra::FormatCodecDoubleProperty&>(*orientation).getValue(degrees);
    // 1 degree and 30 / 60 of a degree.
    EXPECT_DOUBLE_EQ(degrees, 1.5);
    std::unique_ptr<FormatCodecPropertyInterface> accuracy(frame->getProperty(geo_test::internalMessageBuffer(20175)));
    EXPECT_EQ(dynamic_cast<Imbra::FormatCodecIntProperty&>(*accuracy).value(), 25);
    std::unique_ptr<FormatCodecPropertyInterface> unit(frame->getProperty(geo_test::internalMessageBuffer(20124)));
    const auto& choice = dynamic_cast<Imbra::FormatCodecExclusivePropertySetInterface&>(*unit);
    // The unit is a set of four choices with one picked, index 3; its members are properties with
    // numbers and names of their own.
    EXPECT_EQ(choice.count(), 4);
    EXPECT_EQ(choice.choice(), 3);
    EXPECT_EQ(Imbra::utf8Text(*choice.member(3)->name()), geo_test::internalMessage(20129));
    EXPECT_EQ(dynamic_cast<const DtedProperty&>(*choice.member(0)).number(), 37);

    std::unique_ptr<FormatCodecPropertyInterface> transparency(
        frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    int32_t key = 0;
    ASSERT_TRUE(dynamic_cast<Imbra::FormatCodecTransparency&>(*transparency).getKeys32(&key));
    // The void elevation is offered twice, as a transparency key and as void data, and the two
    // must agree.
    EXPECT_EQ(key, -32767);
    std::unique_ptr<FormatCodecPropertyInterface> voidData(
        frame->getProperty(FormatCodecPropertyInterface::VoidDataProperty));
    short voidValue = 0;
    EXPECT_TRUE(dynamic_cast<Imbra::FormatCodecVoidDataProperty&>(*voidData).getInt16Value(voidValue));
    EXPECT_EQ(voidValue, -32767);

    std::unique_ptr<FormatCodecPropertyInterface> property(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const auto& correlation = dynamic_cast<const DtedCorrelation&>(*property);
    Imbra::Point3d position;
    Imbra::Vector2d pixel;
    double rotation = 0;
    correlation.getPosition(position);
    correlation.getPixelSize(pixel);
    correlation.getRotation(rotation);
    // The position is the outer corner of the south-west pixel, half an interval beyond the origin
    // post: 87 + 15 / 3600 degrees west, and 45 - 15 / 3600 north.
    EXPECT_NEAR(position.x, -87.0041666666667, 1e-12);
    EXPECT_NEAR(position.y, 44.9958333333333, 1e-12);
    // 30 seconds are 30 / 3600 = 1 / 120 of a degree.
    EXPECT_NEAR(pixel.x, 1 / 120.0, 1e-15);
    // The correlation gives radians, while the orientation property above gives degrees.
    EXPECT_NEAR(rotation, 1.5 * M_PI / 180, 1e-15);
    int units = 0, vertical = 0, horizontal = 0, verticalSystem = 0, rasterSize[2] = {};
    correlation.getUnits(units);
    correlation.getVerticalUnits(vertical);
    correlation.getHorizontalCoordinateSystem(horizontal);
    correlation.getVerticalCoordinateSystem(verticalSystem);
    correlation.getRasterSize(rasterSize);
    EXPECT_EQ(units, Imbra::FormatCodecCorrelation::Degree);
    EXPECT_EQ(vertical, Imbra::FormatCodecCorrelation::Metre);
    EXPECT_EQ(horizontal, 4326);
    int egm96 = 0;
    // "E96" in the vertical datum field must lead to the same code as entry 4 of the table;
    // comparing with the table keeps the number out of the test.
    ASSERT_TRUE(verticalDatumEpsgCode(4, egm96));
    EXPECT_EQ(verticalSystem, egm96);
    // Longitude lines first, then latitude points: the size of the upright grid, not the frame's
    // stored columns and rows.
    EXPECT_EQ(rasterSize[0], 3);
    EXPECT_EQ(rasterSize[1], 4);
    Imbra::StringBuffer words, geographic;
    correlation.getCoordinateSystemText(words);
    describeGeographicCoordinateSystem(geographic, 4);
    EXPECT_EQ(Imbra::utf8Text(words), Imbra::utf8Text(geographic));

    // WGS72 and an unknown vertical datum: the unknown-system words, no codes.
    cell.fields[{"DSI", 144}] = "WGS72";
    cell.fields[{"DSI", 141}] = "xyz";
    std::unique_ptr<Imbra::ReadImageFileInterface> other = open(cellFile("other.dt0", cell));
    frame.reset(other->newFrame(0));
    // Replacing the property deletes the object that correlation refers to, so that reference must
    // not be used from here on.
    property.reset(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const auto& unknown = dynamic_cast<const DtedCorrelation&>(*property);
    EXPECT_FALSE(unknown.hasHorizontalCoordinateSystem());
    EXPECT_FALSE(unknown.hasVerticalCoordinateSystem());
    Imbra::StringBuffer unknownWords, expected;
    unknown.getCoordinateSystemText(unknownWords);
    describeUnknownCoordinateSystem(expected, 0);
    EXPECT_EQ(Imbra::utf8Text(unknownWords), Imbra::utf8Text(expected));
    // The horizontal datum is still WGS72 here, so the vertical code has to be found without a
    // horizontal one.
    cell.fields[{"DSI", 141}] = "msl";
    std::unique_ptr<Imbra::ReadImageFileInterface> msl = open(cellFile("msl.dt0", cell));
    frame.reset(msl->newFrame(0));
    property.reset(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    int mean = 0, expectedMean = 0;
    dynamic_cast<const DtedCorrelation&>(*property).getVerticalCoordinateSystem(mean);
    ASSERT_TRUE(verticalDatumEpsgCode(1, expectedMean));
    EXPECT_EQ(mean, expectedMean);
}

// Known grids made into level-0 and level-1 cells by gdal_translate, with
// voids and negative heights; VOL and HDR records put before them. Above 50
// degrees the longitude spacing is the wider one (2x at N55, 3x at N72).
TEST_F(DtedReadFileTest, gdalCellsReadThroughTheEngineToTheirGrids)
{
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate and gdalinfo make and measure the cells";
    // A cell spans one degree with posts on both edges, so a line has 3600 / interval + 1 posts:
    // 121 for 30 seconds, 1201 for 3, 61 for 60 and 41 for 90.
    const struct {
        const char* name;
        int level;
        double west, south;
        int columns, rows; // longitude lines, latitude points
    } cells[] = {
        {"w087n45", 0, -87, 45, 121, 121},
        {"w087n45", 1, -87, 45, 1201, 1201},
        {"e010n55", 0, 10, 55, 61, 121},
        {"w150n72", 0, -150, 72, 41, 121},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(c.level));
        // One interval fewer than there are posts: 121 lines give 1 / 120 of a degree.
        const double dx = 1.0 / (c.columns - 1), dy = 1.0 / (c.rows - 1);
        std::vector<int> grid(size_t(c.columns) * size_t(c.rows)); // top row first
        std::string text = "ncols " + std::to_string(c.columns) + "\nnrows " + std::to_string(c.rows) + "\n";
        char corner[160];
        // The grid header wants the outer corner, so it lies half a step beyond the first post.
        // Separate dx and dy are needed because high cells have unequal spacing, and 17 digits
        // carry a double without loss.
        std::snprintf(corner, sizeof corner, "xllcorner %.17g\nyllcorner %.17g\ndx %.17g\ndy %.17g\n", c.west - dx / 2,
                      c.south - dy / 2, dx, dy);
        text += corner;
        text += "NODATA_value -32767\n";
        for (int r = 0; r < c.rows; ++r) {
            for (int k = 0; k < c.columns; ++k) {
                // Heights run from -300 to 599 and so never equal the void value. The factors
                // differ by axis, which makes a turned or mirrored grid show up as mismatches.
                const int v = (r * 7 + k * 13) % 900 - 300;
                grid[size_t(r * c.columns + k)] = (r + 2 * k) % 37 == 0 ? -32767 : v;
                text += std::to_string(grid[size_t(r * c.columns + k)]) + (k + 1 < c.columns ? " " : "\n");
            }
        }
        const std::string source = path("grid.asc");
        lumora_test::writeText(source, text);
        const std::string made = path("made.dt" + std::to_string(c.level));
        // With -q, and errors sent to the same output, anything printed at all fails the test
        // before the cell is read.
        ASSERT_EQ(
            commandText("gdal_translate -q -of DTED -ot Int16 -a_srs EPSG:4326 '" + source + "' '" + made + "' 2>&1"),
            "");
        const std::string cellPath = path(std::string(c.name) + ".dt" + std::to_string(c.level));
        // The two labels move the UHL to byte 160. They go into a copy, and gdalinfo below
        // measures the file without them.
        writeBytes(cellPath, withLabels(readBytes(made), 1, 1));

        Imbra::FileReadDescriptor reader(fileSpec(cellPath), &codec_);
        ASSERT_NE(reader.dataModel(), nullptr);
        std::unique_ptr<Imbra::RowProviderInterface> provider(reader.newScaledRowProvider(1.0, 0));
        ASSERT_NE(provider, nullptr);
        // The provider gives the grid upright, with longitude lines as columns, unlike the frame,
        // whose rows are the profiles.
        EXPECT_EQ(provider->size().width, c.columns);
        EXPECT_EQ(provider->size().height, c.rows);
        const Rows rows = readRows(*provider);
        // Counted and checked once: a level-1 cell has over 1.4 million samples, and a fault in
        // orientation would otherwise report nearly each one.
        int mismatches = 0;
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.columns; ++k)
                mismatches += sampleAt(rows[size_t(r)], k) != grid[size_t(r * c.columns + k)];
        EXPECT_EQ(mismatches, 0);

        // gdalinfo's geo-transform (upper-left origin, negative y step) against the lower-left corner.
        const std::vector<double> transform =
            gdalinfoNumbers(commandOutput("gdalinfo -json '" + made + "'"), "geoTransform", 6);
        // Stops here if gdalinfo gave no usable numbers, since the entries are indexed below.
        ASSERT_EQ(transform.size(), 6u);
        std::unique_ptr<FormatCodecPropertyInterface> property(
            reader.getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        const auto* correlation = dynamic_cast<const Imbra::FormatCodecCorrelation*>(property.get());
        ASSERT_NE(correlation, nullptr);
        Imbra::Point3d position;
        Imbra::Vector2d pixel;
        correlation->getPosition(position);
        correlation->getPixelSize(pixel);
        EXPECT_NEAR(position.x, transform[0], 1e-9);
        // The y step is negative, so going down all rows from the top reaches the lower edge: 46 +
        // 1/240 - 121/120 is about 44.99583 for the level-0 cell at N45.
        EXPECT_NEAR(position.y, transform[3] + c.rows * transform[5], 1e-9);
        EXPECT_NEAR(pixel.x, transform[1], 1e-12);
        EXPECT_NEAR(pixel.y, -transform[5], 1e-12);

        // The spacing property holds the same sizes, longitude first.
        std::unique_ptr<FormatCodecPropertyInterface> spacing(
            reader.getProperty(geo_test::internalMessageBuffer(20122)));
        ASSERT_NE(spacing, nullptr);
        double spacingX = 0, spacingY = 0;
        // Only the cells above 50 degrees can show a swapped order: at N55 the sizes are 1/60 and
        // 1/120, while at N45 both are equal.
        ASSERT_TRUE(dynamic_cast<const Imbra::FormatCodecPointProperty&>(*spacing).getPoint2(spacingX, spacingY));
        EXPECT_NEAR(spacingX, transform[1], 1e-12);
        EXPECT_NEAR(spacingY, -transform[5], 1e-12);
    }
}
