// The MG2 decoder's own cases: dequantisation and dither values, the node
// tree's widened regions and leaf numbering, levels at and past the file's
// last, sizes at negative levels, the output conversion, interrupts, and the
// inverse lifting against a T.800 9/7 analysis.

#include <gtest/gtest.h>

#include <random>

#include "codecs/wavelet/mrsid/mg2/MG2Dequantiser.h"
#include "codecs/wavelet/mrsid/mg2/MG2LeafLoader.h"
#include "codecs/wavelet/mrsid/mg2/MG2OutputConversion.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "codecs/wavelet/mrsid/mg2/MG2Synthesis.h"
#include "tests/codecs/wavelet/mg2writer/Mg2Wavelet.h"
#include "tests/codecs/wavelet/mrsid/MG2TestSupport.h"

using namespace Sidkit;
using namespace mg2writer;
using mg2test::Decoded;
using mg2test::LoadedDatabase;

namespace {

int treeStatus(const MG2Rect& region, int level, uint32_t width, uint32_t height, uint32_t levels)
{
    try {
        MG2Subband::buildTree(region, level, width, height, levels);
    } catch (const LTUtilException& exception) {
        return exception.code();
    }
    return 0;
}

// Answers true from its nth question on, nth times in a row (all of them for 0).
class InterruptAfter : public KitInterruptDelegate {
public:
    InterruptAfter(int questions, int times) : left_(questions), times_(times) {}
    bool isInterrupted() override
    {
        if (left_-- > 0 || times_ == 0)
            return false;
        --times_;
        return true;
    }

private:
    int left_;
    int times_;
};

TEST(MG2Dequantiser, ValuesOfTheQuantiserSteps)
{
    EXPECT_FLOAT_EQ(mg2Dequantise(1, 2.0f), 2.12f);
    EXPECT_FLOAT_EQ(mg2Dequantise(-3, 2.0f), -6.12f);
    EXPECT_EQ(mg2Dequantise(0, 2.0f), 0.0f);
    EXPECT_EQ(mg2Dequantise(17, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(mg2Dequantise(-32768, 0.5f), -(0.25f + 0.5f * (32768.0f - 0.44f)));
    const int32_t q[] = {0, 2, -2};
    float values[3];
    mg2Dequantise(q, values, 3, 1.0f);
    EXPECT_FLOAT_EQ(values[1], 2.06f);
    EXPECT_FLOAT_EQ(values[2], -2.06f);
}

TEST(MG2Dequantiser, DitherTableKeepsItsTwelveEntriesAndStaysWithinAQuarter)
{
    const float row0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.142900f};
    const float row1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f, 0.164084f, 0.123598f};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(MG2DitherTable::at(0, c), row0[c]);
        EXPECT_EQ(MG2DitherTable::at(1, c), row1[c]);
    }
    double sum = 0, largest = 0;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) {
            const float v = MG2DitherTable::at(r, c);
            ASSERT_GE(v, -0.25f);
            ASSERT_LT(v, 0.25f);
            sum += v;
            largest = std::max(largest, double(std::abs(v)));
        }
    EXPECT_LT(std::abs(sum / 16384), 0.01) << "the dither has no bias";
    EXPECT_GT(largest, 0.24);
    EXPECT_EQ(MG2DitherTable::at(-128, 130), MG2DitherTable::at(0, 2));
    EXPECT_EQ(MG2DitherTable::at(129, -1), MG2DitherTable::at(1, 127));
    // The dither at subband position (x, y) with offsets (dx, dy).
    float values[4] = {1, 1, 1, 1};
    mg2AddDither(values, 2, MG2Rect{126, 127, 127, 128}, 3, 1, -2.0f);
    EXPECT_EQ(values[0], 1 - 2 * MG2DitherTable::at(0, 1));
    EXPECT_EQ(values[3], 1 - 2 * MG2DitherTable::at(1, 2));
}

