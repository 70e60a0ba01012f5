// The DEM writer: its frame's setters and property rules, the checks of a
// write, the data set built from a geo-reference and float rows, the local
// datums and void cells of its profiles, and the records it writes.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "codecs/geo/dem/DemFormatCodec.h"
#include "codecs/geo/dem/DemProperty.h"
#include "codecs/geo/dem/DemWriteFile.h"
#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/WorldFile.h"
#include "imbra/image/DataModel.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// The literal rounds to the largest finite float. Widened to double it prints as
// 0.340282346638529D+39, the form the void test looks for.
constexpr float kVoid = 3.4028235e38f;

// Rows of 32-bit floats, top row first.
Rows floatRows(const std::vector<std::vector<float>>& values)
{
    // The bytes are copied in the machine's own order without conversion, so NaN and the
    // infinities reach the writer unchanged.
    Rows rows;
    for (const std::vector<float>& row : values) {
        std::vector<unsigned char> bytes(row.size() * 4);
        std::memcpy(bytes.data(), row.data(), bytes.size());
        rows.push_back(bytes);
    }
    return rows;
}

// The field of a record of a written file.
std::string fieldOf(const std::string& text, int record, int offset, int width)
{
    // Works for records that lie back to back: field 24 of record 2 starts at byte 2 * 1024 + 24 =
    // 2072. With line breaks between records the offsets would drift. A record past the end makes
    // substr throw, hence the size checks before the fields are read.
    return text.substr(static_cast<size_t>(record) * 1024 + static_cast<size_t>(offset), static_cast<size_t>(width));
}

int countOf(const std::string& text, int record, int index)
{
    // Counts start at 144 in the first record of a profile, so the index may run from 0 to 145.
    // Continuation records start theirs at 0 and are read through fieldOf.
    return std::stoi(fieldOf(text, record, 144 + 6 * index, 6));
}

// Drives a whole write: prepare makes the file and a sized frame, utmCorrelation gives the
// geo-reference, and write sets it and hands over the rows. The tests then compare the text of the
// file field by field. Tests that need another geo-reference change the UTM one before they write.
class DemWriteTest : public ScratchSessionTest {
protected:
    // Members are destroyed in reverse order, so the frame goes before the file that made it.
    struct Writing {
        std::unique_ptr<WriteImageFileInterface> file;
        std::unique_ptr<WriteImageFileFrameInterface> frame;
    };

    // A write file on the path with a frame of the image's size.
    Writing prepare(const std::string& target, int rows, int columns)
    {
        Writing w;
        w.file.reset(codec_.newWriteImageFile());
        EXPECT_TRUE(w.file->setFileSpecifier(fileSpec(target)));
        w.frame.reset(w.file->newFrame());
        // The type and both bit counts are the values the setters accept; others raise a codec
        // error.
        w.frame->setDataModelType(DataModel::KindGeneric);
        w.frame->setDimensions(rows, columns);
        w.frame->setBitsPerPixel(32);
        w.frame->setBitsUsedPerPixel(32);
        return w;
    }
    // The frame's own geo-reference, in UTM zone 18 on NAD 83 with NAVD 88 heights.
    static std::unique_ptr<DemCorrelation> utmCorrelation(WriteImageFileFrameInterface& frame)
    {
        std::unique_ptr<FormatCodecPropertyInterface> offered(
            frame.newProperty(FormatCodecPropertyInterface::CorrelationProperty));
        std::unique_ptr<DemCorrelation> correlation(dynamic_cast<DemCorrelation*>(offered.release()));
        EXPECT_NE(correlation, nullptr);
        // EXPECT does not leave the function, so a missing correlation has to be returned here
        // before it is used.
        if (!correlation)
            return correlation;
        // The outer south-west corner of the grid, half a cell before the first post: 300000 - 15
        // and 4200000 - 15.
        correlation->setPosition(Point3d(299985.0, 4199985.0, 0.0));
        correlation->setPixelSize(Vector2d(30.0, 30.0));
        // EPSG code of NAD 83 / UTM zone 18N. The writer takes both the zone, 18, and the
        // horizontal datum, 4, of record A from it.
        correlation->setHorizontalCoordinateSystem(26918);
        correlation->setVerticalCoordinateSystem(5103);
        // Not optional: without a citation the DEM cannot be built. It also fills the first 40
        // characters of record A.
        correlation->setCitation(AsciiStringBuffer("WRITTEN BY THE TESTS"));
        return correlation;
    }
    // Writes the rows with the correlation; the write's answer.
    int write(Writing& w, const FormatCodecPropertyInterface& correlation, const std::vector<std::vector<float>>& rows)
    {
        EXPECT_TRUE(w.frame->setProperty(&correlation));
        // The width is that of the first row, so the rows must be equally long and there must be
        // at least one.
        MemoryRowIterator iterator(floatRows(rows), static_cast<int>(rows[0].size()));
        // Returns 1 on success. A failure comes as a thrown codec error, so tests that expect one
        // call this inside codecErrorCode.
        return w.file->writeFrame(w.frame.get(), &iterator);
    }
    std::string writeUtm(const std::string& name, const std::vector<std::vector<float>>& rows)
    {
        Writing w = prepare(path(name), static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
        const std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
        // ASSERT cannot be used in a function that returns a value. After a failed write the path
        // is returned all the same, and the caller's checks on the text fail next.
        EXPECT_EQ(write(w, *correlation, rows), 1);
        return path(name);
    }

    DemFormatCodec codec_;
};

} // namespace

