// The pieces of MG3 decoding on hand-made inputs: the MQ decoder on the
// published test sequence, the context tables, the lifting rounding, the
// colour lifting, the subblock orders, plane headers, the plane walk and
// single subblocks.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneDescIter.h"
#include "codecs/wavelet/mrsid/mg3/decode/LTMQDecoder.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3CodingContexts.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3ColorTransform.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3Lifting.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneHeader.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockGeometry.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockIter.h"
#include "codecs/wavelet/mrsid/mg3/decode/OrderingPipe.h"
#include "codecs/wavelet/mrsid/mg3/decode/SubblockDecode.h"
#include "tests/codecs/wavelet/mg3encoder/CodedRegion.h"
#include "tests/codecs/wavelet/mg3encoder/SubbandLayout.h"

using namespace Sidkit;

namespace {

// Describes an uncropped image for the tests below. The crop bounds are inclusive, so a width of
// 100 gives cropX1 = 99. Tests that want a crop overwrite these bounds afterwards and keep the
// table built here.
MG3ImageInfo imageInfo(uint32_t width, uint32_t height, uint8_t levels, uint16_t subblock, uint16_t bands = 1,
                       uint8_t planes = 32)
{
    MG3ImageInfo info;
    info.width = width;
    info.height = height;
    info.levels = levels;
    info.subblockSize = subblock;
    info.bands = bands;
    info.planes = planes;
    info.cropX1 = int32_t(width - 1);
    info.cropY1 = int32_t(height - 1);
    // Comes after the size, level and subblock fields are filled in, since the table is laid out
    // from them. The tests read subblock rows and columns out of it.
    info.buildSubbandTable();
    return info;
}

// One step of a subblock walk, with the key's flat index split into row and column so that
// expected orders can be written as plain nested loops.
struct Block {
    uint32_t subband, row, column;
    bool operator==(const Block& o) const { return subband == o.subband && row == o.row && column == o.column; }
};

// Lets googletest print the subband, row and column of a mismatch instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const Block& b)
{
    return out << "(" << b.subband << "," << b.row << "," << b.column << ")";
}

// Runs a subblock iterator from start to end in single steps and returns the blocks in the order
// visited. The tests compare this list with orders written out by hand, or use it as the reference
// for long advances.
std::vector<Block> walk(const MG3ImageInfo& info, uint32_t order)
{
    std::unique_ptr<MG3SubblockIter> iter = createSubblockIter(order);
    EXPECT_TRUE(iter && iter->init(info));
    std::vector<Block> blocks;
    // A negative index from start() or advance() marks the end of the walk. Any other value means
    // that key() names a subblock.
    for (int64_t index = iter->start(); index >= 0; index = iter->advance(1)) {
        const MG3PlaneKey& key = iter->key();
        const uint32_t columns = info.subbands[key.subband].subblockColumns;
        // The flat index runs along the rows of its own subband, so the column count has to come
        // from that subband. With 8 columns, index 39 is row 4, column 7.
        blocks.push_back(Block{key.subband, key.subblockIndex / columns, key.subblockIndex % columns});
    }
    // Stepping off the end must also clear the key, so that a stale one cannot pass for a
    // subblock.
    EXPECT_TRUE(iter->key().isNone());
    return blocks;
}

} // namespace

TEST(MG3MQDecoder, DecodesThePublishedTestSequence)
{
    const unsigned char coded[] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D,
                                   0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF};
    const unsigned char decisions[] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                       0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                       0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
    LTMQDecoder decoder;
    // The whole sequence is decoded in context 0, so that context alone needs its starting state
    // set, and this is done before start().
    decoder.setContext(0, 0, 0);
    decoder.start(coded, sizeof coded);
    // The expected decisions are packed with the first in the highest bit, 32 bytes for 256
    // decisions. Decision 14 is the first 1: byte 14 / 8 = 1 holds 0x02, and shifting it right by
    // 7 - 6 = 1 leaves the 1.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(decoder.decode(0), (decisions[i / 8] >> (7 - i % 8)) & 1) << "decision " << i;
}

