/*
 * Opens a BMP file or a caller's stream, turns its headers and palette into a description of the
 * pixels, and passes that to a matching row decoder. Making a frame does all the parsing: the
 * header fields are read and checked, then side files are read using the size and density found. A
 * frame that fails a check stays unreadable, and newFrame throws instead of returning it. Decoders
 * share the frame's stream through a plain pointer, so they work only while the frame lives.
 */
#include "codecs/picture/bmp/BmpReadFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/bmp/BmpProperty.h"
#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kV4HeaderBytes = 108;
constexpr int kMaskBytes = 12;
// A run-length image larger than this must be coded by its data: a run of
// two bytes stands for at most 255 pixels (128 a byte), and the data may fall
// 16 times short of that, so that a cut file still reads as far as it goes.
// Smaller images may rightly be left mostly to end-of-line, delta and
// end-of-bitmap codes.
constexpr int64_t kRunLengthPixelsAlwaysRead = int64_t(1) << 20;
// That is 2048 pixels for each byte of data: an image of 4096 by 4096, or 16777216 pixels, is
// expected to bring about 8192 bytes.
constexpr int64_t kMostRunLengthPixelsPerByte = 128 * 16;

int bitsOfDataType(int dataType)
{
    switch (dataType) {
    case DataModel::OneBit: return 1;
    case DataModel::EightBit: return 8;
    case DataModel::SixteenBit: return 16;
    default: return 32;
    }
}

} // namespace

// --- the read file

BmpReadFile::BmpReadFile(const BmpFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)), stream_(nullptr)
{
}

// A non-null stream_ is what makes newFrame read the caller's stream instead of opening file_,
// which stays default-made here.
BmpReadFile::BmpReadFile(const BmpFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream)
{
}

const ImageFormatCodec* BmpReadFile::formatCodec() const { return codec_; }
const FileSpecifier& BmpReadFile::fileSpecifier() const { return file_; }
int BmpReadFile::numberOfFiles() const { return 1; }
FileSpecifier BmpReadFile::getFile(int) const { return file_; }
int BmpReadFile::numberOfFrames() const { return 1; }

// Parses the headers afresh at each call. The unique pointer frees an unreadable frame when the
// exception leaves; release passes a good one to the caller.
ReadImageFileFrameInterface* BmpReadFile::newFrame(int)
{
    std::unique_ptr<BmpReadFileFrame> frame;
    // Each frame owns a copy of the side-file set, so that several frames of
    // one file never share it.
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::copyOf(correlations_.get());
    if (stream_) {
        if (!stream_->open(DataStreamInterface::Reading))
            return nullptr;
        frame.reset(new BmpReadFileFrame(StreamHolder<SeekableDataStreamInterface>(stream_), std::move(correlations),
                                         file_));
    } else {
        StreamHolder<SeekableDataStreamInterface> own(std::make_unique<FormatStreamIo>(file_, false));
        frame.reset(new BmpReadFileFrame(std::move(own), std::move(correlations), file_));
    }
    if (!frame->isReadable())
        throwCorruptImageFile();
    return frame.release();
}

// --- the frame

BmpReadFileFrame::BmpReadFileFrame(StreamHolder<SeekableDataStreamInterface> stream,
                                   std::unique_ptr<CorrelationPropertySetIterator> correlations,
                                   const FileSpecifier& file)
    : stream_(std::move(stream)), correlations_(std::move(correlations)), file_(file), bitCount_(0), bitsUsed_(0),
      compression_(0), densityX_(-1), densityY_(-1), dataModelType_(DataModel::KindRgb),
      dataType_(DataModel::ThirtyTwoBit), sampleFormat_(3), packing_(0), topDown_(false), runLength_(false),
      readable_(false)
{
    layout_.stream = stream_.get();
    readHeaders();
    if (readable_)
        readSideFiles();
}

