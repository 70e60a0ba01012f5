/*
 * Turns a parsed NITF data set into frames that can be queried and read either as rows or as whole
 * blocks. The file object owns the data set, and the frames it hands out refer to it. Each frame
 * settles its band, data model and sample width in its constructor, and the palette, row iterators
 * and tiles follow from these and the image header. A band of -1 marks a composite frame, whose
 * three colour bands are delivered together in four-byte pixels. JPEG 2000 rows and tiles share
 * the frame's one view, and each sets its own window on it before reading lines.
 */
#include "codecs/geo/nitf/NITFReadFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFormatCodec.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFJ2K.h"
#include "codecs/geo/nitf/NITFPropertySetIterator.h"
#include "codecs/geo/nitf/NITFRowIterator.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// Largest block side, in pixels, for which supportsReadMode offers direct tiles; readTile itself
// does not check it.
constexpr int kLargestTile = 1024;

// Called from the frame's initialiser list, so a missing header ends construction before the
// constructor body reads any header field.
const NITFImageHeader& frameHeader(const NITFDataSet& dataSet, int frame)
{
    const NITFImageHeader* header = dataSet.imageHeader(frame);
    if (!header)
        throw new IMBRAException(AsciiStringBuffer("This frame can't be opened."));
    return *header;
}

} // namespace

// --- the read file

NITFReadFile::NITFReadFile(const NITFFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)),
      dataSet_(std::make_unique<NITFDataSet>(file_)), frameCount_(dataSet_->frameCount())
{
}

// Defaulted here, where NITFDataSet is a complete type: the class definition sees just a forward
// declaration, and unique_ptr needs the full type to delete it.
NITFReadFile::~NITFReadFile() = default;

const ImageFormatCodec* NITFReadFile::formatCodec() const { return codec_; }
const FileSpecifier& NITFReadFile::fileSpecifier() const { return file_; }
int NITFReadFile::numberOfFiles() const { return 1; }
// The index is ignored, as there is one file to return.
FileSpecifier NITFReadFile::getFile(int) const { return file_; }
int NITFReadFile::numberOfFrames() const { return frameCount_; }

// The caller owns the frame. An index in range can still end in an exception, thrown by the
// frame's constructor when the segment has no image header.
ReadImageFileFrameInterface* NITFReadFile::newFrame(int index)
{
    if (index < 0 || index >= frameCount_)
        return nullptr;
    return new NITFReadFileFrame(*dataSet_, index, correlations_.get());
}

// --- the frame

NITFReadFileFrame::NITFReadFileFrame(NITFDataSet& dataSet, int frameIndex,
                                     const CorrelationPropertySetIterator* correlations)
    : dataSet_(dataSet), header_(frameHeader(dataSet, frameIndex)), band_(dataSet.frameBand(frameIndex)),
      frameIndex_(frameIndex), correlations_(CorrelationPropertySetIterator::copyOf(correlations)),
      dataModelType_(DataModel::KindGray), dataType_(DataModel::EightBit)
{
    // The stored width of a sample picks the model, and the single 8-bit band keeps the EightBit
    // type from the initialiser list. paletteSize() can be used here because header_ and band_ are
    // already set.
    switch (header_.bitsPerPixel) {
    case 1:
        dataModelType_ = DataModel::KindBitonal;
        dataType_ = DataModel::OneBit;
        break;
    case 8:
        if (isComposite()) {
            dataModelType_ = DataModel::KindRgb;
            dataType_ = DataModel::ThirtyTwoBit;
        } else {
            // A band marked as having a lookup table but without entries falls back to gray, so
            // KindPalette implies a palette of at least one entry.
            dataModelType_ = header_.representation == NITFRgbLut && paletteSize() >= 1 ? DataModel::KindPalette
                                                                                          : DataModel::KindGray;
        }
        break;
    // 12-bit samples are reported as sixteen-bit because both the row iterator and
    // readUncompressedTile unpack them to uint16_t.
    case 12:
    case 16:
        dataModelType_ = DataModel::KindGeneric;
        dataType_ = DataModel::SixteenBit;
        break;
    case 32:
        dataModelType_ = DataModel::KindGeneric;
        dataType_ = DataModel::ThirtyTwoBit;
        break;
    // Takes 64 and every width not listed above; for uncompressed data of such an unlisted width
    // newRowIterator returns null.
    default:
        dataModelType_ = DataModel::KindGeneric;
        dataType_ = DataModel::SixtyFourBit;
        break;
    }
    if (header_.compressionKind() == NITFCompression::Jpeg2000)
        view_ = dataSet_.openJ2KView(frameIndex_);
    // Done once for the frame, so that a property request has only to add the results to its set.
    if (correlations_)
        correlations_->readCompanionFiles(header_.rows, header_.columns);
}

