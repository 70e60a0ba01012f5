#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_LTMQDECODER_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_LTMQDECODER_H

// The MQ arithmetic decoder of the wavelet image-coding standard (its
// probability table, exchanges and renormalisation), as MG3 planes use it:
// each plane is a codeword segment of its own, no marker is recognised (a
// byte above 0x8F after 0xFF is data), and past the end of the segment the
// decoder reads ones. 19 contexts: 0 starts at state 4, 1 to 16 at 0, 17 at
// 3 and 18 at 46, all with MPS 0.

#include <cstddef>
#include <cstdint>

namespace Sidkit {

class LTMQDecoder {
public:
    static constexpr int ContextCount = 19;

    LTMQDecoder() { resetContexts(); }

    // Every context back to its initial state.
    void resetContexts();
    void setContext(int context, uint8_t stateIndex, uint8_t mps);
    // INITDEC on a segment (length 0 is allowed: all ones).
    void start(const unsigned char* data, size_t length);
    // One decision in a context.
    int decode(int context)
    {
        const uint8_t index = state_[context];
        const uint32_t qe = Table[index].qe;
        int decision;
        a_ -= qe;
        if ((c_ >> 16) < qe) {
            // The lower sub-interval: the LPS unless the intervals were exchanged.
            if (a_ < qe) {
                decision = mps_[context];
                state_[context] = Table[index].nextMps;
            } else {
                decision = 1 - mps_[context];
                if (Table[index].switchMps)
                    mps_[context] = uint8_t(1 - mps_[context]);
                state_[context] = Table[index].nextLps;
            }
            a_ = qe;
            renormalize();
        } else {
            c_ -= qe << 16;
            if (a_ & 0x8000)
                return mps_[context];
            if (a_ < qe) {
                decision = 1 - mps_[context];
                if (Table[index].switchMps)
                    mps_[context] = uint8_t(1 - mps_[context]);
                state_[context] = Table[index].nextLps;
            } else {
                decision = mps_[context];
                state_[context] = Table[index].nextMps;
            }
            renormalize();
        }
        return decision;
    }

private:
    struct State {
        uint16_t qe;
        uint8_t nextMps;
        uint8_t nextLps;
        uint8_t switchMps;
    };
    static const State Table[47];

    void byteIn()
    {
        const unsigned previous = byte_;
        // Past the end: ones (0x7F after 0xFF, whose top bit would be a carry).
        byte_ = cursor_ < end_ ? *cursor_++ : (previous == 0xFF ? 0x7F : 0xFF);
        if (previous == 0xFF) {
            c_ += uint32_t(byte_) << 9;
            count_ = 7;
        } else {
            c_ += uint32_t(byte_) << 8;
            count_ = 8;
        }
    }
    void renormalize()
    {
        do {
            if (count_ == 0)
                byteIn();
            a_ <<= 1;
            c_ <<= 1;
            --count_;
        } while (!(a_ & 0x8000));
    }

    uint32_t a_ = 0x8000;
    uint32_t c_ = 0;
    int count_ = 0;
    unsigned byte_ = 0;
    const unsigned char* cursor_ = nullptr;
    const unsigned char* end_ = nullptr;
    uint8_t state_[ContextCount];
    uint8_t mps_[ContextCount];
};

} // namespace Sidkit

#endif
