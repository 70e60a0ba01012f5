/*
 * Builds the property objects that describe a TIFF image and translates between property kinds,
 * their names and libtiff's tags. Constructors take their names and descriptions from string
 * resources by number, and sets such as the compression choice or the page information are filled
 * with members whose position is their meaning. Each clone() returns a new object made by the copy
 * constructor, which the caller owns; the two classes that hold arrays copy them there. Private
 * tags take a path of their own: a property name is parsed to a tag number, libtiff supplies the
 * values, and a TiffPrivateTag keeps a copy.
 */
#include "codecs/tiff/TiffProperty.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

StringBuffer messageText(int id)
{
    StringBuffer text;
    loadResourceString(id, text);
    return text;
}

// Name and description ids of a kind's text tag: name, description, default.
struct TextKindIds {
    int kind, name, description, defaultValue;
};

// A kind without a row here has no text of its own: textKind() answers null for it, and the
// TiffText constructor then falls back to message 0.
const TextKindIds kTextKinds[] = {
    {TiffProperty::ByteOrderKind, 14171, 14172, 14174},
    {TiffProperty::ArtistKind, 14147, 14148, 14163},
    {TiffProperty::CopyrightKind, 14149, 14150, 14164},
    {TiffProperty::DateTimeKind, 14161, 14162, 14170},
    {TiffProperty::HostComputerKind, 14151, 14152, 14165},
    {TiffProperty::ImageDescriptionKind, 14153, 14154, 14166},
    {TiffProperty::MakeKind, 14155, 14156, 14167},
    {TiffProperty::ModelKind, 14157, 14158, 14168},
    {TiffProperty::SoftwareKind, 14159, 14160, 14169},
};

const TextKindIds* textKind(int kind)
{
    for (const TextKindIds& ids : kTextKinds)
        if (ids.kind == kind)
            return &ids;
    return nullptr;
}

int kindNameId(int kind)
{
    // Indexed by kind, so the order has to follow the kind enumeration. A 0 marks a kind without a
    // name, which tiffPropertyName() reports as false.
    static const int ids[TiffProperty::PageInformationKind + 1] = {0,     14171, 14133, 14147, 14149, 14161,
                                                                   14139, 14145, 14151, 14153, 14155, 14157,
                                                                   14159, 0,     14175, 14180, 0};
    return kind >= TiffProperty::FrameworkKind && kind <= TiffProperty::PageInformationKind ? ids[kind] : 0;
}

struct CompressionIds {
    int name, description;
};

CompressionIds compressionIds(int kind)
{
    // Indexed by compression kind; a kind outside 0 to 8 is described with the texts of kind 0.
    static const CompressionIds ids[9] = {{14107, 14108}, {14109, 14110}, {14111, 14112}, {14113, 14114},
                                          {14115, 14116}, {14117, 14118}, {14119, 14120}, {14123, 14124},
                                          {14182, 14183}};
    return kind >= 0 && kind <= 8 ? ids[kind] : ids[0];
}

const char kPrivateTagPrefix[] = "$TIFF_Private_Tag#";
constexpr int kPrivateTagDescription = 14176;
// Length of the prefix without its terminating null. It has to change together with the prefix,
// since the parser uses it to find the first digit.
constexpr int kPrivateTagPrefixLength = 18;

// Bytes of one value in memory, not in the file: a rational takes 8 bytes in a TIFF file, but
// libtiff hands it over as a 4-byte float. A type that answers 0 makes setValues() store nothing.
int valueSizeOfType(int type)
{
    switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_DOUBLE: return 8;
    case TIFF_LONG: case TIFF_RATIONAL: case TIFF_SLONG: case TIFF_SRATIONAL: case TIFF_FLOAT: return 4;
    default: return 0;
    }
}

} // namespace

// The do-while makes the two calls a single statement, so the macro also works under an if without
// braces, as in the TiffText constructor.
#define TIFF_PROPERTY_DESCRIBE(nameId, descriptionId) \
    do {                                              \
        setName(messageText(nameId));                 \
        setDescription(messageText(descriptionId));   \
    } while (0)