// Reads the header fields, works out pixel format and palette, then checks the sizes against the
// file. Each failed check returns early with readable_ still false; only the last statement sets
// it.
void BmpReadFileFrame::readHeaders()
{
    unsigned char header[kFileHeaderBytes + kV4HeaderBytes] = {};
    stream_->rewind();
    stream_->seek(0, SeekableDataStreamInterface::FromStart);
    if (readFully(*stream_, header, kFileHeaderBytes + kInfoHeaderBytes) < kFileHeaderBytes + kInfoHeaderBytes)
        return;
    unsigned char* info = header + kFileHeaderBytes;
    const uint32_t headerSize = littleEndian32(info);
    const int64_t pixelDataOffset = littleEndian32(header + 10);
    // At most 108 bytes are taken, which fits the array however large the header claims to be. The
    // fields used below all lie within them.
    if (headerSize >= kV4HeaderBytes) {
        stream_->seek(kFileHeaderBytes, SeekableDataStreamInterface::FromStart);
        if (readFully(*stream_, info, kV4HeaderBytes) < kV4HeaderBytes)
            return;
    }
    // The palette follows the header's stated size, not the part read: a 124-byte header puts it
    // at 138.
    const int64_t paletteOffset = kFileHeaderBytes + int64_t(headerSize);

    int64_t rows = 0, columns = 0;
    int paletteEntries = 0;
    int entryBytes = 4;
    // The short header has unsigned 16-bit sizes and three-byte palette entries, and no
    // compression or density is taken from it. Its height has no sign, so topDown_ stays false.
    if (headerSize < kInfoHeaderBytes) {
        columns = littleEndian16(info + 4);
        rows = littleEndian16(info + 6);
        bitCount_ = littleEndian16(info + 10);
        bitsUsed_ = bitCount_;
        entryBytes = 3;
        switch (bitCount_) {
        case 1:
            dataModelType_ = DataModel::KindBitonal;
            dataType_ = DataModel::OneBit;
            paletteEntries = 2;
            break;
        case 4:
        case 8:
            dataType_ = DataModel::EightBit;
            paletteEntries = 1 << bitCount_;
            break;
        case 0:
            return;
        default:
            break;
        }
    } else {
        columns = int32_t(littleEndian32(info + 4));
        const int64_t height = int32_t(littleEndian32(info + 8));
        // A negative height marks rows stored from the top: -480 gives 480 rows. In 64 bits even
        // the most negative value can be negated; the INT_MAX check below then refuses it.
        topDown_ = height <= 0;
        rows = height < 0 ? -height : height;
        bitCount_ = littleEndian16(info + 14);
        bitsUsed_ = bitCount_;
        compression_ = static_cast<int>(std::min<uint32_t>(littleEndian32(info + 16), INT_MAX));
        // A horizontal density of zero or less counts as absent and leaves both at -1; hasDensity
        // tests the horizontal one alone.
        if (int32_t(littleEndian32(info + 24)) > 0) {
            densityX_ = int32_t(littleEndian32(info + 24));
            densityY_ = int32_t(littleEndian32(info + 28));
        }
        const bool bitFields = compression_ == 3;
        switch (bitCount_) {
        case 1:
            dataModelType_ = DataModel::KindBitonal;
            dataType_ = DataModel::OneBit;
            paletteEntries = 2;
            break;
        case 4:
        case 8: {
            dataType_ = DataModel::EightBit;
            // An index cannot reach beyond 2^bits entries, whatever the
            // header claims.
            const uint32_t used = littleEndian32(info + 32);
            const uint32_t most = 1u << bitCount_;
            paletteEntries = static_cast<int>(used == 0 ? most : std::min(used, most));
            break;
        }
        case 16:
            dataModelType_ = DataModel::KindRgb5;
            dataType_ = DataModel::SixteenBit;
            bitsUsed_ = 15;
            sampleFormat_ = 7;
            packing_ = 1;
            break;
        case 0:
            return;
        default:
            break;
        }
        runLength_ = compression_ == 1 || compression_ == 2;
        // Masks lie inside a long header at its byte 40, or directly behind a shorter one. The
        // second place is read only if the pixel data leaves room for it: with a 40-byte header
        // the pixels must start at 66 or later.
        if (paletteEntries == 0 && bitFields) {
            bool haveMasks = false;
            if (headerSize >= kV4HeaderBytes) {
                for (int i = 0; i < 3; ++i)
                    layout_.masks[i] = littleEndian32(info + 40 + 4 * i);
                haveMasks = true;
            } else if (pixelDataOffset >= paletteOffset + kMaskBytes) {
                unsigned char masks[kMaskBytes];
                if (stream_->seek(paletteOffset, SeekableDataStreamInterface::FromStart) == paletteOffset
                    && readFully(*stream_, masks, kMaskBytes) == kMaskBytes) {
                    for (int i = 0; i < 3; ++i)
                        layout_.masks[i] = littleEndian32(masks + 4 * i);
                    haveMasks = true;
                }
            }
            if (bitCount_ == 16) {
                sampleFormat_ = 7;
                // The green mask alone decides: 0x07E0 covers bits 5 to 10, six bits, so the pixel
                // is 5-6-5. Any other mask, or none, is taken as 5-5-5.
                const bool sixFiveSix = haveMasks && layout_.masks[1] == 0x07E0;
                bitsUsed_ = sixFiveSix ? 16 : 15;
                packing_ = sixFiveSix ? 2 : 1;
            }
            // 16-bit pixels are delivered packed and described by packing_, so only 32-bit ones
            // need their channels picked out by mask.
            layout_.bitFields = bitCount_ == 32 && haveMasks;
        }
    }

    // Must come before the tests below, which look at the palette's colours.
    readPalette(paletteOffset, paletteEntries, entryBytes);
    if (bitCount_ == 1 && paletteSize() == 2) {
        const unsigned char* p = palette_.data();
        // With white then black, a stored 0 already means white; with black then white, flipping
        // the bits makes it so.
        const bool whiteBlack = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 0 && p[4] == 0 && p[5] == 0;
        layout_.invertBits = !whiteBlack;
    }
    if (bitCount_ == 4 || bitCount_ == 8) {
        // If every 8-bit index equals its own gray level, the rows need no palette and can be
        // delivered unchanged as gray.
        bool gray = true;
        for (int i = 0; i < paletteSize() && gray; ++i)
            gray = palette_[3 * i] == i && palette_[3 * i + 1] == i && palette_[3 * i + 2] == i;
        dataModelType_ = gray ? DataModel::KindGray : DataModel::KindPalette;
        layout_.gray = gray && bitCount_ == 4;
    }
    layout_.setTopBit = packing_ == 1;

    // Rows too long for the library's row sizes, or an image of no pixel,
    // cannot be read; nor can pixel data that starts outside the file.
    const int64_t stride = (int64_t(bitCount_) * columns + 31) / 32 * 4;
    // Both row lengths are rounded up to 4 bytes: 5 columns of 24 bits are 120 bits, stored in 16
    // bytes, and are delivered as 160 bits in 20.
    const int64_t outputRowBytes = (columns * bitsOfDataType(dataType_) + 31) / 32 * 4;
    const int64_t fileSize = stream_->seek(0, SeekableDataStreamInterface::FromEnd);
    // Must precede the products below, such as rows * stride, which these limits keep within 64
    // bits. A negative width is refused here too.
    if (rows < 1 || columns < 1 || rows > INT_MAX || columns > INT_MAX || stride > INT_MAX / 2
        || outputRowBytes > INT_MAX / 2)
        return;
    // Uncompressed data must hold one row at least; run-length data, its
    // first code.
    const int64_t firstData = runLength_ ? 2 : stride;
    if (pixelDataOffset + firstData > fileSize)
        return;
    // Claims weighed against the data: stored rows may fall 64 times short,
    // so that a cut file still reads as far as it goes; a delta code of four
    // bytes moves at most 255 rows down. No row takes more than a buffer's share.
    const int64_t dataBytes = fileSize - pixelDataOffset;
    if (!claimFitsData(runLength_ ? rows : rows * stride, dataBytes, 64) || outputRowBytes > codecMemoryLimitBytes())
        return;
    // Such a frame is read whole when an image is built from it, so a few
    // bytes of codes that leave millions of pixels undefined would fill the
    // memory budget and the page file.
    if (runLength_ && rows * columns > kRunLengthPixelsAlwaysRead
        && !claimFitsData(rows * columns, dataBytes, kMostRunLengthPixelsPerByte))
        return;
    layout_.rows = static_cast<int>(rows);
    layout_.columns = static_cast<int>(columns);
    layout_.stride = stride;
    // One past the last stored row; uncompressed decoders count back from here.
    layout_.pixelDataEnd = rows * stride + pixelDataOffset;
    layout_.outputRowBytes = static_cast<int>(outputRowBytes);
    readable_ = true;
}

