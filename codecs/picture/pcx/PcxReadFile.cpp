/*
 * Opens PCX files and turns their header, palette and pixels into a frame that callers can query
 * and read row by row. The read file checks the header, then builds a frame that reads it again
 * from its own stream holder and derives depth, size, palette and data model once, in its
 * constructor. The later queries answer from those stored values. Row iterators are chosen by
 * plane layout and depth and work on the frame's stream, so the frame has to stay alive while they
 * are made and used.
 */
#include "codecs/picture/pcx/PcxReadFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pcx/PcxProperty.h"
#include "codecs/picture/pcx/PcxRowIterator.h"
#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kDensityName = 8103 };

// A run (a count byte and a value: 2 bytes) repeats the value up to 63 times.
constexpr int64_t kMostBytesPerRun = 63;
// How far a cut file of stored scan lines may fall short of its claim.
constexpr int64_t kMostStoredBytesPerByte = 64;

// Reads the header from byte 0; false when it is not all there or fails its check.
bool readValidHeader(SeekableDataStreamInterface& stream, PcxHeader& header)
{
    // Seeking to 0 is the fallback for a failed rewind; only when both fail is the stream given
    // up.
    if (!stream.rewind() && stream.seek(0, SeekableDataStreamInterface::FromStart) != 0)
        return false;
    return readFully(stream, header.bytes, PcxHeader::Bytes) == PcxHeader::Bytes && header.isValid();
}

} // namespace

// --- the header

bool PcxHeader::isValid() const
{
    const int v = version();
    return bytes[0] == 10 && (v == 0 || v == 2 || v == 3 || v == 5) && (bytes[2] == 0 || bytes[2] == 1);
}

// The coordinates are inclusive: 0 to 639 gives 639 - 0 + 1 = 640 columns. If the last lies before
// the first, the result is clamped to 0 rather than going negative.
int PcxHeader::columns() const { return std::max(0, littleEndian16(bytes + 8) - littleEndian16(bytes + 4) + 1); }
int PcxHeader::rows() const { return std::max(0, littleEndian16(bytes + 10) - littleEndian16(bytes + 6) + 1); }

// --- the read file

