// The parsed DEM: header rules, the "LAT::" first line, profiles and their
// elevations, the grid they make, record C, and headers that claim more
// than their file holds.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "tests/codecs/geo/dem/DemTestFiles.h"
#include "tests/support/ScratchSessionTest.h"

using namespace lumora_test;

namespace {

// Fixture that puts each generated DEM into its own numbered file. Both demFile overloads end in
// the same call to fixture, so a test can open several data sets without one file replacing
// another. GoogleTest builds a new fixture object for each test, so the numbering starts again at
// test1.dem every time.
class DemDataSetTest : public ScratchSessionTest {
protected:
    std::string demFile(const std::vector<DemRecordText>& records, DemLayout layout = DemLayout::Blocks)
    {
        return fixture("test" + std::to_string(++files_) + ".dem", demFileBytes(records, layout));
    }
    // Joins a header and its profiles into one record list and hands it to the overload above. A
    // test that needs an extra record, such as record C, builds the list itself and calls that
    // overload directly.
    std::string demFile(const DemRecordText& header, const std::vector<DemProfileText>& profiles,
                        DemLayout layout = DemLayout::Blocks)
    {
        return demFile(demRecords(header, profiles), layout);
    }

private:
    int files_ = 0;
};

// Returns the grid as (rows, columns) so that one comparison covers both. The locals start at 0
// while an unknown grid is expected as (-1, -1), so that result shows gridSize wrote its outputs
// even when it had no grid to give.
std::pair<int, int> gridOf(DEMDataSet& dataSet)
{
    int rows = 0, columns = 0;
    dataSet.gridSize(rows, columns);
    return {rows, columns};
}

} // namespace

TEST_F(DemDataSetTest, HeaderFieldsFollowTheirRules)
{
    // One edit to an otherwise good header record and the outcome it must have. The check is
    // optional and runs only where the header is expected to be valid.
    struct Case {
        const char* what;
        std::function<void(DemRecordText&)> change;
        bool valid;
        std::function<void(const DemHeaderFields&)> check;
    };
    // Edits name a field by its zero-based offset and width in record A. Blank is not the same as
    // zero here: a blank level is accepted as absent while level 0 is refused, and a blank
    // elevation pattern or planimetric unit is refused outright. Elevation units are repaired
    // instead of refused: 0 becomes 1 when the planimetric units are 1 and becomes 2 when they are
    // 3, and 7 in a header in meters becomes 2.
    const std::vector<Case> cases = {
        {"level 5", [](DemRecordText& a) { a.integer(144, 6, 5); }, false, nullptr},
        {"level 0", [](DemRecordText& a) { a.integer(144, 6, 0); }, false, nullptr},
        {"blank level", [](DemRecordText& a) { a.blank(144, 6); }, true,
         [](const DemHeaderFields& f) { EXPECT_FALSE(f.level); }},
        {"level 3", [](DemRecordText& a) { a.integer(144, 6, 3); }, true,
         [](const DemHeaderFields& f) { EXPECT_EQ(f.level.value_or(0), 3); }},
        {"elevation pattern 0", [](DemRecordText& a) { a.integer(150, 6, 0); }, false, nullptr},
        {"blank elevation pattern", [](DemRecordText& a) { a.blank(150, 6); }, false, nullptr},
        {"random elevations", [](DemRecordText& a) { a.integer(150, 6, 2); }, true,
         [](const DemHeaderFields& f) { EXPECT_EQ(f.elevationPattern, 2); }},
        {"planimetric units 4", [](DemRecordText& a) { a.integer(528, 6, 4); }, false, nullptr},
        {"blank planimetric units", [](DemRecordText& a) { a.blank(528, 6); }, false, nullptr},
        {"elevation units 0 in feet", [](DemRecordText& a) { a.integer(528, 6, 1).integer(534, 6, 0); }, true,
         [](const DemHeaderFields& f) { EXPECT_EQ(f.elevationUnits, 1); }},
        {"elevation units 0 in arc-seconds", [](DemRecordText& a) { a.integer(528, 6, 3).integer(534, 6, 0); }, true,
         [](const DemHeaderFields& f) { EXPECT_EQ(f.elevationUnits, 2); }},
        {"elevation units 7 in meters", [](DemRecordText& a) { a.integer(534, 6, 7); }, true,
         [](const DemHeaderFields& f) { EXPECT_EQ(f.elevationUnits, 2); }},
        {"text in the pattern field", [](DemRecordText& a) { a.text(150, 6, "  ab 1"); }, false, nullptr},
    };
    for (const Case& c : cases) {
        DemRecordText a = demHeaderRecord(1);
        c.change(a);
        DEMDataSet dataSet(fileSpec(demFile(a, demGridProfiles({{1, 2}}))));
        EXPECT_EQ(dataSet.isValid(), c.valid) << c.what;
        // A refused header must also be unreachable, so header() is null exactly when the data set
        // is invalid.
        EXPECT_EQ(dataSet.header() != nullptr, c.valid) << c.what;
        // The null test keeps a failed expectation above from turning into a crash that would hide
        // the remaining cases.
        if (c.valid && c.check && dataSet.header())
            c.check(dataSet.header()->fields());
    }
}

