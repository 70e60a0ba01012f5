/*
 * Opens a TIFF from a path or a seekable stream, lists the images its directories yield and hands
 * out frames for them. A directory can yield several images, so an image number is resolved to a
 * directory and a sample within it. A frame opens a handle of its own, and setUp derives from the
 * directory's fields the data model that its later answers rest on. Pixels then leave through row
 * iterators, band readers or direct tiles, each behind a test of which layouts it can take. The
 * frame's methods share one handle, so they select the frame's directory again before relying on
 * it.
 */
#include "codecs/tiff/TiffReadFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/TiffClaimedSize.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffPropertySet.h"
#include "codecs/tiff/TiffReducedRowIterator.h"
#include "codecs/tiff/TiffRowIterator.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "codecs/tiff/TiffTileBandReader.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// 10 MiB. The limit decides in setUp whether a strip counts as big, and in rawRegions and
// bandLayout whether strips are small enough to be held whole.
constexpr int64_t kBigStripLimit = 0xA00000;
// Tiles wider or longer describe nothing the library decodes.
constexpr uint32_t kLargestTileSide = 65536;
// The private tag that holds a list of correlation records.
constexpr int kIstCorrelationTag = 33535;
// The correlation records of that list that the frame reads.
enum IstRecordKind { kIstRecordWithHeader = 14, kIstRecord = 18 };
// Message ids for the byte-order text that newPropertySetIterator adds to the set.
enum MessageId { kForeignByteOrder = 14173, kNativeByteOrder = 14174 };

// The rows of a strip, 1 to rows.
int bandUnitRowsOf(const TiffDirectory& fields, int rows)
{
    // A strip height beyond the image is cut to it and a height of 0 becomes 1: for 300 rows,
    // 4294967295 gives 300. Callers must pass at least one row.
    return static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(fields.rowsPerStripOrLength(), 1), rows));
}

SeekableDataStreamInterface* seekableOrThrow(DataStreamInterface* stream)
{
    // The cast gives null for a null stream as well, so both cases throw, and they do so in the
    // constructors' initializer lists, before any handle is opened.
    SeekableDataStreamInterface* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    if (!seekable)
        throwNonSeekableStream();
    return seekable;
}

} // namespace

// --- the read file

TiffReadFile::TiffReadFile(const TiffFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(nullptr), correlations_(std::move(correlations)), imageCount_(0)
{
    // This handle serves only the count, since frames open their own. If the open fails the file
    // has zero images and newFrame returns null.
    const TiffHandle handle = openTiffPath(file_);
    if (handle)
        countImages(handle.get());
}

TiffReadFile::TiffReadFile(const TiffFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), stream_(seekableOrThrow(stream)), imageCount_(0)
{
    const TiffHandle handle = openTiffStream(stream_, "TIFF_STREAM", "r");
    if (!handle) {
        stream_->close();
        return;
    }
    countImages(handle.get());
}

// Records the directories that yield at least one image. Those that yield none are left out, so a
// position in directories_ is not a TIFF directory number; fields.index keeps that number for
// TIFFSetDirectory.
void TiffReadFile::countImages(TIFF* handle)
{
    const bool patent = codec_ && codec_->patentMode() >= 1;
    TiffDirectory fields;
    // A chain that loops ends where libtiff stops following it.
    for (int d = 0; fields.read(handle, d); ++d) {
        const int count = directoryImages(handle, fields, true, patent).count;
        if (count > 0) {
            directories_.push_back({fields, count});
            imageCount_ += count;
        }
    }
}

// Passes the reduced-size versions of a directory to take, with their image numbers. The walk
// starts after the directory itself and ends at the next full-size page, because reductions follow
// the page they belong to. A page counts only if it has the same sample layout and yields a single
// image, so that its pixels can stand in for the base's. Nothing is passed when the directory is
// not in the list.
template <class Take>
void TiffReadFile::forEachReducedPage(int directory, Take take) const
{
    int image = 0;
    const TiffDirectory* base = nullptr;
    for (const ImageDirectory& entry : directories_) {
        const TiffDirectory& fields = entry.fields;
        if (!base) {
            if (fields.index == directory)
                base = &fields;
        } else if (fields.subfileType & FILETYPE_MASK) {
            // Transparency masks and their reductions lie between the pages.
        } else if (!(fields.subfileType & FILETYPE_REDUCEDIMAGE)) {
            return;
        } else if (fields.samplesPerPixel == base->samplesPerPixel && fields.bitsPerSample == base->bitsPerSample &&
                   fields.photometric == base->photometric && fields.sampleFormat == base->sampleFormat &&
                   fields.extraSampleTypes == base->extraSampleTypes && entry.images == 1) {
            take(image, fields);
        }
        // Skipped entries advance the number too, which keeps it equal to the index that newFrame
        // expects.
        image += entry.images;
    }
}

std::vector<Size> TiffReadFile::reducedSizesOf(int directory) const
{
    std::vector<Size> sizes;
    forEachReducedPage(directory, [&](int, const TiffDirectory& fields) {
        sizes.emplace_back(static_cast<int>(fields.width), static_cast<int>(fields.length));
    });
    return sizes;
}

int TiffReadFile::reducedImageOf(int directory, const Size& size) const
{
    int found = -1;
    // If several pages have the same size the first one wins; -1 means that none has it.
    forEachReducedPage(directory, [&](int image, const TiffDirectory& fields) {
        if (found < 0 && fields.width == static_cast<uint32_t>(size.width) &&
            fields.length == static_cast<uint32_t>(size.height))
            found = image;
    });
    return found;
}

const ImageFormatCodec* TiffReadFile::formatCodec() const { return codec_; }
const FileSpecifier& TiffReadFile::fileSpecifier() const { return file_; }
int TiffReadFile::numberOfFiles() const { return 1; }
FileSpecifier TiffReadFile::getFile(int) const { return file_; }
int TiffReadFile::numberOfFrames() const { return imageCount_; }

// Turns an image number into its directory and the sample within it. With directories yielding 1
// and 3 images, image 2 passes the first entry and falls into the second as sample 1.
const TiffReadFile::ImageDirectory* TiffReadFile::locateImage(int image, int& sample) const
{
    int before = 0;
    for (const ImageDirectory& directory : directories_) {
        if (image < before + directory.images) {
            sample = image - before;
            return &directory;
        }
        before += directory.images;
    }
    return nullptr;
}

// Creates a frame for the caller to own. The frame keeps a pointer to this file, and for paths
// also one to its correlation set, so the file must outlive its frames.
ReadImageFileFrameInterface* TiffReadFile::newFrame(int index)
{
    if (imageCount_ == 0 || index < 0 || index >= imageCount_)
        return nullptr;
    int sample = 0;
    const ImageDirectory* directory = locateImage(index, sample);
    if (!directory)
        return nullptr;
    if (stream_) {
        // The stream has to be open before the frame is built, because the frame's constructor
        // opens a libtiff handle on it.
        stream_->open(DataStreamInterface::Reading);
        return new TiffReadFileFrame(this, codec_, stream_, index, directory->fields, sample);
    }
    return new TiffReadFileFrame(this, codec_, file_, correlations_.get(), index, directory->fields, sample);
}

// --- the frame

TiffReadFileFrame::TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, const FileSpecifier& spec,
                                     CorrelationPropertySetIterator* correlations, int index,
                                     const TiffDirectory& fields, int sample)
    : file_(file), codec_(codec), spec_(spec), correlations_(correlations), handle_(openTiffPath(spec_)),
      index_(index), fields_(fields), sample_(sample)
{
    setUp();
}