TEST_F(DemWriteTest, TheFrameTakesOnlyGenericFloatData)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    std::string message;
    // codecErrorCode runs the call and gives the code of the error it raised, or -1 if there was
    // none, as in the last such check of this test.
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindGray); }, &message), 10);
    EXPECT_EQ(message, "Unsupported data model type");
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsPerPixel(16); }, &message), 7);
    EXPECT_EQ(message, "Invalid Bits Per Pixel");
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(8); }), 7);
    EXPECT_EQ(codecErrorCode([&] { frame->setPaletteSize(2); }, &message), 10);
    EXPECT_EQ(message, "Unsupported palette");
    const unsigned char rgb[3] = {1, 2, 3};
    EXPECT_EQ(codecErrorCode([&] { frame->setPalette(rgb); }), 10);
    EXPECT_EQ(codecErrorCode([&] {
                  frame->setDataModelType(DataModel::KindGeneric);
                  frame->setBitsPerPixel(32);
                  frame->setBitsUsedPerPixel(32);
                  // Having no palette is fine: size 0 and a null pointer pass, where two entries
                  // or real colours are refused.
                  frame->setPaletteSize(0);
                  frame->setPalette(nullptr);
              }),
              -1);

    using M = DataModel;
    EXPECT_TRUE(codec_.isCompatibleDataModel(M(M::Float, M::ThirtyTwoBit, 32), Size(100, 100)));
    EXPECT_FALSE(codec_.isCompatibleDataModel(M(M::UnsignedInteger, M::SixteenBit, 16), Size(100, 100)));
    EXPECT_FALSE(codec_.isCompatibleDataModel(M(M::KindGray, M::UnsignedInteger, M::SixteenBit, 16), Size(100, 100)));
    // The same 32 bits as the accepted model, so the refusal is for the integer samples and not
    // for the width.
    EXPECT_FALSE(codec_.isCompatibleDataModel(M(M::SignedInteger, M::ThirtyTwoBit, 32), Size(100, 100)));
    // The size is judged along with the samples: an empty image and one with a side of 2147483647
    // are both turned down.
    EXPECT_FALSE(codec_.isCompatibleDataModel(M(M::Float, M::ThirtyTwoBit, 32), Size(0, 100)));
    EXPECT_FALSE(codec_.isCompatibleDataModel(M(M::Float, M::ThirtyTwoBit, 32), Size(100, 2147483647)));
}

