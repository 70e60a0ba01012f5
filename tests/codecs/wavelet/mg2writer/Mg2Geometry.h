#pragma once
// The shape of an MG2 wavelet decomposition: which subband has which index,
// depth, pass types and size, and the rectangle the image presents at a
// resolution level once a crop is applied.

#include "Mg2Grid.h"

#include <cstdint>
#include <vector>

namespace mg2writer {

// One subband of an L-level decomposition of a W x H image. Depth 1 is the
// finest level, depth L the coarsest; index 0 is the low-pass band of depth L,
// then per depth from L down to 1 the bands high-in-x, high-in-y and
// high-in-both (file order).
struct SubbandShape {
    int index = 0;
    int depth = 0;
    bool highX = false;
    bool highY = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
};

// Size of the low-pass node at a depth (0: the image itself).
std::uint32_t lowPassSize(std::uint32_t size, int depth);

// All 3L+1 subbands in file order.
std::vector<SubbandShape> subbandShapes(std::uint32_t width, std::uint32_t height, int levels);

// Index of the subband of a depth (1 .. L) and kind (highX, highY not both false).
int subbandIndex(int levels, int depth, bool highX, bool highY);

// The crop a file presents: a rectangle given at a resolution level.
struct Crop {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t level = 0;
};

// Size of the whole image at a level: halved (rounding up) per positive level,
// doubled per negative one.
std::int64_t imageSizeAtLevel(std::uint32_t size, int level);

// The rectangle, in the coordinates of level (level + crop level), that a file
// of size W x H with this crop presents at a level (negative levels magnify).
Rect presentedRectangle(std::uint32_t width, std::uint32_t height, const Crop& crop, int level);

} // namespace mg2writer