TiffReadFileFrame::TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, DataStreamInterface* stream,
                                     int index, const TiffDirectory& fields, int sample)
    : file_(file), codec_(codec), stream_(seekableOrThrow(stream)),
      handle_(openTiffStream(stream_, "TIFF_STREAM", "r")), index_(index), fields_(fields), sample_(sample)
{
    setUp();
}

// Derives all that the frame reports from the directory's fields: size, data model, data type,
// used bits, palette, and tile or strip layout. The order matters, because the tile and strip part
// uses the data model, and the companion files need the final rows and columns.
void TiffReadFileFrame::setUp()
{
    patentedDecoding_ = codec_ && codec_->patentMode() >= 1;
    // These defaults are what a frame reports if its file cannot be opened or its directory cannot
    // be selected. The handle is then dropped, and its absence is the sign of failure that the
    // other methods test.
    dataModelType_ = DataModel::KindGeneric;
    dataType_ = DataModel::EightBit;
    sampleFormatCode_ = DataModel::UnsignedInteger;
    if (!handle_ || !TIFFSetDirectory(handle_.get(), static_cast<tdir_t>(fields_.index))) {
        handle_.reset();
        return;
    }

    const uint32_t length = fields_.length, width = fields_.width;
    const int samples = fields_.samplesPerPixel, bits = fields_.bitsPerSample;
    const int format = fields_.sampleFormat, extraCount = fields_.extraSamples(), photometric = fields_.photometric;
    // Sizes beyond an int are damaged as far as the library is concerned.
    rows_ = length > INT32_MAX ? 0 : static_cast<int>(length);
    columns_ = width > INT32_MAX ? 0 : static_cast<int>(width);
    const bool minIsWhite = fields_.minIsWhite();

    // Gray images, and single samples of a multi-sample directory beyond the first, are judged by
    // the bits of one sample. Colour images are judged by all their samples except the extra ones.
    const bool greyRule = sample_ > 0 || photometric <= PHOTOMETRIC_MINISBLACK;
    int bpp = greyRule ? bits : (int(samples) - int(extraCount)) * bits;
    auto alphaExtra = [&]() {
        for (uint16_t type : fields_.extraSampleTypes)
            if (type == EXTRASAMPLE_UNSPECIFIED || type == EXTRASAMPLE_UNASSALPHA)
                return true;
        return false;
    };
    // An alpha sample is an extra sample and was left out above: RGBA with 8 bits gives (4 - 1) *
    // 8 = 24 and comes back to 32 here. Premultiplied alpha does not count, so such an image stays
    // at 24.
    if (bpp == 24 && alphaExtra())
        bpp = 32;

    auto byBits = [](int b) { return tiffDataTypeOfBits(b); };
    if (greyRule) {
        dataModelType_ = DataModel::KindGeneric;
        if (bpp == 1) {
            dataModelType_ = DataModel::KindBitonal;
            dataType_ = DataModel::OneBit;
        } else if (bpp == 2 || bpp == 4 || bpp == 8) {
            // Samples of 2 and 4 bits are presented as 8-bit gray, while bitsPerPixel_ keeps the
            // stored depth.
            dataModelType_ = DataModel::KindGray;
            dataType_ = DataModel::EightBit;
        } else {
            dataType_ = byBits(bpp);
        }
    } else {
        int p = photometric;
        if (p == PHOTOMETRIC_SEPARATED || p == PHOTOMETRIC_YCBCR || p == PHOTOMETRIC_LOGL || p == PHOTOMETRIC_LOGLUV) {
            // These colour spaces are presented as RGB, so their depth is counted from three
            // samples: CMYK with 8 bits gives 24, not 32. Only the local p changes; later tests of
            // photometric still see the stored value.
            bpp = (3 - int(extraCount)) * bits;
            if (bpp == 24 && alphaExtra())
                bpp = 32;
            p = PHOTOMETRIC_RGB;
        }
        if (p == PHOTOMETRIC_RGB) {
            if (bpp == 24 || bpp == 32) {
                dataModelType_ = DataModel::KindRgb;
                dataType_ = DataModel::ThirtyTwoBit;
            } else {
                dataModelType_ = DataModel::KindGeneric;
                dataType_ = byBits(bpp);
            }
        } else if (p == PHOTOMETRIC_PALETTE && bpp <= 8) {
            dataModelType_ = DataModel::KindPalette;
            dataType_ = DataModel::EightBit;
            uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (TIFFGetField(handle_.get(), TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
                paletteSize_ = 1 << std::max(bpp, 0);
                // The maps are copied because libtiff's arrays belong to the handle's current
                // directory and go away when another one is read.
                red_.assign(red, red + paletteSize_);
                green_.assign(green, green + paletteSize_);
                blue_.assign(blue, blue + paletteSize_);
            }
            // One or two colours make a bitonal image, and paletteSize() then reports 0.
            if (paletteSize_ <= 2) {
                dataModelType_ = DataModel::KindBitonal;
                dataType_ = DataModel::OneBit;
            } else if (paletteSize_ == 256) {
                bool grey = true;
                // A palette whose 256 entries are gray and equal to their own index is a plain
                // gray ramp. Both scales are accepted: entry 200 may hold 200, or 51400, whose
                // high byte is 200.
                for (int i = 0; i < 256 && grey; ++i)
                    grey = red_[i] == green_[i] && green_[i] == blue_[i] && (red_[i] == i || (red_[i] >> 8) == i);
                if (grey) {
                    dataModelType_ = DataModel::KindGray;
                    dataType_ = DataModel::EightBit;
                }
            }
        } else {
            dataModelType_ = DataModel::KindGeneric;
            dataType_ = byBits(bpp);
        }
    }

    if (dataModelType_ == DataModel::KindGeneric && dataType_ == DataModel::SixteenBit && samples == 1
        && extraCount == 0 && (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID)) {
        // For single-sample unsigned 16-bit data the declared maximum narrows the used bits to the
        // smallest power of two, from 8 to 16, that reaches it: 4095 gives 12, 100 gives 8. The
        // data type stays 16-bit.
        if (fields_.hasMaxSampleValue) {
            const int maximum = fields_.maxSampleValue;
            int used = 16;
            for (int i = 8; i <= 16; ++i) {
                if ((1 << i) >= maximum) {
                    used = i;
                    break;
                }
            }
            bpp = used;
        }
    }
    bitsPerPixel_ = bpp;
    // Formats other than signed integer and IEEE float, void among them, are reported as unsigned.
    sampleFormatCode_ = format == SAMPLEFORMAT_INT ? DataModel::SignedInteger
                        : format == SAMPLEFORMAT_IEEEFP ? DataModel::Float : DataModel::UnsignedInteger;

    const int compression = fields_.compression;
    if (fields_.hasTileWidth) {
        const uint32_t tileWidth = fields_.tileWidth, tileLength = fields_.hasTileLength ? fields_.tileLength : 0;
        tiled_ = true;
        // Tiles of no size or above the image's own limits describe nothing
        // decodable; the frame then has no rows.
        if (tileWidth == 0 || tileLength == 0 || tileWidth > kLargestTileSide || tileLength > kLargestTileSide) {
            rows_ = columns_ = 0;
        } else {
            tileWidth_ = static_cast<int>(tileWidth);
            tileLength_ = static_cast<int>(tileLength);
            // The divisions round up, in 64 bits so that the sum cannot overflow: 600 rows in
            // tiles of 256 give 3 tile rows, the last one starting at row 512 with 88 rows in use.
            // lastRowTileBytes_ covers just those 88 rows, and readTile asks for that many bytes
            // there.
            tilesAcross_ = static_cast<int>((int64_t(columns_) + tileWidth_ - 1) / tileWidth_);
            tilesDown_ = static_cast<int>((int64_t(rows_) + tileLength_ - 1) / tileLength_);
            lastTileRowStart_ = std::max(0, tilesDown_ - 1) * tileLength_;
            lastRowTileBytes_ = TIFFVTileSize64(handle_.get(), static_cast<uint32_t>(rows_ - lastTileRowStart_));
            fullTileBytes_ = TIFFTileSize64(handle_.get());
        }
        // Tiles are handed out with gray running from black to white and bits the other way round,
        // 0 being white. The two conditions are therefore opposite.
        invertTile_ = (dataModelType_ == DataModel::KindGray && minIsWhite)
                      || (dataModelType_ == DataModel::KindBitonal && photometric != PHOTOMETRIC_MINISWHITE);
    } else {
        // RowsPerStrip may be larger than the image, so it is cut to the length before the size is
        // computed. The size is that of the rows in the frame's data type, not of the compressed
        // bytes.
        const int64_t stripRows = std::min<int64_t>(fields_.rowsPerStrip, length);
        const int64_t bytes = tiffRowBytes(columns_, dataType_) * stripRows;
        const bool bigCompression = compression == COMPRESSION_NONE || compression == COMPRESSION_CCITTRLE
                                    || compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4
                                    || compression == COMPRESSION_PACKBITS || compression == COMPRESSION_ADOBE_DEFLATE;
        bigStrip_ = bytes > kBigStripLimit && photometric <= PHOTOMETRIC_SEPARATED && bigCompression;
    }
    imageFitsFile_ = tiffImageFitsFile(handle_.get(), fields_);

    if (correlations_)
        correlations_->readCompanionFiles(rows_, columns_);
}

// Rows in sequence are offered unconditionally, even for a frame without a handle. The other modes
// need a frame opened from a path.
bool TiffReadFileFrame::supportsReadMode(int mode)
{
    if (mode == SequentialRows)
        return true;
    if (stream_ || !handle_)
        return false;
    if (mode == DirectTiles)
        return directTilesFit();
    if (mode == SubSampledRows)
        return hasRowIterator() && hasReducedPages();
    return mode == SubRegionRows && hasRowIterator();
}

bool TiffReadFileFrame::hasReducedPages() const
{
    // Reduced pages hold the directory's first image only, so frames of a further sample have
    // none.
    return file_ && !stream_ && sample_ == 0 && !file_->reducedSizesOf(fields_.index).empty();
}

// Looks for a reduced page of exactly the wanted size and for the smallest one that still covers
// it. Both results start as the full size, which therefore also means "no such page". For a
// 4000x3000 image with pages of 2000x1500 and 1000x750, a wish for 900x600 gives larger = 1000x750
// and leaves exact at 4000x3000. True says that reduced pages exist, not that one matched.
bool TiffReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger)
{
    exact = larger = full;
    if (!hasReducedPages())
        return false;
    for (const Size& page : file_->reducedSizesOf(fields_.index)) {
        if (page.width == wanted.width && page.height == wanted.height)
            exact = page;
        if (page.width >= wanted.width && page.height >= wanted.height && page.width < full.width &&
            int64_t(page.width) * page.height < int64_t(larger.width) * larger.height)
            larger = page;
    }
    return true;
}