TEST(MG3MQDecoder, ReadsOnesPastTheEndAndNoMarkers)
{
    // An empty segment and one of 0xFF bytes decode alike: all ones fed in.
    const unsigned char ones[] = {0xFF, 0x7F, 0xFF, 0x7F};
    // The byte after an 0xFF gives only seven data bits, below a stuffed zero. That is why the
    // filled segment alternates 0xFF with 0x7F: it supplies nothing but ones, until it too runs
    // out.
    LTMQDecoder empty, filled;
    empty.start(nullptr, 0);
    filled.start(ones, sizeof ones);
    // Going round contexts 0 to 18 makes both decoders adapt the same states in the same order, so
    // a single differing bit would soon show in the decisions.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(empty.decode(i % 19), filled.decode(i % 19)) << i;
    // A byte above 0x8F after 0xFF is data: the following bytes still count.
    const unsigned char a[] = {0x12, 0xFF, 0x90, 0x00, 0x00, 0x00};
    // Both segments agree up to and including 0xFF 0x90 and differ only in what follows. A decoder
    // that stopped at that pair as at a marker would give the same decisions for both.
    const unsigned char b[] = {0x12, 0xFF, 0x90, 0xFF, 0xFF, 0xFF};
    LTMQDecoder da, db;
    da.start(a, sizeof a);
    db.start(b, sizeof b);
    // One difference within the hundred decisions is enough. Where it appears depends on how far
    // ahead the decoder reads, so the position is not checked.
    bool differ = false;
    for (int i = 0; i < 100; ++i)
        differ |= da.decode(1) != db.decode(1);
    EXPECT_TRUE(differ);
}

TEST(MG3Contexts, SignificanceSignAndRefinement)
{
    using namespace MG3State;
    // The table is picked once for a subband's orientation and then indexed with the neighbour
    // flags. The low four flag bits stand for the diagonal neighbours, and the named flags for the
    // horizontal and vertical ones.
    const uint8_t* lowLow = mg3SignificanceContexts(MG3Orientation::LL);
    const uint8_t* lowHigh = mg3SignificanceContexts(MG3Orientation::LH);
    const uint8_t* highLow = mg3SignificanceContexts(MG3Orientation::HL);
    const uint8_t* highHigh = mg3SignificanceContexts(MG3Orientation::HH);
    EXPECT_EQ(mg3SignificanceContext(lowLow, LeftSignificant), 5);
    EXPECT_EQ(mg3SignificanceContext(lowHigh, LeftSignificant), 5);
    // HL swaps the two axes: a left neighbour gives 3 here but 5 in LL and LH, and an upper one
    // takes over the 5.
    EXPECT_EQ(mg3SignificanceContext(highLow, LeftSignificant), 3);
    EXPECT_EQ(mg3SignificanceContext(highLow, UpperSignificant), 5);
    // In HH the diagonals count first. Two of them give 6, a horizontal neighbour in addition
    // raises that to 7, and three diagonals reach 8 on their own.
    EXPECT_EQ(mg3SignificanceContext(highHigh, 0x1 | 0x8), 6);
    EXPECT_EQ(mg3SignificanceContext(highHigh, 0x1 | 0x8 | RightSignificant), 7);
    EXPECT_EQ(mg3SignificanceContext(highHigh, 0x7), 8);
    // Outside HL and HH the horizontal pair outranks the vertical one: both sides significant give
    // 8, above and below give 4, and two diagonals alone give 2.
    EXPECT_EQ(mg3SignificanceContext(lowLow, RightSignificant | LeftSignificant), 8);
    EXPECT_EQ(mg3SignificanceContext(lowLow, UpperSignificant | LowerSignificant), 4);
    EXPECT_EQ(mg3SignificanceContext(lowLow, 0x2 | 0x4), 2);
    EXPECT_EQ(mg3SignificanceContext(lowLow, 0), 0);

    // Starts at a value that is neither 0 nor 1, so a call that failed to set the bit would be
    // noticed.
    int xorBit = -1;
    // A significant neighbour without its positive flag counts as negative. Negative and positive
    // right neighbours share context 12, and the XOR bit tells them apart: 1 for negative, 0 for
    // positive.
    EXPECT_EQ(mg3SignContext(RightSignificant, xorBit), 12);
    EXPECT_EQ(xorBit, 1);
    EXPECT_EQ(mg3SignContext(RightSignificant | RightPositive, xorBit), 12);
    EXPECT_EQ(xorBit, 0);
    // A positive right and a negative left neighbour cancel, which leaves the context of no sign
    // information at all, 9.
    EXPECT_EQ(mg3SignContext(RightSignificant | RightPositive | LeftSignificant, xorBit), 9);
    // Horizontal and vertical neighbours disagree here: negative on the left, positive above. That
    // is context 11, and the horizontal sign sets the XOR bit to 1.
    EXPECT_EQ(mg3SignContext(UpperSignificant | UpperPositive | LeftSignificant, xorBit), 11);
    EXPECT_EQ(xorBit, 1);
    EXPECT_EQ(mg3SignContext(LowerSignificant, xorBit), 10);
    EXPECT_EQ(xorBit, 1);
    EXPECT_EQ(mg3SignContext(LowerSignificant | LowerPositive | RightSignificant | RightPositive, xorBit), 13);
    EXPECT_EQ(xorBit, 0);

    // The first refinement of a coefficient uses 14 without significant neighbours and 15 with
    // one, here a diagonal. Once the Refined flag is set the context is 16.
    EXPECT_EQ(mg3RefinementContext(Significant), 14);
    EXPECT_EQ(mg3RefinementContext(Significant | 0x4), 15);
    EXPECT_EQ(mg3RefinementContext(Significant | Refined), 16);
    // After subband 0 the subbands come in groups of four, one group per level. Subband 5 opens
    // the second group and is coded with the LL contexts, then come HL, LH and HH.
    EXPECT_EQ(mg3Orientation(0), MG3Orientation::LL);
    EXPECT_EQ(mg3Orientation(5), MG3Orientation::LL);
    EXPECT_EQ(mg3Orientation(6), MG3Orientation::HL);
    EXPECT_EQ(mg3Orientation(7), MG3Orientation::LH);
    EXPECT_EQ(mg3Orientation(8), MG3Orientation::HH);
}

