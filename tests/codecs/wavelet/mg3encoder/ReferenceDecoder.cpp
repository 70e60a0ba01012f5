/*
 * Rebuilds sample planes from the bytes of an EncodedImage. decodeImage calls decodeSubbands,
 * which has readPlaneData split the planeset payload into PlaneRecords and decodeBand turn the
 * records of one block and band into signed coefficients; decodeImage then undoes the colour
 * transform and the wavelet levels. The subblock sequence ties the steps together: records are
 * stored by position in it, so reader and decoder must derive it from the same layout and order.
 * MqDecoder shares the probability table and the contexts' initial states with the encoder.
 */
#include "ReferenceDecoder.h"

#include "CodedRegion.h"
#include "CodingContexts.h"
#include "MqEncoder.h"
#include "SubbandLayout.h"

#include <algorithm>
#include <stdexcept>

namespace mg3encoder {
namespace reference {

MqDecoder::MqDecoder(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length)
{
    for (int i = 0; i < 15; ++i) {
        // The bit is fetched in a statement of its own because nextBit may add a carry to m_c,
        // which has to happen before the shift.
        const unsigned bit = nextBit();
        m_c = (m_c << 1) | bit;
    }
}

unsigned MqDecoder::nextBit()
{
    if (m_bitsLeft == 0) {
        // Past the end the bytes alternate between 0xFF and 0x7F; as the byte after 0xFF yields
        // seven bits, this reads as an endless row of ones with no carry.
        const std::uint32_t b = m_position < m_length ? m_data[m_position++] : (m_afterFF ? 0x7F : 0xFF);
        if (m_afterFF) {
            m_c += b >> 7; // the top bit of a byte after 0xFF is a carry
            m_bitsLeft = 7;
        } else {
            m_bitsLeft = 8;
        }
        m_afterFF = b == 0xFF;
        m_byte = b;
    }
    --m_bitsLeft;
    return (m_byte >> m_bitsLeft) & 1;
}

void MqDecoder::renormalise()
{
    do {
        m_a <<= 1;
        const unsigned bit = nextBit();
        m_c = (m_c << 1) | bit;
    } while ((m_a & 0x8000) == 0);
}

// Mirrors the encoder: the lower qe of the interval belongs to the less likely symbol, unless the
// rest is smaller than qe, when the two swap roles. m_c is the distance of the code from the
// interval's base, so the upper part is entered by subtracting qe.
unsigned MqDecoder::decode(MqContext& cx)
{
    const MqProbabilityState& s = kMqStates[cx.state];
    unsigned d;
    m_a -= s.qe;
    if (m_c < s.qe) {
        if (m_a < s.qe) {
            d = cx.mps;
            cx.state = s.nextMps;
        } else {
            d = 1 - cx.mps;
            if (s.switchMps)
                cx.mps = 1 - cx.mps;
            cx.state = s.nextLps;
        }
        m_a = s.qe;
        renormalise();
        return d;
    }
    m_c -= s.qe;
    if (m_a & 0x8000)
        return cx.mps;
    if (m_a < s.qe) {
        d = 1 - cx.mps;
        if (s.switchMps)
            cx.mps = 1 - cx.mps;
        cx.state = s.nextLps;
    } else {
        d = cx.mps;
        cx.state = s.nextMps;
    }
    renormalise();
    return d;
}

// Decodes the planes of one block and band into signed values. Plane p supplies bit 31 - p, and
// bit 31 of the working value holds the sign. Each plane is scanned row by row over the coded
// region: samples already significant get a refinement decision, the others a significance
// decision followed by a sign when it is 1. Samples outside the region stay 0.
std::vector<std::int32_t> decodeBand(const std::vector<PlaneRecord>& records, const BlockCoding& block)
{
    const std::uint32_t w = block.width, h = block.height;
    std::vector<std::uint32_t> value(std::size_t(w) * h, 0); // sign-magnitude
    // Two spare cells on each side let the neighbour updates below run at the block's edges
    // without bounds tests.
    const std::size_t stride = w + 4;
    std::vector<std::uint32_t> state((h + 4) * stride, 0);
    auto present = [&](unsigned p) { return p < records.size() && records[p].present; };
    unsigned first = 32;
    for (unsigned p = 0; p < 32; ++p)
        if (present(p)) {
            first = p;
            break;
        }
    // last ends the unbroken run that starts at first: with planes 3, 4 and 6 present it is 4, and
    // plane 6 is not decoded.
    unsigned last = 31;
    for (unsigned p = first; p < 32; ++p)
        if (!present(p)) {
            last = p - 1;
            break;
        }
    const BlockRegion& r = block.region;
    if (first <= last && !r.empty()) {
        // The contexts live as long as the band and keep adapting from plane to plane, while each
        // plane gets a new MqDecoder for its own segment.
        MqContexts contexts;
        // Plane 0 would land on the sign bit, so decoding starts at plane 1 at the earliest.
        for (unsigned p = std::max(first, 1u); p <= last; ++p) {
            const PlaneRecord& rec = records[p];
            const std::uint32_t mask = std::uint32_t(1) << (31 - p);
            MqDecoder mq(rec.coded.data(), rec.coded.size());
            std::size_t rawBit = 0;
            auto decision = [&](unsigned context) -> unsigned {
                if (!rec.raw)
                    return mq.decode(contexts[context]);
                // Raw planes store one decision per bit, highest bit first, and ignore the
                // context; bits past the end read as 0.
                const std::size_t byte = rawBit / 8, shift = 7 - rawBit % 8;
                ++rawBit;
                return byte < rec.coded.size() ? (rec.coded[byte] >> shift) & 1 : 0;
            };
            for (std::uint32_t y = r.y0; y <= r.y1; ++y)
                for (std::uint32_t x = r.x0; x <= r.x1; ++x) {
                    std::uint32_t& v = value[std::size_t(y) * w + x];
                    const std::size_t i = (y + 2) * stride + x + 2;
                    if (state[i] & 0x2000) {
                        const unsigned bit = decision(refinementContext(state[i]));
                        state[i] |= 0x1000;
                        if (bit)
                            v |= mask;
                        continue;
                    }
                    if (!decision(significanceContext(state[i], block.orientation)))
                        continue;
                    v |= mask;
                    const SignContext sc = signContext(state[i]);
                    if (decision(sc.context) ^ sc.xorBit)
                        v |= 0x80000000u;
                    // 0x2000 marks the sample itself; the flags set below tell its neighbours that
                    // it is significant and, in 0x100 to 0x800, that it is positive.
                    state[i] |= 0x2000;
                    const bool positive = !(v & 0x80000000u);
                    state[i - 1] |= 0x10 | (positive ? 0x100 : 0);      // left neighbour
                    state[i + 1] |= 0x20 | (positive ? 0x200 : 0);      // right
                    state[i - stride] |= 0x80 | (positive ? 0x800 : 0); // upper
                    state[i + stride] |= 0x40 | (positive ? 0x400 : 0); // lower
                    // Raw planes leave the diagonal flags unset, so later MQ planes derive their
                    // contexts from a state without them; an encoder must do the same to stay in
                    // step.
                    if (!rec.raw) {
                        state[i - stride - 1] |= 0x1;
                        state[i - stride + 1] |= 0x2;
                        state[i + stride - 1] |= 0x4;
                        state[i + stride + 1] |= 0x8;
                    }
                }
        }
    }
    std::vector<std::int32_t> out(value.size(), 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t v = value[std::size_t(y) * w + x];
            std::int64_t m = v & 0x7FFFFFFF;
            // With planes missing below last, nonzero magnitudes move to about the middle of the
            // unknown range. For last 28 the lowest decoded bit is 8, and 3 or 4 is added as the
            // raster index is even or odd; zeros stay 0.
            if (m != 0 && first <= last && last != 31)
                m += (x + std::uint64_t(y) * w) % 2 == 0 ? (std::int64_t(1) << (30 - last)) - 1
                                                           : std::int64_t(1) << (30 - last);
            out[std::size_t(y) * w + x] = static_cast<std::int32_t>((v & 0x80000000u) ? -m : m);
        }
    return out;
}

namespace {

struct Header {
    bool present = false;
    bool raw = false;
    std::uint64_t value = 0;
    std::size_t length = 0;
};

std::uint64_t bigEndian(const mg3writer::Bytes& b, std::size_t at, unsigned width)
{
    if (at + width > b.size())
        throw std::out_of_range("read past the file");
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v = v << 8 | b[at + i];
    return v;
}

// Inverse of planeHeader: E1 01 gives present, raw and 1, then 1 << 5 adds 32 for a value of 33
// and a length of 2.
Header readHeader(const mg3writer::Bytes& b, std::size_t at, bool wide)
{
    Header h;
    const std::uint8_t first = static_cast<std::uint8_t>(bigEndian(b, at, 1));
    h.present = first & 0x80;
    h.raw = first & 0x40;
    h.value = first & 0x1F;
    h.length = 1;
    bool more = first & 0x20;
    unsigned shift = 5;
    while (more) {
        const std::uint8_t next = static_cast<std::uint8_t>(bigEndian(b, at + h.length, 1));
        ++h.length;
        if (!wide && h.length == 4) {
            h.value |= std::uint64_t(next) << shift;
            break;
        }
        h.value |= std::uint64_t(next & 0x7F) << shift;
        shift += 7;
        more = next & 0x80;
        if (wide && h.length == 8 && more)
            throw std::runtime_error("wide plane header longer than eight bytes");
    }
    if (!h.present && h.value == 0)
        throw std::runtime_error("absent run of no planes");
    return h;
}

// Walks every plane of the image in order, reading headers at headerAt and
// bodies at dataAt (interleaved: both the same cursor).
class PlaneWalk {
public:
    PlaneWalk(const EncodedImage& image, const std::vector<SubblockRef>& sequence, ReadPlanes& out)
        : m_image(image), m_sequence(sequence), m_out(out), m_bands(image.description.bands),
          m_planes(image.description.planes), m_wide(image.headers == HeaderWidth::Wide),
          m_extraWidth(image.description.featureFlags & mg3writer::Feature::ExtraValue
                           ? extraWidth(image.description.featureFlags)
                           : 0),
          m_twoByte(image.description.featureFlags & mg3writer::Feature::TwoByteValue)
    {
    }

