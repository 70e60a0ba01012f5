// Whole images through the encoder and back through the test-side reference
// decoder: lossless images give the source at full size and the encoder's
// low-pass band at every reduction, in every order, layout and header form.

#include "Mg3Encoder.h"
#include "ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace mg3encoder;

namespace {

// Every coded level of the reference decode equals the encoder's expectation
// and, for a lossless image, the clamped low-pass band.
void expectDecodesAsExpected(const EncodedImage& e, bool lossless)
{
    // Index 0 is full size and index L the coarsest band, hence L + 1 entries. The size is
    // asserted first because the loop indexes e.expected up to L; a failure here leaves only this
    // helper, not the calling test.
    const unsigned L = e.description.levels;
    ASSERT_EQ(e.expected.size(), L + 1u);
    for (unsigned k = 0; k <= L; ++k) {
        const BandPlanes decoded = reference::decodeImage(e, k);
        EXPECT_EQ(decoded, e.expected[k]) << "coded level " << k;
        // With planes cut, the low-pass bands are no longer what a decoder can reach, so such
        // images are held against the reference decode alone. The band is clamped before comparing
        // because low-pass values can overshoot the sample range while decoder output cannot.
        if (lossless) {
            EXPECT_EQ(e.expected[k], clampedPlanes(e.lowPass[k], e.minimum, e.maximum)) << "coded level " << k;
        }
    }
    // lowPass[0] is the source itself, so together with the check above this also shows that
    // clamping changes no source sample.
    if (lossless) {
        EXPECT_EQ(e.expected[0], e.source.bands);
    }
}

} // namespace

TEST(Mg3Encoder, LosslessGray8AtEveryLevelCount)
{
    // Zero levels means no transform at all, with a single entry to compare. The odd size 45 x 37
    // makes the transform split lines into unequal halves.
    for (unsigned levels : {0u, 1u, 2u, 3u}) {
        EncoderOptions o;
        o.levels = static_cast<std::uint8_t>(levels);
        o.subblockSize = 16;
        const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(45, 37, 1, SampleType::U8));
        SCOPED_TRACE(levels);
        expectDecodesAsExpected(e, true);
    }
}

namespace {

// Small subblocks keep little test images spread over several of them: 48 x 40 halves to 24 x 20
// in the finest subbands, which is 2 x 2 subblocks of 16.
EncoderOptions small(unsigned levels = 2, std::uint16_t subblock = 16)
{
    EncoderOptions o;
    o.levels = static_cast<std::uint8_t>(levels);
    o.subblockSize = subblock;
    return o;
}

// Stops at the first non-zero value; an empty set of planes gives false.
bool anyNonZero(const BandPlanes& planes)
{
    for (const IntPlane& p : planes)
        for (std::int32_t v : p.values)
            if (v != 0)
                return true;
    return false;
}

// The rectangle r scaled down by 2^n, as a scene geometry does it.
PixelRect scaled(const PixelRect& r, unsigned n)
{
    // The corner rounds down and the size rounds up, and the far corner follows from those two
    // instead of being divided itself. For (5,3)-(20,17) and n = 1 the corner is (2,1) and 16 x 15
    // becomes 8 x 8, so the result is (2,1)-(9,8), whereas 20 / 2 would have given 10.
    const std::int64_t s = std::int64_t(1) << n;
    PixelRect o;
    o.x0 = r.x0 / s;
    o.y0 = r.y0 / s;
    o.x1 = o.x0 + (r.width() + s - 1) / s - 1;
    o.y1 = o.y0 + (r.height() + s - 1) / s - 1;
    return o;
}

// Both corners of r are included. The band count comes from a, so b needs at least as many bands,
// and r has to lie inside the planes of both.
bool sameInside(const BandPlanes& a, const BandPlanes& b, const PixelRect& r)
{
    for (std::size_t band = 0; band < a.size(); ++band)
        for (std::int64_t y = r.y0; y <= r.y1; ++y)
            for (std::int64_t x = r.x0; x <= r.x1; ++x)
                if (a[band].at(std::uint32_t(x), std::uint32_t(y)) != b[band].at(std::uint32_t(x), std::uint32_t(y)))
                    return false;
    return true;
}

} // namespace

