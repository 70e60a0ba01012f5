/*
 * Decides which directories of a TIFF file can be read as images, and creates the objects that
 * read and write such files. directoryImages judges one directory from its tags alone and gives
 * either a count of images or a reason for refusal. fileImages adds these up over the file,
 * isDecodableFile turns the sum into an answer, and refusedLayout brings out the reason. The geo
 * data directory is shared by all codec objects and guarded by one mutex.
 */
#include "codecs/tiff/TiffFormatCodec.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffRawDirectory.h"
#include "codecs/tiff/TiffReadFile.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "codecs/tiff/TiffWriteFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const TiffFormatCodec::versionText = ",6,0,1,5,106,27,TiffFormatCodec,IMBRAFORGEBUILD";

namespace {

// These numbers are passed to loadResourceString, so they have to stay in step with the string
// resources.
enum MessageId {
    kFormatName = 14100,
    kFormatDescription = 14101,
    kFormatNotes = 14102,
    kExtensionTif = 14103,
    kExtensionTiff = 14104
};

// The class-wide geo data directory; written only before codecs are used.
StringBuffer& geoDataDirectoryText()
{
    // Built on first use, so it is ready however early another static object asks for it. The
    // reference itself is unguarded: callers hold geoDataDirectoryMutex() while they use it.
    static StringBuffer text;
    return text;
}

std::mutex& geoDataDirectoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// 536870912 bytes, the 512 MB named in the refusal. A strip of exactly this size still passes.
constexpr int64_t kBigStripBytes = 0x20000000;

} // namespace

// Rounds a pixel's bits up to the next data type: 12 bits give SixteenBit, 24-bit RGB gives
// ThirtyTwoBit, and anything above 32 gives SixtyFourBit.
int tiffDataTypeOfBits(int bits)
{
    if (bits <= 1)
        return DataModel::OneBit;
    if (bits <= 8)
        return DataModel::EightBit;
    if (bits <= 16)
        return DataModel::SixteenBit;
    if (bits <= 32)
        return DataModel::ThirtyTwoBit;
    return DataModel::SixtyFourBit;
}

// Bytes of a decoded row, padded to a multiple of 8. Ten pixels take 8 bytes as OneBit, 16 as
// EightBit, 24 as SixteenBit and 40 as ThirtyTwoBit. Wider types are multiples of 8 already and
// need no rounding. The width is 64-bit so that the products do not overflow for any 32-bit image
// width.
int64_t tiffRowBytes(int64_t width, int dataType)
{
    switch (dataType) {
    case DataModel::OneBit: return ((width + 7) / 8 + 7) & ~int64_t(7);
    case DataModel::EightBit: return (width + 7) & ~int64_t(7);
    case DataModel::SixteenBit: return (2 * width + 7) & ~int64_t(7);
    case DataModel::ThirtyTwoBit: return (4 * width + 7) & ~int64_t(7);
    case DataModel::SixtyFourBit: return 8 * width;
    default: return 16 * width;
    }
}

namespace {

// An unlisted value is given by its number, so a refusal still tells what the file holds.
std::string photometricText(int photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "min-is-white";
    case PHOTOMETRIC_MINISBLACK: return "min-is-black";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_SEPARATED: return "separated";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: case PHOTOMETRIC_ICCLAB: case PHOTOMETRIC_ITULAB: return "CIE L*a*b*";
    case PHOTOMETRIC_LOGL: return "LogL";
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    default: return "photometric interpretation " + std::to_string(photometric);
    }
}

// directoryImages turns SAMPLEFORMAT_VOID into unsigned before it asks for a text, so that value
// does not reach the default.
std::string sampleFormatText(int format)
{
    switch (format) {
    case SAMPLEFORMAT_UINT: return "unsigned";
    case SAMPLEFORMAT_INT: return "signed";
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    default: return "complex";
    }
}

// "16 bits a sample, signed" or "3 samples of 16 bits, unsigned, RGB".
std::string samplesText(int samples, int bits, int format, int photometric)
{
    // With one sample the photometric interpretation is left out.
    if (samples == 1)
        return std::to_string(bits) + " bits a sample, " + sampleFormatText(format);
    return std::to_string(samples) + " samples of " + std::to_string(bits) + " bits, " + sampleFormatText(format) +
           ", " + photometricText(photometric);
}

// Sets the reason alone; a caller that needs more, such as the bandList mark, adds it to the
// result.
TiffDirectoryImages refused(std::string why)
{
    TiffDirectoryImages images;
    images.refusal = std::move(why);
    return images;
}

} // namespace

