/*
 * Builds the property sets of both codecs from trailer data. A set constructor opens its own
 * stream, reads the trailer, and turns matching entries into property objects on the stack that it
 * hands to the set's add; a failure on the way ends the constructor early with an empty set. The
 * Texts argument supplies message ids, numbers and pixel type, so the code stays common to both
 * codecs. The closing functions compare property names, answer support queries and copy a member
 * out of a finished set.
 */
#include "codecs/tiff/Ig4RlcProperty.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "imbra/codec/DataStream.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;
using namespace BitonalTrailer;

namespace {

constexpr int kInchUnit = 6;
constexpr int kPerInch = 2;

// Zero resolution would divide by zero, so it yields a pixel size of 1; a resolution of 200 yields
// 0.005.
double pixelSizeOf(double resolution) { return resolution == 0 ? 1.0 : 1.0 / resolution; }

} // namespace

// Names and describes a property from its message ids (inside a constructor,
// where the base's protected setters are at hand).
#define TRAILER_SET_TEXTS(nameId, descriptionId)                                                                   \
    do {                                                                                                           \
        StringBuffer text;                                                                                         \
        loadResourceString(nameId, text);                                                                          \
        setName(text);                                                                                             \
        loadResourceString(descriptionId, text);                                                                   \
        setDescription(text);                                                                                      \
    } while (false)

// Both axes share one scale and one pixel size. The record's degrees and quarterTurns are not used
// here; rlcCorrelation applies them afterwards, while the IG4 set adds this object as it stands.
template <class Texts>
TrailerCorrelation<Texts>::TrailerCorrelation(const ImageRecord& record)
{
    const double size = pixelSizeOf(record.resolution);
    setPosition(Point3d(record.x, record.y, 0.0));
    setScale(Vector2d(record.scale, record.scale));
    setPixelSize(Vector2d(size, size));
    setUnits(kInchUnit);
    setValid(true);
    setAttributes(1, secondAttribute());
    TRAILER_SET_TEXTS(Texts::correlationName, Texts::correlationDescription);
}

// The resolution is stored as it was read, zero included, whereas pixelSizeOf replaces zero with
// 1.
template <class Texts>
TrailerDensity<Texts>::TrailerDensity(double resolution) : FormatCodecDensity(0, 0, kPerInch)
{
    FormatCodecDensity::setDensity(resolution, resolution);
    setAttributes(1, secondAttribute());
    TRAILER_SET_TEXTS(Texts::densityName, Texts::densityDescription);
}

template <class Texts>
TrailerForegroundColor<Texts>::TrailerForegroundColor(int colour)
    : FormatCodecColorProperty(ForegroundColor), TrailerProperty<Texts>(Texts::foregroundNumber)
{
    ImagePixel pixel(Texts::foregroundPixelType);
    // Just the low byte of the signed 16-bit colour survives: 0x0103 becomes 3 and -1 becomes 255.
    // How the byte is to be read depends on the pixel type that Texts names.
    pixel.value()[0] = static_cast<uint8_t>(colour & 0xFF);
    setColor(pixel, 0, ForegroundColor);
    setAttributes(1, secondAttribute());
    setFlags(false, false);
    TRAILER_SET_TEXTS(Texts::foregroundName, Texts::foregroundDescription);
}

// The length passed to the base counts the terminating zero, so a name of 8 characters gives 9.
template <class Texts>
TrailerImageReference<Texts>::TrailerImageReference(const std::string& fileName)
    : FormatCodecStringProperty(AsciiStringBuffer(fileName.c_str()), static_cast<int>(fileName.size()) + 1),
      TrailerProperty<Texts>(Texts::imageReferenceNumber)
{
    setPropertyIdentifier(CodecSpecificProperty);
    setAttributes(1, 1);
    setFlags(false, false);
    TRAILER_SET_TEXTS(Texts::imageReferenceName, Texts::imageReferenceDescription);
}

// The shape selects both the property number and a pair of message ids, name first and description
// next. Shape 2 in the IG4 family gives number 3 + 2 = 5, name 6110 + 4 = 6114 and description
// 6115. The shape must therefore be in range already, which parseRasterEdit checks.
template <class Texts>
TrailerRasterEdit<Texts>::TrailerRasterEdit(const RasterEdit& edit)
    : TrailerProperty<Texts>(Texts::firstEditNumber + edit.shape), edit_(edit)
{
    setPropertyIdentifier(CodecSpecificProperty);
    setPropertyValueType(NoTypedValue);
    setFlags(false, false);
    setAttributes(1, Texts::editSecondAttribute);
    TRAILER_SET_TEXTS(Texts::firstEditName + 2 * edit.shape, Texts::firstEditName + 2 * edit.shape + 1);
}

// On a bad index the result is false and value keeps what the caller had in it.
template <class Texts>
bool TrailerRasterEdit<Texts>::getValue(int index, double& value) const
{
    if (index < 0 || index >= numberOfValues())
        return false;
    value = edit_.values[static_cast<size_t>(index)];
    return true;
}

