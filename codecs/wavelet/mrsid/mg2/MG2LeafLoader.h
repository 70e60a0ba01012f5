#ifndef CODECS_WAVELET_MRSID_MG2_MG2LEAFLOADER_H
#define CODECS_WAVELET_MRSID_MG2_MG2LEAFLOADER_H

// Fills the leaves of a strip's node tree from the file: for each block of
// the leaf's subband under the wanted rows, each colour band the block
// holds, and each of its code-blocks that meets them, the code-block is
// decoded (resuming where the previous strip stopped), dequantised with
// the effective step t = ((1 / P) / w) x s (P = 1.5133282^level, w the
// leaf's weight, s the band's step), dithered in band 0 when the image is,
// and copied into the leaf. Leaves without a subband in the file stay 0.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2CodeBlockDecoder.h"
#include "codecs/wavelet/mrsid/mg2/MG2DBInfo.h"
#include "codecs/wavelet/mrsid/mg2/MG2Subband.h"
#include "platform/sidkit/KitDelegates.h"

namespace Sidkit {

class MG2LeafLoader {
public:
    MG2LeafLoader(MG2DBInfo& database, KitInterruptDelegate* interrupt) : database_(database), interrupt_(interrupt) {}

    // The effective step of a band step for a leaf's weight when the image
    // is decoded at level.
    static float effectiveStep(float step, float weight, int level);

    // Allocates the leaf's planes over its region (zeros) and loads rows.
    // Throws LTUtilException with the layout's and the decoding's statuses,
    // 8040 when the interrupt delegate answers true before or after a
    // code-block.
    void load(MG2Subband& leaf, const MG2Rect& rows);
    // Loads rows (inside the leaf's region) into the leaf's existing planes.
    void loadRows(MG2Subband& leaf, const MG2Rect& rows);

    void setInterruptDelegate(KitInterruptDelegate* interrupt) { interrupt_ = interrupt; }
    // Forgets where every code-block stopped (a new pass).
    void clear() { states_.clear(); }

private:
    struct Key {
        uint32_t band;
        uint32_t block;
        uint32_t subband;
        uint64_t codeBlock;
        bool operator==(const Key& other) const
        {
            return band == other.band && block == other.block && subband == other.subband &&
                   codeBlock == other.codeBlock;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };

    void checkInterrupt() const;
    void loadBand(MG2Subband& leaf, MG2SubbandInfo& subband, const MG2Block& block, uint32_t bandIndex,
                  const MG2Rect& rows);

    MG2DBInfo& database_;
    KitInterruptDelegate* interrupt_;
    std::unordered_map<Key, MG2ResumeState, KeyHash> states_;
    std::vector<uint32_t> blocks_;
    std::vector<int32_t> coefficients_;
};

} // namespace Sidkit

#endif