// Both deflate codes give one kind, so the kind does not tell which of them the file used. A
// scheme without a case answers TiffNoCompression as well, so that answer alone does not prove the
// data is uncompressed.
int tiffCompressionKindOfTag(int tag)
{
    switch (tag) {
    case COMPRESSION_CCITTRLE: return TiffModifiedHuffman;
    case COMPRESSION_CCITTFAX3: return TiffGroup3;
    case COMPRESSION_CCITTFAX4: return TiffGroup4;
    case COMPRESSION_LZW: return TiffLzw;
    case COMPRESSION_JPEG: return TiffJpeg;
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return TiffDeflate;
    case COMPRESSION_CCITTRLEW: return TiffModifiedHuffmanWordAligned;
    case COMPRESSION_PACKBITS: return TiffPackBits;
    default: return TiffNoCompression;
    }
}

// --- compression

TiffCompressionType::TiffCompressionType(int kind) : TiffProperty(CompressionKind), kind_(kind)
{
    // A compression type carries no value; its kind and name tell it apart from the other members
    // of a TiffCompression choice.
    setPropertyIdentifier(CodecSpecificProperty);
    setPropertyValueType(NoTypedValue);
    setFlags(false, false);
    setAttributes(1, 1);
    const CompressionIds ids = compressionIds(kind);
    TIFF_PROPERTY_DESCRIBE(ids.name, ids.description);
}

FormatCodecPropertyInterface* TiffCompressionType::clone() const { return new TiffCompressionType(*this); }

// Offers only the schemes that suit the pixel layout. The choice is the position in the offered
// list, not the kind: for 24-bit RGB in three samples with patented encoding the list is none,
// LZW, JPEG, PackBits, deflate, so a current kind of TiffDeflate selects index 4. Without patented
// encoding the same kind selects index 3. The fifth argument is ignored.
TiffCompression::TiffCompression(int bitsPerPixel, int photometric, int samplesPerPixel, int currentKind, int,
                                 bool patentedEncoding)
    : TiffProperty(CompressionKind)
{
    setPropertyIdentifier(CompressionProperty);
    setPropertyValueType(ChoiceValue);
    setFlags(true, false);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14105, 14106);

    auto offer = [&](int kind) {
        const TiffCompressionType member(kind);
        // The member just added is the last one, hence count() - 1. If the current kind is not
        // offered for this layout, no choice is set here.
        addMember(&member);
        if (kind == currentKind)
            setChoice(count() - 1);
    };
    offer(TiffNoCompression);
    if (patentedEncoding)
        offer(TiffLzw);
    // The fax schemes code black and white runs and so need one bit per pixel. JPEG is offered for
    // up to 8 bits unless the pixels are palette indexes, which lossy coding would turn into
    // unrelated colours, and for RGB up to 24 bits; 32-bit pixels do not get it.
    if (bitsPerPixel == 1) {
        offer(TiffGroup4);
        offer(TiffGroup3);
        offer(TiffModifiedHuffman);
        offer(TiffModifiedHuffmanWordAligned);
    } else if ((bitsPerPixel <= 8 && photometric != PHOTOMETRIC_PALETTE)
               || (bitsPerPixel <= 24 && photometric == PHOTOMETRIC_RGB)) {
        offer(TiffJpeg);
    }
    // PackBits is left out for a single sample wider than 8 bits: 16-bit gray goes without it,
    // while 24 bits in three samples keep it.
    if (!(bitsPerPixel > 8 && samplesPerPixel <= 1))
        offer(TiffPackBits);
    offer(TiffDeflate);
}

FormatCodecPropertyInterface* TiffCompression::clone() const { return new TiffCompression(*this); }

// --- data organization

TiffDataOrganization::TiffDataOrganization(int organization, int granularity)
    : FormatCodecDataOrganization(organization), TiffProperty(FrameworkKind), granularity_(granularity),
      allowed_{true, true, true}
{
    setFlags(true, false);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14125, 14126);
}

FormatCodecPropertyInterface* TiffDataOrganization::clone() const { return new TiffDataOrganization(*this); }

bool TiffDataOrganization::setOrganization(int organization)
{
    // The range test comes first because the organization is the index into allowed_. A refused
    // value leaves the current organization as it was.
    if (organization < 0 || organization > 2 || !allowed_[organization])
        return false;
    return FormatCodecDataOrganization::setOrganization(organization);
}

