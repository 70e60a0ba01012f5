#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3SUBBLOCKITER_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3SUBBLOCKITER_H

// Walks the subblocks of an MG3 image in the order its planes are stored:
// subband order (code 5: subband 0, 1, ... and within each subband row by
// row) or pipe order (code 1, see OrderingPipe). The key names the current
// subblock (band and plane 0) and is none once the order is exhausted.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneKey.h"
#include "codecs/wavelet/mrsid/mg3/decode/OrderingPipe.h"

namespace Sidkit {

struct MG3ImageInfo;

class MG3SubblockIter {
public:
    static constexpr uint32_t PipeOrder = 1;
    static constexpr uint32_t SubbandOrder = 5;

    virtual ~MG3SubblockIter() = default;

    // False when the order cannot be built for the image.
    virtual bool init(const MG3ImageInfo& info) = 0;
    // Stands on the first subblock; its index, or -1 (key none) when the
    // image has no subblock.
    virtual int64_t start() = 0;
    // Moves n subblocks on; the new index, or -1 (key none) past the last.
    virtual int64_t advance(uint64_t n) = 0;

    const MG3PlaneKey& key() const { return key_; }

protected:
    int64_t stand(uint32_t subband, uint32_t index)
    {
        key_ = MG3PlaneKey{index, 0, uint8_t(subband), 0};
        return index;
    }
    int64_t exhausted()
    {
        key_ = MG3PlaneKey::none();
        return -1;
    }

private:
    MG3PlaneKey key_ = MG3PlaneKey::none();
};

// Subband order.
template <int Variant>
class SBCPSubblockIter : public MG3SubblockIter {
public:
    bool init(const MG3ImageInfo& info) override;
    int64_t start() override;
    int64_t advance(uint64_t n) override;

private:
    std::vector<uint64_t> counts_; // subblocks per subband
    uint32_t subband_ = 0;
    uint64_t index_ = 0;
};

extern template class SBCPSubblockIter<0>;

class PipeSubblockIter : public MG3SubblockIter {
public:
    bool init(const MG3ImageInfo& info) override;
    int64_t start() override;
    int64_t advance(uint64_t n) override;

private:
    int64_t standAt(uint64_t position);

    std::unique_ptr<OrderingPipe> ordering_;
    uint64_t position_ = 0;
};

// Null for an order code other than 1 and 5.
std::unique_ptr<MG3SubblockIter> createSubblockIter(uint32_t orderCode);

} // namespace Sidkit

#endif
