#ifndef CODECS_TIFF_IG4RLCPROPERTY_H
#define CODECS_TIFF_IG4RLCPROPERTY_H

// The properties IG4 and RLC frames build from their file's trailer: the
// image record's geo-reference, density, foreground colour and (RLC) image
// reference, and the raster edits. One design serves both codecs; each
// class is instantiated once with the IG4 texts and once with the RLC texts
// (Ig4Density, RlcDensity, ...).

#include <vector>

#include "codecs/tiff/Ig4RlcTrailer.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/core/FileSpecifier.h"

// Message ids and numbers of one codec's property family.
struct Ig4PropertyTexts {
    static constexpr int correlationName = 6104, correlationDescription = 6105;
    static constexpr int foregroundName = 6106, foregroundDescription = 6107, foregroundNumber = 1;
    static constexpr int imageReferenceName = 0, imageReferenceDescription = 0, imageReferenceNumber = 0;
    static constexpr int editsName = 6108, editsDescription = 6109, editsNumber = 2;
    static constexpr int firstEditName = 6110, firstEditNumber = 3;   // rectangle, polygon, circle, donut, arc
    static constexpr int densityName = 6120, densityDescription = 6121;
    static constexpr int foregroundPixelType = 6;   // bitonal
    static constexpr int editSecondAttribute = -1;
};

struct RlcPropertyTexts {
    static constexpr int correlationName = 12104, correlationDescription = 12105;
    static constexpr int foregroundName = 12108, foregroundDescription = 12109, foregroundNumber = 1;
    static constexpr int imageReferenceName = 12106, imageReferenceDescription = 12107, imageReferenceNumber = 2;
    static constexpr int editsName = 12110, editsDescription = 12111, editsNumber = 3;
    static constexpr int firstEditName = 12112, firstEditNumber = 4;
    static constexpr int densityName = 12122, densityDescription = 12123;
    static constexpr int foregroundPixelType = 8;   // palette index
    static constexpr int editSecondAttribute = 1;
};

// The mix-in that numbers the codec's own properties.
template <class Texts>
class TrailerProperty {
public:
    explicit TrailerProperty(int number) : number_(number) {}
    virtual ~TrailerProperty() = default;
    virtual int number() const { return number_; }

private:
    int number_;
};

template <class Texts>
class TrailerCorrelation : public Imbra::FormatCodecCorrelation {
public:
    // Position, scale and pixel size of an image record; no rotation.
    explicit TrailerCorrelation(const BitonalTrailer::ImageRecord& record);
};

template <class Texts>
class TrailerDensity : public Imbra::FormatCodecDensity {
public:
    explicit TrailerDensity(double resolution);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new TrailerDensity(*this); }
    int unitCapability() const override { return 2; }
};

template <class Texts>
class TrailerForegroundColor : public Imbra::FormatCodecColorProperty, public TrailerProperty<Texts> {
public:
    explicit TrailerForegroundColor(int colour);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new TrailerForegroundColor(*this); }
};

template <class Texts>
class TrailerImageReference : public Imbra::FormatCodecStringProperty, public TrailerProperty<Texts> {
public:
    explicit TrailerImageReference(const std::string& fileName);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new TrailerImageReference(*this); }
};

// One edit of a raster-edit block.
template <class Texts>
class TrailerRasterEdit : public Imbra::FormatCodecPropertyInterface, public TrailerProperty<Texts> {
public:
    explicit TrailerRasterEdit(const BitonalTrailer::RasterEdit& edit);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new TrailerRasterEdit(*this); }

    int shape() const { return edit_.shape; }
    bool flag() const { return edit_.flag; }
    void setFlag(bool flag) { edit_.flag = flag; }
    // The doubles of the shape: rectangle four values; circle centre x, y and
    // radius; donut centre and two radii; arc centre and four values;
    // polygon x and y of each point.
    int numberOfValues() const { return static_cast<int>(edit_.values.size()); }
    bool getValue(int index, double& value) const;
    bool setValue(int index, double value);
    // Polygons: 1 to 10 points.
    int pointCount() const { return edit_.pointCount; }
    bool setPointCount(int count);
    bool getPoint(int index, double& x, double& y) const;
    bool setPoint(int index, double x, double y);

private:
    BitonalTrailer::RasterEdit edit_;
};

// The edits of one block, in record order.
template <class Texts>
class TrailerRasterEdits : public Imbra::FormatCodecInclusivePropertySetInterface, public TrailerProperty<Texts> {
public:
    explicit TrailerRasterEdits(const std::vector<BitonalTrailer::RasterEdit>& edits);
    Imbra::FormatCodecPropertyInterface* clone() const override { return new TrailerRasterEdits(*this); }
};

using Ig4Property = TrailerProperty<Ig4PropertyTexts>;
using Ig4Correlation = TrailerCorrelation<Ig4PropertyTexts>;
using Ig4Density = TrailerDensity<Ig4PropertyTexts>;
using Ig4ForegroundColor = TrailerForegroundColor<Ig4PropertyTexts>;
using Ig4RasterEdit = TrailerRasterEdit<Ig4PropertyTexts>;
using Ig4RasterEdits = TrailerRasterEdits<Ig4PropertyTexts>;
using RlcProperty = TrailerProperty<RlcPropertyTexts>;
using RlcCorrelation = TrailerCorrelation<RlcPropertyTexts>;
using RlcDensity = TrailerDensity<RlcPropertyTexts>;
using RlcForegroundColor = TrailerForegroundColor<RlcPropertyTexts>;
using RlcImageReference = TrailerImageReference<RlcPropertyTexts>;
using RlcRasterEdit = TrailerRasterEdit<RlcPropertyTexts>;
using RlcRasterEdits = TrailerRasterEdits<RlcPropertyTexts>;

// The RLC correlation: an image record's geo-reference with its rotation,
// the position moved to the corner that rotation brings to the lower left.
Imbra::FormatCodecCorrelation rlcCorrelation(const BitonalTrailer::ImageRecord& record, int rows, int columns);

// The properties of an IG4 file's trailer: for every kind-2 entry its
// correlation, density and colour, and for every raster-edit block its
// edits. Throws the stream's exception when the file cannot be opened.
class Ig4PropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    explicit Ig4PropertySetIterator(const Imbra::FileSpecifier& file);
};

// The properties of one RLC frame: those of its trailer entry and, for the
// first frame, the raster edits.
class RlcPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    RlcPropertySetIterator(const Imbra::FileSpecifier& file, int entryIndex, bool firstFrame);
};

// Names match when both are single-byte or multibyte text and equal byte for
// byte, or both UTF-16 and equal.
bool trailerPropertyNamesMatch(const Imbra::StringBuffer& a, const Imbra::StringBuffer& b);
// What the IG4 and RLC codecs answer to supportsProperty: the correlation,
// and a codec-specific property whose name is the text of one of the
// format's message ids.
bool trailerCodecSupportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                                  const Imbra::StringBuffer* name, const int* nameIds, int count);
// A copy of the set's first member with the name; null when none.
Imbra::FormatCodecPropertyInterface* copyOfMember(Imbra::FormatCodecPropertySetIterator& set,
                                                  const Imbra::StringBuffer& name);

#endif
