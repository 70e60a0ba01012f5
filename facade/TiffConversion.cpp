#include "facade/TiffConversion.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <exception>
#include <memory>
#include <locale>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/tiff/TiffFormatCodec.h"
#include "facade/ConversionCauses.h"
#include "facade/OutputGeoReference.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/codec/LowPassReductions.h"
#include "imbra/codec/RowBands.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "imbra/core/WorkerPool.h"
#include "imbra/filters/ResampleFilter.h"
#include "imbra/filters/Threshold.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RgbPaletteModel.h"

namespace Lumora {

namespace {

constexpr int kMitchellKernel = 6;
// Grey at or below this level becomes black again when a bitonal image was
// resampled.
constexpr unsigned char kBitonalThreshold = 25;
// The least a worker holds: a strip of rows, a band of a resampling pass.
constexpr std::int64_t kSmallestWorkerBytes = std::int64_t(1) << 20;

bool isUnitFactor(double factor) { return std::fabs(factor - 1.0) <= 1e-10; }

std::string numberText(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// The rows of a descriptor's frame, with the descriptor kept open as long
// as they are read; the frame's offer of band readers is passed on.
class DescriptorRows : public Imbra::RowProviderInterface, public Imbra::RowBandSourceInterface {
public:
    DescriptorRows(std::unique_ptr<Imbra::FileReadDescriptor> descriptor,
                   std::unique_ptr<Imbra::RowProviderInterface> rows, bool wholeFrame)
        : descriptor_(std::move(descriptor)), rows_(std::move(rows))
    {
        auto* imp = static_cast<Imbra::FileReadDescriptorImp*>(descriptor_->imp());
        if (wholeFrame)
            bands_ = dynamic_cast<Imbra::RowBandSourceInterface*>(imp->frame());
    }
    ~DescriptorRows() override { rows_.reset(); }
    void getNextRow(Imbra::DataBuffer& row) override { rows_->getNextRow(row); }
    int rowsRemaining() override { return rows_->rowsRemaining(); }
    Imbra::Size size() override { return rows_->size(); }
    const Imbra::DataModel& dataModel() override { return rows_->dataModel(); }
    bool hasRowSpans() override { return rows_->hasRowSpans(); }
    bool nextRowSpan(int& first, int& count) override { return rows_->nextRowSpan(first, count); }
    void resetRowSpans() override { rows_->resetRowSpans(); }
    int rowSpanCount() override { return rows_->rowSpanCount(); }
    int rowBytes() override { return rows_->rowBytes(); }
    bool isValid() override { return rows_->isValid(); }

    int bandUnitRows() override { return bands_ ? bands_->bandUnitRows() : 0; }
    std::int64_t bandReaderBytes() override { return bands_ ? bands_->bandReaderBytes() : 0; }
    int bandUnitColumns() override { return bands_ ? bands_->bandUnitColumns() : 0; }
    std::int64_t bandWindowReaderBytes(int columns) override
    {
        return bands_ ? bands_->bandWindowReaderBytes(columns) : 0;
    }
    Imbra::RowBandReaderInterface* newBandReader() override { return bands_ ? bands_->newBandReader() : nullptr; }

private:
    std::unique_ptr<Imbra::FileReadDescriptor> descriptor_;
    std::unique_ptr<Imbra::RowProviderInterface> rows_;
    Imbra::RowBandSourceInterface* bands_ = nullptr;
};

bool atLeast(const Imbra::Size& size, const Imbra::Size& wanted)
{
    return size.width >= wanted.width && size.height >= wanted.height;
}

// The size to decode a frame at for the wanted size. A wavelet format's
// reduced resolution is already its low-pass image: the level that equals
// the wanted size within a pixel is taken as it is (the wanted size sampled
// from it, or the level itself when it is a pixel smaller), else the
// smallest level at or above the wanted size, to be resampled. Any other
// frame's smallest reduced size at least twice the wanted one, else the
// full size: such a reduced decode is close to a box filter over the pixels
// it merges; resampled from twice the wanted size or more, that box stays
// narrow beside the kernel and sharp edges come out as they do from the
// full decode.
Imbra::Size decodedSizeFor(Imbra::FileReadDescriptorImp& frame, const Imbra::Size& full, const Imbra::Size& wanted)
{
    auto* lowPass = dynamic_cast<Imbra::LowPassReductionsInterface*>(frame.frame());
    if (lowPass && lowPass->hasLowPassReductions()) {
        Imbra::Size exact, larger;
        if (atLeast(wanted, full) || !frame.supportsReadMode(Imbra::FileReadDescriptorRep::ReducedResolutions) ||
            !frame.selectSubSampling(full, wanted, exact, larger))
            return full;
        if (Imbra::withinAPixel(exact, wanted) && atLeast(full, exact))
            return atLeast(exact, wanted) ? wanted : exact;
        return atLeast(larger, wanted) && atLeast(full, larger) ? larger : full;
    }
    const Imbra::Size twice(static_cast<int>(std::min<std::int64_t>(2 * std::int64_t(wanted.width), INT32_MAX)),
                            static_cast<int>(std::min<std::int64_t>(2 * std::int64_t(wanted.height), INT32_MAX)));
    Imbra::Size exact, larger;
    if (atLeast(twice, full) || !frame.supportsReadMode(Imbra::FileReadDescriptorRep::ReducedResolutions) ||
        !frame.selectSubSampling(full, twice, exact, larger))
        return full;
    if (exact.width == twice.width && exact.height == twice.height)
        return exact;
    return atLeast(larger, twice) && atLeast(full, larger) ? larger : full;
}

// Rows of the whole image, reduced towards the wanted size where the frame
// decodes reduced sizes. An image that still holds just its file's pixels
// is read straight from a copy of its file descriptor, which spares
// composing rows out of tiles; any other is read through the image.
Imbra::RowProviderInterface* wholeImageRows(Imbra::Image& image, const Imbra::Size& wanted)
{
    const Imbra::Size size = image.size();
    Imbra::FileReadDescriptor* source = image.fileReadDescriptor();
    if (source && !image.isModified()) {
        try {
            std::unique_ptr<Imbra::FileReadDescriptor> copy(new Imbra::FileReadDescriptor(*source));
            Imbra::Size stored;
            copy->storedSize(stored);
            if (copy->orientation() == 0 && stored.width == size.width && stored.height == size.height &&
                copy->dataModel() && *copy->dataModel() == image.dataModel()) {
                auto* imp = static_cast<Imbra::FileReadDescriptorImp*>(copy->imp());
                const Imbra::Size decoded = decodedSizeFor(*imp, stored, wanted);
                const bool full = decoded.width == stored.width && decoded.height == stored.height;
                std::unique_ptr<Imbra::RowProviderInterface> rows(
                    full ? copy->newRowProvider() : imp->newSubSampledRowProvider(stored, Imbra::Offset(0, 0), decoded));
                if (rows && rows->size().width == decoded.width && rows->size().height == decoded.height)
                    return new DescriptorRows(std::move(copy), std::move(rows), full);
            }
        } catch (Imbra::IMBRAException* e) {
            // A descriptor that cannot be copied (one over a stream) leaves
            // the image's own rows.
            delete e;
        }
    }
    return image.read(size, Imbra::Offset(0, 0));
}

// The provider chain that delivers the image at the requested size; null,
// with the cause, when it cannot be built (the image's own provider is then
// deleted).
Imbra::RowProviderInterface* providerAtSize(Imbra::Image& image, double factor, std::string& cause)
{
    const Imbra::Size size = image.size();
    int width = 0, height = 0;
    if (!scaledSize(size.width, size.height, factor, width, height)) {
        cause = "the factor " + numberText(factor) + " gives no image of " + std::to_string(size.width) + " x " +
                std::to_string(size.height) + " pixels";
        return nullptr;
    }
    std::unique_ptr<Imbra::RowProviderInterface> provider(wholeImageRows(image, Imbra::Size(width, height)));
    if (!provider) {
        cause = "the image's rows cannot be read";
        return nullptr;
    }
    if (isUnitFactor(factor))
        return provider.release();

    const bool bitonal = provider->dataModel().dataModelType() == Imbra::DataModel::KindBitonal;
    // The filter owns the provider from here on, or is the provider itself;
    // when building it throws (its passes read their first rows), the
    // provider went with it. A reduced decode is resampled as a stand-in for
    // the full-size image.
    Imbra::RowProviderInterface* input = provider.release();
    std::unique_ptr<Imbra::RowProviderInterface> resampled(Imbra::newResampleFilter(
        input, Imbra::Size(width, height), kMitchellKernel, false, false, false, nullptr, size));
    if (!resampled) {
        // Refused without a word: the provider is still this function's.
        provider.reset(input);
        cause = unresampledModelCause(provider->dataModel());
        return nullptr;
    }
    if (!bitonal || resampled->dataModel().dataModelType() == Imbra::DataModel::KindBitonal)
        return resampled.release();
    std::unique_ptr<ImbraFilters::Threshold> threshold(new ImbraFilters::Threshold(resampled.get(), kBitonalThreshold));
    // A connected input belongs to the threshold, even when it proves invalid.
    if (threshold->numberOfInputs() > 0)
        resampled.release();
    if (!threshold->isValid()) {
        cause = "the resampled bitonal image cannot be made bitonal again";
        return nullptr;
    }
    return threshold.release();
}

// Palettes of fewer than 8 bits are written as 8-bit palettes of the same
// colours: the rows already hold one index a byte.
std::unique_ptr<Imbra::DataModel> frameModelOf(const Imbra::DataModel& model)
{
    const Imbra::RgbPaletteModel* palette = dynamic_cast<const Imbra::RgbPaletteModel*>(&model);
    if (model.dataModelType() != Imbra::DataModel::KindPalette || !palette || model.bitsUsedPerPixel() >= 8)
        return std::unique_ptr<Imbra::DataModel>(model.clone());
    const int count = palette->numEntries();
    std::vector<Imbra::RgbColor> colours(static_cast<size_t>(count > 0 ? count : 1));
    if (count > 0)
        palette->getEntries(0, count, colours.data());
    return std::unique_ptr<Imbra::DataModel>(new Imbra::RgbPaletteModel(8, count, colours.data()));
}

} // namespace

bool scaledSize(int width, int height, double factor, int& scaledWidth, int& scaledHeight)
{
    if (!(factor > 0) || !std::isfinite(factor) || width < 1 || height < 1)
        return false;
    if (isUnitFactor(factor)) {
        scaledWidth = width;
        scaledHeight = height;
        return true;
    }
    const double w = std::trunc(width * factor);
    const double h = std::trunc(height * factor);
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
        return false;
    scaledWidth = static_cast<int>(w);
    scaledHeight = static_cast<int>(h);
    return true;
}

namespace {

// A refusal of the conversion: its cause as the one debug line, then false.
bool refuse(const std::string& cause)
{
    Imbra::writeDebugLine(cause);
    return false;
}

bool convertRows(Imbra::Image& image, const std::string& outFile, const TiffConversionRequest& request)
{
    // libtiff takes tiles of multiples of 16 pixels only.
    if (request.tiled && (request.tileWidth < 16 || request.tileHeight < 16 || request.tileWidth % 16 != 0 ||
                          request.tileHeight % 16 != 0))
        return refuse("tile sizes must be multiples of 16");
    // The conversion's own workers, joined before it returns: as many as the
    // process may run on at once, fewer when its memory allows fewer readers.
    Imbra::WorkerPool workers(Imbra::WorkerPool::threadsFor(Imbra::conversionWorkingBytes(), kSmallestWorkerBytes));
    Imbra::WorkerPool::Scope scope(workers);
    std::string cause;
    std::unique_ptr<Imbra::RowProviderInterface> provider(providerAtSize(image, request.resolutionFactor, cause));
    if (!provider)
        return refuse(cause);
    if (!provider->isValid())
        return refuse("the image's rows cannot be read");

    // Decoding of patented encodings allowed, encoding not.
    TiffFormatCodec codec(3);
    const Imbra::Size size = provider->size();
    if (!codec.isCompatibleDataModel(provider->dataModel(), size))
        return refuse(unwritableModelCause(provider->dataModel()));

    // The writer names the cause of an output it cannot create.
    Imbra::FileWriteDescriptor descriptor(&codec);
    if (!descriptor.setFileSpecifier(Imbra::FileSpecifier(Imbra::utf16Buffer(outFile), Imbra::FileSpecifier::FilePath)))
        return false;
    descriptor.createImageFrame(*frameModelOf(provider->dataModel()), size);

    std::unique_ptr<Imbra::FormatCodecPropertyInterface> property(
        descriptor.getProperty(Imbra::FormatCodecPropertyInterface::DataOrganizationProperty));
    Imbra::FormatCodecDataOrganization* organization =
        dynamic_cast<Imbra::FormatCodecDataOrganization*>(property.get());
    if (!organization)
        return refuse("the TIFF writer offers no layout for this image");
    if (request.tiled) {
        organization->setOrganization(Imbra::FormatCodecDataOrganization::Tiled);
        // Tiles as wide and as high as asked (not squared).
        organization->FormatCodecDataOrganization::setTileSize(request.tileWidth, request.tileHeight);
    } else {
        organization->setOrganization(Imbra::FormatCodecDataOrganization::NotTiled);
    }
    if (!descriptor.setProperty(organization))
        return refuse(request.tiled ? "tiles of " + std::to_string(request.tileWidth) + " x " +
                                          std::to_string(request.tileHeight) + " pixels cannot be written"
                                    : std::string("strips cannot be written for this image"));
    keepGeoReference(image, size, descriptor);

    if (!descriptor.requiredPropertiesSet()) {
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(descriptor.newPropertySetIterator());
        if (set)
            for (set->start(); !set->isDone(); set->next()) {
                const Imbra::FormatCodecPropertyInterface* p = set->current();
                if (p && p->identifier() != Imbra::FormatCodecPropertyInterface::DataOrganizationProperty &&
                    p->firstFlag())
                    descriptor.setProperty(p);
            }
    }
    // The writer names the cause of a write that fails.
    return descriptor.writeImageFrame(provider.release()) > 0;
}

} // namespace

bool convertImageToTiff(Imbra::Image& image, const std::string& outFile, const TiffConversionRequest& request)
{
    // The library's own exceptions pass as they are; any other becomes one.
    try {
        return convertRows(image, outFile, request);
    } catch (Imbra::IMBRAException*) {
        throw;
    } catch (const std::bad_alloc&) {
        throw new Imbra::IMBRAException(Imbra::utf16Buffer("not enough memory to convert the image"));
    } catch (const std::exception& e) {
        throw new Imbra::IMBRAException(Imbra::utf16Buffer(std::string("the conversion failed: ") + e.what()));
    } catch (...) {
        throw new Imbra::IMBRAException(Imbra::utf16Buffer("the conversion failed for a reason it cannot name"));
    }
}

} // namespace Lumora
