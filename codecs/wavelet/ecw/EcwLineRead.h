#ifndef CODECS_WAVELET_ECW_ECWLINEREAD_H
#define CODECS_WAVELET_ECW_ECWLINEREAD_H

// Output lines of a region: the decoded rows sampled to the output size and
// converted to samples, YCbCr files to RGB, with the optional texture noise
// that hides the smoothness of strongly compressed images.

#include <cstdint>

struct EcwRegion;

enum EcwLineType { EcwLineFloat = 5, EcwLineUint8 = 6, EcwLineUint16 = 7 };

// One line per requested band; 0 success, 1 failure.
int EcwReadLineBands(EcwRegion* region, void* const* lines, int outputType);
// One interleaved line of 8-bit samples in layout 1 (R,G,B), 2 (B,G,R),
// 3 (R,G,B,0) or 4 (B,G,R,0); 0 success, 1 failure.
int EcwReadLinePacked(EcwRegion* region, uint8_t* line, int layout);

// The texture noise: moves a sample above 1.0 by at most 10.
float EcwTextureNoise(uint32_t& state, float value);

#endif