TEST_F(DemWriteTest, TheFrameAcceptsGeoReferencesItCanWriteAndItsOwnProperties)
{
    Writing w = prepare(path("rules.dem"), 1, 1);
    WriteImageFileFrameInterface& frame = *w.frame;
    std::unique_ptr<FormatCodecPropertySetIterator> offered(frame.newPropertySetIterator());
    std::vector<int> numbers;
    int templates = 0;
    for (offered->start(); !offered->isDone(); offered->next()) {
        // The identifier is 0 for a property that is not one of the DEM's own. Those are counted
        // below if they are templates of external files.
        if (demIdentifierOf(offered->current()))
            numbers.push_back(demIdentifierOf(offered->current()));
        else
            templates += dynamic_cast<const FormatCodecExternalCorrelation*>(offered->current()) != nullptr;
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 4, 5, 6, 7, 8, 20, 24, 25, 26, 29, 31, 34, 37}));
    EXPECT_EQ(templates, 2); // world and .res files

    // A null property is answered with false and raises no error, unlike a null frame given to
    // writeFrame.
    EXPECT_FALSE(frame.setProperty(nullptr));
    EXPECT_FALSE(frame.requiredPropertiesSet());
    // Accepted is not the same as sufficient: the frame takes this correlation, yet a write would
    // still lack what it requires.
    FormatCodecCorrelation plain;
    EXPECT_TRUE(frame.setProperty(&plain));
    EXPECT_FALSE(frame.requiredPropertiesSet()); // only the DEM geo-reference places profiles
    FormatCodecGeoCorrelation inFeet;
    inFeet.setUnits(FormatCodecCorrelation::Foot);
    inFeet.setVerticalUnits(FormatCodecCorrelation::Metre);
    EXPECT_FALSE(frame.setProperty(&inFeet));
    FormatCodecGeoCorrelation inDegrees;
    inDegrees.setUnits(FormatCodecCorrelation::Degree);
    inDegrees.setVerticalUnits(FormatCodecCorrelation::Inch);
    EXPECT_FALSE(frame.setProperty(&inDegrees));
    // The horizontal unit is still the degree, so it was the inch that caused the refusal above.
    inDegrees.setVerticalUnits(FormatCodecCorrelation::UsSurveyFoot);
    EXPECT_TRUE(frame.setProperty(&inDegrees));
    // Refused although the data are floating point: the sample format is not a property a caller
    // may set here.
    const FormatCodecSampleFormatProperty format(FormatCodecSampleFormatProperty::FloatingPoint);
    EXPECT_FALSE(frame.setProperty(&format));
    // The temporary is destroyed at the end of this statement, so its pointer is good for the
    // length of the call and no longer.
    EXPECT_TRUE(frame.setProperty(std::unique_ptr<DemIntProperty>(new DemIntProperty(DemProperty::Level, 2)).get()));
    // The world template is no geo-reference until a value is given.
    std::unique_ptr<FormatCodecPropertyInterface> world;
    // start() rewinds the iterator used above. The clone gives the test a copy of its own, apart
    // from the iterator's current property.
    for (offered->start(); !offered->isDone(); offered->next())
        if (dynamic_cast<const FormatCodecWorldCorrelation*>(offered->current()))
            world.reset(offered->current()->clone());
    ASSERT_NE(world, nullptr);
    EXPECT_FALSE(frame.setProperty(world.get()));

    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(frame);
    ASSERT_NE(correlation, nullptr);
    EXPECT_TRUE(frame.setProperty(correlation.get()));
    EXPECT_TRUE(frame.requiredPropertiesSet());
    frame.clearProperties();
    EXPECT_FALSE(frame.requiredPropertiesSet());

    StringBuffer name;
    ASSERT_TRUE(codec_.propertyName(DemProperty::Edition, name));
    // The lookup goes by name and works although the frame's properties were cleared just before.
    std::unique_ptr<FormatCodecPropertyInterface> byName(frame.getProperty(name));
    EXPECT_EQ(demIdentifierOf(byName.get()), DemProperty::Edition);
    std::unique_ptr<FormatCodecPropertyInterface> voidData(
        frame.newProperty(FormatCodecPropertyInterface::VoidDataProperty));
    // Makes the static_cast below valid. The samples are floats, so a 16-bit integer type for the
    // void value is refused.
    ASSERT_NE(dynamic_cast<DemVoidData*>(voidData.get()), nullptr);
    EXPECT_FALSE(static_cast<DemVoidData*>(voidData.get())->setValueType(FormatCodecVoidDataProperty::Int16Value));
}

