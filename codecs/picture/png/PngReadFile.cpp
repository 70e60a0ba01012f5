/*
 * Decodes a PNG stream into rows through libpng and offers its single image as one frame. Opening
 * a file reads the header into a read state that the frame and its row iterators share by pointer,
 * so they depend on the file object staying alive. The frame translates header values into the
 * library's data model and creates a decoder: one that reads row by row, or one that holds the
 * whole image when the PNG is interlaced. Rows come out of a libpng read state only once, in
 * order, so a decoder requested after reading has begun first makes the file rewind and parse its
 * header again.
 */
#include "codecs/picture/png/PngReadFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/picture/png/PngChunkProperties.h"
#include "codecs/picture/png/PngFormatCodec.h"
#include "codecs/picture/png/PngLibraryCalls.h"
#include "codecs/picture/png/PngProperty.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// The largest ratio by which deflate can expand its input, and the most a
// row transformation can widen a sample (1-bit indices to bytes).
constexpr int64_t kDeflateRatio = 1032;
constexpr int64_t kWidening = 8;

// The size of a seekable stream, leaving its position where it was.
int64_t streamSize(DataStreamInterface* stream)
{
    // A stream that cannot seek yields -1, which fitsCompressedData takes as "size unknown" and
    // accepts.
    SeekableDataStreamInterface* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    if (!seekable)
        return -1;
    const int64_t here = seekable->seek(0, SeekableDataStreamInterface::FromCurrent);
    const int64_t size = seekable->seek(0, SeekableDataStreamInterface::FromEnd);
    // libpng has already consumed the header when readHeader asks for the size, so the position
    // must be put back or the row data would be read from the wrong place.
    seekable->seek(here, SeekableDataStreamInterface::FromStart);
    return size >= 0 ? size : -1;
}

// Whether decoded rows of that many bytes could come out of the stream; an
// image larger than its compressed data could ever describe is damage.
bool fitsCompressedData(const PngReadState& state, int64_t decodedBytes)
{
    // The extra 1 << 20 bytes keep tiny files from being refused. A stream of 1000 bytes allows
    // 1000 * 1032 * 8 + 1048576 = 9304576 decoded bytes.
    return state.streamBytes < 0 || decodedBytes <= state.streamBytes * kDeflateRatio * kWidening + (1 << 20);
}

} // namespace

// --- the read file

PngReadFile::PngReadFile(const PngFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), frames_(0), correlations_(std::move(correlations))
{
    std::unique_ptr<FormatStreamIo> stream(new FormatStreamIo(file, false));
    // When the file does not open, frames_ stays 0 and newFrame() returns null; nothing is thrown
    // here.
    if (!stream->open(DataStreamInterface::Reading))
        return;
    // The local pointer still owns the stream during this call, so a header that throws also frees
    // it.
    readHeader(stream.get());
    stream_ = StreamHolder<DataStreamInterface>(std::move(stream));
}

PngReadFile::PngReadFile(const PngFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), frames_(0)
{
    readHeader(stream);
    stream_ = StreamHolder<DataStreamInterface>(stream);
}

// Shared by both constructors and restart(). The stream reader has to be installed before the
// first libpng read, and frames_ becomes 1 only after everything else has succeeded.
void PngReadFile::readHeader(DataStreamInterface* stream)
{
    if (!state_.made())
        throwCorruptImageFile();
    setPngStreamReader(state_.png, stream);
    if (!readPngInfo(state_.png, state_.info))
        throwCorruptImageFile();
    state_.streamBytes = streamSize(stream);
    frames_ = 1;
}

// Existing frames keep working because they point to state_ itself, not to the libpng structs
// inside it. The two flags describe the replaced structs, so they are cleared along with them; a
// stale transformationsSet would leave the new struct without its transformations.
void PngReadFile::restart()
{
    state_.renew();
    state_.transformationsSet = false;
    state_.rowsStarted = false;
    if (!stream_->rewind())
        throwCorruptImageFile();
    readHeader(stream_.get());
}

PngReadFile::~PngReadFile()
{
    if (stream_)
        stream_->close();
}

const ImageFormatCodec* PngReadFile::formatCodec() const { return codec_; }
const FileSpecifier& PngReadFile::fileSpecifier() const { return file_; }
int PngReadFile::numberOfFiles() const { return 1; }
FileSpecifier PngReadFile::getFile(int) const { return file_; }
int PngReadFile::numberOfFrames() const { return frames_; }

