/*
 * Opens a MrSID file and presents it as a read file with a single frame. The reader is opened
 * once, in the read file's constructor, and lent by reference to the frame and from there to row
 * iterators and properties, so the read file has to outlive them. The frame fixes its pixel layout
 * at construction, and bitsUsed_ later selects the row iterator. Geo-reference questions go to the
 * image first and to the side-file correlations second.
 */
#include "codecs/wavelet/mrsidcodec/MrSidReadFile.h"

#include <memory>
#include <new>

#include "codecs/wavelet/mrsidcodec/MrSidFormatCodec.h"
#include "codecs/wavelet/mrsidcodec/MrSidProperty.h"
#include "codecs/wavelet/mrsidcodec/MrSidRowIterator.h"
#include "imbra/core/Locks.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "platform/sidkit/KitPixel.h"
#include "platform/sidkit/LTUtilException.h"

using namespace Imbra;

namespace {

// A reader of the file, or none when the file does not open.
Sidkit::KitReference<Sidkit::MrSIDImageReader> openReader(const FileSpecifier& file)
{
    Sidkit::KitReference<Sidkit::MrSIDImageReader> reader(Sidkit::MrSIDImageReader::create());
    try {
        // Failure by status and failure by exception both reach the empty reference below, so the
        // constructor does not throw for them and newFrame sees the missing reader.
        if (reader && reader->initializeFromFile(utf8Text(file.path()), false, MrSidFormatCodec::ReaderMemoryMode,
                                                 MrSidFormatCodec::ReaderOption) == 0)
            return reader;
    } catch (const Sidkit::LTUtilException&) {
    } catch (const std::bad_alloc&) {}
    return Sidkit::KitReference<Sidkit::MrSIDImageReader>();
}

} // namespace

// --- the read file

MrSidReadFile::MrSidReadFile(const MrSidFormatCodec* codec, const FileSpecifier& file,
                             std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), reader_(openReader(file)), correlations_(std::move(correlations))
{}

MrSidReadFile::~MrSidReadFile() = default;

const ImageFormatCodec* MrSidReadFile::formatCodec() const { return codec_; }
const FileSpecifier& MrSidReadFile::fileSpecifier() const { return file_; }
int MrSidReadFile::numberOfFiles() const { return 1; }
FileSpecifier MrSidReadFile::getFile(int) const { return file_; }
int MrSidReadFile::numberOfFrames() const { return 1; }

// The lock is held while the frame is built, which includes reading the companion files. The
// caller owns the frame, but the frame only borrows the reader and the correlations.
ReadImageFileFrameInterface* MrSidReadFile::newFrame(int)
{
    InternalFormats::MutexHolder hold;
    return reader_ ? new MrSidReadFileFrame(*reader_, correlations_.get()) : nullptr;
}

// --- the frame

MrSidReadFileFrame::MrSidReadFileFrame(Sidkit::MrSIDImageReader& reader, CorrelationPropertySetIterator* correlations)
    : reader_(reader), correlations_(correlations), bitsUsed_(64), dataModelType_(DataModel::KindGeneric),
      dataType_(DataModel::SixtyFourBit)
{
    const Sidkit::KitPixel& pixel = reader.pixelProps();
    // An image that matches no branch keeps the generic 64-bit layout from the initializers, for
    // which newRowIterator returns null. Gray of 16 bits changes only the sizes and stays generic.
    // The RGB branch does not test the sample type.
    if (pixel.colorSpace() == Sidkit::KitColorSpaceGrayscale && pixel.dataType() == Sidkit::KitDataTypeUint8) {
        bitsUsed_ = 8;
        dataModelType_ = DataModel::KindGray;
        dataType_ = DataModel::EightBit;
    } else if (isSixteenBitGray()) {
        bitsUsed_ = 16;
        dataType_ = DataModel::SixteenBit;
    } else if (pixel.colorSpace() == Sidkit::KitColorSpaceRGB) {
        bitsUsed_ = 24;
        dataModelType_ = DataModel::KindRgb;
        dataType_ = DataModel::ThirtyTwoBit;
    }
    // Has to come before newPropertySetIterator and getProperty draw on the correlations. Rows are
    // passed before columns.
    if (correlations_)
        correlations_->readCompanionFiles(int(reader.height()), int(reader.width()));
}

MrSidReadFileFrame::~MrSidReadFileFrame() = default;

// Asks the reader anew each time; the constructor can call it because reader_ is already bound
// when its body runs.
bool MrSidReadFileFrame::isSixteenBitGray() const
{
    const Sidkit::KitPixel& pixel = reader_.pixelProps();
    return pixel.colorSpace() == Sidkit::KitColorSpaceGrayscale && pixel.dataType() == Sidkit::KitDataTypeUint16;
}

bool MrSidReadFileFrame::supportsReadMode(int mode)
{
    return mode == SequentialRows || mode == SubRegionRows || mode == SubSampledRows;
}

int MrSidReadFileFrame::frameIndex() { return 0; }

void MrSidReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = int(reader_.height());
    columns = int(reader_.width());
}

int MrSidReadFileFrame::dataModelType() { return dataModelType_; }
int MrSidReadFileFrame::dataType() { return dataType_; }
int MrSidReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }
int MrSidReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int MrSidReadFileFrame::packing() { return 0; }
int MrSidReadFileFrame::orientation() { return TopLeft; }
int MrSidReadFileFrame::paletteSize() { return 0; }
// Leaves the caller's buffer untouched, in line with a palette size of 0.
void MrSidReadFileFrame::getPalette(int, unsigned char*) {}

// Goes by the used bits, not the stored ones: RGB counts 24 used bits but its iterator is asked
// for 32 per pixel. The value 64 falls to the default.
RowIteratorInterface* MrSidReadFileFrame::newRowIterator()
{
    InternalFormats::MutexHolder hold;
    switch (bitsUsed_) {
    case 8: return new MrSidRowIteratorUC(reader_, 8);
    case 16: return new MrSidRowIteratorUC(reader_, 16);
    case 24: return new MrSidRowIteratorUC(reader_, 32);
    default: return nullptr;
    }
}

bool MrSidReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* MrSidReadFileFrame::newPropertySetIterator()
{
    // The set stays owned here while the side-file correlations are added, so an exception does
    // not leak it; release then passes it to the caller. The image's own correlation goes in
    // first.
    std::unique_ptr<MrSidPropertySetIterator> set(new MrSidPropertySetIterator(reader_));
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* MrSidReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* MrSidReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::CorrelationProperty) {
        // A correlation that turns out invalid is freed on leaving this block, and the side files
        // are asked instead. Without them the answer is null, which callers have to expect.
        std::unique_ptr<MrSidCorrelation> correlation(new MrSidCorrelation(reader_));
        if (correlation->isValid())
            return correlation.release();
        return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
    }
    if (id == FormatCodecPropertyInterface::SampleFormatProperty && isSixteenBitGray())
        return new MrSidSampleFormat();
    return nullptr;
}

bool MrSidReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& nearest)
{
    // The candidate sizes come from the reader's level count, each side halved and rounded down
    // per level: a width of 1001 goes to 500, 250 and 125 over three levels.
    return selectLowPassReduction(full, wanted, halvedSizes(full, mrsidReductionLevels(reader_), false), exact, nearest);
}

bool MrSidReadFileFrame::hasLowPassReductions() { return true; }
