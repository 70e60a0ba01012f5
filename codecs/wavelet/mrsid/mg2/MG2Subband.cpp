/*
 * Works out which part of each subband a strip needs and links those parts into a tree. buildTree
 * makes the root, then calls addChildren level by level, going down only through the low-low
 * child. Regions, sizes and weights are derived from the parent's, and the constructor checks each
 * region, so a bad one at any depth throws and the partial tree is freed with its root. Parents
 * own their children, while children point back with a plain pointer, so a child must not outlive
 * its parent.
 */
#include "codecs/wavelet/mrsid/mg2/MG2Subband.h"

#include <algorithm>

#include "codecs/wavelet/mrsid/mg2/MG2Levels.h"

namespace Sidkit {

namespace {

// The first factor is about the square of the second, so a low-low child weighs about what
// rootWeight gives for its level. The other two multiply to about 1, so a child high in one
// direction only keeps about its parent's weight.
constexpr double RootWeightPerLevel = 1.3215904235839844;
constexpr double LowPassWeight = 1.1496044397354126;
constexpr double HighPassWeight = 0.8698644206960049;

// Plain division truncates towards zero, which is wrong for the negative positions near the left
// edge: floorHalf(-3) is -2, not -1.
int64_t floorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
int64_t ceilHalf(int64_t v) { return -floorHalf(-v); }

// The samples of a child that the lifting of [start, end] of its parent
// reads, widened to at least five and cut to the child.
void childRange(int64_t start, int64_t end, bool high, int64_t childSize, int64_t& childStart, int64_t& childEnd)
{
    // For a parent range of 10 to 20 the low child gives 4 to 11 and the high child 3 to 11.
    const int64_t lo = -3, hi = high ? 5 : 3;
    childStart = ceilHalf(start - hi);
    childEnd = std::max(floorHalf(end - lo), childStart + 4);
    // Cutting comes after widening, so fewer than five samples can remain at an edge: the parent
    // range 0 to 0 gives the low child -1 to 3, cut to 0 to 3. A child of size 0 ends at -1, which
    // checkRegion refuses.
    childStart = std::max<int64_t>(childStart, 0);
    childEnd = std::min(childEnd, childSize - 1);
}

void checkRegion(const MG2Rect& region, int64_t width, int64_t height)
{
    if (region.x0 < 0 || region.y0 < 0 || region.x1 >= width || region.y1 >= height || region.x1 < region.x0 ||
        region.y1 < region.y0)
        throw LTUtilException(MG2StatusRegionOutsideNode);
}

} // namespace

MG2Subband::MG2Subband(int level, int64_t fullWidth, int64_t fullHeight, float weight, const MG2Rect& region,
                       MG2Subband* parent)
    : level_(level), fullWidth_(fullWidth), fullHeight_(fullHeight), weight_(weight), region_(region), parent_(parent)
{
    checkRegion(region, fullWidth, fullHeight);
}

float MG2Subband::rootWeight(int level)
{
    if (level >= 0) {
        float weight = 1.0f;
        for (int i = 0; i < level; ++i)
            weight = float(double(weight) * RootWeightPerLevel);
        return weight;
    }
    // Squaring takes one step per bit of the exponent: level -3 multiplies base by its square,
    // about 2.308, and returns about 0.433.
    float power = 1.0f, base = float(RootWeightPerLevel);
    for (int e = -level; e > 0; e >>= 1) {
        if (e & 1)
            power *= base;
        base *= base;
    }
    return float(1.0 / double(power));
}

std::unique_ptr<MG2Subband> MG2Subband::buildTree(const MG2Rect& region, int level, uint32_t width, uint32_t height,
                                                  uint32_t levels)
{
    // The comparison is signed on purpose: against an unsigned levels, a level of -1 would turn
    // into a huge number and be refused.
    if (level > int64_t(levels))
        throw LTUtilException(MG2StatusLevelTooDeep);
    const int64_t rootWidth = mg2SizeAtLevel(width, level), rootHeight = mg2SizeAtLevel(height, level);
    if (rootWidth > MG2LargestSize || rootHeight > MG2LargestSize)
        throw LTUtilException(MG2StatusRegionOutsideNode);
    std::unique_ptr<MG2Subband> root(new MG2Subband(level, rootWidth, rootHeight, rootWeight(level), region, nullptr));
    // Leaves in the file's order: each level adds its three high-pass
    // children, from the deepest level up.
    MG2Subband* node = root.get();
    // When level equals levels the loop does not run, and the root itself is leaf 0.
    while (node->level_ < int64_t(levels)) {
        node->addChildren(levels);
        node = node->child(0, 0);
    }
    node->leafIndex_ = 0;
    return root;
}

void MG2Subband::addChildren(uint32_t levels)
{
    const int childLevel = level_ + 1;
    for (int xBand = 0; xBand < 2; ++xBand)
        for (int yBand = 0; yBand < 2; ++yBand) {
            // An odd size gives its extra sample to the low-pass side: 5 splits into 3 and 2.
            const int64_t width = xBand ? fullWidth_ / 2 : (fullWidth_ + 1) / 2;
            const int64_t height = yBand ? fullHeight_ / 2 : (fullHeight_ + 1) / 2;
            MG2Rect region;
            // The x range depends only on xBand, so children sharing an x band cover the same
            // columns, as mg2SynthesiseNode demands.
            childRange(region_.x0, region_.x1, xBand == 1, width, region.x0, region.x1);
            childRange(region_.y0, region_.y1, yBand == 1, height, region.y0, region.y1);
            const float weight = float(double(weight_) * (xBand ? HighPassWeight : LowPassWeight) *
                                       (yBand ? HighPassWeight : LowPassWeight));
            children_[size_t(xBand)][size_t(yBand)].reset(
                new MG2Subband(childLevel, width, height, weight, region, this));
        }
    // The high-pass children are leaves: [high x, low y], [low x, high y],
    // [high x, high y] of this level follow the 3 (levels - childLevel)
    // leaves of the levels below it and the deepest low-low one.
    const uint32_t first = 1 + 3 * uint32_t(int64_t(levels) - childLevel);
    // With three levels, childLevel 3 numbers its leaves 1 to 3, childLevel 2 has 4 to 6 and
    // childLevel 1 has 7 to 9.
    children_[1][0]->leafIndex_ = first;
    children_[0][1]->leafIndex_ = first + 1;
    children_[1][1]->leafIndex_ = first + 2;
}

uint64_t MG2Subband::treeBytes(uint32_t bands) const
{
    const uint64_t values = uint64_t(region_.width()) * uint64_t(region_.height());
    // Dividing the limit tests for overflow without causing it, and the max avoids dividing by
    // zero bands.
    uint64_t bytes = values > UINT64_MAX / sizeof(float) / std::max<uint64_t>(bands, 1)
                         ? UINT64_MAX
                         : values * sizeof(float) * bands;
    for (const auto& column : children_)
        for (const auto& node : column)
            if (node)
                bytes = std::min(UINT64_MAX - bytes, node->treeBytes(bands)) + bytes;
    return bytes;
}

// Pointers and references to the children dangle afterwards. isLeaf() then returns true, though
// leafIndex_ stays NotALeaf.
void MG2Subband::dropChildren()
{
    for (auto& column : children_)
        for (auto& node : column)
            node.reset();
}

} // namespace Sidkit
