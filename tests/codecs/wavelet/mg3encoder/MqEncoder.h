#pragma once
// The MQ arithmetic encoder of the JPEG 2000 entropy coder: its 47-state
// probability table, the 19 contexts with their initial states, and the
// encoder registers. Every coded plane is its own codeword segment: begin,
// encode its decisions, finish; finish flushes the registers and leaves off a
// last 0xFF byte, since the decoder reads ones past the end of a segment.

#include "../mg3writer/BigEndianWriter.h"

#include <array>
#include <cstdint>

namespace mg3encoder {

struct MqProbabilityState {
    std::uint16_t qe;
    std::uint8_t nextMps;
    std::uint8_t nextLps;
    std::uint8_t switchMps;
};

extern const std::array<MqProbabilityState, 47> kMqStates;

struct MqContext {
    std::uint8_t state = 0;
    std::uint8_t mps = 0;
};

// Contexts 0-8 significance, 9-13 sign, 14-16 refinement, 17 run length, 18
// uniform. Fresh contexts: 0 at state 4, 17 at 3, 18 at 46, the rest at 0, all MPS 0.
class MqContexts {
public:
    static constexpr unsigned kCount = 19;
    MqContexts();
    MqContext& operator[](unsigned i) { return m_contexts.at(i); }
    const MqContext& operator[](unsigned i) const { return m_contexts.at(i); }

private:
    std::array<MqContext, kCount> m_contexts;
};

class MqEncoder {
public:
    // Starts a segment (INITENC).
    void begin();
    void encode(unsigned bit, MqContext& context);
    // Flushes and returns the segment's bytes.
    mg3writer::Bytes finish();

private:
    void codeMps(MqContext& cx);
    void codeLps(MqContext& cx);
    void renormalise();
    void byteOut();
    void emit(std::uint32_t byte);

    std::uint32_t m_a = 0x8000;
    std::uint32_t m_c = 0;
    int m_ct = 12;
    std::uint32_t m_b = 0;    // the last byte emitted, or the byte before the segment
    bool m_started = false;   // whether m_b is a byte of the segment yet
    mg3writer::Bytes m_out;
};

} // namespace mg3encoder