    // Returns where the header cursor ends.
    std::size_t run(std::size_t headerAt, std::size_t dataAt, bool interleaved)
    {
        const mg3writer::Bytes& b = m_image.file;
        std::vector<std::vector<PlaneRecord>> records(m_sequence.size(),
                                                      std::vector<PlaneRecord>(std::size_t(m_bands) * m_planes));
        // Counts planes still covered by the last absent header. It lives outside the loops
        // because a run may cross bands and subblocks.
        std::uint64_t absentLeft = 0;
        for (std::size_t i = 0; i < m_sequence.size(); ++i)
            for (unsigned band = 0; band < m_bands; ++band)
                for (unsigned p = 0; p < m_planes; ++p) {
                    if (absentLeft > 0) {
                        --absentLeft;
                        continue;
                    }
                    const Header h = readHeader(b, headerAt, m_wide);
                    headerAt += h.length;
                    // An interleaved body starts right after its header, and the next header right
                    // after that body.
                    if (interleaved)
                        dataAt = headerAt;
                    if (!h.present) {
                        // The run includes the current plane, so a value of 5 skips four more.
                        absentLeft = h.value - 1;
                        continue;
                    }
                    const PlaneKey key{m_sequence[i].subband, m_sequence[i].index, static_cast<std::uint16_t>(band),
                                       static_cast<std::uint8_t>(p)};
                    if (m_twoByte) {
                        m_out.valuesAsWritten &= bigEndian(b, dataAt, 2) == twoByteValueOf(key);
                        dataAt += 2;
                    }
                    if (m_extraWidth) {
                        m_out.valuesAsWritten &= bigEndian(b, dataAt, m_extraWidth) == extraValueOf(key, m_extraWidth);
                        dataAt += m_extraWidth;
                    }
                    if (dataAt + h.value > b.size())
                        throw std::out_of_range("plane body past the file");
                    PlaneRecord& rec = records[i][std::size_t(band) * m_planes + p];
                    rec.present = true;
                    rec.raw = h.raw;
                    rec.coded.assign(b.begin() + std::ptrdiff_t(dataAt), b.begin() + std::ptrdiff_t(dataAt + h.value));
                    dataAt += h.value;
                    if (interleaved)
                        headerAt = dataAt;
                }
        if (absentLeft > 0)
            throw std::runtime_error("an absent run beyond the last plane");
        // The first section read provides the records; later ones are raster block copies and are
        // compared with it.
        if (m_out.records.empty())
            m_out.records = std::move(records);
        else
            m_out.sectionsAlike &= sameRecords(records, m_out.records);
        // In the data-first forms the index area comes last, so this is also where the next
        // section begins.
        return headerAt;
    }

private:
    static unsigned extraWidth(std::uint64_t flags)
    {
        const bool b4 = flags & mg3writer::Feature::ExtraWidthBit4, b5 = flags & mg3writer::Feature::ExtraWidthBit5;
        return b4 ? (b5 ? 4 : 2) : (b5 ? 1 : 0);
    }