TEST_F(DemDataSetTest, ReadsEveryFieldOfRecordA)
{
    DemRecordText a = demHeaderRecord(2);
    // Longitude takes 13 characters from offset 109: degrees in 4, minutes in 2, seconds in 7.
    // Latitude follows at 122 in the same form, and the pair ends at 135, where the process code
    // starts.
    a.integer(109, 4, -77).integer(113, 2, 29).right(115, 7, "58.5000");
    a.integer(122, 4, 38).integer(126, 2, 30).right(128, 7, " 1.5000");
    a.text(135, 1, "5").text(136, 1, "X").text(137, 3, "S1").text(140, 4, "OC");
    // Projection parameters are 24 characters wide from offset 168, so number 14 starts at 168 +
    // 24 x 14 = 504 and ends at 528, where the planimetric units begin.
    a.real(168, 24, 6378206.4).real(168 + 24 * 14, 24, -1.5);
    a.real(786, 24, 0.25).integer(810, 6, 0);
    // Each contour is an interval of 5 characters followed by a units digit. The smallest one gets
    // an interval of 5 but blank units, which must make the whole pair absent.
    a.integer(864, 5, 10).integer(869, 1, 2).integer(870, 5, 5).blank(875, 1);
    a.integer(876, 4, 1987).integer(880, 4, 1999).text(884, 1, "R").integer(885, 1, 4);
    a.integer(886, 2, 1).integer(888, 2, 2).integer(890, 2, 4).integer(892, 4, 2).integer(896, 4, 12);
    // The four edge match flags differ in one place only, the third, so reading them in the wrong
    // order shows up in the check of index 2.
    a.integer(900, 2, 1).integer(902, 2, 1).integer(904, 2, 2).integer(906, 2, 1);
    a.right(908, 7, "-12.25");
    DEMDataSet dataSet(fileSpec(demFile(a, demGridProfiles({{1}, {2}}))));
    ASSERT_TRUE(dataSet.isValid());
    const DEMHeader& header = *dataSet.header();
    const DemHeaderFields& f = header.fields();
    EXPECT_EQ(f.fileName, "TEST QUADRANGLE");
    EXPECT_EQ(f.freeText, "MADE BY THE TESTS");
    EXPECT_EQ(f.headerText.substr(0, 15), "TEST QUADRANGLE");
    ASSERT_TRUE(f.corner);
    EXPECT_EQ(f.corner->longitude.degrees, -77);
    EXPECT_EQ(f.corner->longitude.minutes, 29);
    EXPECT_DOUBLE_EQ(f.corner->longitude.seconds, 58.5);
    EXPECT_EQ(f.corner->latitude.degrees, 38);
    EXPECT_DOUBLE_EQ(f.corner->latitude.seconds, 1.5);
    EXPECT_EQ(f.processCode.value_or(' '), '5');
    EXPECT_EQ(f.filler, 'X');
    EXPECT_EQ(f.sectionalIndicator.value_or(""), "S1");
    EXPECT_EQ(f.originCode.value_or(""), "OC");
    EXPECT_EQ(f.referenceSystem, 1);
    EXPECT_EQ(f.zone, 18);
    EXPECT_DOUBLE_EQ(header.projectionParameter(0), 6378206.4);
    EXPECT_DOUBLE_EQ(header.projectionParameter(14), -1.5);
    // Index 15 is one past the last parameter and answers with the largest double instead of
    // reading further into the record.
    EXPECT_EQ(header.projectionParameter(15), 1.7976931348623157e308);
    EXPECT_DOUBLE_EQ(f.corners[2].x, 300030.0);
    EXPECT_DOUBLE_EQ(f.corners[2].y, 4200120.0);
    EXPECT_FLOAT_EQ(f.maximumElevation, 100.0f);
    EXPECT_DOUBLE_EQ(f.angle, 0.25);
    // The step between elevations of a profile is 30 long and turned by the header's angle in
    // radians: for 0.25 it is about (-7.42, 29.07). With an angle of 0 it would be (0, 30).
    EXPECT_NEAR(header.profileStep().x, -30 * std::sin(0.25), 1e-12);
    EXPECT_NEAR(header.profileStep().y, 30 * std::cos(0.25), 1e-12);
    EXPECT_DOUBLE_EQ(f.xResolution, 30.0);
    EXPECT_FLOAT_EQ(f.zResolution, 1.0f);
    EXPECT_EQ(header.numberOfProfiles(), 2);
    ASSERT_TRUE(f.largestContour);
    EXPECT_EQ(f.largestContour->interval, 10);
    EXPECT_EQ(f.largestContour->units, 2);
    EXPECT_FALSE(f.smallestContour); // its units are blank
    EXPECT_EQ(f.sourceYear.value_or(0), 1987);
    EXPECT_EQ(f.revisionYear.value_or(0), 1999);
    EXPECT_EQ(f.inspectionFlag.value_or(' '), 'R');
    EXPECT_EQ(f.validationFlag.value_or(0), 4);
    EXPECT_EQ(f.suspectAndVoid.value_or(0), 1);
    EXPECT_EQ(f.verticalDatum.value_or(0), 2);
    EXPECT_EQ(f.horizontalDatum.value_or(0), 4);
    EXPECT_EQ(f.edition.value_or(0), 2);
    EXPECT_EQ(f.percentVoid.value_or(0), 12);
    ASSERT_TRUE(f.edgeMatch);
    EXPECT_EQ((*f.edgeMatch)[2], 2);
    EXPECT_FLOAT_EQ(f.verticalDatumShift.value_or(0), -12.25f);
    EXPECT_NE(header.description().find("DEM Size: 1 rows, 2 cols"), std::string::npos) << header.description();
    EXPECT_NE(header.description().find("SE Corner: 38 30' 1.5000\""), std::string::npos) << header.description();

    // Optional fields left blank, or not all numeric, are absent.
    DemRecordText b = demHeaderRecord(1);
    // Edge match is all or nothing: the first flag is a good 1, but the text in the second drops
    // all four.
    b.blank(890, 2).integer(900, 2, 1).text(902, 2, "x");
    DEMDataSet other(fileSpec(demFile(b, demGridProfiles({{1}}))));
    ASSERT_TRUE(other.isValid());
    EXPECT_FALSE(other.header()->fields().corner);
    // The raw 26 characters of the corner are kept even when no corner can be read from them.
    EXPECT_EQ(other.header()->fields().cornerText, std::string(26, ' '));
    EXPECT_FALSE(other.header()->fields().sourceYear);
    EXPECT_FALSE(other.header()->fields().horizontalDatum);
    EXPECT_FALSE(other.header()->fields().edgeMatch);
    EXPECT_FALSE(other.header()->fields().processCode);
}

