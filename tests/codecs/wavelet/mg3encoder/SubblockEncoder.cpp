/*
 * Codes one band of a subblock plane by plane and computes what a decoder gets back from it. The
 * caller takes maxMagnitude over the coded region, lets planPlanes turn it and the rules into a
 * plan, and passes that same plan to encodeBand and reconstructBand. Within encodeBand one
 * BandCoder lives for the whole band, because its state words and contexts carry over between
 * planes, which therefore have to be coded from the top down.
 */
#include "SubblockEncoder.h"

#include "CodingContexts.h"
#include "MqEncoder.h"

#include <stdexcept>

namespace mg3encoder {

namespace {

// Negating as unsigned keeps the most negative value defined: it gives 0x80000000, which
// planPlanes then rejects.
std::uint32_t magnitudeOf(std::int32_t v)
{
    return v < 0 ? std::uint32_t(0) - std::uint32_t(v) : std::uint32_t(v);
}

// Gives 0 for an input of 0 as well as 1, so callers test for zero first.
unsigned topBit(std::uint32_t v)
{
    unsigned b = 0;
    while (v >>= 1)
        ++b;
    return b;
}

// Raw decisions packed most significant bit first, the last byte padded with zeros.
class RawBits {
public:
    void put(unsigned bit)
    {
        // A new byte starts as zero, which is also what pads the last one: bits 1 0 0 1 1 1 1
        // become 0x9E.
        if (m_count % 8 == 0)
            m_bytes.push_back(0);
        if (bit)
            m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_count % 8));
        ++m_count;
    }
    mg3writer::Bytes take()
    {
        m_count = 0;
        mg3writer::Bytes out;
        out.swap(m_bytes);
        return out;
    }

private:
    mg3writer::Bytes m_bytes;
    std::size_t m_count = 0;
};

// One coding pass over the region; decisions go to the MQ encoder or the raw bits.
class BandCoder {
public:
    // The state array has a border of two words on each side, so flags can be set on neighbours of
    // edge coefficients without bounds checks. The block is held by reference and must outlive the
    // coder.
    BandCoder(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block)
        : m_coefficients(coefficients), m_stride(stride), m_block(block), m_stateStride(block.width + 4),
          m_states(std::size_t(block.height + 4) * (block.width + 4), 0)
    {
    }

    mg3writer::Bytes codePlane(unsigned plane, bool raw)
    {
        const std::uint32_t mask = std::uint32_t(1) << (31 - plane);
        m_raw = raw;
        // Each MQ plane is a codeword segment of its own, while m_contexts is left as the planes
        // before it made it.
        if (!raw)
            m_mq.begin();
        const BlockRegion& r = m_block.region;
        for (std::uint32_t y = r.y0; y <= r.y1; ++y)
            for (std::uint32_t x = r.x0; x <= r.x1; ++x)
                codeCoefficient(x, y, mask);
        return raw ? m_bits.take() : m_mq.finish();
    }

private:
    void decide(unsigned bit, unsigned context)
    {
        if (m_raw)
            m_bits.put(bit);
        else
            m_mq.encode(bit, m_contexts[context]);
    }

    void codeCoefficient(std::uint32_t x, std::uint32_t y, std::uint32_t mask)
    {
        const std::int32_t value = m_coefficients[std::ptrdiff_t(y) * m_stride + x];
        const unsigned bit = (magnitudeOf(value) & mask) ? 1 : 0;
        const std::size_t i = std::size_t(y + 2) * m_stateStride + x + 2;
        std::uint32_t& state = m_states[i];
        if (state & StateBit::Significant) {
            decide(bit, refinementContext(state));
            // Set after the context is chosen, so the first refinement of a coefficient still sees
            // the flag clear.
            state |= StateBit::Refined;
            return;
        }
        decide(bit, significanceContext(state, m_block.orientation));
        if (!bit)
            return;
        const SignContext sc = signContext(state);
        const unsigned negative = value < 0 ? 1 : 0;
        // The XOR applies in raw planes too, where only the context number goes unused: a positive
        // coefficient whose sign context has XOR 1 is written as a 1 bit.
        decide(negative ^ sc.xorBit, sc.context);
        becomeSignificant(i, negative == 0);
    }

    void becomeSignificant(std::size_t i, bool positive)
    {
        const std::size_t s = m_stateStride;
        m_states[i] |= StateBit::Significant;
        m_states[i - 1] |= StateBit::RightSignificant;
        m_states[i + 1] |= StateBit::LeftSignificant;
        m_states[i - s] |= StateBit::LowerSignificant;
        m_states[i + s] |= StateBit::UpperSignificant;
        // Coefficients that turn significant in a raw plane leave no diagonal flags, and later MQ
        // planes work from state words without them. A decoder has to skip them likewise or its
        // contexts drift from these. Side flags are named as the receiving neighbour sees them,
        // diagonal flags by the direction from this coefficient.
        if (!m_raw) {
            m_states[i - s - 1] |= StateBit::UpperLeft;
            m_states[i - s + 1] |= StateBit::UpperRight;
            m_states[i + s - 1] |= StateBit::LowerLeft;
            m_states[i + s + 1] |= StateBit::LowerRight;
        }
        if (positive) {
            m_states[i - 1] |= StateBit::RightPositive;
            m_states[i + 1] |= StateBit::LeftPositive;
            m_states[i - s] |= StateBit::LowerPositive;
            m_states[i + s] |= StateBit::UpperPositive;
        }
    }