TEST(Mg3Encoder, EveryOrderLayoutAndHeaderForm)
{
    const SourceImage src = SourceImage::pattern(53, 41, 1, SampleType::U8, 2);
    for (std::uint8_t order : {SubblockOrder::Pipe, SubblockOrder::Subband})
        for (std::uint8_t layout : {PlaneLayout::Interleaved, PlaneLayout::DataFirst, PlaneLayout::RasterBlock})
            for (HeaderWidth headers : {HeaderWidth::Narrow, HeaderWidth::Wide}) {
                EncoderOptions o = small();
                o.order = order;
                o.layout = layout;
                o.headers = headers;
                // Two sections, so that the sectionsAlike check below has a second copy to compare
                // in the raster block layout.
                o.rasterSections = 2;
                const EncodedImage e = Mg3Encoder(o).encode(src);
                SCOPED_TRACE(::testing::Message() << "order " << int(order) << " layout " << int(layout)
                                                  << (headers == HeaderWidth::Wide ? " wide" : " narrow"));
                EXPECT_EQ(e.packets.planeset.keys.versionMinor, headers == HeaderWidth::Wide ? 1 : 0);
                // The planeset payload opens with one byte for the order and one for the layout,
                // so both are checked as written and not just as the options gave them.
                EXPECT_EQ(e.file[e.packets.planeset.payloadOffset], order);
                EXPECT_EQ(e.file[e.packets.planeset.payloadOffset + 1], layout);
                EXPECT_EQ(reference::decodeImage(e, 0), e.source.bands);
                // Level 2 is the coarsest here and 0 to 255 is the U8 range. Decoding both ends of
                // the level range covers the path with every subband and the path with the fewest.
                EXPECT_EQ(reference::decodeImage(e, 2), clampedPlanes(e.lowPass[2], 0, 255));
                EXPECT_TRUE(reference::readPlaneData(e).sectionsAlike);
            }
}

TEST(Mg3Encoder, AbsentRunsPlaneValuesAndRawPlanes)
{
    const SourceImage src = SourceImage::pattern(40, 30, 1, SampleType::U8, 3);
    for (AbsentRuns runs : {AbsentRuns::Merged, AbsentRuns::PerSubblock, AbsentRuns::PerBand, AbsentRuns::PerPlane})
        for (unsigned extra : {0u, 1u, 2u, 4u}) {
            EncoderOptions o = small(2, 8);
            o.absentRuns = runs;
            // Only the extra width 1 goes without the 2-byte value, and it is also the only odd
            // width, so that combination is tried in the interleaved layout alone.
            o.twoByteValue = extra != 1;
            // A width of 0 still sets the optional: the feature is switched on with an empty
            // value, which is a different case from leaving it unset.
            o.extraValueWidth = extra;
            o.rawPlane = rawFromPlane(29);
            o.layout = extra % 2 ? PlaneLayout::Interleaved : PlaneLayout::DataFirst;
            const EncodedImage e = Mg3Encoder(o).encode(src);
            SCOPED_TRACE(::testing::Message() << "runs " << int(runs) << " extra " << extra);
            EXPECT_TRUE(reference::readPlaneData(e).valuesAsWritten);
            EXPECT_EQ(reference::decodeImage(e, 0), e.source.bands);
            // Decoding back would also succeed if the raw option had no effect, so the plane map
            // must show at least one raw plane.
            bool raw = false;
            for (const PlaneLocation& p : e.planeMap)
                raw |= p.raw;
            EXPECT_TRUE(raw);
        }
}

TEST(Mg3Encoder, SixteenBitAndSignedSources)
{
    for (SampleType type : {SampleType::U16, SampleType::S16, SampleType::S8}) {
        const EncodedImage e = Mg3Encoder(small(3)).encode(SourceImage::pattern(61, 35, 1, type, 5));
        SCOPED_TRACE(int(type));
        EXPECT_EQ(e.description.sampleCode, sampleCodeOf(type));
        expectDecodesAsExpected(e, true);
    }
}

