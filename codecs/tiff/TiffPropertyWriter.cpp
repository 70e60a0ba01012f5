/*
 * Maps one codec property onto libtiff tags: writeTiffPropertyTags finds the concrete class by a
 * chain of dynamic casts and hands it to the matching helper, which translates the codec's numbers
 * into tag values and calls TIFFSetField. The handle is the only state carried from one call to
 * the next. The strip layout looks at the Compression and ImageLength already on it, and the gray
 * response at BitsPerSample, so those tags have to be set first. Writes are joined with &&, so a
 * failure can leave a property's earlier tags set.
 */
#include "codecs/tiff/TiffPropertyWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tiff/TiffProperty.h"

namespace {

// Compression tag values of the codec's compression kinds.
int compressionTagOfKind(int kind)
{
    // Both modified Huffman kinds get the same tag value. A kind that is not listed is written as
    // uncompressed rather than refused.
    switch (kind) {
    case TiffModifiedHuffman:
    case TiffModifiedHuffmanWordAligned: return COMPRESSION_CCITTRLE;
    case TiffGroup3: return COMPRESSION_CCITTFAX3;
    case TiffGroup4: return COMPRESSION_CCITTFAX4;
    case TiffLzw: return COMPRESSION_LZW;
    case TiffPackBits: return COMPRESSION_PACKBITS;
    case TiffJpeg: return COMPRESSION_JPEG;
    case TiffDeflate: return COMPRESSION_ADOBE_DEFLATE;
    default: return COMPRESSION_NONE;
    }
}

bool writeCompression(const TiffCompression& compression, TIFF* handle)
{
    // If the chosen member is missing or is not a TiffCompressionType, the cast gives null and the
    // tag is left alone.
    const TiffCompressionType* chosen =
        dynamic_cast<const TiffCompressionType*>(compression.member(compression.choice()));
    if (!chosen)
        return false;
    return TIFFSetField(handle, TIFFTAG_COMPRESSION, compressionTagOfKind(chosen->compressionKind())) == 1;
}

bool writeDataOrganization(const TiffDataOrganization& organization, TIFF* handle)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &compression);
    uint32_t imageLength = 0;
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &imageLength);
    // An image length that is not set yet reads as 0 and counts as one row, so RowsPerStrip is not
    // written as 0.
    const uint32_t rows = imageLength > 0 ? imageLength : 1;

    switch (organization.organization()) {
    case TiffDataOrganization::Tiles: {
        int width = 0, height = 0;
        organization.getTileSize(width, height);
        // Both sides must be positive before the casts, which would turn a negative size into a
        // huge unsigned one. When writing, libtiff also refuses sides that are not multiples of
        // 16, and that comes back as false.
        if (width < 1 || height < 1)
            return false;
        return TIFFSetField(handle, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(width)) == 1 &&
               TIFFSetField(handle, TIFFTAG_TILELENGTH, static_cast<uint32_t>(height)) == 1;
    }
    case TiffDataOrganization::Strips: {
        int stripRows = 0;
        organization.getStripRows(stripRows);
        uint32_t value = rows;
        // A strip height that is zero, negative or not below the image's means one strip for the
        // whole image. JPEG codes blocks of eight lines, so a smaller strip is raised: 5 rows
        // asked for in a 100-row image become 8 under JPEG and stay 5 otherwise.
        if (stripRows > 0 && static_cast<uint32_t>(stripRows) < rows) {
            value = static_cast<uint32_t>(stripRows);
            if (compression == COMPRESSION_JPEG && value < 8)
                value = 8;
        }
        return TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, value) == 1;
    }
    default:
        // Any other organization is written as a single strip holding all rows.
        return TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, rows) == 1;
    }
}

bool writeDensity(const TiffDensity& density, TIFF* handle)
{
    double x = 0, y = 0;
    int unit = 0;
    density.getDensity(x, y);
    density.getUnit(unit);
    // The codec's unit 1 is the centimetre and 2 the inch, the reverse of the order of the tag's
    // values, so the number cannot be passed through. Other units become "none", which leaves x
    // and y as a mere aspect ratio.
    const uint16_t unitTag = unit == 1 ? RESUNIT_CENTIMETER : unit == 2 ? RESUNIT_INCH : RESUNIT_NONE;
    return TIFFSetField(handle, TIFFTAG_XRESOLUTION, static_cast<float>(x)) == 1 &&
           TIFFSetField(handle, TIFFTAG_YRESOLUTION, static_cast<float>(y)) == 1 &&
           TIFFSetField(handle, TIFFTAG_RESOLUTIONUNIT, unitTag) == 1;
}