// Tells whether newTiffRowIterator can be handed out for regions as it is: uncompressed strips, a
// layout close to the data model, and no strip above the limit. The handle must be present;
// newRowIterator and decodesWholeRows test it before they get here.
bool TiffReadFileFrame::rawRegions()
{
    if (tiled_ || fields_.compression != COMPRESSION_NONE)
        return false;
    const bool layout = dataType_ == DataModel::OneBit || (dataType_ == DataModel::EightBit && bitsPerPixel_ == 8)
                        || dataType_ == DataModel::SixteenBit
                        || (dataType_ == DataModel::ThirtyTwoBit && fields_.photometric == PHOTOMETRIC_RGB
                            && fields_.sampleFormat != SAMPLEFORMAT_IEEEFP);
    if (!layout)
        return false;
    if (!TIFFSetDirectory(handle_.get(), static_cast<tdir_t>(fields_.index)))
        return false;
    // The computed strip size may differ from what the file declares, so with several strips the
    // larger of the two is held against the limit.
    int64_t largest = tiffRowBytes(columns_, dataType_) * std::min<int64_t>(fields_.rowsPerStrip, rows_);
    const uint32_t strips = TIFFNumberOfStrips(handle_.get());
    if (strips > 1)
        for (uint32_t s = 0; s < strips; ++s)
            largest = std::max<int64_t>(largest, static_cast<int64_t>(TIFFGetStrileByteCount(handle_.get(), s)));
    return largest <= kBigStripLimit;
}