    static bool sameRecords(const std::vector<std::vector<PlaneRecord>>& a,
                            const std::vector<std::vector<PlaneRecord>>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < a[i].size(); ++j)
                if (a[i][j].present != b[i][j].present || a[i][j].raw != b[i][j].raw ||
                    a[i][j].coded != b[i][j].coded)
                    return false;
        return true;
    }

    const EncodedImage& m_image;
    const std::vector<SubblockRef>& m_sequence;
    ReadPlanes& m_out;
    unsigned m_bands;
    unsigned m_planes;
    bool m_wide;
    unsigned m_extraWidth;
    bool m_twoByte;
};

SubbandLayout layoutOf(const EncodedImage& image)
{
    const mg3writer::ImageDescription& d = image.description;
    return SubbandLayout(d.width, d.height, d.levels, d.subblockSize);
}

} // namespace

ReadPlanes readPlaneData(const EncodedImage& image)
{
    const mg3writer::Bytes& b = image.file;
    const std::size_t payload = image.packets.planeset.payloadOffset;
    const std::size_t p = payload + 10;
    if (b.at(payload) != image.order || b.at(payload + 1) != image.layout)
        throw std::runtime_error("planeset order or layout not as encoded");
    const SubbandLayout layout = layoutOf(image);
    const std::vector<SubblockRef> sequence = subblockSequence(layout, image.order);
    ReadPlanes out;
    PlaneWalk walk(image, sequence, out);
    // Sets the width of the index offset, while PlaneWalk picks the header form from
    // image.headers; the two have to agree.
    const bool wide = image.packets.planeset.keys.versionMinor == 1;
    const unsigned headerLength = image.packets.planeset.layout.headerLength();
    auto dataFirst = [&](std::size_t start) {
        const unsigned field = wide ? 8 : 4;
        const std::uint64_t offset = bigEndian(b, start, field);
        // Undoes the offset that PlaneDataWriter writes. With a header length of 12 and five body
        // bytes, 31 gives start - 10 + 31 - 12 = start + 9, just past the 4-byte field and the
        // bodies.
        const std::size_t index = start - 10 + offset - (wide ? 0 : headerLength);
        return walk.run(index, start + field, false);
    };
    switch (image.layout) {
    case PlaneLayout::Interleaved: walk.run(p, p, true); break;
    case PlaneLayout::DataFirst: dataFirst(p); break;
    case PlaneLayout::RasterBlock: {
        const std::uint64_t sections = bigEndian(b, p, 8);
        std::size_t start = p + 8;
        for (std::uint64_t i = 0; i < sections; ++i)
            start = dataFirst(start);
        // Without sections the walk never runs, so absent records are supplied; decodeSubbands
        // indexes one list per subblock and decodes them to zeros.
        if (sections == 0) {
            const std::size_t perSubblock = std::size_t(image.description.bands) * image.description.planes;
            out.records.assign(sequence.size(), std::vector<PlaneRecord>(perSubblock));
        }
        break;
    }
    default: throw std::runtime_error("unknown plane layout");
    }
    return out;
}

// a / 2^k rounded to the nearest integer, ties to even, by floor division.
static std::int64_t nearestEven(std::int64_t a, unsigned k)
{
    const std::int64_t d = std::int64_t(1) << k;
    // Integer division truncates towards zero, so negative values are rounded down by hand: -5 / 4
    // gives q = -2 and r = 3, and since 2 * 3 > 4 the result is -1.
    std::int64_t q = a >= 0 ? a / d : -((-a + d - 1) / d);
    const std::int64_t r = a - q * d;
    if (2 * r > d || (2 * r == d && (q & 1)))
        ++q;
    return q;
}

// In place on an interleaved signal of n samples at stride.
static void inverse1d(std::int32_t* y, std::size_t n, std::ptrdiff_t stride)
{
    if (n < 2)
        return;
    auto at = [&](std::ptrdiff_t i) -> std::int32_t& {
        // Mirrors at both ends without repeating the edge sample: -1 becomes 1, n becomes n - 2.
        if (i < 0)
            i = -i;
        if (i >= std::ptrdiff_t(n))
            i = 2 * (std::ptrdiff_t(n) - 1) - i;
        return y[i * stride];
    };
    // Even samples must be restored first, since the odd ones are predicted from restored even
    // neighbours. 10 1 12 2 becomes 10 1 11 2, then 10 11 11 13.
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(n); i += 2)
        at(i) = static_cast<std::int32_t>(at(i) - nearestEven(std::int64_t(at(i - 1)) + at(i + 1), 2));
    for (std::ptrdiff_t i = 1; i < std::ptrdiff_t(n); i += 2)
        at(i) = static_cast<std::int32_t>(at(i) + nearestEven(std::int64_t(at(i - 1)) + at(i + 1), 1));
}