TEST(MG3Lifting, RoundsHalfToEven)
{
    // The ties are where rounding rules part. 2 / 4 = 0.5 goes to 0 and 6 / 4 = 1.5 goes to 2; the
    // negative values mirror them, where adding a half and shifting would turn -1.5 into -1.
    EXPECT_EQ(mg3Rne4(2), 0);
    EXPECT_EQ(mg3Rne4(6), 2);
    EXPECT_EQ(mg3Rne4(-2), 0);
    EXPECT_EQ(mg3Rne4(-6), -2);
    EXPECT_EQ(mg3Rne2(1), 0);
    EXPECT_EQ(mg3Rne2(3), 2);
    EXPECT_EQ(mg3Rne2(-1), 0);
    EXPECT_EQ(mg3Rne2(-3), -2);
    // Covers every remainder on both sides of zero. Quarters and halves of such small integers are
    // exact in a double, and nearbyint rounds ties to even in the default rounding mode, so it can
    // act as the reference.
    for (int64_t a = -40; a <= 40; ++a) {
        // Nearest integer, ties to even.
        const double q4 = double(a) / 4, q2 = double(a) / 2;
        EXPECT_EQ(mg3Rne4(a), int64_t(std::nearbyint(q4))) << a;
        EXPECT_EQ(mg3Rne2(a), int64_t(std::nearbyint(q2))) << a;
    }
}

