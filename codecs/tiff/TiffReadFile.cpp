#include "codecs/tiff/TiffReadFile.h"

#include <algorithm>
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
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

const char kNonSeekable[] = "Non-seekable streaming interface used";
constexpr int64_t kBigStripLimit = 0xA00000;

SeekableDataStreamInterface* seekableOrThrow(DataStreamInterface* stream)
{
    SeekableDataStreamInterface* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    if (!seekable)
        throw new IMBRAException(AsciiStringBuffer(kNonSeekable));
    return seekable;
}

// Directories are numbered up to libtiff's limit; a chain that loops ends
// where libtiff stops following it.
int countDirectories(TIFF* handle)
{
    int n = 0;
    while (n < 65536 && TIFFSetDirectory(handle, static_cast<tdir_t>(n)))
        ++n;
    return n;
}

} // namespace

// --- the read file

TiffReadFile::TiffReadFile(const TiffFormatCodec* codec, const FileSpecifier& file,
                           CorrelationPropertySetIterator* correlations)
    : codec_(codec), file_(file), stream_(nullptr), correlations_(correlations), imageCount_(0)
{
    TIFF* handle = openTiffPath(file_);
    if (!handle)
        return;
    countImages(handle);
    XTIFFClose(handle);
}

TiffReadFile::TiffReadFile(const TiffFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), stream_(nullptr), correlations_(nullptr), imageCount_(0)
{
    stream_ = seekableOrThrow(stream);
    TIFF* handle = openTiffStream(stream_, "TIFF_STREAM", "r");
    if (!handle) {
        stream_->close();
        return;
    }
    countImages(handle);
    closeTiffStream(handle, stream_);
}

TiffReadFile::~TiffReadFile() { delete correlations_; }

void TiffReadFile::countImages(TIFF* handle)
{
    const int directories = countDirectories(handle);
    const bool patent = codec_ && codec_->patentMode() >= 1;
    for (int d = 0; d < directories; ++d) {
        bool bandList = false;
        const int count = countDirectoryImages(handle, d, true, patent, bandList);
        if (count > 0) {
            directories_.push_back(d);
            imagesInDirectory_.push_back(count);
            imageCount_ += count;
        }
    }
}

const ImageFormatCodec* TiffReadFile::formatCodec() const { return codec_; }
const FileSpecifier& TiffReadFile::fileSpecifier() const { return file_; }
int TiffReadFile::numberOfFiles() const { return 1; }
FileSpecifier TiffReadFile::getFile(int) const { return file_; }
int TiffReadFile::numberOfFrames() const { return imageCount_; }

bool TiffReadFile::locateImage(int image, int& directory, int& sample) const
{
    int before = 0;
    for (size_t i = 0; i < directories_.size(); ++i) {
        if (image < before + imagesInDirectory_[i]) {
            directory = directories_[i];
            sample = image - before;
            return true;
        }
        before += imagesInDirectory_[i];
    }
    return false;
}

ReadImageFileFrameInterface* TiffReadFile::newFrame(int index)
{
    if (imageCount_ == 0 || index < 0 || index >= imageCount_)
        return nullptr;
    int directory = 0, sample = 0;
    if (!locateImage(index, directory, sample))
        return nullptr;
    if (stream_) {
        stream_->open(DataStreamInterface::Reading);
        return new TiffReadFileFrame(this, codec_, stream_, index, directory, sample);
    }
    return new TiffReadFileFrame(this, codec_, file_, correlations_, index, directory, sample);
}

// --- the frame

TiffReadFileFrame::TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, const FileSpecifier& spec,
                                     CorrelationPropertySetIterator* correlations, int index, int directory, int sample)
    : file_(file), codec_(codec), spec_(spec), stream_(nullptr), correlations_(correlations), handle_(nullptr),
      index_(index), directory_(directory), sample_(sample)
{
    handle_ = openTiffPath(spec_);
    setUp();
}

TiffReadFileFrame::TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, DataStreamInterface* stream,
                                     int index, int directory, int sample)
    : file_(file), codec_(codec), stream_(nullptr), correlations_(nullptr), handle_(nullptr), index_(index),
      directory_(directory), sample_(sample)
{
    stream_ = seekableOrThrow(stream);
    handle_ = openTiffStream(stream_, "TIFF_STREAM", "r");
    setUp();
}

TiffReadFileFrame::~TiffReadFileFrame() { closeHandle(); }