ReadImageFileFrameInterface* PngReadFile::newFrame(int index)
{
    if (index != 0 || frames_ < 1)
        return nullptr;
    // The frame borrows this file, its state and its correlations, so it must not outlive the
    // file.
    return new PngReadFileFrame0(this, &state_, correlations_.get());
}

// --- the frame

PngReadFileFrame0::PngReadFileFrame0(PngReadFile* file, PngReadState* state,
                                     CorrelationPropertySetIterator* correlations)
    : file_(file), state_(state), width_(0), height_(0), bitDepth_(0), colorType_(0), interlaceType_(0), channels_(0),
      dataModelType_(0), palette_(), paletteEntries_(0), correlations_(correlations)
{
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(state_->png, state_->info, &width, &height, &bitDepth_, &colorType_, &interlaceType_, nullptr,
                 nullptr);
    // libpng refuses headers beyond its user limits, far below these.
    width_ = static_cast<int>(std::min<png_uint_32>(width, PNG_UINT_31_MAX));
    height_ = static_cast<int>(std::min<png_uint_32>(height, PNG_UINT_31_MAX));
    channels_ = png_get_channels(state_->png, state_->info);
    // Needs the colour type and bit depth fetched above; the row sizes and decoders are later
    // chosen from this value.
    dataModelType_ = dataModelTypeOf(colorType_, bitDepth_);
    if (colorType_ == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(state_->png, state_->info, &palette, &entries) && palette) {
            // Clamped to 0 to 256 entries to bound the copy. The colours are copied rather than
            // referenced, so getPalette() does not depend on libpng structs that a restart
            // replaces.
            paletteEntries_ = std::min(std::max(entries, 0), 256);
            for (int i = 0; i < paletteEntries_; ++i) {
                palette_[3 * i] = palette[i].red;
                palette_[3 * i + 1] = palette[i].green;
                palette_[3 * i + 2] = palette[i].blue;
            }
        }
    }
    if (correlations_)
        correlations_->readCompanionFiles(height_, width_);
}

int PngReadFileFrame0::dataModelTypeOf(int colorType, int bitDepth)
{
    switch (colorType) {
    // Only 1-bit grey is bitonal. Other grey depths, 16-bit included, are delivered as 8-bit grey,
    // and grey with alpha is reported as plain grey.
    case PNG_COLOR_TYPE_GRAY: return bitDepth == 1 ? DataModel::KindBitonal : DataModel::KindGray;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return DataModel::KindGray;
    case PNG_COLOR_TYPE_PALETTE: return DataModel::KindPalette;
    default: return DataModel::KindRgb;
    }
}

// A frame too large for its data offers no regions, so that nothing is
// paged in for it before its rows are refused.
bool PngReadFileFrame0::supportsReadMode(int mode)
{
    // Sequential reading is always offered, while regions also need a stream that can start over.
    // The row size rounds bits up to whole bytes: 1001 bitonal columns give (1001 + 7) / 8 = 126
    // bytes.
    return mode == SequentialRows ||
           (mode == SubRegionRows && file_->canRestart() &&
            fitsCompressedData(*state_, (int64_t(width_) * regionBits() + 7) / 8 * height_));
}

int PngReadFileFrame0::regionBits() const
{
    // Bits per pixel of decoded rows, not of the file. They must agree with the outputRowBytes_
    // computed in PngRowIterator and with dataType().
    return dataModelType_ == DataModel::KindBitonal ? 1 : dataModelType_ == DataModel::KindRgb ? 32 : 8;
}
int PngReadFileFrame0::frameIndex() { return 0; }

void PngReadFileFrame0::dimensions(int& rows, int& columns)
{
    rows = height_;
    columns = width_;
}

int PngReadFileFrame0::dataModelType() { return dataModelType_; }

int PngReadFileFrame0::dataType()
{
    switch (dataModelType_) {
    case DataModel::KindBitonal: return DataModel::OneBit;
    case DataModel::KindRgb: return DataModel::ThirtyTwoBit;
    default: return DataModel::EightBit;
    }
}

