/*
 * Maps between EPSG codes and the library's datum, kind, zone and hemisphere numbers, and builds
 * display texts for them. Two constant tables, one of systems and one of state-plane zones, are
 * computed by the compiler, and the lookups scan them from the top, so row order decides which
 * code wins when several rows fit. State-plane callers use a zone index, which is translated to a
 * zone code before the system table is searched. The tables end in a row holding -1, which the
 * lookups turn into a failed result.
 */
#include "imbra/codec/EpsgTables.h"

#include "imbra/core/StringBuffer.h"
#include "platform/messages/FormatString.h"
#include "platform/messages/MessageStrings.h"

// The tables are generated at compile time from a few rules (zone ranges,
// excluded zones and runs of consecutive EPSG codes) instead of being spelled
// out row by row; the static_asserts hold the row counts.

namespace {

// 10 geographic rows, 281 UTM rows, 131 for NAD27 state plane with Old Hawaiian, 4 for Puerto
// Rico, 124 for NAD83 state plane and the end row.
constexpr int kSystemRows = 551;
constexpr int kZoneRows = 139;
constexpr int kVerticalRows = 5;

constexpr int kGeographic = 1;
constexpr int kUtm = 2;
constexpr int kStatePlane = 3;
constexpr int kNorth = 1;
constexpr int kSouth = 2;

// State-plane zone codes in table order.
constexpr int kZoneCodes[kZoneRows - 1] = {
    101,  102,  5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010, 201,  202,
    203,  301,  302,  401,  402,  403,  404,  405,  406,  407,  501,  502,  503,  600,
    700,  901,  902,  903,  1001, 1002, 5101, 5102, 5103, 5104, 5105, 1101, 1102, 1103,
    1201, 1202, 1301, 1302, 1401, 1402, 1501, 1502, 1601, 1602, 1701, 1702, 1703, 1801,
    1802, 1900, 2001, 2002, 2101, 2102, 2103, 2111, 2112, 2113, 2201, 2202, 2203, 2301,
    2302, 2401, 2402, 2403, 2500, 2501, 2502, 2503, 2600, 2601, 2602, 2701, 2702, 2703,
    2800, 2900, 3001, 3002, 3003, 3101, 3102, 3103, 3104, 3200, 3301, 3302, 3401, 3402,
    3501, 3502, 3601, 3602, 3701, 3702, 3800, 3900, 3901, 3902, 4001, 4002, 4100, 4201,
    4202, 4203, 4204, 4205, 4301, 4302, 4303, 4400, 4501, 4502, 4601, 4602, 4701, 4702,
    4801, 4802, 4803, 4901, 4902, 4903, 4904, 5200, 5201, 5202, 5300, 5400};

// A zone's index is its place in the table, except where a whole-state zone
// follows its sub-zones: it takes the index after them.
struct IndexOverride {
    int zoneCode;
    int zoneIndex;
};
// Zone 2500 stands 75th in the list but takes index 78, and 2501 to 2503 move down to 75 to 77.
// The indexes also select message texts through zoneMessageId, so they cannot be renumbered alone.
constexpr IndexOverride kIndexOverrides[] = {
    {2500, 78}, {2501, 75}, {2502, 76}, {2503, 77}, {2600, 81}, {2601, 79},
    {2602, 80}, {3900, 108}, {3901, 106}, {3902, 107}, {5200, 136}, {5201, 134},
    {5202, 135}};

// A run of consecutive EPSG codes given to consecutive rows.
struct CodeRun {
    int firstCode;
    int count;
};

// NAD27 state plane: rows in zone-table order without these zones.
constexpr int kNad27Excluded[] = {2500, 2600, 3900, 5101, 5102, 5103, 5104, 5105,
                                  5200, 5201, 5202, 5300, 5400};
// The runs follow zone order, not numeric order: the first 12 codes go to zones 101 to 5010, the
// next 5, from 26748, to zones 201 to 302, and only then 26741 to zone 401. The counts add up to
// 126, one for each NAD27 row that draws from them.
constexpr CodeRun kNad27Codes[] = {
    {26729, 12}, {26748, 5}, {26741, 7},  {26753, 8}, {26766, 17},
    {26782, 1},  {26783, 5}, {26801, 3},  {26811, 3}, {26791, 8},
    {32001, 3},  {32005, 27}, {32033, 4}, {2204, 1},  {32037, 22}};
// The Old Hawaiian rows, which stand where zones 5101 to 5105 would be.
constexpr int kOldHawaiianFirstCode = 3561;

// NAD83 state plane: rows in zone-table order without these zones, with
// 5101 to 5105 moved after 903 and a second 1601 after 1602.
constexpr int kNad83Excluded[] = {407,  2101, 2102, 2103, 2501, 2502, 2503, 2601,
                                  2602, 3901, 3902, 5201, 5202, 5300, 5400};
// These counts add up to 124. Excluding a zone or adding one shifts every later code to another
// zone, so the runs and the exclusion list must be changed together.
constexpr CodeRun kNad83Codes[] = {
    {26929, 12}, {26948, 5}, {26941, 6},  {26953, 8},  {26961, 5},
    {26966, 15}, {2205, 1},  {26981, 2},  {26982, 1},  {26983, 16},
    {32100, 1},  {32104, 1}, {32107, 24}, {32133, 26}, {32161, 1}};

template <int N>
constexpr bool contains(const int (&list)[N], int value)
{
    for (int item : list) {
        if (item == value)
            return true;
    }
    return false;
}

struct SystemTable {
    EpsgSystemRow rows[kSystemRows];
    int count;
};

// Hands out the codes of a list of runs one after the other.
template <int N>
struct CodeSequence {
    // A reference to the run list, which therefore has to outlive the sequence.
    const CodeRun (&runs)[N];
    int run = 0;
    int used = 0;
    int handedOut = 0;

