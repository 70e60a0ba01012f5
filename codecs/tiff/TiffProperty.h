#ifndef CODECS_TIFF_TIFFPROPERTY_H
#define CODECS_TIFF_TIFFPROPERTY_H

// The TIFF codec's properties: every tag the codec reports travels as one of
// these typed property objects. Most carry the TiffProperty mix-in, which
// gives them a TIFF property kind.

#include <cstdint>

#include <memory>

#include <tiffio.h>

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/StringBuffer.h"

// The mix-in of the codec's own property classes.
class TiffProperty {
public:
    enum Kind {
        FrameworkKind = 0,      // known by its framework identifier
        ByteOrderKind = 1,
        PhotometricKind = 2,
        ArtistKind = 3,
        CopyrightKind = 4,
        DateTimeKind = 5,
        FillOrderKind = 6,
        GrayResponseKind = 7,
        HostComputerKind = 8,
        ImageDescriptionKind = 9,
        MakeKind = 10,
        ModelKind = 11,
        SoftwareKind = 12,
        CompressionKind = 13,
        PrivateTagKind = 14,
        SampleRangeKind = 15,
        PageInformationKind = 16
    };

    explicit TiffProperty(int kind) : kind_(kind) {}
    virtual ~TiffProperty() = default;
    virtual int propertyKind() const { return kind_; }

private:
    int kind_;
};

// The codec's compression numbering.
enum TiffCompressionKind {
    TiffNoCompression = 0,
    TiffModifiedHuffman = 1,
    TiffModifiedHuffmanWordAligned = 2,
    TiffGroup3 = 3,
    TiffGroup4 = 4,
    TiffLzw = 5,
    TiffPackBits = 6,
    TiffJpeg = 7,
    TiffDeflate = 8
};

// The compression kind of a Compression tag value.
int tiffCompressionKindOfTag(int compressionTag);

class TiffCompressionType : public Imbra::FormatCodecPropertyInterface, public TiffProperty {
public:
    explicit TiffCompressionType(int kind);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int compressionKind() const { return kind_; }

private:
    int kind_;
};

// The compressions a frame can be written with; the choice is the frame's own.
class TiffCompression : public Imbra::FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    TiffCompression(int bitsPerPixel, int photometric, int samplesPerPixel, int currentKind, int mode,
                    bool patentedEncoding);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffDataOrganization : public Imbra::FormatCodecDataOrganization, public TiffProperty {
public:
    enum { OneStrip = 0, Tiles = 1, Strips = 2 };

    TiffDataOrganization(int organization, int granularity);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    bool setOrganization(int organization) override;
    // Square tiles of side width, a positive multiple of the granularity.
    bool setTileSize(int width, int height) override;
    void setOrganizationAllowed(int organization, bool allowed);
    int granularity() const { return granularity_; }
    // For the reader, which reports the stored layout.
    void setDefaults(int tileWidth, int tileHeight, int stripRows);

private:
    int granularity_;
    bool allowed_[3];
};

class TiffDensity : public Imbra::FormatCodecDensity, public TiffProperty {
public:
    TiffDensity(double x, double y, int unit);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int unitCapability() const override;
};

