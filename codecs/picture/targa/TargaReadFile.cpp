/*
 * Parses a Targa file once, when the read file is constructed, and answers later questions from
 * the state kept from that pass. The constructor opens the stream and fills the state from the
 * header, footer, extension area and colour map; pixels stay unread until a row iterator asks for
 * them. A frame is handed out only after the image type, the depth and the claimed size have been
 * checked, and the row decoding relies on those checks. The frame and its iterators share the read
 * file's stream and state, so closing the stream ends reading for all of them.
 */
#include "codecs/picture/targa/TargaReadFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/picture/targa/TargaFormatCodec.h"
#include "codecs/picture/targa/TargaProperty.h"
#include "codecs/picture/targa/TargaRowIterator.h"
#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

const char kFooterSignature[] = "TRUEVISION-XFILE";

// 5-bit channels to 8 bits, rounded down.
unsigned char widen5(int value) { return static_cast<unsigned char>((value & 31) * 255 / 31); }

} // namespace

namespace {

// A run packet (a count byte and one pixel: 1 + pixel bytes) repeats the
// pixel up to 128 times.
constexpr int64_t kMostCodedPixelsPerPacket = 128;
// How far a cut file of stored rows may fall short of its claim.
constexpr int64_t kMostStoredBytesPerByte = 64;

} // namespace

// --- the reading state

TargaReadingState::TargaReadingState()
    : hasExtension(false), pixelDataOffset(HeaderBytes), dataBytes(0), dataModelType(0), fileRowBytes(0), currentRow(0),
      paletteEntries(0), alpha(false), runLengthCoded(false)
{
    // Zeroed arrays make a file that could not be opened report a size of 0 by 0 and no colours,
    // instead of indeterminate values.
    std::memset(header, 0, sizeof header);
    std::memset(extension, 0, sizeof extension);
    std::memset(palette, 0, sizeof palette);
}

TargaReadingState::~TargaReadingState() = default;

// The stream position is left wherever the last read ended, so a row iterator must seek to
// pixelDataOffset itself before it decodes.
void TargaReadingState::read(SeekableDataStreamInterface& stream)
{
    stream.seek(0, SeekableDataStreamInterface::FromStart);
    // A header cut short is cleared as a whole: image type 0 then gives data model 0, which
    // isDecodable refuses.
    if (readFully(stream, header, HeaderBytes) < HeaderBytes)
        std::memset(header, 0, sizeof header);
    const int64_t size = stream.seek(0, SeekableDataStreamInterface::FromEnd);
    unsigned char footer[FooterBytes];
    // The size test leaves room for a header and a footer that do not overlap, 18 + 26 = 44 bytes.
    // The comparison covers the 16 letters of the signature and ignores the bytes after them.
    if (size >= HeaderBytes + FooterBytes && stream.seek(size - FooterBytes, SeekableDataStreamInterface::FromStart) == size - FooterBytes
        && readFully(stream, footer, FooterBytes) == FooterBytes && std::memcmp(footer + 8, kFooterSignature, 16) == 0) {
        const int64_t offset = littleEndian32(footer);
        // An offset of 0 means no extension area. The area counts only when all 495 bytes arrive,
        // because the byte tested for alpha below, at index 494, is the last of them.
        if (offset > 0 && stream.seek(offset, SeekableDataStreamInterface::FromStart) == offset)
            hasExtension = readFully(stream, extension, ExtensionBytes) == ExtensionBytes;
    }

    const int idLength = header[0];
    const int mapLength = littleEndian16(header + 5);
    // Rounding up gives 15-bit entries two bytes. With an identification field of 10 bytes and 256
    // entries of 24 bits, the pixels start at 18 + 10 + 256 * 3 = 796.
    const int entryBytes = (header[7] + 7) / 8;
    pixelDataOffset = HeaderBytes + idLength + int64_t(mapLength) * entryBytes;

    const int type = header[2];
    // Run-length types are the plain types plus 8, so type 10 is handled as type 2, true colour,
    // with the flag set. A type that matches none of the cases gets model 0.
    runLengthCoded = type > 8;
    switch (runLengthCoded ? type - 8 : type) {
    case 1: dataModelType = DataModel::KindPalette; break;
    case 2: dataModelType = DataModel::KindRgb; break;
    case 3: dataModelType = DataModel::KindGray; break;
    default: dataModelType = 0; break;
    }

    if (dataModelType == DataModel::KindPalette && mapLength > 0 && entryBytes > 0) {
        // Indexes count from 0 whatever the first entry field says; entries
        // past 256 cannot be indexed by an 8-bit pixel and are not read.
        paletteEntries = std::min(mapLength, 256);
        // Entries missing from a cut file stay zero and therefore come out black.
        std::vector<unsigned char> map(static_cast<size_t>(paletteEntries) * entryBytes, 0);
        if (stream.seek(HeaderBytes + idLength, SeekableDataStreamInterface::FromStart) == HeaderBytes + idLength)
            readFully(stream, map.data(), static_cast<int>(map.size()));
        for (int i = 0; i < paletteEntries; ++i) {
            const unsigned char* entry = map.data() + static_cast<size_t>(i) * entryBytes;
            unsigned char* rgb = palette + 3 * i;
            if (entryBytes >= 3) {
                // The file stores blue, green, red; the palette is kept as red, green, blue.
                rgb[0] = entry[2];
                rgb[1] = entry[1];
                rgb[2] = entry[0];
            } else if (entryBytes == 2) {
                const int value = littleEndian16(entry);
                // Red is in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; widen5 masks off
                // the top bit. An entry of 0x4210 has 16 in each channel, and 16 * 255 / 31 gives
                // 131 for each.
                rgb[0] = widen5(value >> 10);
                rgb[1] = widen5(value >> 5);
                rgb[2] = widen5(value);
            }
        }
        if (entryBytes == 4)
            alpha = true;
    }

    if (dataModelType == DataModel::KindRgb) {
        // Alpha can be announced in two ways: 8 in the low four bits of the descriptor, or 4 in
        // the last byte of the extension area. Either one is enough.
        const bool extensionAlpha = hasExtension && extension[494] == 4;
        // Only 32-bit pixels carry an alpha byte to report.
        alpha = depth() == 32 && ((descriptor() & 0x0F) == 8 || extensionAlpha);
    }

    fileRowBytes = width() * pixelBytes();
    // This goes negative when the lengths in the header point past the end of the file.
    dataBytes = size - pixelDataOffset;
}

