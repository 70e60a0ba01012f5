/*
 * Turns the keyword header of a DOQ stream into a set of properties, and maps DOQ property numbers
 * to their names. newDoqPropertySetIterator makes one header reader and passes it with the growing
 * set through the add functions, which read the keywords of an entry, build it as a local object
 * and add a copy. An entry left out does not stop the ones after it. Since sets store copies,
 * members go into an inner set before that set goes into the outer one; a later change would not
 * reach the stored copy.
 */
#include "codecs/geo/doq/DoqPropertySet.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/GeoText.h"
#include "codecs/geo/doq/DoqHeaderReader.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/PropertyLookup.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

using Header = DoqHeaderReader;

// Name and description ids of the entries and their members.
const DoqTexts kQuadrangleTexts{16115, 16116};
const DoqTexts kNationTexts{16117, 16118};
const DoqTexts kStateTexts{16119, 16120};
const DoqTexts kImageSourceTexts{16121, 16122};
const DoqTexts kNorthWestCornerTexts{16123, 16124};
const DoqTexts kSouthEastCornerTexts{16125, 16126};
const DoqTexts kQuadrangleNameTexts{16131, 16132};
const DoqTexts kQuadrantTexts{16133, 16134};
const DoqTexts kProductionDateTexts{16135, 16136};
const DoqTexts kAgencyTexts{16137, 16138};
const DoqTexts kProducerTexts{16139, 16140};
const DoqTexts kProductionSystemTexts{16141, 16142};
const DoqTexts kMetadataDateTexts{16143, 16144};
const DoqTexts kSourceDemDateTexts{16145, 16146};
const DoqTexts kStandardVersionTexts{16147, 16148};
const DoqTexts kPrimaryDatumTexts{16149, 16150};
const DoqTexts kSecondaryDatumTexts{16151, 16152};
const DoqTexts kDatumTextTexts{16153, 16154};
const DoqTexts kCoordinateSystemTexts{16155, 16156};
const DoqTexts kCoordinateZoneTexts{16157, 16158};
const DoqTexts kOriginTexts{16159, 16160};
// Indexed like DatumKeywords::corners: north-west, north-east, south-east, south-west. Name and
// description share one id.
const DoqTexts kDatumCornerTexts[4] = {{16163, 16163}, {16165, 16165}, {16167, 16167}, {16169, 16169}};
const DoqTexts kStateListTexts{16171, 16172};
const DoqTexts kNationListTexts{16173, 16174};
const DoqTexts kRmseTexts{16175, 16176};
const DoqTexts kImageIdTexts{16179, 16180};
const DoqTexts kImageDateTexts{16181, 16182};
const DoqTexts kImageIdListTexts{16183, 16184};
const DoqTexts kImageIdSetTexts{16185, 16186};

// Name ids of the property numbers 1 to 17.
const int kNameIds[] = {16115, 16149, 16151, 16173, 16171, 16175, 16121, 16183, 16145,
                        16137, 16139, 16141, 16147, 16143, 16135, 16155, 16157};

// These numbers, and kUtm, go as plain ints to the functions that word the coordinate system, so
// they have to stay in step with what those functions expect. NoDatum stands for a text that
// datumNumber does not know.
enum DatumNumber { NoDatum = 0, Nad27 = 1, Nad83 = 2, Wgs72 = 3, Wgs84 = 4, OldHawaiian = 5, PuertoRico = 6 };
constexpr int kUtm = 2;

constexpr DoqProperty::Number kMember = DoqProperty::Member;

// Sets and set properties keep copies of what is added.
void addCopy(FormatCodecInclusivePropertySetInterface& set, const FormatCodecPropertyInterface& member)
{
    // The set copies during the call, which lets callers pass a temporary such as a freshly built
    // DoqStringProperty.
    set.addMember(&member);
}

void addCopy(FormatCodecPropertySetIterator& set, const FormatCodecPropertyInterface& property) { set.add(&property); }

void addTextList(DoqPropertySetIterator& set, Header& header, int keyword, DoqMemberSet&& list, DoqTexts member)
{
    std::vector<std::string> values;
    if (!header.textValues(keyword, values))
        return;
    for (const std::string& value : values)
        addCopy(list, DoqStringProperty(kMember, value, member, false));
    addCopy(set, list);
}