// Coefficients the file gives directly: the coarsest band decoded at the
// last level shows the dither of the twelve known entries where the
// offsets are 0, and none in a file whose metadata says so.
TEST(MG2Dequantiser, DitheredCoefficientsOfBandZero)
{
    CoefficientImage coefficients = CoefficientImage::zeros(48, 16, 2, ColourModel::RGB);
    for (int32_t& q : coefficients.subbands[0][0].values())
        q = 50;
    for (int32_t& q : coefficients.subbands[0][1].values())
        q = 7;
    WriterOptions options;
    options.levels = 2;
    options.step = 1.0f;
    options.ditherOffsets = [](const SubbandShape&) { return std::make_pair(uint8_t(0), uint8_t(0)); };
    const Mg2File file = writeMg2Coefficients(coefficients, options);
    const float t = MG2LeafLoader::effectiveStep(1.0f, MG2Subband::rootWeight(2), 2);
    EXPECT_FLOAT_EQ(t, float(1.0 / std::pow(1.5133281569763917, 2) / std::pow(1.3215904235839844, 2)));
    for (bool dither : {true, false}) {
        LoadedDatabase loaded(file.bytes, dither);
        ASSERT_EQ(loaded.status, 0);
        const Decoded decoded = mg2test::decodeLevel(loaded.database, 2, 64, KitDataTypeFloat32);
        ASSERT_EQ(decoded.status, 0);
        ASSERT_EQ(decoded.width, 12u);
        // Planes (P0, P1, 0): R = P0 + 0.9452161 P1.
        const float p1 = mg2Dequantise(7, t);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 6; ++x) {
                const float p0 = mg2Dequantise(50, t) + (dither ? -t * MG2DitherTable::at(y, x) : 0.0f);
                EXPECT_FLOAT_EQ(float(decoded.at(x, y, 0)), p0 + 0.9452160596847534f * p1) << x << "," << y;
            }
    }
}

// Child regions hold what the lifting reads, widened to five samples where
// the child is that large; the leaves are numbered in the file's order.
TEST(MG2Tree, RegionsWeightsAndLeafNumbers)
{
    const std::unique_ptr<MG2Subband> tree = MG2Subband::buildTree(MG2Rect{40, 30, 40, 30}, 0, 100, 80, 3);
    EXPECT_EQ(tree->weight(), 1.0f);
    const MG2Subband& lowLow = *tree->child(0, 0);
    const MG2Subband& highBoth = *tree->child(1, 1);
    EXPECT_EQ(lowLow.region(), (MG2Rect{19, 14, 23, 18}));   // ceil(37/2) .. floor(43/2), then five wide
    EXPECT_EQ(highBoth.region(), (MG2Rect{18, 13, 22, 17})); // ceil(35/2) .. at least start + 4
    EXPECT_EQ(tree->child(1, 0)->leafIndex(), 7u);
    EXPECT_EQ(tree->child(0, 1)->leafIndex(), 8u);
    EXPECT_EQ(highBoth.leafIndex(), 9u);
    const MG2Subband& deepest = *lowLow.child(0, 0)->child(0, 0);
    EXPECT_TRUE(deepest.isLeaf());
    EXPECT_EQ(deepest.leafIndex(), 0u);
    EXPECT_EQ(lowLow.child(0, 0)->child(1, 0)->leafIndex(), 1u);
    EXPECT_EQ(deepest.fullWidth(), 13);
    EXPECT_EQ(deepest.fullHeight(), 10);
    EXPECT_FLOAT_EQ(lowLow.weight(), float(1.1496044397354126 * 1.1496044397354126));
    EXPECT_FLOAT_EQ(highBoth.weight(), float(0.8698644206960049 * 0.8698644206960049));
    // At the image's edge the regions start at 0 and keep five samples.
    const std::unique_ptr<MG2Subband> corner = MG2Subband::buildTree(MG2Rect{0, 0, 0, 0}, 0, 100, 80, 1);
    EXPECT_EQ(corner->child(0, 0)->region(), (MG2Rect{0, 0, 3, 3}));
    EXPECT_EQ(corner->child(1, 1)->region(), (MG2Rect{0, 0, 2, 2}));
    // Negative levels add levels of leaves past the file's 3L + 1.
    const std::unique_ptr<MG2Subband> magnified = MG2Subband::buildTree(MG2Rect{0, 0, 9, 9}, -1, 10, 10, 1);
    EXPECT_EQ(magnified->fullWidth(), 20);
    EXPECT_EQ(magnified->child(1, 1)->leafIndex(), 6u);
    EXPECT_FLOAT_EQ(magnified->weight(), float(1 / 1.3215904235839844));
}

