#ifndef CODECS_WAVELET_MRSID_MG2_MG2SUBBAND_H
#define CODECS_WAVELET_MRSID_MG2_MG2SUBBAND_H

// The node tree a strip of an MG2 image decodes through. It mirrors the
// wavelet decomposition below the decoding level but covers only what the
// strip needs: the root is the image at that level over the strip's
// rectangle, every node above the file's last level has four children
// ([x band][y band], 0 low-pass, 1 high-pass) whose regions hold what the
// inverse 9/7 lifting of the node's region reads, and only the low-low
// child goes deeper. The leaves are the file's subbands, numbered in the
// file's order: 0 the deepest low-low node, then per level from the
// deepest up the children high in x, high in y and high in both; leaves of
// levels above 1 (magnified decodes) get numbers past the file's 3L + 1.

#include <array>
#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg2/Array2D.h"
#include "codecs/wavelet/mrsid/mg2/MG2Rect.h"

namespace Sidkit {

class MG2Subband : public Array2D<float> {
public:
    static constexpr uint32_t NotALeaf = UINT32_MAX;

    // The tree of region (in the coordinates of the image at level) for a
    // width x height image of levels levels. Throws LTUtilException: 8009
    // for a level deeper than levels, 8008 for a region outside a node (an
    // inverted one, or one of a node without samples: a node of width or
    // height 1 above the last level has empty high-pass children), and for
    // an image past 31 bits at a negative level.
    static std::unique_ptr<MG2Subband> buildTree(const MG2Rect& region, int level, uint32_t width, uint32_t height,
                                                 uint32_t levels);

    uint32_t leafIndex() const { return leafIndex_; }
    int level() const { return level_; }
    // The level of the tree's root: the level decoded.
    int treeLevel() const { return parent_ ? parent_->treeLevel() : level_; }
    int64_t fullWidth() const { return fullWidth_; }
    int64_t fullHeight() const { return fullHeight_; }
    float weight() const { return weight_; }
    const MG2Rect& region() const { return region_; }
    bool isLeaf() const { return !children_[0][0]; }
    // xBand, yBand: 0 low-pass, 1 high-pass.
    MG2Subband* child(int xBand, int yBand) const { return children_[size_t(xBand)][size_t(yBand)].get(); }
    MG2Subband* parent() const { return parent_; }
    // The bytes the planes of every node of the tree take at most, for so
    // many bands (saturating at UINT64_MAX).
    uint64_t treeBytes(uint32_t bands) const;
    // Drops the children (after the node has been synthesised from them).
    void dropChildren();

    // The weight of the root of a level's tree: 1.3215904^level, rounded to
    // single precision after each factor (by binary powers for negative
    // levels, then the reciprocal).
    static float rootWeight(int level);

private:
    MG2Subband(int level, int64_t fullWidth, int64_t fullHeight, float weight, const MG2Rect& region,
               MG2Subband* parent);
    void addChildren(uint32_t levels);

    uint32_t leafIndex_ = NotALeaf;
    int level_;
    int64_t fullWidth_;
    int64_t fullHeight_;
    float weight_;
    MG2Rect region_;
    std::array<std::array<std::unique_ptr<MG2Subband>, 2>, 2> children_;
    MG2Subband* parent_;
};

} // namespace Sidkit

#endif