void addText(DoqPropertySetIterator& set, Header& header, int keyword, int number, DoqTexts texts, bool firstFlag)
{
    std::string value;
    if (header.textValue(keyword, value))
        addCopy(set, DoqStringProperty(number, value, texts, firstFlag));
}

void addDate(DoqPropertySetIterator& set, Header& header, int keyword, int number, DoqTexts texts)
{
    Header::Date date;
    if (header.date(keyword, date))
        addCopy(set, DoqDateProperty(number, date.year, date.month, date.day, texts));
}

bool readAngle(Header& header, int keyword, DoqAngle& angle)
{
    return header.angle(keyword, angle.degrees, angle.minutes, angle.seconds);
}

bool readPoint(Header& header, int keyword, Point2d& point)
{
    double xy[2];
    // The point is written after both numbers are read, so on failure it keeps its former value;
    // addCorrelations relies on this for the secondary origin.
    if (!header.reals(keyword, xy, 2))
        return false;
    point = Point2d(xy[0], xy[1]);
    return true;
}

void addQuadrangle(DoqPropertySetIterator& set, Header& header)
{
    std::string name;
    DoqAngle north{}, south{}, east{}, west{};
    Header::Date produced;
    // The name, the four edges and the production date are all required: one that cannot be read
    // drops the whole quadrangle. The quadrant further down is optional and is left out alone.
    if (!header.textValue(Header::QuadrangleName, name) || !readAngle(header, Header::NorthLatitude, north) ||
        !readAngle(header, Header::SouthLatitude, south) || !readAngle(header, Header::EastLongitude, east) ||
        !readAngle(header, Header::WestLongitude, west) || !header.date(Header::ProductionDate, produced))
        return;
    DoqQuadrangle quadrangle(kQuadrangleTexts);
    addCopy(quadrangle, DoqStringProperty(kMember, name, kQuadrangleNameTexts, false));
    std::string quadrant;
    if (header.textValue(Header::Quadrant, quadrant))
        addCopy(quadrangle, DoqStringProperty(kMember, quadrant, kQuadrantTexts, false));
    addCopy(quadrangle, DoqInternalLatLong(kMember, north, west, kNorthWestCornerTexts));
    addCopy(quadrangle, DoqInternalLatLong(kMember, south, east, kSouthEastCornerTexts));
    // Unlike its sibling members this date carries its own number, 15, not Member (18). It enters
    // the frame's set inside the quadrangle, with no separate top-level entry.
    addCopy(quadrangle, DoqDateProperty(DoqProperty::ProductionDate, produced.year, produced.month, produced.day,
                                        kProductionDateTexts));
    addCopy(set, quadrangle);
}

void addStandardVersion(DoqPropertySetIterator& set, Header& header)
{
    int version[2];
    // The two integers are stored as the year and month of a date, so values of 1996 and 12 become
    // that month, and a second value below 1 leaves a year alone.
    if (header.integers(Header::StandardVersion, version, 2))
        addCopy(set, DoqDateProperty(DoqProperty::StandardVersion, version[0], version[1], kStandardVersionTexts));
}

void addCoordinateZone(DoqPropertySetIterator& set, Header& header)
{
    int zone = 0;
    if (header.integers(Header::CoordinateZone, &zone, 1))
        addCopy(set, DoqIntProperty(DoqProperty::CoordinateZone, zone, kCoordinateZoneTexts));
}

void addRmse(DoqPropertySetIterator& set, Header& header)
{
    double rmse = 0;
    if (header.reals(Header::RmseXy, &rmse, 1))
        addCopy(set, DoqDoubleProperty(DoqProperty::RmseXy, rmse, kRmseTexts));
}

// The datum keywords of one of the two datums: its text, its origin and the
// corners north-west, north-east, south-east and south-west.
struct DatumKeywords {
    int datum;
    int origin;
    int corners[4];
};

const DatumKeywords kPrimaryKeywords{Header::HorizontalDatum,
                                     Header::XyOrigin,
                                     {Header::NwQuadCornerXy, Header::NeQuadCornerXy, Header::SeQuadCornerXy,
                                      Header::SwQuadCornerXy}};
const DatumKeywords kSecondaryKeywords{Header::SecondaryHorizontalDatum,
                                       Header::SecondaryXyOrigin,
                                       {Header::SecondaryNwQuadXy, Header::SecondaryNeQuadXy,
                                        Header::SecondarySeQuadXy, Header::SecondarySwQuadXy}};

