/*
 * Translates what a BAIGridDataset knows into the property objects of the codec interface. Each
 * constructor sets its resource texts, flags and attributes and then its value, choosing the form
 * by the dataset's output kind or cell type. BAIGridPropertySetIterator ties them together: it
 * builds each property from the same dataset and adds it to the set in a fixed order. The no-data
 * value appears in two of them, as transparency and as void data, and the two have to agree.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridProperty.h"

#include <cstdint>
#include <cstring>

#include "codecs/geo/arcinfo-binary-grid/BAIGridDataset.h"
#include "imbra/codec/EpsgTables.h"

using namespace Imbra;

namespace {

// Each id is a name whose description has the next number, since the constructors pass the id and
// id + 1 to setTexts: 22103 goes with 22104. A new id must leave its successor free.
enum MessageId {
    kCorrelationName = 22103,
    kSampleFormatName = 22105,
    kTransparencyName = 22107,
    kVoidDataName = 22118,
    kColourMapName = 22120,
    kAttributeDomainsName = 22122
};

// The datum code of the coordinate-system descriptions for a prj.adf datum.
int describedDatum(int datum)
{
    // The two numberings differ only in the first two codes: Nad83 is 1 in BAIGridProjectionInfo
    // but 2 here, and Nad27 is 2 there but 1 here. Codes 3 to 6 pass through unchanged, and
    // anything else becomes 0.
    switch (datum) {
    case BAIGridProjectionInfo::Nad83: return 2;
    case BAIGridProjectionInfo::Nad27: return 1;
    case BAIGridProjectionInfo::Wgs72:
    case BAIGridProjectionInfo::Wgs84:
    case BAIGridProjectionInfo::OldHawaii:
    case BAIGridProjectionInfo::PuertoRico: return datum;
    default: return 0;
    }
}

int unitCodeOf(int units)
{
    switch (units) {
    case BAIGridProjectionInfo::Meters: return FormatCodecCorrelation::Metre;
    case BAIGridProjectionInfo::DecimalDegrees: return FormatCodecCorrelation::Degree;
    default: return FormatCodecCorrelation::UnknownUnit;
    }
}

bool isByteGrid(const BAIGridDataset& dataset)
{
    // Both tests are needed for an alpha table: floating-point cells get a key value whatever the
    // output kind is.
    return dataset.cellType() == BAIGridDataset::IntegerCells && dataset.outputKind() == BAIGridDataset::ByteCells;
}

FormatCodecTransparency::TransparencyType transparencyTypeOf(const BAIGridDataset& dataset)
{
    // Runs before the base class is constructed, because the transparency type is a constructor
    // argument; the constructor body later fills in the value that belongs to this type.
    if (!isByteGrid(dataset))
        return FormatCodecTransparency::KeyValues;
    return dataset.palette() ? FormatCodecTransparency::PaletteAlpha : FormatCodecTransparency::GrayAlpha;
}

AsciiStringBuffer byteText(const std::string& text) { return AsciiStringBuffer(text.c_str()); }

} // namespace

// --- correlation

BAIGridCorrelationProperty::BAIGridCorrelationProperty(const BAIGridDataset& dataset) : hasCoordinateSystemText_(false)
{
    setTexts(kCorrelationName, kCorrelationName + 1);
    // Validity is set before the early return, so an invalid dataset gives a property marked
    // invalid whose position and sizes are not taken from the dataset.
    setValid(dataset.isValid());
    if (!dataset.isValid())
        return;
    double minimumX = 0, minimumY = 0, maximumX = 0, maximumY = 0;
    // Only the minimum corner is used; the extent follows from the pixel size and the raster size
    // set below.
    dataset.bounds(minimumX, minimumY, maximumX, maximumY);
    setPosition(Point3d(minimumX, minimumY, 0.0));
    setRotation(0);
    setPixelSize(Vector2d(dataset.cellWidth(), dataset.cellHeight()));
    setRasterType(PixelIsArea);
    // Columns come first, in x, y order like the pixel size above, whereas dimensions() of the
    // frame gives rows first.
    const int rasterSize[2] = {dataset.columns(), dataset.rows()};
    setRasterSize(rasterSize);

    // Without a projection the position and cell size still stand, but hasCoordinateSystemText()
    // stays false and the units are not set.
    const BAIGridProjectionInfo* projection = dataset.projection();
    if (!projection)
        return;
    hasCoordinateSystemText_ = true;
    const int datum = describedDatum(projection->datum);
    // A UTM or state plane grid needs its zone to be described; without a "Zone" keyword it falls
    // to the unknown system, which still carries the datum.
    if (projection->projection == BAIGridProjectionInfo::Geographic)
        describeGeographicCoordinateSystem(coordinateSystemText_, datum);
    else if ((projection->projection == BAIGridProjectionInfo::Utm ||
              projection->projection == BAIGridProjectionInfo::StatePlane) &&
             projection->hasZone)
        describeZonedCoordinateSystem(coordinateSystemText_, datum, projection->projection, projection->zone);
    else
        describeUnknownCoordinateSystem(coordinateSystemText_, datum);
    setUnits(unitCodeOf(projection->units));
    setVerticalUnits(0);
}

bool BAIGridCorrelationProperty::hasCoordinateSystemText() const { return hasCoordinateSystemText_; }
void BAIGridCorrelationProperty::getCoordinateSystemText(StringBuffer& out) const { out.assign(coordinateSystemText_); }

// --- no-data value

BAIGridTransparencyProperty::BAIGridTransparencyProperty(const BAIGridDataset& dataset)
    : GeoCodecProperty(transparencyTypeOf(dataset))
{
    setTexts(kTransparencyName, kTransparencyName + 1);
    setFlags(true, secondFlag());
    setAttributes(1, secondAttribute());
    if (!dataset.isValid())
        return;
    if (dataset.cellType() == BAIGridDataset::FloatCells) {
        const float noData = static_cast<float>(dataset.noDataValue());
        uint32_t key = 0;
        // The bits are copied, not converted: a no-data value of -1.0 gives the key 0xBF800000,
        // while a cast to an integer type would lose the float pattern the cells are compared by.
        std::memcpy(&key, &noData, sizeof key);
        setKeys32(1, &key);
        return;
    }
    switch (dataset.outputKind()) {
    case BAIGridDataset::ByteCells: {
        unsigned char alpha[256];
        // 255 is opaque. Entry 0 alone becomes transparent, so the table relies on output value 0
        // standing for no data in 8-bit grids.
        std::memset(alpha, 255, sizeof alpha);
        alpha[0] = 0;
        if (type() == PaletteAlpha)
            setPaletteAlpha(alpha);
        else
            setGrayAlpha(alpha);
        break;
    }
    case BAIGridDataset::Int16Cells: {
        // The 16-bit key is the fixed value -32768, not noDataValue(); BAIGridVoidDataProperty
        // reports the same one, so change both together.
        const int16_t key = INT16_MIN;
        setKeys16(1, &key);
        break;
    }
    default: {
        const int32_t key = static_cast<int32_t>(dataset.noDataValue());
        setKeys32(1, &key);
        break;
    }
    }
}

BAIGridVoidDataProperty::BAIGridVoidDataProperty(const BAIGridDataset& dataset)
{
    setTexts(kVoidDataName, kVoidDataName + 1);
    setFlags(true, false);
    // The value type must match the setter called after it, so each case sets the two as a pair.
    switch (dataset.outputKind()) {
    case BAIGridDataset::Int16Cells:
        setValueType(Int16Value);
        setInt16Value(INT16_MIN);
        break;
    case BAIGridDataset::Int32Cells:
        setValueType(Int32Value);
        setInt32Value(static_cast<int>(dataset.noDataValue()));
        break;
    case BAIGridDataset::Float32Cells:
        setValueType(FloatValue);
        setFloatValue(static_cast<float>(dataset.noDataValue()));
        break;
    default: setValueType(NoDataValue); break;
    }
}

BAIGridSampleFormatProperty::BAIGridSampleFormatProperty(const BAIGridDataset& dataset)
    : GeoCodecProperty(dataset.cellType() == BAIGridDataset::FloatCells ? FloatingPoint : SignedInteger,
                       dataset.cellType() == BAIGridDataset::FloatCells ? FloatingPoint : SignedInteger)
{
    setTexts(kSampleFormatName, kSampleFormatName + 1);
    setFlags(true, secondFlag());
    setAttributes(1, secondAttribute());
}

// --- statistics and colours

template <int NameId>
BAIGridStatisticProperty<NameId>::BAIGridStatisticProperty(double value)
    : GeoCodecProperty<BAIGridStatisticProperty<NameId>, FormatCodecDoubleProperty>(value, value, value)
{
    // The base class depends on the template parameter, so its members are found only through
    // this->.
    this->setTexts(NameId, NameId + 1);
    this->setFlags(true, this->secondFlag());
    this->setAttributes(1, 1);
}

// The constructor template is defined in this source file, so other files can link only against
// the instances named here; a new statistic needs its own line.
template class BAIGridStatisticProperty<BAIGridMessages::MinimumName>;
template class BAIGridStatisticProperty<BAIGridMessages::MaximumName>;
template class BAIGridStatisticProperty<BAIGridMessages::MeanName>;
template class BAIGridStatisticProperty<BAIGridMessages::StandardDeviationName>;

BAIGridBooleanProperty::BAIGridBooleanProperty() : GeoCodecProperty(true)
{
    setTexts(kColourMapName, kColourMapName + 1);
    setFlags(true, secondFlag());
    setAttributes(1, 1);
}

// The length counts the terminating zero: a description of 6 characters gives 7.
BAIGridStringProperty::BAIGridStringProperty(const std::string& value, const std::string& description)
    : GeoCodecProperty(byteText(description), static_cast<int>(description.size()) + 1)
{
    // The domain's value serves as both name and description of the property, because its string
    // content is already taken by the domain's description.
    setName(byteText(value));
    setDescription(byteText(value));
    setFlags(false, false);
    setAttributes(1, 1);
}

BAIGridInclusivePropertySet::BAIGridInclusivePropertySet(const BAIGridDataset& dataset)
{
    setTexts(kAttributeDomainsName, kAttributeDomainsName + 1);
    setFlags(false, false);
    setAttributes(1, 1);
    // One member is made for each domain, with first as the value and second as the description,
    // in the order the dataset holds them.
    for (const auto& domain : dataset.attributeDomains()) {
        const BAIGridStringProperty member(domain.first, domain.second);
        addMember(&member);
    }
}

// --- the frame's set

BAIGridPropertySetIterator::BAIGridPropertySetIterator(const BAIGridDataset& dataset)
{
    if (!dataset.isValid())
        return;
    const BAIGridCorrelationProperty correlation(dataset);
    add(&correlation);
    const BAIGridTransparencyProperty transparency(dataset);
    add(&transparency);
    // 8-bit output has no void value type to report; there the alpha table alone marks no data.
    if (dataset.outputKind() != BAIGridDataset::ByteCells) {
        const BAIGridVoidDataProperty voidData(dataset);
        add(&voidData);
    }
    const BAIGridSampleFormatProperty sampleFormat(dataset);
    add(&sampleFormat);
    const BAIGridMinValueProperty minimum(dataset.minimum());
    add(&minimum);
    const BAIGridMaxValueProperty maximum(dataset.maximum());
    add(&maximum);
    const BAIGridMeanValueProperty mean(dataset.mean());
    add(&mean);
    const BAIGridStdDevProperty deviation(dataset.standardDeviation());
    add(&deviation);
    // Everything below belongs to grids with colours, so a property meant for all grids has to be
    // added above this return.
    if (!dataset.hasColourMap())
        return;
    const BAIGridBooleanProperty colourMap;
    add(&colourMap);
    if (!dataset.attributeDomains().empty()) {
        const BAIGridInclusivePropertySet domains(dataset);
        add(&domains);
    }
}