// The checks run in order and the first that fails supplies the reason, so moving one changes what
// is reported for a file with several obstacles. The handle must still have the directory of these
// fields selected, because the old subfile type is read through it.
TiffDirectoryImages directoryImages(TIFF* handle, const TiffDirectory& fields, bool includeReduced,
                                    bool patentDecoding)
{
    const int compression = fields.compression;
    // Old-style JPEG is refused whatever the patent setting; LZW depends on it.
    if (compression == COMPRESSION_OJPEG)
        return refused("old-style JPEG compression");
    if (compression == COMPRESSION_LZW && !patentDecoding)
        return refused("LZW compression, while patented decoding is off");

    const int bits = fields.bitsPerSample, samples = fields.samplesPerPixel, photometric = fields.photometric;
    // Untyped samples are treated as unsigned here, while the fields keep the stored value.
    const int format = fields.sampleFormat == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : fields.sampleFormat;
    const bool tiled = fields.tiled;

    // Images without pixels are damaged, whatever their other tags say.
    const uint32_t width = fields.width, length = fields.length;
    if (width == 0 || length == 0 || bits == 0 || samples == 0)
        return refused("no pixels (a size, bit depth or sample count of 0)");

    // Such a page is marked with bandList, which makes fileImages stop and isDecodableFile answer
    // NotThisFormat. Pages of three 8-bit samples are exempt and go on through the checks as
    // ordinary images.
    if (fields.separatePlanes() && samples >= 2 && fields.bandListDescription) {
        if (!(samples == 3 && bits == 8)) {
            TiffDirectoryImages images = refused("a page of a band-separated multi-band file");
            images.bandList = true;
            return images;
        }
    }

    // Photometric values from 2 up are those beyond the two grey ones. Of these, only 8-bit RGB
    // with three or four samples is let through for this producer.
    if (samples >= 2 && photometric >= 2 && fields.fromBandListProducer) {
        if (!(photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4) && bits == 8))
            return refused(samplesText(samples, bits, format, photometric) +
                           ", from a producer whose extra samples cannot be told apart");
    }

    const int extraCount = fields.extraSamples();
    int64_t stripBytes = 0;
    // Tiled images keep stripBytes at 0, so the strip limit further down does not touch them.
    if (!tiled) {
        int64_t bitsPerPixel = bits;
        // Colour pixels count their samples without the extra ones, grey pixels a single sample.
        // RGB with one extra 8-bit sample gives 8 * (4 - 1) = 24 bits, which is stored as 32.
        if (photometric > PHOTOMETRIC_MINISBLACK)
            bitsPerPixel = int64_t(bits) * (int64_t(samples) - extraCount);
        // An absent RowsPerStrip reads as a huge default, so the image's length caps it.
        const int64_t rows = std::min<int64_t>(fields.rowsPerStrip, length);
        // Bits and samples can each reach 65535, whose product does not fit an int; the clamp
        // keeps the cast from changing its sign.
        const int dataType = tiffDataTypeOfBits(bitsPerPixel > INT32_MAX ? INT32_MAX : static_cast<int>(bitsPerPixel));
        stripBytes = tiffRowBytes(width, dataType) * rows;
    }

    // fileImages passes false at first, and true once it has found no full-resolution image.
    if (!includeReduced) {
        const uint32_t newSubfile = fields.subfileType;
        if (newSubfile == 0xFFFFFFFFu) {
            // libtiff does not keep the old subfile type; it is read from the directory.
            std::vector<uint16_t> subfile;
            if (readRawShortTag(handle, TIFFTAG_OSUBFILETYPE, 1, subfile) && !subfile.empty()
                && subfile[0] == OFILETYPE_REDUCEDIMAGE)
                return refused("a reduced-resolution image");
        } else if (newSubfile & FILETYPE_REDUCEDIMAGE) {
            // The value is a set of flags, so the bit is tested rather than the whole number: 5, a
            // reduced image that is also a mask, is refused as well.
            return refused("a reduced-resolution image");
        }
    }

    // Depths of 2 to 7 bits pass only as one lone sample. Of those, the count below accepts just 2
    // and 4.
    if (bits >= 2 && bits <= 7 && (samples != 1 || extraCount != 0))
        return refused(samples == 1 ? std::to_string(bits) + " bits a sample with extra samples"
                                    : samplesText(samples, bits, format, photometric));

    // Known interpretations that are not listed here, such as CIE L*a*b* or a transparency mask,
    // are refused by name.
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: case PHOTOMETRIC_MINISBLACK: case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE: case PHOTOMETRIC_SEPARATED: case PHOTOMETRIC_YCBCR:
        break;
    default:
        return refused(photometricText(photometric));
    }

    // Grey directories give one image for each sample, colour directories one image for the whole
    // pixel.
    const bool grey = photometric <= PHOTOMETRIC_MINISBLACK;
    int count = 0;
    if (samples == 1) {
        // Samples of other widths are packed across bytes in a way the row
        // iterators do not unpack.
        if (format == SAMPLEFORMAT_UINT && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16))
            count = 1;
        else if (format == SAMPLEFORMAT_INT && bits == 16)
            count = 1;
        else if ((format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_IEEEFP) && bits == 32)
            count = 1;
    } else if ((samples == 3 || samples == 4) && bits == 8 && format == SAMPLEFORMAT_UINT) {
        // Three 8-bit samples make three images when grey, but one image when RGB.
        count = grey ? samples : 1;
    } else if (samples >= 2 && (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT && grey) {
        // Reached by grey layouts the branch above does not take: two 16-bit samples make two
        // images, five 8-bit samples make five. Colour with five samples stays at 0 and is
        // refused.
        count = samples;
    }
    // A count still at 0 means no branch accepted the mix of samples, bits, format and
    // interpretation.
    if (count == 0)
        return refused(samplesText(samples, bits, format, photometric));


    TiffDirectoryImages images;
    // An RGB strip 20000 pixels wide takes 80000 bytes a row, so 6710 rows (536800000 bytes) pass
    // and 6711 (536880000 bytes) exceed the limit.
    if (stripBytes > kBigStripBytes) {
        const bool plainRgb =
            photometric == PHOTOMETRIC_RGB && (compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS);
        // The compression range takes in uncompressed data and the CCITT codings, whose values run
        // from 1 to 4.
        const bool bilevel = bits == 1 && compression >= COMPRESSION_NONE && compression <= COMPRESSION_CCITTFAX4;
        if (!plainRgb && !bilevel)
            return refused("a strip of " + std::to_string(stripBytes) + " bytes (above 512 MB) in compression " +
                           std::to_string(compression));
        // Both kinds let through have a count of 1 already: one-bit images are accepted with a
        // single sample only, and RGB is never split by sample.
        images.count = 1;
        return images;
    }
    images.count = count;
    return images;
}