// Tiles are square: the height argument is ignored and the width is used for both sides. The width
// must be a positive multiple of the granularity, so with 16 a width of 256 passes and 100 is
// refused. A granularity of 1 refuses every size, and the test for 0 or less comes before the
// remainder to avoid dividing by zero.
bool TiffDataOrganization::setTileSize(int width, int)
{
    if (granularity_ == 1 || width < 1 || granularity_ <= 0 || width % granularity_ != 0)
        return false;
    return FormatCodecDataOrganization::setTileSize(width, width);
}

// Changes only what later setOrganization() calls accept; an organization already set stays, even
// when it is disallowed here. An index outside 0 to 2 is ignored.
void TiffDataOrganization::setOrganizationAllowed(int organization, bool allowed)
{
    if (organization >= 0 && organization <= 2)
        allowed_[organization] = allowed;
}

// Tile size and strip rows are handled independently, and a value of 0 or less leaves that default
// alone. A tile size counts only when both sides are positive.
void TiffDataOrganization::setDefaults(int tileWidth, int tileHeight, int stripRows)
{
    if (tileWidth > 0 && tileHeight > 0)
        setDefaultTileSize(tileWidth, tileHeight);
    if (stripRows > 0)
        setDefaultStripRows(stripRows);
}

// --- density, association, transparency

TiffDensity::TiffDensity(double x, double y, int unit) : FormatCodecDensity(x, y, unit), TiffProperty(FrameworkKind)
{
    setFlags(true, false);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14127, 14128);
}

FormatCodecPropertyInterface* TiffDensity::clone() const { return new TiffDensity(*this); }
int TiffDensity::unitCapability() const { return 3; }

TiffAssociation::TiffAssociation(int type) : FormatCodecAssociation(type, 0), TiffProperty(FrameworkKind)
{
    setFlags(false, true);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14129, 14130);
}

FormatCodecPropertyInterface* TiffAssociation::clone() const { return new TiffAssociation(*this); }

TiffTransparency::TiffTransparency() : FormatCodecTransparency(NoTransparency), TiffProperty(FrameworkKind)
{
    setFlags(false, true);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14131, 14132);
}

FormatCodecPropertyInterface* TiffTransparency::clone() const { return new TiffTransparency(*this); }

// --- choice sets

TiffVoidProperty::TiffVoidProperty(int nameId, int descriptionId)
{
    // An entry with a name but no value, used as a member of a choice where its position carries
    // the meaning.
    setPropertyValueType(NoTypedValue);
    setAttributes(1, 1);
    TIFF_PROPERTY_DESCRIBE(nameId, descriptionId);
}

FormatCodecPropertyInterface* TiffVoidProperty::clone() const { return new TiffVoidProperty(*this); }

TiffPhotometricInterpretation::TiffPhotometricInterpretation(int choice) : TiffProperty(PhotometricKind)
{
    setPropertyValueType(ChoiceValue);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14133, 14134);
    // The order matters: index 0 and 1 equal libtiff's PHOTOMETRIC_MINISWHITE and
    // PHOTOMETRIC_MINISBLACK, so swapping the members would invert the meaning of choice. They are
    // added first so that the index has a member to refer to.
    const TiffVoidProperty whiteIsZero(14135, 14136);
    addMember(&whiteIsZero);
    const TiffVoidProperty blackIsZero(14137, 14138);
    addMember(&blackIsZero);
    setChoice(choice);
}

FormatCodecPropertyInterface* TiffPhotometricInterpretation::clone() const
{
    return new TiffPhotometricInterpretation(*this);
}

TiffFillOrder::TiffFillOrder() : TiffProperty(FillOrderKind)
{
    setPropertyValueType(ChoiceValue);
    setFlags(false, true);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14139, 14140);
    // The index here is one less than the value of the TIFF tag: FILLORDER_MSB2LSB is 1 and stands
    // at index 0.
    const TiffVoidProperty mostSignificantFirst(14141, 14142);
    addMember(&mostSignificantFirst);
    const TiffVoidProperty leastSignificantFirst(14143, 14144);
    addMember(&leastSignificantFirst);
}

FormatCodecPropertyInterface* TiffFillOrder::clone() const { return new TiffFillOrder(*this); }

// --- gray response curve