IntPlane inverseLevelReference(const IntPlane& low, const IntPlane& hl, const IntPlane& lh, const IntPlane& hh,
                               std::uint32_t width, std::uint32_t height)
{
    IntPlane x(width, height);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) {
            const IntPlane& band = r % 2 == 0 ? (c % 2 == 0 ? low : hl) : (c % 2 == 0 ? lh : hh);
            x.at(c, r) = band.at(c / 2, r / 2);
        }
    // Columns before rows: the rounding makes the two passes not interchangeable, so the order has
    // to be the reverse of the forward transform's.
    for (std::uint32_t c = 0; c < width; ++c)
        inverse1d(x.values.data() + c, height, width);
    for (std::uint32_t r = 0; r < height; ++r)
        inverse1d(x.row(r), width, 1);
    return x;
}

// Puts each decoded block at its place in a plane per subband and band. records[i] belongs to
// sequence[i], as both come from the same layout and order.
std::vector<BandPlanes> decodeSubbands(const EncodedImage& image)
{
    const mg3writer::ImageDescription& d = image.description;
    const SubbandLayout layout = layoutOf(image);
    const CodedRegion region(layout, d.crop);
    const std::vector<SubblockRef> sequence = subblockSequence(layout, image.order);
    const ReadPlanes planes = readPlaneData(image);
    std::vector<BandPlanes> sub(layout.subbandCount());
    for (unsigned s = 0; s < layout.subbandCount(); ++s)
        sub[s] = BandPlanes(d.bands, IntPlane(layout.subband(s).width, layout.subband(s).height));
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const SubblockRef& sb = sequence[i];
        const BlockRect rect = layout.block(sb.subband, sb.row, sb.column);
        BlockCoding block;
        block.width = rect.width;
        block.height = rect.height;
        block.region = region.inBlock(sb.subband, sb.row, sb.column);
        block.orientation = orientationOf(sb.subband);
        for (unsigned band = 0; band < d.bands; ++band) {
            const auto from = planes.records[i].begin() + std::ptrdiff_t(band) * d.planes;
            const std::vector<PlaneRecord> records(from, from + d.planes);
            const std::vector<std::int32_t> values = decodeBand(records, block);
            for (std::uint32_t y = 0; y < rect.height; ++y)
                for (std::uint32_t x = 0; x < rect.width; ++x)
                    sub[sb.subband][band].at(rect.x + x, rect.y + y) = values[std::size_t(y) * rect.width + x];
        }
    }
    return sub;
}

