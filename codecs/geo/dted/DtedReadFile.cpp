/*
 * Opens a DTED cell and presents it as at most one frame. The constructor builds the data set, and
 * the frame count, the dimensions and the rows are all taken from it. A frame holds a reference to
 * that data set and a plain pointer to the correlations, so the read file has to outlive the
 * frames it hands out. Properties are built anew from the header at each request, while a frame
 * reads the side files only for the first one.
 */
#include "codecs/geo/dted/DtedReadFile.h"

#include "codecs/geo/GeoText.h"
#include "codecs/geo/dted/DtedDataSet.h"
#include "codecs/geo/dted/DtedFormatCodec.h"
#include "codecs/geo/dted/DtedProperty.h"
#include "codecs/geo/dted/DtedRowIterator.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// The companions of a level-0 cell "name.dt0": name.avg, name.min and
// name.max, found whatever the letter case of their extension.
std::vector<FileSpecifier> levelZeroCompanions(const std::string& path)
{
    std::vector<FileSpecifier> companions;
    // The last ".dt0" counts, so "a.dt0/n41.dt0" gives the base "a.dt0/n41" and not "a".
    const size_t at = path.rfind(".dt0");
    if (at == std::string::npos)
        return companions;
    const std::string base = path.substr(0, at);
    for (const char* extension : {".avg", ".min", ".max"}) {
        std::string found;
        if (findReadableFile(base + extension, found))
            companions.emplace_back(utf16Buffer(found), FileSpecifier::FilePath);
    }
    return companions;
}

} // namespace

// --- the read file

DtedReadFile::DtedReadFile(const DtedFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{
    // Without a file path the data set stays null, and numberOfFrames() then answers 0.
    if (file_.type() != FileSpecifier::FilePath || file_.path().isEmpty())
        return;
    dataSet_.reset(new DtedDataSet(file_));
    // The product level in the header decides, not the file name alone; levelZeroCompanions() then
    // still needs ".dt0" in the path.
    if (dataSet_->isValid() && GeoText::equalIgnoringCase(dataSet_->header().productLevel, "DTED0"))
        companions_ = levelZeroCompanions(utf8Text(file_.path()));
}

DtedReadFile::~DtedReadFile() = default;

const ImageFormatCodec* DtedReadFile::formatCodec() const { return codec_; }
const FileSpecifier& DtedReadFile::fileSpecifier() const { return file_; }
int DtedReadFile::numberOfFiles() const { return 1 + static_cast<int>(companions_.size()); }

FileSpecifier DtedReadFile::getFile(int index) const
{
    if (index < 0 || index >= numberOfFiles())
        return FileSpecifier();
    // Companions that were not found leave no gap: without a ".avg" file, index 1 is the ".min"
    // file.
    return index == 0 ? file_ : companions_[static_cast<size_t>(index - 1)];
}

int DtedReadFile::numberOfFrames() const { return dataSet_ && dataSet_->isValid() ? 1 : 0; }

ReadImageFileFrameInterface* DtedReadFile::newFrame(int index)
{
    // This check also covers a null data set, since the count is 0 then; the dereference below
    // relies on it.
    if (index < 0 || index >= numberOfFrames())
        return nullptr;
    // Detection runs again for each frame, so a file that was removed or replaced since the
    // opening gives null.
    if (codec_->isDecodableFile(file_, nullptr) != ImageFormatCodec::Decodable)
        return nullptr;
    return new DtedReadFileFrame(*dataSet_, correlations_.get());
}

// --- the frame

DtedReadFileFrame::DtedReadFileFrame(DtedDataSet& dataSet, CorrelationPropertySetIterator* correlations)
    : dataSet_(dataSet), correlations_(correlations), sideFilesRead_(false)
{}

bool DtedReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows; }
int DtedReadFileFrame::frameIndex() { return 0; }

void DtedReadFileFrame::dimensions(int& rows, int& columns)
{
    // The data set takes the columns first, the reverse of this method's own order. An empty size
    // becomes 1 by 1.
    dataSet_.size(columns, rows);
    if (rows < 1 || columns < 1)
        rows = columns = 1;
}

int DtedReadFileFrame::dataModelType() { return DataModel::KindGeneric; }
int DtedReadFileFrame::dataType() { return DataModel::SixteenBit; }
int DtedReadFileFrame::bitsUsedPerPixel() { return 16; }
int DtedReadFileFrame::sampleFormat() { return DataModel::SignedInteger; }
int DtedReadFileFrame::packing() { return 0; }
int DtedReadFileFrame::orientation() { return LeftBottom; }
int DtedReadFileFrame::paletteSize() { return 0; }
void DtedReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* DtedReadFileFrame::newRowIterator()
{
    // Callers get a blank iterator of one row and one column here, not null.
    if (!dataSet_.isValid())
        return new DtedRowIteratorData16(nullptr, 0, 0);
    int rows = 0, columns = 0;
    dimensions(rows, columns);
    return new DtedRowIteratorData16(&dataSet_, rows, columns);
}

bool DtedReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* DtedReadFileFrame::newPropertySetIterator()
{
    // Owned here until the release below, so an exception while the side files are read does not
    // leak the set.
    std::unique_ptr<FormatCodecPropertySetIterator> set(newDtedPropertySet(&dataSet_));
    if (correlations_) {
        // The flag belongs to the frame and is set after the reading, so a call that throws is
        // tried again at the next request.
        if (!sideFilesRead_) {
            int rows = 0, columns = 0;
            dimensions(rows, columns);
            correlations_->readCompanionFiles(rows, columns);
            sideFilesRead_ = true;
        }
        correlations_->addValidTo(*set);
    }
    return set.release();
}

FormatCodecPropertyInterface* DtedReadFileFrame::getProperty(const StringBuffer& name)
{
    // The set is destroyed on return, so the result has to be a copy and not a pointer into it.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* DtedReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}
