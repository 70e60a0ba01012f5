/*
 * Defines the properties that describe PNG settings and turns them into data for libpng's chunks.
 * Constructors take names and descriptions from the string resources, and compound properties are
 * built from smaller ones that are later reached by index. On writing, the writeChunk methods fill
 * a PngChunkPlan, each touching only its own fields, and writePngHeader later hands the plan to
 * libpng. Texts are numbered in two ways, by keyword type and by property kind, and pngTextKind
 * converts the first into the second.
 */
#include "codecs/picture/png/PngProperty.h"

#include <cstring>
#include <limits>

#include "codecs/picture/png/PngChunkPlan.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// Each id here names a text whose description is the next id, so 11105 is the name of gamma and
// 11106 its description. A new name must therefore leave the following id free.
enum MessageId {
    kTransparencyName = 11103,
    kGammaName = 11105,
    kDensityName = 11107,
    kScaleName = 11111,
    kScaleWidthName = 11113,
    kScaleHeightName = 11115,
    kMetreName = 11117,
    kRadianName = 11119,
    kScaleUnitName = 11121,
    kPageOffsetName = 11123,
    kOffsetXName = 11125,
    kOffsetYName = 11127,
    kOffsetUnitName = 11129,
    kPixelName = 11131,
    kMicrometreName = 11133,
    kBackgroundName = 11135,
    kSRGBName = 11137,
    kFirstIntentName = 11159,   // 11159 to 11165, every second id
    kHistogramName = 11167,
    kGraySignificantBitsName = 11169,
    kUnknownUnitName = 11171,
    kCompressionName = 11173,
    kInterlacingName = 11185
};

// Name ids of the compression levels; other levels share the default's.
int compressionNameId(int level)
{
    // Level 6 has no case of its own: it takes the default id 11181, with its description at
    // 11182.
    switch (level) {
    case 0: return 11175;
    case 1: return 11177;
    case 3: return 11179;
    case 9: return 11183;
    default: return 11181;
    }
}

// The position in this table is the choice index in PngCompression, so index 3 means level 6.
// Reordering it changes what a stored choice means.
const int kCompressionLevels[5] = {0, 1, 3, 6, 9};

// Indexed by text type. The type is not the property kind: Title is type 0 here but the last of
// the text kinds.
const char* const kKeywords[PngTextTypes] = {"Title",      "Author",  "Description", "Copyright", "Creation Time",
                                             "Software",   "Disclaimer", "Warning",  "Source",    "Comment"};

// Name ids of the text kinds 6 to 15.
const int kTextNameIds[PngTextTypes] = {11139, 11141, 11143, 11145, 11147, 11149, 11151, 11153, 11155, 11157};

// The result of the load is not passed on, so a missing resource is not reported to the caller.
StringBuffer message(int id)
{
    StringBuffer text;
    loadResourceString(id, text);
    return text;
}

} // namespace

int pngPropertyNameId(int kind)
{
    // Answers -1 for kinds without a name of their own; callers that add 1 for the description
    // must be sure of a real id first.
    switch (kind) {
    case PngGammaKind: return kGammaName;
    case PngScaleKind: return kScaleName;
    case PngPageOffsetKind: return kPageOffsetName;
    case PngSRGBKind: return kSRGBName;
    case PngHistogramKind: return kHistogramName;
    case PngGraySignificantBitsKind: return kGraySignificantBitsName;
    case PngInterlacingKind: return kInterlacingName;
    default:
        if (kind >= PngFirstTextKind && kind <= PngTitleTextKind)
            return kTextNameIds[kind - PngFirstTextKind];
        return -1;
    }
}

void pngPropertyName(int kind, StringBuffer& out)
{
    const int id = pngPropertyNameId(kind);
    // An unknown kind empties out, so a name left from an earlier call cannot be mistaken for the
    // answer.
    if (id < 0)
        out.assign(StringBuffer());
    else
        loadResourceString(id, out);
}

// A type outside the table falls back to the Title keyword, so the result is never null and can go
// straight into a chunk.
const char* pngTextKeyword(int type)
{
    return type >= 0 && type < PngTextTypes ? kKeywords[type] : kKeywords[0];
}

