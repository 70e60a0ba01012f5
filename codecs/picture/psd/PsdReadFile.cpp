/*
 * Opens a PSD document once and hands it out as numbered frames. The read file parses the document
 * in its constructor, so a file object that exists has one to serve. Each frame takes a share of
 * that document, looks up its layer, settles its size and pixel layout at construction, and
 * answers later queries from those values. Pixels are reached through newRowIterator, which picks
 * the row iterator class by samples per pixel.
 */
#include "codecs/picture/psd/PsdReadFile.h"

#include "codecs/picture/psd/PsdDocument.h"
#include "codecs/picture/psd/PsdFormatCodec.h"
#include "codecs/picture/psd/PsdRowIterator.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

PsdReadFile::PsdReadFile(const PsdFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{
    // The custom deleter makes the last holder of the document, be it file, frame or iterator,
    // close it through PsdDocument::close.
    document_.reset(PsdDocument::open(file_, false), &PsdDocument::close);
    if (!document_)
        throwCorruptImageFile();
}

PsdReadFile::~PsdReadFile() = default;

const ImageFormatCodec* PsdReadFile::formatCodec() const { return codec_; }
const FileSpecifier& PsdReadFile::fileSpecifier() const { return file_; }
int PsdReadFile::numberOfFiles() const { return 1; }
FileSpecifier PsdReadFile::getFile(int) const { return file_; }
int PsdReadFile::numberOfFrames() const { return document_->info().layerCount + 1; }

ReadImageFileFrameInterface* PsdReadFile::newFrame(int index)
{
    // With two layers there are three frames, so indexes 0 to 2 are accepted. The frame borrows
    // the correlations only while it is being constructed.
    if (index < 0 || index >= numberOfFrames())
        return nullptr;
    return new PsdReadFileFrame(document_, index, correlations_.get());
}

// --- the frame

PsdReadFileFrame::PsdReadFileFrame(std::shared_ptr<PsdDocument> document, int index,
                                   CorrelationPropertySetIterator* correlations)
    : document_(std::move(document)), index_(index), layer_(document_->layer(index - 1)),
      layout_(PsdPixelLayout::of(document_->info().header))
{
    const PsdHeader& header = document_->info().header;
    // Without a layer record the document's own size stands in, which serves both the composite
    // and a layer that was not read.
    rows_ = layer_ ? static_cast<int>(layer_->height) : static_cast<int>(header.rows);
    columns_ = layer_ ? static_cast<int>(layer_->width) : static_cast<int>(header.columns);
    // Runs for each frame made, since the size passed on can differ from layer to layer.
    if (correlations)
        correlations->readCompanionFiles(rows_, columns_);
}

bool PsdReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows; }
int PsdReadFileFrame::frameIndex() { return index_; }

void PsdReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int PsdReadFileFrame::dataModelType() { return layout_.model; }
int PsdReadFileFrame::dataType() { return layout_.dataType; }
int PsdReadFileFrame::bitsUsedPerPixel() { return layout_.bits; }
int PsdReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int PsdReadFileFrame::packing() { return 0; }
int PsdReadFileFrame::orientation() { return TopLeft; }
int PsdReadFileFrame::paletteSize() { return 0; }
void PsdReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* PsdReadFileFrame::newRowIterator()
{
    // Must come before the choice below: a layout that cannot be shown has 0 samples per pixel and
    // would otherwise fall through to the grey iterator.
    if (!layout_.canShow())
        return nullptr;
    // A layer whose record was not read is shown by no layer at all.
    const PsdRowIterator::Source source = index_ == 0 ? PsdRowIterator::Composite
                                          : layer_    ? PsdRowIterator::Layer
                                                      : PsdRowIterator::Nothing;
    // The layer index is the frame index less one, so frame 3 reads layer 2. The composite passes
    // -1, which is never looked up because its source takes the other path in firstRow.
    if (layout_.samplesPerPixel == 4)
        return new PsdRowIterator24_32(document_, layout_, source, index_ - 1, rows_, columns_);
    return new PsdRowIterator_GrayScale(document_, layout_, source, index_ - 1, rows_, columns_);
}

bool PsdReadFileFrame::hasSquareTiles(int, int) { return false; }
FormatCodecPropertySetIterator* PsdReadFileFrame::newPropertySetIterator() { return nullptr; }
FormatCodecPropertyInterface* PsdReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }
FormatCodecPropertyInterface* PsdReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier)
{
    return nullptr;
}
