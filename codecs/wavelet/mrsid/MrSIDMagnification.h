#ifndef CODECS_WAVELET_MRSID_MRSIDMAGNIFICATION_H
#define CODECS_WAVELET_MRSID_MRSIDMAGNIFICATION_H

// The resolution level a magnification stands for: round(-log2(m)), halves
// rounded up, so 1 is level 0, 1/2 level 1 and 2 level -1.

namespace Sidkit {

// False for magnifications that are not positive and finite, or whose level
// lies beyond -31 .. 1024.
bool mrsidLevelOfMagnification(double magnification, int& level);

} // namespace Sidkit

#endif
