#ifndef IMBRA_FILTERS_THRESHOLD_H
#define IMBRA_FILTERS_THRESHOLD_H

// 8-bit gray rows back to bitonal rows: a pixel is set when its gray value
// is above the level and its level is not transparent. Palette, RGB and
// bitonal inputs are converted to gray first.

#include <cstdint>

#include "imbra/filters/ImageFilter.h"
#include "imbra/image/DataBuffer.h"

namespace ImbraFilters {

class Threshold : public Imbra::ImageFilter {
public:
    // Takes ownership of input. An input that cannot be converted to gray
    // leaves the filter without model and not valid; input then stays the
    // caller's.
    Threshold(Imbra::RowProviderInterface* input, unsigned char level);

    void getNextRow(Imbra::DataBuffer& row) override;
    int rowsRemaining() override { return remaining_; }
    // A gray pixel becomes a bitonal one: 1 above the level, else 0.
    void convertPixel(Imbra::ImagePixel& pixel) override;

private:
    Imbra::DataBuffer inputRow_;
    int width_;
    int outputRowBytes_;
    int height_;
    int remaining_;
    bool hasTransparentLevels_;
    uint8_t level_;
    bool transparent_[256];
    bool connected_;
};

} // namespace ImbraFilters

#endif