TEST_F(DemDataSetTest, TheLatLongFirstLineGivesTheCorner)
{
    DemRecordText a = demHeaderRecord(1);
    // The text covers offsets 0 to 143, so it runs through the places where the fixed layout keeps
    // the corner, process code, filler and the codes after them. Those fields must then not be
    // read from it, which is why the process code is absent and the filler blank below.
    a.text(0, 144, "ALEXANDRIA, VA LAT:: 38 37 30.0 N LONG:: 77 30 0.0 W (SDTS MADE 1999)");
    DEMDataSet dataSet(fileSpec(demFile(a, demGridProfiles({{1}}))));
    ASSERT_TRUE(dataSet.isValid());
    const DemHeaderFields& f = dataSet.header()->fields();
    ASSERT_TRUE(f.corner);
    EXPECT_EQ(f.corner->latitude.degrees, 38);
    EXPECT_EQ(f.corner->latitude.minutes, 37);
    EXPECT_NEAR(f.corner->latitude.seconds, 30.0, 1e-9);
    // West makes the longitude negative, but only the degrees carry the sign; the minutes stay 30.
    EXPECT_EQ(f.corner->longitude.degrees, -77);
    EXPECT_EQ(f.corner->longitude.minutes, 30);
    EXPECT_NEAR(f.corner->longitude.seconds, 0.0, 1e-9);
    // The two angles are cut out from LAT:: through W, and the text on either side is joined with
    // a single space. The whole of it becomes the file name, so the free text is empty.
    EXPECT_EQ(f.headerText, "ALEXANDRIA, VA (SDTS MADE 1999)");
    EXPECT_EQ(f.fileName, "ALEXANDRIA, VA (SDTS MADE 1999)");
    EXPECT_EQ(f.freeText, "");
    EXPECT_FALSE(f.processCode);
    EXPECT_EQ(f.filler, ' ');

    // Without the mark, or with an angle that does not read, the fixed layout holds.
    for (const char* text : {"NAME LAT:: 38 37 30.0 N LONG:: 77 30 0.0 W", "NAME LAT:: N LONG:: 77 30 W SDTS"}) {
        DemRecordText b = demHeaderRecord(1);
        // The first text has no SDTS in it; the second has it, but no number follows LAT::.
        // Writing stops at offset 109, so the corner field keeps the blanks of the plain header
        // and no corner is found in the fixed layout either.
        b.text(0, 109, text);
        DEMDataSet fixed(fileSpec(demFile(b, demGridProfiles({{1}}))));
        ASSERT_TRUE(fixed.isValid()) << text;
        // The fixed name is 40 characters wide. The first text has 42, so its name ends at "0.0",
        // while the second has 32 and is kept whole.
        EXPECT_EQ(fixed.header()->fields().fileName, std::string(text).substr(0, 40)) << text;
        EXPECT_FALSE(fixed.header()->fields().corner) << text;
    }
}

