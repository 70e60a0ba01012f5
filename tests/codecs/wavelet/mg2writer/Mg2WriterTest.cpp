/*
 * Writes small MG2 images from generated pictures or given coefficients and checks them in two
 * ways. expectCodeBlocksDecode reads the bytes with the reference reader and holds each decoded
 * code-block to the quantised values the writer kept. expectWithinBound skips the bytes and holds
 * the dequantised planes to the unquantised ones, pixel by pixel, within errorBound. The tests
 * vary one side of the format at a time (tiling, symbol forms, colour, dither, crops, left-out
 * parts) and pin marker positions by byte offset. Random input comes from fixed seeds, so a
 * failure repeats.
 */
#include "Mg2ReferenceReader.h"
#include "Mg2Reconstruction.h"
#include "Mg2Writer.h"

#include "../mg3writer/Mg3ContainerWriter.h"
#include "../mg3writer/MrsidMetadataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace mg2writer {
namespace {

// A smooth picture with some texture, so every subband holds values.
std::vector<double> picture(std::uint32_t w, std::uint32_t h, int bands, double max, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> noise(-0.08, 0.08);
    std::vector<double> out;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int b = 0; b < bands; ++b) {
                // The value stays within 0.5 +- 0.38, that is 0.12 to 0.88, so the clamp is only a
                // guard and no sample saturates; for 8 bits that is about 31 to 224. The phase 0.7
                // b makes the bands differ from each other.
                const double v = 0.5 + 0.3 * std::sin(0.11 * x + 0.7 * b) * std::cos(0.07 * y) + noise(gen);
                // Samples are interleaved, with the band running fastest, and whole numbers even
                // when the type is float. source() relies on this order to find the fourth band.
                out.push_back(std::round(std::clamp(v, 0.0, 1.0) * max));
            }
    return out;
}

SourceImage source(std::uint32_t w, std::uint32_t h, ColourModel m, SampleType t, unsigned seed = 1)
{
    const double max = t == SampleType::U8 ? 255 : t == SampleType::U16 ? 65535 : 1000;
    SourceImage s{w, h, m, t, picture(w, h, bandCount(m), max, seed)};
    if (m == ColourModel::CMYK) // a valid CMYK pixel has room for its black: C + K <= max etc. hold for any values
        for (std::size_t i = 3; i < s.samples.size(); i += 4)
            s.samples[i] = std::floor(s.samples[i] / 2);
    return s;
}

// Every code-block the reference reader decodes equals the writer's
// quantised coefficients, and the layout agrees with the plan.
void expectCodeBlocksDecode(const Mg2File& f, const std::uint8_t* data, std::size_t size)
{
    // The bytes come as a pointer and size apart from f, so that the container test can pass the
    // same image where it lies inside a larger buffer.
    const reference::FileData r = reference::read(data, size);
    EXPECT_EQ(r.bands, std::uint32_t(f.bands()));
    EXPECT_EQ(r.levels, std::uint32_t(f.levels));
    EXPECT_EQ(r.width, f.width);
    EXPECT_EQ(r.height, f.height);
    EXPECT_EQ(r.cropped, bool(f.crop));
    // The loops below index both sides with the same counters, so sizes and presence are asserted
    // before use. An ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ(r.subbands.size(), f.subbands.size());
    std::size_t decoded = 0;
    for (std::size_t i = 0; i < f.subbands.size(); ++i) {
        const Subband& s = f.subbands[i];
        const reference::SubbandData& rs = r.subbands[i];
        ASSERT_EQ(rs.present, s.present) << "subband " << i;
        if (!s.present)
            continue;
        EXPECT_EQ(rs.ditherX, s.ditherX);
        EXPECT_EQ(rs.ditherY, s.ditherY);
        ASSERT_EQ(rs.blocks.size(), s.blocks.size()) << "subband " << i;
        for (std::size_t k = 0; k < s.blocks.size(); ++k) {
            EXPECT_EQ(rs.blocks[k].x0, s.blocks[k].rect.x0);
            EXPECT_EQ(rs.blocks[k].y1, s.blocks[k].rect.y1);
            for (int b = 0; b < f.bands(); ++b) {
                const BandTable& t = s.blocks[k].bands[std::size_t(b)];
                const auto& rb = rs.blocks[k].bands[std::size_t(b)];
                // The reader gives no value for a band whose offset is 0. Presence must agree
                // before rb is dereferenced below.
                ASSERT_EQ(rb.has_value(), t.present);
                if (!t.present)
                    continue;
                // Steps are compared exactly: the float must come back from the file without any
                // rounding.
                EXPECT_EQ(rb->step, t.step);
                ASSERT_EQ(rb->codeBlocks.size(), t.codeBlocks.size());
                for (std::size_t j = 0; j < t.codeBlocks.size(); ++j) {
                    ASSERT_EQ(rb->codeBlocks[j].values, f.codeBlockCoefficients(int(i), k, b, j))
                        << "subband " << i << " block " << k << " band " << b << " code-block " << j;
                    ++decoded;
                }
            }
        }
    }
    // Guards against a vacuous pass: a file whose subbands or bands were all left out would skip
    // each comparison above.
    EXPECT_GT(decoded, 0u);
}

