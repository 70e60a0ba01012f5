/*
 * Encodes a multi-band image into a container file with a description packet and a planeset
 * packet. Options are checked first, then each band goes through the wavelet levels and the colour
 * lifting, and the resulting coefficients are coded subblock by subblock, band by band and plane
 * by plane. When planes are dropped and residuals are to compensate, or when the bands are kept
 * for inspection, a decoder is emulated from the coarsest level up before any plane is coded.
 * ImageCoding holds the shared state, and its transform has to run before planeData.
 */
#include "Mg3Encoder.h"

#include "CodedRegion.h"
#include "Lifting53.h"
#include "SubbandLayout.h"
#include "SubblockEncoder.h"

#include <algorithm>
#include <stdexcept>

namespace mg3encoder {

std::function<bool(const PlaneKey&)> rawFromPlane(unsigned plane)
{
    // Planes from the given number upwards are coded raw, in each subblock and band alike.
    return [plane](const PlaneKey& k) { return k.plane >= plane; };
}

std::uint16_t twoByteValueOf(const PlaneKey& key)
{
    // Plane sits in bits 0-4, band in bits 5-10 and subband in bits 11-15. Plane 3, band 2,
    // subband 4 gives 3 + 64 + 8192 = 8259; bands above 63 wrap.
    return static_cast<std::uint16_t>(key.plane | (key.band & 0x3F) << 5 | (key.subband & 0x1F) << 11);
}

std::uint32_t extraValueOf(const PlaneKey& key, unsigned widthBytes)
{
    // The unsigned product wraps modulo 2^32, which is well defined, and the value can be
    // recomputed from the key alone.
    const std::uint32_t v = key.subblockIndex * 0x9E3779B1u ^ key.plane;
    // Width 4 is kept out of the mask because shifting a 32-bit value by 32 is undefined; width 2
    // masks with 0xFFFF.
    return widthBytes >= 4 ? v : v & ((std::uint32_t(1) << (8 * widthBytes)) - 1);
}

namespace {

void checkOptions(const EncoderOptions& o, const SourceImage& source)
{
    if (source.bands.empty() || source.width() == 0 || source.height() == 0)
        throw std::invalid_argument("an empty source image");
    // Later loops run over all bands with one set of subband sizes, so each band must have the
    // same dimensions.
    for (const IntPlane& p : source.bands)
        if (p.width != source.width() || p.height != source.height())
            throw std::invalid_argument("source bands of different sizes");
    if (o.subblockSize == 0)
        throw std::invalid_argument("subblock size 0");
    if (o.planes == 0 || o.planes > kMaxPlanes)
        throw std::invalid_argument("planes per band are 1 to 32");
    // colourLift reads planes 0, 1 and 2 without a check of its own, hence the minimum of three
    // bands for each code but 1.
    if (!isColourCode(o.colourCode) || (o.colourCode != 1 && source.bandCount() < 3))
        throw std::invalid_argument("colour code 1, or 4, 7, 10, 13 on three bands or more");
    if (o.extraValueWidth && *o.extraValueWidth != 0 && *o.extraValueWidth != 1 && *o.extraValueWidth != 2 &&
        *o.extraValueWidth != 4)
        throw std::invalid_argument("an extra value is 0, 1, 2 or 4 bytes wide");
    // The test for 30 comes first and keeps the shift in range. A 13 x 10 image allows 4 levels,
    // as 16 <= 26, and refuses 5, as 32 > 26.
    if (o.levels > 30 || (std::uint64_t(1) << o.levels) > 2 * std::uint64_t(std::max(source.width(), source.height())))
        throw std::invalid_argument("more levels than the image has halvings");
}

bool matches(const PlaneCut& c, unsigned s, std::uint32_t index, unsigned band)
{
    // A negative field in a cut matches everything, so a cut with all three negative applies to
    // the whole image.
    return (c.subband < 0 || unsigned(c.subband) == s) && (c.band < 0 || unsigned(c.band) == band) &&
           (c.subblockIndex < 0 || std::uint64_t(c.subblockIndex) == index);
}

void addPlanes(BandPlanes& a, const BandPlanes& b)
{
    // Both sides must have the same number of bands and the same sizes; a is updated in place.
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a[i].values.size(); ++j)
            a[i].values[j] += b[i].values[j];
}

BandPlanes zeroPlanes(std::size_t bands, std::uint32_t w, std::uint32_t h)
{
    return BandPlanes(bands, IntPlane(w, h));
}

void colourLift(BandPlanes& planes, std::uint8_t code, bool encode)
{
    if (code == 1)
        return;
    // Only the first three bands are mixed; further bands keep their values.
    for (std::size_t i = 0; i < planes[0].values.size(); ++i) {
        const ColourTriple in{planes[0].values[i], planes[1].values[i], planes[2].values[i]};
        const ColourTriple out = encode ? colourEncode(code, in) : colourDecode(code, in);
        planes[0].values[i] = out.c0;
        planes[1].values[i] = out.c1;
        planes[2].values[i] = out.c2;
    }
}

// One image's way from source bands to plane data.
class ImageCoding {
public:
    // The options and the source are held by reference and must outlive this object. m_region is
    // built from m_layout, so m_layout has to stay declared before it.
    ImageCoding(const EncoderOptions& options, const SourceImage& source)
        : m_o(options), m_source(source), m_bands(source.bandCount()),
          m_layout(source.width(), source.height(), options.levels, options.subblockSize),
          m_region(m_layout, options.crop), m_coefficients(m_layout.subbandCount()),
          m_nothingStored(options.layout == PlaneLayout::RasterBlock && options.rasterSections == 0)
    {
    }

