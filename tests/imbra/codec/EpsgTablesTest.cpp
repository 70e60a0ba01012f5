/*
 * Checks the coordinate system tables in three layers: the raw rows, the lookups over them, and
 * the texts built from the results. The first tests pin row counts, end rows and the row order,
 * which matters because a lookup with several matches answers with the first. The lookups are then
 * run in both directions, from datum, kind and zone to a code and back, including the values they
 * write on failure. The description tests install a string provider for the whole process and
 * remove it again after each test.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imbra/codec/EpsgTables.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

namespace {

TEST(EpsgTables, CountsAndEndRows)
{
    // The reported count includes the end row, so 551 means 550 rows of data. Loops over the data
    // therefore stop at count - 1.
    int count = 0;
    const EpsgSystemRow* systems = epsgSystemTable(count);
    ASSERT_EQ(count, 551);
    const EpsgSystemRow& end = systems[count - 1];
    EXPECT_EQ(end.epsgCode, -1);
    EXPECT_EQ(end.datum, 0);
    EXPECT_EQ(end.kind, 0);
    EXPECT_EQ(end.zone, -1);
    EXPECT_EQ(end.hemisphere, 0);

    const StatePlaneZoneRow* zones = statePlaneZoneTable(count);
    ASSERT_EQ(count, 139);
    EXPECT_EQ(zones[count - 1].zoneCode, -1);
    EXPECT_EQ(zones[count - 1].zoneIndex, 0);

    const VerticalDatumRow* verticals = verticalDatumTable(count);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(verticals[0].epsgCode, 5100);
    EXPECT_EQ(verticals[3].epsgCode, 5773);
    EXPECT_EQ(verticals[4].epsgCode, -1);
}

TEST(EpsgTables, RowsPerDatumAndKind)
{
    int count = 0;
    const EpsgSystemRow* rows = epsgSystemTable(count);
    // Sized 7 by 4 so that datums 1 to 6 and kinds 1 to 3 index it directly, with row and column 0
    // left at zero. The range assertions stop the test before a bad row could write outside the
    // array.
    int perKind[7][4] = {};
    for (int i = 0; i < count - 1; ++i) {
        ASSERT_GE(rows[i].datum, 1);
        ASSERT_LE(rows[i].datum, 6);
        ASSERT_GE(rows[i].kind, 1);
        ASSERT_LE(rows[i].kind, 3);
        ++perKind[rows[i].datum][rows[i].kind];
    }
    EXPECT_EQ(perKind[1][2], 20);   // NAD27 UTM zones 3 to 22
    EXPECT_EQ(perKind[2][2], 21);   // NAD83 UTM zones 3 to 23
    EXPECT_EQ(perKind[3][2], 120);
    EXPECT_EQ(perKind[4][2], 120);
    EXPECT_EQ(perKind[1][3], 126);
    EXPECT_EQ(perKind[2][3], 124);
    EXPECT_EQ(perKind[5][3], 5);
    EXPECT_EQ(perKind[6][2] + perKind[6][3], 4);
    int geographic = 0;
    for (int d = 1; d <= 6; ++d)
        geographic += perKind[d][1];
    // With these 10 the figures add up to the whole table: 20 + 21 + 120 + 120 + 126 + 124 + 5 + 4
    // + 10 = 550.
    EXPECT_EQ(geographic, 10);

    // The Old Hawaiian rows stand between the NAD27 rows of zones 1002 and 1101.
    int at = -1;
    for (int i = 0; i < count; ++i) {
        if (rows[i].epsgCode == 3561)
            at = i;
    }
    // Stops the test if the code was not found or stands in the first row, as at - 1 would then be
    // no valid index.
    ASSERT_GT(at, 0);
    EXPECT_EQ(rows[at - 1].zone, 1002);
    // Datum 5 has five state-plane rows. Counting from the first at position at, they end at at +
    // 4, and at + 5 is the first row after them.
    EXPECT_EQ(rows[at + 5].zone, 1101);
    EXPECT_EQ(rows[at + 5].datum, 1);
}

TEST(EpsgTables, ZoneIndexesAreDistinctAndFollowTheirRule)
{
    int count = 0;
    const StatePlaneZoneRow* zones = statePlaneZoneTable(count);
    std::set<int> indexes;
    for (int i = 0; i < count - 1; ++i)
        indexes.insert(zones[i].zoneIndex);
    // 138 distinct values with a lowest of 1 and a highest of 138 leave no room for a gap, so the
    // indexes are exactly 1 to 138.
    EXPECT_EQ(indexes.size(), 138u);
    EXPECT_EQ(*indexes.begin(), 1);
    EXPECT_EQ(*indexes.rbegin(), 138);

    struct Case {
        int code;
        int index;
    };
    // The cases pin where the index order departs from the code order. A code ending in 00 comes
    // after its numbered neighbours: 2501 has 75 and 2503 has 77, but 2500 has 78. Likewise 3901
    // and 3902 have 106 and 107, and 3900 has 108.
    const Case cases[] = {{101, 1},    {2403, 74},  {2500, 78},  {2501, 75},  {2503, 77},
                          {2600, 81},  {2601, 79},  {2602, 80},  {2701, 82},  {3900, 108},
                          {3901, 106}, {3902, 107}, {5200, 136}, {5201, 134}, {5202, 135},
                          {5300, 137}, {5400, 138}};
    for (const Case& c : cases) {
        // Starts at a value that neither lookup is expected to give, so a lookup that returns true
        // without writing is caught.
        int index = -5;
        EXPECT_TRUE(statePlaneZoneIndex(c.code, index)) << c.code;
        EXPECT_EQ(index, c.index) << c.code;
        int code = -5;
        EXPECT_TRUE(statePlaneZoneCode(c.index, code)) << c.index;
        EXPECT_EQ(code, c.code) << c.index;
    }
    // A failed lookup still writes its output: 0 for an unknown zone index and -1 for an unknown
    // zone code. The start value 7 shows that it was overwritten.
    int out = 7;
    EXPECT_FALSE(statePlaneZoneIndex(9999, out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(statePlaneZoneCode(0, out));
    EXPECT_EQ(out, -1);
    EXPECT_FALSE(statePlaneZoneCode(139, out));
    EXPECT_EQ(out, -1);
}

TEST(EpsgTables, CodeLookups)
{
    struct Case {
        const char* what;
        bool found;
        int expected;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // fixes the arguments of its lookup and passes on just the output.
        bool (*lookup)(int&);
    };
    // Several cases depend on the first matching row. A hemisphere of 0 accepts either one, so
    // WGS84 zone 33 gives the northern 32633, whereas hemisphere 2 gives 32733. For kind 1 the
    // zone and hemisphere have no influence: zone 55 still gives 4267. NAD27 zone 4100 has two
    // rows, and 32036 is the first of them.
    const Case cases[] = {
        {"geographic NAD83 (first row)", true, 4152, [](int& e) { return geographicEpsgCode(2, e); }},
        {"geographic NAD27", true, 4267, [](int& e) { return geographicEpsgCode(1, e); }},
        {"geographic WGS84", true, 4326, [](int& e) { return geographicEpsgCode(4, e); }},
        {"geographic datum 7", false, -1, [](int& e) { return geographicEpsgCode(7, e); }},
        {"UTM WGS84 33 south", true, 32733, [](int& e) { return utmEpsgCode(4, 33, 2, e); }},
        {"UTM WGS84 33 any (north first)", true, 32633, [](int& e) { return utmEpsgCode(4, 33, 0, e); }},
        {"UTM WGS72 1 south", true, 32301, [](int& e) { return utmEpsgCode(3, 1, 2, e); }},
        {"UTM NAD27 zone 2", false, -1, [](int& e) { return utmEpsgCode(1, 2, 1, e); }},
        {"UTM NAD83 23 north", true, 26923, [](int& e) { return utmEpsgCode(2, 23, 1, e); }},
        {"UTM NAD83 23 south", false, -1, [](int& e) { return utmEpsgCode(2, 23, 2, e); }},
        {"UTM Puerto Rico 20", true, 3920, [](int& e) { return utmEpsgCode(6, 20, 0, e); }},
        {"kind 1 any zone", true, 4267, [](int& e) { return epsgCodeFor(1, 1, 55, 2, e); }},
        {"kind 4 never", false, -1, [](int& e) { return epsgCodeFor(1, 4, 0, 0, e); }},
        {"NAD27 1703 repeats 1702", true, 26782, [](int& e) { return epsgCodeFor(1, 3, 1703, 0, e); }},
        {"NAD27 4100 first row", true, 32036, [](int& e) { return statePlaneEpsgCode(1, 111, e); }},
        {"NAD27 101", true, 26729, [](int& e) { return statePlaneEpsgCode(1, 1, e); }},
        {"NAD27 4904", true, 32058, [](int& e) { return epsgCodeFor(1, 3, 4904, 0, e); }},
        {"NAD27 2500 absent", false, -1, [](int& e) { return epsgCodeFor(1, 3, 2500, 0, e); }},
        {"Old Hawaiian 5103", true, 3563, [](int& e) { return epsgCodeFor(5, 3, 5103, 0, e); }},
        {"Puerto Rico 5300", true, 2155, [](int& e) { return epsgCodeFor(6, 3, 5300, 0, e); }},
        {"NAD83 5101 after 903", true, 26961, [](int& e) { return epsgCodeFor(2, 3, 5101, 0, e); }},
        {"NAD83 1001", true, 26966, [](int& e) { return epsgCodeFor(2, 3, 1001, 0, e); }},
        {"NAD83 1601 first row", true, 26979, [](int& e) { return epsgCodeFor(2, 3, 1601, 0, e); }},
        {"NAD83 2113", true, 26990, [](int& e) { return epsgCodeFor(2, 3, 2113, 0, e); }},
        {"NAD83 3900", true, 32133, [](int& e) { return epsgCodeFor(2, 3, 3900, 0, e); }},
        {"NAD83 5200", true, 32161, [](int& e) { return epsgCodeFor(2, 3, 5200, 0, e); }},
        {"NAD83 407 absent", false, -1, [](int& e) { return epsgCodeFor(2, 3, 407, 0, e); }},
        {"state plane index 0", false, -1, [](int& e) { return statePlaneEpsgCode(1, 0, e); }},
        {"vertical index 4", true, 5773, [](int& e) { return verticalDatumEpsgCode(4, e); }},
        {"vertical index 5", false, -1, [](int& e) { return verticalDatumEpsgCode(5, e); }},
        {"vertical of 5103", true, 3, [](int& e) { return verticalDatumIndex(5103, e); }},
        {"vertical of 5101", false, 0, [](int& e) { return verticalDatumIndex(5101, e); }},
    };
    for (const Case& c : cases) {
        // The start value is none of the expected results, so the failing cases prove that a
        // lookup which returns false still writes -1, or 0 for the vertical datum index.
        int out = 12345;
        EXPECT_EQ(c.lookup(out), c.found) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(EpsgTables, ReverseLookups)
{
    int datum = 9, kind = 9, zone = 9, hemisphere = 9, zoneIndex = 9;

    EXPECT_TRUE(describeEpsgCode(32733, datum, kind, zone));
    EXPECT_EQ(datum, 4);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(zone, 33);
    EXPECT_TRUE(zoneOfEpsgCode(32733, datum, zone, hemisphere));
    EXPECT_EQ(hemisphere, 2);

    // 2204 is the second NAD27 row of zone 4100.
    EXPECT_TRUE(statePlaneZoneOfEpsgCode(2204, datum, zoneIndex));
    EXPECT_EQ(datum, 1);
    EXPECT_EQ(zoneIndex, 111);
    EXPECT_TRUE(statePlaneZoneOfEpsgCode(2205, datum, zoneIndex));
    EXPECT_EQ(datum, 2);
    EXPECT_EQ(zoneIndex, 51);  // 1601

    // A UTM code has no state-plane zone.
    EXPECT_FALSE(statePlaneZoneOfEpsgCode(32633, datum, zoneIndex));
    EXPECT_EQ(datum, 0);
    EXPECT_EQ(zoneIndex, 0);

    EXPECT_TRUE(datumOfEpsgCode(4139, datum));
    EXPECT_EQ(datum, 6);
    EXPECT_TRUE(describeEpsgCode(4326, datum, kind, zone));
    // Geographic rows carry zone 0, which differs from the -1 written for an unknown code.
    EXPECT_EQ(zone, 0);

    // Unknown codes, and the end row's own code, are not found.
    for (int code : {12345, -1}) {
        EXPECT_FALSE(datumOfEpsgCode(code, datum)) << code;
        EXPECT_EQ(datum, 0);
        EXPECT_FALSE(describeEpsgCode(code, datum, kind, zone)) << code;
        EXPECT_EQ(datum, 0);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(zone, -1);
        EXPECT_FALSE(zoneOfEpsgCode(code, datum, zone, hemisphere)) << code;
        EXPECT_EQ(zone, -1);
        EXPECT_EQ(hemisphere, 0);
    }
}

TEST(EpsgTables, MessageIds)
{
    // Datums 1 to 6 map to 15110 plus the datum. Numbers outside that range share 15110 itself,
    // which therefore stands for no valid datum.
    EXPECT_EQ(datumMessageId(1), 15111);
    EXPECT_EQ(datumMessageId(6), 15116);
    EXPECT_EQ(datumMessageId(0), 15110);
    EXPECT_EQ(datumMessageId(7), 15110);

    std::set<int> ids;
    for (int i = 1; i <= 138; ++i)
        ids.insert(zoneMessageId(i));
    EXPECT_EQ(ids.size(), 138u);
    // 15301 is the answer for an index out of range, as the last two checks show, so no valid zone
    // may map to it.
    EXPECT_EQ(ids.count(15301), 0u);
    // The ids run on from 15399: index 106 gives 15399 + 106 = 15505. The provider below turns an
    // id back into its index with the same number.
    EXPECT_EQ(zoneMessageId(106), 15505);
    EXPECT_EQ(zoneMessageId(108), 15507);
    EXPECT_EQ(zoneMessageId(0), 15301);
    EXPECT_EQ(zoneMessageId(139), 15301);
}

// Texts of the wording ids for the description tests; NAD27 has none.
class WordingProvider : public Imbra::PropertyStringProviderInterface {
public:
    // Ignores its first argument and reports success even for an id it does not list, in which
    // case the text stays empty.
    bool getString(const Imbra::StringBuffer&, int id, Imbra::StringBuffer& out) override
    {
        std::string text;
        switch (id) {
        case 15111: text = ""; break;
        case 15112: text = "NAD83"; break;
        case 15114: text = "WGS84"; break;
        case 15300: text = "Geographic"; break;
        case 15301: text = "Unknown"; break;
        case 15302: text = "Zone %1"; break;
        case 15303: text = "UTM %1"; break;
        case 15304: text = "Type one %1!d!"; break;
        case 15305: text = "Type two %1"; break;
        case 15306: text = "State plane %1"; break;
        default:
            // Covers the ids of indexes 1 to 138, since 15537 - 15399 = 138. An index of 78 asks
            // for id 15477 and receives "Zone name 78".
            if (id >= 15400 && id <= 15537)
                text = "Zone name " + std::to_string(id - 15399);
        }
        out = Imbra::utf16Buffer(text);
        return true;
    }
};

class EpsgDescriptions : public ::testing::Test {
protected:
    // The provider is registered as a plain pointer to a member of the fixture. TearDown must take
    // it out again, because the object ends with the test while the registration would remain.
    void SetUp() override { Imbra::setPropertyStringProvider(&provider_); }
    void TearDown() override { Imbra::setPropertyStringProvider(nullptr); }

    WordingProvider provider_;
};

TEST_F(EpsgDescriptions, JoinTheDatumAndTheWording)
{
    struct Case {
        std::string expected;
        void (*describe)(Imbra::StringBuffer&);
    };
    // The number chooses the wording. For zoned systems kind 2 gives the UTM text, kind 3 the
    // state plane text, and 9 falls back to the plain zone text. For the call by type, 1 and 2
    // have their own wordings and 0 gives the UTM text. The wording with %1!d! takes its number
    // just as those with %1 do.
    const Case cases[] = {
        {"WGS84 Geographic", [](Imbra::StringBuffer& o) { describeGeographicCoordinateSystem(o, 4); }},
        {"NAD83 Unknown", [](Imbra::StringBuffer& o) { describeUnknownCoordinateSystem(o, 2); }},
        {"WGS84 UTM 33", [](Imbra::StringBuffer& o) { describeZonedCoordinateSystem(o, 4, 2, 33); }},
        {"NAD83 State plane 4100", [](Imbra::StringBuffer& o) { describeZonedCoordinateSystem(o, 2, 3, 4100); }},
        {"NAD83 Zone 7", [](Imbra::StringBuffer& o) { describeZonedCoordinateSystem(o, 2, 9, 7); }},
        {"NAD83 Type one 12", [](Imbra::StringBuffer& o) { describeCoordinateSystemByType(o, 2, 12, 1); }},
        {"NAD83 Type two 13", [](Imbra::StringBuffer& o) { describeCoordinateSystemByType(o, 2, 13, 2); }},
        {"NAD83 UTM 14", [](Imbra::StringBuffer& o) { describeCoordinateSystemByType(o, 2, 14, 0); }},
        {"NAD83 Zone name 78", [](Imbra::StringBuffer& o) { describeStatePlaneZone(o, 2, 78); }},
    };
    for (const Case& c : cases) {
        Imbra::StringBuffer out;
        c.describe(out);
        EXPECT_EQ(Imbra::utf8Text(out), c.expected);
    }
}

TEST_F(EpsgDescriptions, DatumWithoutTextLeavesTheOutputUnchanged)
{
    // The three calls share one buffer, so a write by any of them would show in the single
    // comparison at the end.
    Imbra::StringBuffer out = Imbra::utf16Buffer("before");
    describeGeographicCoordinateSystem(out, 1);
    describeZonedCoordinateSystem(out, 1, 2, 10);
    describeStatePlaneZone(out, 1, 3);
    EXPECT_EQ(Imbra::utf8Text(out), "before");
}

} // namespace