bool TargaReadingState::fitsInFile() const
{
    const int64_t pixels = int64_t(width()) * height();
    // A packet takes 1 + pixelBytes bytes and yields at most 128 pixels, so the claim is measured
    // as if each pixel had its own packet and the limit is the pixels per packet. At 24 bits,
    // 10000 pixels need at least 79 packets of 4 bytes, or 316 bytes.
    if (runLengthCoded)
        return claimFitsData(pixels * (1 + pixelBytes()), dataBytes, kMostCodedPixelsPerPacket);
    // Stored rows of a cut file still read (what is missing keeps the row
    // before); a claim far beyond the data is damage.
    return claimFitsData(pixels * pixelBytes(), dataBytes, kMostStoredBytesPerByte);
}

// This protects the row buffer, which has one byte a pixel for colour-mapped and gray images and
// four for true colour. A 16-bit gray row of 100 pixels would put 200 bytes into a buffer of 100.
// Allowing another depth here means changing the buffer size and widenPixels as well.
bool TargaReadingState::isDecodable() const
{
    switch (dataModelType) {
    case DataModel::KindPalette:
        return depth() == 8 && paletteEntries > 0 && (header[7] == 15 || header[7] == 16 || header[7] == 24 || header[7] == 32);
    case DataModel::KindGray:
        return depth() == 8;
    case DataModel::KindRgb:
        return depth() == 15 || depth() == 16 || depth() == 24 || depth() == 32;
    default:
        return false;
    }
}

// True colour reports what the widened rows hold, not the stored depth: a 16-bit file gives 24.
// The frame takes 32 as its sign that alpha is present.
int TargaReadingState::bitsUsed() const
{
    if (dataModelType == DataModel::KindRgb)
        return alpha ? 32 : 24;
    return depth();
}

int TargaReadingState::orientation() const
{
    static const int byDescriptor[4] = {ReadImageFileFrameInterface::BottomLeft, ReadImageFileFrameInterface::BottomRight,
                                        ReadImageFileFrameInterface::TopLeft, ReadImageFileFrameInterface::TopRight};
    // Bits 4 and 5 of the descriptor select the corner where the rows begin: bit 4 means from the
    // right, bit 5 from the top. A descriptor of 0x28 gives index 2, TopLeft. Rows are not
    // reordered, so the caller has to apply this.
    return byDescriptor[(descriptor() >> 4) & 3];
}

