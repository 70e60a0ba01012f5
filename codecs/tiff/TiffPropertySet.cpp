/*
 * Turns the current directory of an open TIFF handle into a set of typed property objects. One
 * long pass reads the tags and adds a property where they call for one; compression, data
 * organization and association are added for every handle that is not null. Values read early
 * steer later steps: bits, samples and photometric decide the colour class, which admits the fill
 * order and the gray response, and the sample format decides how the no-data value is stored. A
 * second function appends a byte-order text to a set and takes its wording from a message loader.
 */
#include "codecs/tiff/TiffPropertySet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffRawDirectory.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// The private tag that holds the no-data value as text.
constexpr int kNoDataTag = 42113;

// Set by the photometric step and read further down: BilevelGrey admits the fill order, Grey the
// gray response curve. A one-bit palette image stays OtherColour and gets neither.
enum ColourClass { BilevelGrey, Grey, OtherColour };

// Answers false and leaves out untouched when the tag is absent or its pointer is null. An empty
// text still counts as present.
bool textTag(TIFF* handle, uint32_t tag, AsciiStringBuffer& out)
{
    const char* text = nullptr;
    if (!TIFFGetField(handle, tag, &text) || !text)
        return false;
    out.setString(text);
    return true;
}

} // namespace

// Answers a newly allocated set, which the caller has to release; a null handle gives an empty
// set, not a null pointer.
TiffFormatCodecPropertySetIterator* buildTiffPropertySet(TIFF* handle, bool patentedDecoding)
{
    TiffFormatCodecPropertySetIterator* set = new TiffFormatCodecPropertySetIterator();
    if (!handle)
        return set;

    // TIFFGetField leaves its arguments alone when a tag is absent, so these initial values are
    // the fallbacks. A missing photometric stays 0 and is handled as grey.
    uint16_t bits = 1, samples = 1, photometric = 0, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(handle, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    const bool greyPhotometric = photometric <= PHOTOMETRIC_MINISBLACK;
    // Extra samples don't count as colour: RGB with 4 samples of 8 bits, one of them extra, gives
    // (4 - 1) * 8 = 24. Without an ExtraSamples tag the same pixel gives 32.
    const int bitsPerPixel = greyPhotometric ? bits : (int(samples) - int(extraCount)) * bits;

    // 1. density
    uint16_t resolutionUnit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(handle, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
    const int unit = resolutionUnit == RESUNIT_NONE ? 0 : resolutionUnit == RESUNIT_CENTIMETER ? 1 : 2;
    float xResolution = 0, yResolution = 0;
    // Density needs both resolutions; one alone adds nothing.
    if (TIFFGetField(handle, TIFFTAG_XRESOLUTION, &xResolution) && TIFFGetField(handle, TIFFTAG_YRESOLUTION, &yResolution)) {
        TiffDensity density(1.0, 1.0, unit);
        density.setDensity(xResolution, yResolution);
        set->add(&density);
    }

    // 2. transparency
    if (bitsPerPixel >= 24) {
        bool alpha;
        // At 24 colour bits the single extra sample must be of unspecified or unassociated type,
        // so associated alpha doesn't count. Any other depth, such as 32 bits without an
        // ExtraSamples tag, needs four samples and RGB, which keeps four-sample CMYK out.
        if (bitsPerPixel == 24 && extraCount == 1)
            alpha = extraTypes && (extraTypes[0] == EXTRASAMPLE_UNSPECIFIED || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
        else
            alpha = samples == 4 && photometric == PHOTOMETRIC_RGB;
        if (alpha) {
            const TiffTransparency transparency;
            set->add(&transparency);
        }
    }

    // 3. photometric, or the two colours of a bilevel palette
    ColourClass colourClass = OtherColour;
    if (greyPhotometric) {
        const TiffPhotometricInterpretation interpretation(photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0);
        set->add(&interpretation);
        colourClass = bits == 1 ? BilevelGrey : Grey;
    } else if (photometric == PHOTOMETRIC_PALETTE && bits == 1) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(handle, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
            FormatCodecColorProperty colour(FormatCodecColorProperty::BackgroundColor);
            // One bit per sample means a colour map of 1 << 1 = 2 entries, so the loop stays
            // inside the arrays, which belong to the handle. Entry 0 becomes the background, entry
            // 1 the foreground.
            for (int entry = 0; entry < 2; ++entry) {
                ImagePixel pixel(DataModel::Rgba);
                uint8_t* bytes = pixel.value();
                bytes[0] = static_cast<unsigned char>(red[entry] & 0xFF);
                bytes[1] = static_cast<unsigned char>(green[entry] & 0xFF);
                bytes[2] = static_cast<unsigned char>(blue[entry] & 0xFF);
                bytes[3] = 255;
                colour.setColor(pixel, 0, entry == 0 ? FormatCodecColorProperty::BackgroundColor
                                                     : FormatCodecColorProperty::ForegroundColor);
                set->add(&colour);
            }
        }
    }

    // 4. compression
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &compression);
    {
        const TiffCompression property(bitsPerPixel, photometric, samples, tiffCompressionKindOfTag(compression), 0,
                                       patentedDecoding);
        set->add(&property);
    }

    // 5. data organization
    {
        uint32_t length = 0, rowsPerStrip = 0, tileWidth = 0, tileLength = 0;
        TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &length);
        const bool tiled = TIFFGetField(handle, TIFFTAG_TILEWIDTH, &tileWidth) != 0;
        const bool hasStrips = TIFFGetField(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 0;
        // Strips are reported only if one strip is shorter than the image: 16 rows of 100 give
        // Strips, while 100 of 100, or a missing or zero value, stay OneStrip.
        int organization = TiffDataOrganization::OneStrip;
        if (tiled)
            organization = TiffDataOrganization::Tiles;
        else if (hasStrips && rowsPerStrip > 0 && rowsPerStrip < length)
            organization = TiffDataOrganization::Strips;
        TiffDataOrganization property(organization, 16);
        if (organization == TiffDataOrganization::Tiles) {
            TIFFGetField(handle, TIFFTAG_TILELENGTH, &tileLength);
            // The qualified call bypasses the override in TiffDataOrganization, which is meant for
            // square tiles, so that a stored 256 by 128 layout can be reported as it is.
            property.FormatCodecDataOrganization::setTileSize(static_cast<int>(tileWidth), static_cast<int>(tileLength));
        } else if (organization == TiffDataOrganization::Strips) {
            property.setStripRows(static_cast<int>(rowsPerStrip));
        }
        set->add(&property);
    }

    // 6. fill order
    if (colourClass == BilevelGrey) {
        TiffFillOrder fillOrder;
        uint16_t order = FILLORDER_MSB2LSB;
        // The choice is the tag value minus one, so LSB2MSB, value 2, is choice 1. Otherwise the
        // property keeps its initial choice.
        if (TIFFGetField(handle, TIFFTAG_FILLORDER, &order) && order == FILLORDER_LSB2MSB)
            fillOrder.setChoice(1);
        set->add(&fillOrder);
    }

    // 7. texts
    {
        struct TextTag { uint32_t tag; int kind; };
        static const TextTag tags[] = {
            {TIFFTAG_ARTIST, TiffProperty::ArtistKind}, {TIFFTAG_COPYRIGHT, TiffProperty::CopyrightKind},
            {TIFFTAG_HOSTCOMPUTER, TiffProperty::HostComputerKind},
            {TIFFTAG_IMAGEDESCRIPTION, TiffProperty::ImageDescriptionKind}, {TIFFTAG_MAKE, TiffProperty::MakeKind},
            {TIFFTAG_MODEL, TiffProperty::ModelKind}, {TIFFTAG_SOFTWARE, TiffProperty::SoftwareKind},
            {TIFFTAG_DATETIME, TiffProperty::DateTimeKind}};
        for (const TextTag& entry : tags) {
            AsciiStringBuffer text;
            if (textTag(handle, entry.tag, text)) {
                const TiffText property(entry.kind, &text);
                set->add(&property);
            }
        }
    }

    // 8. gray response: libtiff does not keep the curve, so it is read from
    // the directory, and only as many entries as the tag holds are copied.
    if (colourClass == Grey) {
        // A curve has one entry per grey level: 8 bits ask for 1 << 8 = 256. The cap at 65536 also
        // keeps the shift in range for deeper samples.
        const uint32_t wanted = bits < 16 ? 1u << bits : 65536u;
        std::vector<uint16_t> entries;
        if (readRawShortTag(handle, TIFFTAG_GRAYRESPONSECURVE, wanted, entries) && !entries.empty()) {
            std::vector<uint16_t> unit;
            // A missing unit counts as 2, hundredths. Units 1 to 5 select the powers of ten from
            // 10 to 100000; any other value passes a divisor of 0.
            const uint16_t unitTag = readRawShortTag(handle, TIFFTAG_GRAYRESPONSEUNIT, 1, unit) && !unit.empty()
                                         ? unit[0] : 2;
            static const int divisors[6] = {0, 10, 100, 1000, 10000, 100000};
            TiffGrayResponseCurve curve;
            curve.setResponse(static_cast<int>(entries.size()), entries.data(),
                              unitTag >= 1 && unitTag <= 5 ? divisors[unitTag] : 0);
            set->add(&curve);
        }
    }

    // 9. sample range
    {
        uint16_t minimum = 0, maximum = 0;
        if (TIFFGetField(handle, TIFFTAG_MINSAMPLEVALUE, &minimum) && TIFFGetField(handle, TIFFTAG_MAXSAMPLEVALUE, &maximum)) {
            TiffSampleRange range;
            range.setRange(minimum, maximum);
            set->add(&range);
        }
    }

    // 10. sample format
    uint16_t format = 0;
    const bool hasFormat = TIFFGetField(handle, TIFFTAG_SAMPLEFORMAT, &format) != 0;
    {
        int value = -1;
        // A missing tag means unsigned integer. Formats not listed here, such as the complex ones,
        // leave -1 and add no property.
        if (!hasFormat || format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID)
            value = 0;
        else if (format == SAMPLEFORMAT_INT)
            value = 1;
        else if (format == SAMPLEFORMAT_IEEEFP)
            value = 2;
        if (value >= 0) {
            const TiffSampleFormatProperty property(value);
            set->add(&property);
        }
    }

    // 11. no-data value
    {
        StringBuffer name;
        privateTagPropertyName(kNoDataTag, name);
        const std::unique_ptr<TiffPrivateTag> tag(readPrivateTag(handle, name));
        if (tag && tag->dataType() == TIFF_ASCII && tag->count() > 0) {
            // The buffer is sized by the tag's byte length, and std::string supplies the
            // terminator atof needs even if the stored text has none. Text that doesn't start with
            // a number reads as 0.
            std::string text(static_cast<size_t>(tag->byteLength()), '\0');
            tag->getValues(&text[0]);
            const double value = std::atof(text.c_str());
            TiffVoidDataProperty property;
            bool added = true;
            if (hasFormat && format == SAMPLEFORMAT_INT && bits == 16) {
                property.setValueType(FormatCodecVoidDataProperty::Int16Value);
                const double truncated = std::trunc(value);
                // The 9.2e18 bound lies just below the int64_t limit, so the cast is defined;
                // larger values, infinities and NaN become 0. The low 16 bits are then kept: -9999
                // becomes 55537 and, as a short, -9999 again.
                const int64_t whole = std::isfinite(truncated) && std::fabs(truncated) < 9.2e18
                                          ? static_cast<int64_t>(truncated) : 0;
                property.setInt16Value(static_cast<short>(static_cast<uint16_t>(whole & 0xFFFF)));
            } else if (hasFormat && format == SAMPLEFORMAT_INT && bits == 32) {
                property.setValueType(FormatCodecVoidDataProperty::Int32Value);
                const double truncated = std::trunc(value);
                // The test follows truncation, so 2147483647.9 still fits as 2147483647. Values
                // out of range become 0 instead of wrapping as in the 16-bit case.
                const bool fits = std::isfinite(truncated) && truncated >= INT32_MIN && truncated <= INT32_MAX;
                property.setInt32Value(fits ? static_cast<int>(truncated) : 0);
            } else if (hasFormat && format == SAMPLEFORMAT_IEEEFP) {
                property.setValueType(FormatCodecVoidDataProperty::FloatValue);
                property.setFloatValue(static_cast<float>(value));
            } else {
                // Unsigned samples, files without a SampleFormat tag and signed samples of other
                // widths get no no-data property.
                added = false;
            }
            if (added)
                set->add(&property);
        }
    }

    // 12. page information
    {
        AsciiStringBuffer documentName, pageName;
        const bool hasDocument = textTag(handle, TIFFTAG_DOCUMENTNAME, documentName);
        const bool hasPage = textTag(handle, TIFFTAG_PAGENAME, pageName);
        // 0xFFFF turns into -1 in the int16_t casts below, which marks an absent page number or
        // count.
        uint16_t page = 0xFFFF, pages = 0xFFFF;
        const bool hasNumber = TIFFGetField(handle, TIFFTAG_PAGENUMBER, &page, &pages) != 0;
        float x = 0, y = 0;
        TIFFGetField(handle, TIFFTAG_XPOSITION, &x);
        TIFFGetField(handle, TIFFTAG_YPOSITION, &y);
        // A position alone doesn't add the property; it only accompanies a name or a page number,
        // and reads 0 when absent.
        if (hasNumber || hasDocument || hasPage) {
            const double dx = x, dy = y;
            const TiffPageInformation information(&documentName, &pageName, static_cast<int16_t>(page),
                                                  static_cast<int16_t>(pages), &dx, &dy);
            set->add(&information);
        }
    }

    // 13. association
    {
        uint32_t subfile = 0;
        TIFFGetFieldDefaulted(handle, TIFFTAG_SUBFILETYPE, &subfile);
        int type = 2;
        // The reduced-image bit wins over the page bit, and type 2 is left for a mask that isn't a
        // page: subfile 0 or 2 gives 1, 1 or 5 gives 0, 4 gives 2.
        if (subfile & FILETYPE_REDUCEDIMAGE)
            type = 0;
        else if ((subfile & FILETYPE_PAGE) || !(subfile & FILETYPE_MASK))
            type = 1;
        const TiffAssociation association(type);
        set->add(&association);
    }
    return set;
}

// The foreign message is chosen when the file's byte order differs from that of the host. The
// handle must therefore still be open.
void addTiffByteOrderText(TiffFormatCodecPropertySetIterator& set, TIFF* handle, int foreignId, int nativeId,
                          bool (*loadMessage)(int id, StringBuffer& out))
{
    StringBuffer order;
    loadMessage(TIFFIsByteSwapped(handle) ? foreignId : nativeId, order);
    // The byte-order text is a message text, not a tag's single-byte text.
    const TiffText text(TiffProperty::ByteOrderKind, nullptr);
    // The text is set on the object add returns, not on the local one. The cast requires that
    // object to be a TiffText.
    TiffText* added = static_cast<TiffText*>(set.add(&text));
    // Calling the base version avoids the override in TiffText, which takes single-byte text only
    // and could refuse a translated message.
    added->FormatCodecStringProperty::setValue(order);
}