TEST(Mg3Encoder, RgbWithEveryColourCode)
{
    const SourceImage src = SourceImage::pattern(37, 29, 3, SampleType::U8, 6);
    BandPlanes plainSubband0;
    // Code 1 has to come first: its subband 0 is the uncoloured reference for the others. Placed
    // later, the codes before it would be compared with an empty set of planes and would differ
    // trivially.
    for (std::uint8_t code : {1, 10, 13, 4, 7}) {
        EncoderOptions o = small();
        o.colourCode = code;
        const EncodedImage e = Mg3Encoder(o).encode(src);
        SCOPED_TRACE(int(code));
        EXPECT_EQ(e.description.parameterL, code);
        EXPECT_EQ(e.description.colourSpace, mg3writer::ColourSpace::Rgb);
        expectDecodesAsExpected(e, true);
        if (code == 1) {
            plainSubband0 = e.coefficients[0];
        } else {
            EXPECT_NE(e.coefficients[0], plainSubband0) << "the colour lifting changed nothing";
        }
    }
    EncoderOptions gray = small();
    gray.colourCode = 10;
    // A colour code needs three bands, so a single-band source is refused.
    EXPECT_THROW(Mg3Encoder(gray).encode(SourceImage::pattern(8, 8, 1, SampleType::U8)), std::invalid_argument);
    gray.colourCode = 2;
    // Here the source has its three bands, so it is the code 2 itself that is refused.
    EXPECT_THROW(Mg3Encoder(gray).encode(SourceImage::pattern(8, 8, 3, SampleType::U8)), std::invalid_argument);
    // Four bands: the fourth passes the colour lifting unchanged.
    EncoderOptions four = small();
    four.colourCode = 10;
    const EncodedImage e = Mg3Encoder(four).encode(SourceImage::pattern(20, 18, 4, SampleType::U16));
    // Subband 0 is the low-pass band after both levels with the colour lifting applied, and
    // lowPass is kept from before that lifting, so equality in band index 3 shows that the lifting
    // left it alone.
    EXPECT_EQ(e.coefficients[0][3], e.lowPass[2][3]);
    expectDecodesAsExpected(e, true);
}

TEST(Mg3Encoder, CropsDecodeExactlyInsideTheRectangle)
{
    const SourceImage src = SourceImage::pattern(70, 50, 3, SampleType::U8, 8);
    // A rectangle is given in the coordinates of the level named by its last field. The 70 x 50
    // source is 35 x 25 at level 1, so {0, 0, 34, 24, 1} covers that level completely, while the
    // odd corners fall off the subblock and lifting grid.
    const struct {
        mg3writer::CropBlock crop;
    } cases[] = {{{0, 0, 34, 49, 0}}, {{11, 7, 52, 30, 0}}, {{1, 1, 68, 48, 0}}, {{5, 3, 20, 17, 1}},
                 {{0, 0, 34, 24, 1}}, {{3, 2, 7, 9, 2}}};
    for (const auto& c : cases) {
        EncoderOptions o = small(3, 8);
        o.crop = c.crop;
        o.colourCode = 10;
        o.order = c.crop.levelOffset == 1 ? SubblockOrder::Subband : SubblockOrder::Pipe;
        const EncodedImage e = Mg3Encoder(o).encode(src);
        SCOPED_TRACE(::testing::Message() << c.crop.x0 << "," << c.crop.y0 << " - " << c.crop.x1 << "," << c.crop.y1
                                          << " offset " << int(c.crop.levelOffset));
        ASSERT_TRUE(e.description.crop);
        const PixelRect rect{c.crop.x0, c.crop.y0, c.crop.x1, c.crop.y1};
        // n counts the halvings beyond the crop's own level. With levelOffset 1 it runs from 0 to
        // 2, which gives coded levels 1 to 3, and the rectangle is scaled by n and not by k.
        for (unsigned n = 0; c.crop.levelOffset + n <= 3; ++n) {
            const unsigned k = c.crop.levelOffset + n;
            EXPECT_EQ(reference::decodeImage(e, k), e.expected[k]) << "coded level " << k;
            // The low-pass band is matched inside the rectangle only; outside it, coefficients may
            // be missing and the output may differ.
            EXPECT_TRUE(sameInside(e.expected[k], clampedPlanes(e.lowPass[k], 0, 255), scaled(rect, n)))
                << "coded level " << k;
        }
        // An encoder that ignored the crop would pass the checks above, so pixel (0,0) must come
        // out wrong in at least one band. Only {11, 7, 52, 30} meets the condition; the other
        // full-size crops start too near the left edge to be sure of it.
        if (c.crop.levelOffset == 0 && c.crop.x0 > 8) {
            EXPECT_FALSE(sameInside(e.expected[0], e.source.bands, PixelRect{0, 0, 0, 0}))
                << "coefficients outside the crop were coded";
        }
    }
}

