/*
 * Reads the fixed-column text of the three header records into the fields of AdmHeader,
 * RadioHeader and GeoHeader. Constant tables give the column of each label and value, and small
 * readers check a label, cut out the value beside it and convert it. Each parse runs these readers
 * in column order or close to it and gives up at the first one that fails. Fields read before a
 * failure keep their new values, so an object is meaningful after parse has returned true and not
 * otherwise.
 */
#include "codecs/geo/fast/FastHeader.h"

#include "codecs/geo/GeoText.h"
#include "codecs/geo/fast/FastText.h"

namespace {

// The label at a column and the value that follows it.
struct Field {
    // Columns count from 0 within the record, and value is a column too, not an offset from the
    // label. "REQ ID =" fills columns 0 to 7, its value 8 to 27, and the next label starts at 28.
    int label;
    const char* text;
    int value;
    int width;
};

const Field kRequestId{0, "REQ ID =", 8, 20};
const Field kFirstLocation{28, " LOC =", 34, 17};
const Field kAcquisitionDate{51, " ACQUISITION DATE =", 70, 8};
const Field kLookAngle{140, " LOOK ANGLE =", 153, 6};
const Field kLastLocation{183, " LOCATION =", 194, 17};
const Field kProductType{640, "PRODUCT TYPE =", 654, 18};
const Field kProductSize{672, " PRODUCT SIZE =", 687, 10};
const Field kProcessing{720, "TYPE OF PROCESSING =", 740, 11};
const Field kResampling{751, " RESAMPLING =", 764, 2};
const Field kPixelsPerLine{824, " PIXELS PER LINE =", 842, 5};
const Field kLinesPerBand{847, " LINES PER BAND =", 864, 5};
// The second line count has no label of its own. It follows the first after one column (864 + 5 =
// 869, then 870) and shares that field's width.
constexpr int kSecondLinesPerBand = 870;
const Field kRecordSize{919, " REC SIZE  =", 931, 9};
const Field kPixelSize{940, " PIXEL SIZE =", 953, 6};
const Field kOutputBits{960, "OUTPUT BITS PER PIXEL =", 983, 2};
const Field kAcquiredBits{985, " ACQUIRED BITS PER PIXEL =", 1011, 2};
const Field kBandsPresent{1040, "BANDS PRESENT =", 1055, 32};

// Labels that only have to be present.
struct Label {
    int at;
    const char* text;
};
// Satellite, sensor, mode and revision are matched together with their values, so a record of
// another kind of product is refused before any field is read.
const Label kAdmLabels[] = {
    {80, "SATELLITE =LANDSAT7"}, {101, " SENSOR =ETM+"}, {120, " SENSOR MODE =NORMAL"}, {1520, "REV         L7A"}};

constexpr int kBandFileNameWidth = 29;
// Indexed by a band's place among the bands present, not by its number. The steps alternate
// between 39 and 41 columns, so the columns cannot be computed from one stride.
const int kBandFileNames[AdmHeader::kMaxBands] = {1130, 1169, 1210, 1249, 1290, 1329, 1370, 1409, 1450};
constexpr int kSampleBits = 8;

// In this table and the next three, the position of a text is the code stored in the header, so
// the order must stay that of the matching enum in AdmHeader.
const char* const kProductTypes[] = {"MAP ORIENTED", "ORBIT ORIENTED", "USER ORIENTED", "TRUENORTH ORIENTED"};
const char* const kProductSizes[] = {"FULL SCENE", "SUBSCENE", "MULTISCENE"};
const char* const kProcessings[] = {"SYSTEMATIC", "PRECISION", "TERRAIN"};
const char* const kResamplings[] = {"NN", "CC", "MF", "BI", "KD", "16", "8", "DW"};
// UTM is entry 26, for example. The table has 30 entries, and kOtherProjection is the first code
// after them, so a new entry means moving that constant as well.
const char* const kProjections[] = {"AKC", "AEA", "AZIM", "EQC", "EQUI", "GVNP", "GNOM", "HAMM", "IGH", "IM",
                                    "LAEA", "LCC", "MERC", "MCYL", "MOLL", "OEA", "OM", "ORTH", "PS", "PC",
                                    "ROBN", "SINU", "SOM", "STPL", "STRG", "TM", "UTM", "VDGR", "WIV", "WVII"};

bool hasLabel(const std::string& record, const Field& field) { return fastLabelAt(record, field.label, field.text); }
std::string valueOf(const std::string& record, const Field& field)
{
    return fastField(record, field.value, field.width);
}

// The position of the text in the table; -1 when it is none of them.
template <size_t N>
int codeOf(const std::string& text, const char* const (&table)[N], bool ignoringCase)
{
    for (size_t i = 0; i < N; ++i)
        if (ignoringCase ? GeoText::equalIgnoringCase(text, table[i]) : text == table[i])
            return static_cast<int>(i);
    return -1;
}

// The labelled field's value as a code of the table; false for another text.
template <size_t N>
bool readCode(const std::string& record, const Field& field, const char* const (&table)[N], int& code)
{
    if (!hasLabel(record, field))
        return false;
    // The comparison is exact in letter case: "BI" gives 3 for the resampling. An unlisted text
    // leaves -1 in code and makes the read fail.
    code = codeOf(valueOf(record, field), table, false);
    return code >= 0;
}

bool readText(const std::string& record, const Field& field, std::string& value)
{
    if (!hasLabel(record, field))
        return false;
    value = valueOf(record, field);
    return true;
}


// False means that the label is missing. The number itself is not judged here; a caller that needs
// a range tests it afterwards, as parse does with pixelsPerLine > 0.
bool readInteger(const std::string& record, const Field& field, int& value)
{
    if (!hasLabel(record, field))
        return false;
    value = fastInteger(valueOf(record, field));
    return true;
}

bool readReal(const std::string& record, const Field& field, double& value)
{
    if (!hasLabel(record, field))
        return false;
    value = fastReal(valueOf(record, field));
    return true;
}

} // namespace

