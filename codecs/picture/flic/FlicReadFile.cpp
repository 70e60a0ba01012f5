/*
 * Opens an FLI or FLC file, decodes its first frame and serves it as 8-bit palette rows. The read
 * file takes just the frame count from the header; creating frame 0 then opens the file again and
 * decodes the whole image into the frame's decoder. Row iterators point into that decoder's image
 * without copying it, so a frame must outlive the iterators made from it.
 */
#include "codecs/picture/flic/FlicReadFile.h"

#include <algorithm>
#include <cstring>

#include "codecs/picture/flic/FlicFormatCodec.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

FlicReadFile::FlicReadFile(const FlicFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), frameCount_(0), correlations_(std::move(correlations))
{
    // The stream is open only while the header is read; each frame opens its own.
    FormatStreamIo stream(file, false);
    stream.open(DataStreamInterface::Reading);
    unsigned char header[FlicFrameDecoder::HeaderBytes];
    int got = 0;
    stream.read(sizeof header, header, got);
    stream.close();
    // A short header raises no error here and leaves the count at 0. The same file fails later,
    // when newFrame runs the decoder. The count is the little-endian word at offset 6, so 0x0A
    // 0x00 means 10 frames.
    if (got == static_cast<int>(sizeof header))
        frameCount_ = littleEndian16(header + 6);
}

const ImageFormatCodec* FlicReadFile::formatCodec() const { return codec_; }
const FileSpecifier& FlicReadFile::fileSpecifier() const { return file_; }
int FlicReadFile::numberOfFiles() const { return 1; }
FileSpecifier FlicReadFile::getFile(int) const { return file_; }
int FlicReadFile::numberOfFrames() const { return frameCount_; }

ReadImageFileFrameInterface* FlicReadFile::newFrame(int index)
{
    // Any other index gives null, even when frameCount_ is larger than 1, so callers must test the
    // result. Each call for index 0 decodes the file anew.
    return index == 0 ? new FlicReadFileFrame(file_) : nullptr;
}

// --- the frame

FlicReadFileFrame::FlicReadFileFrame(const FileSpecifier& file) : decoder_(decode(file)) {}

// Runs in the constructor's initialiser list, so a corrupt file makes the frame's construction
// throw. The decoder does not keep the stream, which can therefore be closed before the decoder is
// returned.
FlicFrameDecoder FlicReadFileFrame::decode(const FileSpecifier& file)
{
    FormatStreamIo stream(file, false);
    stream.open(DataStreamInterface::Reading);
    FlicFrameDecoder decoder(stream);
    stream.close();
    return decoder;
}

bool FlicReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int FlicReadFileFrame::frameIndex() { return 0; }

void FlicReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = decoder_.height();
    columns = decoder_.width();
}

int FlicReadFileFrame::dataModelType() { return DataModel::KindPalette; }
int FlicReadFileFrame::dataType() { return DataModel::EightBit; }
int FlicReadFileFrame::bitsUsedPerPixel() { return 8; }
int FlicReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int FlicReadFileFrame::packing() { return 0; }
int FlicReadFileFrame::orientation() { return TopLeft; }
// The size is fixed at 256; entries that the file's palette chunks do not set stay black.
int FlicReadFileFrame::paletteSize() { return FlicFrameDecoder::PaletteEntries; }

void FlicReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    // At most 256 triples are written: a count of 16 copies 48 bytes, and with a count of 300 the
    // last 44 entries of the caller's array stay as they were.
    const int entries = std::min(count, static_cast<int>(FlicFrameDecoder::PaletteEntries));
    if (rgb && entries > 0)
        std::memcpy(rgb, decoder_.palette(), static_cast<size_t>(3 * entries));
}

RowIteratorInterface* FlicReadFileFrame::newRowIterator()
{
    // The lambda captures this frame and makes row iterators over the decoded image on demand.
    return newWholeRowRegions(
        *this, [this] { return new FlicRowIterator(decoder_.image(), decoder_.height(), decoder_.width()); });
}

bool FlicReadFileFrame::hasSquareTiles(int, int) { return false; }
FormatCodecPropertySetIterator* FlicReadFileFrame::newPropertySetIterator() { return new FlicPropertySetIterator(); }
FormatCodecPropertyInterface* FlicReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* FlicReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier)
{
    return nullptr;
}

// --- the row iterator

FlicRowIterator::FlicRowIterator(const unsigned char* image, int rows, int columns)
    : image_(image), rows_(rows), columns_(columns), row_(0)
{
}

// One byte per pixel, so the row's length in bytes equals its columns.
int FlicRowIterator::rowBytes() { return columns_; }

void FlicRowIterator::getRow(DataBuffer& row)
{
    if (row_ < 0 || row_ >= rows_ || !row.data())
        return;
    // Rows lie without padding, so row 2 of a 320-column image starts at byte 640. A shorter
    // buffer receives just the left part of the row.
    std::memcpy(row.data(), image_ + static_cast<size_t>(row_) * columns_,
                static_cast<size_t>(std::min(columns_, row.length())));
}

bool FlicRowIterator::nextRow()
{
    // The result stays true behind the last row; callers count rows, and getRow copies nothing
    // there.
    ++row_;
    return true;
}

int FlicRowIterator::numberOfRows() { return rows_; }
int FlicRowIterator::numberOfColumns() { return columns_; }
// Only rewinds, as the image is already decoded; a new iterator also starts at row 0.
void FlicRowIterator::firstRow() { row_ = 0; }
void FlicRowIterator::finish() {}
