// Whole MG3 images from the test-side encoder through the decoder: lossless
// images come back exactly, reductions equal the encoder's low-pass bands,
// and every order, layout, header form, sample type and colour transform
// reads the same way.

#include <gtest/gtest.h>

#include "tests/codecs/wavelet/mrsid/MG3DecodeSupport.h"

using namespace mg3encoder;
using mg3test::DecodingSession;

namespace {

// Every level of the image reads as the encoder expects.
void expectEveryLevel(const EncodedImage& e)
{
    // Opens the file afresh for each call, so no earlier read can influence the result. The ASSERT
    // lines end this helper only; the calling test goes on.
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    for (unsigned k = 0; k <= e.description.levels; ++k) {
        SCOPED_TRACE("level " + std::to_string(k));
        // The size comes from the decoder's own arithmetic at magnification 2^-k and is checked
        // against the encoder's planes before any sample is read.
        const PixelRect all = session.whole(int(k));
        ASSERT_EQ(all.width(), e.expected[k][0].width);
        ASSERT_EQ(all.height(), e.expected[k][0].height);
        mg3writer::Bytes decoded;
        ASSERT_EQ(session.read(all, int(k), decoded), 0);
        // An exact byte comparison, also for images whose planes were cut: the encoder predicts
        // the values a decoder must rebuild, not just the source.
        EXPECT_EQ(decoded, interleavedSamples(e.expected[k], e.source.type, all));
    }
}

} // namespace

TEST(MG3Decode, LosslessGrayAtEveryLevel)
{
    // Zero levels leaves a single subband and no wavelet step. The odd sizes 45 x 37 make the low
    // and high halves unequal on the way down.
    for (unsigned levels : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(levels);
        const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(levels, 16)).encode(SourceImage::pattern(45, 37, 1, SampleType::U8));
        expectEveryLevel(e);
        // expectEveryLevel only ties the decoder to the encoder's prediction. This line ties that
        // prediction to the source, and the two together show that the round trip loses nothing.
        EXPECT_EQ(e.expected[0], e.source.bands);
    }
}

TEST(MG3Decode, EveryOrderLayoutAndHeaderForm)
{
    for (uint8_t order : {SubblockOrder::Pipe, SubblockOrder::Subband})
        for (uint8_t layout : {PlaneLayout::Interleaved, PlaneLayout::DataFirst, PlaneLayout::RasterBlock})
            for (HeaderWidth headers : {HeaderWidth::Narrow, HeaderWidth::Wide}) {
                SCOPED_TRACE(testing::Message() << "order " << int(order) << " layout " << int(layout) << " wide "
                                                << (headers == HeaderWidth::Wide));
                EncoderOptions o = mg3test::encoderOptions(2, 16);
                o.order = order;
                o.layout = layout;
                o.headers = headers;
                // The raster block layout is split into two sections so that the reader has to
                // cross from one to the next; the other layouts use one.
                o.rasterSections = layout == PlaneLayout::RasterBlock ? 2 : 1;
                expectEveryLevel(Mg3Encoder(o).encode(SourceImage::pattern(70, 53, 2, SampleType::U8, 7)));
            }
}

TEST(MG3Decode, EverySampleType)
{
    // Signed and unsigned samples of both widths. The reductions are compared in the sample type
    // as well, so its conversion is checked at each level and not just at full size.
    for (SampleType type : {SampleType::U8, SampleType::S8, SampleType::U16, SampleType::S16}) {
        SCOPED_TRACE(int(type));
        const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(3, 32)).encode(SourceImage::pattern(81, 66, 1, type, 3));
        expectEveryLevel(e);
        EXPECT_EQ(e.expected[0], e.source.bands);
    }
}

TEST(MG3Decode, ColourTransforms)
{
    // Each code must give back the three source bands exactly, so the decoder's lifting has to
    // undo the encoder's to the last bit.
    for (uint8_t code : {1, 4, 7, 10, 13}) {
        SCOPED_TRACE(int(code));
        EncoderOptions o = mg3test::encoderOptions(2, 16);
        o.colourCode = code;
        const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(50, 41, 3, SampleType::U8, 11));
        expectEveryLevel(e);
        EXPECT_EQ(e.expected[0], e.source.bands);
    }
    // A fourth band passes unchanged.
    EncoderOptions o = mg3test::encoderOptions(1, 16);
    o.colourCode = 10;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(40, 30, 4, SampleType::U16, 5));
    expectEveryLevel(e);
}

