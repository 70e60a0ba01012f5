/*
 * Writes one image through a codec: the descriptor keeps the codec's write file, describes one
 * output frame on it, and feeds it rows through an adapter that turns a row provider into a row
 * iterator. Choosing a stream replaces the write file and drops the frame, so it has to come
 * before the frame is created; properties and rows then need that frame. Without a frame, the
 * property calls answer null or false instead of throwing. While writing, the adapter buffers one
 * row at a time and passes progress to the session's callback.
 */
#include "imbra/codec/FileWriteDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RgbPaletteModel.h"

namespace Imbra {

namespace {

// Gives every failure raised through it the same code, be it a null codec, an unsuitable stream or
// a missing frame, so only the message tells them apart.
[[noreturn]] void throwDescriptorError(const char* message)
{
    throw new FileDescriptorException(AsciiStringBuffer(message), FileDescriptorException::NoCodec);
}

} // namespace

// Derived implementations inherit this pair, so memory taken from the session also goes back to
// it. A null from the session must become bad_alloc, or the constructor would run on no memory.
void* FileWriteDescriptorRep::operator new(std::size_t bytes)
{
    void* memory = theSession()->allocate(bytes);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void FileWriteDescriptorRep::operator delete(void* memory)
{
    if (memory)
        theSession()->free(memory);
}

// --- the implementation

FileWriteDescriptorImp::FileWriteDescriptorImp()
    : codec_(nullptr), target_(), stream_(nullptr), toStream_(false)
{
}

FileWriteDescriptorImp::~FileWriteDescriptorImp() = default;

void FileWriteDescriptorImp::deleteFrame() { frame_.reset(); }

void FileWriteDescriptorImp::construct(const ImageFormatCodec* codec)
{
    if (!codec)
        throwDescriptorError("FileWriteDescriptorImp::construct No codec");
    // The codec is not owned and is used again by later calls, so it must outlive them. The cast
    // is needed because codec_, which formatCodec hands out, is a non-const pointer.
    codec_ = const_cast<ImageFormatCodec*>(codec);
    writeFile_.reset(codec_->newWriteImageFile());
}

void FileWriteDescriptorImp::getFileSpecifier(FileSpecifier& out) const { out.assign(target_); }

bool FileWriteDescriptorImp::setFileSpecifier(const FileSpecifier& file)
{
    if (file.path().isEmpty() || !writeFile_)
        return false;
    if (!writeFile_->setFileSpecifier(file))
        return false;
    // Stored only once the write file has accepted it, so after a refusal getFileSpecifier still
    // answers the last accepted target.
    target_.assign(file);
    return true;
}

void FileWriteDescriptorImp::setOutputStream(DataStreamInterface* stream)
{
    stream_ = stream;
    toStream_ = true;
    // construct must have run, as codec_ is used without a null check. The codec has to announce
    // stream access and also implement the streaming interface; either one alone ends in the
    // exception.
    const ImageFormatCodecStreamingInterface* streaming =
        dynamic_cast<const ImageFormatCodecStreamingInterface*>(codec_);
    if (!codec_->supportsAccess(ImageFormatCodec::StreamAccess) || !streaming)
        throwDescriptorError("FileWriteDescriptorImp::setOutputStream Codec not compatible");
    // The frame belongs to the old write file, so it has to go before that file does.
    deleteFrame();
    writeFile_.reset();
    writeFile_.reset(streaming->newWriteImageFile(stream));
}

void FileWriteDescriptorImp::createImageFrame(const DataModel& model, Size size)
{
    // A frame from an earlier call goes first, so a model the codec refuses leaves no frame at all
    // and writeImageFrame then returns 0.
    deleteFrame();
    if (!codec_->isCompatibleDataModel(model, size))
        return;
    if (writeFile_)
        frame_.reset(writeFile_->newFrame());
    if (!frame_)
        throwDescriptorError("FileWriteDescriptorImp::createImageFrame Output file or stream not valid");

    frame_->setDataModelType(model.dataModelType());
    frame_->setDimensions(size.height, size.width);
    frame_->setBitsPerPixel(bitsPerPixelOf(model.dataType()));
    frame_->setBitsUsedPerPixel(model.bitsUsedPerPixel());
    // The frame's description has no sample format: signed and floating
    // samples are told as a property, or they would be stored as unsigned.
    if (model.sampleFormat() == DataModel::SignedInteger) {
        const FormatCodecSampleFormatProperty format(FormatCodecSampleFormatProperty::SignedInteger);
        frame_->setProperty(&format);
    } else if (model.sampleFormat() == DataModel::Float || model.sampleFormat() == DataModel::HalfFloat) {
        const FormatCodecSampleFormatProperty format(FormatCodecSampleFormatProperty::FloatingPoint);
        frame_->setProperty(&format);
    }

    if (model.dataModelType() != DataModel::KindPalette)
        return;
    const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&model);
    if (!palette)
        return;
    // Palette pixels below 8 bits travel one to a byte.
    if (model.bitsUsedPerPixel() < 8)
        frame_->setBitsPerPixel(8);
    const int count = palette->numEntries();
    if (count <= 0)
        return;
    std::vector<RgbColor> colours(static_cast<std::size_t>(count));
    palette->getEntries(0, count, colours.data());
    // Flattens the colours to three bytes each: component c of entry i lands at i * 3 + c, so
    // entry 2 fills bytes 6 to 8 and 256 entries take 768 bytes.
    std::vector<unsigned char> triples(static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            triples[static_cast<std::size_t>(i) * 3 + c] = static_cast<unsigned char>(colours[i].byte(c));
    // setPalette receives a bare pointer without a length, so the entry count is told first.
    frame_->setPaletteSize(count);
    frame_->setPalette(triples.data());
}

bool FileWriteDescriptorImp::requiredPropertiesSet() { return frame_ && frame_->requiredPropertiesSet(); }

FormatCodecPropertySetIterator* FileWriteDescriptorImp::newPropertySetIterator()
{
    return frame_ ? frame_->newPropertySetIterator() : nullptr;
}

FormatCodecPropertyInterface* FileWriteDescriptorImp::getPropertyByName(const StringBuffer& name)
{
    return frame_ ? frame_->getProperty(name) : nullptr;
}

FormatCodecPropertyInterface* FileWriteDescriptorImp::getProperty(
    FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return frame_ ? frame_->newProperty(id) : nullptr;
}

bool FileWriteDescriptorImp::setProperty(const FormatCodecPropertyInterface* property)
{
    return frame_ && frame_->setProperty(property);
}

bool FileWriteDescriptorImp::copyProperties(const FileReadDescriptor& source)
{
    if (!frame_)
        return false;
    // Goes through imp() because source is const while the handle's own newPropertySetIterator is
    // not.
    std::unique_ptr<FormatCodecPropertySetIterator> set(source.imp()->newPropertySetIterator());
    if (!set)
        return false;
    for (set->start(); !set->isDone(); set->next()) {
        // The first property the frame refuses ends the copy and clears the frame's properties, so
        // a false answer does not leave half of the source's set behind.
        if (!frame_->setProperty(set->current())) {
            frame_->clearProperties();
            return false;
        }
    }
    return true;
}

int FileWriteDescriptorImp::writeImageFrame(RowProviderInterface* rows)
{
    // The iterator takes the provider before the checks below, so the provider is also freed when
    // the method returns 0.
    std::unique_ptr<RowProviderToRowIterator> iterator(rows ? new RowProviderToRowIterator(rows) : nullptr);
    if (!iterator || !writeFile_ || !frame_)
        return 0;
    return writeFile_->writeFrame(frame_.get(), iterator.get());
}

// --- the handle

FileWriteDescriptor::FileWriteDescriptor(const ImageFormatCodec* codec) : imp_(new FileWriteDescriptorImp())
{
    imp_->construct(codec);
}

FileWriteDescriptor::~FileWriteDescriptor() = default;

// --- the row-iterator adapter

RowProviderToRowIterator::RowProviderToRowIterator(RowProviderInterface* provider)
    : provider_(provider), row_(), rowBytes_(0), rows_(0), columns_(0), rowsDone_(0), callback_(nullptr),
      interval_(1), counter_(0), lastAnswer_(true)
{
    // The provider is used at once and must not be null; writeImageFrame checks that beforehand.
    const Size size = provider_->size();
    // Counted in 64 bits so that a wide row cannot overflow, then rounded up to whole bytes: 10
    // pixels of 1 bit give (10 + 7) / 8 = 2 bytes. A negative width counts as 0.
    const std::int64_t bits =
        static_cast<std::int64_t>(std::max(0, size.width)) * bitsPerPixelOf(provider_->dataModel().dataType());
    rowBytes_ = static_cast<int>((bits + 7) / 8);
    row_.resize(provider_->rowBytes());
    rows_ = size.height;
    columns_ = size.width;
    callback_ = theSession()->progressCallback();
    // About one percent of the rows. The counter must exceed the interval, so 1000 rows give
    // interval 10 and a report on each 11th row, while 50 rows give interval 1 and a report on
    // each second row.
    interval_ = rows_ < 101 ? 1 : rows_ / 100;
}

void RowProviderToRowIterator::pullRow()
{
    // Past the end, or after finish has dropped the provider, row_ simply keeps its last content.
    if (provider_ && rowsDone_ < rows_ && provider_->rowsRemaining() > 0)
        provider_->getNextRow(row_);
}

void RowProviderToRowIterator::getRow(DataBuffer& row)
{
    // The provider's row length may differ from the packed length in rowBytes_, so the copy stops
    // at the shortest of the three and overruns neither buffer.
    const int bytes = std::min(rowBytes_, std::min(row.length(), row_.length()));
    if (bytes > 0)
        std::memcpy(row.data(), row_.data(), static_cast<std::size_t>(bytes));
}

// Counts row by row so that a large band still reports at the usual interval: with interval 10, a
// count of 25 asks the callback after rows 11 and 22 and carries 3 over. The answer returned is
// the latest one given.
bool RowProviderToRowIterator::countRows(int count)
{
    for (int i = 0; i < count; ++i) {
        if (rowsDone_ < rows_)
            ++rowsDone_;
        if (callback_ && ++counter_ > interval_) {
            lastAnswer_ = callback_->reportProgress(rowsDone_, rows_);
            counter_ = 0;
        }
    }
    return lastAnswer_;
}

bool RowProviderToRowIterator::nextRow()
{
    // The row just consumed is counted before the next is pulled, so after the last row rowsDone_
    // equals rows_ and pullRow leaves the provider alone.
    if (rowsDone_ < rows_)
        ++rowsDone_;
    pullRow();
    if (!callback_)
        return lastAnswer_;
    if (++counter_ > interval_) {
        lastAnswer_ = callback_->reportProgress(rowsDone_, rows_);
        counter_ = 0;
    }
    return lastAnswer_;
}

// Null when the provider offers no bands or is already released; the band queries below then
// answer 0 or null.
RowBandSourceInterface* RowProviderToRowIterator::bands() const
{
    return provider_ ? dynamic_cast<RowBandSourceInterface*>(provider_.get()) : nullptr;
}

int RowProviderToRowIterator::bandUnitRows()
{
    RowBandSourceInterface* source = bands();
    return source ? source->bandUnitRows() : 0;
}

std::int64_t RowProviderToRowIterator::bandReaderBytes()
{
    RowBandSourceInterface* source = bands();
    return source ? source->bandReaderBytes() : 0;
}

int RowProviderToRowIterator::bandUnitColumns()
{
    RowBandSourceInterface* source = bands();
    return source ? source->bandUnitColumns() : 0;
}

std::int64_t RowProviderToRowIterator::bandWindowReaderBytes(int columns)
{
    RowBandSourceInterface* source = bands();
    return source ? source->bandWindowReaderBytes(columns) : 0;
}

RowBandReaderInterface* RowProviderToRowIterator::newBandReader()
{
    RowBandSourceInterface* source = bands();
    return source ? source->newBandReader() : nullptr;
}

bool RowProviderToRowIterator::rowsTaken(int count) { return countRows(count); }

// Loads the first row without counting it, so it must precede the first getRow; nextRow counts it
// later.
void RowProviderToRowIterator::firstRow()
{
    rowsDone_ = 0;
    pullRow();
}

void RowProviderToRowIterator::finish() { provider_.reset(); }

} // namespace Imbra