int PngReadFileFrame0::bitsUsedPerPixel()
{
    switch (dataModelType_) {
    case DataModel::KindBitonal: return 1;
    // An RGB pixel occupies 32 bits in a decoded row either way; without an alpha channel only 24
    // of them carry image data.
    case DataModel::KindRgb: return colorType_ == PNG_COLOR_TYPE_RGB_ALPHA ? 32 : 24;
    case DataModel::KindPalette: return std::min(bitDepth_, 8);
    default: return 8;
    }
}

int PngReadFileFrame0::sampleFormat() { return 3; }
int PngReadFileFrame0::packing() { return 0; }
int PngReadFileFrame0::orientation() { return TopLeft; }
int PngReadFileFrame0::paletteSize() { return paletteEntries_; }

void PngReadFileFrame0::getPalette(int count, unsigned char* rgb)
{
    // Copies no more than the palette holds and leaves the rest of the caller's array untouched; a
    // count of zero or less copies nothing.
    const int entries = std::min(count, paletteEntries_);
    if (rgb && entries > 0)
        std::memcpy(rgb, palette_, static_cast<size_t>(entries) * 3);
}

RowIteratorInterface* PngReadFileFrame0::newDecoder()
{
    // rowsStarted is set by a decoder's firstRow(), not by its creation, so an unused decoder
    // costs no restart. Decoders share one state, so an earlier one must not be read further once
    // a newer one has been requested.
    if (state_->rowsStarted)
        file_->restart();
    if (interlaceType_ != PNG_INTERLACE_NONE)
        return new PngInterlacedRowIterator(state_, dataModelType_);
    return new PngRowIterator(state_, dataModelType_);
}

RowIteratorInterface* PngReadFileFrame0::newRowIterator()
{
    if (!supportsReadMode(SubRegionRows))
        return newDecoder();
    // The callback captures this frame, which therefore has to outlive the iterator. Going through
    // newDecoder() lets a repeated call start again from the top of the image.
    return new WholeRowRegionIterator([this] { return newDecoder(); }, height_, width_, regionBits(),
                                      WholeRowRegionIterator::SkipByAdvancing);
}

bool PngReadFileFrame0::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* PngReadFileFrame0::newPropertySetIterator()
{
    // Held by a smart pointer until the end so that the set is freed if adding a property throws;
    // the caller then owns the result.
    std::unique_ptr<PngPropertySetIterator> set(new PngPropertySetIterator);
    addPngChunkProperties(state_->png, state_->info, *set);
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* PngReadFileFrame0::getProperty(const StringBuffer& name)
{
    return newPngChunkProperty(state_->png, state_->info, name, dataModelType_);
}

FormatCodecPropertyInterface* PngReadFileFrame0::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // Correlations come from the iterator given to the file, not from PNG chunks, so this
    // identifier is handled apart and gives null when there is none.
    if (id != FormatCodecPropertyInterface::CorrelationProperty)
        return newPngChunkProperty(state_->png, state_->info, id);
    return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
}

// --- row iterators

PngRowIterator::PngRowIterator(PngReadState* state, int dataModelType)
    : state_(state), dataModelType_(dataModelType), rows_(0), columns_(0), row_(0), outputRowBytes_(0)
{
    rows_ = static_cast<int>(std::min<png_uint_32>(png_get_image_height(state_->png, state_->info), PNG_UINT_31_MAX));
    columns_ = static_cast<int>(std::min<png_uint_32>(png_get_image_width(state_->png, state_->info), PNG_UINT_31_MAX));
    // libpng's default user limit keeps the width at a million pixels, so
    // these products stay well inside an int.
    switch (dataModelType_) {
    // RGB rows take four bytes a pixel even without alpha. Bitonal rows round up to whole bytes,
    // so 10 columns need 2.
    case DataModel::KindRgb: outputRowBytes_ = columns_ * 4; break;
    case DataModel::KindBitonal: outputRowBytes_ = (columns_ + 7) / 8; break;
    default: outputRowBytes_ = columns_; break;
    }
}

void PngRowIterator::setTransformations()
{
    // The flag lives in the shared state because the transformations belong to the libpng struct,
    // not to one iterator: a second iterator on the same struct must not apply them again.
    if (state_->transformationsSet)
        return;
    if (!setPngTransformations(state_->png, state_->info, dataModelType_))
        throwCorruptImageFile();
    state_->transformationsSet = true;
}

int PngRowIterator::rowBytes() { return outputRowBytes_; }
int PngRowIterator::numberOfRows() { return rows_; }
int PngRowIterator::numberOfColumns() { return columns_; }

