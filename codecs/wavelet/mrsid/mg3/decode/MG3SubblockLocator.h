#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3SUBBLOCKLOCATOR_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3SUBBLOCKLOCATOR_H

// Which subblocks of an MG3 image a region needs, for tools that pick
// subblocks by region: does a subblock meet the region, does it straddle its
// edge, and what share of the energy it reconstructs falls inside. The
// region is given per subband; a level range limits the subbands taken.
//
// Subband s belongs to level c = (s + 3) / 4 (1 the coarsest, L the
// finest; 0 for subband 0). Its details first appear at resolution level
// L - c; a residual band (s mod 4 = 1) is already part of the low-pass
// input one level coarser, at L - c + 1, and subband 0 at L.

#include <cstdint>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneKey.h"

namespace Sidkit {

struct MG3ImageInfo;

class MG3SubblockLocator {
public:
    // The image information is borrowed and must carry its subband table.
    explicit MG3SubblockLocator(const MG3ImageInfo& info);
    virtual ~MG3SubblockLocator() = default;
    MG3SubblockLocator(const MG3SubblockLocator&) = delete;
    MG3SubblockLocator& operator=(const MG3SubblockLocator&) = delete;

    virtual bool meets(const MG3PlaneKey& key) const = 0;
    virtual bool straddles(const MG3PlaneKey& key) const = 0;
    virtual float weight(const MG3PlaneKey& key) const = 0;
    // Kept in its place among the queries; it answers 0.
    virtual int reserved(const MG3PlaneKey& key) const = 0;
    // For each band, columns x0..x1 of rows y0..y1 of a buffer the size of
    // the key's subblock (rows as wide as the block) from source to
    // destination at the same offsets; the part outside the block is left.
    virtual void copyRegion(const MG3PlaneKey& key, const int32_t* const* source, int32_t* const* destination,
                            uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const = 0;

    // Full resolution, initially the whole image.
    const MG3Rect& imageRect() const { return imageRect_; }
    void setImageRect(const MG3Rect& rect) { imageRect_ = rect; }
    // Resolution levels low..high, initially 0..L. With high = L a subband
    // is taken when its level is at least low, otherwise when it lies in
    // low .. high - 1.
    void setLevelRange(unsigned low, unsigned high);
    unsigned lowLevel() const { return low_; }
    unsigned highLevel() const { return high_; }

    // The resolution level at which subband s first takes part.
    unsigned subbandLevel(uint32_t subband) const;
    bool inRange(uint32_t subband) const;
    // Synthesis steps from the subband's coefficients up to full resolution.
    unsigned synthesisLevel(uint32_t subband) const;

protected:
    const MG3ImageInfo& info() const { return info_; }
    // The key names a subband and a subblock that the image has.
    bool validKey(const MG3PlaneKey& key) const;
    // The subblock's coefficients in subband coordinates (clipped at the
    // subband's edges).
    MG3Rect blockRect(const MG3PlaneKey& key) const;

private:
    const MG3ImageInfo& info_;
    MG3Rect imageRect_;
    unsigned low_ = 0;
    unsigned high_ = 0;
};

// The locator for one rectangle per subband, in subband coordinates; the
// rectangles start empty and are the user's to set.
class MG3SubblockRectLocator : public MG3SubblockLocator {
public:
    explicit MG3SubblockRectLocator(const MG3ImageInfo& info);

    // In range and some coefficient of the block lies in the subband's
    // rectangle.
    bool meets(const MG3PlaneKey& key) const override;
    // Meets the rectangle without lying wholly inside it.
    bool straddles(const MG3PlaneKey& key) const override;
    // The share of the block's reconstruction energy inside the rectangle,
    // horizontal share times vertical share. The rectangle covers the output
    // samples whose coefficients it holds (coefficient k of level v those
    // from k * 2^v to (k + 1) * 2^v - 1), reaching the image's edge where it
    // holds a subband's last coefficient.
    float weight(const MG3PlaneKey& key) const override;
    int reserved(const MG3PlaneKey& key) const override;
    void copyRegion(const MG3PlaneKey& key, const int32_t* const* source, int32_t* const* destination, uint32_t x0,
                    uint32_t y0, uint32_t x1, uint32_t y1) const override;

    const MG3Rect& subbandRect(uint32_t subband) const { return rects_.at(subband); }
    void setSubbandRect(uint32_t subband, const MG3Rect& rect) { rects_.at(subband) = rect; }
    // Sets every subband's rectangle to the coefficients whose output
    // samples (as weight counts them) meet the image rectangle: its edges
    // divided by 2^v, rounding down, within the subband.
    void setRectsFromImageRect();

private:
    std::vector<MG3Rect> rects_;
};

} // namespace Sidkit

#endif