// The layouts newTiffRowIterator has a class for.
bool TiffReadFileFrame::hasRowIterator() const
{
    if (rows_ <= 0 || columns_ <= 0)
        return false;
    return dataType_ == DataModel::OneBit || dataType_ == DataModel::EightBit || dataType_ == DataModel::SixteenBit
           || dataType_ == DataModel::ThirtyTwoBit;
}

// Decides whether a band reader can decode this frame and describes the rows for it: lineBytes and
// pixelBits as stored, rowBytes as delivered, and the conversion between them. The band methods
// below start from this test, so they agree on which frames qualify. After false the layout may be
// partly filled and must not be used. On success the handle stands on the frame's directory.
bool TiffReadFileFrame::bandLayout(BandLayout& layout)
{
    // The limit on columns keeps 4 * columns_, the widest row below, within an int.
    if (!handle_ || stream_ || spec_.type() != FileSpecifier::FilePath || bigStrip_ || rows_ <= 0 || columns_ <= 0
        || columns_ > INT32_MAX / 4 || (tiled_ && (tileWidth_ <= 0 || tileLength_ <= 0)))
        return false;
    const int compression = fields_.compression;
    if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3
        || compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW)
        return false;
    const int samples = fields_.samplesPerPixel;
    const int bits = fields_.bitsPerSample;
    // Readers take whole lines as stored, so a line must hold all the samples of its pixels, and
    // only the first image of a directory qualifies.
    if (sample_ != 0 || (samples > 1 && fields_.separatePlanes()))
        return false;
    using Pixels = TiffBandReader::Pixels;
    const bool minIsWhite = fields_.minIsWhite();
    switch (dataType_) {
    case DataModel::OneBit:
        // Tiles of whole bytes put every tile's line at a byte of the row.
        if (bits != 1 || samples != 1 || (tiled_ && tileWidth_ % 8 != 0))
            return false;
        // One-bit rows are delivered with 0 as white and gray rows with 0 as black, hence the
        // opposite choices here and in the 8-bit case.
        layout.pixels = minIsWhite ? Pixels::AsStored : Pixels::Inverted;
        layout.rowBytes = (columns_ + 7) / 8;
        layout.pixelBits = 1;
        break;
    case DataModel::EightBit:
        // 2- and 4-bit samples also have the 8-bit data type, but they would need unpacking.
        if (bits != 8 || samples != 1 || bitsPerPixel_ != 8)
            return false;
        layout.pixels = minIsWhite ? Pixels::Inverted : Pixels::AsStored;
        layout.rowBytes = columns_;
        layout.pixelBits = 8;
        break;
    case DataModel::SixteenBit:
        if (bits != 16 || samples != 1)
            return false;
        layout.pixels = Pixels::AsStored;
        layout.rowBytes = 2 * columns_;
        layout.pixelBits = 16;
        break;
    case DataModel::ThirtyTwoBit:
        layout.rowBytes = 4 * columns_;
        // Integer and float data pass through as one 32-bit sample. RGB triples are widened from 3
        // to 4 bytes per pixel, and RGBA in strips is already as wide as the data model.
        if (fields_.sampleFormat == SAMPLEFORMAT_INT || fields_.sampleFormat == SAMPLEFORMAT_IEEEFP) {
            if (bits != 32 || samples != 1)
                return false;
            layout.pixels = Pixels::AsStored;
            layout.pixelBits = 32;
        } else if (fields_.photometric == PHOTOMETRIC_RGB && bits == 8 && samples == 3 && fields_.extraSamples() == 0) {
            // Compressed tiles are otherwise read through libtiff's RGBA
            // interface, which gives the decoded samples as they are only in
            // the usual orientation.
            if (tiled_ && compression != COMPRESSION_NONE && fields_.orientation != ORIENTATION_TOPLEFT)
                return false;
            layout.pixels = Pixels::Rgb;
            layout.pixelBits = 24;
        } else if (fields_.photometric == PHOTOMETRIC_RGB && bits == 8 && samples == 4 && bitsPerPixel_ == 32
                   && !tiled_) {
            layout.pixels = Pixels::AsStored;
            layout.pixelBits = 32;
        } else {
            return false;
        }
        break;
    default:
        return false;
    }
    // The bytes a line should take, rounded up: 10 one-bit pixels need 2, 100 RGB pixels 300.
    // libtiff's own sizes are compared with this below, which rules out files whose lines hold
    // more or less than the layout says, such as subsampled ones.
    const int64_t storedBytes = (int64_t(columns_) * layout.pixelBits + 7) / 8;
    if (!TIFFSetDirectory(handle_.get(), static_cast<tdir_t>(fields_.index)))
        return false;
    if (tiled_) {
        const int64_t tileLineBytes = TIFFTileRowSize64(handle_.get());
        const int64_t tileBytes = TIFFTileSize64(handle_.get());
        layout.lineBytes = storedBytes;
        // Readers hold a row of tiles or the tiles under a window: a tile
        // must fit a buffer's share of the budget, the rest is the consumer's
        // choice.
        return tileLineBytes == (int64_t(tileWidth_) * layout.pixelBits + 7) / 8
               && tileBytes == tileLineBytes * tileLength_ && tileBytes <= codecMemoryLimitBytes();
    }
    layout.lineBytes = TIFFScanlineSize64(handle_.get());
    const int64_t stripBytes = layout.lineBytes * bandUnitRowsOf(fields_, rows_);
    return layout.lineBytes == storedBytes && stripBytes > 0 && stripBytes <= kBigStripLimit;
}

