/*
 * Translates what the MrSID reader knows about an image into codec properties. The iterator's
 * constructor builds the whole set at once, leaving out a correlation that is not valid.
 */
#include "codecs/wavelet/mrsidcodec/MrSidProperty.h"

#include <cmath>

#include "codecs/wavelet/mrsid/MrSIDImageReader.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId {
    kCorrelationName = 9104,
    kCorrelationDescription = 9105,
    kSampleFormatName = 9106,
    kSampleFormatDescription = 9107
};

StringBuffer messageText(int id)
{
    StringBuffer text;
    loadInternalResourceString(id, text);
    return text;
}

} // namespace

MrSidCorrelation::MrSidCorrelation(const Sidkit::MrSIDImageReader& reader)
    : reader_(reader), rows_(reader.height()), columns_(reader.width())
{
    // Invalid until everything is filled in, so the early return for default coordinates leaves a
    // correlation that callers skip.
    setValid(false);
    const Sidkit::KitGeoCoord& geo = reader.geoCoord();
    if (geo.isImplicitDefault())
        return;
    setName(messageText(kCorrelationName));
    setDescription(messageText(kCorrelationDescription));
    const double xSize = std::fabs(geo.xResolution()), ySize = std::fabs(geo.yResolution());
    setPixelSize(Vector2d(xSize, ySize));
    // From the centre of the top row to the bottom edge is rows - 0.5 pixels: with y 1000, pixel
    // size 2 and 100 rows the corner is at 1000 - 199 = 801.
    setPosition(Point3d(geo.x() - xSize * 0.5, geo.y() - ySize * (double(rows_) - 0.5), 0.0));
    setRotation(geo.xRotation());
    setValid(true);
}

// The copy refers to the same reader, which therefore has to outlive it.
FormatCodecPropertyInterface* MrSidCorrelation::clone() const { return new MrSidCorrelation(*this); }

MrSidSampleFormat::MrSidSampleFormat() : FormatCodecSampleFormatProperty(UnsignedInteger, UnsignedInteger)
{
    setName(messageText(kSampleFormatName));
    setDescription(messageText(kSampleFormatDescription));
}

MrSidPropertySetIterator::MrSidPropertySetIterator(const Sidkit::MrSIDImageReader& reader)
{
    const MrSidCorrelation correlation(reader);
    if (correlation.isValid())
        add(&correlation);
    const Sidkit::KitPixel& pixel = reader.pixelProps();
    // The same condition as MrSidReadFileFrame::isSixteenBitGray, so the set and getProperty
    // agree.
    if (pixel.colorSpace() == Sidkit::KitColorSpaceGrayscale && pixel.dataType() == Sidkit::KitDataTypeUint16) {
        const MrSidSampleFormat format;
        add(&format);
    }
}