void addDatum(DoqPropertySetIterator& set, Header& header, const DatumKeywords& keywords, int number, DoqTexts texts)
{
    std::string datum;
    Point2d origin, corners[4];
    // Everything is read before the entry is built, so an unreadable origin or corner leaves out
    // the datum instead of adding part of it.
    if (!header.textValue(keywords.datum, datum) || !readPoint(header, keywords.origin, origin))
        return;
    for (int i = 0; i < 4; ++i)
        if (!readPoint(header, keywords.corners[i], corners[i]))
            return;
    DoqInternalDatum entry(number, texts);
    addCopy(entry, DoqStringProperty(kMember, datum, kDatumTextTexts, false));
    addCopy(entry, DoqCoordinatePair(kMember, origin, kOriginTexts));
    for (int i = 0; i < 4; ++i)
        addCopy(entry, DoqCoordinatePair(kMember, corners[i], kDatumCornerTexts[i]));
    addCopy(set, entry);
}

// Identifiers and dates pair up by position; the shorter list repeats its last value.
void addSourceImages(DoqPropertySetIterator& set, Header& header)
{
    std::vector<std::string> ids;
    std::vector<Header::Date> dates;
    if (!header.textValues(Header::SourceImageId, ids) || !header.dates(Header::SourceImageDate, dates))
        return;
    DoqInternalImageIdList list(kImageIdListTexts);
    const size_t count = std::max(ids.size(), dates.size());
    for (size_t i = 0; i < count; ++i) {
        // With three identifiers and one date, count is 3 and i = 2 gives dates[min(2, 0)], so all
        // three images share that date.
        const Header::Date& date = dates[std::min(i, dates.size() - 1)];
        DoqImageId image(kImageIdSetTexts);
        addCopy(image, DoqStringProperty(kMember, ids[std::min(i, ids.size() - 1)], kImageIdTexts, false));
        addCopy(image, DoqDateProperty(kMember, date.year, date.month, date.day, kImageDateTexts));
        addCopy(list, image);
    }
    addCopy(set, list);
}

int datumNumber(const std::string& text)
{
    static const struct {
        const char* text;
        int number;
    } kDatums[] = {{"NAD27", Nad27}, {"NAD83", Nad83}, {"WGS72", Wgs72}, {"WGS84", Wgs84},
                   {"Old Hawaii Datum", OldHawaiian}, {"Puerto Rico Datum", PuertoRico}};
    // The whole text has to match apart from case: nad83 gives 2, and a text outside the table
    // gives NoDatum, with which the coordinate system is still described.
    for (const auto& datum : kDatums)
        if (GeoText::equalIgnoringCase(text, datum.text))
            return datum.number;
    return NoDatum;
}

// The words of the coordinate system on the datum named by the keyword,
// when the header names the datum, the system and its zone.
void describeCoordinateSystem(DoqCorrelation& correlation, Header& header, int datumKeyword)
{
    std::string datum, system;
    int zone = 0;
    // The zone is required even for a geographic system, where it is not used. If one of the three
    // is missing, the correlation gets no text and hasCoordinateSystemText() stays false.
    if (!header.textValue(datumKeyword, datum) || !header.textValue(Header::HorizontalCoordinateSystem, system) ||
        !header.integers(Header::CoordinateZone, &zone, 1))
        return;
    StringBuffer text;
    const int number = datumNumber(datum);
    if (GeoText::equalIgnoringCase(system, "Geographic"))
        describeGeographicCoordinateSystem(text, number);
    else if (GeoText::equalIgnoringCase(system, "UTM"))
        describeZonedCoordinateSystem(text, number, kUtm, zone);
    else
        describeUnknownCoordinateSystem(text, number);
    correlation.setCoordinateSystemText(text);
}