// --- the codec

TiffFormatCodec::TiffFormatCodec(int patentFlag)
    : patentedDecoding_(patentFlag > 0), patentedEncoding_(patentFlag == 2)
{
    silenceTiffLibrary();
}

void TiffFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void TiffFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int TiffFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool TiffFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool TiffFormatCodec::hasWeakSignature() const { return false; }
bool TiffFormatCodec::usesCompanionFiles() const { return false; }
bool TiffFormatCodec::reservedQuery() const { return false; }
// Accepts every kind from 0 up to StreamAccess, so it relies on the order of those constants.
bool TiffFormatCodec::supportsAccess(int kind) const { return kind >= 0 && kind <= StreamAccess; }

bool TiffFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    return tiffCodecSupportsProperty(id, name);
}

int TiffFormatCodec::numberOfExtensions() const { return 2; }

void TiffFormatCodec::extension(int index, StringBuffer& out) const
{
    // Index 1 gives the second extension; any other index, even one out of range, gives the first.
    loadResourceString(index == 1 ? kExtensionTiff : kExtensionTif, out);
}

bool TiffFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool TiffFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void TiffFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability TiffFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    // Asks for a real file path of at least two characters before anything is opened.
    if (file.path().length() <= 1 || file.type() != FileSpecifier::FilePath)
        return NotThisFormat;
    const TiffHandle handle = openTiffPath(file);
    if (!handle)
        return NotThisFormat;
    const FileImages images = fileImages(handle.get());
    // Tested before the count, because fileImages may have counted images on earlier pages before
    // it met the band page.
    if (images.bandList)
        return NotThisFormat;
    // A file that opens as TIFF but yields no image is NotDecodable rather than NotThisFormat;
    // refusedLayout relies on that difference.
    return images.count > 0 ? Decodable : NotDecodable;
}

// Gives a reason only for files that isDecodableFile calls NotDecodable. The file is opened a
// second time here, and if that fails the answer is false with the text left as it was.
bool TiffFormatCodec::refusedLayout(const FileSpecifier& file, std::string& why) const
{
    if (isDecodableFile(file, nullptr) != NotDecodable)
        return false;
    const TiffHandle handle = openTiffPath(file);
    if (!handle)
        return false;
    const std::string refusal = fileImages(handle.get()).refusal;
    // The refusal is empty only when not even directory 0 could be read, since a directory without
    // images otherwise brings a reason.
    why = refusal.empty() ? "no image directory that can be read" : refusal;
    return true;
}

