#ifndef CODECS_WAVELET_MRSID_MG2_MG2DECODER_H
#define CODECS_WAVELET_MRSID_MG2_MG2DECODER_H

// Decodes a rectangle of an MG2 image at a resolution level into kit
// samples, one strip after another. Each strip builds its node tree, fills
// the leaves from the file and synthesises the tree up to its root, whose
// colour planes become the strip's samples. The next strip's tree is built
// with the current one: the rows their leaves share are copied over before
// the current tree is synthesised, and only the rows below them are read
// from the file, continuing each code-block where it stopped; so every
// coefficient is decoded once per pass.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg2/MG2DBInfo.h"
#include "codecs/wavelet/mrsid/mg2/MG2LeafLoader.h"
#include "codecs/wavelet/mrsid/mg2/MG2Subband.h"
#include "platform/sidkit/KitDelegates.h"
#include "platform/sidkit/KitSceneBuffer.h"

namespace Sidkit {

class MG2Decoder {
public:
    // Both are borrowed; the delegate may be null.
    MG2Decoder(MG2DBInfo& database, KitInterruptDelegate* interrupt);

    // Starts a pass over the rectangle (in the coordinates of the image at
    // level; negative levels magnify), clipped to the image, in strips of
    // stripHeight rows (at least 1). Drops what a previous pass left.
    int begin(const MG2Rect& rectangle, int level, uint32_t stripHeight);
    // Decodes the next strip into the first rows and columns of the buffer
    // (its data type chooses 8 or 16-bit or float samples). A strip that
    // fails stays the next one. 8 when the planes of the strip's tree and
    // the next one's would pass the kit's memory budget.
    int strip(KitSceneBuffer& buffer);
    int end();
    // May be null.
    void setInterruptDelegate(KitInterruptDelegate* interrupt)
    {
        interrupt_ = interrupt;
        loader_.setInterruptDelegate(interrupt);
    }

    uint32_t stripCount() const { return stripCount_; }
    uint32_t stripIndex() const { return stripIndex_; }
    const MG2Rect& clippedRectangle() const { return clipped_; }
    // The rows of a strip of the pass.
    MG2Rect stripRectangle(uint32_t index) const;

private:
    void dropPass();
    // The conversion's status; decoding failures are thrown.
    int decodeStrip(KitSceneBuffer& buffer);
    std::unique_ptr<MG2Subband> tree(const MG2Rect& rectangle, uint64_t alongside);
    std::unique_ptr<MG2Subband> loadedTree(const MG2Rect& rectangle);
    void prepareNextTree(const MG2Rect& rectangle);
    void synthesise(MG2Subband& node);

    MG2DBInfo& database_;
    KitInterruptDelegate* interrupt_;
    MG2LeafLoader loader_;
    uint32_t stripIndex_ = 0;
    uint32_t stripCount_ = 0;
    uint32_t stripHeight_ = 1;
    int level_ = 0;
    MG2Rect clipped_;
    bool locked_ = false;
    std::unique_ptr<MG2Subband> current_;
    std::unique_ptr<MG2Subband> next_;
};

} // namespace Sidkit

#endif
