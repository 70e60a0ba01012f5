#ifndef CODECS_WAVELET_JPEG2000_JPEG2000PROPERTY_H
#define CODECS_WAVELET_JPEG2000_JPEG2000PROPERTY_H

// The properties of JPEG 2000 frames: the geo-reference, the datum and
// projection texts, and, for writing, the choice of compression.

#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"

struct EcwFileInfo;
struct Jp2GeoReference;

// The identifier of the datum and projection texts.
constexpr Imbra::FormatCodecPropertyInterface::PropertyIdentifier kJpeg2000StringPropertyId =
    Imbra::FormatCodecPropertyInterface::PropertyIdentifier(1);

// True when a datum or projection text is the kit's "no geo-reference", whatever its case.
bool isRawText(const std::string& text);

class Jpeg2000Correlation : public Imbra::FormatCodecGeoCorrelation {
public:
    // For writing: no coordinate-system text.
    Jpeg2000Correlation();
    // The file's upper-left origin, cell sizes and rotation as the outer
    // lower-left corner, pixel size and rotation. The text is the datum,
    // then " / " and the projection when it is not "RAW"; for a file without
    // a datum, the name of the coordinate system its placement boxes give
    // (geo, may be null), whose EPSG code the correlation carries.
    Jpeg2000Correlation(const EcwFileInfo& info, const Jp2GeoReference* geo);
    Imbra::FormatCodecPropertyInterface* clone() const override;

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;

private:
    void nameCorrelation();

    Imbra::StringBuffer text_;
};

class Jpeg2000StringProperty : public Imbra::FormatCodecStringProperty {
public:
    enum Kind { Datum = 0, Projection = 1 };

    Jpeg2000StringProperty(const Imbra::StringBuffer& text, Kind kind);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class Jpeg2000PropertySetIterator : public Imbra::FormatCodecPropertySetIterator {};

// One way of compressing: kind 0 lossless, 1 to 3 lossy at ratios 4, 10 and 25.
class Jpeg2000CompressionType : public Imbra::FormatCodecPropertyInterface {
public:
    explicit Jpeg2000CompressionType(int kind);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int kind() const { return kind_; }

private:
    int kind_;
};

// The choice among the four kinds; the default is kind 0.
class Jpeg2000Compression : public Imbra::FormatCodecExclusivePropertySetInterface {
public:
    explicit Jpeg2000Compression(int selectedKind);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // The chosen member's kind, 0 when the choice is no member.
    int selectedKind() const;
    // The compression ratio of the chosen kind: 1 (lossless), 4, 10 or 25.
    int compressionRatio() const;
};

#endif