PcxReadFile::PcxReadFile(const PcxFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(nullptr), correlations_(std::move(correlations))
{
}

// Without a path, file_ keeps its default value and correlations_ stays null, so side files are
// read only for images opened by path.
PcxReadFile::PcxReadFile(const PcxFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream)
{
}

const ImageFormatCodec* PcxReadFile::formatCodec() const { return codec_; }
const FileSpecifier& PcxReadFile::fileSpecifier() const { return file_; }
int PcxReadFile::numberOfFiles() const { return 1; }
FileSpecifier PcxReadFile::getFile(int index) const { return index == 0 ? file_ : FileSpecifier(); }
int PcxReadFile::numberOfFrames() const { return 1; }

// The index is ignored, as there is one frame. Null means that the source could not be opened or
// has no valid header; a valid header with an unsupported layout or an impossible size throws
// instead. The caller owns the result.
ReadImageFileFrameInterface* PcxReadFile::newFrame(int)
{
    PcxHeader header;
    std::unique_ptr<PcxReadFileFrame> frame;
    // Each frame gets a copy of the side files, so that every frame has them
    // and nothing is deleted twice.
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::copyOf(correlations_.get());
    if (stream_) {
        if (!stream_->open(DataStreamInterface::Reading) || !readValidHeader(*stream_, header))
            return nullptr;
        // All frames made from a caller's stream share it and its position, which is why the
        // header is always read from byte 0.
        frame.reset(new PcxReadFileFrame(StreamHolder<SeekableDataStreamInterface>(stream_), std::move(correlations),
                                         file_));
    } else {
        if (file_.type() != FileSpecifier::FilePath)
            return nullptr;
        {
            // The check stream ends with this block, before the frame's own stream on the same
            // file is created.
            FormatStreamIo check(file_, false);
            if (!check.open(DataStreamInterface::Reading) || !readValidHeader(check, header))
                return nullptr;
        }
        StreamHolder<SeekableDataStreamInterface> own(std::make_unique<FormatStreamIo>(file_, false));
        frame.reset(new PcxReadFileFrame(std::move(own), std::move(correlations), file_));
    }
    // If this throws, the unique_ptr still owns the frame and deletes it.
    if (!frame->isDecodable() || !frame->fitsInFile())
        throwCorruptImageFile();
    return frame.release();
}

// --- the frame

PcxReadFileFrame::PcxReadFileFrame(StreamHolder<SeekableDataStreamInterface> stream,
                                   std::unique_ptr<CorrelationPropertySetIterator> correlations,
                                   const FileSpecifier& file)
    : file_(file), stream_(std::move(stream)), correlations_(std::move(correlations)), planeBits_(0), rows_(0),
      columns_(0), paletteEntries_(0), dataModelType_(0), dataType_(DataModel::EightBit), hasFullPalette_(false)
{
    // The header supplies only 16 entries, so for 8-bit pixels without an appended palette the
    // entries from 16 on stay black.
    std::memset(palette_, 0, sizeof palette_);
    // The header comes first because the side files need the rows, columns and density taken from
    // it.
    readHeader();
    readSideFiles();
}

void PcxReadFileFrame::readHeader()
{
    // On failure the zero size and depth set by the constructor remain.
    if (!readValidHeader(*stream_, header_))
        return;
    planeBits_ = header_.planeBits();
    rows_ = header_.rows();
    columns_ = header_.columns();
    if (planeBits_ == 1) {
        dataModelType_ = DataModel::KindBitonal;
        dataType_ = DataModel::OneBit;
        paletteEntries_ = 2;
    } else if (planeBits_ >= 2 && planeBits_ <= 8) {
        dataType_ = DataModel::EightBit;
        // The palette size follows from the depth: 4 bits give 16 entries and 8 bits give 256.
        paletteEntries_ = 1 << planeBits_;
    } else if (planeBits_ == 24 || planeBits_ == 32) {
        dataModelType_ = DataModel::KindRgb;
        dataType_ = DataModel::ThirtyTwoBit;
    }
    if (paletteEntries_ == 0)
        return;

    // The 16 header entries, replaced by the appended 256-colour palette
    // where a version-5 file of 8-bit pixels has one.
    std::memcpy(palette_, header_.bytes + 16, 48);
    if (header_.version() == 5 && planeBits_ == 8) {
        const int64_t size = stream_->seek(0, SeekableDataStreamInterface::FromEnd);
        unsigned char marker;
        // The appended block is a marker byte and 256 * 3 = 768 palette bytes, 769 in all, at the
        // very end. In a file of 1000 bytes the marker is at offset 231 and the palette starts at
        // 232.
        if (size >= 769 && stream_->seek(size - 769, SeekableDataStreamInterface::FromStart) == size - 769
            && readFully(*stream_, &marker, 1) == 1) {
            unsigned char full[768];
            // The bytes go to a local buffer first, so a short read leaves the header's entries
            // untouched.
            if (readFully(*stream_, full, sizeof full) == int(sizeof full)) {
                std::memcpy(palette_, full, sizeof full);
                hasFullPalette_ = true;
            }
        }
    }
    // Two equal colours would make a bitonal image invisible. The second is set to the first minus
    // 1 in each channel, wrapping at zero: black twice becomes black and 255, 255, 255.
    if (planeBits_ == 1 && std::memcmp(palette_, palette_ + 3, 3) == 0)
        for (int k = 0; k < 3; ++k)
            palette_[3 + k] = static_cast<unsigned char>(palette_[k] - 1);
    if (planeBits_ >= 2) {
        bool ramp = true;
        // A ramp has entry i equal to (i, i, i) throughout; the loop stops at the first entry that
        // differs.
        for (int i = 0; i < paletteEntries_ && ramp; ++i)
            ramp = palette_[3 * i] == i && palette_[3 * i + 1] == i && palette_[3 * i + 2] == i;
        // Either sign is enough for gray: the header's own palette information, or a palette that
        // maps each index to itself.
        dataModelType_ = header_.paletteInformation() == 2 || ramp ? DataModel::KindGray : DataModel::KindPalette;
    }
}

// Both resolutions must be set. This also guards the divisions in readSideFiles against zero.
bool PcxReadFileFrame::hasDensity() const { return header_.horizontalDpi() > 0 && header_.verticalDpi() > 0; }

void PcxReadFileFrame::readSideFiles()
{
    if (!correlations_)
        return;
    // The size of a pixel is the inverse of the density: 200 dots per inch gives 0.005 inch.
    // Without a density each side counts as 1.
    const Vector2d pixelSize = hasDensity() ? Vector2d(1.0 / header_.horizontalDpi(), 1.0 / header_.verticalDpi())
                                            : Vector2d(1.0, 1.0);
    correlations_->readCompanionFiles(rows_, columns_, pixelSize, FormatCodecCorrelation::Inch);
}

// Three layouts pass: one plane of 1, 4 or 8 bits, three planes of 8 bits, and two to eight planes
// of 1 bit. newFrame throws for others, and newRowIterator returns null.
bool PcxReadFileFrame::isDecodable() const
{
    const int planes = header_.planes(), bits = header_.bitsPerPlane();
    if (planes == 1)
        return bits == 1 || bits == 4 || bits == 8;
    if (planes == 3 && bits == 8)
        return true;
    return planes >= 2 && planes <= 8 && bits == 1;
}

// Keeps a small file with a huge claimed size from getting as far as decoding. It leaves the
// stream at its end, so whoever reads next must seek first.
bool PcxReadFileFrame::fitsInFile()
{
    // Every row is a scan line per plane, as long as the header says and at
    // least as long as the row's pixels.
    const int64_t pixelBytes = (int64_t(columns_) * header_.bitsPerPlane() + 7) / 8;
    const int64_t lineBytes = std::max<int64_t>(header_.bytesPerLine(), pixelBytes);
    const int64_t claimed = int64_t(rows_) * header_.planes() * lineBytes;
    const int64_t dataBytes = stream_->seek(0, SeekableDataStreamInterface::FromEnd) - PcxHeader::Bytes;
    // A run takes two bytes, so the claim is doubled to keep the ratio a whole number instead of
    // 31.5. A claim of 6300 bytes becomes 12600, which is 200 * 63, and 200 file bytes do hold 100
    // runs of 63.
    if (header_.runLengthCoded())
        return claimFitsData(claimed * 2, dataBytes, kMostBytesPerRun);
    return claimFitsData(claimed, dataBytes, kMostStoredBytesPerByte);
}

bool PcxReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int PcxReadFileFrame::frameIndex() { return 1; }

void PcxReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int PcxReadFileFrame::dataModelType() { return dataModelType_; }
int PcxReadFileFrame::dataType() { return dataType_; }
// Colour frames are stored as 32-bit pixels, but at most 24 of those bits carry colour.
int PcxReadFileFrame::bitsUsedPerPixel() { return planeBits_ == 16 || planeBits_ == 32 ? 24 : planeBits_; }
int PcxReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int PcxReadFileFrame::packing() { return 0; }
int PcxReadFileFrame::orientation() { return TopLeft; }
int PcxReadFileFrame::paletteSize() { return paletteEntries_; }

void PcxReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    // The count is in entries, not bytes, so rgb needs three bytes for each. Entries past the
    // frame's own palette are left as the caller had them, and colour frames, which have no
    // palette, copy nothing.
    const int entries = std::min(count, paletteEntries_);
    if (rgb && entries > 0)
        std::memcpy(rgb, palette_, static_cast<size_t>(entries) * 3);
}

