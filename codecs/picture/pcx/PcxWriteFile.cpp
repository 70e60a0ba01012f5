#include "codecs/picture/pcx/PcxWriteFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pcx/PcxProperty.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kDensityName = 8103 };

constexpr int kLargestSide = 65536;

[[noreturn]] void fail(const char* message, int code)
{
    throw new FormatCodecException(AsciiStringBuffer(message), code);
}

void put16(unsigned char* p, int value)
{
    p[0] = static_cast<unsigned char>(value & 255);
    p[1] = static_cast<unsigned char>((value >> 8) & 255);
}

int get16(const unsigned char* p) { return p[0] | p[1] << 8; }

} // namespace

// --- the write file

PcxWriteFile::PcxWriteFile(const PcxFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream), ownsStream_(false), written_(false)
{
}

PcxWriteFile::~PcxWriteFile()
{
    if (ownsStream_)
        delete stream_;
}

WriteImageFileFrameInterface* PcxWriteFile::newFrame() { return new PcxWriteFileFrame(file_); }
const ImageFormatCodec* PcxWriteFile::formatCodec() const { return codec_; }

bool PcxWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath)
        return stream_ != nullptr;
    file_ = file;
    std::unique_ptr<FormatStreamIo> stream(new FormatStreamIo());
    try {
        stream->openFile(file, true);
    } catch (IMBRAException* exception) {
        delete exception;
        return stream_ != nullptr;
    }
    if (stream->open(DataStreamInterface::Writing)) {
        if (ownsStream_)
            delete stream_;
        stream_ = stream.release();
        ownsStream_ = true;
    }
    return stream_ != nullptr;
}

const FileSpecifier& PcxWriteFile::fileSpecifier() const { return file_; }
int PcxWriteFile::numberOfFrames() { return 1; }
FileSpecifier PcxWriteFile::getFileSpecifier(int) { return file_; }

// Runs of equal bytes become a count byte and the byte; runs never cross rows.
void PcxWriteFile::writeRow(const unsigned char* row, int bytes)
{
    int i = 0;
    while (i < bytes) {
        int run = 1;
        while (i + run < bytes && run < 63 && row[i + run] == row[i])
            ++run;
        const unsigned char value = row[i];
        if (run == 1 && value < 192) {
            stream_->write(1, &value);
        } else {
            const unsigned char count = static_cast<unsigned char>(192 + run);
            stream_->write(1, &count);
            stream_->write(1, &value);
        }
        i += run;
    }
}

int PcxWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    if (!frameInterface || !rows)
        fail("NULL parameter", FormatCodecException::InvalidFrameAttributes);
    PcxWriteFileFrame* frame = dynamic_cast<PcxWriteFileFrame*>(frameInterface);
    if (!frame)
        fail("Invalid Frame Attributes", FormatCodecException::InvalidFrameAttributes);
    if (!frame->requiredPropertiesSet())
        fail("Required Properties Not Set", FormatCodecException::RequiredPropertiesNotSet);
    if (rows->numberOfColumns() < 1 || rows->numberOfRows() < 1)
        fail("Invalid RowIterator dimensions", FormatCodecException::InvalidRowIteratorDimensions);
    if (rows->numberOfColumns() != frame->xMax() + 1 || rows->numberOfRows() != frame->yMax() + 1)
        fail("RowIterator-Set Parameters mismatch", FormatCodecException::RowIteratorParameterMismatch);
    if (!frame->attributesFit())
        fail("Parameters Set mismatch", FormatCodecException::ParameterMismatch);
    if (written_)
        fail("PCX does not support multiple frames", FormatCodecException::MultipleFramesNotSupported);
    if (!stream_ || !stream_->open(DataStreamInterface::Writing))
        fail("Cannot open the output for writing", FormatCodecException::InvalidFrameAttributes);

    const bool bitonal = frame->bits() == 1;
    const int bytesPerLine = bitonal ? (frame->xMax() + 8) / 8 : frame->xMax() + 1;
    frame->setBytesPerLine(bytesPerLine);
    stream_->write(PcxWriteFileFrame::HeaderBytes, frame->header());

    // Each scan line is coded from exactly bytes-per-line bytes, so that the
    // file stays readable whatever row length the iterator reports.
    const int rowBytes = std::max(rows->rowBytes(), 0);
    DataBuffer row(std::max(rowBytes, bytesPerLine));
    std::vector<unsigned char> line(static_cast<size_t>(bytesPerLine));
    const int count = frame->yMax() + 1;
    rows->firstRow();
    for (int r = 0; r < count; ++r) {
        if (r > 0)
            rows->nextRow();
        std::memset(row.data(), 0, static_cast<size_t>(row.length()));
        rows->getRow(row);
        std::memcpy(line.data(), row.data(), static_cast<size_t>(bytesPerLine));
        if (bitonal)
            for (unsigned char& byte : line)
                byte = static_cast<unsigned char>(~byte);
        writeRow(line.data(), bytesPerLine);
    }
    rows->finish();

    const unsigned char marker = 12;
    stream_->write(1, &marker);
    stream_->write(768, frame->palette());
    written_ = true;

    FormatCodecPropertySetIterator& toWrite = frame->correlationsToWrite();
    for (toWrite.start(); !toWrite.isDone(); toWrite.next()) {
        FormatCodecExternalCorrelation* external = dynamic_cast<FormatCodecExternalCorrelation*>(toWrite.current());
        if (external && external->isValid()) {
            external->setImageSize(frame->yMax() + 1, frame->xMax() + 1);
            external->write();
        }
    }
    return true;
}

