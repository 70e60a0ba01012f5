/*
 * Builds the property objects that carry a JPEG 2000 file's placement, its datum and projection
 * texts and the choice of compression. On reading, a frame turns the kit's file record into a
 * correlation and up to two texts; on writing, a frame takes the same classes back and asks the
 * compression set for its ratio. Names and descriptions come from the message resources when an
 * object is built.
 */
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "platform/ecwkit/Jp2GeoBoxes.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId {
    kCorrelationName = 17111,
    kCorrelationDescription = 17112,
    kCompressionName = 17113,
    kCompressionDescription = 17114,
    kDatumName = 17117,
    kProjectionName = 17118,
    // Each kind's description has the number after its name, so 17121 names the lossless kind and
    // 17122 describes it; the compression type relies on that pairing.
    kLosslessName = 17121,
    kRatio4Name = 17123,
    kRatio10Name = 17125,
    kRatio25Name = 17127
};

constexpr int kKinds = 4;
// Indexed by kind, so the order must match the kinds' numbers: kind 2 gives ratio 10.
constexpr int kRatios[kKinds] = {1, 4, 10, 25};

StringBuffer message(int id)
{
    StringBuffer text;
    loadInternalResourceString(id, text);
    return text;
}

} // namespace

bool isRawText(const std::string& text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "raw";
}

// --- the correlation

Jpeg2000Correlation::Jpeg2000Correlation()
{
    nameCorrelation();
    setAttributes(2, secondAttribute());
}

Jpeg2000Correlation::Jpeg2000Correlation(const EcwFileInfo& info, const Jp2GeoReference* geo)
{
    nameCorrelation();
    // Only the size of the cell height is kept; its sign is dropped because the formulas below
    // already step downwards.
    const double cellY = std::fabs(info.cellIncrementY);
    setPixelSize(Vector2d(info.cellIncrementX, cellY));
    setUnits(info.cellUnits == EcwCellMetres    ? Metre
             : info.cellUnits == EcwCellDegrees ? Degree
             : info.cellUnits == EcwCellFeet    ? Foot
                                                : UnknownUnit);
    // Rows step (sin, -cos) x the cell height from the upper edge down.
    const double rows = double(info.height);
    // With rotation 0, origin y 1000, 200 rows and cell height 0.5, the sine term is 0 and y
    // becomes 1000 - 200 x 1 x 0.5 = 900, while x stays put.
    setPosition(Point3d(info.originX + rows * std::sin(info.rotation) * cellY,
                        info.originY - rows * std::cos(info.rotation) * cellY, 0.0));
    setRotation(info.rotation);
    const int size[2] = {int(info.width), int(info.height)};
    setRasterSize(size);
    if (geo && geo->epsg > 0)
        setHorizontalCoordinateSystem(geo->epsg);
    // A datum text wins over the name from the placement boxes. Datum "A" with projection "B"
    // gives "A / B"; a projection without a datum is left out of the text.
    if (!isRawText(info.datum)) {
        const std::string text = isRawText(info.projection) ? info.datum : info.datum + " / " + info.projection;
        text_ = utf16Buffer(text);
    } else if (geo) {
        text_ = utf16Buffer(geo->coordinateSystem);
    }
}

void Jpeg2000Correlation::nameCorrelation()
{
    setName(message(kCorrelationName));
    setDescription(message(kCorrelationDescription));
}

FormatCodecPropertyInterface* Jpeg2000Correlation::clone() const { return new Jpeg2000Correlation(*this); }
bool Jpeg2000Correlation::hasCoordinateSystemText() const { return !utf8Text(text_).empty(); }
void Jpeg2000Correlation::getCoordinateSystemText(StringBuffer& out) const { out.assign(text_); }

// --- datum and projection

Jpeg2000StringProperty::Jpeg2000StringProperty(const StringBuffer& text, Kind kind)
    : FormatCodecStringProperty(text, int(utf16Text(text).size())), kind_(kind)
{
    setPropertyIdentifier(kJpeg2000StringPropertyId);
    setName(message(kind == Datum ? kDatumName : kProjectionName));
    setAttributes(2, secondAttribute());
    setValue(text);
}

FormatCodecPropertyInterface* Jpeg2000StringProperty::clone() const { return new Jpeg2000StringProperty(*this); }

// --- compression

Jpeg2000CompressionType::Jpeg2000CompressionType(int kind) : kind_(kind)
{
    // A number outside 1 to 3 gets the lossless name, though kind_ keeps the number as given.
    const int name = kind == 1 ? kRatio4Name : kind == 2 ? kRatio10Name : kind == 3 ? kRatio25Name : kLosslessName;
    setPropertyIdentifier(CodecSpecificProperty);
    setName(message(name));
    setDescription(message(name + 1));
}

FormatCodecPropertyInterface* Jpeg2000CompressionType::clone() const { return new Jpeg2000CompressionType(*this); }

Jpeg2000Compression::Jpeg2000Compression(int selectedKind) : FormatCodecExclusivePropertySetInterface(kKinds)
{
    setPropertyIdentifier(CompressionProperty);
    setName(message(kCompressionName));
    setDescription(message(kCompressionDescription));
    // Members go in by ascending kind, so a choice index and a kind are the same number for the
    // two calls below.
    for (int kind = 0; kind < kKinds; ++kind) {
        const Jpeg2000CompressionType member(kind);
        addMember(&member);
    }
    setDefaultChoice(0);
    setChoice(selectedKind >= 0 && selectedKind < kKinds ? selectedKind : 0);
}

FormatCodecPropertyInterface* Jpeg2000Compression::clone() const { return new Jpeg2000Compression(*this); }

int Jpeg2000Compression::selectedKind() const
{
    // The kind is read from the chosen member itself; a null member or one of another class makes
    // the cast null and gives 0.
    const auto* chosen = dynamic_cast<const Jpeg2000CompressionType*>(member(choice()));
    return chosen ? chosen->kind() : 0;
}

int Jpeg2000Compression::compressionRatio() const
{
    const int kind = selectedKind();
    return kind >= 0 && kind < kKinds ? kRatios[kind] : 1;
}
