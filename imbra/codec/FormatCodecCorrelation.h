#ifndef IMBRA_CODEC_FORMATCODECCORRELATION_H
#define IMBRA_CODEC_FORMATCODECCORRELATION_H

// A correlation ties an image to the world: where its outer lower-left corner
// lies, how large a pixel is, how the image is rotated and in which unit. It
// is a property (identifier 7), so frames hand it out like any other.

#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/Geometry.h"

namespace Imbra {

class FormatCodecCorrelation : public FormatCodecPropertyInterface {
public:
    // Unit codes of world coordinates and elevations.
    enum UnitCode {
        UnknownUnit = 0,
        Metre = 4,
        Inch = 6,
        Foot = 7,
        UsSurveyFoot = 8,
        Radian = 23,
        ArcSecond = 24,
        Degree = 25
    };

    FormatCodecCorrelation();
    FormatCodecCorrelation(const FormatCodecCorrelation& other);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getPosition(Point3d& out) const;
    virtual void setPosition(const Point3d& position);
    virtual void getScale(Vector2d& out) const;
    virtual void setScale(const Vector2d& scale);
    // Radians, counter-clockwise from the world's x axis.
    virtual void getRotation(double& out) const;
    virtual void setRotation(const double& rotation);
    // World units per pixel; one pixel spans scale x pixel size.
    virtual void getPixelSize(Vector2d& out) const;
    virtual void setPixelSize(const Vector2d& size);
    virtual void getUnits(int& out) const;
    virtual void setUnits(int unit);
    virtual bool hasCoordinateSystemText() const;
    virtual void getCoordinateSystemText(StringBuffer& out) const;
    virtual bool isValid() const;

protected:
    // For correlations that find out themselves whether they hold a usable
    // geo-reference.
    void setValid(bool valid) { valid_ = valid; }

private:
    Point3d position_;
    Vector2d scale_;
    double rotation_;
    Vector2d pixelSize_;
    int unit_;
    bool valid_;
};

// A set of correlations, for files that carry several geo-references.
// Codecs derive their own sets from it.
class FormatCodecCorrelationSet : public FormatCodecInclusivePropertySetInterface {
public:
    FormatCodecCorrelationSet();
    explicit FormatCodecCorrelationSet(int capacity);
    FormatCodecCorrelationSet(const FormatCodecCorrelationSet& other) = default;
    FormatCodecPropertyInterface* clone() const override = 0;

    // The member at index when it is a correlation, else null; the set keeps it.
    virtual FormatCodecCorrelation* correlation(int index) const;
};

} // namespace Imbra

#endif