// Largest magnitude, 0 for an empty vector, so a result of 0 shows that a plane holds nothing but
// zeros.
double largest(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

// The dequantised reconstruction lies within the bound of the reference at
// every level, and the bound is not vacuous.
void expectWithinBound(const Mg2File& f, int level, double ditherMismatch = 0.0)
{
    SCOPED_TRACE("level " + std::to_string(level));
    // ditherMismatch widens only the bound; the reconstruction still subtracts the table stored in
    // f.
    const std::vector<Plane> ref = referencePlanes(f, level), rec = reconstructedPlanes(f, level),
                             bound = errorBound(f, level, ditherMismatch);
    double worstRatio = 0;
    for (std::size_t b = 0; b < ref.size(); ++b) {
        ASSERT_EQ(rec[b].width(), ref[b].width());
        ASSERT_EQ(bound[b].height(), ref[b].height());
        for (std::size_t i = 0; i < ref[b].values().size(); ++i) {
            const double err = std::abs(rec[b].values()[i] - ref[b].values()[i]);
            // The 1e-9 absorbs floating-point rounding, which matters most where the bound itself
            // is 0.
            ASSERT_LE(err, bound[b].values()[i] + 1e-9) << "plane " << b << " index " << i;
            if (bound[b].values()[i] > 0)
                worstRatio = std::max(worstRatio, err / bound[b].values()[i]);
        }
    }
    // The worst pixel over the planes must use more than a twentieth of its bound. With a bound of
    // 2 an error of 0.1 or less everywhere would fail, which catches a bound too loose to prove
    // anything.
    EXPECT_GT(worstRatio, 0.05) << "bound far looser than any error";
}

TEST(Mg2Writer, GrayFileDecodesToItsCoefficientsAndSource)
{
    const SourceImage src = source(75, 50, ColourModel::Gray, SampleType::U8);
    WriterOptions o;
    o.levels = 3;
    // Sizes that do not divide each other, so cut code-blocks occur: a full block of 20 x 16
    // splits into columns of 7, 7 and 6 and rows of 5, 5, 5 and 1.
    o.tiling = Tiling{20, 16, 7, 5};
    o.step = 2.0f;
    const Mg2File f = writeMg2(src, o);
    expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());
    EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.begin() + 4), "msid");
    // Dithering is on by default and no metadata was asked for, so no metadata block is written
    // and the file closes with the two-byte marker instead.
    EXPECT_EQ(f.metadataOffset, 0u);
    // The last code-block ends two bytes before the end, at the closing marker.
    const BandTable& last = f.subbands.back().blocks.back().bands.back();
    EXPECT_EQ(last.codeBlocks.back().offset + last.codeBlocks.back().length + 2, f.bytes.size());
    EXPECT_EQ(f.bytes[f.bytes.size() - 2], 0xFF);

    // At level 0 the reference is the source itself.
    const std::vector<Plane> ref = referencePlanes(f, 0);
    for (std::size_t i = 0; i < src.samples.size(); ++i)
        ASSERT_NEAR(ref[0].values()[i], src.samples[i], 1e-6);
    // Runs from -1, one below the source's own level 0, up to 3, the level count of this file.
    for (int level = -1; level <= 3; ++level)
        expectWithinBound(f, level);
    // Output samples: within the plane bound plus the rounding of the output.
    const std::vector<double> out = toSamples(reconstructedPlanes(f, 0), f.model, SampleType::U8);
    const std::vector<Plane> bound = errorBound(f, 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_LE(std::abs(out[i] - src.samples[i]), bound[0].values()[i] + 0.5 + 1e-6);
}

