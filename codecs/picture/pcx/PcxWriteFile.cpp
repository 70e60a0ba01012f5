/*
 * Writes one image as a run-length coded PCX file: header, coded rows, then a palette block. The
 * frame object gathers dimensions, model, bits and density directly in a 128-byte header image,
 * with the palette beside it, and writeFrame checks them before it sends anything to the stream.
 * Rows are pulled from the caller's iterator in order, brought to the header's line length and
 * coded by writeRow. Correlations handed to the frame are kept aside and go out as companion files
 * after the image.
 */
#include "codecs/picture/pcx/PcxWriteFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pcx/PcxProperty.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kDensityName = 8103 };

// Sides are stored as the last index in 16 bits, so 65536 is the largest that fits, stored as
// 65535.
constexpr int kLargestSide = 65536;

} // namespace

// --- the write file

PcxWriteFile::PcxWriteFile(const PcxFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream), written_(false)
{
}

// The frame looks at the specifier just once, in its constructor, so a path set later does not
// change the templates of a frame already made.
WriteImageFileFrameInterface* PcxWriteFile::newFrame() { return new PcxWriteFileFrame(file_); }
const ImageFormatCodec* PcxWriteFile::formatCodec() const { return codec_; }

bool PcxWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    // A specifier of another kind is ignored: the stored one and the stream stay as they were.
    if (file.type() != FileSpecifier::FilePath)
        return bool(stream_);
    file_ = file;
    std::unique_ptr<FormatStreamIo> stream = openFileToWrite(file);
    // The new stream replaces the held one only after it has opened.
    if (stream && stream->open(DataStreamInterface::Writing))
        stream_ = StreamHolder<SeekableDataStreamInterface>(std::move(stream));
    return bool(stream_);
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
        // A run stops at 63 because the count byte is 192 + run and 255 is its limit. A hundred
        // equal bytes v become 255, v, 229, v.
        while (i + run < bytes && run < 63 && row[i + run] == row[i])
            ++run;
        const unsigned char value = row[i];
        // A lone byte below 192 stands for itself. A larger one would be read as a count, so 200
        // is written as 193, 200.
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
    // The checks come before the stream is opened, so a frame that fails them leaves the output
    // untouched.
    PcxWriteFileFrame* frame = &frameToWrite<PcxWriteFileFrame>(frameInterface, rows);
    checkRowsForFrame(frame->requiredPropertiesSet(), *rows, frame->yMax() + 1, frame->xMax() + 1);
    checkParametersAgree(frame->attributesFit());
    checkSingleFrame(written_, "PCX");
    if (!stream_ || !stream_->open(DataStreamInterface::Writing))
        throwCodecError("Cannot open the output for writing", FormatCodecException::InvalidFrameAttributes);

    const bool bitonal = frame->bits() == 1;
    // The column count is xMax + 1, so this is the usual rounding up to whole bytes: xMax 9 means
    // 10 columns and 2 bytes.
    const int bytesPerLine = bitonal ? (frame->xMax() + 8) / 8 : frame->xMax() + 1;
    // Has to come before the header is written, as the line length is one of its fields.
    frame->setBytesPerLine(bytesPerLine);
    stream_->write(PcxWriteFileFrame::HeaderBytes, frame->header());

    // Each scan line is coded from exactly bytes-per-line bytes, so that the
    // file stays readable whatever row length the iterator reports.
    const int rowBytes = std::max(rows->rowBytes(), 0);
    // At least bytesPerLine long, so the copy below stays inside the buffer even when the iterator
    // reports shorter rows.
    DataBuffer row(std::max(rowBytes, bytesPerLine));
    std::vector<unsigned char> line(static_cast<size_t>(bytesPerLine));
    const int count = frame->yMax() + 1;
    rows->firstRow();
    for (int r = 0; r < count; ++r) {
        if (r > 0)
            rows->nextRow();
        // Clears what the previous row left, so bytes that getRow does not fill are coded as zero,
        // or as 255 once a bitonal line is inverted.
        std::memset(row.data(), 0, static_cast<size_t>(row.length()));
        rows->getRow(row);
        std::memcpy(line.data(), row.data(), static_cast<size_t>(bytesPerLine));
        // Matches the reader, whose one-bit rows are inverted after decoding.
        if (bitonal)
            for (unsigned char& byte : line)
                byte = static_cast<unsigned char>(~byte);
        writeRow(line.data(), bytesPerLine);
    }
    rows->finish();

    // The marker byte stands directly before the 768 palette bytes, which end the file.
    const unsigned char marker = 12;
    stream_->write(1, &marker);
    stream_->write(768, frame->palette());
    // Set before the companion files, so the frame counts as written even if writing those throws.
    written_ = true;

    CorrelationPropertySetIterator::writeCompanionFiles(
        frame->correlationsToWrite(), frame->yMax() + 1, frame->xMax() + 1,
        CorrelationPropertySetIterator::KeepBitsPerPixel, CorrelationPropertySetIterator::WriteFailure::Throws);
    return true;
}

// --- the write frame

