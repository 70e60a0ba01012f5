/*
 * Builds the set of properties that describes one band frame, from the parsed header records of
 * its data set. Tables keyed by FAST id supply the message ids, the members of the choice sets and
 * the text limits, and the property constructors look themselves up there by their template
 * argument. newFASTPropertySetIterator then adds the properties one after another, with
 * FASTCorrelation carrying the geo-reference. The choice codes come straight from the header
 * parser, so the member order here and the code tables there must agree.
 */
#include "codecs/geo/fast/FastProperty.h"

#include <cfloat>
#include <climits>
#include <memory>

#include "codecs/geo/fast/FastDataSet.h"
#include "codecs/geo/fast/FastText.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// Name and description message ids by FAST id (index 0 unused).
struct Texts {
    int name;
    int description;
};
// The position is the id, so entries cannot be moved or dropped. A description of 0, as for id 26,
// means that there is no message to load.
const Texts kTexts[FASTCustomProperty::kLastId + 1] = {
    {0, 0},
    {25235, 25236}, {25246, 25247}, {25192, 25193}, {25194, 25195}, {25196, 25197}, {25198, 25199},
    {25200, 25201}, {25202, 25203}, {25208, 25209}, {25213, 25214}, {25218, 25219}, {25230, 25231},
    {25232, 25234}, {25108, 25109}, {25172, 25173}, {25174, 25175}, {25176, 25177}, {25178, 25179},
    {25180, 25181}, {25182, 25183}, {25184, 25185}, {25186, 25187}, {25188, 25189}, {25190, 25191},
    {25104, 25105}, {25228, 0},     {25106, 25107},
};

// The members of a code's set: count names from the first, step apart,
// each described by description, or by the message after its name when
// description is 0.
struct Members {
    int first;
    int count;
    int step;
    int description;
};

// The count must cover every code the header parser can store. Map projections have 31 members in
// steps of 2, because each name is followed by its own description: code 26 is named by 25110 + 52
// = 25162 and described by 25163. An id that is not a choice gets an empty set.
Members membersOf(int id)
{
    switch (id) {
    case FASTCustomProperty::BandType: return {25237, 9, 1, 25236};
    case FASTCustomProperty::MapProjectionType: return {25110, GeoHeader::kOtherProjection + 1, 2, 0};
    case FASTCustomProperty::ProductType: return {25204, 4, 1, 25203};
    case FASTCustomProperty::ProductSize: return {25210, 3, 1, 25209};
    case FASTCustomProperty::TypeOfProcessing: return {25215, 3, 1, 25214};
    case FASTCustomProperty::Resampling: return {25220, 8, 1, 25219};
    default: return {0, 0, 1, 0};
    }
}

int maximumTextLength(int id)
{
    switch (id) {
    case FASTCustomProperty::BandFilename: return 260;
    case FASTCustomProperty::Datum: return 7;
    default: return 19;
    }
}

// Members of the band set: bands 1 to 5, 7, L, H, then any other band.
int bandChoice(char code)
{
    // The position found is the member number: '7' gives 5, 'L' 6 and 'H' 7. Band '8' is not
    // listed and gives 8, the last of the nine members in membersOf; a longer list here needs a
    // larger count there.
    const std::string order = "123457LH";
    const size_t at = order.find(code);
    return at == std::string::npos ? static_cast<int>(order.size()) : static_cast<int>(at);
}

// The band file's name and extension, without its folder.
StringBuffer fileNameOf(const FileSpecifier& file)
{
    // Name and extension are joined again after the split, so the property shows the file's name
    // without where it is stored.
    const CompanionPathParts parts = splitCompanionPath(utf8Text(file.path()));
    return utf16Buffer(parts.name + parts.extension);
}

StringBuffer headerText(const std::string& text) { return AsciiStringBuffer(text.c_str()); }

// The property lives on the stack until this returns, so its address is good for the duration of
// set.add and no longer.
template <class Property, class... Arguments>
void add(FASTPropertySetIterator& set, Arguments&&... arguments)
{
    const Property property(std::forward<Arguments>(arguments)...);
    set.add(&property);
}

} // namespace

int fastPropertyNameId(int id)
{
    // The range test guards the table index. Any id outside it gives 0, which fastMessageText
    // takes as no text.
    return id >= FASTCustomProperty::kFirstId && id <= FASTCustomProperty::kLastId ? kTexts[id].name : 0;
}

int fastPropertyDescriptionId(int id)
{
    return id >= FASTCustomProperty::kFirstId && id <= FASTCustomProperty::kLastId ? kTexts[id].description : 0;
}

// For id 0 nothing is loaded and the buffer is returned as constructed.
StringBuffer fastMessageText(int id)
{
    StringBuffer text;
    if (id != 0)
        loadInternalResourceString(id, text);
    return text;
}

