/*
 * Presents a binary grid as an image file with one frame. BAIGridReadFile owns the dataset, opened
 * in its constructor, and the side-file correlations; newFrame lends both to a
 * BAIGridReadFileFrame, so the read file must outlive its frames and their row iterators. The
 * frame fixes its data model, depth and palette when constructed and builds a property set that
 * getProperty searches. Pixels are not read here but through the BAIGridRowIterator it creates.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridReadFile.h"

#include <algorithm>
#include <cstring>

#include "codecs/geo/arcinfo-binary-grid/BAIGridDataset.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridFormatCodec.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridProperty.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridRowIterator.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

BAIGridReadFile::BAIGridReadFile(const BAIGridFormatCodec* codec, const FileSpecifier& file,
                                 std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)), dataset_(new BAIGridDataset(file_))
{}

// Defined here because the header only declares BAIGridDataset, and unique_ptr needs the complete
// type to delete it.
BAIGridReadFile::~BAIGridReadFile() = default;

const ImageFormatCodec* BAIGridReadFile::formatCodec() const { return codec_; }
const FileSpecifier& BAIGridReadFile::fileSpecifier() const { return file_; }
int BAIGridReadFile::numberOfFiles() const { return dataset_->isValid() ? dataset_->numberOfFiles() : 0; }
FileSpecifier BAIGridReadFile::getFile(int index) const
{
    return dataset_->isValid() ? dataset_->file(index) : FileSpecifier();
}
int BAIGridReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* BAIGridReadFile::newFrame(int)
{
    return dataset_->isValid() ? new BAIGridReadFileFrame(*dataset_, correlations_.get()) : nullptr;
}

// --- the frame

BAIGridReadFileFrame::BAIGridReadFileFrame(BAIGridDataset& dataset, CorrelationPropertySetIterator* correlations)
    : dataset_(dataset), correlations_(correlations), sideFilesRead_(false), dataModelType_(DataModel::KindGeneric),
      dataType_(DataModel::ThirtyTwoBit), bitsUsed_(32)
{
    // The initializers already describe 32-bit generic cells, so the other output kinds need no
    // case; sampleFormat() tells integers from floats by the cell type.
    switch (dataset_.outputKind()) {
    case BAIGridDataset::ByteCells:
        dataModelType_ = dataset_.palette() ? DataModel::KindPalette : DataModel::KindGray;
        dataType_ = DataModel::EightBit;
        bitsUsed_ = 8;
        // Three bytes are copied per entry, so 256 colours take 768 bytes and paletteSize()
        // divides by 3 to get back to 256.
        if (dataset_.palette())
            palette_.assign(dataset_.palette(), dataset_.palette() + 3 * dataset_.paletteSize());
        break;
    case BAIGridDataset::Int16Cells:
        dataType_ = DataModel::SixteenBit;
        bitsUsed_ = 16;
        break;
    default: break;
    }
    // Comes last because the call uses the dataset, the correlations and the sideFilesRead_ flag,
    // which must be set by then. With correlations present, the side files are therefore read
    // during construction.
    properties_.reset(newPropertySetIterator());
}

BAIGridReadFileFrame::~BAIGridReadFileFrame() = default;

bool BAIGridReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows; }
int BAIGridReadFileFrame::frameIndex() { return 0; }

void BAIGridReadFileFrame::dimensions(int& rows, int& columns)
{
    // For an invalid dataset the caller's variables are left as they were.
    if (!dataset_.isValid())
        return;
    rows = dataset_.rows();
    columns = dataset_.columns();
}

int BAIGridReadFileFrame::dataModelType() { return dataModelType_; }
int BAIGridReadFileFrame::dataType() { return dataType_; }
int BAIGridReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }

int BAIGridReadFileFrame::sampleFormat()
{
    return dataset_.cellType() == BAIGridDataset::FloatCells ? DataModel::Float : DataModel::SignedInteger;
}

int BAIGridReadFileFrame::packing() { return 0; }
int BAIGridReadFileFrame::orientation() { return TopLeft; }
int BAIGridReadFileFrame::paletteSize() { return static_cast<int>(palette_.size() / 3); }

void BAIGridReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    // Clamps the request to the range 0 to paletteSize(): with 256 colours, -1 copies nothing and
    // 300 copies 256 entries.
    const int entries = std::min(std::max(count, 0), paletteSize());
    if (rgb && entries > 0)
        std::memcpy(rgb, palette_.data(), static_cast<size_t>(entries) * 3);
}

RowIteratorInterface* BAIGridReadFileFrame::newRowIterator()
{
    return dataset_.isValid() ? new BAIGridRowIterator(dataset_) : nullptr;
}

bool BAIGridReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* BAIGridReadFileFrame::newPropertySetIterator()
{
    // The unique_ptr frees the set if reading the side files throws; release() gives it up to the
    // caller only at the end.
    std::unique_ptr<FormatCodecPropertySetIterator> set(new BAIGridPropertySetIterator(dataset_));
    if (correlations_) {
        // The files are read once per frame, but their correlations are added on every call, since
        // each call starts a new set.
        if (!sideFilesRead_) {
            correlations_->readCompanionFiles(dataset_.rows(), dataset_.columns());
            sideFilesRead_ = true;
        }
        correlations_->addValidTo(*set);
    }
    return set.release();
}

FormatCodecPropertyInterface* BAIGridReadFileFrame::getProperty(const StringBuffer& name)
{
    // Searches the set kept since construction, so a lookup does not build a new one.
    return newCopyOfNamed(*properties_, name);
}

FormatCodecPropertyInterface* BAIGridReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return newCopyOf(*properties_, id);
}
