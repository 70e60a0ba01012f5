/*
 * Turns the coded bit planes of one subblock into signed coefficients in the caller's rows. decode
 * finds each band's run of planes, then walks the bands: contexts are reset once per band,
 * continueBand takes the planes from the most significant down, and pass ORs bits into the
 * destination while marking neighbours in the state words. reconstruct has to run last, because it
 * replaces sign and magnitude by two's complement, which no further pass could extend. The state
 * words are zeroed only at construction, so an object serves for one decode.
 */
#include "codecs/wavelet/mrsid/mg3/decode/SubblockDecode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3CodingContexts.h"

namespace Sidkit {

namespace {

// One past the last plane number, 31; it also stands as the first plane of a band that has none.
constexpr uint32_t NoPlane = 32;
constexpr uint32_t SignBit = 0x80000000;
constexpr uint32_t MagnitudeBits = 0x7FFFFFFF;

// The bits of a raw plane, most significant first; ones past the end.
class RawBits {
public:
    explicit RawBits(const MG3PlaneData& record) : data_(record.data.get()), bits_(uint64_t(record.length) * 8) {}
    int next()
    {
        // The length is tested before the read, so an empty record yields ones without its data
        // being touched.
        if (position_ >= bits_)
            return 1;
        // Bit 10, for example, is in byte 1, which is shifted right by 5.
        const int bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
        ++position_;
        return bit;
    }

private:
    const unsigned char* data_;
    uint64_t bits_;
    uint64_t position_ = 0;
};

} // namespace

// Visits each coefficient of the region once: a significant one gets a refinement bit, another a
// significance decision and, if that is 1, its sign. Marks are written at once, so coefficients to
// the right and below already see them in the same plane; another scan order would select other
// contexts.
template <bool Raw>
void SubblockDecode::pass(LTMQDecoder& decoder, const MG3PlaneData& record)
{
    RawBits raw(record);
    auto decide = [&](int context) { return Raw ? raw.next() : decoder.decode(context); };
    const MG3SubblockGeometry& g = geometry_;
    const ptrdiff_t stride = ptrdiff_t(stateStride());
    const uint32_t bit = mask_;
    for (uint32_t y = g.y0; y <= g.y1; ++y) {
        uint32_t* state = stateAt(band_, g.x0, y);
        uint32_t* coefficient = destination_[band_] + size_t(y) * destinationStride_ + g.x0;
        for (uint32_t x = g.x0; x <= g.x1; ++x, ++state, ++coefficient) {
            const uint32_t word = *state;
            if (word & MG3State::Significant) {
                // The context is taken from the word before Refined is set, so a coefficient's
                // first refinement can be told from the later ones.
                if (decide(mg3RefinementContext(word)))
                    *coefficient |= bit;
                *state = word | MG3State::Refined;
                continue;
            }
            if (!decide(mg3SignificanceContext(significance_, word)))
                continue;
            int xorBit;
            const int context = mg3SignContext(word, xorBit);
            const bool negative = (decide(context) ^ xorBit) != 0;
            *coefficient |= bit | (negative ? SignBit : 0);
            *state = word | MG3State::Significant;
            // Each neighbour records this coefficient from its own side: the one on the left has
            // it on its right.
            state[-1] |= MG3State::RightSignificant;
            state[1] |= MG3State::LeftSignificant;
            state[-stride] |= MG3State::LowerSignificant;
            state[stride] |= MG3State::UpperSignificant;
            if (!Raw) {
                state[-stride - 1] |= 0x1;
                state[-stride + 1] |= 0x2;
                state[stride - 1] |= 0x4;
                state[stride + 1] |= 0x8;
            }
            // Only positive signs are marked, so a neighbour flagged significant but not positive
            // is negative.
            if (!negative) {
                state[-1] |= MG3State::RightPositive;
                state[1] |= MG3State::LeftPositive;
                state[-stride] |= MG3State::LowerPositive;
                state[stride] |= MG3State::UpperPositive;
            }
        }
    }
}

bool SubblockDecode::decodePlane(LTMQDecoder& decoder, const MG3PlaneData& record)
{
    if (record.raw()) {
        pass<true>(decoder, record);
    } else {
        // Each MQ-coded plane has its own bytes, so the decoder is started anew on them; the
        // context reset is left to decode, which does it once per band.
        decoder.start(record.data.get(), record.length);
        pass<false>(decoder, record);
    }
    return true;
}

// Returns one past the last plane when all of them ran, so planes 3 to 10 give 11; if decodePlane
// returns false, the result is the plane it stopped at.
uint32_t SubblockDecode::continueBand(LTMQDecoder& decoder, const MG3PlaneData* bandRecords, uint32_t limit)
{
    const uint32_t last = std::min<uint32_t>(lastPlane_[band_], limit);
    // Plane 0 would put the mask on the sign bit, so the start is raised to at least 1.
    uint32_t plane = std::max<uint32_t>(firstPlane_[band_], 1);
    for (; plane <= last; ++plane) {
        plane_ = plane;
        mask_ = uint32_t(1) << (31 - plane);
        if (!decodePlane(decoder, bandRecords[plane]))
            break;
    }
    return plane;
}

void SubblockDecode::reconstruct()
{
    const MG3SubblockGeometry& g = geometry_;
    for (uint16_t band = 0; band < g.bands; ++band) {
        const uint32_t first = firstPlane_[band], last = lastPlane_[band];
        // The undecoded planes leave an interval of 2^(31 - last) values open;
        // its middle, dithered by position.
        const bool offset = first <= last && last != 31;
        // With last 28 the open interval has 8 values and half is 4: a magnitude of 24 stands for
        // 24 to 31 and becomes 28 at odd positions and 27 at even ones. Last 31 leaves nothing
        // open and would make the shift count negative.
        const uint64_t half = offset ? uint64_t(1) << (30 - last) : 0;
        for (uint32_t y = g.y0; y <= g.y1; ++y) {
            uint32_t* coefficient = destination_[band] + size_t(y) * destinationStride_;
            for (uint32_t x = g.x0; x <= g.x1; ++x) {
                const uint32_t word = coefficient[x];
                uint64_t magnitude = word & MagnitudeBits;
                // Zero stays zero: the coefficient never became significant, so no sign was
                // decoded that could give an offset a direction.
                if (magnitude != 0 && offset)
                    magnitude += ((x + uint64_t(y) * g.width) & 1) ? half : half - 1;
                const int64_t value = (word & SignBit) ? -int64_t(magnitude) : int64_t(magnitude);
                coefficient[x] = uint32_t(value);
            }
        }
    }
}

int SubblockDecode::decode(const MG3PlaneRecords& records, int32_t* const* destination, size_t stride)
{
    const MG3SubblockGeometry& g = geometry_;
    // The plane search below indexes the records without further checks, so a short list is
    // refused before the destination is written.
    if (records.size() < size_t(g.bands) * MG3RecordsPerBand)
        return MG3StatusInvalidRequest;
    std::vector<uint32_t*> rows(g.bands);
    for (uint16_t band = 0; band < g.bands; ++band) {
        // Coefficients are built as sign and magnitude in their 32 bits.
        rows[band] = reinterpret_cast<uint32_t*>(destination[band]);
        // pass only ORs bits in, so the rows must start at zero; this also leaves zeros outside
        // the coded region. Clearing goes row by row so that, with a stride above the width, the
        // words between rows stay untouched.
        for (uint32_t y = 0; y < g.height; ++y)
            std::memset(rows[band] + size_t(y) * stride, 0, size_t(g.width) * sizeof(uint32_t));
    }
    destination_ = rows.data();
    destinationStride_ = stride;
    for (uint16_t band = 0; band < g.bands; ++band) {
        const MG3PlaneData* planes = records.data() + size_t(band) * MG3RecordsPerBand;
        // With planes 3, 4, 5 and 7 present the range is 3 to 5, and 7, after the gap, is not
        // used. A band without planes gets 32 and 0, which the decoding loop skips.
        uint32_t first = 0;
        while (first < NoPlane && !planes[first].present())
            ++first;
        uint32_t last = first;
        while (last + 1 < NoPlane && planes[last + 1].present())
            ++last;
        firstPlane_[band] = uint8_t(first);
        lastPlane_[band] = uint8_t(first == NoPlane ? 0 : last);
    }
    plane_ = 1;
    mask_ = 0x40000000;
    band_ = 0;
    if (!g.regionEmpty()) {
        LTMQDecoder decoder;
        for (uint16_t band = 0; band < g.bands; ++band) {
            if (firstPlane_[band] <= lastPlane_[band]) {
                decoder.resetContexts();
                continueBand(decoder, records.data() + size_t(band) * MG3RecordsPerBand, NoPlane - 1);
            }
            if (band + 1 < g.bands)
                nextBand();
        }
        reconstruct();
    }
    // The row pointers live in a vector local to this call, so the member must not keep pointing
    // at them.
    destination_ = nullptr;
    return MG3StatusSuccess;
}

} // namespace Sidkit
