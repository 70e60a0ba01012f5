#pragma once
// The irreversible 9/7 wavelet in lifting form without its scaling step:
// forward analysis of lines and images into the subbands of an MG2 file, and
// the matching synthesis. Signals are extended by whole-sample symmetry; a
// signal of one sample passes unchanged. The scaling the two K lines would do
// is carried by the subband weights instead (Mg2Quantiser.h).

#include "Mg2Geometry.h"
#include "Mg2Grid.h"

#include <vector>

namespace mg2writer {

// In place: the n samples become the ceil(n/2) low-pass values followed by
// the floor(n/2) high-pass values.
void analyseLine(std::vector<double>& line);

// In place: ceil(n/2) low-pass values followed by floor(n/2) high-pass values
// become the n samples.
void synthesiseLine(std::vector<double>& line);

// One level of 2-D analysis: rows first, then columns. The four quarters are
// returned as [low-low, high-x, high-y, high-both].
struct Quarters {
    Plane lowLow, highX, highY, highBoth;
};
Quarters analyseLevel(const Plane& plane);

// One level of 2-D synthesis: columns first, then rows, into a plane of
// width x height.
Plane synthesiseLevel(const Quarters& q, std::size_t width, std::size_t height);

// L levels of analysis: the 3L+1 subbands in file order.
std::vector<Plane> decompose(Plane plane, int levels);

// Synthesis of 3L+1 subbands (file order) of a width x height image up to a
// level: the low-pass node of that depth for level >= 0; for a negative level
// the image is synthesised further with zero detail subbands, doubling its
// size per level. No scaling is applied.
Plane recompose(const std::vector<Plane>& subbands, std::uint32_t width, std::uint32_t height, int levels,
                int level);

} // namespace mg2writer