    constexpr explicit CodeSequence(const CodeRun (&r)[N]) : runs(r) {}
    constexpr int next()
    {
        // The exhausted case leaves handedOut as it is, so that member can reach total but not
        // pass it.
        if (run >= N)
            return -1;  // more rows than codes: the count check catches it
        int code = runs[run].firstCode + used;
        if (++used == runs[run].count) {
            ++run;
            used = 0;
        }
        ++handedOut;
        return code;
    }
    constexpr int total() const
    {
        int sum = 0;
        for (const CodeRun& r : runs)
            sum += r.count;
        return sum;
    }
};

constexpr void addRow(SystemTable& t, int epsg, int datum, int kind, int zone, int hemisphere)
{
    // Rows beyond the array are counted but not stored, so an oversized table shows up as a wrong
    // count in the static_assert.
    if (t.count < kSystemRows)
        t.rows[t.count] = EpsgSystemRow{epsg, datum, kind, zone, hemisphere};
    ++t.count;
}

// The code is the base plus the zone number, both ends included: base 26700 with zones 3 to 22
// gives 26703 to 26722.
constexpr void addUtm(SystemTable& t, int datum, int firstZone, int lastZone, int base, int hemisphere)
{
    for (int zone = firstZone; zone <= lastZone; ++zone)
        addRow(t, base + zone, datum, kUtm, zone, hemisphere);
}

struct BuiltSystems {
    SystemTable table;
    bool nad27CodesUsedUp;
    bool nad83CodesUsedUp;
};

constexpr BuiltSystems buildSystemTable()
{
    // Zeroes the row count, which addRow uses as the next free place.
    BuiltSystems built{};
    SystemTable& t = built.table;

    // Geographic systems.
    constexpr int geographic[][2] = {{4135, 5}, {4139, 6}, {4152, 2}, {4267, 1}, {4269, 2},
                                     {4322, 3}, {4326, 4}, {4608, 1}, {4609, 1}, {4617, 2}};
    for (const auto& g : geographic)
        addRow(t, g[0], g[1], kGeographic, 0, 0);

    // UTM: NAD27, NAD83, then WGS72 and WGS84 north before south.
    addUtm(t, 1, 3, 22, 26700, kNorth);
    addUtm(t, 2, 3, 23, 26900, kNorth);
    addUtm(t, 3, 1, 60, 32200, kNorth);
    addUtm(t, 3, 1, 60, 32300, kSouth);
    addUtm(t, 4, 1, 60, 32600, kNorth);
    addUtm(t, 4, 1, 60, 32700, kSouth);

    // NAD27 state plane, with the Old Hawaiian rows in place of 5101 to 5105.
    CodeSequence<sizeof(kNad27Codes) / sizeof(CodeRun)> nad27(kNad27Codes);
    for (int zone : kZoneCodes) {
        // These rows carry datum 5 and codes 3561 to 3565 and take nothing from the NAD27 runs.
        // Zone 5101 only triggers them; the exclusion list then skips it and the four zones after
        // it.
        if (zone == 5101) {
            for (int i = 0; i < 5; ++i)
                addRow(t, kOldHawaiianFirstCode + i, 5, kStatePlane, 5101 + i, kNorth);
        }
        if (contains(kNad27Excluded, zone))
            continue;
        addRow(t, nad27.next(), 1, kStatePlane, zone, kNorth);
        // Zone 4100 has two NAD27 codes, 32036 and then 2204. Both lead back to the zone, while a
        // search by zone finds 32036 because it comes first.
        if (zone == 4100)
            addRow(t, nad27.next(), 1, kStatePlane, zone, kNorth);
    }
    built.nad27CodesUsedUp = nad27.handedOut == nad27.total();

    // Puerto Rico.
    addRow(t, 3920, 6, kUtm, 20, kNorth);
    addRow(t, 3991, 6, kStatePlane, 5201, kNorth);
    addRow(t, 3992, 6, kStatePlane, 5202, kNorth);
    addRow(t, 2155, 6, kStatePlane, 5300, kNorth);

    // NAD83 state plane.
    CodeSequence<sizeof(kNad83Codes) / sizeof(CodeRun)> nad83(kNad83Codes);
    for (int zone : kZoneCodes) {
        // The Hawaiian zones are skipped at their place in the list because they are added after
        // zone 903, where their codes fall in the run order.
        if (contains(kNad83Excluded, zone) || (zone >= 5101 && zone <= 5105))
            continue;
        addRow(t, nad83.next(), 2, kStatePlane, zone, kNorth);
        // Zone 903 takes 26960, so 5101 to 5105 receive 26961 to 26965 and zone 1001 goes on with
        // 26966.
        if (zone == 903) {
            for (int moved = 5101; moved <= 5105; ++moved)
                addRow(t, nad83.next(), 2, kStatePlane, moved, kNorth);
        }
        // The extra row gives zone 1601 the code 2205 besides 26979. The earlier row answers a
        // search by zone; the later one makes 2205 recognizable.
        if (zone == 1602)
            addRow(t, nad83.next(), 2, kStatePlane, 1601, kNorth);
    }
    built.nad83CodesUsedUp = nad83.handedOut == nad83.total();

    // The end row has datum 0 and kind 0, so rowMatches cannot accept it, and a lookup of code -1
    // finds it but reports failure.
    addRow(t, -1, 0, 0, -1, 0);
    return built;
}

struct ZoneTable {
    StatePlaneZoneRow rows[kZoneRows];
};

constexpr ZoneTable buildZoneTable()
{
    ZoneTable t{};
    for (int i = 0; i < kZoneRows - 1; ++i) {
        // Indexes start at 1, which leaves 0 free to mean no zone.
        int index = i + 1;
        for (const IndexOverride& o : kIndexOverrides) {
            if (o.zoneCode == kZoneCodes[i])
                index = o.zoneIndex;
        }
        t.rows[i] = StatePlaneZoneRow{kZoneCodes[i], index};
    }
    t.rows[kZoneRows - 1] = StatePlaneZoneRow{-1, 0};
    return t;
}

constexpr BuiltSystems kBuiltSystems = buildSystemTable();
static_assert(kBuiltSystems.table.count == kSystemRows, "coordinate-system table has 551 rows");
// This catches runs with codes left over, and the row count above catches rows left without codes.
// Either check alone would miss the other mistake.
static_assert(kBuiltSystems.nad27CodesUsedUp && kBuiltSystems.nad83CodesUsedUp,
              "every state-plane code run is used up");
constexpr const EpsgSystemRow* kSystems = kBuiltSystems.table.rows;

constexpr ZoneTable kZoneTable = buildZoneTable();
constexpr const StatePlaneZoneRow* kZones = kZoneTable.rows;

constexpr VerticalDatumRow kVerticals[kVerticalRows] = {
    {5100, 1}, {5102, 2}, {5103, 3}, {5773, 4}, {-1, 0}};

const EpsgSystemRow* systemRowOf(int epsg)
{
    for (int i = 0; i < kSystemRows; ++i) {
        if (kSystems[i].epsgCode == epsg)
            return &kSystems[i];
    }
    return nullptr;
}

const StatePlaneZoneRow* zoneRowByIndex(int zoneIndex)
{
    for (int i = 0; i < kZoneRows; ++i) {
        if (kZones[i].zoneIndex == zoneIndex)
            return &kZones[i];
    }
    return nullptr;
}

const StatePlaneZoneRow* zoneRowByCode(int zoneCode)
{
    for (int i = 0; i < kZoneRows; ++i) {
        if (kZones[i].zoneCode == zoneCode)
            return &kZones[i];
    }
    return nullptr;
}

constexpr int kGeographicText = 15300;
constexpr int kUnknownSystemText = 15301;
constexpr int kZoneText = 15302;
constexpr int kUtmZoneText = 15303;
constexpr int kTypeOneText = 15304;
constexpr int kTypeTwoText = 15305;
constexpr int kStatePlaneZoneText = 15306;

// The message text with the number put in for %1 (the text as it is when it
// has no placeholder).
Imbra::StringBuffer messageWithNumber(int id, int number)
{
    Imbra::StringBuffer text;
    Imbra::loadResourceString(id, text);
    FormatString format;
    if (format.setText(text) && format.setArgument(1, number))
        format.getText(text);
    return text;
}

Imbra::StringBuffer message(int id)
{
    Imbra::StringBuffer text;
    Imbra::loadResourceString(id, text);
    return text;
}

// out = the datum's text, a space and the second text; nothing when the
// datum has no text.
void describeWithDatum(Imbra::StringBuffer& out, int datum, const Imbra::StringBuffer& second)
{
    Imbra::StringBuffer datumText;
    Imbra::loadResourceString(datumMessageId(datum), datumText);
    // Returning here leaves out as the caller passed it; it is not cleared.
    if (datumText.isEmpty())
        return;
    FormatString joined;
    if (joined.setText(Imbra::AsciiStringBuffer("%1!s! %2!s!")) && joined.setArgument(1, datumText) &&
        joined.setArgument(2, second))
        joined.getText(out);
}

// Hemisphere 0 matches either one. North rows precede south rows, so datum 4 with UTM zone 33 and
// hemisphere 0 gives 32633, while hemisphere 2 gives 32733. Geographic rows ignore the zone, and
// state-plane rows ignore the hemisphere.
bool rowMatches(const EpsgSystemRow& row, int datum, int kind, int zone, int hemisphere)
{
    if (row.datum != datum || row.kind != kind)
        return false;
    switch (kind) {
    case kGeographic:
        return true;
    case kUtm:
        return row.zone == zone && (hemisphere == 0 || row.hemisphere == hemisphere);
    case kStatePlane:
        return row.zone == zone;
    default:
        return false;
    }
}

} // namespace

