/*
 * Checks which class the factory functions choose for a data type, kind, transparency and key, and
 * what the chosen objects, the opacity tables, the pixel fills and the SIMD detection yield for
 * small inputs with known answers. The class is found by dynamic_cast, and the objects a test
 * keeps go into a unique_ptr, since the factories return raw pointers. The shearer choice also
 * reads SIMD flags shared by the whole program, so they must be pinned before the factory is
 * called.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imbra/core/CpuFeatures.h"
#include "imbra/image/RgbaBlending.h"
#include "imbra/image/SimdSupport.h"
#include "tests/imbra/image/ForcedSimdFlags.h"
#include "imbra/image/StitcherFactory.h"

using namespace Imbra;

namespace {

// Also true for classes derived from T, and false for a null pointer.
template <class T, class B>
bool is(const std::unique_ptr<B>& p)
{
    return dynamic_cast<T*>(p.get()) != nullptr;
}

} // namespace

TEST(StitcherFactory, UnknownDataTypesAndKindsGiveNull)
{
    const ImagePixel key(DataModel::Data8);
    // Data types run from 0 to 5, so these lie just outside on both sides.
    for (int dataType : {-1, 6, 7}) {
        EXPECT_EQ(nullptr, newRowStitcher(dataType, 0, false, nullptr));
        EXPECT_EQ(nullptr, newRowSplitter(dataType, 0, false, nullptr));
        EXPECT_EQ(nullptr, newPixelCopier(dataType, false, nullptr));
        EXPECT_EQ(nullptr, newPixelColumnCopier(dataType, 3));
    }
    for (int dataType = 0; dataType <= 5; ++dataType) {
        for (bool transparent : {false, true}) {
            // Kinds run from 0 to 3; 4 and -1 must give null for every data type, even with a
            // valid key.
            EXPECT_EQ(nullptr, newRowStitcher(dataType, 4, transparent, &key));
            EXPECT_EQ(nullptr, newRowStitcher(dataType, -1, transparent, &key));
        }
    }
    for (int dataType : {0, 2, 4, 5, 6})
        EXPECT_EQ(nullptr, newRowShearer(dataType, 4096, true));
}

TEST(StitcherFactory, ChoosesTheClassByWidthKindAndTransparency)
{
    // For 32-bit pixels the key's type helps to choose the class. A gray key leads to the RGBA
    // class for the column stitcher but to the keyed class for the pixel copier, so the two
    // factories do not treat other pixel types alike.
    const ImagePixel data32(DataModel::Data32), rgba(DataModel::Rgba), gray(DataModel::Gray);
    EXPECT_TRUE(is<ThirtyTwoBitTransparentRowRowStitcher>(std::unique_ptr<RowStitcher>(newRowStitcher(3, 0, true, &data32))));
    EXPECT_TRUE(is<RgbaTransparentRowRowStitcher>(std::unique_ptr<RowStitcher>(newRowStitcher(3, 1, true, &rgba))));
    EXPECT_TRUE(is<RgbaTransparentColumnRowStitcher>(std::unique_ptr<RowStitcher>(newRowStitcher(3, 2, true, &gray))));
    EXPECT_TRUE(is<ThirtyTwoBitTransparentPixelCopier>(std::unique_ptr<PixelCopier>(newPixelCopier(3, true, &data32))));
    EXPECT_TRUE(is<RgbaTransparentPixelCopier>(std::unique_ptr<PixelCopier>(newPixelCopier(3, true, &rgba))));
    EXPECT_TRUE(is<ThirtyTwoBitTransparentPixelCopier>(std::unique_ptr<PixelCopier>(newPixelCopier(3, true, &gray))));
    // Splitters have no RGBA variant: 32-bit transparency is always keyed.
    EXPECT_TRUE(is<ThirtyTwoBitTransparentRowSplitter>(std::unique_ptr<RowSplitter>(newRowSplitter(3, 0, true, &rgba))));

    // Plain column movers can take a second destination or input; the
    // one-bit and transparent ones cannot.
    for (int dataType = 1; dataType <= 5; ++dataType) {
        // The kinds are not numbered alike on both sides: the plain column mover is kind 3 for
        // stitchers and kind 2 for splitters.
        EXPECT_TRUE(is<ColumnStitcher>(std::unique_ptr<RowStitcher>(newRowStitcher(dataType, 3, false, nullptr))));
        EXPECT_FALSE(is<ColumnStitcher>(std::unique_ptr<RowStitcher>(newRowStitcher(dataType, 3, true, &data32))));
        EXPECT_TRUE(is<ColumnSplitter>(std::unique_ptr<RowSplitter>(newRowSplitter(dataType, 2, false, nullptr))));
        EXPECT_FALSE(is<ColumnSplitter>(std::unique_ptr<RowSplitter>(newRowSplitter(dataType, 2, true, &data32))));
    }
    EXPECT_FALSE(is<ColumnStitcher>(std::unique_ptr<RowStitcher>(newRowStitcher(0, 2, false, nullptr))));
    EXPECT_FALSE(is<ColumnSplitter>(std::unique_ptr<RowSplitter>(newRowSplitter(0, 3, false, nullptr))));

    EXPECT_TRUE(is<RgbaTransparentBlendRowSplitter>(std::unique_ptr<RowSplitter>(newRgbaBlendRowSplitter(false, 9, true, nullptr))));
    EXPECT_FALSE(is<RgbaTransparentBlendRowSplitter>(std::unique_ptr<RowSplitter>(newRgbaBlendRowSplitter(true, 9, false, nullptr))));
    EXPECT_TRUE(is<RgbaTransparentBlender>(std::unique_ptr<PixelCopier>(newRgbaBlender(9, true, nullptr))));
    EXPECT_TRUE(is<EightBitPixelCopier>(std::unique_ptr<PixelCopier>(newPixelCopierFor(1, false, nullptr))));
}

TEST(StitcherFactory, EightBitKeyIsTheFirstByteOnlyForOneBytePixelTypes)
{
    // Both keys hold 7 in their first byte and differ in type alone, so a different result comes
    // from the type.
    ImagePixel rgbaKey(DataModel::Rgba);
    rgbaKey.value()[0] = 7;
    ImagePixel grayKey(DataModel::Gray);
    grayKey.value()[0] = 7;
    const uint8_t source[4] = {0, 7, 0, 7};
    for (const ImagePixel* key : {&rgbaKey, &grayKey}) {
        std::unique_ptr<RowStitcher> stitcher(newRowStitcher(1, 0, true, key));
        std::unique_ptr<PixelCopier> copier(newPixelCopier(1, true, key));
        std::unique_ptr<RowSplitter> splitter(newRowSplitter(1, 0, true, key));
        // The targets start as 9, which is neither in the source nor a key, so a 9 left over marks
        // a skipped pixel.
        uint8_t stitched[4] = {9, 9, 9, 9}, copied[4] = {9, 9, 9, 9}, split[4] = {9, 9, 9, 9};
        // A stitcher is given its destination beforehand and the source with each call; the
        // splitter below works the other way round.
        stitcher->setSource(8, 0);
        stitcher->setDestination(stitched, 0, 4);
        stitcher->stitch(source, 0, 4);
        copier->copy(copied, 0, source, 0, 4);
        splitter->setSource(source, 4);
        splitter->split(split, 0, 0, 4);
        const std::vector<uint8_t> skipZero{9, 7, 9, 7}, skipSeven{0, 9, 0, 9};
        // Under the RGBA key the stitcher and the copier act as if the key were 0: the zeros of 0,
        // 7, 0, 7 are skipped and 9, 7, 9, 7 remains. Under the gray key the sevens are skipped
        // instead.
        const std::vector<uint8_t>& expected = key == &rgbaKey ? skipZero : skipSeven;
        EXPECT_EQ(expected, std::vector<uint8_t>(stitched, stitched + 4));
        EXPECT_EQ(expected, std::vector<uint8_t>(copied, copied + 4));
        // Splitters take the first value byte whatever the type.
        EXPECT_EQ(skipSeven, std::vector<uint8_t>(split, split + 4));
    }
}

TEST(StitcherFactory, ShearerChoiceFollowsFlagsAndRowLength)
{
    // Preferring SIMD lowers the row length at which it is used: an 8-bit row of 257 bytes then
    // gets the 16-byte class, but without the preference it stays plain, 600 bytes get the 8-byte
    // class and 1280 the 16-byte one.
    const struct {
        int dataType, rowBytes;
        bool preferSimd;
        int plainClass; // 0 plain, 1 the 8-byte SIMD class, 2 the 16-byte class
        int simdClass;
    } cases[] = {
        {1, 256, true, 0, 0},   {1, 257, true, 0, 2},    {1, 257, false, 0, 0}, {1, 600, false, 0, 1},
        {1, 1280, false, 0, 2}, {3, 64, true, 0, 0},     {3, 68, true, 0, 1},   {3, 512, false, 0, 1},
        {3, 1024, true, 0, 2},  {3, 1024, false, 0, 1},  {3, 3072, false, 0, 2},
    };
    const auto classOf = [](const RowShearer* s) {
        if (dynamic_cast<const EightBitRowSSE2Shearer*>(s) || dynamic_cast<const ThirtyTwoBitRowSSE2Shearer*>(s))
            return 2;
        if (dynamic_cast<const EightBitRowMMXShearer*>(s) || dynamic_cast<const ThirtyTwoBitRowMMXShearer*>(s))
            return 1;
        return 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataType << " " << c.rowBytes << " " << c.preferSimd);
        {
            // Flag value 1 means unavailable, 2 untested and 0 available. The braces end this
            // setting before the next one begins.
            ForcedSimdFlags plain(1);
            std::unique_ptr<RowShearer> s(newRowShearer(c.dataType, c.rowBytes, c.preferSimd));
            EXPECT_EQ(c.plainClass, classOf(s.get()));
        }
        {
            ForcedSimdFlags untested(2); // before detection nothing counts as available
            std::unique_ptr<RowShearer> s(newRowShearer(c.dataType, c.rowBytes, c.preferSimd));
            EXPECT_EQ(0, classOf(s.get()));
        }
        ForcedSimdFlags simd(0);
        std::unique_ptr<RowShearer> s(newRowShearer(c.dataType, c.rowBytes, c.preferSimd));
        EXPECT_EQ(c.simdClass, classOf(s.get()));
    }
}

TEST(RowShearer, KnownRowEndsAndSaturatedLanes)
{
    // Stands for the part of a pixel that moves to its neighbour, here half of it rounded down:
    // 255 gives 127.
    uint8_t half[256];
    for (int v = 0; v < 256; ++v)
        half[v] = static_cast<uint8_t>(v / 2);
    // The row ends in 10, 20; the pixel past the end counts as 0 in every
    // class, so every class ends in 15, 10.
    for (int flags : {1, 0}) {
        ForcedSimdFlags forced(flags);
        std::unique_ptr<RowShearer> s(newRowShearer(1, 2000, true));
        std::vector<uint8_t> src(2000, 0), dst(2000);
        src[1998] = 10;
        src[1999] = 20;
        // The expected bytes fit p - half[p] + half[next]: 10 - 5 + 10 = 15, and at the end 20 -
        // 10 + 0 = 10.
        s->shearRow(dst.data(), src.data(), half);
        EXPECT_EQ(15, dst[1998]);
        EXPECT_EQ(10, dst[1999]);

        std::unique_ptr<RowShearer> s32(newRowShearer(3, 4096, true));
        std::vector<uint8_t> white(4096, 255), out(4096);
        s32->shearRow(out.data(), white.data(), half);
        // White must stay white although both parts are rounded: 255 - 127 + 127 = 255. A lane
        // that overflowed or lost its remainder would differ.
        for (int i = 0; i < 4092; ++i)
            ASSERT_EQ(255, out[i]) << i;
        // The last pixel has no neighbour to its right, so 255 - 127 + 0 = 128 is left.
        for (int i = 4092; i < 4096; ++i)
            EXPECT_EQ(128, out[i]);
    }
}

TEST(RowShearer, AllocateRowNeverHandsOutTheBuiltInBufferTwice)
{
    for (int rowBytes : {1024, 1025, 100}) {
        EightBitRowShearer shearer(rowBytes);
        // The first request takes the built-in buffer, the second must get a block of its own
        // while that is in use.
        void* a = shearer.allocateRow(1024);
        void* b = shearer.allocateRow(1024);
        EXPECT_NE(a, b);
        // A request larger than the built-in buffer gets its own block even
        // while the buffer is free.
        shearer.releaseRow(a);
        void* big = shearer.allocateRow(4000);
        // Touches the whole block, so one shorter than requested would be overrun here.
        std::memset(big, 1, 4000);
        EXPECT_NE(a, big);
        void* again = shearer.allocateRow(10);
        EXPECT_EQ(a, again); // the built-in buffer, free again
        shearer.releaseRow(big);
        shearer.releaseRow(b);
        shearer.releaseRow(again);
    }
    for (int dataType : {1, 3}) {
        ForcedSimdFlags simd(0);
        std::unique_ptr<RowShearer> s(newRowShearer(dataType, 4096, true));
        void* row = s->allocateRow(4096);
        // Aligned SSE2 loads and stores need addresses that are multiples of 16.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(row) % 16);
        s->releaseRow(row);
    }
}

TEST(RgbaBlending, OpacityTables)
{
    // Opacities outside 0 to 255 are held to the nearest end: 300 acts as 255 and -5 as 0.
    const RgbaOpacityTables full(255), none(0), over(300), under(-5), half(128), five(5);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(i, full.source(i));
        EXPECT_EQ(0, full.destination(i));
        EXPECT_EQ(0, none.source(i));
        EXPECT_EQ(i, none.destination(i));
        EXPECT_EQ(full.source(i), over.source(i));
        EXPECT_EQ(none.destination(i), under.destination(i));
    }
    // At opacity 128 white splits into 128 and 127, which add up to 255 again, so blending white
    // onto white loses nothing.
    EXPECT_EQ(128, half.source(255));
    EXPECT_EQ(127, half.destination(255));
    // 1 * 128 / 255 is just above one half and still gives 0: the share is cut off, not rounded.
    EXPECT_EQ(0, half.source(1));
    // Exact arithmetic gives 153 * 250 / 255 = 150, but the table must hold 149, so rewriting the
    // formula in integers would change results.
    EXPECT_EQ(149, five.destination(153));

    uint8_t white[4] = {255, 255, 255, 9};
    const uint8_t source[4] = {255, 255, 255, 0};
    // The fourth byte keeps the destination's 9; the source's 0 there neither replaces it nor
    // stops the blend.
    half.blend(white, source);
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 9}), std::vector<uint8_t>(white, white + 4));
}

TEST(PixelCopyFunctions, FillsWriteExactlyTheirPixels)
{
    // Aligned to 8 so that row + 1 below is certain to be an unaligned address for the 64-bit
    // fill.
    alignas(8) uint8_t row[24];
    std::memset(row, 0xEE, sizeof row);
    fillPixels32(row + 4, 0x01020304u, 1);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ((i >= 4 && i < 8) ? ((i == 4) ? 0x04 : (i == 5) ? 0x03 : (i == 6) ? 0x02 : 0x01) : 0xEE, row[i]);
    std::memset(row, 0xEE, sizeof row);
    // Two pairs of 32-bit words cover bytes 1 to 16, and the three 16-bit pixels after them bytes
    // 18 to 23, up to the end of the array. Byte 17 lies between them and must stay 0xEE.
    fillPixels64(row + 1, 0x11111111u, 0x22222222u, 2);
    fillPixels16(row + 18, 0xABCD, 3);
    for (int i = 1; i < 17; ++i)
        EXPECT_EQ(((i - 1) % 8) < 4 ? 0x11 : 0x22, row[i]);
    EXPECT_EQ(0xEE, row[0]);
    EXPECT_EQ(0xEE, row[17]);
    EXPECT_EQ(0xCD, row[18]);
    EXPECT_EQ(0xAB, row[23]);
}

namespace {

// Answers CPUID leaves from a table of feature words.
class ScriptedProbe : public ProcessorProbe {
public:
    // What the processor reports and what may be used are set apart, so a feature can be present
    // and still unusable.
    ScriptedProbe(bool cpuid, uint32_t edx, uint32_t usable) : cpuid_(cpuid), edx_(edx), usable_(usable) {}
    bool hasCpuid() override { return cpuid_; }
    // Fills r in the order EAX, EBX, ECX, EDX. Leaves other than 1 read as zero.
    void cpuid(uint32_t leaf, uint32_t r[4]) override
    {
        r[0] = r[1] = r[2] = r[3] = 0;
        if (leaf == 1)
            r[3] = edx_;
    }
    bool isInstructionSetUsable(uint32_t feature) override { return (usable_ & feature) != 0; }

private:
    bool cpuid_;
    uint32_t edx_, usable_;
};

// Bits 23, 25 and 26 of EDX in CPUID leaf 1 report MMX, SSE and SSE2.
const uint32_t kMmxSseSse2 = (1u << 23) | (1u << 25) | (1u << 26);

} // namespace

TEST(SimdSupport, DetectionTestsOnlyUntestedFlags)
{
    ForcedSimdFlags restore(2);
    // The processor reports all three features in each case, so the results differ through the
    // other two inputs: without CPUID everything is unavailable, and an instruction set that is
    // not usable is refused by itself.
    const struct {
        bool cpuid;
        uint32_t usable;
        int mmx, sse, sse2;
    } cases[] = {
        {true, FeatureMmx | FeatureSse | FeatureSse2, 0, 0, 0},
        {true, FeatureMmx, 0, 1, 1}, // SSE not enabled by the operating system
        {false, FeatureMmx | FeatureSse | FeatureSse2, 1, 1, 1},
    };
    for (const auto& c : cases) {
        ScriptedProbe probe(c.cpuid, kMmxSseSse2, c.usable);
        ProcessorProbe* previous = setProcessorProbe(&probe);
        // Detection skips decided flags, so without this reset the second case would keep the
        // answers of the first.
        for (int f = 0; f < 3; ++f)
            setSimdFlag(f, SimdUntested);
        detectSimdSupport();
        EXPECT_EQ(c.mmx, simdFlag(SimdMmx));
        EXPECT_EQ(c.sse, simdFlag(SimdSse));
        EXPECT_EQ(c.sse2, simdFlag(SimdSse2));
        EXPECT_EQ(c.mmx == 0, hasMmx());
        EXPECT_EQ(c.sse2 == 0, hasSse2());
        // The probe is local to this round of the loop, so the previous one must be back before it
        // is destroyed.
        setProcessorProbe(previous);
    }
    // A decided flag stays as it is.
    ScriptedProbe everything(true, kMmxSseSse2, FeatureMmx | FeatureSse | FeatureSse2);
    ProcessorProbe* previous = setProcessorProbe(&everything);
    // The probe would allow all three, so the two flags that stay 1 show that detection left them
    // alone; only SSE, untested, becomes 0.
    setSimdFlag(SimdMmx, SimdUnavailable);
    setSimdFlag(SimdSse, SimdUntested);
    setSimdFlag(SimdSse2, SimdUnavailable);
    detectSimdSupport();
    EXPECT_EQ(1, simdFlag(SimdMmx));
    EXPECT_EQ(0, simdFlag(SimdSse));
    EXPECT_EQ(1, simdFlag(SimdSse2));
    setProcessorProbe(previous);
}