// The size of the largest strip or tile as stored in the file, compressed if it is compressed. It
// uses the handle as it stands, so bandLayout must have succeeded first.
int64_t TiffReadFileFrame::largestStrileBytes()
{
    TIFF* handle = handle_.get();
    const uint32_t striles = tiled_ ? TIFFNumberOfTiles(handle) : TIFFNumberOfStrips(handle);
    int64_t largest = 0;
    for (uint32_t s = 0; s < striles; ++s)
        largest = std::max<int64_t>(largest, static_cast<int64_t>(TIFFGetStrileByteCount(handle, s)));
    return largest;
}

int TiffReadFileFrame::bandUnitRows()
{
    BandLayout layout;
    if (!bandLayout(layout))
        return 0;
    // The last unit of an image may be shorter, but a unit never exceeds the image. The 0 returned
    // above means that there is no band reader for this frame.
    return tiled_ ? std::min(tileLength_, rows_) : bandUnitRowsOf(fields_, rows_);
}

int64_t TiffReadFileFrame::bandReaderBytes()
{
    BandLayout layout;
    if (!bandLayout(layout))
        return 0;
    const bool compressed = fields_.compression != COMPRESSION_NONE;
    // An uncompressed file needs no buffer for packed bytes, so the walk over the strip or tile
    // sizes is skipped.
    const int64_t largest = compressed ? largestStrileBytes() : 0;
    if (tiled_)
        return TiffTileBandReader::workingBytes(largest, compressed, TIFFTileSize64(handle_.get()) * tilesAcross_,
                                                layout.lineBytes, layout.rowBytes);
    return TiffBandReader::workingBytes(largest, compressed, layout.lineBytes, layout.rowBytes);
}

int TiffReadFileFrame::bandUnitColumns()
{
    BandLayout layout;
    // Strips have no column unit and give 0, as do frames without a band layout.
    return tiled_ && bandLayout(layout) ? std::min(tileWidth_, columns_) : 0;
}