// The tiling and symbol forms a decoder must follow, one file each.
TEST(Mg2Writer, BlocksCodeBlocksAndSymbolFormsOfEverySize)
{
    struct Case {
        const char* name;
        std::uint32_t w, h;
        int levels;
        Tiling tiling;
        float step;
        SymbolPolicy symbols;
        bool emptyCodeBlocks;
    };
    // Two policies that switch symbol forms off so that others must be used: words drops the short
    // and byte values, runs caps short runs at 3 and drops byte runs.
    SymbolPolicy words, runs;
    words.shortValues = words.byteValues = false;
    words.mirroredWords = true;
    runs.maxShortRun = 3;
    runs.byteRuns = false;
    // A tiling size of 0 takes the whole subband or block. Other sizes force cuts: in the 40-row
    // image a block 50 high exceeds any subband, whose rows number at most 20, and code-blocks of
    // 64 x 64 shrink to their 8 x 8 blocks.
    const std::vector<Case> cases = {
        {"one block, one code-block", 64, 64, 2, Tiling{0, 0, 0, 0}, 1.0f, {}, true},
        {"1 x 1 code-blocks", 12, 9, 1, Tiling{5, 4, 1, 1}, 1.0f, {}, true},
        {"tall thin blocks", 90, 40, 3, Tiling{3, 50, 2, 17}, 0.7f, {}, true},
        {"code-blocks wider than blocks", 50, 50, 2, Tiling{8, 8, 64, 64}, 3.0f, {}, true},
        {"16-bit forms only", 40, 30, 2, Tiling{16, 16, 8, 8}, 0.25f, words, true},
        {"long runs by 106", 40, 30, 2, Tiling{0, 0, 32, 32}, 40.0f, runs, false},
        {"coarse step, empty code-blocks coded", 64, 48, 4, Tiling{0, 0, 16, 16}, 200.0f, {}, false},
        {"odd sizes", 33, 17, 3, Tiling{0, 0, 5, 3}, 1.5f, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterOptions o;
        o.levels = c.levels;
        o.tiling = c.tiling;
        o.step = c.step;
        o.symbols = c.symbols;
        o.emptyCodeBlocks = c.emptyCodeBlocks;
        // The width doubles as the noise seed, so a case gives the same picture whatever runs
        // before it.
        const Mg2File f = writeMg2(source(c.w, c.h, ColourModel::Gray, SampleType::U8, c.w), o);
        expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());
        expectWithinBound(f, 0);
        // Level c.levels is the coarsest, where only the low-pass subband is left; level 0 above
        // takes in the whole set of subbands.
        expectWithinBound(f, c.levels);
    }
}

TEST(Mg2Writer, ColourModelsAndSampleTypes)
{
    struct Case {
        ColourModel model;
        SampleType type;
    };
    for (const Case& c : {Case{ColourModel::RGB, SampleType::U8}, Case{ColourModel::CMYK, SampleType::U8},
                          Case{ColourModel::Gray, SampleType::U16}, Case{ColourModel::RGB, SampleType::U16},
                          Case{ColourModel::CMYK, SampleType::U16}, Case{ColourModel::Gray, SampleType::F32},
                          Case{ColourModel::RGB, SampleType::F32}}) {
        SCOPED_TRACE(std::to_string(int(c.model)) + "/" + std::to_string(int(c.type)));
        const SourceImage src = source(48, 40, c.model, c.type, 9);
        WriterOptions o;
        o.levels = 3;
        // Height 0 beside width 24 mixes a whole-subband side with a fixed one. The finest
        // subbands of a 48 x 40 image are 24 x 20, so each is one block of four 12 x 10
        // code-blocks.
        o.tiling = Tiling{24, 0, 12, 10};
        // 16-bit samples span 257 times the range of 8-bit ones (65535 / 255), so their step is
        // larger too.
        o.step = c.type == SampleType::U16 ? 64.0f : 0.5f;
        const Mg2File f = writeMg2(src, o);
        EXPECT_EQ(std::uint32_t(f.bytes[10]), std::uint32_t(bandCount(c.model))); // B, big-endian
        expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());
        expectWithinBound(f, 0);
        expectWithinBound(f, 2);

        // The planes stand for the source exactly; decoded samples lie within
        // the colour-carried bound plus the output rounding.
        const std::vector<double> exact = toExactSamples(referencePlanes(f, 0), c.model, c.type);
        // The tolerance grows with the sample range, since the colour transform's rounding errors
        // do. Float samples borrow the 8-bit maximum.
        const double scale = sampleMaximum(c.type == SampleType::F32 ? SampleType::U8 : c.type);
        for (std::size_t i = 0; i < exact.size(); ++i)
            ASSERT_NEAR(exact[i], src.samples[i], scale * 2e-6) << i;
        const std::vector<double> out = toSamples(reconstructedPlanes(f, 0), c.model, c.type);
        // An output sample can mix several planes, so the plane bounds must go through the colour
        // transform before they can be compared with sample errors.
        const std::vector<double> bound = sampleBounds(errorBound(f, 0), c.model);
        // An exactly rebuilt float sample of 100 comes out as 100.5, so the offset is taken off
        // before comparing and no rounding is allowed for. Integer samples have no offset left but
        // may be off by half a unit from rounding.
        const double offset = c.type == SampleType::F32 ? 0.5 : 0.0; // float output keeps the +0.5
        const double rounding = c.type == SampleType::F32 ? 0.0 : 0.5;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_LE(std::abs(out[i] - offset - src.samples[i]), bound[i] + rounding + scale * 2e-6) << i;
    }
    // Float CMYK is missing from the cases above because the writer refuses the combination.
    EXPECT_THROW(writeMg2(source(8, 8, ColourModel::CMYK, SampleType::F32)), std::invalid_argument);
}