    const std::int32_t* m_coefficients;
    std::ptrdiff_t m_stride;
    const BlockCoding& m_block;
    std::size_t m_stateStride;
    std::vector<std::uint32_t> m_states;
    MqContexts m_contexts;
    MqEncoder m_mq;
    RawBits m_bits;
    bool m_raw = false;
};

} // namespace

// The top bit fixes the first plane: 2048 is bit 11, so plane 20. With 8 planes, a top bit of 28,
// lastPlane 5 and later planes kept, first is 3, codedLast 7, decodedLast 5 and dropped 6, which
// leaves planes 3, 4, 5 and 7 present.
PlanePlan planPlanes(std::uint32_t maxMagnitude, const BandRules& rules)
{
    if (rules.planes == 0 || rules.planes > kMaxPlanes)
        throw std::invalid_argument("planes per band are 1 to 32");
    if (maxMagnitude >= 0x80000000u)
        throw std::invalid_argument("a coefficient magnitude needs more than 31 bits");
    PlanePlan plan;
    const unsigned natural = rules.planes - 1;
    // The zero test must come first, as topBit cannot tell 0 from 1. A band whose top plane lies
    // beyond the records or after the cut keeps the default plan, where first is 32.
    if (maxMagnitude == 0 || 31 - topBit(maxMagnitude) > natural || rules.lastPlane < 31 - topBit(maxMagnitude))
        return plan; // no present plane
    plan.first = 31 - topBit(maxMagnitude);
    plan.codedLast = natural;
    plan.decodedLast = natural;
    if (rules.lastPlane < natural) {
        plan.decodedLast = rules.lastPlane;
        if (rules.keepLaterPlanes)
            plan.dropped = int(rules.lastPlane) + 1;
        else
            plan.codedLast = rules.lastPlane;
    }
    return plan;
}

std::uint32_t maxMagnitude(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block)
{
    std::uint32_t m = 0;
    const BlockRegion& r = block.region;
    // A result of 0 makes planPlanes return a plan without present planes.
    if (r.empty())
        return 0;
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
        for (std::uint32_t x = r.x0; x <= r.x1; ++x) {
            const std::uint32_t v = magnitudeOf(coefficients[std::ptrdiff_t(y) * stride + x]);
            if (v > m)
                m = v;
        }
    return m;
}

std::vector<PlaneRecord> encodeBand(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block,
                                    const BandRules& rules, const PlanePlan& plan)
{
    std::vector<PlaneRecord> records(rules.planes);
    if (plan.first > plan.codedLast || block.region.empty())
        return records;
    BandCoder coder(coefficients, stride, block);
    for (unsigned p = plan.first; p <= plan.codedLast; ++p) {
        const bool raw = rules.raw && rules.raw(p);
        // The dropped plane is coded as well and its bytes discarded, because the planes after it
        // build on the significance and contexts it leaves behind.
        mg3writer::Bytes bytes = coder.codePlane(p, raw);
        if (!plan.present(p))
            continue;
        records[p].present = true;
        records[p].raw = raw;
        records[p].coded = std::move(bytes);
    }
    return records;
}

void reconstructBand(const std::int32_t* coefficients, std::ptrdiff_t stride, const BlockCoding& block,
                     const PlanePlan& plan, std::int32_t* out, std::ptrdiff_t outStride)
{
    // The output is cleared before any coefficient is read, so it must not overlap the input.
    for (std::uint32_t y = 0; y < block.height; ++y)
        for (std::uint32_t x = 0; x < block.width; ++x)
            out[std::ptrdiff_t(y) * outStride + x] = 0;
    if (!plan.decodes() || block.region.empty())
        return;
    const unsigned last = plan.decodedLast;
    const std::uint32_t kept = last == 31 ? ~std::uint32_t(0) : ~((std::uint32_t(1) << (31 - last)) - 1);
    const BlockRegion& r = block.region;
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
        for (std::uint32_t x = r.x0; x <= r.x1; ++x) {
            const std::int32_t v = coefficients[std::ptrdiff_t(y) * stride + x];
            std::uint32_t m = magnitudeOf(v) & kept;
            if (m != 0 && last != 31) {
                // With last 20 the kept bits end at 2048 and half is 1024, so 2048 becomes 3071 at
                // an even position and 3072 at an odd one. Parity counts from the block's origin
                // by its full width, not by the region or a stride. Plane 31 is excluded above
                // because the shift would be negative.
                const std::uint32_t half = std::uint32_t(1) << (30 - last);
                m += ((x + std::uint64_t(y) * block.width) % 2 == 0) ? half - 1 : half;
            }
            out[std::ptrdiff_t(y) * outStride + x] = v < 0 ? -std::int32_t(m) : std::int32_t(m);
        }
}

} // namespace mg3encoder