// --- ADM

bool AdmHeader::parse(const std::string& record)
{
    // Done before any test, so that a failed parse cannot leave the bands of an earlier record
    // behind.
    bandsPresent.clear();
    for (const Label& label : kAdmLabels)
        if (!fastLabelAt(record, label.at, label.text))
            return false;
    std::string bandCodes;
    // The order matters: each && stops the chain, and a range test must come after the read that
    // sets its field. Both line counts must be positive, and both bit depths must be 8.
    const bool read =
        readText(record, kRequestId, requestId) && readText(record, kFirstLocation, firstLocation) &&
        readText(record, kAcquisitionDate, acquisitionDate) && readReal(record, kLookAngle, lookAngle) &&
        readText(record, kLastLocation, lastLocation) && readCode(record, kProductType, kProductTypes, productType) &&
        readCode(record, kProductSize, kProductSizes, productSize) &&
        readCode(record, kProcessing, kProcessings, processing) &&
        readCode(record, kResampling, kResamplings, resampling) &&
        readInteger(record, kPixelsPerLine, pixelsPerLine) && pixelsPerLine > 0 &&
        readInteger(record, kLinesPerBand, linesPerBand[0]) && linesPerBand[0] > 0 &&
        (linesPerBand[1] = fastInteger(fastField(record, kSecondLinesPerBand, kLinesPerBand.width))) > 0 &&
        readInteger(record, kRecordSize, recordSize) && readReal(record, kPixelSize, pixelSize) &&
        readInteger(record, kOutputBits, outputBitsPerPixel) && outputBitsPerPixel == kSampleBits &&
        readInteger(record, kAcquiredBits, acquiredBitsPerPixel) && acquiredBitsPerPixel == kSampleBits &&
        hasLabel(record, kBandsPresent);
    if (!read)
        return false;
    bandCodes = keepBandCodes(fastField(record, kBandsPresent.value, kBandsPresent.width, false));
    if (bandCodes.empty())
        return false;
    // The i-th code kept goes with the i-th name column: codes 1, 2 and 3 take their names from
    // columns 1130, 1169 and 1210.
    for (size_t i = 0; i < bandCodes.size(); ++i)
        bandsPresent.push_back({bandCodes[i], fastField(record, kBandFileNames[i], kBandFileNameWidth)});
    return true;
}

// --- RAD

namespace {
const char* const kBiasesFirst = "BIASES AND GAINS IN ASCENDING BAND NUMBER ORDER   ";
const char* const kGainsFirst = "GAINS AND BIASES IN ASCENDING BAND NUMBER ORDER   ";
constexpr int kRadioTitleWidth = 50;
constexpr int kLineBytes = 80;
constexpr int kNumberWidth = 24;
constexpr int kSecondNumber = 25;
}

bool RadioHeader::parse(const std::string& record)
{
    // The title constants end in three blanks to fill all 50 columns, so the field is cut here
    // with its last argument false instead of the default.
    const std::string title = fastField(record, 0, kRadioTitleWidth, false);
    const bool biasesFirst = GeoText::equalIgnoringCase(title, kBiasesFirst);
    if (!biasesFirst && !GeoText::equalIgnoringCase(title, kGainsFirst))
        return false;
    for (int i = 0; i < kEntries; ++i) {
        const int line = kLineBytes * (i + 1);
        const double first = fastReal(fastField(record, line, kNumberWidth));
        const double second = fastReal(fastField(record, line + kSecondNumber, kNumberWidth));
        // The title tells which number comes first on every line; storing by meaning frees callers
        // from knowing the order.
        entries[i].bias = biasesFirst ? first : second;
        entries[i].gain = biasesFirst ? second : first;
    }
    return true;
}