RowIteratorInterface* PcxReadFileFrame::newRowIterator()
{
    if (!isDecodable())
        return nullptr;
    // The lambda captures this, so it may run only while the frame exists.
    return newWholeRowRegions(*this, [this] { return newDecoder(); });
}

RowIteratorInterface* PcxReadFileFrame::newDecoder()
{
    const bool gray = dataModelType_ == DataModel::KindGray;
    // This test must precede the switch, which looks at the depth alone and would send a frame of
    // several planes with depth 4 or 8 to the wrong iterator.
    if (header_.planes() >= 2 && planeBits_ != 24)
        return new PcxRowIterator_planar(stream_.get(), header_);
    switch (planeBits_) {
    case 1: return new PcxRowIterator_1_1(stream_.get(), header_);
    case 4: return new PcxRowIterator_4_8(stream_.get(), header_, gray);
    case 8: return new PcxRowIterator_8_8(stream_.get(), header_, gray, palette_);
    case 24: return new PcxRowIterator_24_32(stream_.get(), header_);
    default: return nullptr;
    }
}

bool PcxReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* PcxReadFileFrame::newPropertySetIterator()
{
    // The caller gets a set to delete even when the frame has neither density nor side files.
    PcxPropertySetIterator* set = new PcxPropertySetIterator();
    if (hasDensity()) {
        const PcxDensityProperty density(header_.horizontalDpi(), header_.verticalDpi());
        set->add(&density);
    }
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* PcxReadFileFrame::getProperty(const StringBuffer& name)
{
    StringBuffer densityName;
    loadResourceString(kDensityName, densityName);
    // Only the density can be found by name. The test for an empty name keeps a string that failed
    // to load from matching an empty request.
    if (hasDensity() && !densityName.isEmpty() && pathsEqual(name, densityName))
        return new PcxDensityProperty(header_.horizontalDpi(), header_.verticalDpi());
    return nullptr;
}

FormatCodecPropertyInterface* PcxReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // Each call makes a new object for the caller, or gives null when the header has no usable
    // resolution.
    if (id == FormatCodecPropertyInterface::DensityProperty)
        return hasDensity() ? new PcxDensityProperty(header_.horizontalDpi(), header_.verticalDpi()) : nullptr;
    if (id != FormatCodecPropertyInterface::CorrelationProperty || !correlations_)
        return nullptr;
    return correlations_->newFirstCorrelation(true);
}