namespace {

// The same cut of the expected planes.
mg3writer::Bytes cut(const EncodedImage& e, unsigned level, const PixelRect& rect)
{
    // The rectangle is in the coordinates of the chosen level, not of the full image, and its
    // bounds are inclusive.
    return interleavedSamples(e.expected[level], e.source.type, rect);
}

} // namespace

TEST(MG3Decode, SubRegionsEqualCutsOfTheWholeImage)
{
    EncoderOptions o = mg3test::encoderOptions(3, 16);
    o.colourCode = 10;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(131, 97, 3, SampleType::U8, 21));
    // A single session serves all the reads below, so anything left over from one region would
    // show up as wrong samples in a later one.
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    // Edges at even and odd columns and rows, at subblock borders, single
    // rows and columns, the image's edges.
    const std::vector<PixelRect> rects = {
        {0, 0, 130, 96}, {1, 1, 129, 95}, {2, 3, 17, 40}, {15, 16, 16, 17}, {31, 31, 32, 32}, {64, 0, 64, 96},
        {0, 50, 130, 50}, {100, 60, 130, 96}, {3, 5, 4, 6},  {47, 33, 90, 70}, {127, 93, 130, 96},
    };
    for (unsigned level = 0; level <= 3; ++level) {
        const PixelRect all = session.whole(int(level));
        // Taken by value, since each level trims its own copy of the full-size rectangle.
        for (PixelRect rect : rects) {
            // The far corner is trimmed first and the near corner then held to it, so at least one
            // sample is left. At level 3 the image is 17 x 13, and the rectangle from 100,60 to
            // 130,96 shrinks to the single sample 16,12.
            rect.x1 = std::min(rect.x1, all.x1);
            rect.y1 = std::min(rect.y1, all.y1);
            rect.x0 = std::min(rect.x0, rect.x1);
            rect.y0 = std::min(rect.y0, rect.y1);
            SCOPED_TRACE(testing::Message() << "level " << level << " rect " << rect.x0 << "," << rect.y0 << " "
                                            << rect.x1 << "," << rect.y1);
            mg3writer::Bytes decoded;
            ASSERT_EQ(session.read(rect, int(level), decoded), 0);
            EXPECT_EQ(decoded, cut(e, level, rect));
        }
    }
}

TEST(MG3Decode, StripHeightsAndRegionsStartingOnOddRows)
{
    const EncodedImage e = Mg3Encoder(mg3test::encoderOptions(2, 16)).encode(SourceImage::pattern(60, 100, 1, SampleType::U16, 4));
    // From one row at a time to the whole image in one strip, with 16 and 17 on either side of a
    // subblock border.
    for (uint32_t strip : {1u, 2u, 3u, 16u, 17u, 100u}) {
        DecodingSession session(e.file);
        ASSERT_EQ(session.status, 0);
        // Set before the first read of a fresh session. The strip height may change how the work
        // is divided but not the samples.
        session.tool->setStripHeight(strip);
        // Starting on rows 1 and 7 puts the first wanted row on the high-pass side of the lifting;
        // the last region is a single row.
        for (const PixelRect& rect : {PixelRect{0, 0, 59, 99}, PixelRect{5, 1, 40, 98}, PixelRect{0, 7, 59, 7}}) {
            SCOPED_TRACE(testing::Message() << "strip " << strip << " from row " << rect.y0);
            mg3writer::Bytes decoded;
            ASSERT_EQ(session.read(rect, 0, decoded), 0);
            EXPECT_EQ(decoded, cut(e, 0, rect));
        }
    }
}

TEST(MG3Decode, MemoryModelsAndStreamBuffersGiveTheSamePixels)
{
    EncoderOptions o = mg3test::encoderOptions(3, 16);
    o.layout = PlaneLayout::DataFirst;
    o.order = SubblockOrder::Pipe;
    o.colourCode = 13;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(150, 120, 3, SampleType::U8, 9));
    const PixelRect rect{13, 9, 140, 111};
    // The cast gives both list entries the same type, which the loop needs. The null entry stands
    // for the variable being unset.
    for (const char* buffers : {static_cast<const char*>(nullptr), "1"}) {
        // Must be in place before the session is opened, and is undone at the end of each pass.
        mg3test::ScopedEnvironment useBuffers("MG3_USE_STREAM_BUFFERS", buffers);
        for (int model : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " buffers " << (buffers != nullptr));
            DecodingSession session(e.file, 0, model);
            ASSERT_EQ(session.status, 0);
            // Checks that the requested model is really in use; otherwise both passes could run
            // the same one and agree for nothing.
            EXPECT_EQ(session.planeSource.memoryModel(), model);
            for (unsigned level = 0; level <= 2; ++level) {
                // Halves the bounds once per level. At level 2 the rectangle is 3,2 to 35,27,
                // inside the 38 x 30 image.
                PixelRect scaled{rect.x0 >> level, rect.y0 >> level, rect.x1 >> level, rect.y1 >> level};
                mg3writer::Bytes decoded;
                ASSERT_EQ(session.read(scaled, int(level), decoded), 0);
                EXPECT_EQ(decoded, cut(e, level, scaled));
            }
        }
    }
}