TiffGrayResponseCurve::TiffGrayResponseCurve()
    : TiffProperty(GrayResponseKind), count_(0), divisor_(1)
{
    setPropertyValueType(NoTypedValue);
    setFlags(false, true);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14145, 14146);
}

// Starts empty and lets setResponse() make a separate array, because a unique_ptr cannot be
// copied. If that allocation fails, the copy has the divisor but no entries.
TiffGrayResponseCurve::TiffGrayResponseCurve(const TiffGrayResponseCurve& other)
    : FormatCodecPropertyInterface(other), TiffProperty(other), count_(0), divisor_(other.divisor_)
{
    setResponse(other.count_, other.entries_.get(), other.divisor_);
}

TiffGrayResponseCurve::~TiffGrayResponseCurve() = default;

FormatCodecPropertyInterface* TiffGrayResponseCurve::clone() const { return new TiffGrayResponseCurve(*this); }
int TiffGrayResponseCurve::count() const { return count_; }

// The caller's array must hold count() floats. Each entry is divided by the divisor, so 1500 with
// a divisor of 1000 gives 1.5; a divisor of 0 gives 0.0 for each entry. Returns the number
// written, 0 for a null array or an empty curve.
int TiffGrayResponseCurve::getResponse(float* out) const
{
    if (!out || count_ == 0)
        return 0;
    for (int i = 0; i < count_; ++i)
        out[i] = divisor_ ? static_cast<float>(entries_[i]) / static_cast<float>(divisor_) : 0.0f;
    return count_;
}

// The new array is complete before the old one is released, so a failed allocation returns false
// with the curve unchanged, and passing this object's own entries() works. A null pointer or a
// count of 0 or less clears the entries and still succeeds, with the divisor stored.
bool TiffGrayResponseCurve::setResponse(int count, const uint16_t* entries, int divisor)
{
    std::unique_ptr<uint16_t[]> copy;
    if (count > 0 && entries) {
        copy.reset(new (std::nothrow) uint16_t[static_cast<size_t>(count)]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), entries, sizeof(uint16_t) * static_cast<size_t>(count));
    }
    entries_ = std::move(copy);
    count_ = entries_ ? count : 0;
    divisor_ = divisor;
    return true;
}

int TiffGrayResponseCurve::unitDivisor() const { return divisor_; }
// Null for an empty curve. The pointer stays valid until the next successful setResponse() or the
// end of this object.
const uint16_t* TiffGrayResponseCurve::entries() const { return entries_.get(); }

// --- texts

TiffText::TiffText(int kind, const StringBuffer* value)
    : FormatCodecStringProperty(messageText(textKind(kind) ? textKind(kind)->defaultValue : 0), 4096),
      TiffProperty(kind)
{
    const TextKindIds* ids = textKind(kind);
    setAttributes(kind == ByteOrderKind ? 1 : 2, 1);
    if (ids)
        TIFF_PROPERTY_DESCRIBE(ids->name, ids->description);
    // The base class setter is called directly, so the character type test of setValue() below is
    // not applied to this first text. Without a value the property starts with the default text of
    // its kind.
    if (value)
        FormatCodecStringProperty::setValue(*value);
    else
        FormatCodecStringProperty::setValue(messageText(ids ? ids->defaultValue : 0));
}

FormatCodecPropertyInterface* TiffText::clone() const { return new TiffText(*this); }

// Text that is not ANSI is refused and the old value stays.
bool TiffText::setValue(const StringBuffer& text)
{
    if (text.characterType() != StringBuffer::AnsiText)
        return false;
    return FormatCodecStringProperty::setValue(text);
}

// --- private tags

TiffPrivateTag::TiffPrivateTag(int tag, int type)
    : TiffProperty(PrivateTagKind), type_(type), count_(0), tag_(static_cast<uint16_t>(tag))
{
    setPropertyValueType(NoTypedValue);
    setAttributes(2, 1);
    StringBuffer name;
    // The name is made from the tag number by the function whose format
    // privateTagFromPropertyName() parses, so the property can be found again by its name.
    privateTagPropertyName(tag, name);
    setName(name);
    setDescription(messageText(kPrivateTagDescription));
}

