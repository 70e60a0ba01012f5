/*
 * Opens a Fast-L7A product by way of its header and hands out its found bands as 8-bit grey
 * frames. The constructor locates the header, parses it into a data set and gives up unless the
 * product is decodable, so the other methods use dataSet_ without testing it. Frame indexes count
 * found bands, and getFile and newFrame both turn an index into a band file through bandFile. A
 * frame has its own stream but only refers to the read file's data set and band, and its row
 * iterators borrow that stream.
 */
#include "codecs/geo/fast/FastReadFile.h"

#include "codecs/geo/fast/FastDataSet.h"
#include "codecs/geo/fast/FastFormatCodec.h"
#include "codecs/geo/fast/FastProperty.h"
#include "codecs/geo/fast/FastRowIterator.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kSampleBits = 8;

[[noreturn]] void throwFrameCannotBeOpened()
{
    // Thrown as a pointer, so a handler has to catch IMBRAException*; one for the object or a
    // reference does not match.
    throw new IMBRAException(AsciiStringBuffer("This frame can't be opened."));
}

} // namespace

// --- the read file

FASTReadFile::FASTReadFile(const FASTFormatCodec* codec, const FileSpecifier& file,
                           CompanionFileResolverInterface* resolver)
    : codec_(codec), file_(file)
{
    FileSpecifier header;
    int kind = 0;
    if (!codec_->findHeaderFile(file_, header, kind, resolver))
        throwFrameCannotBeOpened();
    dataSet_.reset(new FASTDataSet(*codec_, header, kind, resolver));
    if (dataSet_->detectionAnswer() != ImageFormatCodec::Decodable)
        throwFrameCannotBeOpened();
}

// Defined here because the unique_ptr can delete the data set only where FASTDataSet is a complete
// type; the header just declares it.
FASTReadFile::~FASTReadFile() = default;

const ImageFormatCodec* FASTReadFile::formatCodec() const { return codec_; }
const FileSpecifier& FASTReadFile::fileSpecifier() const { return file_; }
int FASTReadFile::numberOfFiles() const { return numberOfFrames() + 1; }

FileSpecifier FASTReadFile::getFile(int index) const
{
    FileSpecifier file;
    if (index == 0)
        return dataSet_->headerFile();
    // With three found bands, indexes 1 to 3 give frames 0 to 2; index 4 asks for frame 3, which
    // has no band, and gives the empty path.
    return bandFile(index - 1, file) ? file : FileSpecifier();
}

int FASTReadFile::numberOfFrames() const { return dataSet_->numberOfFoundBands(); }

ReadImageFileFrameInterface* FASTReadFile::newFrame(int index)
{
    FileSpecifier file;
    if (!bandFile(index, file))
        return nullptr;
    // The dereference of foundBand relies on bandFile having succeeded, which needs a non-null
    // band. The frame constructor throws if the stream does not open, and resultOr turns that into
    // null.
    return resultOr<ReadImageFileFrameInterface*>(
        nullptr, [&] { return new FASTReadFileFrame(file, *dataSet_, *dataSet_->foundBand(index), index); });
}

// Found again each time, through the resolver the codec keeps.
bool FASTReadFile::bandFile(int frame, FileSpecifier& out) const
{
    const FASTBand* band = dataSet_->foundBand(frame);
    return band && codec_->findBandFile(band->fileName, dataSet_->headerFile(), out, codec_->keptResolver());
}

// --- the frame

FASTReadFileFrame::FASTReadFileFrame(const FileSpecifier& bandFile, const FASTDataSet& dataSet, const FASTBand& band,
                                     int index)
    : bandFile_(bandFile), stream_(openFileToRead(bandFile)), dataSet_(dataSet), band_(band), index_(index),
      rows_(dataSet.administrative().linesPerBand[1]), columns_(dataSet.administrative().pixelsPerLine)
{
    // Checked before a frame can exist, since newRowIterator dereferences stream_ without a test.
    if (!stream_)
        throwFrameCannotBeOpened();
}

bool FASTReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int FASTReadFileFrame::frameIndex() { return index_; }

void FASTReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int FASTReadFileFrame::dataModelType() { return DataModel::KindGray; }
int FASTReadFileFrame::dataType() { return DataModel::EightBit; }
int FASTReadFileFrame::bitsUsedPerPixel() { return kSampleBits; }
int FASTReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int FASTReadFileFrame::packing() { return 0; }
int FASTReadFileFrame::orientation() { return TopLeft; }
int FASTReadFileFrame::paletteSize() { return 0; }
void FASTReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* FASTReadFileFrame::newRowIterator()
{
    // The last argument is the row stride in bytes. At one byte a pixel it equals the column
    // count: 6000 columns make rows of 6000 bytes, with no padding.
    return new FASTRowIterator_8_8(*stream_, dataSet_, band_, rows_, columns_, columns_);
}

bool FASTReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* FASTReadFileFrame::newPropertySetIterator()
{
    return newFASTPropertySetIterator(bandFile_, &dataSet_, index_);
}

FormatCodecPropertyInterface* FASTReadFileFrame::getProperty(const StringBuffer& name)
{
    // The set lives only for this lookup, so the property found is handed back as a copy that
    // outlasts it.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return set ? newCopyOfNamed(*set, name) : nullptr;
}

FormatCodecPropertyInterface* FASTReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return set ? newCopyOf(*set, id) : nullptr;
}