TEST(Mg2Writer, SixteenBitStepsAreRaisedUntilValuesFit)
{
    const SourceImage src = source(64, 64, ColourModel::Gray, SampleType::U16);
    WriterOptions o;
    o.levels = 5;
    o.step = 0.5f;
    const Mg2File f = writeMg2(src, o);
    // Subband 0 is the low-pass one and holds the picture's large averages, so at step 0.5 its
    // values overflow and the step must rise. The last subband holds only small differences and
    // keeps the step it was given.
    EXPECT_GT(f.subbands[0].blocks[0].bands[0].step, 0.5f);
    EXPECT_EQ(f.subbands.back().blocks[0].bands[0].step, 0.5f);
    for (const QuantisedPlane& q : f.subbands[0].quantised)
        for (std::int32_t v : q.values())
            EXPECT_LE(std::abs(v), 32767);
    expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());
    // The same picture and step without raising must throw, which shows that the step above had to
    // be raised.
    o.fitSteps = false;
    EXPECT_THROW(writeMg2(src, o), std::out_of_range);
}

TEST(Mg2Writer, MetadataWithAndWithoutNoDither)
{
    const SourceImage src = source(40, 32, ColourModel::Gray, SampleType::U8);
    // Searches the raw bytes for the text anywhere, without parsing records.
    auto has = [](const Bytes& b, const std::string& text) {
        return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
    };
    WriterOptions plain;
    plain.levels = 2;
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> d(-0.25f, 0.25f);
    // Fills the whole table, because the default one is zero outside twelve entries and would
    // leave most values undithered.
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c)
            plain.ditherTable.set(r, c, d(gen));
    // The copies are made after the table is filled, so the three files share it and each variant
    // differs from plain in one option.
    WriterOptions undithered = plain;
    undithered.dither = false;
    WriterOptions described = plain;
    // Giving extra records is enough to get a metadata block, although options.metadata stays
    // false. Dithering stays on, so this block must not carry the no-dither tag.
    described.metadataRecords = [](mg3writer::MrsidMetadataWriter& w) { w.text("IMAGE::DESCRIPTION", {"test"}); };

    const Mg2File a = writeMg2(src, plain), b = writeMg2(src, undithered), c = writeMg2(src, described);
    EXPECT_EQ(a.metadataOffset, 0u);
    ASSERT_NE(b.metadataOffset, 0u);
    ASSERT_NE(c.metadataOffset, 0u);
    const reference::FileData rb = reference::read(b.bytes.data(), b.bytes.size());
    const reference::FileData rc = reference::read(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(rb.metadataOffset, b.metadataOffset);
    EXPECT_TRUE(has(rb.metadata, "IMAGE::NO_DITHER"));
    EXPECT_TRUE(has(rc.metadata, "IMAGE::DESCRIPTION"));
    EXPECT_FALSE(has(rc.metadata, "IMAGE::NO_DITHER"));
    EXPECT_TRUE(has(rb.metadata, "IMAGE::EOM"));
    // With metadata the last code-block ends at the metadata offset.
    const BandTable& last = b.subbands.back().blocks.back().bands.back();
    EXPECT_EQ(last.codeBlocks.back().offset + last.codeBlocks.back().length, b.metadataOffset);
    expectCodeBlocksDecode(b, b.bytes.data(), b.bytes.size());

    // Dithering changes the quantised band 0 but not how close it decodes.
    EXPECT_TRUE(a.dithered);
    EXPECT_FALSE(b.dithered);
    // With two levels there are seven subbands, and 4 to 6 are the finest, so index 4 is the first
    // of the finest level.
    EXPECT_NE(a.subbands[4].quantised[0].values(), b.subbands[4].quantised[0].values());
    for (int level = 0; level <= 2; ++level) {
        expectWithinBound(a, level);
        expectWithinBound(b, level);
    }
}