// Rebuilds the image at a level, where 0 is full size and d.levels runs no inverse step. Subband 0
// is the start; step n uses subbands 4n - 3 to 4n, the first of which is added to the running
// image before the other three are merged with it.
BandPlanes decodeImage(const EncodedImage& image, unsigned level)
{
    const mg3writer::ImageDescription& d = image.description;
    const unsigned L = d.levels;
    if (level > L)
        throw std::invalid_argument("level beyond the image's levels");
    std::vector<BandPlanes> sub = decodeSubbands(image);
    // The colour transform is undone on the subbands, before any wavelet step, and needs at least
    // three bands; further bands pass through.
    if (d.parameterL != 1)
        for (BandPlanes& planes : sub)
            for (std::size_t j = 0; j < planes[0].values.size(); ++j) {
                const ColourTriple c =
                    colourDecode(d.parameterL, {planes[0].values[j], planes[1].values[j], planes[2].values[j]});
                planes[0].values[j] = c.c0;
                planes[1].values[j] = c.c1;
                planes[2].values[j] = c.c2;
            }
    auto add = [](BandPlanes& a, const BandPlanes& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < a[i].values.size(); ++j)
                a[i].values[j] += b[i].values[j];
    };
    BandPlanes x = sub[0];
    for (unsigned n = 1; n <= L - level; ++n) {
        add(x, sub[4 * n - 3]);
        for (unsigned b = 0; b < d.bands; ++b)
            x[b] = inverseLevelReference(x[b], sub[4 * n - 2][b], sub[4 * n - 1][b], sub[4 * n][b],
                                         sub[4 * n - 3][b].width + sub[4 * n - 2][b].width,
                                         sub[4 * n - 3][b].height + sub[4 * n - 1][b].height);
    }
    // A reduced image still lacks the added subband of the step it stops before: with L = 2 and
    // level = 1 the loop uses subbands 1 to 4, and subband 5 is added here.
    if (level > 0)
        add(x, sub[4 * (L - level) + 1]);
    return clampedPlanes(x, d.minimum, d.maximum);
}

} // namespace reference
} // namespace mg3encoder