NITFReadFileFrame::~NITFReadFileFrame() = default;

bool NITFReadFileFrame::supportsReadMode(int mode)
{
    switch (mode) {
    case SequentialRows:
        return true;
    case DirectTiles:
        // Blocks must be square and at most 1024 a side: 256 x 256 qualifies, 1024 x 512 and 2048
        // x 2048 do not.
        return header_.blockWidth == header_.blockHeight && header_.blockHeight <= kLargestTile;
    // These two compressions have row iterators derived from NITFRowIteratorUC, which keeps a
    // region; the JPEG and VQ iterators deliver full rows.
    case SubRegionRows:
        return header_.compressionKind() == NITFCompression::Uncompressed
               || header_.compressionKind() == NITFCompression::Jpeg2000;
    default:
        return false;
    }
}

int NITFReadFileFrame::frameIndex() { return frameIndex_; }

void NITFReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = header_.rows;
    columns = header_.columns;
}

int NITFReadFileFrame::dataModelType() { return dataModelType_; }
int NITFReadFileFrame::dataType() { return dataType_; }
// A composite pixel takes 32 bits but its fourth byte carries no colour, hence 24. A single band
// reports its actual depth, which may be less than the stored width, such as 11 bits kept in 16.
int NITFReadFileFrame::bitsUsedPerPixel() { return isComposite() ? 24 : header_.actualBitsPerPixel; }

int NITFReadFileFrame::sampleFormat()
{
    switch (header_.pixelValueType) {
    case NITFSignedPixels: return DataModel::SignedInteger;
    case NITFRealPixels: return DataModel::Float;
    default: return DataModel::UnsignedInteger;
    }
}

int NITFReadFileFrame::packing() { return 0; }
int NITFReadFileFrame::orientation() { return TopLeft; }

int NITFReadFileFrame::paletteSize()
{
    // Must come first: a composite frame's band_ is -1 and cannot index the bands.
    if (isComposite())
        return 0;
    const NITFBandInfo& band = header_.bands[static_cast<size_t>(band_)];
    return band.lut.empty() ? 0 : std::min(band.lutEntries, NITFBandInfo::kLutEntries);
}

void NITFReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    if (!rgb || count <= 0 || paletteSize() == 0)
        return;
    const std::vector<unsigned char>& lut = header_.bands[static_cast<size_t>(band_)].lut;
    const int entries = std::min(count, paletteSize());
    // The table is planar with a fixed stride of kLutEntries, however many entries are used, while
    // the output is interleaved. Entry i comes from offsets i, kLutEntries + i and 2 * kLutEntries
    // + i and goes to 3i, 3i + 1 and 3i + 2. Output beyond the palette's size is left untouched.
    for (int i = 0; i < entries; ++i)
        for (int plane = 0; plane < 3; ++plane)
            rgb[3 * i + plane] = lut[size_t(plane * NITFBandInfo::kLutEntries + i)];
}

// Serves the iterators that share this six-argument constructor; the JPEG 2000 ones also take the
// view and are built separately.
template <class Iterator>
RowIteratorInterface* NITFReadFileFrame::newIterator()
{
    return new Iterator(dataSet_, frameIndex_, header_.rows, header_.columns, dataModelType_, dataType_);
}

