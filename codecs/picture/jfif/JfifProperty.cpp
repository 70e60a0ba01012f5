/*
 * Defines the JPEG codec's own property objects: density, quality, comment and progressive output.
 * Each constructor sets a value or range through its base class and then fills in name and
 * description from string resources. Density values also pass through low16Bits, so they fit the
 * 16-bit fields of a JFIF header.
 */
#include "codecs/picture/jfif/JfifProperty.h"

#include <cmath>

#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId {
    kDensityName = 7104,
    kDensityDescription = 7105,
    kCommentName = 7106,
    kCommentDescription = 7107,
    kProgressiveName = 7108,
    kProgressiveDescription = 7109,
    kCompressionName = 7110,
    kCompressionDescription = 7111
};

StringBuffer messageText(int id)
{
    StringBuffer text;
    loadResourceString(id, text);
    return text;
}

// The low 16 bits of the value truncated toward zero.
uint16_t low16Bits(double value)
{
    // fmod has no usable result for infinities or NaN, so they give 0.
    if (!std::isfinite(value))
        return 0;
    double rest = std::fmod(std::trunc(value), 65536.0);
    // fmod keeps the sign of its first argument, and converting a negative double to an unsigned
    // type would be undefined.
    if (rest < 0)
        rest += 65536.0;
    return static_cast<uint16_t>(rest);
}

} // namespace

int JfifProperty::propertyKind() const { return OwnKind; }

// The loop that runs once makes the macro a single statement. The setters are those of the class
// whose constructor uses it.
#define JFIF_PROPERTY_DESCRIBE(nameId, descriptionId, firstAttribute) \
    do {                                                               \
        setFlags(false, false);                                        \
        setAttributes(firstAttribute, 1);                              \
        setName(messageText(nameId));                                  \
        setDescription(messageText(descriptionId));                    \
    } while (0)

JfifDensity::JfifDensity() : FormatCodecDensity(1.0, 1.0, 0)
{
    JFIF_PROPERTY_DESCRIBE(kDensityName, kDensityDescription, 2);
}

FormatCodecPropertyInterface* JfifDensity::clone() const { return new JfifDensity(*this); }
int JfifDensity::unitCapability() const { return 1; }
bool JfifDensity::setDensity(double x, double y) { return setIntegerDensity(low16Bits(x), low16Bits(y)); }

bool JfifDensity::setIntegerDensity(uint16_t x, uint16_t y)
{
    // The qualified call is needed: a plain setDensity would reach JfifDensity::setDensity, which
    // calls back here without end.
    FormatCodecDensity::setDensity(x, y);
    return true;
}

JfifCompression::JfifCompression() : FormatCodecIntProperty(0, 100, 100)
{
    setPropertyIdentifier(CompressionProperty);
    JFIF_PROPERTY_DESCRIBE(kCompressionName, kCompressionDescription, 3);
}

FormatCodecPropertyInterface* JfifCompression::clone() const { return new JfifCompression(*this); }

JfifComment::JfifComment(int maximumLength) : FormatCodecStringProperty(AsciiStringBuffer(""), maximumLength)
{
    setPropertyIdentifier(CodecSpecificProperty);
    JFIF_PROPERTY_DESCRIBE(kCommentName, kCommentDescription, 2);
}

FormatCodecPropertyInterface* JfifComment::clone() const { return new JfifComment(*this); }

JfifProgressiveOutput::JfifProgressiveOutput() : FormatCodecBooleanProperty(false)
{
    // Shares its identifier with JfifComment, so only the name tells the two apart.
    setPropertyIdentifier(CodecSpecificProperty);
    JFIF_PROPERTY_DESCRIBE(kProgressiveName, kProgressiveDescription, 3);
}

FormatCodecPropertyInterface* JfifProgressiveOutput::clone() const { return new JfifProgressiveOutput(*this); }