const EpsgSystemRow* epsgSystemTable(int& count)
{
    // The count includes the end row, so a caller that walks the table must expect a code of -1 in
    // its last row.
    count = kSystemRows;
    return kSystems;
}

const StatePlaneZoneRow* statePlaneZoneTable(int& count)
{
    count = kZoneRows;
    return kZones;
}

const VerticalDatumRow* verticalDatumTable(int& count)
{
    count = kVerticalRows;
    return kVerticals;
}

// Several geographic rows can share a datum, and the first one answers: datum 1 gives 4267,
// although 4608 and 4609 carry it too.
bool geographicEpsgCode(int datum, int& epsg)
{
    for (int i = 0; i < kSystemRows; ++i) {
        if (kSystems[i].datum == datum && kSystems[i].kind == kGeographic) {
            epsg = kSystems[i].epsgCode;
            return epsg != -1;
        }
    }
    epsg = -1;
    return false;
}

bool epsgCodeFor(int datum, int kind, int zone, int hemisphere, int& epsg)
{
    for (int i = 0; i < kSystemRows; ++i) {
        if (rowMatches(kSystems[i], datum, kind, zone, hemisphere)) {
            epsg = kSystems[i].epsgCode;
            return true;
        }
    }
    epsg = -1;
    return false;
}

