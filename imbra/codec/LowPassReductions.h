#ifndef IMBRA_CODEC_LOWPASSREDUCTIONS_H
#define IMBRA_CODEC_LOWPASSREDUCTIONS_H

// Frames whose reduced resolutions are their image's own low-pass levels
// (the wavelet formats, each level halving the one above it) answer
// sub-sampling with those levels, and a conversion takes such a level as it
// is where it equals the wanted size within a pixel, else decodes the
// smallest level at or above the wanted size and resamples it. Other
// frames' reduced decodes (JPEG's scaled DCT, reduced pages) are resampled
// from twice the wanted size.

#include <vector>

#include "imbra/core/Geometry.h"

namespace Imbra {

// Further base of such frames.
class LowPassReductionsInterface {
public:
    virtual ~LowPassReductionsInterface() = default;
    // Whether the frame's reduced sizes are such levels.
    virtual bool hasLowPassReductions() = 0;
};

// The levels below full, halved that many times, largest first; each side
// rounded up (JPEG 2000 and ECW levels) or down (MrSID's).
std::vector<Size> halvedSizes(const Size& full, int levels, bool roundUp);

// Whether both sides differ by one at most.
bool withinAPixel(const Size& a, const Size& b);

// The sub-sampling answer for the levels: larger is the smallest level at
// least as large as wanted (full when none is), exact the level within a
// pixel of wanted (the larger of two), else larger. Both are full unless
// wanted is smaller than full on both sides. Always true.
bool selectLowPassReduction(const Size& full, const Size& wanted, const std::vector<Size>& levels, Size& exact,
                            Size& larger);

} // namespace Imbra

#endif
