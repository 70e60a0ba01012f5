/*
 * Opens a DEM and serves its two frames from one parsed data set. The read file owns the data set
 * and the side-file correlations, and the frames borrow both, so a frame must not outlive its
 * file. A frame answers layout questions from its index, picks a row iterator to match, and
 * rebuilds its property set for each property query. Grid rows and profiles change places between
 * the data set and the stored rows, which matters wherever sizes are passed on.
 */
#include "codecs/geo/dem/DemReadFile.h"

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DemFormatCodec.h"
#include "codecs/geo/dem/DemPropertySet.h"
#include "codecs/geo/dem/DemRowIterator.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kFrames = 2;
// The plain elevations, which frame 0 delivers.
constexpr int kDataView = 3;

} // namespace

// --- the read file

DemReadFile::DemReadFile(const DemFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{
    // Other kinds of specifier leave the data set null; numberOfFrames then gives 0 and newFrame
    // refuses every index.
    if (file_.type() == FileSpecifier::FilePath)
        dataSet_.reset(new DEMDataSet(file_));
}

// Defined here because the header only declares DEMDataSet, and destroying the unique_ptr needs
// the complete type.
DemReadFile::~DemReadFile() = default;

const ImageFormatCodec* DemReadFile::formatCodec() const { return codec_; }
const FileSpecifier& DemReadFile::fileSpecifier() const { return file_; }
int DemReadFile::numberOfFiles() const { return 1; }
FileSpecifier DemReadFile::getFile(int) const { return file_; }
int DemReadFile::numberOfFrames() const { return dataSet_ && dataSet_->isValid() ? kFrames : 0; }

ReadImageFileFrameInterface* DemReadFile::newFrame(int index)
{
    // This test also covers a missing or invalid data set, since the number of frames is 0 then.
    // The frame can therefore use its data set without a null check.
    if (index < 0 || index >= numberOfFrames())
        return nullptr;
    // The file is examined again for each frame, as it may have changed since the data set was
    // parsed.
    if (codec_->isDecodableFile(file_, nullptr) != ImageFormatCodec::Decodable)
        return nullptr;
    return new DemReadFileFrame(dataSet_.get(), correlations_.get(), index);
}

// --- a frame

DemReadFileFrame::DemReadFileFrame(DEMDataSet* dataSet, CorrelationPropertySetIterator* correlations, int index)
    : dataSet_(dataSet), correlations_(correlations), index_(index), companionsRead_(false)
{
    view_.visualisationMode = isElevationFrame() ? kDataView : 0;
}

bool DemReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows; }
int DemReadFileFrame::frameIndex() { return index_; }

// One stored row per profile: a grid of 1201 rows and 100 profiles is reported as 100 rows of 1201
// columns. If either count is below 1 both become 1, so that callers never see an empty or
// negative image.
void DemReadFileFrame::dimensions(int& rows, int& columns)
{
    int gridRows = -1, profiles = -1;
    dataSet_->gridSize(gridRows, profiles);
    rows = profiles;
    columns = gridRows;
    if (rows < 1 || columns < 1)
        rows = columns = 1;
}

int DemReadFileFrame::dataModelType() { return isElevationFrame() ? DataModel::KindGeneric : DataModel::KindGray; }
int DemReadFileFrame::dataType() { return isElevationFrame() ? DataModel::ThirtyTwoBit : DataModel::EightBit; }
int DemReadFileFrame::bitsUsedPerPixel() { return isElevationFrame() ? 32 : 8; }
int DemReadFileFrame::sampleFormat() { return DataModel::Float; }
int DemReadFileFrame::packing() { return 0; }
int DemReadFileFrame::orientation() { return LeftBottom; }
int DemReadFileFrame::paletteSize() { return 0; }
void DemReadFileFrame::getPalette(int, unsigned char*) {}

// The iterators take the profiles first, as the number of stored rows, and then the grid rows as
// the row length. The sizes come straight from the data set, without the fallback to 1 by 1 that
// dimensions applies.
RowIteratorInterface* DemReadFileFrame::newRowIterator()
{
    int gridRows = 0, profiles = 0;
    dataSet_->gridSize(gridRows, profiles);
    if (!isElevationFrame())
        return new DemRowIteratorThumb(dataSet_, profiles, gridRows);
    if (view_.visualisationMode == kDataView)
        return new DemRowIteratorData32(dataSet_, profiles, gridRows);
    std::unique_ptr<DemVizRowIterator> view(new DemVizRowIterator(dataSet_, profiles, gridRows));
    view->applySettings(view_);
    return view.release();
}

bool DemReadFileFrame::hasSquareTiles(int, int) { return false; }

// Companion files are read at the first request and not again for this frame; the flag is set
// after the call. For 100 stored rows of 1201 columns, the call passes 1201 and then 100.
FormatCodecPropertySetIterator* DemReadFileFrame::newPropertySetIterator()
{
    if (correlations_ && !companionsRead_) {
        int rows = 0, columns = 0;
        dimensions(rows, columns);
        // The image is as tall as the grid and as wide as the profiles.
        correlations_->readCompanionFiles(columns, rows);
        companionsRead_ = true;
    }
    std::unique_ptr<DemPropertySetIterator> set = buildDemPropertySet(dataSet_, !isElevationFrame());
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

// The set built here is destroyed on return, so the caller gets a copy. Each query builds a whole
// set; to look at several properties, ask for newPropertySetIterator once.
FormatCodecPropertyInterface* DemReadFileFrame::getProperty(const StringBuffer& name)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* DemReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}