// --- the write frame

PcxWriteFileFrame::PcxWriteFileFrame(const FileSpecifier& file)
    : paletteSize_(256), bitsPerPixel_(0), dataModelType_(0), templates_(nullptr),
      toWrite_(new FormatCodecPropertySetIterator())
{
    for (int i = 0; i < 256; ++i)
        std::memset(palette_ + 3 * i, i, 3);
    std::memset(header_, 0, sizeof header_);
    header_[0] = 10;
    header_[1] = 5;
    header_[2] = 1;
    if (file.type() != FileSpecifier::Type(1))
        templates_ = new CorrelationPropertySetIterator(true, nullptr, file, nullptr);
}

PcxWriteFileFrame::~PcxWriteFileFrame() { delete templates_; }

int PcxWriteFileFrame::xMax() const { return get16(header_ + 8); }
int PcxWriteFileFrame::yMax() const { return get16(header_ + 10); }

void PcxWriteFileFrame::setDimensions(int rows, int columns)
{
    if (rows < 1 || rows > kLargestSide || columns < 1 || columns > kLargestSide)
        fail("Invalid Bits Per Pixel", FormatCodecException::InvalidBitsPerPixel);
    put16(header_ + 8, columns - 1);
    put16(header_ + 10, rows - 1);
}

void PcxWriteFileFrame::setDataModelType(int dataModelType)
{
    switch (dataModelType) {
    case DataModel::KindPalette:
    case DataModel::KindGray:
        if (header_[3] == 0)
            header_[3] = 8;
        if (header_[3] != 8)
            fail("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
        header_[65] = 1;
        break;
    case DataModel::KindBitonal:
        header_[3] = 1;
        header_[65] = 1;
        paletteSize_ = 2;
        palette_[0] = 0;
        palette_[1] = 0;
        // Black and white in the 16-colour palette, which is what readers of
        // 1-bit images look at.
        std::memset(header_ + 16, 0, 3);
        std::memset(header_ + 19, 255, 3);
        break;
    default:
        fail("Invalid Bits Per Pixel", FormatCodecException::InvalidParameter);
    }
    dataModelType_ = dataModelType;
}

void PcxWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

void PcxWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    const bool valid = dataModelType_ == 0 ? (bits == 1 || bits == 8)
                       : dataModelType_ == DataModel::KindBitonal ? bits == 1
                                                                  : bits == 8;
    if (!valid)
        fail("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
    if (dataModelType_ == 0)
        header_[3] = static_cast<unsigned char>(bits);
}

void PcxWriteFileFrame::setPaletteSize(int count)
{
    if (count >= 1 && count <= 256)
        paletteSize_ = count;
}

void PcxWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (rgb)
        std::memcpy(palette_, rgb, static_cast<size_t>(paletteSize_) * 3);
}

bool PcxWriteFileFrame::attributesFit() const
{
    if (xMax() <= 0 || yMax() <= 0)
        return false;
    switch (dataModelType_) {
    case DataModel::KindPalette: return bits() == 8 && paletteSize_ == 256;
    case DataModel::KindGray: return bits() == 8;
    case DataModel::KindBitonal: return bits() == 1 && paletteSize_ == 2;
    default: return false;
    }
}

void PcxWriteFileFrame::setBytesPerLine(int bytes) { put16(header_ + 66, bytes); }

FormatCodecPropertySetIterator* PcxWriteFileFrame::newPropertySetIterator()
{
    PcxPropertySetIterator* set = new PcxPropertySetIterator();
    const PcxDensityProperty density(get16(header_ + 12), get16(header_ + 14));
    set->add(&density);
    if (templates_)
        for (templates_->start(); !templates_->isDone(); templates_->next())
            if (dynamic_cast<const FormatCodecCorrelation*>(templates_->current()))
                set->add(templates_->current());
    return set;
}

FormatCodecPropertyInterface* PcxWriteFileFrame::getProperty(const StringBuffer& name)
{
    StringBuffer densityName;
    loadResourceString(kDensityName, densityName);
    if (!densityName.isEmpty() && pathsEqual(name, densityName))
        return new PcxDensityProperty(get16(header_ + 12), get16(header_ + 14));
    return nullptr;
}

FormatCodecPropertyInterface* PcxWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return id == FormatCodecPropertyInterface::DensityProperty
               ? new PcxDensityProperty(get16(header_ + 12), get16(header_ + 14))
               : nullptr;
}

bool PcxWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (const PcxDensityProperty* density = dynamic_cast<const PcxDensityProperty*>(property)) {
        put16(header_ + 12, density->horizontal());
        put16(header_ + 14, density->vertical());
        return true;
    }
    if (const FormatCodecCorrelation* correlation = dynamic_cast<const FormatCodecCorrelation*>(property)) {
        toWrite_->add(correlation);
        return true;
    }
    return false;
}

void PcxWriteFileFrame::clearProperties()
{
    put16(header_ + 12, 0);
    put16(header_ + 14, 0);
}

bool PcxWriteFileFrame::requiredPropertiesSet() { return true; }