PcxWriteFileFrame::PcxWriteFileFrame(const FileSpecifier& file)
    : paletteSize_(256), bitsPerPixel_(0), dataModelType_(0), toWrite_(new FormatCodecPropertySetIterator())
{
    // Starts as a gray ramp, entry i being i, i, i. A gray image written without a palette of its
    // own thus maps each value to itself.
    for (int i = 0; i < 256; ++i)
        std::memset(palette_ + 3 * i, i, 3);
    std::memset(header_, 0, sizeof header_);
    // Manufacturer, version and encoding; encoding 1 is what the reader takes as run-length coded.
    header_[0] = 10;
    header_[1] = 5;
    header_[2] = 1;
    if (file.type() != FileSpecifier::Unspecified)
        templates_ = CorrelationPropertySetIterator::templatesFor(file);
}

int PcxWriteFileFrame::xMax() const { return littleEndian16(header_ + 8); }
int PcxWriteFileFrame::yMax() const { return littleEndian16(header_ + 10); }

void PcxWriteFileFrame::setDimensions(int rows, int columns)
{
    if (rows < 1 || rows > kLargestSide || columns < 1 || columns > kLargestSide)
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidBitsPerPixel);
    // The header holds last indexes, not counts: 640 columns are stored as 639.
    putLittleEndian16(header_ + 8, columns - 1);
    putLittleEndian16(header_ + 10, rows - 1);
}

void PcxWriteFileFrame::setDataModelType(int dataModelType)
{
    switch (dataModelType) {
    case DataModel::KindPalette:
    case DataModel::KindGray:
        // Zero means no depth was chosen yet, and these models then take 8 bits. A depth of 1 set
        // earlier, directly or by the bitonal model, is refused.
        if (header_[3] == 0)
            header_[3] = 8;
        if (header_[3] != 8)
            throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
        header_[65] = 1;
        break;
    case DataModel::KindBitonal:
        // Replaces a depth chosen earlier, unlike the palette and gray models.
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
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidParameter);
    }
    // Reached only by an accepted model, so a refused one leaves the former type in place.
    dataModelType_ = dataModelType;
}

void PcxWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

void PcxWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    // Before a model is set, 1 and 8 are both accepted and recorded for setDataModelType to check.
    // Afterwards the depth must agree with the model.
    const bool valid = dataModelType_ == 0 ? (bits == 1 || bits == 8)
                       : dataModelType_ == DataModel::KindBitonal ? bits == 1
                                                                  : bits == 8;
    if (!valid)
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
    if (dataModelType_ == 0)
        header_[3] = static_cast<unsigned char>(bits);
}

void PcxWriteFileFrame::setPaletteSize(int count)
{
    // A count outside 1 to 256 is ignored and the former size stays.
    if (count >= 1 && count <= 256)
        paletteSize_ = count;
}

void PcxWriteFileFrame::setPalette(const unsigned char* rgb)
{
    // The stored size decides how much is read, so setPaletteSize has to come first. With 16
    // entries 48 bytes are copied, and the later entries keep their values.
    if (rgb)
        std::memcpy(palette_, rgb, static_cast<size_t>(paletteSize_) * 3);
}

bool PcxWriteFileFrame::attributesFit() const
{
    // Asks for at least two rows and two columns, and also fails a frame whose dimensions were not
    // set, as the header starts zeroed.
    if (xMax() <= 0 || yMax() <= 0)
        return false;
    switch (dataModelType_) {
    case DataModel::KindPalette: return bits() == 8 && paletteSize_ == 256;
    case DataModel::KindGray: return bits() == 8;
    case DataModel::KindBitonal: return bits() == 1 && paletteSize_ == 2;
    default: return false;
    }
}

void PcxWriteFileFrame::setBytesPerLine(int bytes) { putLittleEndian16(header_ + 66, bytes); }

FormatCodecPropertySetIterator* PcxWriteFileFrame::newPropertySetIterator()
{
    PcxPropertySetIterator* set = new PcxPropertySetIterator();
    const PcxDensityProperty density(littleEndian16(header_ + 12), littleEndian16(header_ + 14));
    set->add(&density);
    // Null for a frame made with an unspecified file.
    if (templates_)
        templates_->addAllTo(*set);
    return set;
}

FormatCodecPropertyInterface* PcxWriteFileFrame::getProperty(const StringBuffer& name)
{
    StringBuffer densityName;
    loadResourceString(kDensityName, densityName);
    // The name is compared with the text loaded from the resources; if that loads empty, no name
    // matches.
    if (!densityName.isEmpty() && pathsEqual(name, densityName))
        return new PcxDensityProperty(littleEndian16(header_ + 12), littleEndian16(header_ + 14));
    return nullptr;
}

FormatCodecPropertyInterface* PcxWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return id == FormatCodecPropertyInterface::DensityProperty
               ? new PcxDensityProperty(littleEndian16(header_ + 12), littleEndian16(header_ + 14))
               : nullptr;
}

bool PcxWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    // Density goes straight into the header, while a correlation waits in toWrite_ until
    // writeFrame. A null property fails both casts and gives false.
    if (const PcxDensityProperty* density = dynamic_cast<const PcxDensityProperty*>(property)) {
        putLittleEndian16(header_ + 12, density->horizontal());
        putLittleEndian16(header_ + 14, density->vertical());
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
    // Puts both densities back to the zero of a new frame.
    putLittleEndian16(header_ + 12, 0);
    putLittleEndian16(header_ + 14, 0);
}

bool PcxWriteFileFrame::requiredPropertiesSet() { return true; }