bool utmEpsgCode(int datum, int zone, int hemisphere, int& epsg)
{
    return epsgCodeFor(datum, kUtm, zone, hemisphere, epsg);
}

// Index 136 becomes zone code 5200, which for datum 2 gives 32161. A valid index can still fail:
// zone 5400 has no row under any datum.
bool statePlaneEpsgCode(int datum, int zoneIndex, int& epsg)
{
    int zoneCode = -1;
    if (!statePlaneZoneCode(zoneIndex, zoneCode)) {
        epsg = -1;
        return false;
    }
    return epsgCodeFor(datum, kStatePlane, zoneCode, 0, epsg);
}

bool datumOfEpsgCode(int epsg, int& datum)
{
    const EpsgSystemRow* row = systemRowOf(epsg);
    datum = row ? row->datum : 0;
    return datum != 0;
}

bool describeEpsgCode(int epsg, int& datum, int& kind, int& zone)
{
    const EpsgSystemRow* row = systemRowOf(epsg);
    if (!row) {
        datum = 0;
        kind = 0;
        zone = -1;
        return false;
    }
    datum = row->datum;
    kind = row->kind;
    zone = row->zone;
    // Geographic rows pass this test because their zone is 0 and not -1.
    return datum != 0 && kind != 0 && zone != -1;
}