// The comparison is exact, including upper and lower case. A null or unknown keyword gives 0, the
// same answer as a real Title, so the caller cannot tell them apart.
int pngTextTypeOf(const char* keyword)
{
    if (!keyword)
        return 0;
    for (int type = 0; type < PngTextTypes; ++type)
        if (std::strcmp(keyword, kKeywords[type]) == 0)
            return type;
    return 0;
}

// Keywords 1 to 9 are kinds 6 to 14; keyword 0 (the title) is kind 15.
int pngTextKind(int type) { return type >= 1 && type < PngTextTypes ? PngFirstTextKind + type - 1 : PngTitleTextKind; }

// --- framework-identifier properties

PngTransparency::TransparencyType PngTransparency::typeForColorType(int colorType)
{
    // These are PNG's colour types: grey, RGB and palette. The types with an alpha channel carry
    // transparency in the pixels and fall to the default.
    switch (colorType) {
    case 0: return GrayAlpha;
    case 2: return KeyValues;
    case 3: return PaletteAlpha;
    default: return NoTransparency;
    }
}

PngTransparency::PngTransparency(int colorType) : FormatCodecTransparency(typeForColorType(colorType))
{
    setFlags(false, true);
    // The second attribute is read back and passed in again, so only the first is being set. The
    // other constructors follow the same pattern.
    setAttributes(2, secondAttribute());
    setName(message(kTransparencyName));
    setDescription(message(kTransparencyName + 1));
}

// Copies through the concrete class. Each class here needs its own clone, because an inherited one
// would cut the copy down to the base class and lose its overrides.
FormatCodecPropertyInterface* PngTransparency::clone() const { return new PngTransparency(*this); }

PngDensity::PngDensity() : FormatCodecDensity(1.0, 1.0, 1)
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
    setName(message(kDensityName));
    setDescription(message(kDensityName + 1));
}

FormatCodecPropertyInterface* PngDensity::clone() const { return new PngDensity(*this); }
int PngDensity::unitCapability() const { return 3; }

PngBackground::PngBackground() : FormatCodecColorProperty(BackgroundColor)
{
    setFlags(false, true);
    setAttributes(2, secondAttribute());
    setName(message(kBackgroundName));
    setDescription(message(kBackgroundName + 1));
}

FormatCodecPropertyInterface* PngBackground::clone() const { return new PngBackground(*this); }

// --- PNG kinds

PngGamma::PngGamma()
    : FormatCodecDoubleProperty(1e-7, std::numeric_limits<double>::max(), DefaultGamma),
      PngCustomProperty(PngGammaKind, true)
{
    setFlags(false, true);
    setAttributes(2, secondAttribute());
    setName(message(kGammaName));
    setDescription(message(kGammaName + 1));
}

FormatCodecPropertyInterface* PngGamma::clone() const { return new PngGamma(*this); }

// The property has no name until setNameAndDescription is called, since the same class serves for
// several fields, such as both page offsets.
PngIntegerProperty::PngIntegerProperty(int minimum, int maximum, int defaultValue)
    : FormatCodecIntProperty(minimum, maximum, defaultValue)
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
}

FormatCodecPropertyInterface* PngIntegerProperty::clone() const { return new PngIntegerProperty(*this); }

// Expects an id from the name list above, where the description directly follows the name.
void PngIntegerProperty::setNameAndDescription(int nameId)
{
    setName(message(nameId));
    setDescription(message(nameId + 1));
}

PngDoubleProperty::PngDoubleProperty(double minimum, double maximum, double defaultValue)
    : FormatCodecDoubleProperty(minimum, maximum, defaultValue)
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
}

FormatCodecPropertyInterface* PngDoubleProperty::clone() const { return new PngDoubleProperty(*this); }

void PngDoubleProperty::setNameAndDescription(int nameId)
{
    setName(message(nameId));
    setDescription(message(nameId + 1));
}

// Holds no value at all. It gives a name and a description to one choice of an exclusive set,
// where the information lies in which member is chosen.
PngVoidProperty::PngVoidProperty(int nameId)
{
    setPropertyValueType(NoValue);
    setFlags(false, false);
    setAttributes(1, secondAttribute());
    setName(message(nameId));
    setDescription(message(nameId + 1));
}

FormatCodecPropertyInterface* PngVoidProperty::clone() const { return new PngVoidProperty(*this); }