RowIteratorInterface* NITFReadFileFrame::newRowIterator()
{
    switch (header_.compressionKind()) {
    case NITFCompression::Uncompressed:
        switch (header_.bitsPerPixel) {
        case 1: return newIterator<NITFRowIteratorUC_1Bit_Uncompressed>();
        case 8:
            return isComposite() ? newIterator<NITFRowIteratorUC_32_RGB_Uncompressed>()
                                 : newIterator<NITFRowIteratorUC_8Bit_Uncompressed>();
        case 12: return newIterator<NITFRowIteratorUC_12Bit_Uncompressed>();
        case 16: return newIterator<NITFRowIteratorUC_16Bit_Uncompressed>();
        case 32: return newIterator<NITFRowIteratorUC_32Bit_Uncompressed>();
        case 64: return newIterator<NITFRowIteratorUC_64Bit_Uncompressed>();
        default: return nullptr;
        }
    case NITFCompression::Jpeg:
        return isComposite() ? newIterator<NITFRowIterator_JPEG_8_RGB>() : newIterator<NITFRowIterator_JPEG_8_MONO>();
    case NITFCompression::VectorQuantized:
        return newIterator<NITFRowIterator_VQ_8>();
    // The iterator borrows the frame's view and uses it even in its destructor, so it must be
    // destroyed before the frame.
    case NITFCompression::Jpeg2000:
        if (isComposite())
            return new NITFRowIteratorUC_J2K_32_RGB(dataSet_, view_.get(), frameIndex_, header_.rows, header_.columns,
                                                    dataModelType_, dataType_);
        return new NITFRowIteratorUC_J2K_8_MONO(dataSet_, view_.get(), frameIndex_, header_.rows, header_.columns,
                                                dataModelType_, dataType_);
    default:
        return nullptr;
    }
}

// Looks at the shape alone, so a 2048 x 2048 block counts as square here although supportsReadMode
// refuses direct tiles for it.
bool NITFReadFileFrame::hasSquareTiles(int, int) { return header_.blockWidth == header_.blockHeight; }

// The frame's own properties, then the valid companion-file correlations.
FormatCodecPropertySetIterator* NITFReadFileFrame::newPropertySetIterator()
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(newNITFPropertySetIterator(&dataSet_, frameIndex_));
    // An empty set stands in for a missing one, so the correlations still have a place to go and
    // the caller gets an object either way.
    if (!set)
        set.reset(new FormatCodecPropertySetIterator());
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* NITFReadFileFrame::getProperty(const StringBuffer& name)
{
    // The whole set is rebuilt for each lookup and destroyed on return, which is why the result
    // has to be a copy.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* NITFReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}

int NITFReadFileFrame::tileSize(int) { return header_.blockWidth == header_.blockHeight ? header_.blockWidth : 0; }

// The buffer must hold a full block, even at the image's edge: for 256 x 256 that is 65,536 bytes
// at one byte a pixel, 131,072 for 12-bit samples and 262,144 for composite pixels. The data set's
// block calls take the column before the row, the reverse of the order here.
bool NITFReadFileFrame::readTile(int tileRow, int tileColumn, char* buffer)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    if (!out)
        return false;
    switch (header_.compressionKind()) {
    case NITFCompression::Uncompressed:
        return readUncompressedTile(tileRow, tileColumn, out);
    case NITFCompression::Jpeg:
        return readJpegTile(tileRow, tileColumn, out);
    case NITFCompression::VectorQuantized:
        dataSet_.readVQBlock(frameIndex_, tileColumn, tileRow, out);
        return true;
    case NITFCompression::Jpeg2000:
        return readJpeg2000Tile(tileRow, tileColumn, out);
    default:
        return false;
    }
}

bool NITFReadFileFrame::readUncompressedTile(int tileRow, int tileColumn, unsigned char* out)
{
    if (isComposite()) {
        if (!header_.isThreeColour())
            return false;
        // No conversion follows, unlike in readJpegTile: what readBlock writes is what the caller
        // gets.
        dataSet_.readBlock(frameIndex_, tileColumn, tileRow, out);
        return true;
    }
    const int64_t samples = int64_t(header_.blockWidth) * header_.blockHeight;
    switch (header_.bitsPerPixel) {
    case 1:
        dataSet_.readBitBlock(frameIndex_, tileColumn, tileRow, out);
        return true;
    case 12: {
        // The bit count is rounded up to whole bytes, so 3 samples of 36 bits need 5, and one
        // spare zero byte is added.
        std::vector<unsigned char> packed(static_cast<size_t>((samples * 12 + 7) / 8) + 1, 0);
        dataSet_.readBitBlock(frameIndex_, tileColumn, tileRow, packed.data());
        std::vector<uint16_t> unpacked(static_cast<size_t>(samples));
        unpack12BitSamples(samples, unpacked.data(), packed.data());
        // Copying from a separate vector works whatever the alignment of the caller's buffer.
        std::memcpy(out, unpacked.data(), unpacked.size() * sizeof(uint16_t));
        return true;
    }
    default:
        dataSet_.readBlock(frameIndex_, tileColumn, tileRow, out);
        return true;
    }
}