template <class Texts>
bool TrailerRasterEdit<Texts>::setValue(int index, double value)
{
    if (index < 0 || index >= numberOfValues())
        return false;
    edit_.values[static_cast<size_t>(index)] = value;
    return true;
}

// Keeps values at two doubles per point, which getPoint and setPoint rely on when they check
// against pointCount alone. Growing from 2 to 3 points appends (0, 0); shrinking drops the last
// points.
template <class Texts>
bool TrailerRasterEdit<Texts>::setPointCount(int count)
{
    if (edit_.shape != RasterEdit::Polygon || count < 1 || count > 10)
        return false;
    edit_.pointCount = count;
    edit_.values.resize(static_cast<size_t>(2 * count), 0.0);
    return true;
}

template <class Texts>
bool TrailerRasterEdit<Texts>::getPoint(int index, double& x, double& y) const
{
    if (edit_.shape != RasterEdit::Polygon || index < 0 || index >= edit_.pointCount)
        return false;
    // Coordinates are interleaved, so point 2 has its x at index 4 and its y at index 5.
    x = edit_.values[static_cast<size_t>(2 * index)];
    y = edit_.values[static_cast<size_t>(2 * index + 1)];
    return true;
}

template <class Texts>
bool TrailerRasterEdit<Texts>::setPoint(int index, double x, double y)
{
    if (edit_.shape != RasterEdit::Polygon || index < 0 || index >= edit_.pointCount)
        return false;
    edit_.values[static_cast<size_t>(2 * index)] = x;
    edit_.values[static_cast<size_t>(2 * index + 1)] = y;
    return true;
}

// The base is told the member count up front, then the edits are added in the order of the vector.
// An empty vector gives a set without members.
template <class Texts>
TrailerRasterEdits<Texts>::TrailerRasterEdits(const std::vector<RasterEdit>& edits)
    : FormatCodecInclusivePropertySetInterface(static_cast<int>(edits.size())), TrailerProperty<Texts>(Texts::editsNumber)
{
    setPropertyIdentifier(CodecSpecificProperty);
    setAttributes(1, 1);
    setFlags(false, false);
    TRAILER_SET_TEXTS(Texts::editsName, Texts::editsDescription);
    for (const RasterEdit& edit : edits) {
        TrailerRasterEdit<Texts> member(edit);
        addMember(&member);
    }
}

#undef TRAILER_SET_TEXTS

// The template members are defined in this source file, so other sources can link only to the
// instantiations listed here; a further Texts family needs its own lines. The image reference has
// just an RLC line, as its IG4 message ids are 0.
template class TrailerCorrelation<Ig4PropertyTexts>;
template class TrailerCorrelation<RlcPropertyTexts>;
template class TrailerDensity<Ig4PropertyTexts>;
template class TrailerDensity<RlcPropertyTexts>;
template class TrailerForegroundColor<Ig4PropertyTexts>;
template class TrailerForegroundColor<RlcPropertyTexts>;
template class TrailerImageReference<RlcPropertyTexts>;
template class TrailerRasterEdit<Ig4PropertyTexts>;
template class TrailerRasterEdit<RlcPropertyTexts>;
template class TrailerRasterEdits<Ig4PropertyTexts>;
template class TrailerRasterEdits<RlcPropertyTexts>;

// Takes the image size as arguments because a V4 record does not hold it; the caller passes the
// record's own size or that of the size header.
FormatCodecCorrelation rlcCorrelation(const ImageRecord& record, int rows, int columns)
{
    RlcCorrelation correlation(record);
    const double size = pixelSizeOf(record.resolution);
    // The free angle in degrees and the count of quarter turns add up, in radians: 0 degrees and 1
    // quarter turn give pi / 2.
    const double rotation = record.degrees * M_PI / 180.0 + record.quarterTurns * M_PI / 2.0;
    correlation.setRotation(rotation);
    // Extents in the units of the position. 100 columns and 200 rows at resolution 100 and scale 1
    // measure 1 by 2, so one quarter turn moves x by the height, 2.
    const double width = columns * size * record.scale;
    const double height = rows * size * record.scale;
    Point3d position(record.x, record.y, 0.0);
    // Exact comparisons: only whole quarter turns move the corner.
    if (rotation == 1.5707963267948966) {
        position.x += height;
    } else if (rotation == 3.141592653589793) {
        position.x += width;
        position.y += height;
    } else if (rotation == 4.71238898038469) {
        position.y += width;
    }
    // Replaces the unmoved position that the constructor had set.
    correlation.setPosition(position);
    // Returning the base by value loses nothing, as the derived class adds no fields of its own.
    return correlation;
}

namespace {

// No parameter mentions Texts, so a call has to name it explicitly.
template <class Texts>
void addImageRecordProperties(FormatCodecPropertySetIterator& set, const FormatCodecCorrelation& correlation,
                              const ImageRecord& record)
{
    set.add(&correlation);
    TrailerDensity<Texts> density(record.resolution);
    set.add(&density);
}

// A block that yields no edits still adds its set, with no members.
template <class Texts>
void addRasterEdits(FormatCodecPropertySetIterator& set, SeekableDataStreamInterface& stream, const Entry& entry)
{
    TrailerRasterEdits<Texts> edits(readRasterEditBlock(stream, entry));
    set.add(&edits);
}

} // namespace