TEST_F(DemDataSetTest, ProfilesHoldTheirElevationsAndVoids)
{
    DemRecordText a = demHeaderRecord(2);
    // Elevations are z resolution x count + the profile's datum, so 0.5 here with a datum of 10
    // gives values that show whether both were applied.
    a.real(840, 12, 0.5, 'E');
    DemProfileText first;
    first.x = 300000;
    first.y = 4200000;
    first.datum = 10;
    // Both -9999 and -32767 mark voids, but their neighbour -9998 does not: 0.5 x -9998 + 10 =
    // -4989. A count of 0 is an elevation too, the datum itself.
    first.counts = {4, -9999, -9998, -32767, 0};
    DemProfileText second = first;
    second.column = 2;
    second.x = 300030;
    second.counts.assign(400, 2); // a continuation record or two
    // Only the last count differs from the rest, so 0.5 x 6 + 10 = 13 at index 399 shows that the
    // continuation was read to its very end.
    second.counts.back() = 6;
    for (DemLayout layout : {DemLayout::Blocks, DemLayout::ShortLines}) {
        DEMDataSet dataSet(fileSpec(demFile(a, {first, second}, layout)));
        ASSERT_TRUE(dataSet.isValid());
        const DEMProfile* p = dataSet.profile(0);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->isValid());
        EXPECT_EQ(p->length(), 5);
        EXPECT_FLOAT_EQ(p->value(0), 12.0f); // 0.5 x 4 + 10
        EXPECT_TRUE(p->isVoid(1));
        EXPECT_FLOAT_EQ(p->value(2), -4989.0f); // -9998 is an elevation
        EXPECT_TRUE(p->isVoid(3));
        EXPECT_EQ(p->value(3), DEMProfile::VoidMarker);
        EXPECT_FLOAT_EQ(p->value(4), 10.0f);
        // Indexes past either end give the same marker as a void, so a caller who must tell them
        // apart has to compare the index with length().
        EXPECT_EQ(p->value(5), DEMProfile::VoidMarker);
        EXPECT_EQ(p->value(-1), DEMProfile::VoidMarker);
        // The third elevation lies two steps of 30 above the start: 4200000 + 60.
        EXPECT_DOUBLE_EQ(p->position(2).y, 4200060.0);
        EXPECT_EQ(p->position(5).x, 1.7976931348623157e308);
        EXPECT_NE(p->description(true).find("VOID (no data)"), std::string::npos);
        const DEMProfile* q = dataSet.profile(1);
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(q->isValid());
        EXPECT_EQ(q->length(), 400);
        EXPECT_FLOAT_EQ(q->value(399), 13.0f);
        // Profiles are numbered from 0, and outside the two that the header declares there is no
        // object at all, not even an invalid one.
        EXPECT_EQ(dataSet.profile(2), nullptr);
        EXPECT_EQ(dataSet.profile(-1), nullptr);
    }
}

