/*
 * Connects a parsed Radiance header to the framework's file, frame and row interfaces. The read
 * file owns the header and the correlations, and its single frame borrows both. The frame answers
 * size questions from the header and the rest from constants. No pixels are decoded until a row
 * iterator created by the frame is started.
 */
#include "codecs/picture/hdr/HdrReadFile.h"

#include "codecs/picture/hdr/HdrFormatCodec.h"
#include "codecs/picture/hdr/HdrHeader.h"
#include "codecs/picture/hdr/HdrProperty.h"
#include "codecs/picture/hdr/HdrRowIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {
// Three 32-bit floats carry colour; alpha fills the rest of the 128-bit pixel that dataType
// reports.
constexpr int kBitsUsed = 96;
}

// --- the read file

HDRReadFile::HDRReadFile(const HDRFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)), header_(new HDRHeader())
{
    // The result is not kept: an undecodable header shows up later, when HDRRowIterator::firstRow
    // throws.
    header_->parse(file_);
}

// Defined here because deleting header_ needs the complete HDRHeader, which the class definition
// sees only as a forward declaration.
HDRReadFile::~HDRReadFile() = default;

const ImageFormatCodec* HDRReadFile::formatCodec() const { return codec_; }
const FileSpecifier& HDRReadFile::fileSpecifier() const { return file_; }
int HDRReadFile::numberOfFiles() const { return 1; }
FileSpecifier HDRReadFile::getFile(int) const { return file_; }
int HDRReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* HDRReadFile::newFrame(int index)
{
    // The frame holds a reference to header_, so it must not be used after this read file is
    // destroyed.
    return index == 0 ? new HDRReadFileFrame(index, *header_, correlations_.get()) : nullptr;
}

// --- the frame

HDRReadFileFrame::HDRReadFileFrame(int index, const HDRHeader& header, CorrelationPropertySetIterator* correlations)
    : index_(index), header_(header)
{
    if (correlations)
        correlations->readCompanionFiles(header_.height(), header_.width());
}

bool HDRReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int HDRReadFileFrame::frameIndex() { return index_; }

void HDRReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = header_.height();
    columns = header_.width();
}

int HDRReadFileFrame::dataModelType() { return DataModel::KindRgb32f; }
int HDRReadFileFrame::dataType() { return DataModel::OneTwentyEightBit; }
int HDRReadFileFrame::bitsUsedPerPixel() { return kBitsUsed; }
int HDRReadFileFrame::sampleFormat() { return DataModel::Float; }
int HDRReadFileFrame::packing() { return 0; }
// Can be constant because HDRHeader decodes only images stored top to bottom, left to right.
int HDRReadFileFrame::orientation() { return TopLeft; }
int HDRReadFileFrame::paletteSize() { return 0; }
void HDRReadFileFrame::getPalette(int, unsigned char*) {}
RowIteratorInterface* HDRReadFileFrame::newRowIterator()
{
    // The lambda captures this, so it may run only while the frame exists.
    return newWholeRowRegions(*this, [this] { return new HDRRowIterator(header_); });
}
bool HDRReadFileFrame::hasSquareTiles(int, int) { return false; }
FormatCodecPropertySetIterator* HDRReadFileFrame::newPropertySetIterator() { return nullptr; }
FormatCodecPropertyInterface* HDRReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* HDRReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return id == FormatCodecPropertyInterface::ChannelOrderProperty ? new HdrChannelOrderProperty() : nullptr;
}
