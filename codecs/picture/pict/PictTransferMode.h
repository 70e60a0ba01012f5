#ifndef CODECS_PICTURE_PICT_PICTTRANSFERMODE_H
#define CODECS_PICTURE_PICT_PICTTRANSFERMODE_H

// The transfer modes of pixel copies: how a source colour combines with the
// colour already on the canvas. The Boolean modes compare with black (the
// foreground) and white (the background); blend, addPin and subPin use the
// op colour the picture set.

#include "codecs/picture/pict/PictPixelCopy.h"

class PictTransferMode {
public:
    enum Mode {
        SrcCopy = 0,
        SrcOr = 1,
        SrcXor = 2,
        SrcBic = 3,
        NotSrcCopy = 4,
        NotSrcOr = 5,
        NotSrcXor = 6,
        NotSrcBic = 7,
        Blend = 32,
        AddPin = 33,
        AddOver = 34,
        SubPin = 35,
        Transparent = 36,
        AddMax = 37,
        SubOver = 38,
        AddMin = 39
    };
    static constexpr int DitherFlag = 0x40;

    // The mode of a copy, without its dither flag.
    PictTransferMode(int mode, const PictRgb& opColor);

    bool isCopy() const { return mode_ == SrcCopy; }
    // The colour the canvas takes where the source meets the destination.
    PictRgb apply(const PictRgb& source, const PictRgb& destination) const;

private:
    int mode_;
    PictRgb foreground_;
    PictRgb background_;
    PictRgb opColor_;
};

#endif