// --- the read file

TargaReadFile::TargaReadFile(const TargaFormatCodec* codec, const FileSpecifier& file,
                             std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(std::make_unique<FormatStreamIo>(file, false)), open_(false),
      correlations_(std::move(correlations))
{
    // If opening fails, the state keeps its cleared values, numberOfFrames is 0 and newFrame
    // returns null.
    open_ = stream_->open(DataStreamInterface::Reading);
    if (open_)
        state_.read(*stream_);
}

TargaReadFile::TargaReadFile(const TargaFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream), open_(false)
{
    open_ = stream_->open(DataStreamInterface::Reading);
    if (open_)
        state_.read(*stream_);
}

const ImageFormatCodec* TargaReadFile::formatCodec() const { return codec_; }
const FileSpecifier& TargaReadFile::fileSpecifier() const { return file_; }
int TargaReadFile::numberOfFiles() const { return 1; }
FileSpecifier TargaReadFile::getFile(int index) const { return index == 0 ? file_ : FileSpecifier(); }
int TargaReadFile::numberOfFrames() const { return open_ ? 1 : 0; }

ReadImageFileFrameInterface* TargaReadFile::newFrame(int index)
{
    if (index != 0 || !open_)
        return nullptr;
    // An index other than 0 or a closed stream gives null above, while an image that fails these
    // checks throws. Both must pass before a row iterator sizes its buffer from the state.
    if (!state_.isDecodable() || !state_.fitsInFile())
        throwCorruptImageFile();
    // Each frame gets a copy of the side files, so that a second frame of
    // this file still has them.
    return new TargaReadFileFrame(this, CorrelationPropertySetIterator::copyOf(correlations_.get()));
}

void TargaReadFile::closeStream()
{
    // The run-length input holds a plain pointer to the stream, so it goes first. Clearing open_
    // then stops further frames and row decoding, and makes a second call harmless to the stream.
    state_.runLengthInput.reset();
    if (open_)
        stream_->close();
    open_ = false;
}

// --- the frame

TargaReadFileFrame::TargaReadFileFrame(TargaReadFile* file,
                                       std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : file_(file), correlations_(std::move(correlations))
{
    if (correlations_)
        correlations_->readCompanionFiles(file_->state().height(), file_->state().width(), Vector2d(1.0, 1.0),
                                          FormatCodecCorrelation::Metre);
}

bool TargaReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows; }
int TargaReadFileFrame::frameIndex() { return 0; }

void TargaReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = file_->state().height();
    columns = file_->state().width();
}

int TargaReadFileFrame::dataModelType() { return file_->state().dataModelType; }

int TargaReadFileFrame::dataType()
{
    // True-colour rows are delivered as four bytes a pixel whatever depth the file stores.
    return file_->state().dataModelType == DataModel::KindRgb ? DataModel::ThirtyTwoBit : DataModel::EightBit;
}

int TargaReadFileFrame::bitsUsedPerPixel() { return file_->state().bitsUsed(); }
int TargaReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int TargaReadFileFrame::packing() { return 0; }
int TargaReadFileFrame::orientation() { return file_->state().orientation(); }
int TargaReadFileFrame::paletteSize() { return file_->state().paletteEntries; }

void TargaReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    // A count larger than the palette is cut, and the rest of the caller's buffer is left
    // untouched.
    const int entries = std::min(count, file_->state().paletteEntries);
    if (rgb && entries > 0)
        std::memcpy(rgb, file_->state().palette, static_cast<size_t>(entries) * 3);
}

RowIteratorInterface* TargaReadFileFrame::newRowIterator() { return new TargaRowIterator(file_); }
bool TargaReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* TargaReadFileFrame::newPropertySetIterator()
{
    TargaPropertySetIterator* set = new TargaPropertySetIterator();
    // Colour-mapped and gray images report their depth of 8 here, so only true colour with alpha
    // gets the transparency property.
    if (bitsUsedPerPixel() == 32) {
        const TargaTransparency transparency;
        set->add(&transparency);
    }
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* TargaReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* TargaReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::TransparencyProperty)
        return bitsUsedPerPixel() == 32 ? new TargaTransparency() : nullptr;
    if (id != FormatCodecPropertyInterface::CorrelationProperty || !correlations_)
        return nullptr;
    return correlations_->newFirstCorrelation(true);
}