// The buffer starts as zeros, so entries the file does not hold come out black. Blue, green, red
// become red, green, blue, and a fourth stored byte is dropped.
void BmpReadFileFrame::readPalette(int64_t offset, int entries, int entryBytes)
{
    if (entries <= 0)
        return;
    std::vector<unsigned char> stored(static_cast<size_t>(entries) * entryBytes, 0);
    if (stream_->seek(offset, SeekableDataStreamInterface::FromStart) == offset)
        readFully(*stream_, stored.data(), static_cast<int>(stored.size()));
    palette_.resize(static_cast<size_t>(entries) * 3);
    for (int i = 0; i < entries; ++i) {
        const unsigned char* entry = stored.data() + static_cast<size_t>(i) * entryBytes;
        palette_[3 * i] = entry[2];
        palette_[3 * i + 1] = entry[1];
        palette_[3 * i + 2] = entry[0];
    }
}

void BmpReadFileFrame::readSideFiles()
{
    if (!correlations_)
        return;
    // Pixels per metre become the metres a pixel spans: 2500 gives 0.0004. A vertical density of
    // zero or less is replaced by the horizontal one, which is known to be positive here.
    if (hasDensity())
        correlations_->readCompanionFiles(layout_.rows, layout_.columns,
                                          Vector2d(1.0 / densityX_, densityY_ > 0 ? 1.0 / densityY_ : 1.0 / densityX_),
                                          FormatCodecCorrelation::Metre);
    else
        correlations_->readCompanionFiles(layout_.rows, layout_.columns, Vector2d(1.0, 1.0),
                                          FormatCodecCorrelation::UnknownUnit);
}