// --- GEO

namespace {

const Label kGeoTitle{0, "GEOMETRIC DATA"};
const Field kProjection{14, " MAP PROJECTION =", 31, 4};
const Field kEllipsoid{35, " ELLIPSOID =", 47, 18};
const Field kDatum{65, " DATUM =", 73, 6};
// Two parameters stand on the 80-byte line at 80, three on each of the lines at 160, 240, 320 and
// 400, and the last at 480.
const int kProjectionParameterAt[GeoHeader::kProjectionParameters] = {109, 134, 160, 185, 210, 240, 265, 290,
                                                                       320, 345, 370, 400, 425, 450, 480};
constexpr int kParameterWidth = 24;
const Field kZone{505, "USGS MAP ZONE =", 520, 6};
// Same order as CornerIndex, which indexes both this table and corners. The width is 0 because a
// corner is several values, which cornerAt cuts out itself.
const Field kCornerFields[GeoHeader::kCorners] = {{560, "UL =", 565, 0},
                                                  {640, "UR =", 645, 0},
                                                  {720, "LR =", 725, 0},
                                                  {800, "LL =", 805, 0},
                                                  {880, "CENTER =", 889, 0}};
// Shares the label of the centre corner, whose last coordinate ends at column 942; the pixel and
// line numbers come after it.
const Field kCenterPixel{880, "CENTER =", 944, 5};
constexpr int kCenterLine = 950;
const Field kOffset{960, "OFFSET =", 968, 6};
const Field kOrientation{974, " ORIENTATION ANGLE =", 994, 6};
const Field kSunElevation{1040, "SUN ELEVATION ANGLE =", 1061, 4};
const Field kSunAzimuth{1065, " SUN AZIMUTH ANGLE =", 1085, 5};

// Degrees, minutes and seconds of the given widths from at, then the
// hemisphere letter that makes the angle negative.
double angleAt(const std::string& record, int at, int degreeWidth, char negative)
{
    // With three degree digits, 0931545.0000W reads as 93, 15 and 45 seconds: 93 + 0.25 + 0.0125 =
    // 93.2625, returned as -93.2625. Any letter other than the negative one, a blank included,
    // leaves the angle positive.
    const double degrees = fastReal(fastField(record, at, degreeWidth));
    const double minutes = fastReal(fastField(record, at + degreeWidth, 2));
    const double seconds = fastReal(fastField(record, at + degreeWidth + 2, 7));
    const double angle = degrees + minutes / 60.0 + seconds / 3600.0;
    return fastField(record, at + degreeWidth + 9, 1) == std::string(1, negative) ? -angle : angle;
}

GeoHeader::Corner cornerAt(const std::string& record, int at)
{
    GeoHeader::Corner corner;
    // The longitude takes 13 columns and the latitude 12, each followed by one column that is
    // skipped, which gives the offsets 14 and 27.
    corner.longitude = angleAt(record, at, 3, 'W');
    corner.latitude = angleAt(record, at + 14, 2, 'S');
    corner.easting = fastReal(fastField(record, at + 27, 13));
    corner.northing = fastReal(fastField(record, at + 41, 13));
    return corner;
}

} // namespace

bool GeoHeader::parse(const std::string& record)
{
    if (!fastLabelAt(record, kGeoTitle.at, kGeoTitle.text) || !hasLabel(record, kProjection) ||
        !readText(record, kEllipsoid, ellipsoid) || !readText(record, kDatum, datum) ||
        !readInteger(record, kZone, zone))
        return false;
    // Unlike the codes of the ADM record, an unknown projection does not fail the parse: it
    // becomes 30. Letter case is ignored, so "utm" and "UTM" both give 26.
    const int code = codeOf(valueOf(record, kProjection), kProjections, true);
    projectionCode = code >= 0 ? code : kOtherProjection;
    for (int i = 0; i < kProjectionParameters; ++i)
        projectionParameters[i] = fastField(record, kProjectionParameterAt[i], kParameterWidth);
    for (int i = 0; i < kCorners; ++i) {
        if (!hasLabel(record, kCornerFields[i]))
            return false;
        corners[i] = cornerAt(record, kCornerFields[i].value);
    }
    // No label test is needed here, since the corner loop has already checked "CENTER =" at the
    // same column.
    centerPixel = fastInteger(valueOf(record, kCenterPixel));
    centerLine = fastInteger(fastField(record, kCenterLine, kCenterPixel.width));
    return readInteger(record, kOffset, offset) && readReal(record, kOrientation, orientationAngle) &&
           readReal(record, kSunElevation, sunElevationAngle) && readReal(record, kSunAzimuth, sunAzimuthAngle);
}
