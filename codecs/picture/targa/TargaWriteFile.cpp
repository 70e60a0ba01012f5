/*
 * Writes one uncompressed Targa image per write file. A frame turns the caller's settings into a
 * ready 18-byte header and a palette; writeFrame then stores header, colour map, rows from bottom
 * to top, an extension area if alpha was requested, and the footer. The target must be set before
 * writeFrame, and before newFrame if correlation templates are wanted, because the frame takes the
 * file specifier at construction. Within a frame the data model comes first, then the bits used,
 * then the transparency property, as each setter tests what the earlier one stored.
 */
#include "codecs/picture/targa/TargaWriteFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/picture/targa/TargaFormatCodec.h"
#include "codecs/picture/targa/TargaProperty.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// One below the largest value a 16-bit size field can hold; setDimensions and headerComplete both
// apply it.
constexpr int kLargestSide = 65534;
constexpr int kExtensionBytes = 495;

} // namespace

// --- the write file

TargaWriteFile::TargaWriteFile(const TargaFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream), written_(false)
{
}

WriteImageFileFrameInterface* TargaWriteFile::newFrame() { return new TargaWriteFileFrame(file_); }
const ImageFormatCodec* TargaWriteFile::formatCodec() const { return codec_; }

bool TargaWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    // A specifier of another type is refused before anything changes, so the earlier target stays
    // in use.
    if (file.type() != FileSpecifier::FilePath)
        return false;
    file_ = file;
    // The old stream is released before the new file is opened. If no new stream can be made, none
    // is left and writeFrame throws.
    stream_.reset();
    std::unique_ptr<FormatStreamIo> stream = openFileToWrite(file);
    if (!stream)
        return false;
    const bool writing = stream->open(DataStreamInterface::Writing);
    stream_ = StreamHolder<SeekableDataStreamInterface>(std::move(stream));
    return writing;
}

const FileSpecifier& TargaWriteFile::fileSpecifier() const { return file_; }
int TargaWriteFile::numberOfFrames() { return 1; }
FileSpecifier TargaWriteFile::getFileSpecifier(int) { return file_; }

int TargaWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    TargaWriteFileFrame* frame = &frameToWrite<TargaWriteFileFrame>(frameInterface, rows);
    // If one of these checks throws, written_ is still false, so the frame can be corrected and
    // written afterwards.
    checkRowsForFrame(frame->requiredPropertiesSet(), *rows, frame->rows(), frame->columns());
    checkParametersAgree(frame->headerComplete());
    checkSingleFrame(written_, "Targa");
    // Marked first, so that a write that fails half-way still blocks a second one.
    written_ = true;
    if (!stream_ || !stream_->open(DataStreamInterface::Writing))
        throwCodecError("Cannot open the output for writing", FormatCodecException::InvalidFrameAttributes);

    const unsigned char* header = frame->header();
    // Size and depth are taken from the header, so that the pixel data matches what the file
    // declares.
    const int width = littleEndian16(header + 12);
    const int height = littleEndian16(header + 14);
    const int depth = header[16];
    const int paletteBytes = frame->paletteBytes();
    stream_->write(TargaWriteFileFrame::HeaderBytes, header);
    if (paletteBytes > 0) {
        const int entryBytes = header[7] / 8;
        // The map has 256 entries whatever palette size was set; those beyond it are black.
        // Filling with 255 first makes the fourth byte opaque when entries have four bytes, since
        // the loop sets only blue, green and red.
        std::vector<unsigned char> map(static_cast<size_t>(paletteBytes), 255);
        for (int i = 0; i < 256; ++i) {
            const unsigned char* rgb = frame->palette() + 3 * i;
            unsigned char* entry = map.data() + static_cast<size_t>(i) * entryBytes;
            entry[0] = rgb[2];
            entry[1] = rgb[1];
            entry[2] = rgb[0];
        }
        stream_->write(paletteBytes, map.data());
    }

    // Rows are stored bottom up: the first row delivered goes last.
    const int rowBytes = width * (depth / 8);
    const int64_t pixelStart = TargaWriteFileFrame::HeaderBytes + paletteBytes;
    // For 3 rows of 2 pixels at 24 bits and no map, a row is 6 bytes and the first one goes to 18
    // + 2 * 6 = 30, the next to 24 and the last to 18.
    stream_->seek(pixelStart + int64_t(height - 1) * rowBytes, SeekableDataStreamInterface::FromStart);
    // The buffer is at least as large as the loop below reads, even when the source reports
    // shorter rows.
    DataBuffer row(std::max(rows->rowBytes(), depth == 8 ? width : 4 * width));
    std::vector<unsigned char> out(static_cast<size_t>(rowBytes));
    rows->firstRow();
    for (int r = 0; r < height; ++r) {
        rows->getRow(row);
        const unsigned char* in = row.data();
        if (depth == 8) {
            std::memcpy(out.data(), in, static_cast<size_t>(width));
        } else {
            const int bytes = depth / 8;
            for (int c = 0; c < width; ++c) {
                unsigned char* pixel = out.data() + static_cast<size_t>(c) * bytes;
                // Rows arrive as red, green, blue, alpha and are stored as blue, green, red, with
                // alpha following only at 32 bits.
                pixel[0] = in[4 * c + 2];
                pixel[1] = in[4 * c + 1];
                pixel[2] = in[4 * c];
                if (bytes == 4)
                    pixel[3] = in[4 * c + 3];
            }
        }
        stream_->write(rowBytes, out.data());
        // After a write the position is one row past the start of that row, so going back two rows
        // reaches the one above it. The last row is left out because the step would land before
        // the pixel data.
        if (r + 1 < height)
            stream_->seek(-2 * int64_t(rowBytes), SeekableDataStreamInterface::FromCurrent);
        rows->nextRow();
    }
    rows->finish();

    // The last row written is the first in the file, so the position has to move to the end before
    // anything can be appended. That end is also the offset of the extension area.
    const int64_t end = stream_->seek(0, SeekableDataStreamInterface::FromEnd);
    int64_t extensionOffset = 0;
    if (frame->headerHasAlpha()) {
        unsigned char area[kExtensionBytes] = {};
        putLittleEndian16(area, kExtensionBytes);
        area[469] = ' ';
        // This value in the last byte is what TargaReadingState::read looks for to recognise
        // alpha.
        area[494] = 4;
        stream_->write(kExtensionBytes, area);
        extensionOffset = end;
    }
    unsigned char footer[26] = {};
    // The offset stays 0 when no extension area was written, which the reader takes as none. The
    // 17 signature bytes start at 8, leaving the last of the 26 footer bytes zero.
    putLittleEndian32(footer, static_cast<uint32_t>(extensionOffset));
    std::memcpy(footer + 8, "TRUEVISION-XFILE.", 17);
    stream_->write(sizeof footer, footer);

    CorrelationPropertySetIterator::writeCompanionFiles(frame->correlationsToWrite(), frame->rows(), frame->columns(),
                                                        8, CorrelationPropertySetIterator::WriteFailure::Throws);
    return true;
}