TiffPrivateTag::TiffPrivateTag(const TiffPrivateTag& other)
    : FormatCodecPropertyInterface(other), TiffProperty(other), type_(other.type_), count_(0), tag_(other.tag_)
{
    // setValues() computes the size from type_, which the initializer list has already copied. If
    // the allocation fails, the copy keeps its tag and type but holds no values.
    setValues(other.values_.get(), other.count_);
}

TiffPrivateTag::~TiffPrivateTag() = default;

FormatCodecPropertyInterface* TiffPrivateTag::clone() const { return new TiffPrivateTag(*this); }

// Three TIFF_SHORT values give 6 bytes. The product fits an int because setValues() refuses larger
// arrays.
int TiffPrivateTag::byteLength() const { return count_ * valueSizeOfType(type_); }

// The buffer must hold byteLength() bytes. A tag without values returns false and leaves the
// buffer untouched.
bool TiffPrivateTag::getValues(void* out) const
{
    if (!values_ || !out)
        return false;
    std::memcpy(out, values_.get(), static_cast<size_t>(byteLength()));
    return true;
}

// count is a number of values, not of bytes, and values must hold that many of the tag's type. A
// refused or failed call leaves the old values in place; null values or a count of 0 or less clear
// them and return true.
bool TiffPrivateTag::setValues(const void* values, int count)
{
    // Multiplied in 64 bits so that the limit test sees the true size: 300000000 doubles are
    // 2400000000 bytes, above INT32_MAX, and are refused.
    const int64_t bytes = int64_t(count) * valueSizeOfType(type_);
    std::unique_ptr<unsigned char[]> copy;
    if (values && count > 0 && bytes > 0) {
        if (bytes > INT32_MAX)
            return false;
        copy.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), values, static_cast<size_t>(bytes));
    }
    values_ = std::move(copy);
    count_ = values_ ? count : 0;
    return true;
}

// --- plain typed members

TiffIntProperty::TiffIntProperty(int nameId, int descriptionId, int minimum, int maximum, int defaultValue)
    : FormatCodecIntProperty(minimum, maximum, defaultValue)
{
    TIFF_PROPERTY_DESCRIBE(nameId, descriptionId);
}

FormatCodecPropertyInterface* TiffIntProperty::clone() const { return new TiffIntProperty(*this); }

TiffStringProperty::TiffStringProperty(int nameId, int descriptionId)
    : FormatCodecStringProperty(AsciiStringBuffer(""), 1024)
{
    TIFF_PROPERTY_DESCRIBE(nameId, descriptionId);
}

FormatCodecPropertyInterface* TiffStringProperty::clone() const { return new TiffStringProperty(*this); }

TiffDoubleProperty::TiffDoubleProperty(int nameId, int descriptionId)
    : FormatCodecDoubleProperty(0.0, 1.7976931348623157e308, 0.0)
{
    TIFF_PROPERTY_DESCRIBE(nameId, descriptionId);
}

FormatCodecPropertyInterface* TiffDoubleProperty::clone() const { return new TiffDoubleProperty(*this); }

// --- sample range and page information

TiffSampleRange::TiffSampleRange() : TiffProperty(SampleRangeKind)
{
    setPropertyValueType(SetValue);
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14180, 14181);
    // getRange() and setRange() find the bounds by position, minimum at 0 and maximum at 1, so the
    // order of the two addMember() calls is fixed.
    const TiffIntProperty minimum(14194, 14195, 0, 65535, 0);
    addMember(&minimum);
    TiffIntProperty maximum(14196, 14197, 0, 65535, 0);
    // The default of the maximum is 0 but its value is 255, so a new range reads 0 to 255.
    maximum.setValue(255);
    addMember(&maximum);
}

FormatCodecPropertyInterface* TiffSampleRange::clone() const { return new TiffSampleRange(*this); }

// A bound whose member is missing or is not an integer property reads as 0.
void TiffSampleRange::getRange(int& minimum, int& maximum) const
{
    const auto* low = dynamic_cast<const FormatCodecIntProperty*>(member(0));
    const auto* high = dynamic_cast<const FormatCodecIntProperty*>(member(1));
    minimum = low ? low->value() : 0;
    maximum = high ? high->value() : 0;
}

