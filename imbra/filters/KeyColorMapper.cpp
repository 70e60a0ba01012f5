/*
 * Rewrites rows in place so that a single pixel value stands for full transparency. The
 * constructor reads the input's data model once and settles the key, the replacement and the remap
 * table; getNextRow applies them to whole rows and convertPixel to a single pixel. While active_
 * is false, rows and pixels get no mapping here.
 */
#include "imbra/filters/KeyColorMapper.h"

#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbPaletteModel.h"

namespace Imbra {

namespace {

const std::uint8_t rgbKey[4] = {0, 1, 0, 0};
const std::uint8_t rgbKeyOpaque[4] = {0, 1, 0, 255};
const std::uint8_t rgbReplacement[4] = {0, 0, 0, 255};

} // namespace

KeyColorMapper::KeyColorMapper(RowProviderInterface* input)
    : height_(0), width_(0), delivered_(0), key_(input->dataModel().pixelType()),
      replacement_(input->dataModel().pixelType()), kind_(input->dataModel().dataModelType()), active_(false)
{
    if (!connectInput(input))
        throw new ImageFilterException(AsciiStringBuffer("No valid inputs"), 1);
    init(input->size());
    width_ = size().width;
    height_ = size().height;
    // Starts as the identity, so that only levels or indexes with alpha 0 are changed by the
    // lookup.
    for (int i = 0; i < 256; ++i)
        remap_[i] = std::uint8_t(i);
    const DataModel& model = input->dataModel();
    if (kind_ == DataModel::KindRgb) {
        active_ = model.bitsUsedPerPixel() == 32;
        std::memcpy(key_.value(), rgbKey, 4);
        std::memcpy(replacement_.value(), rgbReplacement, 4);
        return;
    }
    if (kind_ != DataModel::KindGray && kind_ != DataModel::KindPalette)
        return;
    const RgbGrayModel* gray = dynamic_cast<const RgbGrayModel*>(&model);
    const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&model);
    if (!gray && !palette)
        return;
    int first = -1;
    for (int i = 0; i < 256; ++i) {
        const int alpha = gray ? gray->level(i) : palette->entryAlpha(i);
        if (alpha != 0)
            continue;
        if (first < 0) {
            first = i;
            active_ = true;
            key_.value()[0] = std::uint8_t(i);
        }
        // With alpha 0 at entries 3 and 7, the key is 3, remap_[3] stays 3 and remap_[7] becomes
        // 3.
        remap_[i] = std::uint8_t(first);
    }
}

void KeyColorMapper::getNextRow(DataBuffer& row)
{
    input(0)->getNextRow(row);
    if (active_) {
        std::uint8_t* pixels = row.data();
        if (kind_ == DataModel::KindRgb) {
            for (int i = 0; i < width_; ++i) {
                std::uint8_t* pixel = pixels + 4 * i;
                // Must come before alpha is forced to 255, after which a transparent pixel could
                // no longer be told apart.
                if (pixel[3] == 0) {
                    std::memcpy(pixel, rgbKey, 4);
                    continue;
                }
                pixel[3] = 255;
                // Compared after alpha is raised, so that (0, 1, 0, 128) also becomes (0, 0, 0,
                // 255) instead of an opaque twin of the key colour.
                if (std::memcmp(pixel, rgbKeyOpaque, 4) == 0)
                    std::memcpy(pixel, rgbReplacement, 4);
            }
        } else {
            for (int i = 0; i < width_; ++i)
                pixels[i] = remap_[pixels[i]];
        }
    }
    ++delivered_;
}

void KeyColorMapper::convertPixel(ImagePixel& pixel)
{
    ImageFilter::convertPixel(pixel);
    if (!active_)
        return;
    if (kind_ == DataModel::KindRgb) {
        if (pixel.pixelType() != DataModel::Rgba)
            return;
        if (pixel.value()[3] == 0)
            pixel = key_;
        else if (std::memcmp(pixel.value(), rgbKeyOpaque, 4) == 0)
            pixel = replacement_;
        return;
    }
    if (pixel.pixelType() != DataModel::Bitonal)
        pixel.value()[0] = remap_[pixel.value()[0]];
}

} // namespace Imbra
