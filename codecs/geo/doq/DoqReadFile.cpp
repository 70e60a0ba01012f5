/*
 * Offers a DOQ file as a single frame whose size, data model and data offset come from its keyword
 * header. DoqReadFile opens the stream once and lends it to the frame, which reads the header in
 * its constructor and hands the stream on to row iterators and to the building of property sets;
 * the file object therefore has to outlive its frames and their row iterators. A header that
 * cannot be used shows as zero rows or a generic data model, not as a failed construction.
 */
#include "codecs/geo/doq/DoqReadFile.h"

#include "codecs/geo/doq/DoqFormatCodec.h"
#include "codecs/geo/doq/DoqHeaderReader.h"
#include "codecs/geo/doq/DoqPropertySet.h"
#include "codecs/geo/doq/DoqRowIterator.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {
constexpr int kSampleBits = 8;
constexpr int kRgbBitsUsed = 32;
// Compared for equality, so a file holding, say, red and green alone does not count as RGB.
constexpr int kRgbContent = DoqHeaderReader::Red | DoqHeaderReader::Green | DoqHeaderReader::Blue;
}

// --- the read file

DoqReadFile::DoqReadFile(const DoqFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(openFileToRead(file)), correlations_(std::move(correlations))
{
}

DoqReadFile::~DoqReadFile() = default;

const ImageFormatCodec* DoqReadFile::formatCodec() const { return codec_; }
const FileSpecifier& DoqReadFile::fileSpecifier() const { return file_; }
int DoqReadFile::numberOfFiles() const { return 1; }
FileSpecifier DoqReadFile::getFile(int) const { return file_; }
int DoqReadFile::numberOfFrames() const { return stream_ ? 1 : 0; }

ReadImageFileFrameInterface* DoqReadFile::newFrame(int index)
{
    // The range test comes first: without an open stream numberOfFrames() is 0, so every index is
    // refused before stream_ is dereferenced.
    if (index < 0 || index >= numberOfFrames() ||
        codec_->isDecodableFile(file_, nullptr) != ImageFormatCodec::Decodable)
        return nullptr;
    return new DoqReadFileFrame(*stream_, index, correlations_.get());
}

// --- the frame

DoqReadFileFrame::DoqReadFileFrame(SeekableDataStreamInterface& stream, int index,
                                   CorrelationPropertySetIterator* correlations)
    : stream_(stream), index_(index), rows_(0), columns_(0), bitsPerPixel_(0), dataOffset_(0),
      organization_(DoqHeaderReader::UnknownOrganization), dataModelType_(DataModel::KindGeneric), dataType_(0),
      correlations_(correlations)
{
    // The header comes first because the companion files are read with the rows and columns it
    // yields; these are 0 when it gave none.
    readHeader();
    if (correlations_)
        correlations_->readCompanionFiles(rows_, columns_);
}

void DoqReadFileFrame::readHeader()
{
    DoqHeaderReader header(stream_);
    int size[2];
    if (!header.validate() || !header.integers(DoqHeaderReader::SamplesAndLines, size, 2) ||
        !header.integers(DoqHeaderReader::BitsPerPixel, &bitsPerPixel_, 1))
        return;
    // A size no row iterator could deliver leaves the frame without rows.
    if (size[0] < 1 || size[1] < 1 || size[0] > DoqRowIteratorRgbPixelInterleaved::kMaxColumns)
        return;
    // The header gives samples before lines, so 6000 and 7000 make 6000 columns and 7000 rows.
    // From here on an early return keeps the size but leaves the generic model, for which
    // newRowIterator() gives null.
    columns_ = size[0];
    rows_ = size[1];
    int content = 0;
    if (!header.bandContent(content) || !header.bandOrganization(organization_))
        return;
    // bitsPerPixel_ is compared with the bits of one sample, for RGB too; an RGB image then
    // reports ThirtyTwoBit and 32 bits used. Other content keeps the generic model.
    if (bitsPerPixel_ == kSampleBits) {
        dataType_ = DataModel::EightBit;
        if (content == DoqHeaderReader::BlackAndWhite) {
            dataModelType_ = DataModel::KindGray;
        } else if (content == kRgbContent) {
            dataModelType_ = DataModel::KindRgb;
            dataType_ = DataModel::ThirtyTwoBit;
        }
    }
    dataOffset_ = header.headerLength();
}

bool DoqReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int DoqReadFileFrame::frameIndex() { return index_; }

void DoqReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int DoqReadFileFrame::dataModelType() { return dataModelType_; }
int DoqReadFileFrame::dataType() { return dataType_; }

int DoqReadFileFrame::bitsUsedPerPixel()
{
    if (dataModelType_ == DataModel::KindRgb)
        return kRgbBitsUsed;
    return dataModelType_ == DataModel::KindGray ? kSampleBits : 0;
}

int DoqReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int DoqReadFileFrame::packing() { return 0; }
int DoqReadFileFrame::orientation() { return TopLeft; }
int DoqReadFileFrame::paletteSize() { return 0; }
void DoqReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* DoqReadFileFrame::newRowIterator()
{
    if (dataModelType_ == DataModel::KindGray)
        return new DoqRowIteratorGray(stream_, rows_, columns_, dataOffset_);
    // Grey ignores the organization, as it has one band to lay out; RGB needs pixel interleaving.
    if (dataModelType_ == DataModel::KindRgb && organization_ == DoqHeaderReader::SingleFileOrBip)
        return new DoqRowIteratorRgbPixelInterleaved(stream_, rows_, columns_, dataOffset_);
    return nullptr;
}

bool DoqReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* DoqReadFileFrame::newPropertySetIterator()
{
    DoqPropertySetIterator* set = newDoqPropertySetIterator(&stream_);
    // Side-file correlations are added after the header's own entries, and the caller owns the
    // set.
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* DoqReadFileFrame::getProperty(const StringBuffer& name)
{
    // The set lives for this call alone; what is returned is a copy, so it outlasts the set and
    // belongs to the caller.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* DoqReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}