bool TiffSampleRange::setRange(int minimum, int maximum)
{
    auto* low = dynamic_cast<FormatCodecIntProperty*>(member(0));
    auto* high = dynamic_cast<FormatCodecIntProperty*>(member(1));
    if (!low || !high)
        return false;
    // The cast keeps the low 16 bits: 70000 becomes 4464 and -1 becomes 65535. Both bounds are
    // attempted even when the first is refused, so a false result can leave one of them changed.
    const bool a = low->setValue(static_cast<uint16_t>(minimum));
    const bool b = high->setValue(static_cast<uint16_t>(maximum));
    return a && b;
}

TiffPageInformation::TiffPageInformation(const StringBuffer* documentName, const StringBuffer* pageName,
                                         int pageNumber, int pageCount, const double* xPosition,
                                         const double* yPosition)
    : TiffProperty(PageInformationKind)
{
    setPropertyValueType(SetValue);
    setAttributes(1, 1);
    TIFF_PROPERTY_DESCRIBE(14204, 14205);
    // The getters below read the members by index: document name 0, page name 1, page number 2,
    // page count 3, x 4, y 5. A null argument leaves its member at the default, which the getters
    // report as absent. Each value is set before its member is added.
    TiffStringProperty document(14206, 14207);
    if (documentName)
        document.setValue(*documentName);
    addMember(&document);
    TiffStringProperty page(14208, 14209);
    if (pageName)
        page.setValue(*pageName);
    addMember(&page);
    TiffIntProperty number(14210, 14211, 0, 32767, 0);
    number.setValue(pageNumber);
    addMember(&number);
    TiffIntProperty total(14217, 14218, 0, 32767, 0);
    total.setValue(pageCount);
    addMember(&total);
    TiffDoubleProperty x(14212, 14213);
    if (xPosition)
        x.setValue(*xPosition);
    addMember(&x);
    TiffDoubleProperty y(14214, 14215);
    if (yPosition)
        y.setValue(*yPosition);
    addMember(&y);
}

FormatCodecPropertyInterface* TiffPageInformation::clone() const { return new TiffPageInformation(*this); }

namespace {

// True only for text that is neither empty nor equal to the member's default. out is overwritten
// even when the answer is false, unless the member is missing or of another type.
bool stringMember(const FormatCodecInclusivePropertySetInterface& set, int index, StringBuffer& out)
{
    const auto* text = dynamic_cast<const FormatCodecStringProperty*>(set.member(index));
    if (!text)
        return false;
    text->getValue(out);
    StringBuffer fallback;
    text->getDefault(fallback);
    return !out.isEmpty() && !(out == fallback);
}

// A value equal to the default counts as absent, though out still receives it. A missing member
// leaves out untouched.
bool intMember(const FormatCodecInclusivePropertySetInterface& set, int index, int& out)
{
    const auto* number = dynamic_cast<const FormatCodecIntProperty*>(set.member(index));
    if (!number)
        return false;
    out = number->value();
    int fallback = 0;
    number->getDefault(fallback);
    return out != fallback;
}

// The same rule for doubles: the value is written to out, and only a difference from the default
// makes the answer true.
bool doubleMember(const FormatCodecInclusivePropertySetInterface& set, int index, double& out)
{
    const auto* number = dynamic_cast<const FormatCodecDoubleProperty*>(set.member(index));
    if (!number)
        return false;
    number->getValue(out);
    double fallback = 0;
    number->getDefault(fallback);
    return out != fallback;
}

} // namespace

bool TiffPageInformation::getDocumentName(StringBuffer& out) const { return stringMember(*this, 0, out); }
bool TiffPageInformation::getPageName(StringBuffer& out) const { return stringMember(*this, 1, out); }

bool TiffPageInformation::getPageNumber(int& page, int& count) const
{
    // Both members are read before the results are joined; a direct || would skip the count
    // whenever the page number is present. Page 0 of 5 still answers true: 0 equals its default,
    // but 5 does not.
    const bool a = intMember(*this, 2, page);
    const bool b = intMember(*this, 3, count);
    return a || b;
}

bool TiffPageInformation::getPosition(double& x, double& y) const
{
    // One coordinate away from its default is enough, so (0, 2.5) is a position while (0, 0) reads
    // as none. Both outputs are filled either way.
    const bool a = doubleMember(*this, 4, x);
    const bool b = doubleMember(*this, 5, y);
    return a || b;
}

// --- sample format and no-data value