// Each bad call passes the checks before its own, which pins their order: null, foreign frame,
// empty rows, size mismatch, building the DEM, second frame. Several share code 0, so the message
// has to tell them apart.
TEST_F(DemWriteTest, WritesAreCheckedInTheirOrder)
{
    Writing w = prepare(path("checks.dem"), 2, 3);
    std::string message;
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(nullptr, nullptr); }, &message), 0);
    EXPECT_EQ(message, "NULL parameter");
    MemoryRowIterator rows(floatRows({{1, 2, 3}, {4, 5, 6}}), 3);
    // A frame of another codec has the same interface, so the compiler lets it through and the
    // writer must find out at run time.
    const BmpFormatCodec bmp;
    std::unique_ptr<WriteImageFileInterface> other(bmp.newWriteImageFile());
    std::unique_ptr<WriteImageFileFrameInterface> foreign(other->newFrame());
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(foreign.get(), &rows); }, &message), 0);
    EXPECT_EQ(message, "Invalid Frame Attributes");
    // The width of 3 is right and only the rows are missing, which gives code 2 and not the
    // mismatch of code 3.
    MemoryRowIterator none(Rows(), 3);
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(w.frame.get(), &none); }, &message), 2);
    EXPECT_EQ(message, "Invalid RowIterator dimensions");
    // The two rows match the frame, but four columns do not match its three.
    MemoryRowIterator wide(floatRows({{1, 2, 3, 4}, {5, 6, 7, 8}}), 4);
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(w.frame.get(), &wide); }, &message), 3);
    EXPECT_EQ(message, "RowIterator-Set Parameters mismatch");
    // Without a geo-reference, or without its citation, there is no DEM to build.
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(w.frame.get(), &rows); }, &message), 0);
    EXPECT_EQ(message, "Could not build DEM");
    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
    correlation->setCitation(StringBuffer());
    ASSERT_TRUE(w.frame->setProperty(correlation.get()));
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(w.frame.get(), &rows); }, &message), 0);
    EXPECT_EQ(message, "Could not build DEM");
    // Building comes before the file is opened, so failed attempts leave nothing on the disk.
    EXPECT_FALSE(fileExists(path("checks.dem")));

    w.frame->clearProperties();
    correlation = utmCorrelation(*w.frame);
    // The failed attempts above do not use up the single frame a DEM can hold: this write
    // succeeds, and the next one is refused.
    EXPECT_EQ(write(w, *correlation, {{1, 2, 3}, {4, 5, 6}}), 1);
    EXPECT_EQ(codecErrorCode([&] { w.file->writeFrame(w.frame.get(), &rows); }, &message), 5);
    EXPECT_EQ(message, "DEM does not support multiple frames");
    EXPECT_EQ(w.file->numberOfFrames(), 1);
    EXPECT_FALSE(w.file->setFileSpecifier(FileSpecifier(utf16Buffer(path("x")), FileSpecifier::StorageDescription)));
    // The refused specifier has not replaced the one the file was written to.
    EXPECT_TRUE(w.file->getFileSpecifier(0) == fileSpec(path("checks.dem")));
}

