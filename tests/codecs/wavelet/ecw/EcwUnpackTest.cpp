/*
 * Checks the sideband decoder, the whole-buffer unpacker and the block splitter against bytes
 * written out by hand. Payload words go in low byte first, while a block's table of sideband
 * offsets is big-endian, so each has its own helper. Single sidebands run through start and then
 * decode. Blocks are split for a small prepared level, and the packed result is read back one
 * sideband at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwUnpack.h"

namespace {

// Low byte first: 0x8003 becomes the bytes 03 80.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

// Runs start and decode in that order, and decode is skipped if start refuses. Without ok the
// caller gets the buffer whatever the outcome, so tests of failure pass it.
std::vector<float> decodeSideband(uint16_t code, const std::vector<uint8_t>& payload, size_t count, float step,
                                  bool exact, uint32_t binSize, bool* ok = nullptr)
{
    EcwSidebandDecoder decoder;
    EcwSidebandView view{code, payload.data(), payload.size()};
    // 99 is a value no test expects, so a sample that decode leaves unwritten can't pass for a
    // zero.
    std::vector<float> out(count, 99.0f);
    const bool good = decoder.start(view) && decoder.decode(count, out.data(), step, exact, binSize);
    if (ok)
        *ok = good;
    return out;
}

// A one-level, one-band level 0 of four sidebands per band, for splitting blocks.
struct OneLevel {
    // Order matters: level0 has to exist before full is created on top of it, and both links are
    // set before the levels are prepared.
    OneLevel()
    {
        level0 = EcwLevelCreate(8, 8, 0, 4, 4, 1, nullptr, nullptr);
        full = EcwLevelCreate(8, 8, 1, 8, 8, 1, level0, nullptr);
        level0->level0 = level0;
        level0->fullResolution = full;
        EcwLevelsPrepare(level0, false);
    }
    ~OneLevel() { EcwLevelsFree(level0); }
    EcwLevel* level0;
    EcwLevel* full;
};

// The first sideband has no entry because it starts right after the table; a block of four
// sidebands therefore takes three offsets, 12 bytes.
std::vector<uint8_t> bigEndianTable(std::initializer_list<uint32_t> offsets)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    return bytes;
}

} // namespace

TEST(EcwUnpack, RawValuesAreDequantisedExactlyAtRateOne)
{
    // 0xFFFE has to be read as signed: -2 * 3 = -6 and 7 * 3 = 21.
    const std::vector<float> exact = decodeSideband(1, words({uint16_t(-2), 7}), 2, 3.0f, true, 3);
    EXPECT_EQ(exact[0], -6.0f);
    EXPECT_EQ(exact[1], 21.0f);
    // A bin size of 3 at rate 2 gives a step of 1.5, so -2 becomes -3.
    const std::vector<float> scaled = decodeSideband(1, words({uint16_t(-2)}), 1, 3.0f / 2.0f, false, 3);
    EXPECT_EQ(scaled[0], -3.0f);
    bool ok = true;
    // One word is 2 bytes, but two values need 4.
    decodeSideband(1, words({1}), 2, 1.0f, true, 1, &ok);
    EXPECT_FALSE(ok) << "a raw payload shorter than its values";
}

TEST(EcwUnpack, RunWordsGiveZerosAndSignedMagnitudes)
{
    // The top bit marks a run of zeros with its length below it, so 0x8003 is three zeros.
    // Otherwise bit 14 is the sign over a magnitude: 0x4005 is -5, times step 2 gives -10, and
    // 0x0005 gives 10.
    const std::vector<float> values = decodeSideband(6, words({0x8003, 0x4005, 0x0005}), 5, 2.0f, false, 2);
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0, -10.0f, 10.0f}));
    // A run that reaches past a line carries its rest into the next one.
    EcwSidebandDecoder decoder;
    // A run of 4 zeros: the first line takes three, the second starts with the one left over and
    // then reads the 1.
    const std::vector<uint8_t> payload = words({0x8004, 0x0001});
    ASSERT_TRUE(decoder.start(EcwSidebandView{6, payload.data(), payload.size()}));
    float first[3], second[2];
    ASSERT_TRUE(decoder.decode(3, first, 1.0f, false, 1));
    ASSERT_TRUE(decoder.decode(2, second, 1.0f, false, 1));
    EXPECT_EQ(second[0], 0.0f);
    EXPECT_EQ(second[1], 1.0f);
    bool ok = true;
    decodeSideband(6, words({0x0001}), 2, 1.0f, false, 1, &ok);
    EXPECT_FALSE(ok) << "words end before the values";
}

TEST(EcwUnpack, WholeBufferDecodesEveryPlainEncoding)
{
    uint8_t out[8];
    // The leading 1 is the encoding and eight data bytes follow; dropping the last leaves 7 for 8
    // outputs, which must fail.
    std::vector<uint8_t> raw = {1, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(EcwUnpackData(out, raw.data(), raw.size(), 8, 1), 0);
    EXPECT_EQ(out[7], 8);
    raw.pop_back();
    EXPECT_NE(EcwUnpackData(out, raw.data(), raw.size(), 8, 1), 0);

    std::vector<uint8_t> zeros = {5};
    // A non-zero fill shows that the zeros are really written.
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(EcwUnpackData(out, zeros.data(), zeros.size(), 8, 1), 0);
    EXPECT_EQ(out[0] | out[7], 0);

    // A run longer than the space left fills the rest.
    std::vector<uint8_t> runs = {6};
    // The output holds four 16-bit samples: the first word fills one, and the run of 9 is cut to
    // the three that remain.
    const std::vector<uint8_t> runWords = words({0x0002, 0x8009});
    runs.insert(runs.end(), runWords.begin(), runWords.end());
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(EcwUnpackData(out, runs.data(), runs.size(), 8, 1), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2] | out[3] | out[6] | out[7], 0);

    // A two-byte code in native order, and a code outside 1 to 6.
    const uint16_t code = 5;
    // Encoding 5 needs no payload, so the two code bytes are the whole input.
    uint8_t wide[2];
    std::memcpy(wide, &code, 2);
    EXPECT_EQ(EcwUnpackData(out, wide, 2, 8, 2), 0);
    // Four bytes follow the code for only 2 of output, so a short input can't explain the refusal.
    for (uint8_t bad : {0, 7, 255}) {
        const uint8_t encoded[] = {bad, 0, 0, 0, 0};
        EXPECT_NE(EcwUnpackData(out, encoded, sizeof encoded, 2, 1), 0) << int(bad);
    }
    // With no output buffer the result is allocated and handed over through the last argument.
    std::unique_ptr<uint8_t[]> fresh;
    ASSERT_EQ(EcwUnpackData(nullptr, zeros.data(), zeros.size(), 4, 1, &fresh), 0);
    ASSERT_TRUE(fresh);
}

TEST(EcwUnpack, BlockSidebandsAreWidenedAndPaddedToEvenLengths)
{
    OneLevel levels;
    // Four sidebands of file lengths 1, 2, 3 and 4 (encoding byte included).
    std::vector<uint8_t> block = bigEndianTable({1, 3, 6});
    // Split at 1, 3 and 6, this gives {5}, {6, A1}, {1, B1, B2} and {6, C1, C2, C3}.
    const std::vector<uint8_t> body = {5, 6, 0xA1, 1, 0xB1, 0xB2, 6, 0xC1, 0xC2, 0xC3};
    block.insert(block.end(), body.begin(), body.end());
    EcwBlockBuffer packed;
    ASSERT_EQ(EcwUnpackBlockSidebands(levels.level0, 0, packed, block.data(), block.size()), 0);
    // Each sideband grows by one byte for its widened code and at most one of padding, hence 2 *
    // 4.
    EXPECT_LE(packed.length, block.size() + 2 * 4);
    const uint16_t codes[] = {5, 6, 1, 6};
    // Payload lengths in the file; a padded view may be one byte longer, so the check below is
    // only a lower bound.
    const uint64_t lengths[] = {0, 1, 2, 3};
    // The first sideband follows the 12-byte table. Advancing by each view's length plus its
    // 2-byte code also proves that the sidebands lie back to back.
    uint64_t position = 12;
    for (uint32_t i = 0; i < 4; ++i) {
        EcwSidebandView view;
        ASSERT_TRUE(EcwSidebandAt(packed.data.get(), packed.length, 4, i, view)) << i;
        EXPECT_EQ(view.code, codes[i]);
        EXPECT_EQ(uint64_t(view.payload - packed.data.get()), position + 2);
        EXPECT_GE(view.length, lengths[i]);
        EXPECT_EQ((view.length + 2) % 2, 0u) << "sidebands keep even lengths";
        position += view.length + 2;
    }
    EcwSidebandView last;
    ASSERT_TRUE(EcwSidebandAt(packed.data.get(), packed.length, 4, 3, last));
    EXPECT_EQ(last.payload[0], 0xC1);
    EXPECT_EQ(last.payload[2], 0xC3);
}

TEST(EcwUnpack, BlocksWhoseSidebandTableDoesNotFitOrAscendAreRefused)
{
    OneLevel levels;
    EcwBlockBuffer packed;
    const std::vector<uint8_t> body = {5, 5, 5, 5};
    // Four one-byte sidebands are valid only with offsets 1, 2, 3. An offset of 4 would leave the
    // last one without its encoding byte, and two offsets make 8 bytes where the table needs 12.
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        size_t bodyBytes;
    } cases[] = {
        {"offsets descend", bigEndianTable({2, 1, 3}), 4},
        {"offsets repeat", bigEndianTable({1, 1, 3}), 4},
        {"last offset at the end", bigEndianTable({1, 2, 4}), 4},
        {"offset past the block", bigEndianTable({1, 2, 0x7FFFFFFF}), 4},
        {"table longer than the block", bigEndianTable({1, 2}), 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = c.table;
        block.insert(block.end(), body.begin(), body.begin() + c.bodyBytes);
        EXPECT_NE(EcwUnpackBlockSidebands(levels.level0, 0, packed, block.data(), block.size()), 0) << c.what;
    }
    std::vector<uint8_t> good = bigEndianTable({1, 2, 3});
    good.insert(good.end(), body.begin(), body.end());
    // The same bytes are accepted for block 0 just below, so the block number alone causes this
    // refusal.
    EXPECT_NE(EcwUnpackBlockSidebands(levels.level0, 1, packed, good.data(), good.size()), 0) << "no such block";
    EXPECT_EQ(EcwUnpackBlockSidebands(levels.level0, 0, packed, good.data(), good.size()), 0);
}

TEST(EcwUnpack, ZeroBlockHoldsOnlyZeroSidebands)
{
    const EcwBlockBuffer zero = EcwMakeZeroBlock(6);
    // Five 4-byte offsets and six 2-byte codes: 20 + 12 = 32 = 6 * 6 - 4.
    ASSERT_EQ(zero.length, 6u * 6 - 4);
    // Low byte of the first big-endian offset: the second sideband starts 2 bytes after the first.
    EXPECT_EQ(zero.data[3], 2);
    for (uint32_t i = 0; i < 6; ++i) {
        EcwSidebandView view;
        ASSERT_TRUE(EcwSidebandAt(zero.data.get(), zero.length, 6, i, view));
        EXPECT_EQ(view.code, 5);
        EcwSidebandDecoder decoder;
        ASSERT_TRUE(decoder.start(view));
        // Starts at 1 so that the zeros must come from decode.
        float out[4] = {1, 1, 1, 1};
        ASSERT_TRUE(decoder.decode(4, out, 1.0f, false, 1));
        EXPECT_EQ(out[3], 0.0f);
    }
}

// 0 and 7 sit just outside the valid codes 1 to 6, and the payload isn't empty, so only the code
// can be the reason.
TEST(EcwUnpack, UnknownSidebandCodeCannotStart)
{
    const std::vector<uint8_t> payload = {1, 2, 3, 4};
    EcwSidebandDecoder decoder;
    EXPECT_FALSE(decoder.start(EcwSidebandView{7, payload.data(), payload.size()}));
    EXPECT_FALSE(decoder.start(EcwSidebandView{0, payload.data(), payload.size()}));
}