// The default table holds only the twelve known entries; a decoder whose table
// differs from it elsewhere (bounded by 0.25) stays within the widened bound.
TEST(Mg2Writer, DitherWithAnotherTableStaysWithinTheWidenedBound)
{
    const SourceImage src = source(48, 48, ColourModel::Gray, SampleType::U8, 5);
    WriterOptions o;
    o.levels = 2;
    o.step = 4.0f;
    Mg2File f = writeMg2(src, o);
    DitherTable other;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> d(-0.25f, 0.25f);
    // Rows 0 and 1 with columns 0 to 5 are the 2 x 6 = 12 known entries, which both tables share.
    // The others get values of at most 0.25 in magnitude.
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c)
            if (r > 1 || c > 5)
                other.set(r, c, d(gen));
    // Taken before the table is swapped, while f still describes how it was written. The tables
    // differ by at most 0.25, as the writer's entry is 0 wherever the other was drawn at random.
    const std::vector<Plane> ref = referencePlanes(f, 0), bound = errorBound(f, 0, 0.25);
    f.ditherTable = other; // decode as that decoder would
    const std::vector<Plane> rec = reconstructedPlanes(f, 0);
    for (std::size_t i = 0; i < ref[0].values().size(); ++i)
        ASSERT_LE(std::abs(rec[0].values()[i] - ref[0].values()[i]), bound[0].values()[i] + 1e-9);
}

TEST(Mg2Writer, CropsAreWrittenAfterAMetadataOffsetSection)
{
    const SourceImage src = source(100, 70, ColourModel::Gray, SampleType::U8);
    WriterOptions o;
    o.levels = 3;
    // Corners are inclusive and the last number is the crop level; the rectangle lies in the image
    // of that level, not in the full-size one.
    o.crop = Crop{10, 5, 39, 29, 1};
    const Mg2File f = writeMg2(src, o);
    const reference::FileData r = reference::read(f.bytes.data(), f.bytes.size());
    ASSERT_TRUE(r.cropped);
    EXPECT_EQ(r.metadataOffset, 0u);
    EXPECT_EQ(r.crop[0], 10u);
    EXPECT_EQ(r.crop[3], 29u);
    EXPECT_EQ(r.crop[4], 1u);
    // Three levels in the file less the crop level of 1.
    EXPECT_EQ(f.presentedLevels(), 2);
    EXPECT_EQ(f.presented(0), (Rect{10, 5, 39, 29})); // in the 50 x 35 image of level 1
    // One level further down each corner is halved and rounded down: 10, 5, 39, 29 become 5, 2,
    // 19, 14.
    EXPECT_EQ(f.presented(1), (Rect{5, 2, 19, 14}));
    expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());

    // Header form: the table, FF D0 with offset 0, FF D2 and FF D3.
    const std::size_t table = 23 + 4 * (3 * 3 + 1);
    EXPECT_EQ(f.bytes[table], 0xFF);
    EXPECT_EQ(f.bytes[table + 1], 0xD0);
    EXPECT_EQ(f.bytes[table + 6 + 1], 0xD2);
    EXPECT_EQ(f.dataOffset, table + 6 + 22 + 2);

    WriterOptions bare;
    bare.levels = 1;
    const Mg2File g = writeMg2(src, bare);
    // One level means four offsets, 16 bytes. With neither crop nor metadata FF D3 follows the
    // table directly.
    EXPECT_EQ(g.bytes[23 + 16], 0xFF);
    EXPECT_EQ(g.bytes[23 + 17], 0xD3);
}

