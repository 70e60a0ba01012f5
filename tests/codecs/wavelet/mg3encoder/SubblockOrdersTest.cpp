// Subblock orders against the examples of the order description, and the
// pipe positions as a one-to-one mapping over many layouts.

#include "CodedRegion.h"
#include "SubblockOrders.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace mg3encoder;

namespace {

using Triple = std::tuple<unsigned, unsigned, unsigned>; // subband, block row, block column

// Drops the index, so the expected lists need only subband, row and column; the index is checked
// separately.
std::vector<Triple> triples(const std::vector<SubblockRef>& seq)
{
    std::vector<Triple> out;
    for (const SubblockRef& s : seq)
        out.emplace_back(s.subband, s.row, s.column);
    return out;
}

} // namespace

TEST(Mg3SubblockOrders, PipeOrderOfOneLevel256)
{
    // The subbands are 128 x 128, hence 2 x 2 blocks, and the pipe takes block row 0 of all five
    // subbands before block row 1.
    const SubbandLayout layout(256, 256, 1, 64);
    std::vector<Triple> expected;
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned s = 0; s <= 4; ++s)
            for (unsigned c = 0; c < 2; ++c)
                expected.emplace_back(s, row, c);
    EXPECT_EQ(triples(subblockSequence(layout, SubblockOrder::Pipe)), expected);
}

TEST(Mg3SubblockOrders, PipeOrderOfTwoLevels300x200)
{
    // Width comes first, so the image is 200 wide and 300 high. Subbands 5 to 8 are 100 x 150,
    // which makes 2 columns and 3 rows with the last row 22 high; subbands 0 to 4 are 50 x 75,
    // which makes 1 column and 2 rows with the last 11 high.
    const SubbandLayout layout(200, 300, 2, 64);
    std::vector<Triple> expected;
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned s = 5; s <= 8; ++s)
            for (unsigned c = 0; c < 2; ++c)
                expected.emplace_back(s, row, c);
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned s = 0; s <= 4; ++s)
            expected.emplace_back(s, row, 0);
    // Row 2 of the finest level is a partial row. Partial rows follow in subband order, so it
    // comes after the partial row 1 of subbands 0 to 4.
    for (unsigned s = 5; s <= 8; ++s)
        for (unsigned c = 0; c < 2; ++c)
            expected.emplace_back(s, 2, c);
    const std::vector<SubblockRef> seq = subblockSequence(layout, SubblockOrder::Pipe);
    EXPECT_EQ(triples(seq), expected);
    EXPECT_EQ(seq[1].index, 1u);
    EXPECT_EQ(seq.back().index, 5u); // row 2, column 1 of a two-column subband
}

TEST(Mg3SubblockOrders, SubbandOrderStartsWithTheSmallestSubband)
{
    const SubbandLayout layout(200, 300, 2, 64);
    const std::vector<SubblockRef> seq = subblockSequence(layout, SubblockOrder::Subband);
    // Five subbands of 2 x 1 blocks and four of 3 x 2 blocks make 10 + 24 = 34, so subband 5
    // starts at entry 10.
    ASSERT_EQ(seq.size(), 34u);
    EXPECT_EQ(triples(seq).front(), Triple(0, 0, 0));
    EXPECT_EQ(triples(seq)[2], Triple(1, 0, 0));
    EXPECT_EQ(triples(seq)[10], Triple(5, 0, 0));
    EXPECT_EQ(triples(seq)[11], Triple(5, 0, 1));
    EXPECT_EQ(triples(seq)[12], Triple(5, 1, 0));
    // Code 2 is neither Pipe nor Subband.
    EXPECT_THROW(subblockSequence(layout, 2), std::invalid_argument);
}