int64_t TiffReadFileFrame::bandWindowReaderBytes(int columns)
{
    BandLayout layout;
    if (!tiled_ || !bandLayout(layout))
        return bandReaderBytes();
    const bool compressed = fields_.compression != COMPRESSION_NONE;
    // A window touches only some tiles of a row, and the estimate is capped at the number there
    // are. Frames in strips fall back to the full-width figure, since their lines are decoded
    // whole.
    const int64_t tiles = std::min<int64_t>(tilesAcross_, TiffTileBandReader::windowTiles(columns, tileWidth_));
    return TiffTileBandReader::workingBytes(compressed ? largestStrileBytes() : 0, compressed,
                                            TIFFTileSize64(handle_.get()) * tiles, layout.lineBytes, layout.rowBytes);
}

RowBandReaderInterface* TiffReadFileFrame::newBandReader()
{
    BandLayout layout;
    if (!bandLayout(layout))
        return nullptr;
    // The reader gets a handle of its own, so its directory and file position are independent of
    // the frame's and of other readers'.
    TiffHandle handle = openTiffPath(spec_);
    if (!handle || !TIFFSetDirectory(handle.get(), static_cast<tdir_t>(fields_.index)))
        return nullptr;
    if (tiled_)
        return new TiffTileBandReader(std::move(handle), rows_, columns_, tileWidth_, tileLength_, layout.pixelBits,
                                      layout.lineBytes, layout.rowBytes, layout.pixels);
    return new TiffBandReader(std::move(handle), rows_, bandUnitRowsOf(fields_, rows_), layout.lineBytes,
                              layout.rowBytes, layout.pixels);
}

// True when reading a region costs the decoding of complete rows, because newRegionIterator then
// wraps a plain row iterator.
bool TiffReadFileFrame::decodesWholeRows() { return handle_ && !stream_ && hasRowIterator() && !rawRegions(); }

int TiffReadFileFrame::frameIndex() { return index_; }

void TiffReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = handle_ ? rows_ : 0;
    columns = handle_ ? columns_ : 0;
}

int TiffReadFileFrame::dataModelType() { return dataModelType_; }
int TiffReadFileFrame::dataType() { return dataType_; }
int TiffReadFileFrame::bitsUsedPerPixel() { return bitsPerPixel_; }
int TiffReadFileFrame::sampleFormat() { return sampleFormatCode_; }
int TiffReadFileFrame::packing() { return 0; }

int TiffReadFileFrame::orientation()
{
    // A negative value means not determined yet; the result is kept, so the file is consulted
    // once.
    if (orientation_ < 0)
        orientation_ = handle_ ? tiffFrameOrientation(handle_.get(), fields_.index, fields_.orientation)
                               : static_cast<int>(TopLeft);
    return orientation_;
}

int TiffReadFileFrame::paletteSize() { return paletteSize_ >= 3 ? paletteSize_ : 0; }

// Writes up to count RGB triples, so rgb needs 3 * count bytes. Nothing is written when there is
// no palette to report.
void TiffReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    if (!rgb || red_.empty() || paletteSize_ < 3)
        return;
    count = std::min(count, paletteSize_);
    // Colour maps should hold 16-bit values, but some files store 8-bit ones. A single value above
    // 255 shows that the map is wide, and the high byte is taken: 51400 gives 200. The whole
    // palette is searched, so the scale does not depend on count.
    bool wide = false;
    for (int i = 0; i < paletteSize_ && !wide; ++i)
        wide = red_[i] > 255 || green_[i] > 255 || blue_[i] > 255;
    for (int i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<unsigned char>(wide ? red_[i] >> 8 : red_[i]);
        rgb[3 * i + 1] = static_cast<unsigned char>(wide ? green_[i] >> 8 : green_[i]);
        rgb[3 * i + 2] = static_cast<unsigned char>(wide ? blue_[i] >> 8 : blue_[i]);
    }
}

// Picks the iterator for the frame. Streams, and data types without an iterator class for regions,
// get the plain one from newTiffRowIterator; paths get a region iterator, wrapped once more when
// reduced pages exist. An image larger than its file can hold throws instead of being read.
RowIteratorInterface* TiffReadFileFrame::newRowIterator()
{
    if (!handle_ || rows_ <= 0 || columns_ <= 0)
        return nullptr;
    if (!imageFitsFile_)
        throwCorruptImageFile();
    if (stream_ || !hasRowIterator())
        return newTiffRowIterator(*this);
    std::unique_ptr<RowIteratorInterface> rows(newRegionIterator());
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
    if (!region || !hasReducedPages())
        return rows.release();
    // region points to the object that rows owns, so rows lets go of it before the new iterator
    // receives it.
    rows.release();
    return new TiffReducedRowIterator(region, *file_, fields_.index, rows_, columns_);
}

RowIteratorInterface* TiffReadFileFrame::newRegionIterator()
{
    if (rawRegions())
        return newTiffRowIterator(*this);
    // The 1-bit strip readers keep step with their strips only when every
    // row is read; the others find each row's strip or scanline themselves.
    const bool readToSkip = dataType_ == DataModel::OneBit && !tiled_ && fields_.compression != COMPRESSION_NONE;
    // The lambda captures the frame and makes a fresh row iterator when called, so the frame must
    // outlive the iterator.
    return new WholeRowRegionIterator([this] { return newTiffRowIterator(*this); }, rows_, columns_,
                                      bitsPerPixelOf(dataType_),
                                      readToSkip ? WholeRowRegionIterator::SkipByReading
                                                 : WholeRowRegionIterator::SkipByAdvancing);
}

// The arguments play no part: this is true for a tiled frame of any shape. Whether the sides are
// equal is tested in directTilesFit.
bool TiffReadFileFrame::hasSquareTiles(int, int) { return handle_ && tiled_; }

