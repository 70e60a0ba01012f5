#include "codecs/tiff/TiffFormatCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <geotiff/xtiffio.h>

#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffRawDirectory.h"
#include "codecs/tiff/TiffReadFile.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "codecs/tiff/TiffWriteFile.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const TiffFormatCodec::versionText = ",6,0,1,5,106,27,TiffFormatCodec,IMBRAFORGEBUILD";

namespace {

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
    static StringBuffer text;
    return text;
}

std::mutex& geoDataDirectoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The text that marks a page of a band-separated multi-band file.
const char kBandListText[] = "{\n  bandList = \n";
// Pages written by this producer carry extra samples the codec cannot tell apart.
const char kProducerSoftware[] = "Copyright 1991 - 1999 by ERDAS, Inc";

constexpr int64_t kBigStripBytes = 0x20000000;

} // namespace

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

int countDirectoryImages(TIFF* file, int directory, bool includeReduced, bool patentDecoding, bool& bandList)
{
    bandList = false;
    if (!file || directory < 0 || !TIFFSetDirectory(file, static_cast<tdir_t>(directory)))
        return 0;

    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_OJPEG)
        return 0;
    if (compression == COMPRESSION_LZW && !patentDecoding)
        return 0;

    uint16_t bits = 1, samples = 1, photometric = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(file, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &photometric);
    if (!TIFFGetField(file, TIFFTAG_SAMPLEFORMAT, &format))
        format = SAMPLEFORMAT_UINT;
    if (format == SAMPLEFORMAT_VOID)
        format = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(file, TIFFTAG_PLANARCONFIG, &planar))
        planar = PLANARCONFIG_CONTIG;
    const bool tiled = TIFFIsTiled(file) != 0;

    // Images without pixels are damaged, whatever their other tags say.
    uint32_t width = 0, length = 0;
    TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file, TIFFTAG_IMAGELENGTH, &length);
    if (width == 0 || length == 0 || bits == 0 || samples == 0)
        return 0;

    const char* description = nullptr;
    if (planar == PLANARCONFIG_SEPARATE && samples >= 2 && TIFFGetField(file, TIFFTAG_IMAGEDESCRIPTION, &description)
        && description && std::strncmp(description, kBandListText, 16) == 0) {
        if (!(samples == 3 && bits == 8)) {
            bandList = true;
            return 0;
        }
    }

    const char* software = nullptr;
    if (samples >= 2 && photometric >= 2 && TIFFGetField(file, TIFFTAG_SOFTWARE, &software) && software
        && std::strstr(software, kProducerSoftware)) {
        if (!(photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4) && bits == 8))
            return 0;
    }

    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(file, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);

    int64_t stripBytes = 0;
    if (!tiled) {
        int64_t bitsPerPixel = bits;
        if (photometric > PHOTOMETRIC_MINISBLACK)
            bitsPerPixel = int64_t(bits) * (int64_t(samples) - extraCount);
        uint32_t rowsPerStrip = length;
        TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const int64_t rows = std::min<int64_t>(rowsPerStrip, length);
        const int dataType = tiffDataTypeOfBits(bitsPerPixel > INT32_MAX ? INT32_MAX : static_cast<int>(bitsPerPixel));
        stripBytes = tiffRowBytes(width, dataType) * rows;
    }

    if (!includeReduced) {
        uint32_t newSubfile = 0;
        TIFFGetField(file, TIFFTAG_SUBFILETYPE, &newSubfile);
        if (newSubfile == 0xFFFFFFFFu) {
            // libtiff does not keep the old subfile type; it is read from the directory.
            std::vector<uint16_t> subfile;
            if (readRawShortTag(file, TIFFTAG_OSUBFILETYPE, 1, subfile) && !subfile.empty()
                && subfile[0] == OFILETYPE_REDUCEDIMAGE)
                return 0;
        } else if (newSubfile & FILETYPE_REDUCEDIMAGE) {
            return 0;
        }
    }

    if (bits >= 2 && bits <= 7 && (samples != 1 || extraCount != 0))
        return 0;

    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: case PHOTOMETRIC_MINISBLACK: case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE: case PHOTOMETRIC_SEPARATED: case PHOTOMETRIC_YCBCR:
        break;
    default:
        return 0;
    }

    const bool grey = photometric <= PHOTOMETRIC_MINISBLACK;
    int count = 0;
    if (samples == 1) {
        if (format == SAMPLEFORMAT_UINT && bits >= 1 && bits <= 16)
            count = 1;
        else if (format == SAMPLEFORMAT_INT && bits == 16)
            count = 1;
        else if ((format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_IEEEFP) && bits == 32)
            count = 1;
    } else if ((samples == 3 || samples == 4) && bits == 8 && format == SAMPLEFORMAT_UINT) {
        count = grey ? samples : 1;
    } else if (samples >= 2 && (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT && grey) {
        count = samples;
    }
    if (count == 0)
        return 0;

    if (tiled && (bits == 16 || format == SAMPLEFORMAT_IEEEFP || (bits >= 2 && bits <= 7)))
        return 0;

    if (stripBytes > kBigStripBytes) {
        if (photometric == PHOTOMETRIC_RGB && (compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS))
            return 1;
        if (bits == 1 && compression >= COMPRESSION_NONE && compression <= COMPRESSION_CCITTFAX4)
            return 1;
        return 0;
    }
    return count;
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
bool TiffFormatCodec::supportsAccess(int kind) const { return kind >= 0 && kind <= StreamAccess; }

bool TiffFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    switch (id) {
    case FormatCodecPropertyInterface::CompressionProperty:
    case FormatCodecPropertyInterface::DensityProperty:
    case FormatCodecPropertyInterface::DataOrganizationProperty:
    case FormatCodecPropertyInterface::AssociationProperty:
    case FormatCodecPropertyInterface::TransparencyProperty:
        return true;
    case FormatCodecPropertyInterface::CodecSpecificProperty: {
        if (!name)
            return false;
        static const int kinds[] = {3, 4, 8, 9, 10, 11, 12, 5, 2, 6, 7, 14, 15};
        for (int kind : kinds)
            if (matchesTiffPropertyName(kind, *name))
                return true;
        return false;
    }
    default:
        return false;
    }
}

