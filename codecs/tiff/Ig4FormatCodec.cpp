/*
 * Reads bitonal images stored as CCITT Group 4 blocks that a trailer locates. The codec probes a
 * file and makes a read file, which hands out a single frame; the frame takes the block layout
 * from the size header and trailer. Its row iterator loads a block when that block's first row is
 * asked for and decodes one row per call. Iterators use the frame's stream, so the frame must
 * outlive them. A layout that does not fit is an error, while damage inside a block leaves white
 * rows.
 */
#include "codecs/tiff/Ig4FormatCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "codecs/tiff/CCITTCoder.h"
#include "codecs/tiff/Ig4RlcProperty.h"
#include "codecs/tiff/Ig4RlcTrailer.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;
using namespace BitonalTrailer;

const char* const Ig4FormatCodec::versionText = ",6,0,1,0,106,27,Ig4FormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 6100, kFormatDescription = 6101, kFormatNotes = 6102, kExtension = 6103 };

// Eight bytes of header and 256 offsets of four bytes: 8 + 4 * 256 = 1032.
constexpr int kBlockTableBytes = 1032;
constexpr int kMaximumBlocks = 256;

const int kNumberedPropertyNames[] = {6106, 6108, 6110, 6112, 6114, 6116, 6118};

} // namespace

// --- the codec

void Ig4FormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void Ig4FormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int Ig4FormatCodec::capabilities() const { return ReadsFiles; }
bool Ig4FormatCodec::canCreateFile(const FileSpecifier&) const { return false; }
bool Ig4FormatCodec::hasWeakSignature() const { return false; }
bool Ig4FormatCodec::usesCompanionFiles() const { return false; }
bool Ig4FormatCodec::reservedQuery() const { return false; }
bool Ig4FormatCodec::supportsAccess(int kind) const { return kind == 0; }

bool Ig4FormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                      const StringBuffer* name) const
{
    return trailerCodecSupportsProperty(id, name, kNumberedPropertyNames,
                                        static_cast<int>(std::size(kNumberedPropertyNames)));
}

int Ig4FormatCodec::numberOfExtensions() const { return 1; }
void Ig4FormatCodec::extension(int, StringBuffer& out) const { loadResourceString(kExtension, out); }
bool Ig4FormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool Ig4FormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void Ig4FormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability Ig4FormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    // The block table's contents are not checked until the frame is built, so a file can pass as
    // Decodable and still make newFrame throw.
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        Trailer trailer;
        return readTrailer(stream, Ig4Format, trailer) ? Decodable : NotThisFormat;
    });
}

bool Ig4FormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* Ig4FormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<Ig4ReadFile>(this, file, resolver);
}

ReadImageFileInterface* Ig4FormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* Ig4FormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* Ig4FormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

// --- the read file