// Builds the property set for the caller to own. A frame whose directory cannot be selected yields
// an empty set rather than null, which lets both getProperty overloads use the result without a
// test.
FormatCodecPropertySetIterator* TiffReadFileFrame::newPropertySetIterator()
{
    if (!handle_ || !TIFFSetDirectory(handle_.get(), static_cast<tdir_t>(fields_.index)))
        return new TiffFormatCodecPropertySetIterator();
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildTiffPropertySet(handle_.get(), patentedDecoding_));
    addTiffByteOrderText(*set, handle_.get(), kForeignByteOrder, kNativeByteOrder, loadResourceString);
    {
        std::unique_ptr<GeoTiffCorrelation> correlation(newGeoTiffCorrelation(handle_.get(), codec_, false));
        if (correlation && correlation->isValid())
            set->add(correlation.get());
    }
    {
        std::unique_ptr<FormatCodecPropertyInterface> ist(readIstCorrelation());
        if (ist)
            set->add(ist.get());
    }
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

// Follows the private tag to a list elsewhere in the file and returns the first record that can be
// read, or null. The list is a 16-bit count followed by 12-byte entries, each with a kind in its
// first two bytes and a record offset in its last four.
FormatCodecPropertyInterface* TiffReadFileFrame::readIstCorrelation()
{
    if (!file_ || !handle_ || !dynamic_cast<const TiffFormatCodec*>(codec_))
        return nullptr;
    StringBuffer name;
    privateTagPropertyName(kIstCorrelationTag, name);
    // A private tag's name sends getProperty to the file itself. Its other branch builds a
    // property set, which would lead back to this method.
    std::unique_ptr<FormatCodecPropertyInterface> property(getProperty(name));
    const TiffPrivateTag* tag = dynamic_cast<const TiffPrivateTag*>(property.get());
    // Exactly one LONG is required, since getValues writes into the four bytes of offset.
    if (!tag || tag->dataType() != TIFF_LONG || tag->count() != 1)
        return nullptr;
    uint32_t offset = 0;
    tag->getValues(&offset);
    if (offset == 0)
        return nullptr;

    TIFF* handle = handle_.get();
    TIFFReadWriteProc read = TIFFGetReadProc(handle);
    TIFFSeekProc seek = TIFFGetSeekProc(handle);
    thandle_t client = TIFFClientdata(handle);
    const bool swapped = TIFFIsByteSwapped(handle) != 0;
    if (seek(client, offset, SEEK_SET) != offset)
        return nullptr;
    uint16_t count = 0;
    if (read(client, &count, 2) != 2)
        return nullptr;
    if (swapped)
        TIFFSwabShort(&count);
    for (int i = 0; i < count; ++i) {
        // Entry 3 of a list at 1000 lies at 1000 + 2 + 36 = 1038. The sum is made in the wider
        // offset type so that an offset near 4 GiB does not wrap.
        const toff_t entryAt = toff_t(offset) + 2 + toff_t(i) * 12;
        unsigned char entry[12];
        // An entry or record that cannot be read is passed over and the search goes on with the
        // next.
        if (seek(client, entryAt, SEEK_SET) != entryAt || read(client, entry, 12) != 12)
            continue;
        uint16_t kind = 0;
        uint32_t recordAt = 0;
        std::memcpy(&kind, entry, 2);
        std::memcpy(&recordAt, entry + 8, 4);
        if (swapped) {
            TIFFSwabShort(&kind);
            TIFFSwabLong(&recordAt);
        }
        if (kind != kIstRecordWithHeader && kind != kIstRecord)
            continue;
        // Both kinds carry 256 bytes, one of them after an 8-byte header. Only the first four
        // doubles behind the header are used.
        const int recordBytes = kind == kIstRecordWithHeader ? 264 : 256;
        unsigned char record[264];
        if (seek(client, recordAt, SEEK_SET) != recordAt || read(client, record, recordBytes) != recordBytes)
            continue;
        double values[4];
        const unsigned char* first = record + (kind == kIstRecordWithHeader ? 8 : 0);
        for (int v = 0; v < 4; ++v)
            values[v] = littleEndianDouble(first + 8 * v);
        return new TiffIstCorrelation(values);
    }
    return nullptr;
}