// The primary correlation joins the frame's properties and, with the
// secondary one, the correlation set, which joins them too.
void addCorrelations(DoqPropertySetIterator& set, Header& header)
{
    double resolution = 0;
    std::string units;
    Point2d origin;
    int size[2];
    // Resolution, units, origin and size are needed to place the image; without one of them
    // neither the primary correlation nor the set is added.
    if (!header.reals(Header::HorizontalResolution, &resolution, 1) ||
        !header.textValue(Header::HorizontalUnits, units) || !readPoint(header, Header::XyOrigin, origin) ||
        !header.integers(Header::SamplesAndLines, size, 2))
        return;
    // Units other than METERS are marked unknown; the numbers themselves are passed on
    // unconverted.
    const int unit = GeoText::equalIgnoringCase(units, "METERS") ? FormatCodecCorrelation::Metre
                                                                 : FormatCodecCorrelation::UnknownUnit;
    // size holds samples, then lines, so size[1] is the number of rows.
    const double height = double(size[1]) * resolution;
    auto correlationAt = [&](DoqCorrelation::Datum datum, const Point2d& upperLeft, int datumKeyword) {
        DoqCorrelation correlation(datum);
        // The position is the lower left corner, while the header gives the upper left. With 7000
        // lines at a resolution of 1.0 and an origin y of 4300000, height is 7000 and the
        // position's y is 4293000.
        correlation.setPosition(Point3d(upperLeft.x, upperLeft.y - height, 0.0));
        correlation.setPixelSize(Vector2d(resolution, resolution));
        correlation.setUnits(unit);
        describeCoordinateSystem(correlation, header, datumKeyword);
        return correlation;
    };
    DoqCorrelationSet correlations;
    const DoqCorrelation primary = correlationAt(DoqCorrelation::Primary, origin, Header::HorizontalDatum);
    addCopy(set, primary);
    addCopy(correlations, primary);
    Point2d secondaryOrigin = origin;
    // When the secondary origin cannot be read, secondaryOrigin keeps the primary one it was
    // initialised with, so the set still gets two correlations.
    readPoint(header, Header::SecondaryXyOrigin, secondaryOrigin);
    addCopy(correlations,
            correlationAt(DoqCorrelation::Secondary, secondaryOrigin, Header::SecondaryHorizontalDatum));
    addCopy(set, correlations);
}

} // namespace

DoqPropertySetIterator* newDoqPropertySetIterator(SeekableDataStreamInterface* stream)
{
    // Holds the set until release(), so an exception in an add function frees it.
    std::unique_ptr<DoqPropertySetIterator> set(new DoqPropertySetIterator());
    if (!stream)
        return set.release();
    Header header(*stream);
    DoqPropertySetIterator& out = *set;
    // The reader is shared by the calls below, and each call looks up its keywords for itself;
    // their order is the order in which entries are added.
    addTextList(out, header, Header::State, DoqStateList(kStateListTexts), kStateTexts);
    addTextList(out, header, Header::Nation, DoqNationList(kNationListTexts), kNationTexts);
    addText(out, header, Header::ImageSource, DoqProperty::ImageSource, kImageSourceTexts, false);
    addQuadrangle(out, header);
    addText(out, header, Header::Agency, DoqProperty::Agency, kAgencyTexts, false);
    addText(out, header, Header::Producer, DoqProperty::Producer, kProducerTexts, false);
    addText(out, header, Header::ProductionSystem, DoqProperty::ProductionSystem, kProductionSystemTexts, false);
    addDate(out, header, Header::MetadataDate, DoqProperty::MetadataDate, kMetadataDateTexts);
    addDate(out, header, Header::SourceDemDate, DoqProperty::SourceDemDate, kSourceDemDateTexts);
    addStandardVersion(out, header);
    addText(out, header, Header::HorizontalCoordinateSystem, DoqProperty::CoordinateSystem, kCoordinateSystemTexts,
            true);
    addCoordinateZone(out, header);
    addDatum(out, header, kPrimaryKeywords, DoqProperty::PrimaryDatum, kPrimaryDatumTexts);
    addSourceImages(out, header);
    addCorrelations(out, header);
    addDatum(out, header, kSecondaryKeywords, DoqProperty::SecondaryDatum, kSecondaryDatumTexts);
    addRmse(out, header);
    return set.release();
}

bool doqPropertyNameId(int number, StringBuffer& text)
{
    // Refusal leaves text untouched. Member, 18, is refused too: kNameIds has entries for 1 to 17.
    if (number < DoqProperty::kFirstNamed || number > DoqProperty::kLastNamed)
        return false;
    // kNameIds follows the order of DoqProperty::Number: number 4, NationList, reads index 3 and
    // gives 16173, the name id of kNationListTexts. A new number needs its id at the matching
    // place.
    loadInternalResourceString(kNameIds[number - DoqProperty::kFirstNamed], text);
    return true;
}

bool doqPropertyNameMatches(int number, const StringBuffer& name)
{
    StringBuffer text;
    // The comparison runs only when the number has a name, so an unknown number matches nothing,
    // not even an empty name.
    return doqPropertyNameId(number, text) && equalPropertyNames(text, name);
}
