/*
 * Converts an ECW header into a geo-reference once, in the constructor; the overrides then only
 * copy out what it stored.
 */
#include "codecs/wavelet/ecwcodec/EcwCorrelation.h"

#include <cmath>
#include <string>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kCorrelationName = 2104, kCorrelationDescription = 2105 };

std::string orUnknown(const std::string& text) { return text.empty() ? "Unknown" : text; }

} // namespace

EcwCorrelation::EcwCorrelation(const EcwFileInfo& info)
    : text_((orUnknown(info.datum) + " " + orUnknown(info.projection)).c_str())
{
    StringBuffer text;
    loadInternalResourceString(kCorrelationName, text);
    setName(text);
    loadInternalResourceString(kCorrelationDescription, text);
    setDescription(text);
    // The row increment may be negative where rows run southwards, so only its magnitude counts.
    // An origin y of 1000 with 200 rows of increment -2 puts the lower edge at 1000 - 200 * 2 =
    // 600.
    const double cellY = std::fabs(info.cellIncrementY);
    setPixelSize(Vector2d(info.cellIncrementX, cellY));
    setUnits(info.cellUnits == EcwCellMetres ? Metre : info.cellUnits == EcwCellFeet ? Foot : UnknownUnit);
    setPosition(Point3d(info.originX, info.originY - double(info.height) * cellY, 0.0));
}

FormatCodecPropertyInterface* EcwCorrelation::clone() const { return new EcwCorrelation(*this); }
bool EcwCorrelation::hasCoordinateSystemText() const { return true; }
void EcwCorrelation::getCoordinateSystemText(StringBuffer& out) const { out.assign(text_); }