bool NITFReadFileFrame::readJpegTile(int tileRow, int tileColumn, unsigned char* out)
{
    if (!isComposite()) {
        dataSet_.readJpegBlock(frameIndex_, tileColumn, tileRow, out);
        return true;
    }
    if (!header_.isThreeColour())
        return false;
    const int64_t pixels = int64_t(header_.blockWidth) * header_.blockHeight;
    // The decoder delivers three bytes a pixel, so the block is decoded aside and then spread to
    // four, with 255 in the last. This is the layout NITFRowIterator_JPEG_8_RGB gives its rows.
    std::vector<unsigned char> rgb(static_cast<size_t>(3 * pixels));
    dataSet_.readJpegBlock(frameIndex_, tileColumn, tileRow, rgb.data());
    for (int64_t i = 0; i < pixels; ++i) {
        out[4 * i] = rgb[size_t(3 * i)];
        out[4 * i + 1] = rgb[size_t(3 * i + 1)];
        out[4 * i + 2] = rgb[size_t(3 * i + 2)];
        out[4 * i + 3] = 255;
    }
    return true;
}

// The view's window is the block, clamped to the image: a block at the right
// or bottom edge reads its pixels inside the image, the rest 0, and so does a
// block the kit cannot decode.
bool NITFReadFileFrame::readJpeg2000Tile(int tileRow, int tileColumn, unsigned char* out)
{
    if (!view_ || (isComposite() && !header_.isThreeColour()))
        return false;
    const int64_t width = header_.blockWidth, height = header_.blockHeight;
    const int pixelBytes = isComposite() ? 4 : 1;
    // Cleared before anything can fail, since the early returns and the broken-off loop below rely
    // on unread pixels being 0.
    std::memset(out, 0, size_t(width * height * pixelBytes));
    const int64_t firstColumn = width * tileColumn, firstRow = height * tileRow;
    if (tileRow < 0 || tileColumn < 0 || firstColumn >= header_.columns || firstRow >= header_.rows)
        return true;
    // With 256-pixel blocks and 600 columns, block column 2 starts at 512 and ends at min(768,
    // 600) - 1 = 599, a window of 88 columns. The last row and column are inclusive, hence the + 1
    // in the sizes given to setView.
    const int64_t lastColumn = std::min<int64_t>(firstColumn + width, header_.columns) - 1;
    const int64_t lastRow = std::min<int64_t>(firstRow + height, header_.rows) - 1;
    const std::vector<uint32_t> bands = nitfViewBands(header_, band_);
    const int status = view_->setView(uint32_t(bands.size()), bands.data(), uint32_t(lastColumn - firstColumn + 1),
                                      uint32_t(lastRow - firstRow + 1), uint32_t(firstColumn), uint32_t(firstRow),
                                      uint32_t(lastColumn), uint32_t(lastRow));
    if (status != EcwSuccess) {
        logSetViewError(status);
        return true;
    }
    for (int64_t row = 0; row <= lastRow - firstRow; ++row) {
        // Lines advance by the full block width, not the window's, so a narrower window leaves
        // zeros at the right of each line.
        unsigned char* line = out + row * width * pixelBytes;
        if (isComposite()) {
            if (view_->readLineRgba(line) != EcwSuccess)
                break;
            // The count is the window's width, so the padding to its right stays 0 in all four
            // bytes.
            finishCompositePixels(line, lastColumn - firstColumn + 1, header_.representation == NITFYCbCr601);
        } else {
            uint8_t* lines[1] = {line};
            if (view_->readLineBands(lines) != EcwSuccess)
                break;
        }
    }
    return true;
}