// Refused before a row is decoded.
void PngRowIterator::checkClaimedSize() const
{
    if (!fitsCompressedData(*state_, static_cast<int64_t>(outputRowBytes_) * rows_))
        throwCorruptImageFile();
}

// The order matters: the size is checked before any allocation, and transformations must be in
// place before libpng decodes a row. rowsStarted is set before the read, so even a failed read
// makes the next decoder restart. This method does not rewind by itself; newDecoder() takes care
// of that.
void PngRowIterator::firstRow()
{
    checkClaimedSize();
    setTransformations();
    state_->rowsStarted = true;
    if (buffer_.length() != outputRowBytes_)
        buffer_.resize(outputRowBytes_);
    // A buffer that already has the right length is reused, so its earlier contents are cleared.
    std::memset(buffer_.data(), 0, static_cast<size_t>(outputRowBytes_));
    row_ = 0;
    if (rows_ > 0 && !readPngRow(state_->png, buffer_.data()))
        throwCorruptImageFile();
}

bool PngRowIterator::nextRow()
{
    // row_ stops at rows_, where nothing more is read and the buffer keeps the last row. With 3
    // rows, firstRow() reads row 0, two calls read rows 1 and 2, and a third reads nothing. The
    // result is true even then, so callers must count with numberOfRows().
    if (row_ < rows_)
        ++row_;
    if (row_ < rows_ && buffer_.data() && !readPngRow(state_->png, buffer_.data()))
        throwCorruptImageFile();
    return true;
}

void PngRowIterator::copyRow(const unsigned char* source, DataBuffer& row) const
{
    if (!source || !row.data())
        return;
    // The shorter of the two lengths wins; bytes of a longer target beyond the decoded row are
    // left as they were.
    const int count = std::min(outputRowBytes_, row.length());
    unsigned char* target = row.data();
    if (dataModelType_ == DataModel::KindBitonal) {
        // PNG's 1-bit grey is white for 1; the library's bitonal rows are black for 1.
        for (int i = 0; i < count; ++i)
            target[i] = static_cast<unsigned char>(~source[i]);
    } else {
        std::memcpy(target, source, static_cast<size_t>(count));
    }
}

void PngRowIterator::getRow(DataBuffer& row) { copyRow(buffer_.data(), row); }

void PngRowIterator::finish() {}

PngInterlacedRowIterator::PngInterlacedRowIterator(PngReadState* state, int dataModelType)
    : PngRowIterator(state, dataModelType)
{
}

void PngInterlacedRowIterator::firstRow()
{
    checkClaimedSize();
    // A whole image is held at once.
    const int64_t bytes = static_cast<int64_t>(outputRowBytes_) * rows_;
    // Interlaced rows are complete only after the last pass, so the full image must fit in memory.
    // This limit applies on top of the claimed-size check and comes before the allocation.
    if (bytes > static_cast<int64_t>(PNG_UINT_31_MAX) || bytes > codecMemoryLimitBytes())
        throwCorruptImageFile();
    setTransformations();
    state_->rowsStarted = true;
    row_ = 0;
    image_.assign(static_cast<size_t>(bytes), 0);
    rowPointers_.resize(static_cast<size_t>(rows_));
    // These pointers lead into image_, which must not be resized while they are in use.
    for (int r = 0; r < rows_; ++r)
        rowPointers_[static_cast<size_t>(r)] = image_.data() + static_cast<size_t>(r) * outputRowBytes_;
    if (rows_ > 0 && !readPngImage(state_->png, rowPointers_.data(), static_cast<png_uint_32>(rows_)))
        throwCorruptImageFile();
}

bool PngInterlacedRowIterator::nextRow()
{
    // Unlike the base class, this stops on the last row, because getRow() uses row_ as an index
    // into rowPointers_.
    if (row_ < rows_ - 1)
        ++row_;
    return true;
}

void PngInterlacedRowIterator::getRow(DataBuffer& row)
{
    // Empty before firstRow(), after finish() and for an image without rows; the caller's row is
    // then left unchanged.
    if (rowPointers_.empty())
        return;
    copyRow(rowPointers_[static_cast<size_t>(row_)], row);
}

void PngInterlacedRowIterator::finish()
{
    rowPointers_.clear();
    rowPointers_.shrink_to_fit();
}