    void transform(EncodedImage& out)
    {
        const unsigned L = m_layout.levels();
        // Lossy means that some planes may not be stored. Residuals are worth computing only then,
        // while keepBands needs the emulation in any case.
        const bool lossy = !m_o.cuts.empty() || m_o.planes < kMaxPlanes || m_nothingStored;
        const bool emulate = m_o.keepBands || (m_o.residuals == Residuals::Compensate && lossy);
        // Sized once up front, so the reference to the level above stays valid while the next
        // level is filled.
        m_lowPass.resize(L + 1);
        for (unsigned d = 1; d <= L; ++d) {
            const BandPlanes& above = d == 1 ? m_source.bands : m_lowPass[d - 1];
            // Depth d counts from the finest level and n from the coarsest. With L = 3, d = 1
            // gives n = 3 and fills subbands 10, 11 and 12; subband 9 is that level's residual.
            const unsigned n = L - d + 1;
            for (const IntPlane& plane : above) {
                LevelBands lb = forwardLevel(plane);
                m_lowPass[d].push_back(std::move(lb.low));
                m_coefficients[4 * n - 2].push_back(std::move(lb.hl));
                m_coefficients[4 * n - 1].push_back(std::move(lb.lh));
                m_coefficients[4 * n].push_back(std::move(lb.hh));
            }
            if (!emulate && d > 1)
                BandPlanes().swap(m_lowPass[d - 1]); // only the decoder emulation needs the finer low-pass bands
        }
        // Subband 0 is the coarsest low-pass band, or the source itself without levels. It is
        // copied when emulating, because the first residual is measured against m_lowPass[L].
        if (L == 0)
            m_coefficients[0] = m_source.bands;
        else if (emulate)
            m_coefficients[0] = m_lowPass[L];
        else
            m_coefficients[0] = std::move(m_lowPass[L]);
        // Residual bands start at zero and stay so unless emulateDecoder fills them.
        for (unsigned n = 1; n <= L; ++n) {
            const mg3writer::SubbandEntry& e = m_layout.subband(4 * n - 3);
            m_coefficients[4 * n - 3] = zeroPlanes(m_bands, e.width, e.height);
        }
        // Residuals are skipped here, since emulateDecoder lifts them itself once their values are
        // known. m_lowPass stays unlifted, which is the form the residuals are computed in.
        for (unsigned s = 0; s < m_layout.subbandCount(); ++s)
            if (s == 0 || !isResidual(s))
                colourLift(m_coefficients[s], m_o.colourCode, true);

        // Has to follow the colour lifting, because it decodes m_coefficients in their stored
        // form.
        if (emulate)
            emulateDecoder(out);
        // keepBands forces the emulation, so the finer low-pass bands have not been released and
        // the residuals are final.
        if (m_o.keepBands) {
            out.lowPass.resize(L + 1);
            out.lowPass[0] = m_source.bands;
            for (unsigned d = 1; d <= L; ++d)
                out.lowPass[d] = m_lowPass[d];
            out.coefficients = m_coefficients;
        }
    }