class TiffAssociation : public Imbra::FormatCodecAssociation, public TiffProperty {
public:
    explicit TiffAssociation(int type);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffTransparency : public Imbra::FormatCodecTransparency, public TiffProperty {
public:
    TiffTransparency();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// A member of the codec's choice sets: a name and a description.
class TiffVoidProperty : public Imbra::FormatCodecPropertyInterface {
public:
    TiffVoidProperty(int nameId, int descriptionId);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffPhotometricInterpretation : public Imbra::FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    // 0 white is zero, 1 black is zero.
    explicit TiffPhotometricInterpretation(int choice);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffFillOrder : public Imbra::FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    // The choice plus one is the FillOrder tag value.
    TiffFillOrder();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffGrayResponseCurve : public Imbra::FormatCodecPropertyInterface, public TiffProperty {
public:
    TiffGrayResponseCurve();
    TiffGrayResponseCurve(const TiffGrayResponseCurve& other);
    ~TiffGrayResponseCurve() override;
    Imbra::FormatCodecPropertyInterface* clone() const override;

    virtual int count() const;
    // Each entry divided by the divisor; answers the count.
    virtual int getResponse(float* out) const;
    // Replaces the entries by a copy of count entries.
    virtual bool setResponse(int count, const uint16_t* entries, int divisor);
    virtual int unitDivisor() const;
    virtual const uint16_t* entries() const;

private:
    std::unique_ptr<uint16_t[]> entries_;
    int count_;
    int divisor_;
};

class TiffText : public Imbra::FormatCodecStringProperty, public TiffProperty {
public:
    // Null value: the kind's default text.
    TiffText(int kind, const Imbra::StringBuffer* value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // Single-byte text only.
    bool setValue(const Imbra::StringBuffer& text) override;
};

class TiffPrivateTag : public Imbra::FormatCodecPropertyInterface, public TiffProperty {
public:
    TiffPrivateTag(int tag, int type);
    TiffPrivateTag(const TiffPrivateTag& other);
    ~TiffPrivateTag() override;
    Imbra::FormatCodecPropertyInterface* clone() const override;

    int dataType() const { return type_; }
    int tag() const { return tag_; }
    int count() const { return count_; }
    // count times the size of one value of the type.
    int byteLength() const;
    bool getValues(void* out) const;
    bool setValues(const void* values, int count);

private:
    int type_;
    int count_;
    std::unique_ptr<unsigned char[]> values_;
    uint16_t tag_;
};

class TiffIntProperty : public Imbra::FormatCodecIntProperty {
public:
    TiffIntProperty(int nameId, int descriptionId, int minimum, int maximum, int defaultValue);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffStringProperty : public Imbra::FormatCodecStringProperty {
public:
    TiffStringProperty(int nameId, int descriptionId);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffDoubleProperty : public Imbra::FormatCodecDoubleProperty {
public:
    TiffDoubleProperty(int nameId, int descriptionId);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffSampleRange : public Imbra::FormatCodecInclusivePropertySetInterface, public TiffProperty {
public:
    TiffSampleRange();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    virtual void getRange(int& minimum, int& maximum) const;
    virtual bool setRange(int minimum, int maximum);
};

class TiffPageInformation : public Imbra::FormatCodecInclusivePropertySetInterface, public TiffProperty {
public:
    TiffPageInformation(const Imbra::StringBuffer* documentName, const Imbra::StringBuffer* pageName, int pageNumber,
                        int pageCount, const double* xPosition, const double* yPosition);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // Each answers whether a value differs from its member's default.
    virtual bool getDocumentName(Imbra::StringBuffer& out) const;
    virtual bool getPageName(Imbra::StringBuffer& out) const;
    virtual bool getPageNumber(int& page, int& count) const;
    virtual bool getPosition(double& x, double& y) const;
};

class TiffSampleFormatProperty : public Imbra::FormatCodecSampleFormatProperty {
public:
    // 0 unsigned integer, 1 signed integer, 2 floating point.
    explicit TiffSampleFormatProperty(int format);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class TiffVoidDataProperty : public Imbra::FormatCodecVoidDataProperty {
public:
    TiffVoidDataProperty();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // 16-bit integer, 32-bit integer and 32-bit float only.
    bool setValueType(int type) override;
};

// The geo-reference of an image-reference record of private tag 33535.
class TiffIstCorrelation : public Imbra::FormatCodecCorrelation {
public:
    // The four little-endian doubles: origin x, origin y, scale, resolution.
    TiffIstCorrelation(const double values[4]);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// Names of property kinds and private tags.
bool tiffPropertyName(int kind, Imbra::StringBuffer& out);
bool matchesTiffPropertyName(int kind, const Imbra::StringBuffer& name);

// What both TIFF codecs answer to supportsProperty: compression, density,
// data organization, association and transparency, and the codec-specific
// properties of the named TIFF kinds.
bool tiffCodecSupportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                               const Imbra::StringBuffer* name);
// What both TIFF codecs answer to propertyName: the name text of a kind
// from FrameworkKind to PageInformationKind (left as it was for a kind
// without one); false for any other kind.
bool tiffCodecPropertyName(int kind, Imbra::StringBuffer& out);
void privateTagPropertyName(int tag, Imbra::StringBuffer& out);
bool isPrivateTagPropertyName(const Imbra::StringBuffer& name);
int privateTagFromPropertyName(const Imbra::StringBuffer& name);

// The private tag a name designates, from the handle's current directory;
// null when it cannot be read.
TiffPrivateTag* readPrivateTag(TIFF* handle, const Imbra::StringBuffer& name);
// The same from the first directory of the file at the path.
TiffPrivateTag* readPrivateTagFromFile(const Imbra::StringBuffer& path, const Imbra::StringBuffer& name);
// A private tag of the field's tag and type holding count values; null for
// types outside 1 .. 12.
TiffPrivateTag* newTiffPrivateTag(const TIFFField* field, int count, const void* values);

#endif
