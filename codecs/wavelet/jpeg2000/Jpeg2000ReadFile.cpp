/*
 * Opens a JPEG 2000 file as a single frame and reports its size, pixel layout and properties. The
 * frame's constructor does the groundwork: it opens the kit file, derives the pixel layout from
 * the band count and builds the correlation and texts, and the other methods answer from those
 * fields. Row iterators borrow the frame's kit file, and the frame borrows the read file's
 * side-file correlations, so the read file must outlive its frame and the frame its iterators.
 */
#include "codecs/wavelet/jpeg2000/Jpeg2000ReadFile.h"

#include <cstdint>

#include "codecs/wavelet/WindowRowIterator.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000RowIterator.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId { kUnnamedDatum = 17115, kUnnamedProjection = 17116 };

std::unique_ptr<Jpeg2000StringProperty> textProperty(const std::string& text, int unnamed,
                                                     Jpeg2000StringProperty::Kind kind)
{
    StringBuffer value = utf16Buffer(text);
    // An empty text still yields a property, whose value is then the message for an unnamed datum
    // or projection.
    if (text.empty())
        loadInternalResourceString(unnamed, value);
    return std::unique_ptr<Jpeg2000StringProperty>(new Jpeg2000StringProperty(value, kind));
}

} // namespace

// --- the read file

Jpeg2000ReadFile::Jpeg2000ReadFile(const Jpeg2000FormatCodec* codec, const FileSpecifier& file,
                                   std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{}

Jpeg2000ReadFile::~Jpeg2000ReadFile() = default;

const ImageFormatCodec* Jpeg2000ReadFile::formatCodec() const { return codec_; }
const FileSpecifier& Jpeg2000ReadFile::fileSpecifier() const { return file_; }
int Jpeg2000ReadFile::numberOfFiles() const { return 1; }
FileSpecifier Jpeg2000ReadFile::getFile(int) const { return file_; }
int Jpeg2000ReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* Jpeg2000ReadFile::newFrame(int index)
{
    return index == 0 ? new Jpeg2000ReadFileFrame(file_, correlations_.get()) : nullptr;
}

// --- the frame

Jpeg2000ReadFileFrame::Jpeg2000ReadFileFrame(const FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : correlations_(correlations), bitsUsed_(64), dataModelType_(DataModel::KindGeneric),
      dataType_(DataModel::SixtyFourBit)
{
    // A failed open does not throw: the frame keeps the initial 0 x 0 size and 64 bits used, for
    // which newRowIterator returns null.
    if (kitFile_.open(utf16Text(file.path())) != EcwSuccess)
        return;
    const EcwFileInfo* info = kitFile_.fileInfo();
    // The sides become ints below, and one above 2147483647 would not fit; such a file ends up
    // like one that failed to open.
    if (!info || info->width > INT32_MAX || info->height > INT32_MAX)
        return;
    // Other band counts, such as 2, keep the generic 64-bit model: the size and properties are
    // still filled in, but there is no row iterator.
    if (info->bands == 1) {
        dataModelType_ = DataModel::KindGray;
        dataType_ = DataModel::EightBit;
        bitsUsed_ = 8;
    } else if (info->bands == 3 || info->bands == 4) {
        // A fourth band is not counted: 24 bits used selects the iterator that reads bands 0 to 2.
        dataModelType_ = DataModel::KindRgb;
        dataType_ = DataModel::ThirtyTwoBit;
        bitsUsed_ = 24;
    }
    columns_ = int(info->width);
    rows_ = int(info->height);
    // The kit's own datum box, or a GeoJP2 or GMLJP2 placement, geo-references the image.
    const Jp2GeoReference* geo = kitFile_.geoReference();
    if (!isRawText(info->datum) || geo)
        correlation_.reset(new Jpeg2000Correlation(*info, geo));
    if (!isRawText(info->datum))
        datum_ = textProperty(info->datum, kUnnamedDatum, Jpeg2000StringProperty::Datum);
    if (!isRawText(info->projection))
        projection_ = textProperty(info->projection, kUnnamedProjection, Jpeg2000StringProperty::Projection);
    // This needs the image size, so it comes after the size is known and is not reached when the
    // open fails or a side is too large.
    if (correlations_)
        correlations_->readCompanionFiles(rows_, columns_);
}

Jpeg2000ReadFileFrame::~Jpeg2000ReadFileFrame() { kitFile_.close(true); }

bool Jpeg2000ReadFileFrame::supportsReadMode(int mode)
{
    return mode == SequentialRows || mode == SubRegionRows || mode == SubSampledRows;
}

int Jpeg2000ReadFileFrame::frameIndex() { return 0; }

void Jpeg2000ReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int Jpeg2000ReadFileFrame::dataModelType() { return dataModelType_; }
int Jpeg2000ReadFileFrame::dataType() { return dataType_; }
int Jpeg2000ReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }
int Jpeg2000ReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int Jpeg2000ReadFileFrame::packing() { return 0; }
int Jpeg2000ReadFileFrame::orientation() { return TopLeft; }
int Jpeg2000ReadFileFrame::paletteSize() { return 0; }
void Jpeg2000ReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* Jpeg2000ReadFileFrame::newRowIterator()
{
    if (bitsUsed_ == 8)
        return new Jpeg2000RowIteratorUC_8_8(kitFile_, rows_, columns_);
    if (bitsUsed_ == 24)
        return new Jpeg2000RowIteratorUC_24_32(kitFile_, rows_, columns_);
    return nullptr;
}

bool Jpeg2000ReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* Jpeg2000ReadFileFrame::newPropertySetIterator()
{
    std::unique_ptr<Jpeg2000PropertySetIterator> set(new Jpeg2000PropertySetIterator());
    if (correlation_ && correlation_->isValid())
        set->add(correlation_.get());
    set->add(datum_.get());
    set->add(projection_.get());
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* Jpeg2000ReadFileFrame::getProperty(const StringBuffer& name)
{
    // By name, only side-file correlations can be found; the file's own correlation, datum and
    // projection are not searched here.
    if (!correlations_)
        return nullptr;
    FormatCodecPropertySetIterator valid;
    correlations_->addValidTo(valid);
    return newCopyOfNamed(valid, name);
}

FormatCodecPropertyInterface* Jpeg2000ReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // Datum and projection texts are not served by identifier. For the correlation, the file's own
    // placement comes before one from a side file.
    if (id != FormatCodecPropertyInterface::CorrelationProperty)
        return nullptr;
    if (correlation_ && correlation_->isValid())
        return correlation_->clone();
    return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
}

bool Jpeg2000ReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& nearest)
{
    // A full size of 1001 x 600 halves to 501 x 300, then 251 x 150, for as many levels as the
    // file has.
    return selectLowPassReduction(full, wanted, halvedSizes(full, kitFile_.reductionLevels(), true), exact, nearest);
}

bool Jpeg2000ReadFileFrame::hasLowPassReductions() { return true; }