Ig4ReadFile::Ig4ReadFile(const Ig4FormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(new FormatStreamIo(file, false)), correlations_(std::move(correlations))
{
    // A file that will not open leaves a null stream, which makes newFrame return null; one that
    // opens without a usable layout makes it throw.
    if (!stream_->open(DataStreamInterface::Reading))
        stream_.reset();
}

const ImageFormatCodec* Ig4ReadFile::formatCodec() const { return codec_; }
const FileSpecifier& Ig4ReadFile::fileSpecifier() const { return file_; }
int Ig4ReadFile::numberOfFiles() const { return 1; }
FileSpecifier Ig4ReadFile::getFile(int) const { return file_; }
int Ig4ReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* Ig4ReadFile::newFrame(int index)
{
    if (index != 0 || !stream_)
        return nullptr;
    // The frame opens a stream of its own but borrows the correlations, so this object must
    // outlive it. The unique_ptr frees the frame if the check below throws.
    std::unique_ptr<Ig4ReadFileFrame> frame(new Ig4ReadFileFrame(file_, correlations_.get()));
    if (!frame->isUsable())
        throwCorruptImageFile();
    return frame.release();
}

// --- the block layout

bool Ig4BlockLayout::read(SeekableDataStreamInterface& stream)
{
    if (!readSizeHeader(stream, rows, columns) || rows < 1 || columns < 1)
        return false;
    Trailer trailer;
    if (!readTrailer(stream, Ig4Format, trailer))
        return false;
    const int64_t fileSize = streamSize(stream);
    int64_t endOfData = -1;
    bool haveTable = false;
    std::vector<int64_t> table;
    // The two entries may come in either order; when a kind is repeated, the last one counts.
    for (const Entry& entry : trailer.entries) {
        if (entry.kind == EndOfBlockData) {
            endOfData = entry.size;
        } else if (entry.kind == Ig4BlockTable) {
            unsigned char bytes[kBlockTableBytes];
            if (readFullyAt(stream, entry.offset, bytes, kBlockTableBytes) != kBlockTableBytes)
                return false;
            // The count is a signed 16-bit field: a stored 0xFFFF reads as -1 and is refused.
            const int count = int16_t(littleEndian16(bytes));
            rowsPerBlock = int16_t(littleEndian16(bytes + 2));
            if (count < 1 || count > kMaximumBlocks)
                return false;
            table.clear();
            // Offsets start at byte 8, so that of block 3 is at byte 20.
            for (int k = 0; k < count; ++k)
                table.push_back(littleEndian32(bytes + 8 + 4 * k));
            haveTable = true;
        }
    }
    // The blocks must cover every row, none of them lying wholly below the image.
    if (!haveTable || rowsPerBlock < 1 || endOfData < 0 || endOfData > fileSize)
        return false;
    // With 1000 rows and 256 rows per block, 4 blocks fit; 3 cover just 768 rows, and with 5 the
    // last would start at row 1024, below the image.
    const int64_t count = static_cast<int64_t>(table.size());
    if (count * rowsPerBlock < rows || (count - 1) * rowsPerBlock >= rows)
        return false;
    offsets = table;
    sizes.assign(table.size(), 0);
    // A block ends where the next begins, and the last at endOfData: offsets 512 and 900 with the
    // end at 1500 give sizes 388 and 600. Descending offsets are refused, equal ones make an empty
    // block, and the INT32_MAX limit lets loadBlock hold a size in an int.
    for (size_t k = 0; k < table.size(); ++k) {
        const int64_t end = k + 1 < table.size() ? table[k + 1] : endOfData;
        if (end < table[k] || end - table[k] > INT32_MAX)
            return false;
        sizes[k] = end - table[k];
    }
    return true;
}

// --- the frame

Ig4ReadFileFrame::Ig4ReadFileFrame(const FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : file_(file), stream_(file, false), correlations_(correlations), usable_(false)
{
    // The order matters: the layout needs an open stream, and the companion files need the
    // layout's dimensions.
    usable_ = stream_.open(DataStreamInterface::Reading) && layout_.read(stream_);
    if (usable_ && correlations_)
        correlations_->readCompanionFiles(layout_.rows, layout_.columns);
}

bool Ig4ReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int Ig4ReadFileFrame::frameIndex() { return 0; }

void Ig4ReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = layout_.rows;
    columns = layout_.columns;
}

int Ig4ReadFileFrame::dataModelType() { return DataModel::KindBitonal; }
int Ig4ReadFileFrame::dataType() { return DataModel::OneBit; }
int Ig4ReadFileFrame::bitsUsedPerPixel() { return 1; }
int Ig4ReadFileFrame::sampleFormat() { return 3; }
int Ig4ReadFileFrame::packing() { return 0; }
int Ig4ReadFileFrame::orientation() { return TopLeft; }
int Ig4ReadFileFrame::paletteSize() { return 0; }
void Ig4ReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* Ig4ReadFileFrame::newRowIterator()
{
    if (!usable_)
        return nullptr;
    return newWholeRowRegions(*this, [this] { return new Ig4RowIteratorUC_1_1(&stream_, layout_); });
}

bool Ig4ReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* Ig4ReadFileFrame::newPropertySetIterator()
{
    Ig4PropertySetIterator* set = new Ig4PropertySetIterator(file_);
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* Ig4ReadFileFrame::getProperty(const StringBuffer& name)
{
    // The set is built anew for each lookup and destroyed on return, so the caller gets a copy and
    // not a member of it.
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return copyOfMember(*set, name);
}

FormatCodecPropertyInterface* Ig4ReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}

// --- the row iterator

Ig4RowIteratorUC_1_1::Ig4RowIteratorUC_1_1(SeekableDataStreamInterface* stream, const Ig4BlockLayout& layout)
    : stream_(stream), layout_(layout), row_(0), rowBytes_((layout.columns + 7) / 8), decoding_(false)
{
    // The largest block is bounded by the file, which holds every block.
    int64_t largest = 0;
    // One buffer sized for the largest block serves them all, so loadBlock need not resize it.
    for (int64_t size : layout_.sizes)
        largest = std::max(largest, size);
    block_.resize(static_cast<size_t>(largest));
    // Rows fill whole bytes: 1728 columns take 216 bytes, 1729 take 217.
    rowBuffer_.resize(static_cast<size_t>(rowBytes_));
    // Without a decoder, loadBlock leaves decoding_ false and the rows come out white.
    decoder_.reset(newCCITTDecoder());
    if (decoder_)
        decoder_->setup(CCITTGroup4, false, 0, layout_.columns);
}

Ig4RowIteratorUC_1_1::~Ig4RowIteratorUC_1_1() = default;

int Ig4RowIteratorUC_1_1::rowBytes() { return rowBytes_; }
int Ig4RowIteratorUC_1_1::numberOfRows() { return layout_.rows; }
int Ig4RowIteratorUC_1_1::numberOfColumns() { return layout_.columns; }
// Resetting the row is enough to restart: row 0 begins block 0, so the next getRow loads that
// block again.
void Ig4RowIteratorUC_1_1::firstRow() { row_ = 0; }
// Gives true past the last row too; the end shows in numberOfRows, and getRow leaves the buffer
// untouched beyond it.
bool Ig4RowIteratorUC_1_1::nextRow()
{
    ++row_;
    return true;
}
void Ig4RowIteratorUC_1_1::finish() {}

void Ig4RowIteratorUC_1_1::loadBlock(int block)
{
    // Cleared first, so that an early return cannot leave the previous block's decoding running on
    // into this one.
    decoding_ = false;
    if (!decoder_ || block < 0 || block >= static_cast<int>(layout_.offsets.size()))
        return;
    const int size = static_cast<int>(layout_.sizes[static_cast<size_t>(block)]);
    const int got = readFullyAt(*stream_, layout_.offsets[static_cast<size_t>(block)], block_.data(), size);
    // A short read leaves the block's remaining rows white.
    blockStream_.reset(new DecodeBlockStream(block_.data(), got));
    // The decoder draws on blockStream_ as later rows are decoded, which is why the stream is a
    // member and not a local.
    decoder_->start(blockStream_.get());
    decoding_ = true;
}

void Ig4RowIteratorUC_1_1::getRow(DataBuffer& row)
{
    if (row_ < 0 || row_ >= layout_.rows || !row.data())
        return;
    // Group 4 codes each row against the one above, so a block is decoded forward from its first
    // row and rows must be asked for in order, once each. With 256 rows per block, row 256 loads
    // block 1 and row 257 continues it; a jump to row 300 would get whichever row the decoder has
    // reached.
    if (row_ % layout_.rowsPerBlock == 0)
        loadBlock(row_ / layout_.rowsPerBlock);
    std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);
    if (decoding_) {
        try {
            if (!decoder_->decodeRow(reinterpret_cast<char*>(rowBuffer_.data()), rowBytes_))
                decoding_ = false;
        } catch (IMBRAException* exception) {
            // A bad code ends the block: its remaining rows stay white.
            ExceptionGuard guard(exception);
            // Drops whatever part of the row was decoded before the error.
            std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0);
            decoding_ = false;
        }
    }
    // Copies no more than the destination holds; in a longer one the bytes past rowBytes_ are left
    // as they were.
    std::memcpy(row.data(), rowBuffer_.data(), static_cast<size_t>(std::min(rowBytes_, row.length())));
}