bool writeGrayResponse(const TiffGrayResponseCurve& curve, TIFF* handle)
{
    // The tag holds the exponent of ten, not the divisor: 1000 is written as 3. A divisor that is
    // not one of these five powers has no tag value, so the curve is refused.
    uint16_t unit = 0;
    switch (curve.unitDivisor()) {
    case 10: unit = 1; break;
    case 100: unit = 2; break;
    case 1000: unit = 3; break;
    case 10000: unit = 4; break;
    case 100000: unit = 5; break;
    default: return false;
    }
    // libtiff reads 2 to the power of BitsPerSample entries.
    uint16_t bits = 1;
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bits);
    // The bound on bits comes first because it keeps the shift in range. An 8-bit image needs 256
    // entries; a shorter curve is refused, since libtiff would read past its end, and entries
    // beyond the 256th are dropped.
    if (bits > 16 || curve.count() < (1 << bits) || !curve.entries())
        return false;
    std::vector<uint16_t> entries(curve.entries(), curve.entries() + (1 << bits));
    return TIFFSetField(handle, TIFFTAG_GRAYRESPONSEUNIT, unit) == 1 &&
           TIFFSetField(handle, TIFFTAG_GRAYRESPONSECURVE, entries.data()) == 1;
}

int textTagOfKind(int kind)
{
    switch (kind) {
    case TiffProperty::ArtistKind: return TIFFTAG_ARTIST;
    case TiffProperty::CopyrightKind: return TIFFTAG_COPYRIGHT;
    case TiffProperty::DateTimeKind: return TIFFTAG_DATETIME;
    case TiffProperty::HostComputerKind: return TIFFTAG_HOSTCOMPUTER;
    case TiffProperty::ImageDescriptionKind: return TIFFTAG_IMAGEDESCRIPTION;
    case TiffProperty::MakeKind: return TIFFTAG_MAKE;
    case TiffProperty::ModelKind: return TIFFTAG_MODEL;
    case TiffProperty::SoftwareKind: return TIFFTAG_SOFTWARE;
    default: return 0;
    }
}

bool writeText(const TiffText& text, TIFF* handle)
{
    const int tag = textTagOfKind(text.propertyKind());
    // No text property maps to tag 0, so 0 serves as the mark for an unknown kind.
    if (tag == 0)
        return false;
    Imbra::StringBuffer value;
    text.getValue(value);
    // A value without data becomes the empty string, and a negative length counts as 0 so that the
    // cast cannot make it huge.
    std::string bytes(reinterpret_cast<const char*>(value.data() ? value.data() : reinterpret_cast<const unsigned char*>("")),
                      static_cast<std::size_t>(value.length() > 0 ? value.length() : 0));
    bytes = bytes.c_str();   // up to the terminator
    return TIFFSetField(handle, static_cast<uint32_t>(tag), bytes.c_str()) == 1;
}

// Types 1 to 12 are those of classic TIFF, BYTE to DOUBLE. Other numbers are declared as
// UNDEFINED, that is, as plain bytes.
TIFFDataType privateFieldType(int type) { return type >= 1 && type <= 12 ? static_cast<TIFFDataType>(type) : TIFF_UNDEFINED; }

bool writePrivateTag(const TiffPrivateTag& tag, TIFF* handle)
{
    const uint32_t number = static_cast<uint32_t>(tag.tag());
    const TIFFDataType type = privateFieldType(tag.dataType());
    const int bytes = tag.byteLength();
    if (bytes <= 0)
        return false;
    // TIFFSetField rejects a tag it has no definition for, so an unknown number is registered on
    // this handle before its values are set.
    if (!TIFFFindField(handle, number, TIFF_ANY)) {
        // libtiff copies the description; the name is a literal.
        static char fieldName[] = "PrivateTag";
        // The pass-count flag is 0 for ASCII and 1 for the rest. It settles which arguments
        // libtiff takes from the variable list, so it must agree with the two TIFFSetField calls
        // at the end: a string alone, or a count and a pointer.
        TIFFFieldInfo info = {number, TIFF_VARIABLE2, TIFF_VARIABLE2, type, FIELD_CUSTOM, 1,
                              static_cast<unsigned char>(type == TIFF_ASCII ? 0 : 1), fieldName};
        if (TIFFMergeFieldInfo(handle, &info, 1) != 0)
            return false;
    }
    // The extra zero byte ends an ASCII value that was stored without its terminator.
    std::vector<unsigned char> values(static_cast<std::size_t>(bytes) + 1, 0);
    if (!tag.getValues(values.data()))
        return false;
    if (type == TIFF_ASCII)
        return TIFFSetField(handle, number, reinterpret_cast<const char*>(values.data())) == 1;
    return TIFFSetField(handle, number, static_cast<uint32_t>(tag.count()), values.data()) == 1;
}

bool writeSampleRange(const TiffSampleRange& range, TIFF* handle)
{
    int minimum = 0, maximum = 0;
    range.getRange(minimum, maximum);
    return TIFFSetField(handle, TIFFTAG_MINSAMPLEVALUE, static_cast<uint16_t>(minimum)) == 1 &&
           TIFFSetField(handle, TIFFTAG_MAXSAMPLEVALUE, static_cast<uint16_t>(maximum)) == 1;
}