template <int FastId>
FASTTextProperty<FastId>::FASTTextProperty(const StringBuffer& value)
    : FASTPropertyOf<FormatCodecStringProperty, FastId>(value, maximumTextLength(FastId))
{
}

// The whole int range is allowed because the header parser sets no limits on these numbers.
template <int FastId>
FASTIntegerProperty<FastId>::FASTIntegerProperty(int value)
    : FASTPropertyOf<FormatCodecIntProperty, FastId>(INT_MIN, INT_MAX, value)
{
}

// The lower bound is -DBL_MAX, since DBL_MIN is the smallest positive normal number and would shut
// out negative angles and biases.
template <int FastId>
FASTDoubleProperty<FastId>::FASTDoubleProperty(double value)
    : FASTPropertyOf<FormatCodecDoubleProperty, FastId>(-DBL_MAX, DBL_MAX, value)
{
}

// A member of a choice has no value of its own; it is told apart by its place in the set and shows
// a name and a description.
FASTVoidProperty::FASTVoidProperty(int nameId, int descriptionId)
{
    setPropertyValueType(NoValue);
    setName(fastMessageText(nameId));
    setDescription(fastMessageText(descriptionId));
}

template <int FastId>
FASTChoiceProperty<FastId>::FASTChoiceProperty(int choice)
{
    const Members members = membersOf(FastId);
    for (int i = 0; i < members.count; ++i) {
        // For ProductType, choice 2 is the member named by 25204 + 2 = 25206, and all four share
        // description 25203. For map projections the description is the message after the name.
        const int name = members.first + i * members.step;
        const FASTVoidProperty member(name, members.description != 0 ? members.description : name + 1);
        this->addMember(&member);
    }
    // The choice is a position among the members, so it is set after they have been added. this->
    // is needed because the base class depends on the template parameter.
    this->setChoice(choice);
}

// The constructor templates are defined in this file, so other files can link only to the
// instantiations listed here. A new text, integer, double or choice property needs its own line.
template class FASTTextProperty<FASTCustomProperty::BandFilename>;
template class FASTTextProperty<FASTCustomProperty::Ellipsoid>;
template class FASTTextProperty<FASTCustomProperty::Datum>;
template class FASTTextProperty<FASTCustomProperty::ReqId>;
template class FASTTextProperty<FASTCustomProperty::LocationFirst>;
template class FASTTextProperty<FASTCustomProperty::LocationLast>;
template class FASTIntegerProperty<FASTCustomProperty::ZoneNum>;
template class FASTIntegerProperty<FASTCustomProperty::CenterPixelNumber>;
template class FASTIntegerProperty<FASTCustomProperty::CenterLineNumber>;
template class FASTIntegerProperty<FASTCustomProperty::Offset>;
template class FASTDoubleProperty<FASTCustomProperty::OrientationAngle>;
template class FASTDoubleProperty<FASTCustomProperty::SunElevationAngle>;
template class FASTDoubleProperty<FASTCustomProperty::SunAzimuthAngle>;
template class FASTDoubleProperty<FASTCustomProperty::LookAngle>;
template class FASTDoubleProperty<FASTCustomProperty::Bias>;
template class FASTDoubleProperty<FASTCustomProperty::Gain>;
template class FASTChoiceProperty<FASTCustomProperty::BandType>;
template class FASTChoiceProperty<FASTCustomProperty::MapProjectionType>;
template class FASTChoiceProperty<FASTCustomProperty::ProductType>;
template class FASTChoiceProperty<FASTCustomProperty::ProductSize>;
template class FASTChoiceProperty<FASTCustomProperty::TypeOfProcessing>;
template class FASTChoiceProperty<FASTCustomProperty::Resampling>;

// The parameter is a reference to an array of exactly kParameters strings, so an array of another
// length does not compile.
FASTUSGSParams::FASTUSGSParams(const std::string (&parameters)[kParameters])
{
    for (int i = 0; i < kParameters; ++i)
        parameters_[i] = parameters[i];
}

std::string FASTUSGSParams::parameter(int index) const
{
    // An index outside the array gives an empty string instead of reading past the end.
    return index >= 0 && index < kParameters ? parameters_[index] : std::string();
}

// --- the correlation

