/*
 * Builds a chain of row providers that brings a stream to a target size. newResampleFilter settles
 * every refusal first, then wraps current step by step: a possible nearest-pixel Scale, a colour
 * conversion, the kernel passes and a closing Scale. normalisedModelFor may offer a display model
 * for generic colour data, and passesFor turns the model that results into one Passes value, which
 * horizontalPass and verticalPass both use so that the two resamplers fit together.
 */
#include "imbra/filters/ResampleFilter.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "imbra/filters/ResampleKernels.h"
#include "imbra/filters/Scale.h"
#include "imbra/filters/XResamplers.h"
#include "imbra/filters/YResamplers.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"

namespace Imbra {

namespace {

// One value selects the resamplers of both directions. None marks data that no kernel pass handles
// and that only nearest-pixel scaling can resize.
enum class Passes { None, Bitonal, Gray, Rgb, Rgb5b, RgbFloat, RgbHalf, RgbInt16, Data16, Float32 };

bool hasTranslucentLevel(const DataModel& model)
{
    const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&model);
    if (!gray)
        return false;
    for (int level = 0; level < 256; ++level)
        if (gray->level(level) != 255)
            return true;
    return false;
}

// Besides the passes this yields the transparency flag they are given. It equals keepTransparency
// except for gray with a level other than 255, which moves to the RGB passes with the flag off.
Passes passesFor(const DataModel& model, bool keepTransparency, bool& rgbTransparency)
{
    rgbTransparency = keepTransparency;
    switch (model.dataModelType()) {
    case DataModel::KindBitonal:
        return Passes::Bitonal;
    case DataModel::KindGray:
        if (keepTransparency && hasTranslucentLevel(model)) {
            rgbTransparency = false;
            return Passes::Rgb;
        }
        return Passes::Gray;
    // Palette indexes are not quantities that can be averaged, so palette images share the RGB
    // passes.
    case DataModel::KindRgb:
    case DataModel::KindPalette:
        return Passes::Rgb;
    case DataModel::KindRgb5:
        return Passes::Rgb5b;
    case DataModel::KindRgb32f:
        return Passes::RgbFloat;
    case DataModel::KindRgb16f:
        return Passes::RgbHalf;
    case DataModel::KindRgb16i:
        return Passes::RgbInt16;
    case DataModel::KindGeneric:
        // A row of bits read as bytes would run past its end: generic 1-bit
        // data has no resampler.
        if (model.dataType() == DataModel::EightBit)
            return Passes::Gray;
        if (model.dataType() == DataModel::SixteenBit && model.sampleFormat() == DataModel::UnsignedInteger)
            return Passes::Data16;
        if (model.dataType() == DataModel::ThirtyTwoBit && model.sampleFormat() == DataModel::Float)
            return Passes::Float32;
        // Generic samples such as signed 16-bit or 32-bit integers end here, so a kernel other
        // than nearest is refused for them.
        return Passes::None;
    default:
        return Passes::None;
    }
}

// The first of the library's display models that a generic colour model
// converts to, or null.
std::unique_ptr<DataModel> normalisedModelFor(const DataModel& model)
{
    if (model.dataModelType() != DataModel::KindGeneric)
        return nullptr;
    const ColorModelInterface* colour = dynamic_cast<const ColorModelInterface*>(&model);
    if (!colour)
        return nullptr;
    // The order decides the result: a model that converts to both gray and RGB gets gray.
    std::unique_ptr<DataModel> candidates[4] = {std::unique_ptr<DataModel>(new BitonalModel()),
                                                std::unique_ptr<DataModel>(new RgbGrayModel()),
                                                std::unique_ptr<DataModel>(new RgbPaletteModel(256)),
                                                std::unique_ptr<DataModel>(new RgbModel())};
    for (std::unique_ptr<DataModel>& candidate : candidates)
        if (colour->canConvertTo(dynamic_cast<const ColorModelInterface*>(candidate.get())))
            return std::move(candidate);
    return nullptr;
}

// Returns null only for None. newResampleFilter does not get this far with it, since it refuses
// None for real kernels and answers the nearest kernel with a Scale.
RowProviderInterface* horizontalPass(Passes passes, RowProviderInterface* input, int width, int kernel,
                                     bool transparency, const float* voidValue, const SourcePlacement& p)
{
    switch (passes) {
    case Passes::Bitonal:
        return new BitonalXResampler(input, width, kernel, p);
    case Passes::Gray:
        return new GrayXResampler(input, width, kernel, p);
    case Passes::Rgb:
        return new RgbXResampler(input, width, kernel, transparency, p);
    case Passes::Rgb5b:
        return new Rgb5bXResampler(input, width, kernel, transparency, p);
    case Passes::RgbFloat:
        return new RgbFloatXResampler(input, width, kernel, p);
    case Passes::RgbHalf:
        return new RgbHalfXResampler(input, width, kernel, p);
    case Passes::RgbInt16:
        return new RgbInt16XResampler(input, width, kernel, p);
    case Passes::Data16:
        return new Data16XResampler(input, width, kernel, p);
    case Passes::Float32:
        return new Float32XResampler(input, width, kernel, voidValue, p);
    default:
        return nullptr;
    }
}

RowProviderInterface* verticalPass(Passes passes, RowProviderInterface* input, int height, int kernel,
                                   bool transparency, const float* voidValue, const SourcePlacement& p)
{
    switch (passes) {
    case Passes::Bitonal:
    // Bitonal data shares the vertical pass of gray; when both sides change, it runs after the
    // bitonal horizontal pass.
    case Passes::Gray:
        return new GrayYResampler(input, height, kernel, p);
    case Passes::Rgb:
        return new RgbYResampler(input, height, kernel, transparency, p);
    case Passes::Rgb5b:
        return new Rgb5bYResampler(input, height, kernel, transparency, p);
    case Passes::RgbFloat:
        return new RgbFloatYResampler(input, height, kernel, p);
    case Passes::RgbHalf:
        return new RgbHalfYResampler(input, height, kernel, p);
    case Passes::RgbInt16:
        return new RgbInt16YResampler(input, height, kernel, p);
    case Passes::Data16:
        return new Data16YResampler(input, height, kernel, p);
    case Passes::Float32:
        return new Float32YResampler(input, height, kernel, voidValue, p);
    default:
        return nullptr;
    }
}

bool sameSize(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

} // namespace

RowProviderInterface* newResampleFilter(RowProviderInterface* input, const Size& target, int kernel, bool fastPath,
                                        bool keepTransparency, bool keepDataModel, const ImagePixel* voidValue)
{
    // Passing the input's own size as decodedFrom says that nothing was reduced. A null input gets
    // an empty size here and is refused by the other overload.
    return newResampleFilter(input, target, kernel, fastPath, keepTransparency, keepDataModel, voidValue,
                             input ? input->size() : Size());
}

RowProviderInterface* newResampleFilter(RowProviderInterface* input, const Size& target, int kernel, bool fastPath,
                                        bool keepTransparency, bool keepDataModel, const ImagePixel* voidValue,
                                        const Size& decodedFrom)
{
    if (!input || target.width < 1 || target.height < 1 || kernel < KernelNearest || kernel > KernelMitchell)
        return nullptr;
    const Size source = input->size();
    if (source.width < 1 || source.height < 1)
        return nullptr;
    const DataModel& model = input->dataModel();

    float voidFloat = 0.0f;
    if (voidValue) {
        if (model.dataModelType() != DataModel::KindGeneric || model.sampleFormat() != DataModel::Float ||
            model.dataType() != DataModel::ThirtyTwoBit)
            return nullptr;
        std::memcpy(&voidFloat, voidValue->value(), sizeof(float));
    }

    const bool xChanges = target.width != source.width;
    const bool yChanges = target.height != source.height;
    // Returns before any conversion is considered, so the data model stays as it is even when
    // keepDataModel is false.
    if (!xChanges && !yChanges)
        return input;

    // Everything that can refuse is decided before the first filter takes
    // the input over, so a refusal leaves the caller's provider untouched.
    std::unique_ptr<DataModel> normalised = keepDataModel ? nullptr : normalisedModelFor(model);
    bool transparency = keepTransparency;
    // Chosen from the normalised model where there is one, because the conversion is put in front
    // of the passes further down.
    const Passes passes = passesFor(normalised ? *normalised : model, keepTransparency, transparency);
    if (kernel != KernelNearest && passes == Passes::None)
        return nullptr;

    RowProviderInterface* current = input;
    if (fastPath) {
        if (kernel == KernelNearest)
            return new Scale(current, target);
        // Changes under a tenth on both sides are left to picking pixels: 1000 to 950 gives 0.05
        // and qualifies, 1000 to 900 gives exactly 0.1 and does not.
        const double dx = std::fabs(static_cast<double>(target.width) - source.width) / source.width;
        if (dx < 0.1) {
            const double dy = std::fabs(static_cast<double>(target.height) - source.height) / source.height;
            if (dy < 0.1)
                return new Scale(current, target);
        }
        const int64_t wx = resampleWindow(source.width, target.width, kernel);
        const int64_t wy = resampleWindow(source.height, target.height, kernel);
        // With a window of 40 on a source 100 wide, 120 > 100 and the source counts as too small;
        // one side is enough.
        if (3 * wx > source.width || 3 * wy > source.height) {
            if (target.width < 100 || target.height < 100)
                return new Scale(current, target);
            // Too small for three kernel windows: picked up to three windows
            // high, keeping the target's aspect, at least one pixel wide.
            const int height = static_cast<int>(std::min<int64_t>(3 * wy, INT32_MAX));
            // With wy 8 the height is 24, and a 200 by 100 target gives a width of 48. The limit
            // is applied while the value is still a double, so the conversion to int cannot
            // overflow.
            const double width = static_cast<double>(target.width) / target.height * height;
            current = new Scale(current, Size(std::max(1, static_cast<int>(std::min(width, 2147483647.0))), height));
        }
    } else if (kernel == KernelNearest) {
        return new Scale(current, target);
    }

    // Measured again, since the Scale above may have changed the size that the factors must refer
    // to.
    Size here = current->size();
    const double sx = static_cast<double>(target.width) / here.width;
    const double sy = static_cast<double>(target.height) / here.height;
    Size pre = here;
    Size pass = target;
    if (fastPath) {
        const bool bitonal = current->dataModel().dataModelType() == DataModel::KindBitonal;
        if (!bitonal) {
            // Between 0.38 and 1.5 the pre-scale takes the side all the way to the target. Below
            // 0.1 it only removes the first halvings: 1000 to 50 starts the kernel from 500, and
            // 1000 to 20 from 250. Such factors need more than 10 source pixels, or 40 for the
            // second halving, so the width cannot reach 0.
            if (sx > 0.38 && sx < 1.5) {
                pre.width = target.width;
            } else if (sx < 0.1) {
                pre.width /= 2;
                if (sx < 0.025)
                    pre.width /= 2;
            }
            if (sy > 0.38 && sy < 1.5) {
                pre.height = target.height;
            } else if (sy < 0.1) {
                pre.height /= 2;
                if (sy < 0.025)
                    pre.height /= 2;
            }
        }
        // For very large enlargements the kernel stops halfway: 10 to 200 is a factor of 20, so
        // the pass makes 100 and the closing Scale doubles it. The target is at least 16 here, so
        // its half is never 0.
        if (sx > 15)
            pass.width = target.width / 2;
        if (sy > 15)
            pass.height = target.height / 2;
    }

    if (normalised) {
        // Asked of current rather than of the input, because a Scale may already stand in between
        // and the converter has to read from it.
        const ColorModelInterface* colour = dynamic_cast<const ColorModelInterface*>(&current->dataModel());
        current = colour->getConverterTo(dynamic_cast<const ColorModelInterface*>(normalised.get()), current);
    }

    if (!sameSize(current->size(), pre)) {
        current = new Scale(current, pre);
        // Both sides are already at the target, so no kernel pass is needed.
        if (sameSize(pre, target))
            return current;
    }

    // The passes read the input's own samples only when nothing has picked
    // pixels before them.
    SourcePlacement px, py;
    // If a Scale has changed the size, px and py keep their default placement, because the rows no
    // longer correspond to those of the reduced decode.
    if (sameSize(current->size(), source)) {
        px = placementOfReduction(decodedFrom.width, source.width);
        py = placementOfReduction(decodedFrom.height, source.height);
    }
    // When rows get wider, the vertical pass goes first and works on the narrow ones: for 100 by
    // 400 to 300 by 200 the intermediate image is 100 by 200 instead of 300 by 400.
    const bool yFirst = yChanges && current->size().width < pass.width;
    const float* voidPointer = passes == Passes::Float32 ? &voidFloat : nullptr;
    // Bitonal input keeps the horizontal pass in front whatever the sizes, because only that
    // direction has a resampler for bits; the vertical one is the gray pass.
    if (passes == Passes::Bitonal) {
        if (xChanges)
            current = horizontalPass(passes, current, pass.width, kernel, transparency, voidPointer, px);
        if (yChanges)
            current = verticalPass(passes, current, pass.height, kernel, transparency, voidPointer, py);
    } else if (yFirst) {
        current = verticalPass(passes, current, pass.height, kernel, transparency, voidPointer, py);
        if (xChanges)
            current = horizontalPass(passes, current, pass.width, kernel, transparency, voidPointer, px);
    } else {
        if (xChanges)
            current = horizontalPass(passes, current, pass.width, kernel, transparency, voidPointer, px);
        if (yChanges)
            current = verticalPass(passes, current, pass.height, kernel, transparency, voidPointer, py);
    }

    // True only after a side was halved for a factor above 15. The halving rounds down, so an odd
    // target such as 201 is reached from 100 by this Scale, not by an exact doubling.
    if (!sameSize(pass, target))
        current = new Scale(current, target);
    return current;
}

} // namespace Imbra
