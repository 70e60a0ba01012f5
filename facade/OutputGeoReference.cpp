/*
 * Carries the geo-reference of a source image over to a TIFF frame of possibly different size.
 * keepGeoReference takes a copy of the source's first valid correlation, rescales its pixels,
 * brings its unit to one GeoTIFF can hold, then fills the output's own correlation and sets it on
 * the output. The frame must already exist. It returns nothing, so a source without a
 * geo-reference, or a refusal, does not stop the conversion.
 */
#include "facade/OutputGeoReference.h"

#include <cmath>
#include <memory>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/GeoTiffKeyWriter.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/Image.h"

namespace Lumora {

namespace {

using Imbra::FormatCodecCorrelation;
using Imbra::FormatCodecPropertyInterface;

// A copy of the first valid correlation of the image's file; null without one.
std::unique_ptr<FormatCodecCorrelation> firstValidCorrelation(Imbra::FileReadDescriptor& file)
{
    // The library throws exceptions by pointer, so the handler has to delete the one it catches;
    // control then reaches the null return at the end.
    try {
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> properties(file.newPropertySetIterator());
        if (!properties)
            return nullptr;
        for (properties->start(); !properties->isDone(); properties->next()) {
            const FormatCodecPropertyInterface* property = properties->current();
            const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
            // The identifier and the class must both match, and an invalid correlation is passed
            // over so that a later valid one can still be found. The clone outlives the iterator,
            // which is destroyed on return.
            if (property->identifier() == FormatCodecPropertyInterface::CorrelationProperty && correlation &&
                correlation->isValid())
                return std::unique_ptr<FormatCodecCorrelation>(
                    dynamic_cast<FormatCodecCorrelation*>(correlation->clone()));
        }
    } catch (Imbra::IMBRAException* e) {
        // A file whose properties cannot be read has no geo-reference to keep.
        delete e;
    }
    return nullptr;
}

// How many degrees one of the angular units GeoKeys leave out makes; 0 for
// any other unit.
double degreesPerUnit(int unit)
{
    // An angle of 7200 arc seconds times 1/3600 gives 2 degrees. Degree itself falls to the
    // default, as it needs no conversion.
    switch (unit) {
    case FormatCodecCorrelation::ArcSecond: return 1.0 / 3600;
    case FormatCodecCorrelation::Radian: return 180 / M_PI;
    default: return 0;
    }
}

// The coordinate systems, vertical data, raster type and citation of a
// geospatial correlation, and the system's text (WKT where it has one).
void copyCoordinateSystems(const FormatCodecCorrelation& from, Imbra::FormatCodecGeoCorrelation& to)
{
    // A correlation of another class skips this block, yet its coordinate system text can still be
    // copied below. Values the source does not have are not set, so the target keeps its own.
    if (const auto* geo = dynamic_cast<const Imbra::FormatCodecGeoCorrelation*>(&from)) {
        int value = 0;
        if (geo->hasHorizontalCoordinateSystem()) {
            geo->getHorizontalCoordinateSystem(value);
            to.setHorizontalCoordinateSystem(value);
        }
        if (geo->hasVerticalCoordinateSystem()) {
            geo->getVerticalCoordinateSystem(value);
            to.setVerticalCoordinateSystem(value);
        }
        if (geo->hasVerticalUnits()) {
            geo->getVerticalUnits(value);
            to.setVerticalUnits(value);
        }
        geo->getRasterType(value);
        to.setRasterType(value);
        if (geo->hasCitation()) {
            Imbra::StringBuffer citation;
            geo->getCitation(citation);
            to.setCitation(citation);
        }
    }
    // The text setter is called on the GeoTIFF class, so any other target goes without the text.
    auto* tiff = dynamic_cast<GeoTiffCorrelation*>(&to);
    if (tiff && from.hasCoordinateSystemText()) {
        Imbra::StringBuffer text;
        from.getCoordinateSystemText(text);
        tiff->setCoordinateSystemText(text);
    }
}

} // namespace

void keepGeoReference(Imbra::Image& source, const Imbra::Size& outputSize, Imbra::FileWriteDescriptor& output)
{
    Imbra::FileReadDescriptor* file = source.fileReadDescriptor();
    const Imbra::Size size = source.size();
    // The output size divides the pixel size further down, so a zero must not get past this point.
    if (!file || outputSize.width < 1 || outputSize.height < 1 || size.width < 1 || size.height < 1)
        return;
    const std::unique_ptr<FormatCodecCorrelation> correlation = firstValidCorrelation(*file);
    if (!correlation)
        return;
    // The pointer owns the property until the function returns; target is only a view of it and
    // must not be deleted.
    std::unique_ptr<FormatCodecPropertyInterface> property(
        output.getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    auto* target = dynamic_cast<Imbra::FormatCodecGeoCorrelation*>(property.get());
    if (!target)
        return;

    Imbra::Point3d position;
    Imbra::Vector2d pixelSize, scale;
    double rotation = 0;
    int unit = 0;
    correlation->getPosition(position);
    correlation->getPixelSize(pixelSize);
    correlation->getScale(scale);
    correlation->getRotation(rotation);
    correlation->getUnits(unit);
    // The output spans the image: its pixels are as much larger as it has
    // fewer of them. The outer lower-left corner stays where it is.
    double x = pixelSize.x * scale.x * size.width / outputSize.width;
    // The product starts in double, so the ratio of the sizes is not cut to an integer. For
    // example, 1000 rows of 0.5 at scale 2 written as 250 rows give 0.5 * 2 * 1000 / 250 = 4, and
    // both span 1000 units.
    double y = pixelSize.y * scale.y * size.height / outputSize.height;
    // A result of 0 counts as false and leaves the numbers alone. Position and pixel size are
    // converted together, since both are in the same unit; the rotation is passed on unchanged.
    if (const double degrees = degreesPerUnit(unit)) {
        position.x *= degrees;
        position.y *= degrees;
        x *= degrees;
        y *= degrees;
        unit = FormatCodecCorrelation::Degree;
    } else if (!isGeoTiffWritableUnit(unit)) {
        Imbra::writeWarningLine("the unit of the geo-reference has no GeoTIFF code: the output keeps its position "
                                "without a unit");
        unit = FormatCodecCorrelation::UnknownUnit;
    }
    target->setPosition(position);
    target->setPixelSize(Imbra::Vector2d(x, y));
    // The source's scale is already multiplied into x and y, so anything but 1 here would apply it
    // twice.
    target->setScale(Imbra::Vector2d(1, 1));
    target->setRotation(rotation);
    target->setUnits(unit);
    copyCoordinateSystems(*correlation, *target);
    // The output gets the filled correlation only here, so every setter has to run before this
    // call.
    if (!output.setProperty(target))
        Imbra::writeWarningLine("the geo-reference is left out of the output: GeoTIFF keys cannot hold it");
}

} // namespace Lumora