FASTCorrelation::FASTCorrelation(const FASTDataSet& dataSet)
{
    const AdmHeader& adm = dataSet.administrative();
    const GeoHeader& geo = dataSet.geometric();
    // The raster is anchored at its lower left corner, in the projected easting and northing of
    // the GEO record, not in its longitude and latitude.
    const GeoHeader::Corner& lowerLeft = geo.corners[GeoHeader::LowerLeft];
    setPosition(Point3d(lowerLeft.easting, lowerLeft.northing, 0.0));
    // One pixel size from the ADM record serves both axes.
    setPixelSize(Vector2d(adm.pixelSize, adm.pixelSize));
    setUnits(Metre);
    setRasterType(PixelIsArea);
    // The height is the second line count, the one that belongs to the frame; the first is for the
    // band-file size rule.
    const int size[2] = {adm.pixelsPerLine, adm.linesPerBand[1]};
    setRasterSize(size);
    const int datum = dataSet.datumCode();
    const int kind = dataSet.projectionKind();
    // Stays -1 when epsgCodeFor writes no code, and is then passed on as it is.
    int epsg = -1;
    epsgCodeFor(datum, kind, geo.zone, 0, epsg);
    setHorizontalCoordinateSystem(epsg);
    if (kind == FASTDataSet::UtmKind) {
        describeZonedCoordinateSystem(coordinateSystemText_, datum, kind, geo.zone);
    } else if (kind == FASTDataSet::StatePlaneKind) {
        // The header gives a zone number, while the description wants a zone index, hence the
        // conversion first.
        int zoneIndex = 0;
        statePlaneZoneIndex(geo.zone, zoneIndex);
        describeStatePlaneZone(coordinateSystemText_, datum, zoneIndex);
    } else {
        // Every projection kind other than UTM and State Plane is described by its datum alone,
        // without a zone.
        describeGeographicCoordinateSystem(coordinateSystemText_, datum);
    }
}

// Can answer true without a test because each branch of the constructor calls a function to fill
// the text.
bool FASTCorrelation::hasCoordinateSystemText() const { return true; }
void FASTCorrelation::getCoordinateSystemText(StringBuffer& out) const { out.assign(coordinateSystemText_); }

// --- the set of a frame

FASTPropertySetIterator* newFASTPropertySetIterator(const FileSpecifier& bandFile, const FASTDataSet* dataSet,
                                                    int frame)
{
    // A null data set and a frame without a found band both end in a null result, so the caller
    // must test for it.
    const FASTBand* band = dataSet ? dataSet->foundBand(frame) : nullptr;
    if (!band)
        return nullptr;
    const AdmHeader& adm = dataSet->administrative();
    const GeoHeader& geo = dataSet->geometric();
    // Held by a unique_ptr until the end, so that an exception in one of the additions frees the
    // set. After release the caller owns it.
    std::unique_ptr<FASTPropertySetIterator> set(new FASTPropertySetIterator());
    FASTPropertySetIterator& out = *set;
    add<FASTSampleFormat>(out, FormatCodecSampleFormatProperty::UnsignedInteger);
    add<FASTCorrelation>(out, *dataSet);
    add<FASTBandType>(out, bandChoice(band->code));
    add<FASTBandFilenameProperty>(out, fileNameOf(bandFile));
    // The parser's code is used directly as the choice, 30 for other projections included.
    add<FASTMapProjectionType>(out, geo.projectionCode);
    add<FASTEllipsoid>(out, headerText(geo.ellipsoid));
    add<FASTDatum>(out, headerText(geo.datum));
    add<FASTUSGSParams>(out, geo.projectionParameters);
    add<FASTZoneNum>(out, geo.zone);
    add<FASTCenterPixelNumber>(out, geo.centerPixel);
    add<FASTCenterLineNumber>(out, geo.centerLine);
    add<FASTOffset>(out, geo.offset);
    add<FASTOrientationAngle>(out, geo.orientationAngle);
    add<FASTSunElevationAngle>(out, geo.sunElevationAngle);
    add<FASTSunAzimuthAngle>(out, geo.sunAzimuthAngle);
    add<FASTReqId>(out, headerText(adm.requestId));
    add<FASTLocationFirst>(out, headerText(adm.firstLocation));
    // The date is YYYYMMDD in one field, so 20010704 is cut into 2001, 07 and 04.
    const std::string& date = adm.acquisitionDate;
    add<FASTAcquisitionDateFirst>(out, fastInteger(fastField(date, 0, 4)), fastInteger(fastField(date, 4, 2)),
                                  fastInteger(fastField(date, 6, 2)));
    add<FASTLookAngle>(out, adm.lookAngle);
    add<FASTLocationLast>(out, headerText(adm.lastLocation));
    add<FASTProductType>(out, adm.productType);
    add<FASTProductSize>(out, adm.productSize);
    add<FASTTypeOfProcessing>(out, adm.processing);
    add<FASTResampling>(out, adm.resampling);
    double bias = 0, gain = 0;
    // Bias and gain are added together or not at all; a frame without an entry lacks both
    // properties instead of showing zeros.
    if (dataSet->biasAndGain(frame, bias, gain)) {
        add<FASTBias>(out, bias);
        add<FASTGain>(out, gain);
    }
    return set.release();
}
