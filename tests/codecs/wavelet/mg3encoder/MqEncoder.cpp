/*
 * Turns a series of binary decisions into one codeword segment by narrowing an interval: m_a holds
 * its size and m_c its base. encode sends a decision to the likely or the less likely branch,
 * which updates the context's state and renormalises when the interval drops below 0x8000; byteOut
 * then passes finished bits to emit. Call begin before the first decision and again after finish,
 * which flushes the registers but does not reset them.
 */
#include "MqEncoder.h"

#include <stdexcept>

namespace mg3encoder {

const std::array<MqProbabilityState, 47> kMqStates = {{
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
}};

MqContexts::MqContexts()
{
    m_contexts[0].state = 4;
    m_contexts[17].state = 3;
    m_contexts[18].state = 46;
}

void MqEncoder::begin()
{
    m_a = 0x8000;
    m_c = 0;
    m_ct = 12;
    m_b = 0;
    m_started = false;
    m_out.clear();
}

void MqEncoder::encode(unsigned bit, MqContext& context)
{
    if (bit == context.mps)
        codeMps(context);
    else
        codeLps(context);
}

void MqEncoder::codeMps(MqContext& cx)
{
    const MqProbabilityState& s = kMqStates[cx.state];
    m_a -= s.qe;
    if ((m_a & 0x8000) == 0) {
        // When the rest of the interval is smaller than qe, the likely symbol takes the larger
        // lower part and the base stays. From state 0 with m_a at 0x8000, 0x8000 - 0x5601 leaves
        // 0x29FF, so m_a becomes 0x5601.
        if (m_a < s.qe)
            m_a = s.qe;
        else
            m_c += s.qe;
        cx.state = s.nextMps;
        renormalise();
    } else {
        m_c += s.qe;
    }
}

void MqEncoder::codeLps(MqContext& cx)
{
    const MqProbabilityState& s = kMqStates[cx.state];
    m_a -= s.qe;
    if (m_a < s.qe)
        m_c += s.qe;
    else
        m_a = s.qe;
    if (s.switchMps)
        cx.mps = 1 - cx.mps;
    cx.state = s.nextLps;
    renormalise();
}

void MqEncoder::renormalise()
{
    do {
        m_a <<= 1;
        m_c <<= 1;
        if (--m_ct == 0)
            byteOut();
    } while ((m_a & 0x8000) == 0);
}

void MqEncoder::emit(std::uint32_t byte)
{
    // The newest byte is held back in m_b, where byteOut can still add a carry to it.
    if (m_started)
        m_out.push_back(static_cast<std::uint8_t>(m_b));
    m_b = byte;
    m_started = true;
}

void MqEncoder::byteOut()
{
    // After 0xFF the next byte takes seven new bits, leaving its top bit free for a carry.
    if (m_b == 0xFF) {
        emit(m_c >> 20);
        m_c &= 0xFFFFF;
        m_ct = 7;
        return;
    }
    if (m_c < 0x8000000) {
        emit(m_c >> 19);
        m_c &= 0x7FFFF;
        m_ct = 8;
        return;
    }
    // The carry goes into the byte emitted last; the byte before the segment
    // never receives one, since the first byte leaves after twelve shifts.
    if (!m_started)
        throw std::logic_error("carry into the byte before an MQ segment");
    ++m_b;
    if (m_b == 0xFF) {
        m_c &= 0x7FFFFFF;
        emit(m_c >> 20);
        m_c &= 0xFFFFF;
        m_ct = 7;
    } else {
        emit(m_c >> 19);
        m_c &= 0x7FFFF;
        m_ct = 8;
    }
}

mg3writer::Bytes MqEncoder::finish()
{
    const std::uint32_t temp = m_c + m_a;
    // Fills the low sixteen bits with ones, stepping back by 0x8000 if that leaves the interval:
    // base 0 with size 0x8000 gives 0x7FFF.
    m_c |= 0xFFFF;
    if (m_c >= temp)
        m_c -= 0x8000;
    m_c <<= m_ct;
    byteOut();
    // m_ct is now the 7 or 8 set by the first byteOut.
    m_c <<= m_ct;
    byteOut();
    if (m_started && m_b != 0xFF)
        m_out.push_back(static_cast<std::uint8_t>(m_b));
    mg3writer::Bytes out;
    out.swap(m_out);
    m_started = false;
    return out;
}

} // namespace mg3encoder