TEST(Mg3Encoder, CutPlanesGiveMidPoints)
{
    const SourceImage src = SourceImage::pattern(48, 40, 1, SampleType::U8, 9);
    EncoderOptions o = small();
    // Planes 28 to 31 are left out for every subband, band and subblock, which drops the four
    // lowest bits of the coefficients.
    o.cuts.push_back(PlaneCut{-1, -1, -1, 27, false});
    const EncodedImage e = Mg3Encoder(o).encode(src);
    // Subbands are compared before any inverse transform, so a wrong mid-point shows up here
    // separately from a transform error.
    EXPECT_EQ(reference::decodeSubbands(e), e.decoded);
    EXPECT_NE(e.decoded, e.coefficients);
    expectDecodesAsExpected(e, false);
    EXPECT_NE(e.expected[0], e.source.bands);
    // A gap instead of a cut: the later planes are in the file, the decoder ignores them.
    EncoderOptions g = o;
    // Now only plane 28 is missing and planes 29 to 31 are written after the gap. The data must
    // grow while the expected output stays the same, since decoding stops at the gap.
    g.cuts[0].keepLaterPlanes = true;
    const EncodedImage eg = Mg3Encoder(g).encode(src);
    EXPECT_GT(eg.planeDataSize, e.planeDataSize);
    EXPECT_EQ(eg.expected, e.expected);
    EXPECT_EQ(reference::decodeImage(eg, 0), e.expected[0]);
    // Fewer than 32 planes per band cut the lowest bits as well.
    EncoderOptions few = small();
    // Records exist for planes 0 to 28 only, so the three lowest bits are lost without any cut
    // being listed.
    few.planes = 29;
    const EncodedImage ef = Mg3Encoder(few).encode(src);
    EXPECT_EQ(ef.description.planes, 29);
    expectDecodesAsExpected(ef, false);
    EXPECT_NE(ef.expected[0], ef.source.bands);
}

TEST(Mg3Encoder, ResidualBandsMakeUpForCoarserCuts)
{
    const SourceImage src = SourceImage::pattern(50, 44, 3, SampleType::U8, 10);
    EncoderOptions o = small(3);
    o.colourCode = 13;
    // Every subband of the two coarser levels, subband 0 included, cut hard.
    for (int s = 0; s <= 8; ++s)
        o.cuts.push_back(PlaneCut{s, -1, -1, 24, false});
    const EncodedImage e = Mg3Encoder(o).encode(src);
    // Subband 0 is followed by four subbands per level, the residual first: 1 to 4, 5 to 8, then 9
    // to 12 for the finest level. Subband 1 is therefore the coarsest residual, non-zero because
    // subband 0 was cut.
    EXPECT_TRUE(anyNonZero(e.coefficients[1]));
    EXPECT_TRUE(anyNonZero(e.coefficients[9])); // the finest residual corrects the cut level 2
    EXPECT_EQ(reference::decodeImage(e, 0), e.source.bands);
    // Not lossless as a whole: full size is exact again, but the coarser levels still show their
    // cuts and need not match the low-pass bands.
    expectDecodesAsExpected(e, false);
    EXPECT_EQ(e.expected[0], e.source.bands);
    // Without compensation the error reaches the full image.
    o.residuals = Residuals::Zero;
    const EncodedImage z = Mg3Encoder(o).encode(src);
    EXPECT_FALSE(anyNonZero(z.coefficients[1]));
    expectDecodesAsExpected(z, false);
    EXPECT_NE(z.expected[0], z.source.bands);
}