TEST(MG3ColorTransform, PublishedVectorsAndExactInverse)
{
    // Row i of the second table is the transform of row i of the first. Equal samples leave
    // nothing in the second and third values: 100, 100, 100 becomes 100, 0, 0.
    const int32_t in[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {100, 100, 100}};
    const int32_t out[][3] = {{76, 301, 106}, {153, -141, -266}, {26, -160, 160}, {100, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        // Both directions work in place through the band pointers, so the inverse starts from the
        // transformed values and must restore the input row exactly.
        int32_t c0 = in[i][0], c1 = in[i][1], c2 = in[i][2];
        int32_t* bands[] = {&c0, &c1, &c2};
        mg3ColorTransform(bands, 1, 1);
        EXPECT_EQ(c0, out[i][0]) << i;
        EXPECT_EQ(c1, out[i][1]) << i;
        EXPECT_EQ(c2, out[i][2]) << i;
        mg3InverseColorTransform(bands, 1, 1);
        EXPECT_EQ(c0, in[i][0]) << i;
        EXPECT_EQ(c1, in[i][1]) << i;
        EXPECT_EQ(c2, in[i][2]) << i;
    }
    std::mt19937 random(5);
    // The range goes beyond what 16-bit samples need, including negative values, so that the
    // rounding inside the lifting steps is exercised with both signs. The fixed seed repeats the
    // same data on each run.
    std::uniform_int_distribution<int32_t> value(-70000, 70000);
    std::vector<int32_t> b0(1000), b1(1000), b2(1000);
    for (size_t i = 0; i < b0.size(); ++i)
        b0[i] = value(random), b1[i] = value(random), b2[i] = value(random);
    // The transform overwrites the bands, so the originals are copied first.
    const std::vector<int32_t> o0 = b0, o1 = b1, o2 = b2;
    int32_t* bands[] = {b0.data(), b1.data(), b2.data()};
    mg3ColorTransform(bands, 1, b0.size());
    mg3InverseColorTransform(bands, 1, b0.size());
    EXPECT_EQ(b0, o0);
    EXPECT_EQ(b1, o1);
    EXPECT_EQ(b2, o2);

    // The colour code selects the direction of the lifting: 10 runs the inverse and 7 the forward
    // one. Code 2 is refused through the return value.
    MG3ColorLifting lifting;
    EXPECT_TRUE(mg3ColorLiftingOf(10, lifting));
    EXPECT_EQ(lifting, MG3ColorLifting::Inverse);
    EXPECT_TRUE(mg3ColorLiftingOf(7, lifting));
    EXPECT_EQ(lifting, MG3ColorLifting::Forward);
    EXPECT_FALSE(mg3ColorLiftingOf(2, lifting));
}

TEST(MG3SubblockOrders, PipeOrderOfThePublishedGeometries)
{
    // At one level 256 x 256 has subbands of 128 x 128, that is 2 x 2 subblocks of 64. The pipe
    // order takes a row of subblocks through subbands 0 to 4 before it starts the next row.
    std::vector<Block> expected;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t s = 0; s <= 4; ++s)
            for (uint32_t c = 0; c < 2; ++c)
                expected.push_back(Block{s, r, c});
    EXPECT_EQ(walk(imageInfo(256, 256, 1, 64), MG3SubblockIter::PipeOrder), expected);

    // At 200 x 300 the finer subbands 5 to 8 are 100 x 150, 2 columns by 3 rows, and subbands 0 to
    // 4 are 50 x 75, 1 column by 2 rows. Both coarse rows come between the second and third fine
    // rows.
    expected.clear();
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t s = 5; s <= 8; ++s)
            for (uint32_t c = 0; c < 2; ++c)
                expected.push_back(Block{s, r, c});
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t s = 0; s <= 4; ++s)
            expected.push_back(Block{s, r, 0});
    for (uint32_t s = 5; s <= 8; ++s)
        for (uint32_t c = 0; c < 2; ++c)
            expected.push_back(Block{s, 2, c});
    EXPECT_EQ(walk(imageInfo(200, 300, 2, 64), MG3SubblockIter::PipeOrder), expected);
}