TiffSampleFormatProperty::TiffSampleFormatProperty(int format) : FormatCodecSampleFormatProperty(format)
{
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14201, 14202);
}

FormatCodecPropertyInterface* TiffSampleFormatProperty::clone() const { return new TiffSampleFormatProperty(*this); }

TiffVoidDataProperty::TiffVoidDataProperty()
{
    setAttributes(2, 1);
    TIFF_PROPERTY_DESCRIBE(14219, 14220);
}

FormatCodecPropertyInterface* TiffVoidDataProperty::clone() const { return new TiffVoidDataProperty(*this); }

bool TiffVoidDataProperty::setValueType(int type)
{
    // The test relies on the accepted types being consecutive in the enumeration; a type outside
    // them leaves the current one in place.
    if (type < Int16Value || type > FloatValue)
        return false;
    return FormatCodecVoidDataProperty::setValueType(type);
}

// --- image-reference correlation

TiffIstCorrelation::TiffIstCorrelation(const double values[4])
{
    setAttributes(1, 1);
    TIFF_PROPERTY_DESCRIBE(14199, 14200);
    // The four values are x, y, one scale for both axes, and a resolution that is inverted to the
    // pixel size: 300 gives 1/300, about 0.00333 inch. A resolution of 0 gives a pixel size of 0
    // instead of a division by zero.
    setPosition(Point3d(values[0], values[1], 0.0));
    setScale(Vector2d(values[2], values[2]));
    const double size = values[3] != 0.0 ? 1.0 / values[3] : 0.0;
    setPixelSize(Vector2d(size, size));
    setRotation(0.0);
    setUnits(Inch);
}

FormatCodecPropertyInterface* TiffIstCorrelation::clone() const { return new TiffIstCorrelation(*this); }

// --- names

bool tiffPropertyName(int kind, StringBuffer& out)
{
    // A kind without a name id returns false before out is touched.
    const int id = kindNameId(kind);
    if (id == 0)
        return false;
    loadResourceString(id, out);
    return true;
}

bool tiffCodecSupportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer* name)
{
    // The kinds a codec-specific property of a TIFF frame may be.
    static const int kCodecSpecificKinds[] = {
        TiffProperty::ArtistKind,         TiffProperty::CopyrightKind,      TiffProperty::HostComputerKind,
        TiffProperty::ImageDescriptionKind, TiffProperty::MakeKind,         TiffProperty::ModelKind,
        TiffProperty::SoftwareKind,       TiffProperty::DateTimeKind,       TiffProperty::PhotometricKind,
        TiffProperty::FillOrderKind,      TiffProperty::GrayResponseKind,   TiffProperty::PrivateTagKind,
        TiffProperty::SampleRangeKind};
    // The first five identifiers are supported whatever the name is. A codec-specific property is
    // recognised only by its name, so a null name answers false; the byte order and page
    // information kinds are not in the list.
    switch (id) {
    case FormatCodecPropertyInterface::CompressionProperty:
    case FormatCodecPropertyInterface::DensityProperty:
    case FormatCodecPropertyInterface::DataOrganizationProperty:
    case FormatCodecPropertyInterface::AssociationProperty:
    case FormatCodecPropertyInterface::TransparencyProperty:
        return true;
    case FormatCodecPropertyInterface::CodecSpecificProperty:
        if (!name)
            return false;
        for (int kind : kCodecSpecificKinds)
            if (matchesTiffPropertyName(kind, *name))
                return true;
        return false;
    default:
        return false;
    }
}

// Unlike tiffPropertyName(), this answers true for each kind in the range, including those without
// a name, for which out keeps its earlier content.
bool tiffCodecPropertyName(int kind, StringBuffer& out)
{
    if (kind < TiffProperty::FrameworkKind || kind > TiffProperty::PageInformationKind)
        return false;
    tiffPropertyName(kind, out);
    return true;
}

bool matchesTiffPropertyName(int kind, const StringBuffer& name)
{
    // A kind without a name matches nothing, not even an empty name.
    StringBuffer text;
    if (!tiffPropertyName(kind, text))
        return false;
    return equalPropertyNames(text, name);
}