bool zoneOfEpsgCode(int epsg, int& datum, int& zone, int& hemisphere)
{
    const EpsgSystemRow* row = systemRowOf(epsg);
    if (!row) {
        datum = 0;
        zone = -1;
        hemisphere = 0;
        return false;
    }
    datum = row->datum;
    zone = row->zone;
    hemisphere = row->hemisphere;
    // A geographic code also succeeds here, with zone and hemisphere both 0, so a true result does
    // not prove that the system has zones.
    return datum != 0 && zone != -1;
}

bool statePlaneZoneOfEpsgCode(int epsg, int& datum, int& zoneIndex)
{
    const EpsgSystemRow* row = systemRowOf(epsg);
    // Geographic zone 0 and UTM zones 1 to 60 match no state-plane zone code, the lowest of which
    // is 101, so such systems fail here without a test of their kind.
    const StatePlaneZoneRow* zoneRow = row ? zoneRowByCode(row->zone) : nullptr;
    if (!row || !zoneRow || row->datum == 0 || zoneRow->zoneIndex == 0) {
        datum = 0;
        zoneIndex = 0;
        return false;
    }
    datum = row->datum;
    zoneIndex = zoneRow->zoneIndex;
    return true;
}

bool statePlaneZoneCode(int zoneIndex, int& zoneCode)
{
    // Index 0 finds the end row, whose code of -1 turns into a false result.
    const StatePlaneZoneRow* row = zoneRowByIndex(zoneIndex);
    zoneCode = row ? row->zoneCode : -1;
    return zoneCode != -1;
}

bool statePlaneZoneIndex(int zoneCode, int& zoneIndex)
{
    const StatePlaneZoneRow* row = zoneRowByCode(zoneCode);
    zoneIndex = row ? row->zoneIndex : 0;
    return zoneIndex != 0;
}

bool verticalDatumEpsgCode(int index, int& epsg)
{
    for (const VerticalDatumRow& row : kVerticals) {
        if (row.index == index) {
            epsg = row.epsgCode;
            // Index 0 belongs to the end row and is refused here, so the valid indexes are 1 to 4.
            return epsg != -1;
        }
    }
    epsg = -1;
    return false;
}

bool verticalDatumIndex(int epsg, int& index)
{
    for (const VerticalDatumRow& row : kVerticals) {
        if (row.epsgCode == epsg) {
            index = row.index;
            return index != 0;
        }
    }
    index = 0;
    return false;
}

int datumMessageId(int datum)
{
    // Datums 1 to 6 give 15111 to 15116; any other number falls back to 15110.
    return datum >= 1 && datum <= 6 ? 15110 + datum : 15110;
}

int zoneMessageId(int zoneIndex)
{
    // Index 1 gives 15400 and index 138 gives 15537. Anything outside that range uses the same
    // text as an unknown system.
    return zoneIndex >= 1 && zoneIndex <= 138 ? 15399 + zoneIndex : 15301;
}

void describeUnknownCoordinateSystem(Imbra::StringBuffer& out, int datum)
{
    describeWithDatum(out, datum, message(kUnknownSystemText));
}

void describeGeographicCoordinateSystem(Imbra::StringBuffer& out, int datum)
{
    describeWithDatum(out, datum, message(kGeographicText));
}

void describeZonedCoordinateSystem(Imbra::StringBuffer& out, int datum, int kind, int zone)
{
    // The zone number goes into the text as given, with no lookup, and a kind other than UTM or
    // state plane gets the general zone text.
    const int id = kind == kUtm ? kUtmZoneText : kind == kStatePlane ? kStatePlaneZoneText : kZoneText;
    describeWithDatum(out, datum, messageWithNumber(id, zone));
}

void describeCoordinateSystemByType(Imbra::StringBuffer& out, int datum, int value, int type)
{
    // Here type is separate from the kind numbers of the table: any value but 1 or 2 selects the
    // UTM text.
    const int id = type == 1 ? kTypeOneText : type == 2 ? kTypeTwoText : kUtmZoneText;
    describeWithDatum(out, datum, messageWithNumber(id, value));
}

void describeStatePlaneZone(Imbra::StringBuffer& out, int datum, int zoneIndex)
{
    describeWithDatum(out, datum, message(zoneMessageId(zoneIndex)));
}