TEST(Mg2Writer, HeaderFormsVersionsAndClosingBytes)
{
    const SourceImage src = source(24, 20, ColourModel::Gray, SampleType::U8);
    WriterOptions o;
    o.levels = 1;
    o.version = {0, 7, 9};
    o.metadataOffsetSection = true;
    o.finalMarker = {0xFF, 0x01};
    const Mg2File f = writeMg2(src, o);
    EXPECT_EQ(f.bytes[4], 0);
    EXPECT_EQ(f.bytes[5], 7);
    EXPECT_EQ(f.bytes[6], 9);
    // metadataOffsetSection forces the six-byte FF D0 section at 39 although there is no metadata,
    // which moves FF D3 to 45.
    EXPECT_EQ(f.bytes[23 + 16 + 1], 0xD0);
    EXPECT_EQ(f.bytes[23 + 16 + 6 + 1], 0xD3);
    EXPECT_EQ(f.bytes.back(), 0x01);
    expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());

    // A metadata stream given whole is written as it stands after FF D1.
    const Bytes stream = mg3writer::MrsidMetadataWriter().u32("IMAGE::WIDTH", {24}).emptyTagEnd();
    WriterOptions m;
    m.levels = 1;
    m.metadataStream = stream;
    const Mg2File g = writeMg2(src, m);
    ASSERT_NE(g.metadataOffset, 0u);
    // Skipping the two marker bytes, the rest of the file must equal the stream, so no closing
    // marker may follow metadata.
    EXPECT_EQ(Bytes(g.bytes.begin() + std::ptrdiff_t(g.metadataOffset) + 2, g.bytes.end()), stream);

    // Tiling per subband, and the coefficients dropped for large images.
    WriterOptions t;
    t.levels = 2;
    t.tilingFor = [](const SubbandShape& s) { return s.index == 0 ? Tiling{3, 3, 2, 2} : Tiling{0, 0, 4, 8}; };
    t.keepCoefficients = false;
    const Mg2File h = writeMg2(src, t);
    // At 24 x 20 with two levels subband 0 is 6 x 5, which 3 x 3 blocks cover in 2 x 2, the lower
    // ones cut to two rows. Subband 6 is 12 x 10, so code-blocks of 4 x 8 give 3 x 2 = 6.
    EXPECT_EQ(h.subbands[0].blocks.size(), 4u);
    EXPECT_EQ(h.subbands[1].blocks.size(), 1u);
    EXPECT_EQ(h.subbands[6].blocks[0].bands[0].codeBlocks.size(), 6u);
    expectCodeBlocksDecode(h, h.bytes.data(), h.bytes.size());
    // Rebuilding needs only the quantised values, which are kept. The reference needs the analysis
    // values that keepCoefficients = false dropped, so it must throw.
    EXPECT_NO_THROW(reconstructedPlanes(h, 0));
    EXPECT_THROW(referencePlanes(h, 0), std::logic_error);
}

TEST(Mg2Writer, AbsentAndEmptyPartsHoldNoCoefficients)
{
    const SourceImage src = source(64, 48, ColourModel::RGB, SampleType::U8);
    WriterOptions o;
    o.levels = 2;
    o.tiling = Tiling{16, 16, 8, 8};
    o.absentSubbands = {2};
    o.emptySubbands = {5};
    // Leaves out band 1 throughout subband 6, and all three bands of block 1 in subband 4.
    o.bandPresent = [](const SubbandShape& s, std::size_t block, int band) {
        return !(s.index == 6 && band == 1) && !(s.index == 4 && block == 1);
    };
    const Mg2File f = writeMg2(src, o);
    const reference::FileData r = reference::read(f.bytes.data(), f.bytes.size());
    EXPECT_FALSE(r.subbands[2].present);
    EXPECT_TRUE(r.subbands[5].present);
    EXPECT_TRUE(r.subbands[5].blocks.empty());
    EXPECT_FALSE(r.subbands[4].blocks[1].bands[0].has_value());
    EXPECT_FALSE(r.subbands[4].blocks[1].bands[2].has_value());
    EXPECT_FALSE(r.subbands[6].blocks[0].bands[1].has_value());
    expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());
    // Whatever the file leaves out must be zero in the kept coefficients too, or the reference
    // would hold detail that no decoder could recover and the bound check below would not be fair.
    for (int i : {2, 5})
        for (const Plane& p : f.subbands[std::size_t(i)].coefficients)
            EXPECT_EQ(largest(p.values()), 0.0);
    EXPECT_EQ(largest(f.subbands[6].coefficients[1].values()), 0.0);
    EXPECT_GT(largest(f.subbands[6].coefficients[0].values()), 0.0);
    expectWithinBound(f, 0);
}