TEST(MG2Tree, LevelsAndRegionsNoTreeHas)
{
    EXPECT_EQ(treeStatus(MG2Rect{0, 0, 0, 0}, 4, 64, 64, 3), MG2StatusLevelTooDeep);
    EXPECT_EQ(treeStatus(MG2Rect{0, 0, 64, 0}, 0, 64, 64, 3), MG2StatusRegionOutsideNode);
    EXPECT_EQ(treeStatus(MG2Rect{-1, 0, 3, 0}, 0, 64, 64, 3), MG2StatusRegionOutsideNode);
    EXPECT_EQ(treeStatus(MG2Rect{5, 0, 4, 0}, 0, 64, 64, 3), MG2StatusRegionOutsideNode);
    // A 4 x 4 image of 3 levels: the node above the last level is 1 x 1 and
    // its high-pass children are empty.
    EXPECT_EQ(treeStatus(MG2Rect{0, 0, 3, 3}, 0, 4, 4, 3), MG2StatusRegionOutsideNode);
    EXPECT_EQ(treeStatus(MG2Rect{0, 0, 0, 0}, 2, 4, 4, 3), MG2StatusRegionOutsideNode);
    EXPECT_EQ(treeStatus(MG2Rect{0, 0, 0, 0}, 3, 4, 4, 3), 0);
    // Magnified past 31 bits.
    EXPECT_EQ(treeStatus(MG2Rect{0, 0, 0, 0}, -1, 0x40000000u, 8, 1), MG2StatusRegionOutsideNode);
}

TEST(MG2Decoder, TheLastLevelReadsNoDetailSubband)
{
    WriterOptions options;
    options.levels = 3;
    options.dither = false;
    const Mg2File file = writeMg2(mg2test::picture(40, 40, ColourModel::Gray), options);
    Bytes broken = file.bytes;
    for (size_t i = 1; i < file.subbands.size(); ++i)
        for (const Block& block : file.subbands[i].blocks)
            for (const CodeBlock& codeBlock : block.bands[0].codeBlocks)
                broken[codeBlock.offset + 1] = 0x00; // no FF A3
    LoadedDatabase loaded(broken, false);
    ASSERT_EQ(loaded.status, 0);
    const Decoded coarsest = mg2test::decodeLevel(loaded.database, 3, 64, KitDataTypeUint8);
    mg2test::expectLikeExactDecoder(file, coarsest, 3);
    EXPECT_EQ(mg2test::decodeLevel(loaded.database, 2, 64, KitDataTypeUint8).status, MG2StatusCodeBlockMarkerMissing);

    // A file too deep for its size decodes at its last level only.
    WriterOptions deep;
    deep.levels = 3;
    const Mg2File tiny = writeMg2(mg2test::picture(4, 4, ColourModel::Gray), deep);
    LoadedDatabase tinyLoaded(tiny);
    ASSERT_EQ(tinyLoaded.status, 0);
    EXPECT_EQ(mg2test::decodeLevel(tinyLoaded.database, 3, 64, KitDataTypeUint8).status, 0);
    for (int level : {-1, 0, 2})
        EXPECT_EQ(mg2test::decodeLevel(tinyLoaded.database, level, 64, KitDataTypeUint8).status,
                  MG2StatusRegionOutsideNode);
    EXPECT_EQ(mg2test::decodeLevel(tinyLoaded.database, 4, 64, KitDataTypeUint8).status, MG2StatusLevelTooDeep);
}

