#ifndef CODECS_PICTURE_EXR_EXRPROPERTY_H
#define CODECS_PICTURE_EXR_EXRPROPERTY_H

// Properties of OpenEXR frames: what a frame holds (type and usage), its
// channel name, the header's display window and chromaticities, and the
// channel order of its pixels.

#include <string>

#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/Geometry.h"

class EXRPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

// Value 0 in property sets; 1 when asked for by identifier.
class ExrChannelOrderProperty : public Imbra::FormatCodecChannelOrderProperty {
public:
    explicit ExrChannelOrderProperty(int value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// Tells the OpenEXR properties apart.
class EXRProperty {
public:
    enum Kind { FrameType = 0, FrameUsage = 1, DisplayWindow = 2, FrameName = 3, Chromaticities = 4 };
    explicit EXRProperty(Kind kind) : kind_(kind) {}
    virtual ~EXRProperty() = default;
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Base of the five: identifier 0, no typed value, no texts.
class EXRValueProperty : public Imbra::FormatCodecPropertyInterface, public EXRProperty {
protected:
    explicit EXRValueProperty(Kind kind);
};

// 0 plain image, 1 cube environment map, 2 latitude-longitude environment map, 3 single channel.
class EXRFrameType : public EXRValueProperty {
public:
    enum Type { PlainImage = 0, CubeMap = 1, LatLongMap = 2, SingleChannel = 3 };
    explicit EXRFrameType(int type) : EXRValueProperty(FrameType), type_(type) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new EXRFrameType(type_); }
    int type() const { return type_; }

private:
    int type_;
};

// 1 colour, 2 depth, 0 any other channel.
class EXRFrameUsage : public EXRValueProperty {
public:
    enum Usage { OtherChannel = 0, Colour = 1, Depth = 2 };
    explicit EXRFrameUsage(int usage) : EXRValueProperty(FrameUsage), usage_(usage) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new EXRFrameUsage(usage_); }
    int usage() const { return usage_; }

private:
    int usage_;
};

class EXRDisplayWindow : public EXRValueProperty {
public:
    EXRDisplayWindow(const Imbra::Point2d& minimum, const Imbra::Point2d& maximum)
        : EXRValueProperty(DisplayWindow), minimum_(minimum), maximum_(maximum) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new EXRDisplayWindow(minimum_, maximum_); }
    const Imbra::Point2d& minimum() const { return minimum_; }
    const Imbra::Point2d& maximum() const { return maximum_; }

private:
    Imbra::Point2d minimum_;
    Imbra::Point2d maximum_;
};

class EXRFrameName : public EXRValueProperty {
public:
    explicit EXRFrameName(const std::string& name) : EXRValueProperty(FrameName), name_(name) {}
    Imbra::FormatCodecPropertyInterface* clone() const override { return new EXRFrameName(name_); }
    const std::string& channelName() const { return name_; }

private:
    std::string name_;
};

// CIE x, y of the primaries and the white point.
class EXRChromaticities : public EXRValueProperty {
public:
    // Red x, y; green x, y; blue x, y; white x, y.
    explicit EXRChromaticities(const float values[8]);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new EXRChromaticities(values_); }
    void red(float& x, float& y) const { point(0, x, y); }
    void green(float& x, float& y) const { point(1, x, y); }
    void blue(float& x, float& y) const { point(2, x, y); }
    void white(float& x, float& y) const { point(3, x, y); }

private:
    void point(int index, float& x, float& y) const
    {
        x = values_[2 * index];
        y = values_[2 * index + 1];
    }
    float values_[8];
};

#endif
