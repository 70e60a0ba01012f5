/*
 * Exposes the separate sample planes of uncompressed RGB TIFF pages as single-channel frames.
 * Detection and the read file rest on one directory walk, which yields a page copy and a sample
 * number for each plane. The read file needs its TIFF handle just for that walk; a frame later
 * opens the path again, returns to its page by directory index and keeps the handle for its rows
 * and properties. The handle's current directory is therefore state that must be set before
 * properties are read. Frames also borrow the read file's correlations, so the read file has to
 * outlive them.
 */
#include "codecs/tiff/MultiBandTiffFormatCodec.h"

#include <memory>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffPropertySet.h"
#include "codecs/tiff/TiffRowIterator.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/Locks.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const QBTiffFormatCodec::versionText = ",6,0,1,5,106,27,QBTiffFormatCodec,IMBRAFORGEBUILD";

namespace {

// The numbers are keys into the message resources, so they must stay in step with the texts stored
// there.
enum MessageId {
    kFormatName = 23100,
    kFormatDescription = 23101,
    kFormatNotes = 23102,
    kExtensionTif = 23103,
    kExtensionTiff = 23104,
    kForeignByteOrder = 23173,
    kNativeByteOrder = 23174
};

} // namespace

bool isBandListPage(const TiffDirectory& page, bool includeReduced)
{
    if (page.compression != COMPRESSION_NONE)
        return false;
    if ((page.bitsPerSample != 8 && page.bitsPerSample != 16) || page.sampleFormat != SAMPLEFORMAT_UINT
        || (page.samplesPerPixel != 3 && page.samplesPerPixel != 4))
        return false;
    // NewSubfileType is a set of bits, so the reduced-image bit is tested with a mask and other
    // bits may be set beside it.
    if (!includeReduced && (page.subfileType & FILETYPE_REDUCEDIMAGE))
        return false;
    if (page.photometric != PHOTOMETRIC_RGB || page.tiled || !page.separatePlanes())
        return false;
    return page.bandListDescription;
}

std::vector<QBTiffBand> listBands(TIFF* handle)
{
    // Reduced-resolution band pages count too: the TIFF codec leaves every
    // file with a band page to this codec.
    std::vector<QBTiffBand> bands;
    TiffDirectory page;
    // The walk ends at the first directory that cannot be read, and pages after it are not looked
    // at. One TiffDirectory is reused for the whole walk, so a band stores a copy of it.
    for (int directory = 0; page.read(handle, directory); ++directory) {
        if (!isBandListPage(page, true))
            continue;
        // The bands of a page share its directory index and differ just in the sample. A 3-sample
        // page followed by a 4-sample page gives seven bands: 0 to 2 from the first page, 3 to 6
        // from the second.
        for (int sample = 0; sample < page.samplesPerPixel; ++sample)
            bands.push_back({page, sample});
    }
    return bands;
}

namespace {

// The TIFF properties of a band page, with the association told by the bit
// of NewSubfileType (0 reduced image, 1 page, 2 mask, 3 none) and placed
// before the page information.
TiffFormatCodecPropertySetIterator* bandPagePropertySet(TIFF* handle, const TiffDirectory& page)
{
    // The caller selects the page's directory on the handle before it comes here.
    std::unique_ptr<TiffFormatCodecPropertySetIterator> tiff(buildTiffPropertySet(handle, true));
    const uint32_t subfile = page.subfileType;
    int type = 3;
    // Several bits can be set at once and the first match wins: reduced before page, page before
    // mask. A value of 6 (page 2 plus mask 4) gives type 1, and 3 (reduced 1 plus page 2) gives
    // type 0.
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
        // The association that the TIFF set brings along is dropped, so that the result holds just
        // the one computed above.
        if (dynamic_cast<const TiffAssociation*>(property))
            continue;
        if (!added && dynamic_cast<const TiffPageInformation*>(property)) {
            set->add(&association);
            added = true;
        }
        set->add(property);
    }
    // Without page information there is no place to insert before, so the association goes to the
    // end.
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
    return tiffCodecSupportsProperty(id, name);
}

int QBTiffFormatCodec::numberOfExtensions() const { return 2; }

// Index 1 gives the second extension; every other index, in range or not, gives the first.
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
    const TiffHandle handle = openTiffPath(file);
    if (!handle)
        return NotThisFormat;
    // A file that opens but has no band page is reported as a foreign format, not as a damaged
    // one.
    return listBands(handle.get()).empty() ? NotThisFormat : Decodable;
}

bool QBTiffFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* QBTiffFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                            CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<QBTiffReadFile>(this, file, resolver);
}

ReadImageFileInterface* QBTiffFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* QBTiffFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* QBTiffFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

bool QBTiffFormatCodec::propertyName(int kind, StringBuffer& out) const { return tiffCodecPropertyName(kind, out); }

// --- the read file