TEST_F(DemDataSetTest, ProfilesAtDifferentNorthingsShareOneGrid)
{
    DemRecordText a = demHeaderRecord(3);
    // Five elevations 30 apart span 120. With starts at 0, 30 and 60 above 4200000 the highest
    // point is at 180, so the shared grid needs 180 / 30 + 1 = 7 rows although no profile has more
    // than 5.
    std::vector<DemProfileText> profiles = demGridProfiles({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}});
    profiles[1].y += 30;
    profiles[2].y += 60;
    DEMDataSet dataSet(fileSpec(demFile(a, profiles)));
    EXPECT_EQ(gridOf(dataSet), std::make_pair(7, 3));
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    dataSet.groundExtent(xMin, yMin, xMax, yMax);
    // The extent runs half a cell beyond the outermost points: 300000 - 15 and 300060 + 15 across,
    // 4200000 - 15 and 4200180 + 15 upwards.
    EXPECT_DOUBLE_EQ(xMin, 299985.0);
    EXPECT_DOUBLE_EQ(yMin, 4199985.0);
    EXPECT_DOUBLE_EQ(xMax, 300075.0);
    EXPECT_DOUBLE_EQ(yMax, 4200195.0);

    // The lowest profile need not be the first.
    profiles[0].y += 90;
    // The starts are now 90, 30 and 60 above 4200000 and the highest point is at 210. That is
    // again (210 - 30) / 30 + 1 = 7 rows, and the lower edge is 4200030 - 15 = 4200015.
    DEMDataSet lower(fileSpec(demFile(a, profiles)));
    EXPECT_EQ(gridOf(lower), std::make_pair(7, 3));
    lower.groundExtent(xMin, yMin, xMax, yMax);
    EXPECT_DOUBLE_EQ(yMin, 4200015.0);
}

TEST_F(DemDataSetTest, RecordCComesFromTheEndOfTheFile)
{
    DemRecordText a = demHeaderRecord(1);
    // The 1 at offset 810 announces a record C; f.accuracy below reports it.
    a.integer(810, 6, 1);
    DemRecordText c;
    // Each accuracy group is five integers of width 6: a presence flag, the x, y and z errors and
    // the sample size. The second group starts at offset 30 with flag 0, so the 9 written as its x
    // error must be ignored and read as 0.
    c.integer(0, 6, 1).integer(6, 6, 3).integer(12, 6, 4).integer(18, 6, 5).integer(24, 6, 60);
    c.integer(30, 6, 0).integer(36, 6, 9);
    std::vector<DemRecordText> records = demRecords(a, demGridProfiles({{1, 2}}));
    records.push_back(c);
    for (DemLayout layout : {DemLayout::Blocks, DemLayout::BlocksAndNewlines}) {
        DEMDataSet dataSet(fileSpec(demFile(records, layout)));
        ASSERT_TRUE(dataSet.isValid());
        const DemHeaderFields& f = dataSet.header()->fields();
        EXPECT_TRUE(f.accuracy);
        EXPECT_TRUE(f.accuracyGroups[0].present);
        EXPECT_EQ(f.accuracyGroups[0].zError, 5);
        EXPECT_EQ(f.accuracyGroups[0].sampleSize, 60);
        EXPECT_FALSE(f.accuracyGroups[1].present);
        EXPECT_EQ(f.accuracyGroups[1].xError, 0);
        // The profiles are read from where record A ended.
        ASSERT_NE(dataSet.profile(0), nullptr);
        EXPECT_TRUE(dataSet.profile(0)->isValid());
        EXPECT_FLOAT_EQ(dataSet.profile(0)->value(1), 2.0f);
    }
}