TEST(MG3SubblockOrders, PipePositionsAreOneToOneAndBlockAtInvertsThem)
{
    for (uint32_t width : {1u, 2u, 3u, 17u, 64u, 65u, 130u, 257u})
        for (uint32_t height : {1u, 5u, 16u, 33u, 100u, 255u})
            for (uint8_t levels : {0, 1, 2, 3, 5})
                for (uint16_t side : {4, 16, 64}) {
                    // The sizes include single columns and rows, widths just around a subblock
                    // border, images smaller than one subblock and no levels at all.
                    const MG3ImageInfo info = imageInfo(width, height, levels, side);
                    OrderingPipe pipe(info);
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " L" << int(levels) << " B" << side);
                    // One flag for each position in the order, so two subblocks that map to the
                    // same position are caught on the second visit.
                    std::vector<bool> seen(pipe.total(), false);
                    for (uint32_t s = 0; s < info.subbands.size(); ++s)
                        for (uint32_t r = 0; r < info.subbands[s].subblockRows; ++r)
                            for (uint32_t c = 0; c < info.subbands[s].subblockColumns; ++c) {
                                const uint64_t p = pipe.position(s, r, c);
                                // Must hold before the position is used as an index into seen.
                                ASSERT_LT(p, pipe.total());
                                ASSERT_FALSE(seen[p]);
                                seen[p] = true;
                                uint32_t bs, br, bc;
                                // blockAt is the way back from a position to its subblock; the
                                // iterator's long jumps need the two to agree.
                                ASSERT_TRUE(pipe.blockAt(p, bs, br, bc));
                                ASSERT_EQ(Block({bs, br, bc}), Block({s, r, c}));
                            }
                }
}

TEST(MG3SubblockOrders, SubbandOrderAndLongAdvances)
{
    const MG3ImageInfo info = imageInfo(1001, 601, 2, 64);
    const std::vector<Block> blocks = walk(info, MG3SubblockIter::SubbandOrder);
    // Subbands 0 to 4 have 4 x 3 = 12 subblocks each and subbands 5 to 8 have 8 x 5 = 40 each, so
    // 60 + 160 = 220. Block 12 is therefore the first of subband 1.
    ASSERT_EQ(blocks.size(), 220u);
    EXPECT_EQ(blocks.front(), Block({0, 0, 0}));
    EXPECT_EQ(blocks[12], Block({1, 0, 0}));
    EXPECT_EQ(blocks.back(), Block({8, 4, 7}));
    for (uint32_t order : {MG3SubblockIter::SubbandOrder, MG3SubblockIter::PipeOrder}) {
        const std::vector<Block> all = walk(info, order);
        std::unique_ptr<MG3SubblockIter> iter = createSubblockIter(order);
        ASSERT_TRUE(iter->init(info));
        iter->start();
        // One jump of 100 must land where a hundred single steps do. In subband order that is 60 +
        // 40, the first subblock of subband 6.
        iter->advance(100);
        const MG3PlaneKey& key = iter->key();
        const uint32_t columns = info.subbands[key.subband].subblockColumns;
        EXPECT_EQ(Block({key.subband, key.subblockIndex / columns, key.subblockIndex % columns}), all[100]);
        // A count far beyond the end, and too large for 32 bits, must end the walk and not wrap
        // round to some valid subblock.
        EXPECT_EQ(iter->advance(uint64_t(1) << 50), -1);
        EXPECT_TRUE(iter->key().isNone());
    }
    EXPECT_EQ(createSubblockIter(2), nullptr);
}

