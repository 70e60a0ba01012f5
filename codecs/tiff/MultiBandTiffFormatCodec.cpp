#include "codecs/tiff/MultiBandTiffFormatCodec.h"

#include <cstring>
#include <memory>

#include <geotiff/xtiffio.h>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffPropertySet.h"
#include "codecs/tiff/TiffRowIterator.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/Locks.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const QBTiffFormatCodec::versionText = ",6,0,1,5,106,27,QBTiffFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId {
    kFormatName = 23100,
    kFormatDescription = 23101,
    kFormatNotes = 23102,
    kExtensionTif = 23103,
    kExtensionTiff = 23104,
    kForeignByteOrder = 23173,
    kNativeByteOrder = 23174
};

const char kBandListText[] = "{\n  bandList = \n";
constexpr int kLastDirectory = 65535;

} // namespace

bool isBandListPage(TIFF* handle, int directory, bool includeReduced)
{
    if (!handle || directory < 0 || !TIFFSetDirectory(handle, static_cast<tdir_t>(directory)))
        return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return false;
    uint16_t bits = 0, format = SAMPLEFORMAT_UINT, samples = 0;
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || (samples != 3 && samples != 4))
        return false;
    if (!includeReduced) {
        uint32_t subfile = 0;
        TIFFGetField(handle, TIFFTAG_SUBFILETYPE, &subfile);
        if (subfile & FILETYPE_REDUCEDIMAGE)
            return false;
    }
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_RGB)
        return false;
    TIFFGetFieldDefaulted(handle, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFIsTiled(handle) || planar != PLANARCONFIG_SEPARATE)
        return false;
    const char* description = nullptr;
    return TIFFGetField(handle, TIFFTAG_IMAGEDESCRIPTION, &description) && description
           && std::strncmp(description, kBandListText, 16) == 0;
}

std::vector<QBTiffBand> listBands(TIFF* handle)
{
    // Reduced-resolution band pages count too: the TIFF codec leaves every
    // file with a band page to this codec.
    std::vector<QBTiffBand> bands;
    for (int directory = 0; directory <= kLastDirectory && TIFFSetDirectory(handle, static_cast<tdir_t>(directory));
         ++directory) {
        if (!isBandListPage(handle, directory, true))
            continue;
        uint16_t samples = 0;
        TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samples);
        for (int sample = 0; sample < samples; ++sample)
            bands.push_back({directory, sample});
    }
    return bands;
}

namespace {

// The TIFF properties of a band page, with the association told by the bit
// of NewSubfileType (0 reduced image, 1 page, 2 mask, 3 none) and placed
// before the page information.
TiffFormatCodecPropertySetIterator* bandPagePropertySet(TIFF* handle)
{
    std::unique_ptr<TiffFormatCodecPropertySetIterator> tiff(buildTiffPropertySet(handle, true));
    uint32_t subfile = 0;
    TIFFGetFieldDefaulted(handle, TIFFTAG_SUBFILETYPE, &subfile);
    int type = 3;
    if (subfile & FILETYPE_REDUCEDIMAGE)
        type = 0;
    else if (subfile & FILETYPE_PAGE)
        type = 1;
    else if (subfile & FILETYPE_MASK)
        type = 2;
    const TiffAssociation association(type);
    TiffFormatCodecPropertySetIterator* set = new TiffFormatCodecPropertySetIterator();
    bool added = false;
    for (tiff->start(); !tiff->isDone(); tiff->next()) {
        const FormatCodecPropertyInterface* property = tiff->current();
        if (dynamic_cast<const TiffAssociation*>(property))
            continue;
        if (!added && dynamic_cast<const TiffPageInformation*>(property)) {
            set->add(&association);
            added = true;
        }
        set->add(property);
    }
    if (!added)
        set->add(&association);
    return set;
}

} // namespace

// --- the codec

QBTiffFormatCodec::QBTiffFormatCodec() { silenceTiffLibrary(); }

void QBTiffFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void QBTiffFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int QBTiffFormatCodec::capabilities() const { return ReadsFiles; }
bool QBTiffFormatCodec::canCreateFile(const FileSpecifier& file) const { return InternalFormatStreamIo::canCreateFile(file); }
bool QBTiffFormatCodec::hasWeakSignature() const { return false; }
bool QBTiffFormatCodec::usesCompanionFiles() const { return false; }
bool QBTiffFormatCodec::reservedQuery() const { return false; }
bool QBTiffFormatCodec::supportsAccess(int kind) const { return kind >= 0 && kind <= 5; }

bool QBTiffFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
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

int QBTiffFormatCodec::numberOfExtensions() const { return 2; }

void QBTiffFormatCodec::extension(int index, StringBuffer& out) const
{
    loadInternalResourceString(index == 1 ? kExtensionTiff : kExtensionTif, out);
}

bool QBTiffFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool QBTiffFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void QBTiffFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability QBTiffFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                        CompanionFileResolverInterface*) const
{
    if (file.path().length() <= 1 || file.type() != FileSpecifier::FilePath)
        return NotThisFormat;
    TIFF* handle = openTiffPath(file);
    if (!handle)
        return NotThisFormat;
    const bool any = !listBands(handle).empty();
    XTIFFClose(handle);
    return any ? Decodable : NotThisFormat;
}

bool QBTiffFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* QBTiffFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                            CompanionFileResolverInterface* resolver) const
{
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::companionsOf(this, file, resolver);
    ReadImageFileInterface* readFile = new QBTiffReadFile(this, file, correlations.get());
    correlations.release();   // the read file owns it now
    return readFile;
}

ReadImageFileInterface* QBTiffFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* QBTiffFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* QBTiffFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    const FileSpecifier copy(file.fileSpecifier());
    return newReadImageFile(copy);
}

bool QBTiffFormatCodec::propertyName(int kind, StringBuffer& out) const
{
    if (kind < 0 || kind > 16)
        return false;
    tiffPropertyName(kind, out);
    return true;
}

// --- the read file

QBTiffReadFile::QBTiffReadFile(const QBTiffFormatCodec* codec, const FileSpecifier& file,
                               CorrelationPropertySetIterator* correlations)
    : codec_(codec), file_(file), correlations_(correlations)
{
    if (file.type() != FileSpecifier::FilePath)
        return;
    TIFF* handle = openTiffPath(file);
    if (!handle)
        return;
    bands_ = listBands(handle);
    XTIFFClose(handle);
}

QBTiffReadFile::~QBTiffReadFile() { delete correlations_; }

const ImageFormatCodec* QBTiffReadFile::formatCodec() const { return codec_; }
const FileSpecifier& QBTiffReadFile::fileSpecifier() const { return file_; }
int QBTiffReadFile::numberOfFiles() const { return 1; }
FileSpecifier QBTiffReadFile::getFile(int) const { return file_; }
int QBTiffReadFile::numberOfFrames() const { return static_cast<int>(bands_.size()); }

ReadImageFileFrameInterface* QBTiffReadFile::newFrame(int index)
{
    if (index < 0 || index >= static_cast<int>(bands_.size()))
        return nullptr;
    return new QBTiffReadFileFrame(file_, correlations_, bands_[static_cast<size_t>(index)]);
}

// --- the frame