TEST_F(DemDataSetTest, UnreadableFilesGiveNoDataSet)
{
    EXPECT_FALSE(DEMDataSet(fileSpec(path("missing.dem"))).isValid());
    EXPECT_FALSE(DEMDataSet(fileSpec(folder())).isValid());
    EXPECT_FALSE(DEMDataSet(fileSpec(fixture("empty.dem", Bytes()))).isValid());
    // The file is longer than a 1024-byte record but holds nothing except line breaks, which are
    // not record content, so no record A can be cut from it.
    EXPECT_FALSE(DEMDataSet(fileSpec(fixture("breaks.dem", Bytes(3000, '\n')))).isValid());
    // An invalid data set can still be asked everything: profiles are null, the cursor does not
    // move, the grid is (-1, -1) and the extent is filled with the largest double.
    DEMDataSet invalid(fileSpec(path("missing.dem")));
    EXPECT_EQ(invalid.profile(0), nullptr);
    EXPECT_FALSE(invalid.nextProfile());
    EXPECT_EQ(gridOf(invalid), std::make_pair(-1, -1));
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    invalid.groundExtent(xMin, yMin, xMax, yMax);
    EXPECT_EQ(xMin, 1.7976931348623157e308);
    EXPECT_EQ(yMax, 1.7976931348623157e308);
}

// Headers and profiles that claim more than their file holds, or give no
// grid, leave the grid unknown without allocating what they claim.
TEST_F(DemDataSetTest, HostileCountsAndResolutionsLeaveTheGridUnknown)
{
    // A change may touch the header, the profiles or both before they are written to the file.
    struct Case {
        const char* what;
        std::function<void(DemRecordText&, std::vector<DemProfileText>&)> change;
    };
    // Offsets 852 and 858 hold the profile rows and the profile count. The last three cases guard
    // different limits: 1e300 cannot be turned into a row number at all; 30 x 1000 gives 1003 rows
    // for only 6 elevations; 30 x 6e8 gives about 600 million rows, which still fits an int, so a
    // range check alone would let it through.
    const std::vector<Case> cases = {
        {"huge m and n",
         [](DemRecordText&, std::vector<DemProfileText>& p) {
             p[0].m = 999999;
             p[0].n = 999999;
         }},
        {"m beyond the file", [](DemRecordText&, std::vector<DemProfileText>& p) { p[0].m = 2000; }},
        {"negative m", [](DemRecordText&, std::vector<DemProfileText>& p) { p[0].m = -3; }},
        {"a huge profile count",
         [](DemRecordText& a, std::vector<DemProfileText>&) { a.integer(852, 6, 999999).integer(858, 6, 999999); }},
        {"more profiles than records", [](DemRecordText& a, std::vector<DemProfileText>&) { a.integer(858, 6, 5); }},
        {"no profiles", [](DemRecordText& a, std::vector<DemProfileText>&) { a.integer(858, 6, 0); }},
        {"negative profile rows", [](DemRecordText& a, std::vector<DemProfileText>&) { a.integer(852, 6, -1); }},
        {"zero x resolution", [](DemRecordText& a, std::vector<DemProfileText>&) { a.real(816, 12, 0, 'E'); }},
        {"zero y resolution", [](DemRecordText& a, std::vector<DemProfileText>&) { a.real(828, 12, 0, 'E'); }},
        {"negative y resolution", [](DemRecordText& a, std::vector<DemProfileText>&) { a.real(828, 12, -30, 'E'); }},
        {"infinite y resolution", [](DemRecordText& a, std::vector<DemProfileText>&) { a.text(828, 12, "0.1E+999"); }},
        {"a northing past the int range", [](DemRecordText&, std::vector<DemProfileText>& p) { p[1].y = 1e300; }},
        {"rows that no profile reaches",
         [](DemRecordText&, std::vector<DemProfileText>& p) { p[1].y = 4200000 + 30.0 * 1000; }},
        {"a grid too tall for its rows",
         [](DemRecordText&, std::vector<DemProfileText>& p) { p[1].y = 4200000 + 30.0 * 6e8; }},
    };
    for (const Case& c : cases) {
        DemRecordText a = demHeaderRecord(2);
        std::vector<DemProfileText> profiles = demGridProfiles({{1, 2, 3}, {4, 5, 6}});
        c.change(a, profiles);
        DEMDataSet dataSet(fileSpec(demFile(a, profiles)));
        // None of these changes makes the header itself unreadable. The data set stays valid and
        // only its grid is refused, so callers have to check the grid separately.
        ASSERT_TRUE(dataSet.isValid()) << c.what;
        EXPECT_EQ(gridOf(dataSet), std::make_pair(-1, -1)) << c.what;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        dataSet.groundExtent(xMin, yMin, xMax, yMax);
        EXPECT_EQ(xMin, 1.7976931348623157e308) << c.what;
    }

    // A profile that cannot be read leaves every later one unread.
    DemRecordText a = demHeaderRecord(3);
    std::vector<DemProfileText> profiles = demGridProfiles({{1, 2}, {3, 4}, {5, 6}});
    profiles[1].m = 5000;
    DEMDataSet dataSet(fileSpec(demFile(a, profiles)));
    ASSERT_NE(dataSet.profile(0), nullptr);
    EXPECT_TRUE(dataSet.profile(0)->isValid());
    // The header declares three profiles, so index 2 gives an object, and its isValid() reports
    // the failure. It is asked for before profile 1 to show that the failure is met on the way
    // there.
    ASSERT_NE(dataSet.profile(2), nullptr);
    EXPECT_FALSE(dataSet.profile(2)->isValid());
    EXPECT_FALSE(dataSet.profile(1)->isValid());
}