// The position function is one to one over every layout tried (a failure
// would throw from subblockSequence).
TEST(Mg3SubblockOrders, PipePositionsAreOneToOne)
{
    // The sizes include images smaller than one block and sides of 1 under four levels, so
    // position also meets subbands without a single full row.
    for (std::uint32_t B : {4u, 8u, 16u, 64u})
        for (unsigned L = 0; L <= 4; ++L)
            for (std::uint32_t w : {1u, 3u, 17u, 64u, 100u, 129u, 255u})
                for (std::uint32_t h : {1u, 2u, 5u, 31u, 64u, 97u, 300u}) {
                    const SubbandLayout layout(w, h, L, B);
                    ASSERT_NO_THROW(subblockSequence(layout, SubblockOrder::Pipe))
                        << w << " x " << h << " levels " << L << " B " << B;
                    EXPECT_EQ(subblockSequence(layout, SubblockOrder::Pipe).size(), layout.totalSubblocks());
                }
}

TEST(Mg3CodedRegion, WholeSubbandsWhenNotCropped)
{
    // Widths run from 1 to 12 one by one, then in steps of 7 up to 68.
    for (unsigned L = 0; L <= 5; ++L)
        for (std::uint32_t w = 1; w <= 70; w += (w < 12 ? 1 : 7))
            for (std::uint32_t h : {1u, 2u, 3u, 8u, 33u, 64u}) {
                const SubbandLayout layout(w, h, L, 8);
                const CodedRegion region(layout, std::nullopt);
                for (unsigned s = 0; s < layout.subbandCount(); ++s) {
                    const mg3writer::SubbandEntry& e = layout.subband(s);
                    // A small image under many levels can have empty subbands. They have no last
                    // column or row to compare, as width - 1 or height - 1 would be -1.
                    if (e.width == 0 || e.height == 0)
                        continue;
                    const Span cs = region.columns(s), rs = region.rows(s);
                    ASSERT_EQ(cs.first, 0) << w << " x " << h << " L " << L << " s " << s;
                    ASSERT_EQ(cs.last, std::int64_t(e.width) - 1) << w << " x " << h << " L " << L << " s " << s;
                    ASSERT_EQ(rs.first, 0) << w << " x " << h << " L " << L << " s " << s;
                    ASSERT_EQ(rs.last, std::int64_t(e.height) - 1) << w << " x " << h << " L " << L << " s " << s;
                }
            }
}

TEST(Mg3CodedRegion, LeftHalfCropLeavesTheRightSubblocksEmpty)
{
    const SubbandLayout layout(256, 64, 1, 16);
    const CodedRegion region(layout, mg3writer::CropBlock{0, 0, 127, 63, 0});
    // Level-1 subbands are 128 wide: 8 block columns; the crop needs about the left half of them.
    for (unsigned s = 0; s <= 4; ++s) {
        EXPECT_FALSE(region.inBlock(s, 0, 0).empty()) << s;
        EXPECT_TRUE(region.inBlock(s, 0, 7).empty()) << s;
        // Block column 5 starts at sample column 80, past the last needed column 64, which falls
        // in block column 4.
        EXPECT_TRUE(region.inBlock(s, 0, 5).empty()) << s;
    }
    const Span low = region.columns(1), high = region.columns(2);
    EXPECT_EQ(low.first, 0);
    EXPECT_EQ(low.last, 64); // ((127 - 1) >> 1) + 1
    EXPECT_EQ(high.last, 64); // the odd sample 127 needs high-pass 64 through its even neighbour 128
    // A crop at level offset 1 uses the residual band of the finest level as it stands.
    const SubbandLayout two(256, 64, 2, 16);
    const CodedRegion offset(two, mg3writer::CropBlock{10, 5, 50, 20, 1});
    EXPECT_EQ(offset.distance(5), 0);
    EXPECT_EQ(offset.columns(5).first, 10);
    EXPECT_EQ(offset.columns(5).last, 50);
    // The crop starts at column 10, so the high-pass band is needed from 4, one column left of
    // half that value.
    EXPECT_EQ(offset.columns(2).first, (10 >> 1) - 1);
    // At level offset 1 the image is 128 wide and its last column is 127, so a crop reaching
    // column 128 is refused.
    EXPECT_THROW(CodedRegion(two, mg3writer::CropBlock{0, 0, 128, 10, 1}), std::invalid_argument);
}