FormatCodecPropertyInterface* TiffReadFileFrame::getProperty(const StringBuffer& name)
{
    // Private tags are read from the file by its path, so frames of streams have none to give.
    if (isPrivateTagPropertyName(name)) {
        if (spec_.type() != FileSpecifier::FilePath || spec_.path().isEmpty())
            return nullptr;
        return readPrivateTagFromFile(spec_.path(), name);
    }
    // The set is gone when this returns, so the caller receives a copy of its own.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* TiffReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}

// A decoded tile must fit the caller's buffer of one tile of the data model
// (three samples may widen to four; samples are never picked out of tiles).
bool TiffReadFileFrame::directTilesFit() const
{
    // tileSize reports a single number for both directions, so only square tiles are offered.
    if (!tiled_ || !imageFitsFile_ || tileWidth_ != tileLength_ || tileWidth_ <= 0)
        return false;
    const int64_t bufferBytes = (int64_t(tileWidth_) * tileLength_ * bitsPerPixelOf(dataType_) + 7) / 8;
    // JPEG tiles in colour go through readRgbaTile, which delivers 4 bytes per pixel whatever the
    // stored samples are, so the size tests below do not apply.
    if (fields_.compression == COMPRESSION_JPEG && dataModelType_ == DataModel::KindRgb)
        return true;
    const bool widen = bitsPerPixel_ == 24 && fields_.extraSamples() == 0;
    // Tiles are taken as libtiff decodes them: their pixels must be the data
    // model's as they are, or RGB triples to widen. Packed 2- and 4-bit
    // samples, planes of colour and other colour spaces are left to the row
    // iterators.
    const int storedBits = fields_.bitsPerSample * (fields_.separatePlanes() ? 1 : fields_.samplesPerPixel);
    if ((dataModelType_ == DataModel::KindRgb && fields_.photometric != PHOTOMETRIC_RGB)
        || storedBits != (widen ? 24 : bitsPerPixelOf(dataType_)))
        return false;
    // For 256x256 RGB the buffer has 262144 bytes and the decoded triples must fit in three
    // quarters of it, 196608.
    return fullTileBytes_ > 0 && fullTileBytes_ <= (widen ? bufferBytes / 4 * 3 : bufferBytes);
}

int TiffReadFileFrame::tileSize(int) { return directTilesFit() ? tileWidth_ : 0; }

// Decodes one tile into the caller's buffer, which must hold a full tile of the data model even at
// the image's edge. Arguments out of range give false with the buffer untouched; later failures
// clear it first.
bool TiffReadFileFrame::readTile(int tileRow, int tileColumn, char* buffer)
{
    if (!handle_ || !buffer || !directTilesFit() || tileRow < 0 || tileColumn < 0
        || tileRow >= tilesDown_ || tileColumn >= tilesAcross_)
        return false;
    // The caller's buffer holds one full tile of the frame's data model.
    const int64_t bufferBytes = (int64_t(tileWidth_) * tileLength_ * bitsPerPixelOf(dataType_) + 7) / 8;
    TIFF* handle = handle_.get();
    if (!TIFFSetDirectory(handle, static_cast<tdir_t>(fields_.index))) {
        std::memset(buffer, 0, static_cast<size_t>(bufferBytes));
        return false;
    }
    if (fields_.compression == COMPRESSION_JPEG && dataModelType_ == DataModel::KindRgb)
        return readRgbaTile(tileRow, tileColumn, buffer);

    // With 600 rows in tiles of 256, lastTileRowStart_ is 512: tile rows 0 and 1 ask for a full
    // tile, row 2 for its valid rows only.
    int64_t bytes = int64_t(tileRow) * tileLength_ < lastTileRowStart_ ? fullTileBytes_ : lastRowTileBytes_;
    const bool widen = bitsPerPixel_ == 24 && fields_.extraSamples() == 0;
    // 24-bit tiles are decoded into the first three quarters of the buffer and
    // then widened in place.
    const int64_t room = widen ? bufferBytes / 4 * 3 : bufferBytes;
    if (bytes > room || bytes <= 0) {
        std::memset(buffer, 0, static_cast<size_t>(bufferBytes));
        return false;
    }
    // A frame of one plane of several takes its own plane's tiles.
    const uint16_t plane = fields_.separatePlanes() ? static_cast<uint16_t>(sample_) : 0;
    // TIFFComputeTile takes pixel positions, not tile numbers, so row and column are multiplied by
    // the tile's sides.
    const uint32_t number = TIFFComputeTile(handle, static_cast<uint32_t>(tileWidth_) * tileColumn,
                                            static_cast<uint32_t>(tileLength_) * tileRow, 0, plane);
    const tmsize_t n = TIFFReadEncodedTile(handle, number, buffer, static_cast<tmsize_t>(bytes));
    if (n <= 0) {
        std::memset(buffer, 0, static_cast<size_t>(std::min(bufferBytes, fullTileBytes_)));
        return false;
    }
    if (widen) {
        unsigned char* pixels = reinterpret_cast<unsigned char*>(buffer);
        // The loop must run from the last pixel to the first: pixel i lands at 4 * i, past the
        // triples still to be read. The three samples are held in locals because the areas
        // overlap; pixel 1 is read from bytes 3 to 5 and written to bytes 4 to 7. The fourth byte
        // makes the pixel opaque.
        for (int64_t i = int64_t(tileWidth_) * tileLength_ - 1; i >= 0; --i) {
            const unsigned char r = pixels[3 * i], g = pixels[3 * i + 1], b = pixels[3 * i + 2];
            pixels[4 * i] = r;
            pixels[4 * i + 1] = g;
            pixels[4 * i + 2] = b;
            pixels[4 * i + 3] = 255;
        }
    }
    // Only gray and bitonal frames set this flag, so it does not touch the alpha bytes written
    // above.
    if (invertTile_) {
        const int64_t inverted = std::min(bufferBytes, fullTileBytes_);
        for (int64_t i = 0; i < inverted; ++i)
            buffer[i] = static_cast<char>(~buffer[i]);
    }
    return true;
}

// Lets libtiff convert a tile to RGBA. The caller has already selected the directory and checked
// that the tile is square, which is why the width serves for both directions.
bool TiffReadFileFrame::readRgbaTile(int tileRow, int tileColumn, char* buffer)
{
    const size_t side = static_cast<size_t>(tileWidth_);
    const size_t tileBytes = side * side * 4;
    std::unique_ptr<uint32_t[]> raster(new uint32_t[side * side]);
    if (!TIFFReadRGBATile(handle_.get(), static_cast<uint32_t>(tileWidth_) * tileColumn,
                          static_cast<uint32_t>(tileWidth_) * tileRow, raster.get())) {
        std::memset(buffer, 0, tileBytes);
        return false;
    }
    // The raster is bottom-up with the tile's valid rows at its end; taking
    // its lines in reverse puts the valid rows at the top and zeros below.
    for (size_t line = 0; line < side; ++line)
        std::memcpy(buffer + line * side * 4, raster.get() + (side - 1 - line) * side, side * 4);
    return true;
}