// All reading is done in the constructor, on a stream that ends with it, so walking the set later
// does not touch this stream.
Ig4PropertySetIterator::Ig4PropertySetIterator(const FileSpecifier& file)
{
    FormatStreamIo stream(file, false);
    if (!stream.open(DataStreamInterface::Reading))
        return;
    Trailer trailer;
    if (!readTrailer(stream, Ig4Format, trailer))
        return;
    // Entries are handled in trailer order, and a file with two V2 records gets two correlations,
    // densities and colours. Kinds other than the two tested are passed over.
    for (const Entry& entry : trailer.entries) {
        if (entry.kind == ImageRecordV2) {
            const ImageRecord record = readImageRecordV2(stream, entry.offset);
            addImageRecordProperties<Ig4PropertyTexts>(*this, Ig4Correlation(record), record);
            Ig4ForegroundColor colour(record.foreground);
            add(&colour);
        } else if (entry.kind == RasterEditBlock) {
            addRasterEdits<Ig4PropertyTexts>(*this, stream, entry);
        }
    }
}

RlcPropertySetIterator::RlcPropertySetIterator(const FileSpecifier& file, int entryIndex, bool firstFrame)
{
    FormatStreamIo stream(file, false);
    if (!stream.open(DataStreamInterface::Reading))
        return;
    // The size header is needed for V4 records, but it is read before the entry's kind is known;
    // if it cannot be read, the set stays empty for a V2 entry as well.
    int rows = 0, columns = 0;
    if (!readSizeHeader(stream, rows, columns))
        return;
    Trailer trailer;
    if (!readTrailer(stream, RlcFormat, trailer))
        return;
    // An index outside the trailer, such as -1, adds no frame properties, yet the raster edits
    // below are still added for the first frame.
    if (entryIndex >= 0 && entryIndex < static_cast<int>(trailer.entries.size())) {
        const Entry& entry = trailer.entries[static_cast<size_t>(entryIndex)];
        if (entry.kind == ImageRecordV2) {
            const ImageRecord record = readImageRecordV2(stream, entry.offset);
            // A V2 record carries its own rows and columns, which are used in place of the size
            // header's.
            addImageRecordProperties<RlcPropertyTexts>(*this, rlcCorrelation(record, record.rows, record.columns),
                                                       record);
            RlcForegroundColor colour(record.foreground);
            add(&colour);
        } else if (entry.kind == ImageRecordV4) {
            const ImageRecord record = readImageRecordV4(stream, entry.offset);
            addImageRecordProperties<RlcPropertyTexts>(*this, rlcCorrelation(record, rows, columns), record);
            RlcImageReference reference(record.fileName);
            add(&reference);
            RlcForegroundColor colour(record.foreground);
            add(&colour);
        }
    }
    // Raster edit blocks are entries of the whole trailer, not of one frame; tying them to the
    // first frame keeps them from being repeated on the others.
    if (firstFrame)
        for (const Entry& entry : trailer.entries)
            if (entry.kind == RasterEditBlock)
                addRasterEdits<RlcPropertyTexts>(*this, stream, entry);
}

bool trailerPropertyNamesMatch(const StringBuffer& a, const StringBuffer& b)
{
    auto isByteText = [](StringBuffer::CharacterType t) {
        return t == StringBuffer::AnsiText || t == StringBuffer::MultibyteText;
    };
    if (!a.data() || !b.data())
        return false;
    // ANSI and multibyte text may match each other, since only their bytes are compared. No
    // conversion takes place, so a byte text and a UTF-16 text of the same characters do not
    // match.
    if (isByteText(a.characterType()) && isByteText(b.characterType()))
        return a.length() == b.length() && std::memcmp(a.data(), b.data(), static_cast<size_t>(a.length())) == 0;
    if (a.characterType() == StringBuffer::Utf16Text && b.characterType() == StringBuffer::Utf16Text)
        return a == b;
    return false;
}

// The correlation is accepted by identifier alone, with or without a name. A codec-specific query
// needs a name, which is compared with the loaded text of each id until one matches; other
// identifiers get false.
bool trailerCodecSupportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer* name,
                                  const int* nameIds, int count)
{
    if (id == FormatCodecPropertyInterface::CorrelationProperty)
        return true;
    if (id != FormatCodecPropertyInterface::CodecSpecificProperty || !name)
        return false;
    for (int i = 0; i < count; ++i) {
        StringBuffer text;
        loadResourceString(nameIds[i], text);
        if (trailerPropertyNamesMatch(*name, text))
            return true;
    }
    return false;
}

// Moves the set's own cursor: it rests on the match, or at the end when there is none. Members
// without a name are skipped. The clone is a new object that the caller must delete.
FormatCodecPropertyInterface* copyOfMember(FormatCodecPropertySetIterator& set, const StringBuffer& name)
{
    for (set.start(); !set.isDone(); set.next())
        if (set.current()->name() && trailerPropertyNamesMatch(*set.current()->name(), name))
            return set.current()->clone();
    return nullptr;
}