// --- the write frame

TargaWriteFileFrame::TargaWriteFileFrame(const FileSpecifier& file)
    : rows_(0), columns_(0), paletteSize_(0), headerAlpha_(false), toWrite_(new FormatCodecPropertySetIterator()),
      dataModelType_(0), bitsPerPixel_(0), hasAlpha_(false)
{
    std::memset(paletteBuffer_, 0, sizeof paletteBuffer_);
    std::memset(header_, 0, sizeof header_);
    if (file.type() != FileSpecifier::Unspecified)
        templates_ = CorrelationPropertySetIterator::templatesFor(file);
}

void TargaWriteFileFrame::setDimensions(int rows, int columns)
{
    // The requested size is always recorded, but the header takes it only within the limits. If no
    // valid size was ever given, the header keeps 0 and headerComplete returns false.
    rows_ = rows;
    columns_ = columns;
    if (rows >= 1 && rows <= kLargestSide && columns >= 1 && columns <= kLargestSide) {
        putLittleEndian16(header_ + 12, columns);
        putLittleEndian16(header_ + 14, rows);
    }
}

void TargaWriteFileFrame::setDataModelType(int dataModelType)
{
    switch (dataModelType) {
    case DataModel::KindPalette:
        makeColourMapped();
        break;
    case DataModel::KindGray:
        header_[1] = 0;
        header_[2] = 3;
        putLittleEndian16(header_ + 3, 0);
        putLittleEndian16(header_ + 5, 0);
        header_[7] = 0;
        header_[16] = 8;
        // Drops the alpha bit count that switchToAlpha may have put in the low four bits, keeping
        // the upper descriptor bits.
        header_[17] &= ~0x0F;
        headerAlpha_ = false;
        break;
    case DataModel::KindRgb:
        header_[1] = 0;
        header_[2] = 2;
        putLittleEndian16(header_ + 3, 0);
        putLittleEndian16(header_ + 5, 0);
        header_[7] = 0;
        // An earlier switch to alpha survives setting the model to true colour again.
        header_[16] = headerAlpha_ ? 32 : 24;
        break;
    default:
        throwCodecError("Invalid Color Model", FormatCodecException::InvalidParameter);
    }
    dataModelType_ = dataModelType;
}