bool writeSampleFormat(const Imbra::FormatCodecSampleFormatProperty& format, TIFF* handle)
{
    // A format outside the three known ones is still written, as SAMPLEFORMAT_VOID, the tag's
    // value for untyped data.
    uint16_t value = SAMPLEFORMAT_VOID;
    switch (format.sampleFormat()) {
    case Imbra::FormatCodecSampleFormatProperty::UnsignedInteger: value = SAMPLEFORMAT_UINT; break;
    case Imbra::FormatCodecSampleFormatProperty::SignedInteger: value = SAMPLEFORMAT_INT; break;
    case Imbra::FormatCodecSampleFormatProperty::FloatingPoint: value = SAMPLEFORMAT_IEEEFP; break;
    default: break;
    }
    return TIFFSetField(handle, TIFFTAG_SAMPLEFORMAT, value) == 1;
}

// The no-data value travels as the "%f" text of the value in private tag 42113.
bool writeVoidData(const TiffVoidDataProperty& voidData, TIFF* handle)
{
    // The four value types meet in one double, which holds 16- and 32-bit integers and floats
    // exactly, so a single format string serves them all.
    double value = 0;
    switch (voidData.dataValueType()) {
    case Imbra::FormatCodecVoidDataProperty::Int16Value: {
        short v = 0;
        if (!voidData.getInt16Value(v))
            return false;
        value = v;
        break;
    }
    case Imbra::FormatCodecVoidDataProperty::Int32Value: {
        int v = 0;
        if (!voidData.getInt32Value(v))
            return false;
        value = v;
        break;
    }
    case Imbra::FormatCodecVoidDataProperty::FloatValue: {
        float v = 0;
        if (!voidData.getFloatValue(v))
            return false;
        value = v;
        break;
    }
    case Imbra::FormatCodecVoidDataProperty::DoubleValueType:
        if (!voidData.getDoubleValue(value))
            return false;
        break;
    default: return false;
    }
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%f", value);
    // snprintf returns the length it needed, so 256 or more means the text was cut. This happens
    // with very large doubles, whose "%f" form can pass 300 digits; they are refused rather than
    // written short.
    if (length <= 0 || length >= static_cast<int>(sizeof text))
        return false;
    TiffPrivateTag tag(42113, TIFF_ASCII);
    // The count includes the terminator: -9999 gives "-9999.000000", 12 characters, stored as 13
    // bytes.
    if (!tag.setValues(text, length + 1))
        return false;
    return writePrivateTag(tag, handle);
}

} // namespace

// A cast also matches classes derived from the one tested, so a new property class that derives
// from a class in this chain has to be tested before it.
bool writeTiffPropertyTags(const Imbra::FormatCodecPropertyInterface& property, TIFF* handle)
{
    if (!handle)
        return false;
    if (auto* p = dynamic_cast<const TiffCompression*>(&property))
        return writeCompression(*p, handle);
    if (auto* p = dynamic_cast<const TiffDataOrganization*>(&property))
        return writeDataOrganization(*p, handle);
    if (auto* p = dynamic_cast<const TiffDensity*>(&property))
        return writeDensity(*p, handle);
    // Only association type 0 has a tag to write; it marks the directory as a reduced-size version
    // of another image. Other types give false.
    if (auto* p = dynamic_cast<const TiffAssociation*>(&property))
        return p->associationType() == 0 && TIFFSetField(handle, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE) == 1;
    if (dynamic_cast<const TiffTransparency*>(&property)) {
        // The fourth sample is an alpha channel.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        return TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, 4) == 1 &&
               TIFFSetField(handle, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
    }
    if (auto* p = dynamic_cast<const TiffPhotometricInterpretation*>(&property))
        return TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, p->choice()) == 1;
    // The choice counts from 0 and the tag from 1: choice 0 is written as 1 (high bit first),
    // choice 1 as 2.
    if (auto* p = dynamic_cast<const TiffFillOrder*>(&property))
        return TIFFSetField(handle, TIFFTAG_FILLORDER, p->choice() + 1) == 1;
    if (auto* p = dynamic_cast<const TiffGrayResponseCurve*>(&property))
        return writeGrayResponse(*p, handle);
    if (auto* p = dynamic_cast<const TiffText*>(&property))
        return writeText(*p, handle);
    if (auto* p = dynamic_cast<const TiffPrivateTag*>(&property))
        return writePrivateTag(*p, handle);
    if (auto* p = dynamic_cast<const TiffSampleRange*>(&property))
        return writeSampleRange(*p, handle);
    if (auto* p = dynamic_cast<const Imbra::FormatCodecSampleFormatProperty*>(&property))
        return writeSampleFormat(*p, handle);
    if (auto* p = dynamic_cast<const TiffVoidDataProperty*>(&property))
        return writeVoidData(*p, handle);
    return false;
}