TEST(MG3PlaneWalk, PlanesBandsThenSubblocks)
{
    // Two bands and three planes. Each of the five subbands is 20 x 20, so it has 2 x 2 subblocks
    // of 16, and the walk has 20 x 2 x 3 = 120 steps.
    const MG3ImageInfo info = imageInfo(40, 40, 1, 16, 2, 3);
    MG3PlaneDescIter planes;
    ASSERT_TRUE(planes.start(info, MG3SubblockIter::SubbandOrder));
    std::vector<std::tuple<uint32_t, uint32_t, uint16_t, uint8_t>> seen;
    for (; !planes.done(); planes.next())
        seen.emplace_back(planes.key().subband, planes.key().subblockIndex, planes.key().band, planes.key().plane);
    ASSERT_EQ(seen.size(), info.totalSubblocks * 2 * 3);
    // The plane changes fastest, then the band, then the subblock: step 3 is the first plane of
    // band 1, and step 6 moves on to the next subblock.
    EXPECT_EQ(seen[0], std::make_tuple(0u, 0u, uint16_t(0), uint8_t(0)));
    EXPECT_EQ(seen[2], std::make_tuple(0u, 0u, uint16_t(0), uint8_t(2)));
    EXPECT_EQ(seen[3], std::make_tuple(0u, 0u, uint16_t(1), uint8_t(0)));
    EXPECT_EQ(seen[6], std::make_tuple(0u, 1u, uint16_t(0), uint8_t(0)));
    ASSERT_TRUE(planes.restart());
    // Each subblock takes 2 x 3 = 6 steps. Five subblocks and 4 steps make step 34: subband 1,
    // subblock 1, band 1, plane 1.
    ASSERT_TRUE(planes.advance(6 * 5 + 4));
    EXPECT_EQ(std::make_tuple(uint32_t(planes.key().subband), planes.key().subblockIndex, planes.key().band,
                              planes.key().plane),
              seen[34]);
    // Running past the end is reported by the return value and also leaves the walk done, as
    // stepping to the end does.
    EXPECT_FALSE(planes.advance(uint64_t(1) << 53));
    EXPECT_TRUE(planes.done());
    EXPECT_FALSE(planes.start(info, 3));
}

