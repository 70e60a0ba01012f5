#ifndef IMBRA_IMAGE_RGBABLENDING_H
#define IMBRA_IMAGE_RGBABLENDING_H

#include <cstdint>

#include "imbra/image/PixelCopier.h"
#include "imbra/image/RowSplitter.h"

namespace Imbra {

// Constant-opacity blending of 32-bit RGBA pixels: channels 0 to 2 become
// min(255, S[source] + D[destination]); the destination alpha never changes.
class RgbaOpacityTables {
public:
    // The opacity is clamped to 0 .. 255.
    explicit RgbaOpacityTables(int opacity);
    void blend(uint8_t* destinationPixel, const uint8_t* sourceChannels) const
    {
        for (int c = 0; c < 3; ++c) {
            const int sum = source_[sourceChannels[c]] + destination_[destinationPixel[c]];
            destinationPixel[c] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
        }
    }
    int source(int level) const { return source_[level]; }
    int destination(int level) const { return destination_[level]; }

private:
    uint8_t source_[256];
    uint8_t destination_[256];
};

// Blends an input row into a destination row, left to right or mirrored
// across the whole input row. A row splitter only: the layout is ignored.
class RgbaBlendRowSplitter : public RowSplitter {
public:
    RgbaBlendRowSplitter(bool rightToLeft, int opacity);
    void setSource(const void* row, int width) override;
    void setDestinationLayout(int, int) override {}
    void split(void* destination, int start, int first, int count) override;

protected:
    virtual bool skips(const uint8_t*) const { return false; }

private:
    bool rightToLeft_;
    RgbaOpacityTables tables_;
    const uint8_t* input_ = nullptr;
    int width_ = 0;
};

// As RgbaBlendRowSplitter, leaving the destination where the input alpha is 0.
class RgbaTransparentBlendRowSplitter : public RgbaBlendRowSplitter {
public:
    using RgbaBlendRowSplitter::RgbaBlendRowSplitter;

protected:
    bool skips(const uint8_t* pixel) const override { return pixel[3] == 0; }
};

class RgbaBlender : public PixelCopier {
public:
    explicit RgbaBlender(int opacity);
    void copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
              int count) override;
    void fill(void* destination, int destinationIndex, ImagePixel value, int count) override;

protected:
    virtual bool skips(const uint8_t*) const { return false; }

private:
    RgbaOpacityTables tables_;
};

// As RgbaBlender, but source pixels of alpha 0 leave the destination alone.
class RgbaTransparentBlender : public RgbaBlender {
public:
    using RgbaBlender::RgbaBlender;

protected:
    bool skips(const uint8_t* pixel) const override { return pixel[3] == 0; }
};

} // namespace Imbra

#endif