QBTiffReadFile::QBTiffReadFile(const QBTiffFormatCodec* codec, const FileSpecifier& file,
                               std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{
    if (file.type() != FileSpecifier::FilePath)
        return;
    // The handle is local to the constructor; what stays is the band list. If the path does not
    // open, the list is empty, the frame count is 0 and newFrame returns null for every index.
    const TiffHandle handle = openTiffPath(file);
    if (handle)
        bands_ = listBands(handle.get());
}

const ImageFormatCodec* QBTiffReadFile::formatCodec() const { return codec_; }
const FileSpecifier& QBTiffReadFile::fileSpecifier() const { return file_; }
int QBTiffReadFile::numberOfFiles() const { return 1; }
FileSpecifier QBTiffReadFile::getFile(int) const { return file_; }
int QBTiffReadFile::numberOfFrames() const { return static_cast<int>(bands_.size()); }

// A frame is returned even if the path no longer opens. It then reports 0 by 0 pixels, and its
// newRowIterator returns null.
ReadImageFileFrameInterface* QBTiffReadFile::newFrame(int index)
{
    if (index < 0 || index >= static_cast<int>(bands_.size()))
        return nullptr;
    return new QBTiffReadFileFrame(file_, correlations_.get(), bands_[static_cast<size_t>(index)]);
}

// --- the frame

QBTiffReadFileFrame::QBTiffReadFileFrame(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                         const QBTiffBand& band)
    : file_(file), correlations_(correlations), handle_(openTiffPath(file)), band_(band), rows_(0), columns_(0),
      bitsPerSample_(8), orientationTag_(ORIENTATION_TOPLEFT)
{
    const TiffDirectory& page = band_.page;
    // Rows must fit an int, and the width may be at most 134217727, so that width times 16 bits
    // still fits one. On any failure the sizes keep their initial zeros.
    if (!selectDirectory() || page.length > INT32_MAX || page.width > INT32_MAX / 16)
        return;
    rows_ = static_cast<int>(page.length);
    columns_ = static_cast<int>(page.width);
    bitsPerSample_ = page.bitsPerSample;
    orientationTag_ = page.orientation;
    // The correlations belong to the read file and are shared by its frames, so each frame that
    // gets this far has them read again with its own page size.
    if (correlations_)
        correlations_->readCompanionFiles(rows_, columns_);
}

// Moves the handle to the band's page; false when the file did not open or libtiff refuses the
// directory.
bool QBTiffReadFileFrame::selectDirectory()
{
    return handle_ && TIFFSetDirectory(handle_.get(), static_cast<tdir_t>(band_.page.index));
}

bool QBTiffReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
// Bands of one page return the same number, so it does not identify a frame within the read file.
int QBTiffReadFileFrame::frameIndex() { return band_.page.index; }

void QBTiffReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int QBTiffReadFileFrame::dataModelType() { return bitsPerSample_ == 8 ? DataModel::KindGray : DataModel::KindGeneric; }
int QBTiffReadFileFrame::dataType() { return bitsPerSample_ == 8 ? DataModel::EightBit : DataModel::SixteenBit; }
// 16-bit samples are reported as using 11 bits. The figure is fixed and not measured from the
// file.
int QBTiffReadFileFrame::bitsUsedPerPixel() { return bitsPerSample_ == 8 ? 8 : 11; }
int QBTiffReadFileFrame::sampleFormat() { return 3; }
int QBTiffReadFileFrame::packing() { return 0; }

int QBTiffReadFileFrame::orientation()
{
    return tiffFrameOrientation(handle_.get(), band_.page.index, orientationTag_);
}

int QBTiffReadFileFrame::paletteSize() { return 0; }
void QBTiffReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* QBTiffReadFileFrame::newRowIterator()
{
    if (!handle_ || rows_ <= 0 || columns_ <= 0)
        return nullptr;
    // The lock covers the creation of the iterator. The iterator gets the frame's own handle, so
    // the frame must stay alive as long as the iterator is in use.
    InternalFormats::MutexHolder hold;
    if (bitsPerSample_ == 8)
        return new TiffRowIteratorUC8Bit(handle_.get(), band_.page, band_.sample);
    if (bitsPerSample_ == 16)
        return new TiffRowIteratorUC16Bit(handle_.get(), band_.page, band_.sample);
    // Not reached for listed bands, since isBandListPage lets just 8 and 16 bits through.
    return nullptr;
}

bool QBTiffReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* QBTiffReadFileFrame::newPropertySetIterator()
{
    // On failure the result is an empty set instead of null, which lets both getProperty methods
    // search it without a check.
    if (!selectDirectory())
        return new TiffFormatCodecPropertySetIterator();
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set(bandPagePropertySet(handle_.get(), band_.page));
    addTiffByteOrderText(*set, handle_.get(), kForeignByteOrder, kNativeByteOrder, loadInternalResourceString);
    {
        std::unique_ptr<GeoTiffCorrelation> correlation(newGeoTiffCorrelation(handle_.get(), false));
        if (correlation && correlation->isValid())
            set->add(correlation.get());
    }
    // Correlations from companion files come last, after the one stored in the TIFF tags.
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* QBTiffReadFileFrame::getProperty(const StringBuffer& name)
{
    // Private tags are read through the path, apart from this frame's handle; other names are
    // looked up in a newly built set.
    if (isPrivateTagPropertyName(name))
        return readPrivateTagFromFile(file_.path(), name);
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

// Each call builds the complete set and frees it on return, so a caller wanting many properties
// does better with one newPropertySetIterator.
FormatCodecPropertyInterface* QBTiffReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}