// The position of an id in choiceIds becomes the choice index, so the order of the list is part of
// the meaning and must match the code that interprets choice().
PngEnumProperty::PngEnumProperty(int nameId, const std::vector<int>& choiceIds)
    : FormatCodecExclusivePropertySetInterface(static_cast<int>(choiceIds.size()))
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
    setName(message(nameId));
    setDescription(message(nameId + 1));
    for (int id : choiceIds) {
        const PngVoidProperty choice(id);
        addMember(&choice);
    }
}

FormatCodecPropertyInterface* PngEnumProperty::clone() const { return new PngEnumProperty(*this); }

PngScale::PngScale() : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(PngScaleKind, false)
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
    setName(message(kScaleName));
    setDescription(message(kScaleName + 1));
    // The lower bound keeps zero out of the range, because a PNG scale must be positive in both
    // directions.
    PngDoubleProperty width(1e-6, std::numeric_limits<double>::max(), 1.0);
    width.setNameAndDescription(kScaleWidthName);
    PngDoubleProperty height(1e-6, std::numeric_limits<double>::max(), 1.0);
    height.setNameAndDescription(kScaleHeightName);
    // The order matches libpng's numbers for the sCAL unit: 0 unknown, 1 metre, 2 radian.
    // writeChunk passes the choice on without translating it.
    const PngEnumProperty unit(kScaleUnitName, {kUnknownUnitName, kMetreName, kRadianName});
    // The members must be added in the order of the indexes Width, Height and Unit, which setScale
    // and getScale use to find them.
    addMember(&width);
    addMember(&height);
    addMember(&unit);
}

FormatCodecPropertyInterface* PngScale::clone() const { return new PngScale(*this); }

// The casts are unchecked. They hold only while the constructor puts a double property at Width
// and Height and an enumeration at Unit; another order would be undefined behaviour.
void PngScale::setScale(double width, double height, int unit)
{
    static_cast<PngDoubleProperty*>(member(Width))->setValue(width);
    static_cast<PngDoubleProperty*>(member(Height))->setValue(height);
    static_cast<PngEnumProperty*>(member(Unit))->setChoice(unit);
}

void PngScale::getScale(double& width, double& height, int& unit) const
{
    static_cast<const PngDoubleProperty*>(member(Width))->getValue(width);
    static_cast<const PngDoubleProperty*>(member(Height))->getValue(height);
    unit = static_cast<const PngEnumProperty*>(member(Unit))->choice();
}

PngPageOffset::PngPageOffset()
    : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(PngPageOffsetKind, false)
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
    setName(message(kPageOffsetName));
    setDescription(message(kPageOffsetName + 1));
    // Both offsets range from 0 up to the largest int, so negative offsets lie outside what the
    // property describes.
    PngIntegerProperty x(0, std::numeric_limits<int>::max(), 0);
    x.setNameAndDescription(kOffsetXName);
    PngIntegerProperty y(0, std::numeric_limits<int>::max(), 0);
    y.setNameAndDescription(kOffsetYName);
    // Choice 0 is pixels and choice 1 is micrometres, the order that writeChunk relies on.
    const PngEnumProperty unit(kOffsetUnitName, {kPixelName, kMicrometreName});
    addMember(&x);
    addMember(&y);
    addMember(&unit);
}

FormatCodecPropertyInterface* PngPageOffset::clone() const { return new PngPageOffset(*this); }

// As in PngScale, the unchecked casts depend on the order in which the constructor added the
// members.
void PngPageOffset::setOffset(int x, int y, int unit)
{
    static_cast<PngIntegerProperty*>(member(X))->setValue(x);
    static_cast<PngIntegerProperty*>(member(Y))->setValue(y);
    static_cast<PngEnumProperty*>(member(Unit))->setChoice(unit);
}

void PngPageOffset::getOffset(int& x, int& y, int& unit) const
{
    x = static_cast<const PngIntegerProperty*>(member(X))->value();
    y = static_cast<const PngIntegerProperty*>(member(Y))->value();
    unit = static_cast<const PngEnumProperty*>(member(Unit))->choice();
}