TEST(Mg2Writer, KnownCoefficientsAndDegenerateFiles)
{
    CoefficientImage c = CoefficientImage::zeros(16, 8, 2, ColourModel::Gray);
    c.subbands[0][0].at(1, 1) = 100;
    // The two extremes go one past the 32767 that writeMg2 fits its values to. They sit in row 2,
    // outside the known dither entries, so no dither enters their expected values.
    c.subbands[6][0].at(3, 2) = -32768;
    c.subbands[6][0].at(4, 2) = 32768;
    WriterOptions o;
    o.levels = 2;
    o.step = 1.0f;
    // With zero offsets the dither entry for a value is simply the one at its own row and column.
    o.ditherOffsets = [](const SubbandShape&) { return std::make_pair(std::uint8_t(0), std::uint8_t(0)); };
    const Mg2File f = writeMg2Coefficients(c, o);
    expectCodeBlocksDecode(f, f.bytes.data(), f.bytes.size());
    // Dithered zeros decode to -t D: the twelve known entries where the offsets are 0.
    const std::vector<std::vector<Plane>> deq = dequantisedSubbands(f, 0);
    const float t = f.subbands[6].blocks[0].bands[0].effectiveStep;
    EXPECT_FLOAT_EQ(float(deq[6][0].at(0, 0)), -t * -0.164586f);
    EXPECT_FLOAT_EQ(float(deq[6][0].at(3, 1)), -t * -0.200255f);
    // A nonzero value q decodes to t/2 + t(|q| - 0.44) with the sign of q, so 32768 gives 32768.06
    // t.
    EXPECT_FLOAT_EQ(float(deq[6][0].at(3, 2)), -(t / 2 + t * (32768.0f - 0.44f)));
    EXPECT_FLOAT_EQ(float(deq[6][0].at(4, 2)), t / 2 + t * (32768.0f - 0.44f));
    // A file too deep for its size: the high-pass bands of the last level are empty and left out.
    WriterOptions deep;
    deep.levels = 3;
    const Mg2File g = writeMg2(source(4, 4, ColourModel::Gray, SampleType::U8), deep);
    EXPECT_FALSE(g.subbands[1].present); // 1 x 1 node above it: no high-pass x
    expectCodeBlocksDecode(g, g.bytes.data(), g.bytes.size());
    // A 4 x 4 image halves to 2 x 2 and then 1 x 1, so a third level would have to split a single
    // sample. A side of 1 allows no level at all, and large images stop at 5.
    EXPECT_EQ(defaultLevels(4, 4), 2);
    EXPECT_EQ(defaultLevels(1, 100), 0);
    EXPECT_EQ(defaultLevels(8000, 8000), 5);
}

// The same bytes are the payload of an MG2Image packet: offsets count from the
// payload's start.
TEST(Mg2Writer, PayloadOfAnMg3ContainerReadsInPlace)
{
    WriterOptions o;
    o.levels = 2;
    // Without dither the image carries its own metadata, so a metadata offset inside the payload
    // is exercised as well.
    o.dither = false;
    const Mg2File f = writeMg2(source(30, 20, ColourModel::RGB, SampleType::U8), o);
    mg3writer::Mg3ContainerWriter w;
    // The packet written first pushes the image away from the container's start, so offsets
    // counted from the wrong origin would not decode.
    w.classicalMetadataPacket(0, mg3writer::MrsidMetadataWriter().endOfMetadata());
    const mg3writer::PacketRecord p = w.mg2ImagePacket(0, f.mg2ImagePayload());
    ASSERT_EQ(p.payloadLength, f.bytes.size());
    const Bytes& container = w.bytes();
    // The image packet is the last thing written, so its payload must end exactly where the
    // container does.
    ASSERT_EQ(container.size(), p.payloadOffset + f.bytes.size());
    expectCodeBlocksDecode(f, container.data() + p.payloadOffset, std::size_t(p.payloadLength));
}

} // namespace
} // namespace mg2writer
