#ifndef CODECS_PICTURE_PNG_PNGPROPERTY_H
#define CODECS_PICTURE_PNG_PNGPROPERTY_H

// The ancillary information of a PNG file as properties: transparency,
// density, background, gamma, physical scale, page offset, sRGB intent,
// histogram, grey significant bits, interlacing and the standard texts.
// Names and descriptions come from the message table (a description is the
// id after its name).

#include <vector>

#include "imbra/codec/FormatCodecProperty.h"

struct PngChunkPlan;

// The PNG property kinds; a kind's name tells codec-specific properties apart.
enum PngPropertyKind {
    PngGammaKind = 0,
    PngScaleKind = 1,
    PngPageOffsetKind = 2,
    PngSRGBKind = 3,
    PngHistogramKind = 4,
    PngGraySignificantBitsKind = 5,
    PngFirstTextKind = 6,     // texts of keywords 1 to 9 are kinds 6 to 14
    PngTitleTextKind = 15,    // the text of keyword 0
    PngInterlacingKind = 16,
    PngLastKind = 16
};

// Message id of the name of a kind 0 to 16; -1 for any other kind.
int pngPropertyNameId(int kind);
// The name text of a kind 0 to 16 (empty for any other kind).
void pngPropertyName(int kind, Imbra::StringBuffer& out);

// The standard text keywords; a text property's type is the keyword's index.
constexpr int PngTextTypes = 10;
const char* pngTextKeyword(int type);
// The index of a keyword in the table; 0 for a keyword that is not in it.
int pngTextTypeOf(const char* keyword);
// The property kind of a text type.
int pngTextKind(int type);

// Second base of the PNG classes that carry a chunk of their own.
class PngCustomProperty {
public:
    PngCustomProperty(int kind, bool flag) : kind_(kind), flag_(flag) {}
    virtual ~PngCustomProperty() = default;
    virtual bool flag() const { return flag_; }
    // Adds the property's chunk to what the writer gives libpng.
    virtual void writeChunk(PngChunkPlan& plan) const = 0;
    int kind() const { return kind_; }

private:
    int kind_;
    bool flag_;
};

class PngTransparency : public Imbra::FormatCodecTransparency {
public:
    // The transparency type that suits a PNG colour type.
    explicit PngTransparency(int colorType);
    Imbra::FormatCodecPropertyInterface* clone() const override;

    static TransparencyType typeForColorType(int colorType);
};

class PngDensity : public Imbra::FormatCodecDensity {
public:
    PngDensity();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int unitCapability() const override;
};

class PngBackground : public Imbra::FormatCodecColorProperty {
public:
    PngBackground();
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class PngGamma : public Imbra::FormatCodecDoubleProperty, public PngCustomProperty {
public:
    static constexpr double DefaultGamma = 0.45455;
    PngGamma();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;
};

// Members of the scale and page-offset sets, named by message id.
class PngIntegerProperty : public Imbra::FormatCodecIntProperty {
public:
    PngIntegerProperty(int minimum, int maximum, int defaultValue);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void setNameAndDescription(int nameId);
};

class PngDoubleProperty : public Imbra::FormatCodecDoubleProperty {
public:
    PngDoubleProperty(double minimum, double maximum, double defaultValue);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void setNameAndDescription(int nameId);
};

// A named choice without a value.
class PngVoidProperty : public Imbra::FormatCodecPropertyInterface {
public:
    explicit PngVoidProperty(int nameId);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// A named choice among PngVoidProperty members, one per message id.
class PngEnumProperty : public Imbra::FormatCodecExclusivePropertySetInterface {
public:
    PngEnumProperty(int nameId, const std::vector<int>& choiceIds);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class PngScale : public Imbra::FormatCodecInclusivePropertySetInterface, public PngCustomProperty {
public:
    enum Member { Width = 0, Height = 1, Unit = 2 };
    PngScale();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;

    // Unit 0 unknown, 1 metre, 2 radian.
    void setScale(double width, double height, int unit);
    void getScale(double& width, double& height, int& unit) const;
};

class PngPageOffset : public Imbra::FormatCodecInclusivePropertySetInterface, public PngCustomProperty {
public:
    enum Member { X = 0, Y = 1, Unit = 2 };
    PngPageOffset();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;

    // Unit 0 pixel, 1 micrometre.
    void setOffset(int x, int y, int unit);
    void getOffset(int& x, int& y, int& unit) const;
};

class PngSRGB : public Imbra::FormatCodecExclusivePropertySetInterface, public PngCustomProperty {
public:
    PngSRGB();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;
    // Also records the rendering intent.
    void setChoice(int choice) override;
    int intent() const { return intent_; }

private:
    int intent_;
};

// Carries no entries: its presence says that the file has a histogram.
class PngHistogram : public Imbra::FormatCodecPropertyInterface, public PngCustomProperty {
public:
    PngHistogram();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;
    int count() const { return static_cast<int>(entries_.size()); }
    // Copies up to n entries (never more than the count); the number copied.
    int getEntries(int n, unsigned short* out) const;

private:
    std::vector<unsigned short> entries_;
};

class PngGraySignificantBits : public Imbra::FormatCodecIntProperty, public PngCustomProperty {
public:
    PngGraySignificantBits();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;
};

class PngInterlacing : public Imbra::FormatCodecBooleanProperty, public PngCustomProperty {
public:
    PngInterlacing();
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;
};

class PngText : public Imbra::FormatCodecStringProperty, public PngCustomProperty {
public:
    // type is the keyword's index in the keyword table.
    PngText(int type, const Imbra::StringBuffer& value, int maximumLength);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    void writeChunk(PngChunkPlan& plan) const override;
    int textType() const { return type_; }
    const char* keyword() const { return pngTextKeyword(type_); }

private:
    int type_;
    // The text libpng's chunk points to while the image is written.
    mutable Imbra::StringBuffer chunkText_;
};

// One zlib level among the compression choices.
class PngCompressionType : public Imbra::FormatCodecPropertyInterface {
public:
    explicit PngCompressionType(int level);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    int level() const { return level_; }

private:
    int level_;
};

// The zlib level of the image data: levels 0, 1, 3, 6 and 9.
class PngCompression : public Imbra::FormatCodecExclusivePropertySetInterface {
public:
    static constexpr int DefaultLevel = 6;
    // Chooses the member of the level (6 when there is none).
    explicit PngCompression(int level = DefaultLevel);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // The level of member i; 6 when it is not a level.
    int levelOf(int index) const;
    // Chooses the member of the level; leaves the choice when there is none.
    void selectLevel(int level);
    // The chosen member's level.
    int level() const { return levelOf(choice()); }
};

class PngPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    PngPropertySetIterator() = default;
};

#endif