namespace {

// r scaled down by 2^n as the scene geometry scales it.
PixelRect scaledDown(const PixelRect& r, unsigned n)
{
    // The origin is rounded down and the size up, so the far corner is not simply the old one
    // divided. Columns 11 to 52 at n = 1 start at 5 and are 42 / 2 = 21 wide, ending at 25, while
    // 52 / 2 would give 26.
    const int64_t s = int64_t(1) << n;
    PixelRect o;
    o.x0 = r.x0 / s;
    o.y0 = r.y0 / s;
    o.x1 = o.x0 + (r.width() + s - 1) / s - 1;
    o.y1 = o.y0 + (r.height() + s - 1) / s - 1;
    return o;
}

} // namespace

TEST(MG3Decode, CroppedImagesShowTheirCropAtEveryLevel)
{
    const SourceImage src = SourceImage::pattern(70, 50, 3, SampleType::U8, 8);
    // The last number is the level whose grid the other four are measured in. The crop 0,0 to
    // 34,24 at offset 1 is the entire 35 x 25 image of level 1, and must still count as cropped.
    const mg3writer::CropBlock crops[] = {{0, 0, 34, 49, 0}, {11, 7, 52, 30, 0}, {1, 1, 68, 48, 0},
                                          {5, 3, 20, 17, 1}, {0, 0, 34, 24, 1}, {3, 2, 7, 9, 2}};
    for (const mg3writer::CropBlock& crop : crops) {
        EncoderOptions o = mg3test::encoderOptions(3, 8);
        o.crop = crop;
        o.colourCode = 10;
        // Lets the crops at offset 1 run in subband order and the others in pipe order, so both
        // orders meet a crop.
        o.order = crop.levelOffset == 1 ? SubblockOrder::Subband : SubblockOrder::Pipe;
        const EncodedImage e = Mg3Encoder(o).encode(src);
        SCOPED_TRACE(testing::Message() << crop.x0 << "," << crop.y0 << " - " << crop.x1 << "," << crop.y1
                                        << " offset " << int(crop.levelOffset));
        DecodingSession session(e.file);
        ASSERT_EQ(session.status, 0);
        EXPECT_TRUE(session.imageSource.cropped());
        // The level offset takes the finest levels away: with offset 1 the shown image has two
        // reductions left out of three.
        EXPECT_EQ(session.imageSource.levelsAvailable(), 3u - crop.levelOffset);
        EXPECT_EQ(session.imageSource.shownWidth(), uint32_t(crop.x1 - crop.x0 + 1));
        const PixelRect rect{crop.x0, crop.y0, crop.x1, crop.y1};
        for (unsigned n = 0; crop.levelOffset + n <= 3; ++n) {
            // n counts levels of the shown image and k those of the coded one. The decoder is
            // asked for n, while the expected samples are stored under k.
            const unsigned k = crop.levelOffset + n;
            const PixelRect coded = scaledDown(rect, n);
            // The shown image starts at 0,0 and the coded rectangle at the crop's origin. Their
            // sizes must match, since the decoded samples are compared one for one.
            const PixelRect shown = session.whole(int(n));
            ASSERT_EQ(shown.width(), coded.width());
            ASSERT_EQ(shown.height(), coded.height());
            mg3writer::Bytes decoded;
            ASSERT_EQ(session.read(shown, int(n), decoded), 0) << "level " << n;
            EXPECT_EQ(decoded, cut(e, k, coded)) << "level " << n;
            // Taking one sample off each side needs more than two in both directions, or nothing
            // would be left to read. This checks that the crop's origin is also added for scenes
            // that do not start at 0,0.
            if (shown.width() > 2 && shown.height() > 2) {
                const PixelRect inner{1, 1, shown.x1 - 1, shown.y1 - 1};
                const PixelRect codedInner{coded.x0 + 1, coded.y0 + 1, coded.x1 - 1, coded.y1 - 1};
                ASSERT_EQ(session.read(inner, int(n), decoded), 0) << "level " << n;
                EXPECT_EQ(decoded, cut(e, k, codedInner)) << "level " << n;
            }
        }
        // Beyond the levels the crop leaves.
        const Sidkit::KitScene scene(0, 0, 1, 1, std::ldexp(1.0, -int(4 - crop.levelOffset)));
        Sidkit::KitSceneBuffer buffer(session.tool->pixelProps(), 4, 4);
        // The scene asks for shown level 4 - levelOffset, which is coded level 4 of an image with
        // three. The read has to fail, whatever the status.
        EXPECT_NE(session.tool->read(scene, buffer), 0);
    }
}

