#ifndef IMBRA_FILTERS_KEYCOLORMAPPER_H
#define IMBRA_FILTERS_KEYCOLORMAPPER_H

#include <cstdint>

#include "imbra/filters/ImageFilter.h"
#include "imbra/image/ImagePixel.h"

namespace Imbra {

// Prepares rows with transparency for a writer that can skip only one key
// value: every transparent pixel becomes the key, partly transparent RGBA
// pixels become opaque, and opaque pixels equal to the key move out of its
// way. Gray levels and palette indexes of alpha 0 all map to the first of
// them, which is the key. Other models pass unchanged.
class KeyColorMapper : public ImageFilter {
public:
    // Takes ownership of input.
    explicit KeyColorMapper(RowProviderInterface* input);

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return height_ - delivered_; }
    void convertPixel(ImagePixel& pixel) override;
    // The key, typed with the input's pixel type.
    virtual ImagePixel keyColor() { return key_; }

private:
    int height_;
    int width_;
    int delivered_;
    ImagePixel key_;
    ImagePixel replacement_;
    int kind_;
    std::uint8_t remap_[256];
    bool active_;
};

} // namespace Imbra

#endif