    mg3writer::Bytes planeData(const PlaneDataForm& form, std::vector<PlaneLocation>* map,
                               std::vector<SubblockRef>& sequence)
    {
        // The sequence fixes the order in which subblocks are written and is handed back to the
        // caller.
        sequence = subblockSequence(m_layout, m_o.order);
        PlaneDataWriter writer(form);
        const unsigned E = m_o.planes;
        const unsigned w = m_o.extraValueWidth.value_or(0);
        for (const SubblockRef& sb : sequence) {
            const BlockCoding block = blockCoding(sb.subband, sb.row, sb.column);
            for (unsigned b = 0; b < m_bands; ++b) {
                const IntPlane& plane = m_coefficients[sb.subband][b];
                const BlockRect r = m_layout.block(sb.subband, sb.row, sb.column);
                // Points at the block's top-left coefficient; the plane width serves as the stride
                // to the next row.
                const std::int32_t* at = plane.values.data() + std::size_t(r.y) * plane.width + r.x;
                const BandRules rules = rulesFor(sb.subband, sb.index, b);
                const PlanePlan plan = planFor(at, plane.width, block, rules);
                std::vector<PlaneRecord> records = encodeBand(at, plane.width, block, rules, plan);
                // Absent planes are passed on as well, with an empty body, so the writer hears of
                // each of the E planes in order.
                for (unsigned p = 0; p < E; ++p) {
                    PlaneRecord& rec = records[p];
                    mg3writer::Bytes body;
                    if (rec.present) {
                        const PlaneKey key{sb.subband, sb.index, static_cast<std::uint16_t>(b),
                                           static_cast<std::uint8_t>(p)};
                        mg3writer::BigEndianWriter head;
                        // The optional values precede the coded bytes in a fixed order, the
                        // two-byte value first.
                        if (m_o.twoByteValue)
                            head.u16(twoByteValueOf(key));
                        if (w)
                            head.uint(extraValueOf(key, w), w);
                        body = std::move(head.data());
                        body.insert(body.end(), rec.coded.begin(), rec.coded.end());
                    }
                    // The size passed is that of the coded bytes alone, without the values put in
                    // front of them in the body.
                    writer.add(sb, static_cast<std::uint16_t>(b), static_cast<std::uint8_t>(p), rec.present, rec.raw,
                               rec.coded.size(), std::move(body));
                }
            }
        }
        return writer.finish(map);
    }

private:
    BlockCoding blockCoding(unsigned s, std::uint32_t row, std::uint32_t column) const
    {
        // Used for both coding and emulation, so the two agree on region and orientation.
        const BlockRect r = m_layout.block(s, row, column);
        BlockCoding b;
        b.width = r.width;
        b.height = r.height;
        b.region = m_region.inBlock(s, row, column);
        b.orientation = orientationOf(s);
        return b;
    }

    BandRules rulesFor(unsigned s, std::uint32_t index, unsigned band) const
    {
        BandRules rules;
        rules.planes = m_o.planes;
        // Later cuts win: a matching cut overwrites both fields set by an earlier one.
        for (const PlaneCut& c : m_o.cuts)
            if (matches(c, s, index, band)) {
                rules.lastPlane = c.lastPlane;
                rules.keepLaterPlanes = c.keepLaterPlanes;
            }
        if (m_o.rawPlane) {
            const auto raw = m_o.rawPlane;
            // The callable and the key parts are captured by copy, because the rules outlive this
            // call.
            rules.raw = [raw, s, index, band](unsigned p) {
                return raw(PlaneKey{static_cast<std::uint8_t>(s), index, static_cast<std::uint16_t>(band),
                                    static_cast<std::uint8_t>(p)});
            };
        }
        return rules;
    }

    PlanePlan planFor(const std::int32_t* at, std::ptrdiff_t stride, const BlockCoding& block,
                      const BandRules& rules) const
    {
        // With nothing stored the plan stays at its defaults, whatever the coefficients are.
        if (m_nothingStored)
            return PlanePlan{};
        return planPlanes(maxMagnitude(at, stride, block), rules);
    }

