/*
 * Presents a grid as a read file with a single frame. The read file owns the dataset and the
 * side-file correlations and lends both to its frames, so it must outlive them. A frame builds one
 * property set when constructed and answers getProperty from it, while newPropertySetIterator
 * makes a new set on each call. Row iterators are handed the same dataset, which has one chunk and
 * one parse position.
 */
#include "codecs/geo/aaigrid/AAIGridReadFile.h"

#include "codecs/geo/aaigrid/AAIGridDataset.h"
#include "codecs/geo/aaigrid/AAIGridFormatCodec.h"
#include "codecs/geo/aaigrid/AAIGridProperty.h"
#include "codecs/geo/aaigrid/AAIGridRowIterator.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

AAIGridReadFile::AAIGridReadFile(const AAIGridFormatCodec* codec, const FileSpecifier& file,
                                 std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)), dataset_(new AAIGridDataset(file_))
{}

// Defined here because the header only declares AAIGridDataset, and unique_ptr needs the complete
// type to delete it.
AAIGridReadFile::~AAIGridReadFile() = default;

const ImageFormatCodec* AAIGridReadFile::formatCodec() const { return codec_; }
const FileSpecifier& AAIGridReadFile::fileSpecifier() const { return file_; }
int AAIGridReadFile::numberOfFiles() const { return 1; }
FileSpecifier AAIGridReadFile::getFile(int) const { return file_; }
int AAIGridReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* AAIGridReadFile::newFrame(int index)
{
    // Detection reads the file again on each call, so one removed since opening gives null.
    // Passing it does not make the dataset valid: a header with both a corner and a centre pair is
    // detected but invalid, and its frame is 0 by 0.
    if (index != 0 || codec_->isDecodableFile(file_, nullptr) != ImageFormatCodec::Decodable)
        return nullptr;
    return new AAIGridReadFileFrame(*dataset_, correlations_.get(), codec_->flag() != 0);
}

// --- the frame

AAIGridReadFileFrame::AAIGridReadFileFrame(AAIGridDataset& dataset, CorrelationPropertySetIterator* correlations,
                                           bool geographic)
    : dataset_(dataset), correlations_(correlations), geographic_(geographic), sideFilesRead_(false)
{
    // This must follow the initialisation of the other members, as the call reads correlations_,
    // geographic_ and sideFilesRead_.
    if (dataset_.isValid())
        properties_.reset(newPropertySetIterator());
}

AAIGridReadFileFrame::~AAIGridReadFileFrame() = default;

bool AAIGridReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows; }
int AAIGridReadFileFrame::frameIndex() { return 0; }

void AAIGridReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = dataset_.isValid() ? dataset_.rows() : 0;
    columns = dataset_.isValid() ? dataset_.columns() : 0;
}

int AAIGridReadFileFrame::dataModelType() { return DataModel::KindGeneric; }
int AAIGridReadFileFrame::dataType() { return DataModel::ThirtyTwoBit; }
int AAIGridReadFileFrame::bitsUsedPerPixel() { return 32; }

int AAIGridReadFileFrame::sampleFormat()
{
    return dataset_.sampleFormat() == AAIGridDataset::FloatSamples ? DataModel::Float : DataModel::SignedInteger;
}

int AAIGridReadFileFrame::packing() { return 0; }
int AAIGridReadFileFrame::orientation() { return TopLeft; }
int AAIGridReadFileFrame::paletteSize() { return 0; }
void AAIGridReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* AAIGridReadFileFrame::newRowIterator()
{
    return dataset_.isValid() ? new AAIGridRowIterator(dataset_) : nullptr;
}

bool AAIGridReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* AAIGridReadFileFrame::newPropertySetIterator()
{
    if (!dataset_.isValid())
        return nullptr;
    std::unique_ptr<FormatCodecPropertySetIterator> set(new AAIGridPropertySetIterator(dataset_, geographic_));
    if (correlations_) {
        // The side files are read once per frame, for a valid grid already during construction;
        // later calls only add what correlations_ then holds.
        if (!sideFilesRead_) {
            correlations_->readCompanionFiles(dataset_.rows(), dataset_.columns());
            sideFilesRead_ = true;
        }
        correlations_->addValidTo(*set);
    }
    // The caller takes ownership here; until then the unique_ptr frees the set if a step above
    // throws.
    return set.release();
}

FormatCodecPropertyInterface* AAIGridReadFileFrame::getProperty(const StringBuffer& name)
{
    // An invalid grid has no properties_, so a lookup there answers null.
    return properties_ ? newCopyOfNamed(*properties_, name) : nullptr;
}

FormatCodecPropertyInterface* AAIGridReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return properties_ ? newCopyOf(*properties_, id) : nullptr;
}