TEST(Mg3Encoder, RasterBlockWithoutSectionsHoldsNoData)
{
    EncoderOptions o = small();
    o.layout = PlaneLayout::RasterBlock;
    o.rasterSections = 0;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(30, 30, 1, SampleType::U8));
    // Without a section there is no copy of the planes; eight bytes of plane data remain, and
    // every coefficient decodes as zero.
    EXPECT_EQ(e.planeDataSize, 8u);
    EXPECT_FALSE(anyNonZero(e.expected[0]));
    EXPECT_EQ(reference::decodeImage(e, 0), e.expected[0]);
}

TEST(Mg3Encoder, SeveralImagesInOneContainer)
{
    mg3writer::Mg3ContainerWriter w;
    EncoderOptions a = small(1);
    const EncodedImage first = Mg3Encoder(a).encodeInto(w, SourceImage::pattern(20, 20, 1, SampleType::U8, 1));
    w.classicalMetadataPacket(0, mg3writer::Bytes{});
    EncoderOptions b = small(2);
    b.imageId = 1;
    b.layout = PlaneLayout::Interleaved;
    b.adjustDescription = [](mg3writer::ImageDescription& d) { d.parameterK = 3; };
    const EncodedImage second = Mg3Encoder(b).encodeInto(w, SourceImage::pattern(33, 21, 3, SampleType::U16, 2));
    // The writer is shared, so the second result's file also contains the first image and the
    // packet between them, and its offsets count from the start of that whole container.
    EXPECT_EQ(second.file, w.bytes());
    EXPECT_LT(first.file.size(), second.file.size());
    EXPECT_EQ(second.packets.header.keys.imageId, 1u);
    EXPECT_EQ(second.packets.planeset.keys.imageId, 1u);
    EXPECT_EQ(second.description.parameterK, 3);
    // Reads the byte from the file as well as the struct: the hook must have run before the header
    // was serialised.
    EXPECT_EQ(second.file[second.packets.header.payloadOffset + 8 + 24], 3) << "parameter K as written";
    EXPECT_EQ(reference::decodeImage(second, 0), second.source.bands);
}

TEST(Mg3Encoder, PlaneMapPointsAtTheHeaders)
{
    EncoderOptions o = small();
    o.layout = PlaneLayout::DataFirst;
    o.twoByteValue = true;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(40, 40, 1, SampleType::U8, 4));
    ASSERT_FALSE(e.planeMap.empty());
    std::uint64_t headers = 0, bodies = 0;
    for (const PlaneLocation& p : e.planeMap) {
        // Each header is rebuilt from its map entry and compared with the file at the recorded
        // offset, so a shifted offset or a wrong field fails here.
        const mg3writer::Bytes h = planeHeader(p.present, p.raw, p.value, HeaderWidth::Narrow);
        ASSERT_TRUE(std::equal(h.begin(), h.end(), e.file.begin() + std::ptrdiff_t(p.headerOffset)));
        headers += p.headerLength;
        if (p.present) {
            EXPECT_EQ(p.bodyLength, p.value + 2);
            bodies += p.bodyLength;
        }
    }
    // Four bytes plus all headers and bodies must account for the whole plane data, so an entry
    // missing from the map or counted twice would break the sum. Absent entries add only their
    // header.
    EXPECT_EQ(4 + headers + bodies, e.planeDataSize);
    EXPECT_EQ(e.planeMap.front().subblock, e.sequence.front());
}