PngSRGB::PngSRGB() : FormatCodecExclusivePropertySetInterface(4), PngCustomProperty(PngSRGBKind, true), intent_(0)
{
    setFlags(false, true);
    setAttributes(2, secondAttribute());
    setName(message(kSRGBName));
    setDescription(message(kSRGBName + 1));
    // The choice index is the rendering intent itself, 0 to 3. Intent 2 takes its name from 11159
    // + 2 * 2 = 11163 and its description from 11164.
    for (int intent = 0; intent < 4; ++intent) {
        const PngVoidProperty choice(kFirstIntentName + 2 * intent);
        addMember(&choice);
    }
}

FormatCodecPropertyInterface* PngSRGB::clone() const { return new PngSRGB(*this); }

// Keeps intent_ in step with the base class's choice. writeChunk reads intent_ and not the choice,
// so a change that went round this override would not reach the file.
void PngSRGB::setChoice(int choice)
{
    FormatCodecExclusivePropertySetInterface::setChoice(choice);
    intent_ = choice;
}

PngHistogram::PngHistogram() : PngCustomProperty(PngHistogramKind, true)
{
    setFlags(false, true);
    setAttributes(2, secondAttribute());
    setName(message(kHistogramName));
    setDescription(message(kHistogramName + 1));
}

FormatCodecPropertyInterface* PngHistogram::clone() const { return new PngHistogram(*this); }

int PngHistogram::getEntries(int n, unsigned short* out) const
{
    // The request is held between 0 and count(): with 4 entries, asking for 10 gives 4, for 2
    // gives 2 and for -1 gives 0.
    const int copied = n < count() ? (n > 0 ? n : 0) : count();
    // With a null buffer nothing is copied, but the number is still returned, so a caller can ask
    // how many entries to expect.
    if (copied > 0 && out)
        std::memcpy(out, entries_.data(), static_cast<size_t>(copied) * sizeof(unsigned short));
    return copied;
}

PngGraySignificantBits::PngGraySignificantBits()
    : FormatCodecIntProperty(0, 16, 8), PngCustomProperty(PngGraySignificantBitsKind, true)
{
    setFlags(false, true);
    setAttributes(2, secondAttribute());
    setName(message(kGraySignificantBitsName));
    setDescription(message(kGraySignificantBitsName + 1));
}

FormatCodecPropertyInterface* PngGraySignificantBits::clone() const { return new PngGraySignificantBits(*this); }

PngInterlacing::PngInterlacing() : FormatCodecBooleanProperty(false), PngCustomProperty(PngInterlacingKind, true)
{
    setFlags(false, true);
    setAttributes(2, secondAttribute());
    setName(message(kInterlacingName));
    setDescription(message(kInterlacingName + 1));
}

FormatCodecPropertyInterface* PngInterlacing::clone() const { return new PngInterlacing(*this); }

// A type outside the table becomes Title in both numberings: type 12 gives the title kind through
// pngTextKind and 0 in type_. The keyword and the property name therefore stay in agreement.
PngText::PngText(int type, const StringBuffer& value, int maximumLength)
    : FormatCodecStringProperty(StringBuffer(), maximumLength),
      PngCustomProperty(pngTextKind(type), false),
      type_(type >= 0 && type < PngTextTypes ? type : 0)
{
    setFlags(false, false);
    setAttributes(2, secondAttribute());
    // kind() comes from pngTextKind and is a text kind in all cases, so the id is never -1 and
    // adding 1 finds the description.
    setName(message(pngPropertyNameId(kind())));
    setDescription(message(pngPropertyNameId(kind()) + 1));
    setValue(value);
}

FormatCodecPropertyInterface* PngText::clone() const { return new PngText(*this); }

// --- compression

PngCompressionType::PngCompressionType(int level) : level_(level)
{
    setFlags(false, false);
    setAttributes(3, secondAttribute());
    setName(message(compressionNameId(level)));
    setDescription(message(compressionNameId(level) + 1));
}

FormatCodecPropertyInterface* PngCompressionType::clone() const { return new PngCompressionType(*this); }

PngCompression::PngCompression(int level) : FormatCodecExclusivePropertySetInterface(5)
{
    setPropertyIdentifier(CompressionProperty);
    setFlags(false, false);
    setAttributes(3, secondAttribute());
    setName(message(kCompressionName));
    setDescription(message(kCompressionName + 1));
    for (int i = 0; i < 5; ++i) {
        const PngCompressionType member(kCompressionLevels[i]);
        addMember(&member);
        // The default is found by its level instead of a fixed index, so it stays right if the
        // table changes. It is also chosen here, to leave a valid choice when selectLevel finds no
        // match.
        if (kCompressionLevels[i] == DefaultLevel) {
            setDefaultChoice(i);
            setChoice(i);
        }
    }
    // Runs last because it searches the members just added. Level 9 selects index 4; level 5
    // matches none and the default stays chosen.
    selectLevel(level);
}

