/*
 * Describes an ECW file as a single frame and hands out the iterators that read its pixels. The
 * frame's constructor opens a view, copies size, pixel type, level count and geo-reference into
 * members, and closes it; later queries are answered from those members. The used bits set there
 * also decide which row iterator is built, so the two switches have to stay in step. Correlations
 * come from two sources, the header and the side files, with the header's first.
 */
#include "codecs/wavelet/ecwcodec/EcwReadFile.h"

#include <cstdint>

#include "codecs/wavelet/ecw/EcwFileCache.h"
#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwView.h"
#include "codecs/wavelet/ecwcodec/EcwCorrelation.h"
#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"
#include "codecs/wavelet/ecwcodec/EcwRowIterator.h"
#include "imbra/core/Locks.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

EcwReadFile::EcwReadFile(const EcwFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{}

EcwReadFile::~EcwReadFile() = default;

const ImageFormatCodec* EcwReadFile::formatCodec() const { return codec_; }
const FileSpecifier& EcwReadFile::fileSpecifier() const { return file_; }
int EcwReadFile::numberOfFiles() const { return 1; }
FileSpecifier EcwReadFile::getFile(int) const { return file_; }
int EcwReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* EcwReadFile::newFrame(int)
{
    InternalFormats::MutexHolder hold;
    // The frame borrows the side-file correlations, so this object has to outlive the frames it
    // creates.
    return new EcwReadFileFrame(file_, correlations_.get());
}

// --- the frame

EcwReadFileFrame::EcwReadFileFrame(const FileSpecifier& file, CorrelationPropertySetIterator* correlations)
    : file_(file), correlations_(correlations), bitsUsed_(64), dataModelType_(DataModel::KindGeneric),
      dataType_(DataModel::SixtyFourBit)
{
    // Up to here the members say generic data of 64 bits, a value newRowIterator has no case for.
    // An early return therefore leaves a frame that yields no rows.
    EcwView* view = nullptr;
    if (EcwCbmCreateView(utf8Text(file_.path()).c_str(), &view, nullptr) != EcwSuccess)
        return;
    const EcwFileInfo* info = nullptr;
    // Sizes are kept as int, so a side above INT32_MAX would turn negative in the casts below;
    // such a file is treated like an unreadable one.
    if (EcwCbmViewFileInfo(view, &info) == EcwSuccess && info->width <= INT32_MAX && info->height <= INT32_MAX) {
        switch (info->bands) {
        case 1:
            dataModelType_ = DataModel::KindGray;
            dataType_ = DataModel::EightBit;
            bitsUsed_ = 8;
            break;
        case 3:
        case 4:
            dataModelType_ = DataModel::KindRgb;
            dataType_ = DataModel::ThirtyTwoBit;
            // Both layouts use 32-bit pixels; the used bits, 24 or 32, are what later tell three
            // bands from four.
            bitsUsed_ = info->bands == 3 ? 24 : 32;
            break;
        // Other band counts keep the generic type, yet still get their dimensions, levels and
        // correlation.
        default: break;
        }
        columns_ = int(info->width);
        rows_ = int(info->height);
        // Climbs from the smallest level through the larger ones and stops before full resolution,
        // which is not counted. With three reduced levels below the full one, levels_ ends at 3.
        for (const EcwLevel* level = view->file->level0; level && level != level->fullResolution; level = level->larger)
            ++levels_;
        correlation_.reset(new EcwCorrelation(*info));
        if (correlations_)
            correlations_->readCompanionFiles(rows_, columns_);
    }
    // Must follow the level walk and the last use of info, as both reach into the view's file.
    EcwCbmDestroyView(view, true);
}

EcwReadFileFrame::~EcwReadFileFrame() = default;

bool EcwReadFileFrame::supportsReadMode(int mode)
{
    return mode == SequentialRows || mode == SubRegionRows || mode == SubSampledRows;
}

int EcwReadFileFrame::frameIndex() { return 0; }

void EcwReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int EcwReadFileFrame::dataModelType() { return dataModelType_; }
int EcwReadFileFrame::dataType() { return dataType_; }
int EcwReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }
int EcwReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int EcwReadFileFrame::packing() { return 0; }
int EcwReadFileFrame::orientation() { return TopLeft; }
int EcwReadFileFrame::paletteSize() { return 0; }
void EcwReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* EcwReadFileFrame::newRowIterator()
{
    InternalFormats::MutexHolder hold;
    // Keyed on the used bits and not on the data type, which is the same for three and four bands.
    switch (bitsUsed_) {
    case 8: return new EcwRowIteratorUC_8_8(file_, rows_, columns_, bitsUsed_);
    case 24: return new EcwRowIteratorUC_24_32(file_, rows_, columns_, bitsUsed_);
    case 32: return new EcwRowIteratorUC_32_32(file_, rows_, columns_, bitsUsed_);
    default: return nullptr;
    }
}

bool EcwReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* EcwReadFileFrame::newPropertySetIterator()
{
    std::unique_ptr<EcwPropertySetIterator> set(new EcwPropertySetIterator());
    if (correlation_ && correlation_->isValid())
        set->add(correlation_.get());
    if (correlations_)
        correlations_->addValidTo(*set);
    // A filled set passes to the caller; an empty one is destroyed here by its unique_ptr.
    return set->count() > 0 ? set.release() : nullptr;
}

FormatCodecPropertyInterface* EcwReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* EcwReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id != FormatCodecPropertyInterface::CorrelationProperty)
        return nullptr;
    // The header's geo-reference wins over the side files when valid. The caller gets a clone of
    // its own, so the frame's copy stays untouched.
    if (correlation_ && correlation_->isValid())
        return correlation_->clone();
    return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
}

bool EcwReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& nearest)
{
    // The candidates are the stored sizes: 1001 columns with two levels give 501 and then 251.
    return selectLowPassReduction(full, wanted, halvedSizes(full, levels_, true), exact, nearest);
}

bool EcwReadFileFrame::hasLowPassReductions() { return true; }