TEST(MG3PlaneHeader, NarrowAndWideForms)
{
    // Hands the header decoder one byte at a time, as a stream would, and answers 2005 when the
    // bytes run out. The decoder must pass that status on unchanged.
    auto decode = [](std::vector<uint8_t> bytes, bool wide, MG3PlaneHeader& header) {
        size_t at = 0;
        return header.decode(wide, [&](uint8_t& byte) {
            if (at >= bytes.size())
                return 2005;
            byte = bytes[at++];
            return 0;
        });
    };
    MG3PlaneHeader h;
    // 0x80 marks a present plane and the low five bits hold the start of the value: 0x85 is
    // present with value 5.
    ASSERT_EQ(decode({0x85}, false, h), 0);
    EXPECT_TRUE(h.present);
    EXPECT_FALSE(h.raw);
    EXPECT_EQ(h.value, 5u);
    EXPECT_EQ(h.length, 1u);
    // 0xE1 adds 0x40 for a raw plane and 0x20 for another byte to follow. The next byte's bits go
    // above the first five: 1 + (1 << 5) = 33.
    ASSERT_EQ(decode({0xE1, 0x01}, false, h), 0);
    EXPECT_TRUE(h.present && h.raw);
    EXPECT_EQ(h.value, 33u);
    EXPECT_EQ(h.length, 2u);
    ASSERT_EQ(decode({0x05}, false, h), 0);
    EXPECT_FALSE(h.present);
    EXPECT_EQ(h.value, 5u);
    // The narrow fourth byte carries eight bits.
    ASSERT_EQ(decode({0xBF, 0xFF, 0xFF, 0xFF}, false, h), 0);
    // Five bits from the first byte, seven from each of the next two and eight from the last make
    // 5 + 7 + 7 + 8 = 27.
    EXPECT_EQ(h.value, (uint64_t(1) << 27) - 1);
    EXPECT_EQ(h.length, 4u);
    // The wide form keeps to seven bits a byte up to the eighth: 5 + 7 x 7 = 54. An eighth byte
    // that still asks for another is refused with 2010.
    ASSERT_EQ(decode({0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true, h), 0);
    EXPECT_EQ(h.value, (uint64_t(1) << 54) - 1);
    EXPECT_EQ(h.length, 8u);
    EXPECT_EQ(decode({0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, true, h), 2010);
    // An absent header's value counts the planes it skips, so a run of zero planes is refused.
    EXPECT_EQ(decode({0x00}, false, h), 2001);
    EXPECT_EQ(decode({0xA1}, false, h), 2005);
}

namespace {

// A block of width x 1 with one raw plane 20 holding the decisions bits.
std::vector<int32_t> decodeRawRow(uint32_t width, const std::vector<int>& bits, uint32_t plane = 20)
{
    MG3SubblockGeometry geometry;
    geometry.bands = 1;
    geometry.subband = 0;
    geometry.width = width;
    geometry.height = 1;
    geometry.x0 = 0, geometry.x1 = width - 1, geometry.y0 = 0, geometry.y1 = 0;
    MG3PlaneRecords records(MG3RecordsPerBand);
    MG3PlaneData& record = records[plane];
    // Rounded up to whole bytes: five decisions take one byte, none take zero.
    record.length = uint32_t((bits.size() + 7) / 8);
    // The extra byte keeps the allocation non-empty when there are no bits. The buffer has to
    // start at zero because the loop below only sets ones.
    record.data.reset(new unsigned char[record.length + 1]());
    // The first decision goes into the highest bit, so 1, 0, 1, 1, 0 is stored as 0xB0.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            record.data[i / 8] |= uint8_t(0x80 >> (i % 8));
    record.flags = MG3PlaneData::Present | MG3PlaneData::Raw | MG3PlaneData::OwnsData;
    // Filled with a value no test expects, so a sample the decoder did not write stands out.
    std::vector<int32_t> out(width, 12345);
    int32_t* rows[] = {out.data()};
    SubblockDecode decoder(geometry);
    EXPECT_EQ(decoder.decode(records, rows, width), 0);
    return out;
}

} // namespace

// Plane p holds magnitude bit 31 - p, so plane 20 gives 2048 and the unknown rest is filled with
// about half of that, 1024, less one at even places. In the all-ones case the first sign is 1, so
// -3071; its negative neighbour then brings an XOR bit of 1, which turns the second sign positive,
// 3072.
TEST(MG3SubblockDecode, MidPointsOfTruncatedMagnitudes)
{
    // Significant positive at 0, significant and negative (its left neighbour
    // positive: sign context 12, XOR 0) at 1, zero at 2: 2048 at an even place
    // becomes 3071, -2048 at an odd one -3072, zero stays zero.
    EXPECT_EQ(decodeRawRow(3, {1, 0, 1, 1, 0}), (std::vector<int32_t>{3071, -3072, 0}));
    // Planes through 31: no offset.
    EXPECT_EQ(decodeRawRow(3, {1, 0, 1, 1, 0}, 31), (std::vector<int32_t>{1, -1, 0}));
    // Past the end of a raw plane every decision is 1.
    EXPECT_EQ(decodeRawRow(2, {}), (std::vector<int32_t>{-3071, 3072}));
}

TEST(MG3SubblockDecode, AbsentPlanesAndGaps)
{
    MG3SubblockGeometry geometry;
    geometry.bands = 2;
    geometry.width = 4;
    geometry.height = 3;
    geometry.x0 = 0, geometry.x1 = 3, geometry.y0 = 0, geometry.y1 = 2;
    MG3PlaneRecords records(2 * MG3RecordsPerBand);
    // Starts at 7 so that the zeros of absent planes are seen to be written, not just left over.
    std::vector<int32_t> band0(12, 7), band1(12, 7);
    int32_t* rows[] = {band0.data(), band1.data()};
    {
        SubblockDecode decoder(geometry);
        ASSERT_EQ(decoder.decode(records, rows, 4), 0);
        EXPECT_EQ(band0, std::vector<int32_t>(12, 0));
        EXPECT_EQ(band1, std::vector<int32_t>(12, 0));
        // Records for fewer bands than the subblock has are not read past.
        MG3PlaneRecords short_(MG3RecordsPerBand);
        EXPECT_EQ(SubblockDecode(geometry).decode(short_, rows, 4), 2009);
    }
    // Band 1 present planes 3, 4, 5 (raw, all ones: magnitude bits 28, 27,
    // 26) and 7: plane 7 is not decoded, the reconstruction uses last = 5.
    for (uint32_t plane : {3u, 4u, 5u, 7u}) {
        // Records are laid out band after band, so band 1 starts at MG3RecordsPerBand.
        MG3PlaneData& record = records[MG3RecordsPerBand + plane];
        record.flags = MG3PlaneData::Present | MG3PlaneData::Raw;
        // With no data every raw decision reads as 1, so the planes need no buffer.
        record.length = 0;
    }
    SubblockDecode decoder(geometry);
    ASSERT_EQ(decoder.decode(records, rows, 4), 0);
    EXPECT_EQ(band0, std::vector<int32_t>(12, 0));
    // Ones past the end: every coefficient significant in plane 3 with a
    // sign decided by a 1 (XOR its context's bit), then refined to 1 twice.
    const int64_t magnitude = (int64_t(1) << 28) + (int64_t(1) << 27) + (int64_t(1) << 26);
    // Signs depend on the neighbours decoded before, so only magnitudes are compared. The row
    // width of 4 is even, which makes i % 2 the parity of the column.
    for (size_t i = 0; i < 12; ++i) {
        // Plane 5 is bit 26, so the offset is half of that, 1 << 25, less one at even places.
        // Decoding plane 7 as well would change the result.
        const int64_t offset = (i % 2) ? (int64_t(1) << 25) : (int64_t(1) << 25) - 1;
        EXPECT_EQ(std::llabs(band1[i]), magnitude + offset) << i;
    }
}

TEST(MG3SubblockGeometry, CodedRegionsMatchAnIndependentReading)
{
    // The encoder's reading of the same rule, for crops at every level offset.
    const mg3writer::CropBlock crops[] = {{0, 0, 99, 69, 0},  {0, 0, 49, 69, 0}, {11, 7, 52, 30, 0},
                                          {5, 3, 20, 17, 1},  {0, 0, 0, 0, 0},   {3, 2, 7, 9, 2},
                                          {1, 1, 24, 16, 2},  {0, 0, 12, 8, 3}};
    for (const mg3writer::CropBlock& crop : crops) {
        MG3ImageInfo info = imageInfo(100, 70, 3, 8);
        // The crop is set after the subband table is built: the subblock grid stays that of the
        // whole image, and only the coded region inside each subblock shrinks.
        info.cropX0 = crop.x0, info.cropY0 = crop.y0, info.cropX1 = crop.x1, info.cropY1 = crop.y1;
        info.levelOffset = crop.levelOffset;
        const mg3encoder::SubbandLayout layout(100, 70, 3, 8);
        const mg3encoder::CodedRegion reference(layout, crop);
        for (uint32_t s = 0; s < info.subbands.size(); ++s)
            for (uint32_t index = 0; index < info.subbands[s].subblockRows * info.subbands[s].subblockColumns;
                 ++index) {
                const MG3SubblockGeometry g = mg3SubblockGeometry(info, s, index);
                const uint32_t columns = info.subbands[s].subblockColumns;
                // The reference takes a row and a column where the decoder's function takes the
                // flat index, so the index is split by the subband's own column count.
                const mg3encoder::BlockRegion r = reference.inBlock(s, index / columns, index % columns);
                SCOPED_TRACE(testing::Message() << "crop " << crop.x0 << "," << crop.y0 << "-" << crop.x1 << ","
                                                << crop.y1 << "/" << int(crop.levelOffset) << " s" << s << " i"
                                                << index);
                // Emptiness has to agree first. The bounds are compared only for regions that hold
                // samples.
                ASSERT_EQ(g.regionEmpty(), r.empty());
                if (!r.empty()) {
                    EXPECT_EQ(g.x0, r.x0);
                    EXPECT_EQ(g.x1, r.x1);
                    EXPECT_EQ(g.y0, r.y0);
                    EXPECT_EQ(g.y1, r.y1);
                }
            }
    }
    // A crop of the left half leaves the subblocks right of it empty.
    MG3ImageInfo half = imageInfo(256, 64, 1, 32);
    // Each subband is 128 wide with four subblocks of 32. Image columns 0 to 127 reach subband
    // columns 0 to 63, so subblock 1 (32 to 63) has samples and subblock 3 (96 to 127) has none.
    half.cropX1 = 127;
    EXPECT_TRUE(mg3SubblockGeometry(half, 4, 3).regionEmpty());
    EXPECT_FALSE(mg3SubblockGeometry(half, 4, 1).regionEmpty());
}