QBTiffReadFileFrame::QBTiffReadFileFrame(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                         const QBTiffBand& band)
    : file_(file), correlations_(correlations), handle_(openTiffPath(file)), band_(band), rows_(0), columns_(0),
      bitsPerSample_(8), orientationTag_(ORIENTATION_TOPLEFT)
{
    if (!selectDirectory())
        return;
    uint32_t length = 0, width = 0;
    uint16_t bits = 8, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(handle_, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(handle_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_ORIENTATION, &orientation);
    if (length > INT32_MAX || width > INT32_MAX / 16)
        return;
    rows_ = static_cast<int>(length);
    columns_ = static_cast<int>(width);
    bitsPerSample_ = bits;
    orientationTag_ = orientation;
    if (correlations_) {
        for (correlations_->start(); !correlations_->isDone(); correlations_->next()) {
            FormatCodecExternalCorrelation* external =
                dynamic_cast<FormatCodecExternalCorrelation*>(correlations_->current());
            if (external) {
                external->setImageSize(rows_, columns_);
                external->read();
            }
        }
    }
}

QBTiffReadFileFrame::~QBTiffReadFileFrame()
{
    if (handle_)
        XTIFFClose(handle_);
}

bool QBTiffReadFileFrame::selectDirectory()
{
    return handle_ && TIFFSetDirectory(handle_, static_cast<tdir_t>(band_.directory));
}

bool QBTiffReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int QBTiffReadFileFrame::frameIndex() { return band_.directory; }

void QBTiffReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int QBTiffReadFileFrame::dataModelType() { return bitsPerSample_ == 8 ? DataModel::KindGray : DataModel::KindGeneric; }
int QBTiffReadFileFrame::dataType() { return bitsPerSample_ == 8 ? DataModel::EightBit : DataModel::SixteenBit; }
int QBTiffReadFileFrame::bitsUsedPerPixel() { return bitsPerSample_ == 8 ? 8 : 11; }
int QBTiffReadFileFrame::sampleFormat() { return 3; }
int QBTiffReadFileFrame::packing() { return 0; }

int QBTiffReadFileFrame::orientation()
{
    if (selectDirectory()) {
        GeoTIFFUtils geo(handle_, false);
        if (geo.isGeoreferenced()) {
            const bool x = geo.isXFlipped(), y = geo.isYFlipped();
            if (x && !y)
                return TopRight;
            if (y && !x)
                return BottomLeft;
            return TopLeft;
        }
    }
    switch (orientationTag_) {
    case ORIENTATION_TOPRIGHT: return TopRight;
    case ORIENTATION_BOTRIGHT: return BottomRight;
    case ORIENTATION_BOTLEFT: return BottomLeft;
    case ORIENTATION_LEFTTOP: return LeftTop;
    case ORIENTATION_RIGHTTOP: return RightTop;
    case ORIENTATION_RIGHTBOT: return RightBottom;
    case ORIENTATION_LEFTBOT: return LeftBottom;
    default: return TopLeft;
    }
}

int QBTiffReadFileFrame::paletteSize() { return 0; }
void QBTiffReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* QBTiffReadFileFrame::newRowIterator()
{
    if (!handle_ || rows_ <= 0 || columns_ <= 0)
        return nullptr;
    InternalFormats::MutexHolder hold;
    if (bitsPerSample_ == 8)
        return new TiffRowIteratorUC8Bit(handle_, band_.directory, band_.sample);
    if (bitsPerSample_ == 16)
        return new TiffRowIteratorUC16Bit(handle_, band_.directory, band_.sample);
    return nullptr;
}

bool QBTiffReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* QBTiffReadFileFrame::newPropertySetIterator()
{
    if (!selectDirectory())
        return new TiffFormatCodecPropertySetIterator();
    TiffFormatCodecPropertySetIterator* set = bandPagePropertySet(handle_);
    {
        StringBuffer order;
        loadInternalResourceString(TIFFIsByteSwapped(handle_) ? kForeignByteOrder : kNativeByteOrder, order);
        const TiffText text(TiffProperty::ByteOrderKind, nullptr);
        TiffText* added = static_cast<TiffText*>(set->add(&text));
        added->FormatCodecStringProperty::setValue(order);
    }
    {
        std::unique_ptr<GeoTiffCorrelation> correlation(newGeoTiffCorrelation(handle_, false));
        if (correlation && correlation->isValid())
            set->add(correlation.get());
    }
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* QBTiffReadFileFrame::getProperty(const StringBuffer& name)
{
    if (isPrivateTagPropertyName(name))
        return readPrivateTagFromFile(file_.path(), name);
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    for (set->start(); !set->isDone(); set->next()) {
        const FormatCodecPropertyInterface* property = set->current();
        if (property && property->name() && equalPropertyNames(*property->name(), name))
            return property->clone();
    }
    return nullptr;
}

FormatCodecPropertyInterface* QBTiffReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    for (set->start(); !set->isDone(); set->next()) {
        const FormatCodecPropertyInterface* property = set->current();
        if (property && property->identifier() == id)
            return property->clone();
    }
    return nullptr;
}