TEST_F(DemWriteTest, EachImageColumnBecomesAProfileFromTheBottomRowUp)
{
    // The bottom row is 4, 5, 6, so the profiles read 4 1, 5 2 and 6 3.
    const std::string file = writeUtm("columns.dem", {{1, 2, 3}, {4, 5, 6}});
    const std::string text = readText(file);
    ASSERT_EQ(text.size(), 4u * 1024); // record A and three profiles, no line breaks
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(fieldOf(text, 0, 0, 40), "WRITTEN BY THE TESTS" + std::string(20, ' '));
    EXPECT_EQ(fieldOf(text, 0, 150, 6), "     1"); // regular elevations
    EXPECT_EQ(fieldOf(text, 0, 156, 6), "     1"); // UTM
    EXPECT_EQ(fieldOf(text, 0, 162, 6), "    18");
    EXPECT_EQ(fieldOf(text, 0, 528, 6), "     2"); // meters
    EXPECT_EQ(fieldOf(text, 0, 534, 6), "     2");
    EXPECT_EQ(fieldOf(text, 0, 540, 6), "     4");
    // Half a cell in from the outer corner: 299985 + 15 and 4199985 + 15.
    EXPECT_EQ(fieldOf(text, 0, 546, 48), "   0.300000000000000D+06   0.420000000000000D+07"); // the south-west post
    // The corners go south-west, north-west, north-east, south-east at 48 characters apiece, so
    // the third starts 96 further on. From the first post it lies two columns east, 300000 + 60,
    // and one row north, 4200000 + 30.
    EXPECT_EQ(fieldOf(text, 0, 546 + 48 * 2, 48), "   0.300060000000000D+06   0.420003000000000D+07"); // north-east
    EXPECT_EQ(fieldOf(text, 0, 738, 24), "   0.100000000000000D+01");
    EXPECT_EQ(fieldOf(text, 0, 762, 24), "   0.600000000000000D+01");
    // Three reals of exactly 12 characters, so no blank parts them and they can be told apart by
    // position alone.
    EXPECT_EQ(fieldOf(text, 0, 816, 36), "0.300000E+020.300000E+020.100000E+01");
    EXPECT_EQ(fieldOf(text, 0, 852, 12), "     1     3");
    EXPECT_EQ(fieldOf(text, 0, 886, 14), " 2 3 4       0"); // voids flagged, NAVD 88, NAD 83, no edition, 0 %
    // Row 1, column 1, then two counts in one column.
    EXPECT_EQ(fieldOf(text, 1, 0, 24), "     1     1     2     1");
    EXPECT_EQ(fieldOf(text, 1, 24, 48), "   0.300000000000000D+06   0.420000000000000D+07"); // a cell centre
    EXPECT_EQ(fieldOf(text, 2, 0, 12), "     1     2");
    EXPECT_EQ(countOf(text, 1, 0), 4); // the bottom row first
    EXPECT_EQ(countOf(text, 1, 1), 1);
    EXPECT_EQ(countOf(text, 3, 0), 6);

    // Reading the file back closes the circle: the posts of the file must turn into the cells and
    // the outer extent the image came with.
    DEMDataSet dataSet(fileSpec(file));
    ASSERT_TRUE(dataSet.isValid());
    int rows = 0, columns = 0;
    dataSet.gridSize(rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    dataSet.groundExtent(xMin, yMin, xMax, yMax);
    // The reader goes half a cell outwards again, 300000 - 15, and so meets the position first
    // given.
    EXPECT_DOUBLE_EQ(xMin, 299985.0);
    EXPECT_DOUBLE_EQ(yMin, 4199985.0);
    // Profiles and values count from 0, the values from the south. This is the third column's top
    // row.
    EXPECT_FLOAT_EQ(dataSet.profile(2)->value(1), 3.0f);
    // A field that was left blank would give 0 and fail here.
    EXPECT_EQ(dataSet.header()->fields().horizontalDatum.value_or(0), 4);
}

TEST_F(DemWriteTest, ProfilesLongerThanOneRecordContinue)
{
    // Row i holds i and the profile starts at the bottom, so count k must be 399 - k. A count lost
    // or doubled where records meet shifts the ones after it.
    std::vector<std::vector<float>> rows(400, std::vector<float>(1));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i][0] = static_cast<float>(i);
    const std::string text = readText(writeUtm("long.dem", rows));
    ASSERT_EQ(text.size(), 4u * 1024); // 146 + 170 + 84 counts
    EXPECT_EQ(countOf(text, 1, 0), 399);
    // A continuation has no header of its own: its first count, number 146, stands at offset 0.
    EXPECT_EQ(std::stoi(fieldOf(text, 2, 0, 6)), 399 - 146);
    // Count 145 is the last that fits: 144 + 6 * 145 = 1014. It ends at 1020, and the last four
    // characters stay blank.
    EXPECT_EQ(fieldOf(text, 1, 1014, 10), "   254    ");
    // The last of the 84 remaining counts is the top row.
    EXPECT_EQ(std::stoi(fieldOf(text, 3, 6 * 83, 6)), 0);
}

