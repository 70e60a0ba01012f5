/*
 * Holds the values that place an image in the world, and a base for sets of such correlations. A
 * correlation starts out valid with neutral values, and its setters store what they get without
 * checking it. Derived classes can replace the accessors, which are virtual, and change the
 * validity through setValid.
 */
#include "imbra/codec/FormatCodecCorrelation.h"

namespace Imbra {

// With scale and pixel size both 1, an untouched correlation spans one world unit per pixel; pixel
// size 0.5 with scale 2 gives the same span.
FormatCodecCorrelation::FormatCodecCorrelation()
    : position_(0.0, 0.0, 0.0), scale_(1.0, 1.0), rotation_(0.0), pixelSize_(1.0, 1.0),
      unit_(UnknownUnit), valid_(true)
{
    setPropertyIdentifier(CorrelationProperty);
    setPropertyValueType(StructuredValue);
    setFlags(false, false);
    setAttributes(1, 1);
}

FormatCodecCorrelation::FormatCodecCorrelation(const FormatCodecCorrelation& other) = default;

// Copies as this very class, so a derived class has to override it or its clones lose the derived
// part.
FormatCodecPropertyInterface* FormatCodecCorrelation::clone() const
{
    return new FormatCodecCorrelation(*this);
}

void FormatCodecCorrelation::getPosition(Point3d& out) const { out = position_; }
void FormatCodecCorrelation::setPosition(const Point3d& position) { position_ = position; }
void FormatCodecCorrelation::getScale(Vector2d& out) const { out = scale_; }
void FormatCodecCorrelation::setScale(const Vector2d& scale) { scale_ = scale; }
void FormatCodecCorrelation::getRotation(double& out) const { out = rotation_; }
void FormatCodecCorrelation::setRotation(const double& rotation) { rotation_ = rotation; }
void FormatCodecCorrelation::getPixelSize(Vector2d& out) const { out = pixelSize_; }
void FormatCodecCorrelation::setPixelSize(const Vector2d& size) { pixelSize_ = size; }
void FormatCodecCorrelation::getUnits(int& out) const { out = unit_; }
void FormatCodecCorrelation::setUnits(int unit) { unit_ = unit; }
bool FormatCodecCorrelation::hasCoordinateSystemText() const { return false; }

void FormatCodecCorrelation::getCoordinateSystemText(StringBuffer& out) const
{
    out.assign(AsciiStringBuffer(""));
}

bool FormatCodecCorrelation::isValid() const { return valid_; }

FormatCodecCorrelationSet::FormatCodecCorrelationSet()
{
    setPropertyIdentifier(CorrelationSetProperty);
    setPropertyValueType(SetValue);
    setFlags(false, false);
    setAttributes(1, 1);
}

// Repeats the setup of the default constructor; a change to one belongs in both.
FormatCodecCorrelationSet::FormatCodecCorrelationSet(int capacity)
    : FormatCodecInclusivePropertySetInterface(capacity)
{
    setPropertyIdentifier(CorrelationSetProperty);
    setPropertyValueType(SetValue);
    setFlags(false, false);
    setAttributes(1, 1);
}

// With two members, 0 and 1 are looked up while -1 and 2 give null. The cast also gives null for a
// member of another kind, so callers must test the result even for a valid index.
FormatCodecCorrelation* FormatCodecCorrelationSet::correlation(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return dynamic_cast<FormatCodecCorrelation*>(member(index));
}

} // namespace Imbra