bool BmpReadFileFrame::supportsReadMode(int mode)
{
    if (mode == SequentialRows)
        return true;
    return mode == SubRegionRows;
}

int BmpReadFileFrame::frameIndex() { return 1; }

void BmpReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = layout_.rows;
    columns = layout_.columns;
}

int BmpReadFileFrame::dataModelType() { return dataModelType_; }
int BmpReadFileFrame::dataType() { return dataType_; }
int BmpReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }
int BmpReadFileFrame::sampleFormat() { return sampleFormat_; }
int BmpReadFileFrame::packing() { return packing_; }
// Uncompressed rows are delivered last stored row first. That is the picture's top row in a
// bottom-up file but its bottom row in a top-down one. Run-length rows come in stored order, which
// starts at the bottom.
int BmpReadFileFrame::orientation() { return runLength_ || topDown_ ? BottomLeft : TopLeft; }
int BmpReadFileFrame::paletteSize() { return static_cast<int>(palette_.size() / 3); }

void BmpReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    if (!rgb || count <= 0)
        return;
    const int n = std::min(count, paletteSize());
    std::memcpy(rgb, palette_.data(), static_cast<size_t>(n) * 3);
}

RowIteratorInterface* BmpReadFileFrame::newRowIterator()
{
    if (!readable_)
        return nullptr;
    // The wrapper is given a function that makes a decoder of the whole frame. That function holds
    // a pointer to this frame, which must therefore still exist when it is called.
    if (runLength_ || topDown_)
        return newWholeRowRegions(*this, [this] { return newDecoder(); });
    return newDecoder();
}

// Run-length coding is tested first, because its bit counts of 4 and 8 would otherwise pick an
// uncompressed decoder.
RowIteratorInterface* BmpReadFileFrame::newDecoder()
{
    if (runLength_)
        return new BmpRLERowIterator(layout_);
    switch (bitCount_) {
    case 1: return new BmpRowIterator_1_1(layout_);
    case 4: return new BmpRowIterator_4_8(layout_);
    case 8: return new BmpRowIterator_8_8(layout_);
    case 16: return new BmpRowIterator_16_16(layout_);
    case 24: return new BmpRowIterator_24_32(layout_);
    case 32: return new BmpRowIterator_32_32(layout_);
    default: return nullptr;
    }
}

bool BmpReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* BmpReadFileFrame::newPropertySetIterator()
{
    BmpPropertySetIterator* set = new BmpPropertySetIterator();
    if (hasDensity()) {
        // The header counts pixels per metre, the property per centimetre: 2835 becomes 28.35.
        BmpDensityProperty density(densityX_ / 100.0, densityY_ / 100.0);
        set->add(&density);
    }
    // packing_ is nonzero just for 16-bit pixels, which keep their stored channel order; the
    // 24-bit decoder puts red first.
    BmpChannelOrderProperty order(packing_ != 0 ? 1 : 0);
    set->add(&order);
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* BmpReadFileFrame::getProperty(const StringBuffer& name)
{
    StringBuffer densityName;
    BmpDensityProperty::messageName(densityName);
    if (hasDensity() && name == densityName)
        return new BmpDensityProperty(densityX_ / 100.0, densityY_ / 100.0);
    return nullptr;
}

FormatCodecPropertyInterface* BmpReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    switch (id) {
    case FormatCodecPropertyInterface::DensityProperty:
        return hasDensity() ? new BmpDensityProperty(densityX_ / 100.0, densityY_ / 100.0) : nullptr;
    case FormatCodecPropertyInterface::ChannelOrderProperty:
        return new BmpChannelOrderProperty(packing_ != 0 ? 1 : 0);
    case FormatCodecPropertyInterface::CorrelationProperty:
        return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
    default:
        return nullptr;
    }
}
