/*
 * Converts a parsed SpotHeader into the library's geo-correlation object. The constructor does the
 * real work: it copies scale, units, position and rotation into the base class, words the
 * coordinate system once, and records which file the geo-reference came from. Nothing refers back
 * to the header afterwards, so the getters only hand out what was stored then, and later changes
 * to the header have no effect here.
 */
#include "codecs/geo/geospot/SpotGeoCorrelation.h"

#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/geospot/SpotHeader.h"
#include "imbra/codec/EpsgTables.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// An unset map unit, or any other unlisted code, comes out as UnknownUnit.
int unitCodeOf(int mapUnit)
{
    switch (mapUnit) {
    case SpotHeader::Inches: return FormatCodecCorrelation::Inch;
    case SpotHeader::Feet: return FormatCodecCorrelation::Foot;
    case SpotHeader::Meters: return FormatCodecCorrelation::Metre;
    case SpotHeader::DecimalDegrees: return FormatCodecCorrelation::Degree;
    default: return FormatCodecCorrelation::UnknownUnit;
    }
}

// The library's datum numbers (1 NAD27, 2 NAD83, ...) of the header's datum codes.
int datumNumberOf(int datumCode)
{
    // The header numbers the two NAD datums the other way round: Nad83 is 1 there and becomes 2,
    // Nad27 is 2 and becomes 1. Codes 3 to 6 pass through unchanged, so renumbering
    // SpotHeader::Datum would change the datum that gets described. Anything else gives 0.
    switch (datumCode) {
    case SpotHeader::Nad83: return 2;
    case SpotHeader::Nad27: return 1;
    case SpotHeader::Wgs72:
    case SpotHeader::Wgs84:
    case SpotHeader::OldHawaii:
    case SpotHeader::PuertoRico: return datumCode;
    default: return 0;
    }
}

} // namespace

SpotGeoCorrelation::SpotGeoCorrelation(const SpotHeader& header) : variant_(0), rows_(0), columns_(0), bitsPerPixel_(0)
{
    StringBuffer text;
    loadResourceString(SpotCorrelationNameText, text);
    setName(text);
    loadResourceString(SpotCorrelationDescriptionText, text);
    setDescription(text);
    setFlags(false, true);
    setScale(Vector2d(1.0, 1.0));
    setPixelSize(Vector2d(header.pixelWidth(), header.pixelHeight()));
    setUnits(unitCodeOf(header.mapUnit()));
    // The lower-left corner the header worked out, not the upper-left pixel centre that its keys
    // state.
    setPosition(Point3d(header.lowerLeftX(), header.lowerLeftY(), 0.0));
    setRotation(header.rotation());

    const int datum = datumNumberOf(header.datumCode());
    const int projection = header.projectionCode();
    // A geographic system needs no zone. UTM and state plane cannot be told apart without one, so
    // when it is missing they are described as unknown, as are Albers and the other projections.
    if (projection == SpotHeader::Geographic)
        describeGeographicCoordinateSystem(coordinateSystemText_, datum);
    else if ((projection == SpotHeader::Utm || projection == SpotHeader::StatePlane) && header.hasZone())
        describeZonedCoordinateSystem(coordinateSystemText_, datum, projection, header.zone());
    else
        describeUnknownCoordinateSystem(coordinateSystemText_, datum);

    // The world file if the geo-reference was read from one, otherwise the header itself.
    sideFile_.setFile(header.georeferenceFile());
}

SpotGeoCorrelation* SpotGeoCorrelation::clone() const { return new SpotGeoCorrelation(*this); }

// Made for every header, in words even when its datum and projection are unknown.
bool SpotGeoCorrelation::hasCoordinateSystemText() const { return true; }

void SpotGeoCorrelation::getCoordinateSystemText(StringBuffer& out) const { out.assign(coordinateSystemText_); }

void SpotGeoCorrelation::getFileSpecifier(FileSpecifier& out) const { out.assign(sideFile_.file()); }
void SpotGeoCorrelation::getDirectory(FileSpecifier& out) const { out.assign(sideFile_.directory()); }
void SpotGeoCorrelation::getFileName(StringBuffer& out) const { out.assign(sideFile_.name()); }
void SpotGeoCorrelation::getExtension(StringBuffer& out) const { out.assign(sideFile_.extension()); }
// Changes only the name held here; no file is renamed or opened.
void SpotGeoCorrelation::setFileName(const StringBuffer& name) { sideFile_.setName(name); }
void SpotGeoCorrelation::setDirectory(const FileSpecifier& directory) { sideFile_.setDirectory(directory); }
void SpotGeoCorrelation::read() {}
void SpotGeoCorrelation::write() {}
void SpotGeoCorrelation::setVariant(int variant) { variant_ = variant; }

void SpotGeoCorrelation::setImageSize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
}

void SpotGeoCorrelation::setBitsPerPixel(int bitsPerPixel) { bitsPerPixel_ = bitsPerPixel; }