void TiffReadFileFrame::closeHandle()
{
    if (!handle_)
        return;
    if (stream_)
        closeTiffStream(handle_, stream_);
    else
        XTIFFClose(handle_);
    handle_ = nullptr;
}

void TiffReadFileFrame::setUp()
{
    patentedDecoding_ = codec_ && codec_->patentMode() >= 1;
    rows_ = columns_ = 0;
    samplesPerPixel_ = 1;
    bitsPerSample_ = 1;
    storedSampleFormat_ = SAMPLEFORMAT_UINT;
    extraSamples_ = 0;
    compression_ = COMPRESSION_NONE;
    photometric_ = 0;
    orientationTag_ = ORIENTATION_TOPLEFT;
    bitsPerPixel_ = 0;
    dataModelType_ = DataModel::KindGeneric;
    dataType_ = DataModel::EightBit;
    sampleFormatCode_ = DataModel::UnsignedInteger;
    paletteSize_ = 0;
    red_.clear();
    green_.clear();
    blue_.clear();
    minIsWhite_ = tiled_ = invertTile_ = bigStrip_ = false;
    tileWidth_ = tileLength_ = tilesAcross_ = tilesDown_ = lastTileRowStart_ = 0;
    lastRowTileBytes_ = fullTileBytes_ = 0;
    orientation_ = -1;
    if (!handle_ || !TIFFSetDirectory(handle_, static_cast<tdir_t>(directory_))) {
        closeHandle();
        return;
    }

    uint32_t length = 0, width = 0;
    uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, extraCount = 0, photometric = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(handle_, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(handle_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_BITSPERSAMPLE, &bits);
    if (!TIFFGetField(handle_, TIFFTAG_SAMPLEFORMAT, &format))
        format = SAMPLEFORMAT_UINT;
    TIFFGetField(handle_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    TIFFGetField(handle_, TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(handle_, TIFFTAG_ORIENTATION, &orientation);
    orientationTag_ = orientation;
    // Sizes beyond an int are damaged as far as the library is concerned.
    rows_ = length > INT32_MAX ? 0 : static_cast<int>(length);
    columns_ = width > INT32_MAX ? 0 : static_cast<int>(width);
    samplesPerPixel_ = samples;
    bitsPerSample_ = bits;
    storedSampleFormat_ = format;
    extraSamples_ = extraCount;
    photometric_ = photometric;
    minIsWhite_ = photometric == PHOTOMETRIC_MINISWHITE;

    const bool greyRule = sample_ > 0 || photometric <= PHOTOMETRIC_MINISBLACK;
    int bpp = greyRule ? bits : (int(samples) - int(extraCount)) * bits;
    auto alphaExtra = [&]() {
        for (int i = 0; i < extraCount && extraTypes; ++i)
            if (extraTypes[i] == EXTRASAMPLE_UNSPECIFIED || extraTypes[i] == EXTRASAMPLE_UNASSALPHA)
                return true;
        return false;
    };
    if (bpp == 24 && alphaExtra())
        bpp = 32;

    auto byBits = [](int b) { return tiffDataTypeOfBits(b); };
    if (greyRule) {
        dataModelType_ = DataModel::KindGeneric;
        if (bpp == 1) {
            dataModelType_ = DataModel::KindBitonal;
            dataType_ = DataModel::OneBit;
        } else if (bpp == 2 || bpp == 4 || bpp == 8) {
            dataModelType_ = DataModel::KindGray;
            dataType_ = DataModel::EightBit;
        } else {
            dataType_ = byBits(bpp);
        }
    } else {
        int p = photometric;
        if (p == PHOTOMETRIC_SEPARATED || p == PHOTOMETRIC_YCBCR || p == PHOTOMETRIC_LOGL || p == PHOTOMETRIC_LOGLUV) {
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
            if (TIFFGetField(handle_, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
                paletteSize_ = 1 << std::max(bpp, 0);
                red_.assign(red, red + paletteSize_);
                green_.assign(green, green + paletteSize_);
                blue_.assign(blue, blue + paletteSize_);
            }
            if (paletteSize_ <= 2) {
                dataModelType_ = DataModel::KindBitonal;
                dataType_ = DataModel::OneBit;
            } else if (paletteSize_ == 256) {
                bool grey = true;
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
        uint16_t maximum = 0;
        if (TIFFGetField(handle_, TIFFTAG_MAXSAMPLEVALUE, &maximum)) {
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
    sampleFormatCode_ = format == SAMPLEFORMAT_INT ? DataModel::SignedInteger
                        : format == SAMPLEFORMAT_IEEEFP ? DataModel::Float : DataModel::UnsignedInteger;

    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(handle_, TIFFTAG_COMPRESSION, &compression);
    compression_ = compression;

    uint32_t tileWidth = 0, tileLength = 0;
    if (TIFFGetField(handle_, TIFFTAG_TILEWIDTH, &tileWidth)) {
        TIFFGetField(handle_, TIFFTAG_TILELENGTH, &tileLength);
        tiled_ = true;
        // Tiles of no size or above the image's own limits describe nothing
        // decodable; the frame then has no rows.
        if (tileWidth == 0 || tileLength == 0 || tileWidth > 65536 || tileLength > 65536) {
            rows_ = columns_ = 0;
        } else {
            tileWidth_ = static_cast<int>(tileWidth);
            tileLength_ = static_cast<int>(tileLength);
            tilesAcross_ = static_cast<int>((int64_t(columns_) + tileWidth_ - 1) / tileWidth_);
            tilesDown_ = static_cast<int>((int64_t(rows_) + tileLength_ - 1) / tileLength_);
            lastTileRowStart_ = std::max(0, tilesDown_ - 1) * tileLength_;
            lastRowTileBytes_ = TIFFVTileSize64(handle_, static_cast<uint32_t>(rows_ - lastTileRowStart_));
            fullTileBytes_ = TIFFTileSize64(handle_);
        }
        invertTile_ = (dataModelType_ == DataModel::KindGray && minIsWhite_)
                      || (dataModelType_ == DataModel::KindBitonal && photometric != PHOTOMETRIC_MINISWHITE);
    } else {
        uint32_t rowsPerStrip = length;
        TIFFGetFieldDefaulted(handle_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const int64_t stripRows = std::min<int64_t>(rowsPerStrip, length);
        const int64_t bytes = tiffRowBytes(columns_, dataType_) * stripRows;
        const bool bigCompression = compression == COMPRESSION_NONE || compression == COMPRESSION_CCITTRLE
                                    || compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4
                                    || compression == COMPRESSION_PACKBITS || compression == COMPRESSION_ADOBE_DEFLATE;
        bigStrip_ = bytes > kBigStripLimit && photometric <= PHOTOMETRIC_SEPARATED && bigCompression;
    }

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

bool TiffReadFileFrame::supportsReadMode(int mode)
{
    if (mode == SequentialRows)
        return true;
    if (stream_ || !handle_)
        return false;
    if (mode == DirectTiles)
        return directTilesFit();
    if (mode != SubRegionRows || tiled_ || compression_ != COMPRESSION_NONE)
        return false;
    const bool layout = dataType_ == DataModel::OneBit || (dataType_ == DataModel::EightBit && bitsPerPixel_ == 8)
                        || dataType_ == DataModel::SixteenBit
                        || (dataType_ == DataModel::ThirtyTwoBit && photometric_ == PHOTOMETRIC_RGB
                            && storedSampleFormat_ != SAMPLEFORMAT_IEEEFP);
    if (!layout)
        return false;
    if (!TIFFSetDirectory(handle_, static_cast<tdir_t>(directory_)))
        return false;
    uint32_t rowsPerStrip = static_cast<uint32_t>(rows_);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    int64_t largest = tiffRowBytes(columns_, dataType_) * std::min<int64_t>(rowsPerStrip, rows_);
    const uint32_t strips = TIFFNumberOfStrips(handle_);
    if (strips > 1)
        for (uint32_t s = 0; s < strips; ++s)
            largest = std::max<int64_t>(largest, static_cast<int64_t>(TIFFGetStrileByteCount(handle_, s)));
    return largest <= kBigStripLimit;
}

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
    if (orientation_ < 0)
        orientation_ = computeOrientation();
    return orientation_;
}

int TiffReadFileFrame::computeOrientation()
{
    if (!handle_)
        return TopLeft;
    if (TIFFSetDirectory(handle_, static_cast<tdir_t>(directory_))) {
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

int TiffReadFileFrame::paletteSize() { return paletteSize_ >= 3 ? paletteSize_ : 0; }

void TiffReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    if (!rgb || red_.empty() || paletteSize_ < 3)
        return;
    count = std::min(count, paletteSize_);
    bool wide = false;
    for (int i = 0; i < paletteSize_ && !wide; ++i)
        wide = red_[i] > 255 || green_[i] > 255 || blue_[i] > 255;
    for (int i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<unsigned char>(wide ? red_[i] >> 8 : red_[i]);
        rgb[3 * i + 1] = static_cast<unsigned char>(wide ? green_[i] >> 8 : green_[i]);
        rgb[3 * i + 2] = static_cast<unsigned char>(wide ? blue_[i] >> 8 : blue_[i]);
    }
}

RowIteratorInterface* TiffReadFileFrame::newRowIterator()
{
    if (!handle_ || rows_ <= 0 || columns_ <= 0)
        return nullptr;
    return newTiffRowIterator(*this);
}

bool TiffReadFileFrame::hasSquareTiles(int, int) { return handle_ && tiled_; }

FormatCodecPropertySetIterator* TiffReadFileFrame::newPropertySetIterator()
{
    if (!handle_ || !TIFFSetDirectory(handle_, static_cast<tdir_t>(directory_)))
        return new TiffFormatCodecPropertySetIterator();
    TiffFormatCodecPropertySetIterator* set = buildTiffPropertySet(handle_, patentedDecoding_);
    {
        StringBuffer order;
        loadResourceString(TIFFIsByteSwapped(handle_) ? 14173 : 14174, order);
        // The byte-order text is a message text, not a tag's single-byte text.
        const TiffText text(TiffProperty::ByteOrderKind, nullptr);
        TiffText* added = static_cast<TiffText*>(set->add(&text));
        added->FormatCodecStringProperty::setValue(order);
    }
    {
        std::unique_ptr<GeoTiffCorrelation> correlation(newGeoTiffCorrelation(handle_, codec_, false));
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
    return set;
}

FormatCodecPropertyInterface* TiffReadFileFrame::readIstCorrelation()
{
    if (!file_ || !handle_ || !dynamic_cast<const TiffFormatCodec*>(codec_))
        return nullptr;
    StringBuffer name;
    privateTagPropertyName(33535, name);
    std::unique_ptr<FormatCodecPropertyInterface> property(getProperty(name));
    const TiffPrivateTag* tag = dynamic_cast<const TiffPrivateTag*>(property.get());
    if (!tag || tag->dataType() != TIFF_LONG || tag->count() != 1)
        return nullptr;
    uint32_t offset = 0;
    tag->getValues(&offset);
    if (offset == 0)
        return nullptr;

    TIFFReadWriteProc read = TIFFGetReadProc(handle_);
    TIFFSeekProc seek = TIFFGetSeekProc(handle_);
    thandle_t client = TIFFClientdata(handle_);
    const bool swapped = TIFFIsByteSwapped(handle_) != 0;
    if (seek(client, offset, SEEK_SET) != offset)
        return nullptr;
    uint16_t count = 0;
    if (read(client, &count, 2) != 2)
        return nullptr;
    if (swapped)
        TIFFSwabShort(&count);
    for (int i = 0; i < count; ++i) {
        const toff_t entryAt = toff_t(offset) + 2 + toff_t(i) * 12;
        unsigned char entry[12];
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
        if (kind != 14 && kind != 18)
            continue;
        const int recordBytes = kind == 14 ? 264 : 256;
        unsigned char record[264];
        if (seek(client, recordAt, SEEK_SET) != recordAt || read(client, record, recordBytes) != recordBytes)
            continue;
        double values[4];
        const unsigned char* first = record + (kind == 14 ? 8 : 0);
        for (int v = 0; v < 4; ++v) {
            uint64_t bits = 0;
            for (int b = 7; b >= 0; --b)
                bits = (bits << 8) | first[8 * v + b];
            std::memcpy(&values[v], &bits, sizeof bits);
        }
        return new TiffIstCorrelation(values);
    }
    return nullptr;
}

FormatCodecPropertyInterface* TiffReadFileFrame::getProperty(const StringBuffer& name)
{
    if (isPrivateTagPropertyName(name)) {
        if (spec_.type() != FileSpecifier::FilePath || spec_.path().isEmpty())
            return nullptr;
        return readPrivateTagFromFile(spec_.path(), name);
    }
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    for (set->start(); !set->isDone(); set->next()) {
        const FormatCodecPropertyInterface* property = set->current();
        if (property && property->name() && equalPropertyNames(*property->name(), name))
            return property->clone();
    }
    return nullptr;
}

FormatCodecPropertyInterface* TiffReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    for (set->start(); !set->isDone(); set->next()) {
        const FormatCodecPropertyInterface* property = set->current();
        if (property && property->identifier() == id)
            return property->clone();
    }
    return nullptr;
}

// A decoded tile must fit the caller's buffer of one tile of the data model
// (three samples may widen to four; samples are never picked out of tiles).
bool TiffReadFileFrame::directTilesFit() const
{
    if (!tiled_ || tileWidth_ != tileLength_ || tileWidth_ <= 0)
        return false;
    const int64_t bufferBytes = (int64_t(tileWidth_) * tileLength_ * bitsPerPixelOf(dataType_) + 7) / 8;
    if (compression_ == COMPRESSION_JPEG && dataModelType_ == DataModel::KindRgb)
        return true;
    const bool widen = bitsPerPixel_ == 24 && extraSamples_ == 0;
    return fullTileBytes_ > 0 && fullTileBytes_ <= (widen ? bufferBytes / 4 * 3 : bufferBytes);
}

int TiffReadFileFrame::tileSize(int) { return directTilesFit() ? tileWidth_ : 0; }

bool TiffReadFileFrame::readTile(int tileRow, int tileColumn, char* buffer)
{
    if (!handle_ || !buffer || !directTilesFit() || tileRow < 0 || tileColumn < 0
        || tileRow >= tilesDown_ || tileColumn >= tilesAcross_)
        return false;
    // The caller's buffer holds one full tile of the frame's data model.
    const int64_t bufferBytes = (int64_t(tileWidth_) * tileLength_ * bitsPerPixelOf(dataType_) + 7) / 8;
    if (!TIFFSetDirectory(handle_, static_cast<tdir_t>(directory_))) {
        std::memset(buffer, 0, static_cast<size_t>(bufferBytes));
        return false;
    }
    if (compression_ == COMPRESSION_JPEG && dataModelType_ == DataModel::KindRgb)
        return readRgbaTile(tileRow, tileColumn, buffer);

    int64_t bytes = int64_t(tileRow) * tileLength_ < lastTileRowStart_ ? fullTileBytes_ : lastRowTileBytes_;
    const bool widen = bitsPerPixel_ == 24 && extraSamples_ == 0;
    // 24-bit tiles are decoded into the first three quarters of the buffer and
    // then widened in place.
    const int64_t room = widen ? bufferBytes / 4 * 3 : bufferBytes;
    if (bytes > room || bytes <= 0) {
        std::memset(buffer, 0, static_cast<size_t>(bufferBytes));
        return false;
    }
    const uint32_t number = TIFFComputeTile(handle_, static_cast<uint32_t>(tileWidth_) * tileColumn,
                                            static_cast<uint32_t>(tileLength_) * tileRow, 0, 0);
    const tmsize_t n = TIFFReadEncodedTile(handle_, number, buffer, static_cast<tmsize_t>(bytes));
    if (n <= 0) {
        std::memset(buffer, 0, static_cast<size_t>(std::min(bufferBytes, fullTileBytes_)));
        return false;
    }
    if (widen) {
        unsigned char* pixels = reinterpret_cast<unsigned char*>(buffer);
        for (int64_t i = int64_t(tileWidth_) * tileLength_ - 1; i >= 0; --i) {
            const unsigned char r = pixels[3 * i], g = pixels[3 * i + 1], b = pixels[3 * i + 2];
            pixels[4 * i] = r;
            pixels[4 * i + 1] = g;
            pixels[4 * i + 2] = b;
            pixels[4 * i + 3] = 255;
        }
    }
    if (invertTile_) {
        const int64_t inverted = std::min(bufferBytes, fullTileBytes_);
        for (int64_t i = 0; i < inverted; ++i)
            buffer[i] = static_cast<char>(~buffer[i]);
    }
    return true;
}

bool TiffReadFileFrame::readRgbaTile(int tileRow, int tileColumn, char* buffer)
{
    const size_t side = static_cast<size_t>(tileWidth_);
    const size_t tileBytes = side * side * 4;
    std::unique_ptr<uint32_t[]> raster(new uint32_t[side * side]);
    if (!TIFFReadRGBATile(handle_, static_cast<uint32_t>(tileWidth_) * tileColumn,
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