int TiffFormatCodec::numberOfExtensions() const { return 2; }

void TiffFormatCodec::extension(int index, StringBuffer& out) const
{
    loadResourceString(index == 1 ? kExtensionTiff : kExtensionTif, out);
}

bool TiffFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool TiffFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void TiffFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability TiffFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    if (file.path().length() <= 1 || file.type() != FileSpecifier::FilePath)
        return NotThisFormat;
    TIFF* handle = openTiffPath(file);
    if (!handle)
        return NotThisFormat;

    int total = 0;
    bool bandList = false;
    for (int directory = 0; TIFFSetDirectory(handle, static_cast<tdir_t>(directory)); ++directory) {
        const int count = countDirectoryImages(handle, directory, false, patentedDecoding_, bandList);
        if (count > 0)
            total += count;
        else if (bandList)
            break;
        if (directory == 65535)
            break;
    }
    if (!bandList && total == 0) {
        bool ignored = false;
        for (int directory = 0; TIFFSetDirectory(handle, static_cast<tdir_t>(directory)); ++directory) {
            const int count = countDirectoryImages(handle, directory, true, patentedDecoding_, ignored);
            if (count > 0)
                total += count;
            if (directory == 65535)
                break;
        }
    }
    XTIFFClose(handle);
    if (bandList)
        return NotThisFormat;
    return total > 0 ? Decodable : NotDecodable;
}

bool TiffFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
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
    for (const Row& row : rows)
        if (model.dataModelType() == row.kind && model.dataType() == row.dataType && model.sampleFormat() == row.format)
            return true;
    return false;
}

ReadImageFileInterface* TiffFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::companionsOf(this, file, resolver);
    ReadImageFileInterface* readFile = new TiffReadFile(this, file, correlations.get());
    correlations.release();   // the read file owns it now
    return readFile;
}

ReadImageFileInterface* TiffFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* TiffFormatCodec::newWriteImageFile() const { return new TiffWriteFile(this); }

ReadImageFileInterface* TiffFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    const FileSpecifier copy(file.fileSpecifier());
    return newReadImageFile(copy);
}

ReadImageFileInterface* TiffFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    if (!stream)
        return nullptr;
    return new TiffReadFile(this, stream);
}

WriteImageFileInterface* TiffFormatCodec::newWriteImageFile(DataStreamInterface*) const { return nullptr; }

bool TiffFormatCodec::propertyName(int kind, StringBuffer& out) const
{
    if (kind < 0 || kind > 16)
        return false;
    tiffPropertyName(kind, out);
    return true;
}

int TiffFormatCodec::patentMode() const
{
    if (patentedEncoding_)
        return 2;
    return patentedDecoding_ ? 1 : 0;
}

void TiffFormatCodec::privateTagName(int tag, StringBuffer& out)
{
    char text[80];
    std::snprintf(text, sizeof text, "$TIFF_Private_Tag#%05d", static_cast<int>(static_cast<uint16_t>(tag)));
    AsciiStringBuffer name(text);
    out.assign(name);
}

void TiffFormatCodec::setGeoDataDirectory(const StringBuffer& directory)
{
    std::lock_guard<std::mutex> hold(geoDataDirectoryMutex());
    geoDataDirectoryText().assign(directory);
}

void TiffFormatCodec::geoDataDirectory(StringBuffer& out)
{
    std::lock_guard<std::mutex> hold(geoDataDirectoryMutex());
    out.assign(geoDataDirectoryText());
}