FormatCodecPropertyInterface* PngCompression::clone() const { return new PngCompression(*this); }

// An index whose member is missing or of another class gives DefaultLevel, so the caller always
// gets a usable level.
int PngCompression::levelOf(int index) const
{
    const PngCompressionType* member = dynamic_cast<const PngCompressionType*>(this->member(index));
    return member ? member->level() : DefaultLevel;
}

void PngCompression::selectLevel(int level)
{
    // The class is tested before levelOf because levelOf answers DefaultLevel for a foreign
    // member, which would then look like a match for that level. When nothing matches, the current
    // choice is left alone.
    for (int i = 0; i < count(); ++i)
        if (dynamic_cast<const PngCompressionType*>(member(i)) && levelOf(i) == level) {
            setChoice(i);
            return;
        }
}

// --- chunks

void PngGamma::writeChunk(PngChunkPlan& plan) const
{
    // writePngHeader looks at the value only when this flag is set; the other chunks with a flag
    // work the same way.
    plan.hasGamma = true;
    getValue(plan.gamma);
}

void PngScale::writeChunk(PngChunkPlan& plan) const
{
    int unit = 0;
    plan.hasScale = true;
    getScale(plan.scaleWidth, plan.scaleHeight, unit);
    // Choices 1 and 2 are already libpng's unit numbers. Whatever else the choice may be,
    // including no valid one, is written as 0, unknown.
    plan.scaleUnit = unit == 1 || unit == 2 ? unit : 0;
}

void PngPageOffset::writeChunk(PngChunkPlan& plan) const
{
    int x = 0, y = 0, unit = 0;
    getOffset(x, y, unit);
    plan.hasOffset = true;
    plan.offsetX = x;
    plan.offsetY = y;
    // Only choice 1 means micrometres; other values are written as pixels.
    plan.offsetUnit = unit == 1 ? PNG_OFFSET_MICROMETER : PNG_OFFSET_PIXEL;
}

void PngSRGB::writeChunk(PngChunkPlan& plan) const
{
    plan.hasSrgb = true;
    plan.srgbIntent = intent_;
}

// The histogram never holds entries, so it writes nothing.
void PngHistogram::writeChunk(PngChunkPlan&) const {}

void PngGraySignificantBits::writeChunk(PngChunkPlan& plan) const
{
    const int bits = value();
    // For these two values the plan is left untouched and no significant-bits chunk results; a
    // value of 5, for example, is written as 5.
    if (bits == 2 || bits == 4)
        return;
    plan.hasSignificantBits = true;
    plan.graySignificantBits = bits;
}

void PngInterlacing::writeChunk(PngChunkPlan& plan) const
{
    bool interlaced = false;
    getValue(interlaced);
    // The flag is only ever switched on, so a property that says false does not undo interlacing
    // already requested in the plan.
    if (interlaced)
        plan.interlaced = true;
}

void PngText::writeChunk(PngChunkPlan& plan) const
{
    // Only single-byte texts are written, and only while this property
    // lives: the chunk points into its value.
    getValue(chunkText_);
    const StringBuffer& stored = chunkText_;
    // The length includes the terminator, so an empty text has length 1 and is still written,
    // while a length of 0 means there is no text at all.
    if (stored.characterType() != StringBuffer::AnsiText || stored.length() < 1 || !stored.data())
        return;
    // Cleared as a whole, so the fields not set below, such as those for international text, hold
    // zero and not leftover memory.
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    // png_text has no const pointers, hence the casts here and below; libpng copies both strings
    // in png_set_text and does not change them.
    text.key = const_cast<char*>(keyword());
    text.text = reinterpret_cast<char*>(const_cast<unsigned char*>(stored.data()));
    // libpng wants the length without the terminator: "Hello" is stored as 6 bytes and passed as
    // 5.
    text.text_length = static_cast<size_t>(stored.length() - 1);
    plan.texts.push_back(text);
}