TEST(MG2Decoder, PassesStripsAndClipping)
{
    WriterOptions options;
    options.levels = 2;
    const Mg2File file = writeMg2(mg2test::picture(30, 21, ColourModel::Gray), options);
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    MG2Decoder decoder(loaded.database, nullptr);
    ASSERT_EQ(decoder.begin(MG2Rect{-5, 3, 100, 20}, 0, 8), 0);
    EXPECT_EQ(decoder.clippedRectangle(), (MG2Rect{0, 3, 29, 20}));
    EXPECT_EQ(decoder.stripCount(), 3u);
    EXPECT_EQ(decoder.stripRectangle(2), (MG2Rect{0, 19, 29, 20}));
    ASSERT_EQ(decoder.begin(MG2Rect{0, 0, 59, 41}, -1, 64), 0) << "a new pass replaces the old";
    EXPECT_EQ(decoder.clippedRectangle(), (MG2Rect{0, 0, 59, 41}));
    // A rectangle outside the image gives no strips; a strip then writes nothing.
    ASSERT_EQ(decoder.begin(MG2Rect{40, 0, 50, 5}, 0, 4), 0);
    EXPECT_EQ(decoder.stripCount(), 0u);
    KitSceneBuffer buffer(KitPixel(KitColorSpaceGrayscale, 1, KitDataTypeUint8), 4, 4);
    EXPECT_EQ(decoder.strip(buffer), 0);
    EXPECT_EQ(decoder.end(), 0);
    // Four bands as floating point.
    const Mg2File cmyk = writeMg2(mg2test::picture(16, 16, ColourModel::CMYK), options);
    LoadedDatabase cmykLoaded(cmyk);
    EXPECT_EQ(mg2test::decodeLevel(cmykLoaded.database, 0, 8, KitDataTypeFloat32).status, MG2StatusFloatCMYK);
    EXPECT_EQ(mg2test::decodeLevel(cmykLoaded.database, 0, 8, KitDataTypeUint8).status, 0);
}

// An interrupt stops the decode with 8040; the strip can be tried again and
// a new pass starts clean, both giving the pixels of an undisturbed decode.
TEST(MG2Decoder, InterruptsStopAndPassesStartClean)
{
    WriterOptions options;
    options.levels = 2;
    options.tiling = Tiling{0, 0, 8, 8};
    const Mg2File file = writeMg2(mg2test::picture(40, 40, ColourModel::RGB), options);
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    const Decoded expected = mg2test::decodeLevel(loaded.database, 0, 10, KitDataTypeUint8);
    ASSERT_EQ(expected.status, 0);
    InterruptAfter always(0, 1000000);
    EXPECT_EQ(mg2test::decode(loaded.database, MG2Rect{0, 0, 39, 39}, 0, 10, KitDataTypeUint8, &always).status,
              MG2StatusInterrupted);

    InterruptAfter once(150, 1);
    MG2Decoder decoder(loaded.database, &once);
    KitSceneBuffer buffer(KitPixel(KitColorSpaceRGB, 3, KitDataTypeUint8), 40, 40);
    ASSERT_EQ(decoder.begin(MG2Rect{0, 0, 39, 39}, 0, 10), 0);
    int interrupted = 0;
    for (uint32_t s = 0; s < decoder.stripCount();) {
        KitSceneBuffer window = buffer.window(s * 10, 10);
        const int status = decoder.strip(window);
        if (status == MG2StatusInterrupted) {
            ++interrupted;
            EXPECT_EQ(decoder.stripIndex(), s) << "a failed strip stays the next one";
            continue;
        }
        ASSERT_EQ(status, 0);
        ++s;
    }
    EXPECT_EQ(decoder.end(), 0);
    EXPECT_EQ(interrupted, 1);
    EXPECT_EQ(mg2test::interleavedSamples(buffer, 40, 40), expected.samples);
    ASSERT_EQ(decoder.begin(MG2Rect{0, 0, 39, 39}, 0, 10), 0);
    EXPECT_EQ(mg2test::decode(loaded.database, MG2Rect{0, 0, 39, 39}, 0, 10, KitDataTypeUint8, &once).samples,
              expected.samples);
}