TEST(MG3Decode, TruncatedPlanesGiveMidPoints)
{
    const SourceImage src = SourceImage::pattern(48, 40, 1, SampleType::U8, 9);
    EncoderOptions o = mg3test::encoderOptions(2, 16);
    o.cuts.push_back(PlaneCut{-1, -1, -1, 27, false});
    const EncodedImage cutImage = Mg3Encoder(o).encode(src);
    // Makes sure the cut really changes the image; if it did not, the comparison below would say
    // nothing about truncated planes.
    ASSERT_NE(cutImage.expected[0], cutImage.source.bands);
    expectEveryLevel(cutImage);
    // A gap: later planes are in the file and are not decoded.
    o.cuts[0].keepLaterPlanes = true;
    const EncodedImage gap = Mg3Encoder(o).encode(src);
    // The planes after the gap must add nothing, so the encoder's expectation has to be the same
    // with and without them.
    ASSERT_EQ(gap.expected, cutImage.expected);
    expectEveryLevel(gap);
    // Fewer planes per band than 32, and a cut of one band of one subband.
    EncoderOptions few = mg3test::encoderOptions(2, 16);
    // No comparison with the source here: leaving out the lowest planes may cost precision, so the
    // encoder's prediction is the measure.
    few.planes = 29;
    expectEveryLevel(Mg3Encoder(few).encode(src));
    EncoderOptions one = mg3test::encoderOptions(2, 16);
    one.colourCode = 13;
    one.cuts.push_back(PlaneCut{5, 1, -1, 25, false});
    one.cuts.push_back(PlaneCut{0, -1, 0, 0, false});
    expectEveryLevel(Mg3Encoder(one).encode(SourceImage::pattern(48, 40, 3, SampleType::U8, 2)));
}

TEST(MG3Decode, RawPlanesAndPlaneValues)
{
    const SourceImage src = SourceImage::pattern(40, 30, 1, SampleType::U8, 3);
    // The way absent planes are grouped into runs and the number of extra value bytes change the
    // plane headers only, so all sixteen combinations must give back the source.
    for (AbsentRuns runs : {AbsentRuns::Merged, AbsentRuns::PerSubblock, AbsentRuns::PerBand, AbsentRuns::PerPlane})
        for (unsigned extra : {0u, 1u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << "runs " << int(runs) << " extra " << extra);
            EncoderOptions o = mg3test::encoderOptions(2, 8);
            o.absentRuns = runs;
            o.twoByteValue = extra != 1;
            o.extraValueWidth = extra;
            // Varies the first raw plane and the layout along with the extra width: 4 starts raw
            // coding at plane 20, the others at 29, and only the width of 1 uses the interleaved
            // layout.
            o.rawPlane = rawFromPlane(extra == 4 ? 20 : 29);
            o.layout = extra % 2 ? PlaneLayout::Interleaved : PlaneLayout::DataFirst;
            const EncodedImage e = Mg3Encoder(o).encode(src);
            expectEveryLevel(e);
            EXPECT_EQ(e.expected[0], e.source.bands);
        }
}

TEST(MG3Decode, ResidualBandsOfCutCoarserLevels)
{
    const SourceImage src = SourceImage::pattern(50, 44, 3, SampleType::U8, 10);
    EncoderOptions o = mg3test::encoderOptions(3, 16);
    o.colourCode = 13;
    // Three levels give subbands 0 to 12. Cutting 0 to 8 damages the two coarser levels and leaves
    // the finest group, 9 to 12, complete.
    for (int s = 0; s <= 8; ++s)
        o.cuts.push_back(PlaneCut{s, -1, -1, 24, false});
    const EncodedImage e = Mg3Encoder(o).encode(src);
    expectEveryLevel(e);
    // Level 0 is still exact although the coarser levels are not: the finest group's own LL-type
    // band, subband 9, makes up what the cut took from the low-pass image.
    EXPECT_EQ(e.expected[0], e.source.bands);
    // Without that correction the loss reaches level 0, so only the encoder's prediction is
    // compared.
    o.residuals = Residuals::Zero;
    expectEveryLevel(Mg3Encoder(o).encode(src));
}