    // The subband's values after subblock decoding (before the colour lifting).
    BandPlanes decodeSubband(unsigned s) const
    {
        const mg3writer::SubbandEntry& e = m_layout.subband(s);
        BandPlanes out = zeroPlanes(m_bands, e.width, e.height);
        for (std::uint32_t row = 0; row < e.subblockRows; ++row)
            for (std::uint32_t column = 0; column < e.subblockColumns; ++column) {
                const BlockCoding block = blockCoding(s, row, column);
                const BlockRect r = m_layout.block(s, row, column);
                const std::size_t offset = std::size_t(r.y) * e.width + r.x;
                for (unsigned b = 0; b < m_bands; ++b) {
                    const std::int32_t* at = m_coefficients[s][b].values.data() + offset;
                    // This index must equal the one the subblock sequence gives the same block, or
                    // a cut would hit different blocks in emulation and coding.
                    const BandRules rules = rulesFor(s, row * e.subblockColumns + column, b);
                    const PlanePlan plan = planFor(at, e.width, block, rules);
                    reconstructBand(at, e.width, block, plan, out[b].values.data() + offset, e.width);
                }
            }
        return out;
    }

    // Decodes subband s as a decoder would, keeping the subblock-decoded values.
    BandPlanes decodedColours(unsigned s, EncodedImage& out) const
    {
        BandPlanes d = decodeSubband(s);
        // Copied before the colour lifting is undone, so the kept values are those straight from
        // subblock decoding.
        if (m_o.keepBands)
            out.decoded[s] = d;
        colourLift(d, m_o.colourCode, false);
        return d;
    }

    BandPlanes clamped(const BandPlanes& p) const { return clampedPlanes(p, m_minimum, m_maximum); }

    // Level by level from the coarsest, what a decoder reconstructs; the
    // residual band of each level is set from it on the way.
    void emulateDecoder(EncodedImage& out)
    {
        const unsigned L = m_layout.levels();
        // The caller must have set the range in out before transform runs, as clamping uses it.
        m_minimum = out.minimum;
        m_maximum = out.maximum;
        if (m_o.keepBands) {
            out.decoded.assign(m_layout.subbandCount(), BandPlanes());
            out.expected.assign(L + 1, BandPlanes());
        }
        // x is the running reconstruction: it starts as decoded subband 0 and grows by one level
        // per pass.
        BandPlanes x = decodedColours(0, out);
        for (unsigned n = 1; n <= L; ++n) {
            const unsigned r = 4 * n - 3;
            // The residual is the true low-pass band minus the reconstruction so far: a true 10
            // rebuilt as 8 leaves 2. It is lifted only after the subtraction, to match the stored
            // form.
            if (m_o.residuals == Residuals::Compensate) {
                BandPlanes residual = m_lowPass[L - n + 1];
                for (unsigned b = 0; b < m_bands; ++b)
                    for (std::size_t j = 0; j < residual[b].values.size(); ++j)
                        residual[b].values[j] -= x[b].values[j];
                colourLift(residual, m_o.colourCode, true);
                m_coefficients[r] = std::move(residual);
            }
            // What is added is the residual as decoded, which may itself have lost planes; the
            // error that remains goes into x and is measured again at the next level.
            addPlanes(x, decodedColours(r, out));
            // Only the kept copy is clamped; x goes on unclamped into the next level.
            if (m_o.keepBands)
                out.expected[L - n + 1] = clamped(x);
            const BandPlanes hl = decodedColours(r + 1, out), lh = decodedColours(r + 2, out),
                             hh = decodedColours(r + 3, out);
            // The low-pass and high-pass sizes add up to the finer level's size, for example 7 + 6
            // = 13, as inverseLevel requires.
            const std::uint32_t w = m_layout.subband(r).width + m_layout.subband(r + 1).width;
            const std::uint32_t h = m_layout.subband(r).height + m_layout.subband(r + 2).height;
            for (unsigned b = 0; b < m_bands; ++b)
                x[b] = inverseLevel(x[b], hl[b], lh[b], hh[b], w, h);
        }
        if (m_o.keepBands)
            out.expected[0] = clamped(x);
    }

    const EncoderOptions& m_o;
    const SourceImage& m_source;
    unsigned m_bands;
    SubbandLayout m_layout;
    CodedRegion m_region;
    std::vector<BandPlanes> m_lowPass;      // [d], d = 1..L
    std::vector<BandPlanes> m_coefficients; // [s], as coded
    bool m_nothingStored;
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 0;
};

} // namespace