TiffFormatCodec::FileImages TiffFormatCodec::fileImages(TIFF* handle) const
{
    FileImages images;
    TiffDirectory fields;
    // Directories are tried from 0 until one cannot be selected. A refused directory does not end
    // the loop: it adds nothing, and the next one is still counted.
    for (int directory = 0; fields.read(handle, directory); ++directory) {
        const TiffDirectoryImages found = directoryImages(handle, fields, false, patentedDecoding_);
        if (found.count > 0) {
            images.count += found.count;
        } else if (found.bandList) {
            // One band page settles the matter for the whole file, so the remaining directories
            // are not read.
            images.bandList = true;
            return images;
        }
    }
    // A file of reduced-resolution images only is read at the resolutions it has.
    if (images.count == 0) {
        // A file with one full image and two reduced ones counts 1 and does not get here; a file
        // of three reduced images counts 0 above and 3 here.
        for (int directory = 0; fields.read(handle, directory); ++directory) {
            const TiffDirectoryImages found = directoryImages(handle, fields, true, patentedDecoding_);
            images.count += found.count;
            // Only the first directory's reason is kept. It may be set although later directories
            // gave images, so the count has to be looked at before the refusal.
            if (directory == 0)
                images.refusal = found.refusal;
        }
    }
    return images;
}

bool TiffFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    // Both sides must lie between 1 and 2147483646, one less than the largest int.
    if (size.width < 1 || size.width > 0x7FFFFFFE || size.height < 1 || size.height > 0x7FFFFFFE)
        return false;
    struct Row { int kind, dataType, format; };
    static const Row rows[] = {
        {DataModel::KindBitonal, DataModel::OneBit, DataModel::UnsignedInteger},
        {DataModel::KindGray, DataModel::EightBit, DataModel::UnsignedInteger},
        {DataModel::KindPalette, DataModel::EightBit, DataModel::UnsignedInteger},
        {DataModel::KindRgb, DataModel::ThirtyTwoBit, DataModel::UnsignedInteger},
        {DataModel::KindGeneric, DataModel::SixteenBit, DataModel::UnsignedInteger},
        {DataModel::KindGeneric, DataModel::ThirtyTwoBit, DataModel::Float},
        {DataModel::KindGeneric, DataModel::SixteenBit, DataModel::SignedInteger},
        {DataModel::KindGeneric, DataModel::ThirtyTwoBit, DataModel::SignedInteger},
    };
    // Kind, data type and sample format must all match one row. Sixteen-bit unsigned samples, for
    // example, are accepted as KindGeneric but not as KindGray.
    for (const Row& row : rows)
        if (model.dataModelType() == row.kind && model.dataType() == row.dataType && model.sampleFormat() == row.format)
            return true;
    return false;
}

ReadImageFileInterface* TiffFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<TiffReadFile>(this, file, resolver);
}

ReadImageFileInterface* TiffFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Goes through the overload above with no resolver, so both ways of opening a path share one
    // route.
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* TiffFormatCodec::newWriteImageFile() const { return new TiffWriteFile(this); }

ReadImageFileInterface* TiffFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* TiffFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnStream<TiffReadFile>(this, stream);
}

// Writing to a stream is not offered: the answer is null, and the caller has to check for it.
WriteImageFileInterface* TiffFormatCodec::newWriteImageFile(DataStreamInterface*) const { return nullptr; }

bool TiffFormatCodec::propertyName(int kind, StringBuffer& out) const { return tiffCodecPropertyName(kind, out); }

// Turns the two flags back into the constructor's number. Encoding needs exactly 2 there, so a
// flag of 3 comes back as 1, and negative flags come back as 0.
int TiffFormatCodec::patentMode() const
{
    if (patentedEncoding_)
        return 2;
    return patentedDecoding_ ? 1 : 0;
}

void TiffFormatCodec::privateTagName(int tag, StringBuffer& out) { privateTagPropertyName(tag, out); }

void TiffFormatCodec::setGeoDataDirectory(const StringBuffer& directory)
{
    // The setting belongs to the class, so a new value replaces the old one for all codec objects.
    std::lock_guard<std::mutex> hold(geoDataDirectoryMutex());
    geoDataDirectoryText().assign(directory);
}

void TiffFormatCodec::geoDataDirectory(StringBuffer& out)
{
    // Takes the same mutex as the setter, so the text cannot change while it is being assigned to
    // the caller's buffer.
    std::lock_guard<std::mutex> hold(geoDataDirectoryMutex());
    out.assign(geoDataDirectoryText());
}