TEST(MG2Output, SamplesOfEachModelAndType)
{
    Array2D<float> planes;
    planes.allocate(4, 6, 1);
    const float p0[] = {-3.0f, 0.4f, 0.5f, 100.49f, 254.6f, 300.0f};
    for (size_t x = 0; x < 6; ++x)
        planes.row(0, 0)[x] = p0[x];
    // RGB with P1 = P2 = 0: every channel is P0 rounded and clamped.
    KitSceneBuffer rgb(KitPixel(KitColorSpaceRGB, 3, KitDataTypeUint8), 8, 2);
    ASSERT_EQ(mg2ConvertToBuffer(planes, 3, rgb), 0);
    const std::vector<double> expected = {0, 0, 1, 100, 255, 255};
    for (uint16_t band = 0; band < 3; ++band)
        for (size_t x = 0; x < 6; ++x)
            EXPECT_EQ(rgb.sampleRow(band, 0)[x], expected[x]) << "band " << band << " x " << x;
    // Float samples are the values themselves, clamped at 0.
    KitSceneBuffer gray(KitPixel(KitColorSpaceGrayscale, 1, KitDataTypeFloat32), 6, 1);
    ASSERT_EQ(mg2ConvertToBuffer(planes, 1, gray), 0);
    const float* floats = reinterpret_cast<const float*>(gray.sampleRow(0, 0));
    EXPECT_EQ(floats[0], 0.0f);
    EXPECT_EQ(floats[3], 100.49f);
    EXPECT_EQ(floats[5], 300.0f);
    // 16-bit CMYK: c = 2 (max - R), black from P3 up to the least ink.
    planes.row(0, 0)[0] = 65535.0f - 1000.0f; // R = G = B: inks 2000
    planes.row(3, 0)[0] = 1500.0f;            // black 2000 - 1500 = 500
    KitSceneBuffer cmyk(KitPixel(KitColorSpaceCMYK, 4, KitDataTypeUint16), 6, 1);
    ASSERT_EQ(mg2ConvertToBuffer(planes, 4, cmyk), 0);
    for (uint16_t band = 0; band < 3; ++band)
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(cmyk.sampleRow(band, 0))[0], 1500);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(cmyk.sampleRow(3, 0))[0], 500);
    // Buffers that cannot take the planes.
    KitSceneBuffer narrow(KitPixel(KitColorSpaceRGB, 3, KitDataTypeUint8), 5, 1);
    EXPECT_EQ(mg2ConvertToBuffer(planes, 3, narrow), MG2StatusArrayDoesNotFit);
    EXPECT_EQ(mg2ConvertToBuffer(planes, 3, gray), MG2StatusPlaneCountMismatch);
    EXPECT_EQ(mg2ConvertToBuffer(planes, 2, rgb), 0) << "two bands write nothing";
}

// The inverse lifting undoes the T.800 9/7 analysis (without its scaling
// step) within single precision, at every length.
TEST(MG2Synthesis, UndoesTheStandardAnalysis)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<double> sample(-200.0, 300.0);
    for (size_t n = 1; n <= 41; ++n) {
        std::vector<double> signal(n);
        for (double& v : signal)
            v = sample(random);
        std::vector<double> analysed = signal;
        analyseLine(analysed);
        std::vector<float> line(analysed.begin(), analysed.end());
        mg2SynthesiseLine(line);
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(line[i], signal[i], 3e-4) << "length " << n << " sample " << i;
    }
}

} // namespace