Mg3Encoder::Mg3Encoder(EncoderOptions options) : m_options(std::move(options)) {}

EncodedImage Mg3Encoder::encode(SourceImage source) const
{
    mg3writer::Mg3ContainerWriter writer;
    return encodeInto(writer, std::move(source));
}

EncodedImage Mg3Encoder::encodeInto(mg3writer::Mg3ContainerWriter& writer, SourceImage source) const
{
    const EncoderOptions& o = m_options;
    checkOptions(o, source);
    EncodedImage out;
    out.order = o.order;
    out.layout = o.layout;
    out.headers = o.headers;
    // Set before transform, which clamps with these limits; without an option they are the sample
    // type's own.
    out.minimum = o.minimum.value_or(typeMinimum(source.type));
    out.maximum = o.maximum.value_or(typeMaximum(source.type));

    ImageCoding coding(o, source);
    coding.transform(out);

    mg3writer::PacketKeys planesetKeys = mg3writer::PacketKeys::planeset(o.imageId);
    // The minor version goes with the header width, and the header length below is resolved from
    // these same keys.
    planesetKeys.versionMinor = o.headers == HeaderWidth::Wide ? 1 : 0;
    PlaneDataForm form;
    form.layout = o.layout;
    form.headers = o.headers;
    form.absentRuns = o.absentRuns;
    form.rasterSections = o.rasterSections;
    // The plane data is built before its packet is begun, so the header length has to be worked
    // out ahead.
    form.planesetHeaderLength =
        mg3writer::HeaderLayout::resolve(planesetKeys, mg3writer::HeaderForm(), 0).headerLength();
    std::vector<PlaneLocation> map;
    // The map is collected only on request; otherwise it stays empty and the shifting loop below
    // does nothing.
    mg3writer::Bytes planeData = coding.planeData(form, o.keepPlaneMap ? &map : nullptr, out.sequence);
    out.planeDataSize = planeData.size();

    mg3writer::ImageDescription d =
        mg3writer::ImageDescription::of(source.width(), source.height(), source.bandCount(), o.levels, o.subblockSize);
    d.planes = o.planes;
    d.sampleCode = sampleCodeOf(source.type);
    d.minimum = out.minimum;
    d.maximum = out.maximum;
    d.parameterL = o.colourCode;
    if (o.twoByteValue)
        d.featureFlags |= mg3writer::Feature::TwoByteValue;
    // A width of 0 still sets its feature flag although no bytes are written, unlike an option
    // left unset.
    if (o.extraValueWidth)
        d.featureFlags |= mg3writer::extraValueFeature(*o.extraValueWidth);
    d.crop = o.crop;
    // Runs last, so it can override any field. It changes the description alone, as the plane data
    // is already coded.
    if (o.adjustDescription)
        o.adjustDescription(d);
    out.description = d;

    out.packets.header = writer.headerPacket(o.imageId, d);
    // Streamed, so that the plane data is not copied once more for the payload.
    writer.beginPacket(planesetKeys);
    // The declared size may differ from the real one on request; out.planeDataSize keeps the real
    // size.
    writer.append(mg3writer::planesetHead(o.order, o.layout, o.declaredPlaneDataSize.value_or(out.planeDataSize)));
    writer.append(planeData);
    // Swapping with an empty buffer releases the memory at once, before the file is copied out
    // below.
    mg3writer::Bytes().swap(planeData);
    out.packets.planeset = writer.endPacket();
    // The plane data follows the planeset head in the payload, so this holds only while that head
    // takes 10 bytes.
    out.planeDataOffset = out.packets.planeset.payloadOffset + 10;
    // Offsets counted from the start of the plane data are moved by planeDataOffset; an absent
    // plane has no body, so its body offset is left alone.
    for (PlaneLocation& p : map) {
        p.headerOffset += out.planeDataOffset;
        if (p.present)
            p.bodyOffset += out.planeDataOffset;
    }
    out.planeMap = std::move(map);
    out.file = writer.bytes();
    // Moved last, because coding refers to source and the description reads its size and type.
    out.source = std::move(source);
    return out;
}

} // namespace mg3encoder
