/*
 * Holds the probability state table and the set-up of the arithmetic decoder, whose decision loop
 * is inline in the header. A caller runs start on each segment before decoding from it, and the
 * segment's bytes must stay in place meanwhile because only pointers are kept. Starting a segment
 * leaves the contexts adapted as they were; resetContexts is the separate call that restores them.
 */
#include "codecs/wavelet/mrsid/mg3/decode/LTMQDecoder.h"

namespace Sidkit {

// Qe, next state after an MPS and after an LPS renormalisation, MPS switch.
const LTMQDecoder::State LTMQDecoder::Table[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

void LTMQDecoder::resetContexts()
{
    for (int context = 0; context < ContextCount; ++context) {
        state_[context] = 0;
        mps_[context] = 0;
    }
    state_[0] = 4;
    state_[17] = 3;
    state_[18] = 46;
}

void LTMQDecoder::setContext(int context, uint8_t stateIndex, uint8_t mps)
{
    state_[context] = stateIndex;
    mps_[context] = mps & 1;
}

void LTMQDecoder::start(const unsigned char* data, size_t length)
{
    cursor_ = data;
    end_ = data ? data + length : data;
    // The byte before the segment counts as ordinary data.
    byte_ = 0;
    // Bytes enter at bit 8 and are shifted up into the compared upper half: 0x12 then 0x34 give
    // 0x1200, 0x123400 and finally 0x091A0000. Seven of the second byte's shifts are then used up,
    // leaving a count of 1, or 0 when the first byte was 0xFF.
    c_ = 0;
    byteIn();
    c_ <<= 8;
    byteIn();
    c_ <<= 7;
    count_ -= 7;
    a_ = 0x8000;
}

} // namespace Sidkit