void privateTagPropertyName(int tag, StringBuffer& out)
{
    char text[80];
    // The 16-bit cast keeps the number between 0 and 65535, so five digits suffice: tag 700 gives
    // $TIFF_Private_Tag#00700 and -1 gives 65535.
    std::snprintf(text, sizeof text, "%s%05d", kPrivateTagPrefix, static_cast<int>(static_cast<uint16_t>(tag)));
    out.assign(AsciiStringBuffer(text));
}

// The inverse of privateTagPropertyName(): $TIFF_Private_Tag#00700 gives 700. 0 means that the
// name is not a private tag name, so tag 0 itself cannot be expressed.
int privateTagFromPropertyName(const StringBuffer& name)
{
    if (name.characterType() != StringBuffer::AnsiText || !name.data())
        return 0;
    const char* text = reinterpret_cast<const char*>(name.data());
    // The search for a null is bounded by the buffer's length, so the text need not be terminated.
    // At least 23 characters are required, the prefix of 18 and five digits; whatever follows the
    // fifth digit is not looked at.
    const size_t length = strnlen(text, static_cast<size_t>(name.length()));
    if (length < kPrivateTagPrefixLength + 5 || std::strncmp(text, kPrivateTagPrefix, kPrivateTagPrefixLength) != 0)
        return 0;
    int value = 0;
    for (int i = 0; i < 5; ++i) {
        const char c = text[kPrivateTagPrefixLength + i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isPrivateTagPropertyName(const StringBuffer& name) { return privateTagFromPropertyName(name) > 0; }

// The caller owns the result. It is null without a field, for a type valueSizeOfType() has no size
// for, or when the values cannot be stored; in the last case the unique_ptr frees the half-made
// tag. A count of 0 still gives a tag, without values.
TiffPrivateTag* newTiffPrivateTag(const TIFFField* field, int count, const void* values)
{
    if (!field)
        return nullptr;
    const int type = static_cast<int>(TIFFFieldDataType(field));
    if (type < TIFF_BYTE || type > TIFF_DOUBLE)
        return nullptr;
    std::unique_ptr<TiffPrivateTag> tag(new TiffPrivateTag(static_cast<int>(TIFFFieldTag(field)), type));
    return tag->setValues(values, count) ? tag.release() : nullptr;
}

TiffPrivateTag* readPrivateTag(TIFF* handle, const StringBuffer& name)
{
    const int tag = privateTagFromPropertyName(name);
    if (!handle || tag <= 0)
        return nullptr;
    const TIFFField* field = TIFFFieldWithTag(handle, static_cast<uint32_t>(tag));
    // Tags libtiff does not know arrive as anonymous fields whose values are
    // fetched with their count; fields of other shapes are not private tags.
    if (!field || !TIFFFieldPassCount(field))
        return nullptr;
    // libtiff sets this to memory it owns, so the values must be copied before the handle closes
    // or moves to another directory; newTiffPrivateTag() does that.
    void* values = nullptr;
    int count = 0;
    // TIFFGetField takes untyped variable arguments, so the count variable must have exactly the
    // width the field expects: 32 bits for TIFF_VARIABLE2, 16 bits otherwise. With the wrong width
    // libtiff would write past the variable or fill only part of it.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        uint32_t count32 = 0;
        if (!TIFFGetField(handle, static_cast<uint32_t>(tag), &count32, &values))
            return nullptr;
        if (count32 > INT32_MAX)
            return nullptr;
        count = static_cast<int>(count32);
    } else {
        uint16_t count16 = 0;
        if (!TIFFGetField(handle, static_cast<uint32_t>(tag), &count16, &values))
            return nullptr;
        count = count16;
    }
    return newTiffPrivateTag(field, count, values);
}

// Opens the file just for this tag and reads it from the first directory, which TIFFOpen selects.
// The caller owns the result.
TiffPrivateTag* readPrivateTagFromFile(const StringBuffer& path, const StringBuffer& name)
{
    const std::string file = utf8Text(path);
    if (file.empty())
        return nullptr;
    // Without the GeoTIFF extension: its tags then arrive as private tags too.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> handle(TIFFOpen(file.c_str(), "r"), TIFFClose);
    // The tag is built with its own copy of the values before the handle goes out of scope and
    // TIFFClose frees libtiff's. After a failed open the handle is null and TIFFClose is not
    // called.
    return handle ? readPrivateTag(handle.get(), name) : nullptr;
}