TEST(Mg3Encoder, StripBytesAsTheDecoderLaysThemOut)
{
    const EncodedImage e = Mg3Encoder(small(1)).encode(SourceImage::pattern(9, 7, 3, SampleType::U16, 12));
    const mg3writer::Bytes strip = interleavedSamples(e.expected[0], SampleType::U16, PixelRect{2, 1, 4, 2});
    // Two bytes, three columns, three bands and two rows: 36 bytes.
    ASSERT_EQ(strip.size(), 2u * 3 * 3 * 2);
    std::uint16_t v;
    // The strip starts at column 2, row 1, so the wanted pixel is one row down and one across:
    // pixel 1 * 3 + 1 = 4, sample 4 * 3 + 2 = 14, byte 28.
    std::memcpy(&v, strip.data() + 2 * (3 * 4 + 2), 2); // row 2, column 3, band 2
    EXPECT_EQ(v, e.source.bands[2].at(3, 2));
    // The image is 9 wide, so column 9 is one past its last.
    EXPECT_THROW(interleavedSamples(e.expected[0], SampleType::U16, PixelRect{0, 0, 9, 0}), std::invalid_argument);
}

TEST(Mg3Encoder, DeclaredPlaneDataSize)
{
    EncoderOptions o = small(1);
    o.declaredPlaneDataSize = 0x10000000;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(20, 20, 1, SampleType::U8));
    std::uint64_t declared = 0;
    // The declared size follows the order and layout bytes as eight bytes, highest first.
    for (unsigned i = 0; i < 8; ++i)
        declared = declared << 8 | e.file[e.packets.planeset.payloadOffset + 2 + i];
    EXPECT_EQ(declared, 0x10000000u);
    // The payload length still follows the real data: ten bytes of order, layout and size field,
    // then the planes.
    EXPECT_EQ(e.packets.planeset.payloadLength, e.planeDataSize + 10);
    EXPECT_EQ(reference::decodeImage(e, 0), e.source.bands);
}

// Rows of subblocks whose first subblocks carry no plane at all, and absent
// runs that cross subblocks and subbands: what a row-wise plane index has to scan over.
TEST(Mg3Encoder, EmptySubblocksAtTheStartOfRows)
{
    // Flat on the left: no high-pass data there.
    const SourceImage src =
        SourceImage::generate(64, 48, 1, SampleType::U8, [](std::uint32_t x, std::uint32_t y, unsigned) {
            // At level 2 the subbands are 16 wide and the flat part reaches about column 9, so
            // with subblocks of 8 the first column of subblocks is empty and the second has data.
            return x < 40 ? 100 : std::int64_t((x * 7 + y * 13) % 251);
        });
    EncoderOptions o = small(2, 8);
    o.cuts.push_back(PlaneCut{0, -1, 0, 0, false}); // subband 0, subblock 0: nothing coded
    // Compensation would write the error of the cut subblock into the residual bands, putting data
    // into subblocks at the left that are meant to stay empty.
    o.residuals = Residuals::Zero;
    const EncodedImage e = Mg3Encoder(o).encode(src);
    // Runs parallel to e.sequence: entry i tells whether that subblock has at least one present
    // plane.
    std::vector<bool> hasData(e.sequence.size(), false);
    for (const PlaneLocation& p : e.planeMap)
        if (p.present)
            for (std::size_t i = 0; i < e.sequence.size(); ++i)
                if (e.sequence[i] == p.subblock)
                    hasData[i] = true;
    bool emptyFirstThenData = false;
    // Looks for two neighbours in file order on the same row, column 0 empty and column 1 with
    // data.
    for (std::size_t i = 0; i + 1 < e.sequence.size(); ++i)
        emptyFirstThenData |= e.sequence[i].column == 0 && !hasData[i] && e.sequence[i + 1].column == 1 &&
                              e.sequence[i + 1].row == e.sequence[i].row && hasData[i + 1];
    EXPECT_TRUE(emptyFirstThenData);
    bool runAcrossSubblocks = false;
    for (std::size_t i = 0; i + 1 < e.planeMap.size(); ++i)
        runAcrossSubblocks |= !e.planeMap[i].present && !(e.planeMap[i].subblock == e.planeMap[i + 1].subblock);
    EXPECT_TRUE(runAcrossSubblocks);
    expectDecodesAsExpected(e, false);
}
