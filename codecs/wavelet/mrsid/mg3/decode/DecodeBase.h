#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_DECODEBASE_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_DECODEBASE_H

// The inverse wavelet pipe's source of subband data. Per subband it keeps
// one decoded strip: a row of subblocks (B rows of coefficients) over the
// columns last asked for. A request for a row outside it decodes the
// subblocks of the row's strip (reading their planes through the plane-store
// client) and runs the image's colour lifting over the strip.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3ColorTransform.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"

namespace Sidkit {

struct MG3ImageInfo;
class MG3PlaneStoreClient;
class KitInterruptDelegate;

// Columns first .. last and rows first .. last of one subband, D bands of
// coefficients, rows contiguous.
struct MG3SubbandStrip {
    uint16_t bands = 0;
    uint32_t firstColumn = 0;
    uint32_t lastColumn = 0;
    uint32_t firstRow = 0;
    uint32_t lastRow = 0;
    std::vector<int32_t> coefficients;
    std::vector<int32_t*> bandStarts;

    size_t columns() const { return size_t(lastColumn) - firstColumn + 1; }
    size_t rows() const { return size_t(lastRow) - firstRow + 1; }
};

struct MG3ColorTransformInfo {
    MG3ColorLifting lifting = MG3ColorLifting::None;
    bool apply = false;
};

struct MG3SubbandCache {
    std::vector<std::unique_ptr<MG3SubbandStrip>> strips;
    MG3ColorTransformInfo color;
};

class DecodeBase {
public:
    // info, client and the interrupt delegate (null for none) are borrowed.
    DecodeBase(const MG3ImageInfo& info, MG3PlaneStoreClient& client, KitInterruptDelegate* interrupt);
    virtual ~DecodeBase();
    DecodeBase(const DecodeBase&) = delete;
    DecodeBase& operator=(const DecodeBase&) = delete;

    // Points rows[b] at column c0 of row r of the subband's strip of band b,
    // valid until a request for the subband falls outside that strip. A
    // subband beyond the image's leaves rows as they are (0); a row or
    // column outside the subband is 2009.
    int subbandRow(const int32_t** rows, uint32_t subband, uint32_t row, uint32_t c0, uint32_t c1);
    // Forgets every decoded strip.
    void dropCache();
    // The delegate asked after every subblock (null for none); the stage's
    // current one, set again for every scene.
    void setInterruptDelegate(KitInterruptDelegate* interrupt) { interrupt_ = interrupt; }

    const MG3ImageInfo& imageInfo() const { return info_; }

private:
    int decodeStrip(MG3SubbandStrip& strip, uint32_t subband);
    int decodeSubblock(MG3SubbandStrip& strip, uint32_t subband, uint32_t index);

    std::unique_ptr<MG3SubbandCache> cache_;
    const MG3ImageInfo& info_;
    KitInterruptDelegate* interrupt_;
    MG3PlaneStoreClient& client_;
    // Reused for every subblock: its plane records and an edge block's coefficients.
    MG3PlaneRecords records_;
    std::vector<int32_t> edgeBlock_;
};

} // namespace Sidkit

#endif