TEST_F(DemWriteTest, DegreesBecomeArcSeconds)
{
    Writing w = prepare(path("geographic.dem"), 2, 2);
    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
    // Replaces the meters set by utmCorrelation; the position, cell size and coordinate system
    // below have to change with the unit.
    correlation->setUnits(FormatCodecCorrelation::Degree);
    correlation->setPosition(Point3d(-77.5, 38.5, 0.0));
    // 1/1200 of a degree is 3600 / 1200 = 3 arc seconds, which is the spacing expected in record
    // A.
    correlation->setPixelSize(Vector2d(1.0 / 1200, 1.0 / 1200));
    correlation->setHorizontalCoordinateSystem(4326);
    ASSERT_EQ(write(w, *correlation, {{1, 2}, {3, 4}}), 1);
    const std::string text = readText(path("geographic.dem"));
    EXPECT_EQ(fieldOf(text, 0, 156, 12), "     0     0");
    EXPECT_EQ(fieldOf(text, 0, 528, 6), "     3");
    EXPECT_EQ(fieldOf(text, 0, 816, 24), "0.300000E+010.300000E+01");
    // -77.5 * 3600 = -279000, and half a cell of 1.5 inwards gives -278998.5. The profile below
    // starts at the same x.
    EXPECT_EQ(fieldOf(text, 0, 546, 24), "  -0.278998500000000D+06");
    EXPECT_EQ(fieldOf(text, 0, 890, 2), " 3"); // WGS 84
    EXPECT_EQ(fieldOf(text, 1, 24, 24), "  -0.278998500000000D+06");
}

TEST_F(DemWriteTest, LocalDatumsKeepEveryCountInItsField)
{
    // Counts must lie from -9998 to 999999, as 999999 is the widest number for six characters and
    // -9999 is read as a void. The datum is what is taken off a column to get there: for -20000 it
    // is -20000 + 9998 = -10002, which turns 100 into 10102. For 2000000 it is 2000000 - 999999 =
    // 1000001. A column that already fits, even right up to both limits, keeps datum 0.
    struct Case {
        std::vector<float> column; // bottom first
        float datum;
        std::vector<int> counts;
    } cases[] = {
        {{-20000, 100}, -10002, {-9998, 10102}},
        {{2000000, 1500000}, 1000001, {999999, 499999}},
        {{-9998, 999999}, 0, {-9998, 999999}},
        {{12.75f, -3.5f}, 0, {12, -3}}, // whole counts, truncated
    };
    int n = 0;
    for (const Case& c : cases) {
        // Images start at the top row, so the second value of the case goes in first.
        const std::string text =
            readText(writeUtm("datum" + std::to_string(++n) + ".dem", {{c.column[1]}, {c.column[0]}}));
        ASSERT_EQ(text.size(), 2u * 1024) << n;
        // stod does not know the letter D and would stop at it. In a 24-character real the letter
        // stands at index 20, after the blanks, sign, leading zero, point and 15 digits.
        EXPECT_FLOAT_EQ(static_cast<float>(std::stod(fieldOf(text, 1, 72, 24).replace(20, 1, "E"))), c.datum) << n;
        EXPECT_EQ(countOf(text, 1, 0), c.counts[0]) << n;
        EXPECT_EQ(countOf(text, 1, 1), c.counts[1]) << n;
    }
    // A span wider than the counts can hold cannot be written.
    Writing w = prepare(path("wide.dem"), 2, 1);
    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
    std::string message;
    // The counts span 999999 + 9998 = 1009997 at most. No datum can bring 0 and 2000000 into that
    // together, so the build fails.
    EXPECT_EQ(codecErrorCode([&] { write(w, *correlation, {{0}, {2000000}}); }, &message), 0);
    EXPECT_EQ(message, "Could not build DEM");
}