// A file of several of the reader's chunks in every layout: each profile
// reads to its counts in any order, whether it is kept from before or read
// again, and the few asked for last stay where they are.
TEST_F(DemDataSetTest, ProfilesOfALargeFileReadInAnyOrder)
{
    // A grid of 300 by 1000 means 300000 elevations per layout.
    const int columns = 300, rows = 1000;
    std::vector<std::vector<int>> counts(columns);
    // Counts run from -500 to 3499 and depend on both column and row, so a profile or row read
    // from the wrong place gives wrong values. None of them can collide with a void marker; the
    // single void is put in by hand.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            counts[size_t(c)].push_back((c * 37 + r * 11) % 4000 - 500);
    counts[7][3] = -32767;
    const DemRecordText a = demHeaderRecord(columns, 300000, 4200000, rows);
    for (DemLayout layout : {DemLayout::Blocks, DemLayout::BlocksAndNewlines, DemLayout::ShortLines}) {
        SCOPED_TRACE(static_cast<int>(layout));
        const std::string file = demFile(a, demGridProfiles(counts), layout);
        DEMDataSet dataSet(fileSpec(file));
        ASSERT_TRUE(dataSet.isValid());
        EXPECT_EQ(gridOf(dataSet), std::make_pair(rows, columns));
        int mismatches = 0;
        // Mismatches are added up and tested once per layout, since one expectation per elevation
        // would flood the output when something breaks. The profile is returned, null or not, so
        // that the last loops can compare addresses.
        auto check = [&](int c) {
            const DEMProfile* p = dataSet.profile(c);
            if (!p || !p->isValid() || p->length() != rows)
                return ++mismatches, p;
            for (int r = 0; r < rows; ++r) {
                const int count = counts[size_t(c)][size_t(r)];
                // A void must be reported by isVoid; any other count must come back exactly, as
                // nothing in this header scales or shifts it.
                mismatches += count == -32767 ? !p->isVoid(r) : p->value(r) != float(count);
            }
            return p;
        };
        // Going backwards in steps of 3 first leaves gaps, so the forward pass after it meets
        // columns read before as well as new ones.
        for (int c = columns - 1; c >= 0; c -= 3)
            check(c);
        for (int c = 0; c < columns; ++c)
            check(c);
        std::vector<const DEMProfile*> last;
        // Multiplying by 7, which shares no factor with 300, scatters the requests without asking
        // twice for a column: 100, 107, 114 and so on.
        for (int c = 100; c < 100 + DEMDataSet::kKeptProfiles; ++c)
            last.push_back(check((c * 7) % columns));
        // Equal addresses show that the last kKeptProfiles profiles were neither dropped nor
        // moved. A pointer from profile() can be relied on only within that many distinct
        // requests.
        for (int k = 0; k < DEMDataSet::kKeptProfiles; ++k)
            EXPECT_EQ(dataSet.profile(((100 + k) * 7) % columns), last[size_t(k)]);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(DemDataSetTest, TheSequentialCursorVisitsEveryProfileOnce)
{
    DEMDataSet dataSet(fileSpec(demFile(demHeaderRecord(3), demGridProfiles({{1}, {2}, {3}}))));
    int visited = 0;
    while (dataSet.nextProfile())
        ++visited;
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(gridOf(dataSet), std::make_pair(1, 3)); // computing the grid restores the cursor
    // Had the grid computation rewound the cursor, this call would find the first profile again
    // and return true.
    EXPECT_FALSE(dataSet.nextProfile());
}