void TargaWriteFileFrame::setBitsPerPixel(int bits)
{
    // Before a model is set, both 8 and 32 are accepted; afterwards true colour requires 32 and
    // the other models 8, matching the rows that writeFrame reads.
    const bool valid = dataModelType_ == 0 ? (bits == 8 || bits == 32)
                       : dataModelType_ == DataModel::KindRgb ? bits == 32
                                                              : bits == 8;
    if (!valid)
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
    bitsPerPixel_ = bits;
}

void TargaWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    hasAlpha_ = false;
    const bool valid = dataModelType_ == 0 ? (bits == 8 || bits == 24 || bits == 32)
                       : dataModelType_ == DataModel::KindRgb ? (bits == 24 || bits == 32)
                                                              : bits == 8;
    if (!valid)
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
    // Alpha is noted only if the model is already true colour, so 32 given before setDataModelType
    // has no such effect. The reset at the top means a rejected value also clears it.
    hasAlpha_ = dataModelType_ == DataModel::KindRgb && bits == 32;
}

void TargaWriteFileFrame::setPaletteSize(int count)
{
    if (count >= 1 && count <= 256)
        paletteSize_ = count;
}

void TargaWriteFileFrame::setPalette(const unsigned char* rgb)
{
    std::memset(paletteBuffer_, 0, sizeof paletteBuffer_);
    // Only paletteSize_ colours are copied, so setPaletteSize must come first. A null pointer
    // leaves the palette black but still makes the image colour-mapped.
    if (rgb && paletteSize_ > 0)
        std::memcpy(paletteBuffer_, rgb, static_cast<size_t>(paletteSize_) * 3);
    if (header_[1] != 1)
        makeColourMapped();
}

void TargaWriteFileFrame::makeColourMapped()
{
    header_[1] = 1;
    header_[2] = 1;
    putLittleEndian16(header_ + 3, 0);
    // The header declares 256 entries, the number writeFrame stores, and not the palette size that
    // was set.
    putLittleEndian16(header_ + 5, 256);
    header_[7] = headerAlpha_ ? 32 : 24;
    header_[16] = 8;
}

void TargaWriteFileFrame::switchToAlpha()
{
    headerAlpha_ = true;
    header_[17] = static_cast<unsigned char>((header_[17] & ~0x0F) | 8);
    header_[7] = 32;
    // A true-colour header grows from 24 to 32 bits a pixel, and writeFrame derives its row length
    // from this field.
    if (header_[2] == 2)
        header_[16] = 32;
}

bool TargaWriteFileFrame::headerComplete() const
{
    const int width = littleEndian16(header_ + 12);
    const int height = littleEndian16(header_ + 14);
    return header_[2] != 0 && width >= 1 && width <= kLargestSide && height >= 1 && height <= kLargestSide;
}

// 24-bit entries give 256 * 3 = 768 bytes and 32-bit entries 1024; without a colour map the result
// is 0.
int TargaWriteFileFrame::paletteBytes() const { return header_[1] == 1 ? 256 * (header_[7] / 8) : 0; }

FormatCodecPropertySetIterator* TargaWriteFileFrame::newPropertySetIterator()
{
    TargaPropertySetIterator* set = new TargaPropertySetIterator();
    if (hasAlpha_) {
        const TargaTransparency transparency;
        set->add(&transparency);
    }
    if (templates_)
        templates_->addAllTo(*set);
    return set;
}

FormatCodecPropertyInterface* TargaWriteFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* TargaWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return id == FormatCodecPropertyInterface::TransparencyProperty && hasAlpha_ ? new TargaTransparency() : nullptr;
}

bool TargaWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    const FormatCodecCorrelation* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
    if (correlation) {
        // Valid correlations are collected in toWrite_, and an invalid one is refused without
        // changing anything.
        if (!correlation->isValid())
            return false;
        toWrite_->add(correlation);
        return true;
    }
    const FormatCodecTransparency* transparency = dynamic_cast<const FormatCodecTransparency*>(property);
    // Alpha is stored only when this property is set; 32 bits used merely permits it. If
    // setBitsUsedPerPixel has not noted alpha, the property is refused and the header stays at 24
    // bits.
    if (transparency && transparency->type() == FormatCodecTransparency::NoTransparency && hasAlpha_) {
        switchToAlpha();
        return true;
    }
    return false;
}

void TargaWriteFileFrame::clearProperties() {}
bool TargaWriteFileFrame::requiredPropertiesSet() { return true; }