TEST_F(DemWriteTest, VoidsAndNumbersThatAreNoElevationsBecomeVoidCells)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // From the bottom up the second column is 9, -inf, 7, NaN. The two that are no numbers must
    // come out as voids between the real heights.
    const std::string text = readText(writeUtm("voids.dem", {{kVoid, nan}, {kVoid, 7}, {kVoid, -inf}, {kVoid, 9}}));
    // A column of voids: its minimum and maximum are the marker, its datum 0.
    EXPECT_EQ(fieldOf(text, 1, 72, 72), "   0.000000000000000D+00   0.340282346638529D+39   0.340282346638529D+39");
    // In the file a void is the count -32767, whatever value marked it in the image.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(countOf(text, 1, i), -32767) << i;
    EXPECT_EQ(countOf(text, 2, 0), 9);
    EXPECT_EQ(countOf(text, 2, 1), -32767);
    EXPECT_EQ(countOf(text, 2, 2), 7);
    EXPECT_EQ(countOf(text, 2, 3), -32767);
    // The range of record A leaves the voids out; with them its maximum would be the marker.
    EXPECT_EQ(fieldOf(text, 0, 738, 48), "   0.700000000000000D+01   0.900000000000000D+01");
    EXPECT_EQ(fieldOf(text, 0, 886, 2), " 2");
    // Six of the eight cells are void: the four of the first column and two of the second.
    EXPECT_EQ(fieldOf(text, 0, 896, 4), "  75");

    // A void value of the frame's own marks its cells void.
    Writing w = prepare(path("fill.dem"), 2, 1);
    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
    const DemVoidData fill(-500);
    ASSERT_TRUE(w.frame->setProperty(&fill));
    ASSERT_EQ(write(w, *correlation, {{-500}, {40}}), 1);
    const std::string filled = readText(path("fill.dem"));
    EXPECT_EQ(countOf(filled, 1, 0), 40);
    EXPECT_EQ(countOf(filled, 1, 1), -32767);
    // Minimum and maximum are both 40, so the fill value -500 did not enter the range as a height.
    EXPECT_EQ(fieldOf(filled, 1, 96, 48), "   0.400000000000000D+02   0.400000000000000D+02");
    EXPECT_EQ(fieldOf(filled, 0, 896, 4), "  50");
}

TEST_F(DemWriteTest, AnOldLongerFileLeavesNoTail)
{
    // The new file is record A and two profiles, 3072 bytes. Were the old file merely overwritten
    // from its start, the other 16928 bytes would remain behind them.
    writeBytes(path("over.dem"), Bytes(20000, 'x'));
    EXPECT_EQ(readBytes(writeUtm("over.dem", {{1, 2}})).size(), 3u * 1024);
}

TEST_F(DemWriteTest, AFailedWriteIsReportedAndItsPartialFileRemoved)
{
    // Writes past 2 KB fail: a file the writer created goes again.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored the write call fails
    // instead, and the writer can report it.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The DEM needs four records, 4096 bytes, so the write breaks off half way. The hard limit
    // stays as it was, or the soft one could not be raised again without privileges.
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Writing w = prepare(path("partial.dem"), 1, 3);
    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
    std::string message;
    const int code = codecErrorCode([&] { write(w, *correlation, {{1, 2, 3}}); }, &message);
    // The limit holds for the whole process, so it is lifted before the checks, whose output may
    // go to a file too. codecErrorCode has caught the codec error by now, so this line is reached.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, "Could not write DEM");
    EXPECT_FALSE(fileExists(path("partial.dem")));

    // A target that cannot be opened is reported too.
    Writing nowhere = prepare(path("no/such/folder.dem"), 1, 1);
    correlation = utmCorrelation(*nowhere.frame);
    EXPECT_EQ(codecErrorCode([&] { write(nowhere, *correlation, {{1}}); }, &message), 0);
    EXPECT_EQ(message, "Could not write DEM");
}

TEST_F(DemWriteTest, AWorldFileSetOnTheFrameIsWrittenAfterTheDem)
{
    Writing w = prepare(path("geo.dem"), 1, 2);
    std::unique_ptr<FormatCodecPropertySetIterator> offered(w.frame->newPropertySetIterator());
    std::unique_ptr<FormatCodecCorrelation> world;
    // The template serves as a form: a clone is filled in and set, since the frame refuses it
    // while it has no values.
    for (offered->start(); !offered->isDone(); offered->next())
        if (auto* template_ = dynamic_cast<const FormatCodecWorldCorrelation*>(offered->current()))
            world.reset(template_->clone());
    ASSERT_NE(world, nullptr);
    world->setPosition(Point3d(299985.0, 4199985.0, 0.0));
    world->setPixelSize(Vector2d(30.0, 30.0));
    ASSERT_TRUE(w.frame->setProperty(world.get()));
    // The world file does not stand in for the DEM's own geo-reference. Both are set on the frame,
    // and the profiles are placed by this one.
    std::unique_ptr<DemCorrelation> correlation = utmCorrelation(*w.frame);
    ASSERT_EQ(write(w, *correlation, {{1, 2}}), 1);
    // Two ways to shorten the extension are accepted: first and last letter plus w, or the first
    // two letters plus w.
    EXPECT_TRUE(fileExists(path("geo.dmw")) || fileExists(path("geo.dew")));
}
