// Two bitonal streams combined word by word: the seven methods, the
// smaller size of the two, rows past the end, and inputs of different types.

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/BitwiseCombine.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;
using ImbraFilters::BitwiseCombine;

class BitwiseCombineTest : public WithSession {};

TEST_F(BitwiseCombineTest, EveryMethodCombinesWholeWords)
{
    // The first bytes, 0xf0 and 0xcc, pair the bits as 11, 10, 01 and 00, two of each, so the
    // first result byte is a truth table. Method 1, for example, is a or not b: 0xf0 | 0x33 =
    // 0xf3.
    const Bytes a = {0xf0, 0xf0, 0x00, 0xff, 0, 0, 0, 0};
    const Bytes b = {0xcc, 0x0f, 0x00, 0xff, 0, 0, 0, 0};
    const struct {
        int method;
        Bytes expected; // first word
    } cases[] = {
        {0, {0xfc, 0xff, 0x00, 0xff}}, {1, {0xf3, 0xf0, 0xff, 0xff}}, {2, {0xc0, 0x00, 0x00, 0xff}},
        {3, {0x30, 0xf0, 0x00, 0x00}}, {4, {0x03, 0x00, 0xff, 0x00}}, {5, {0x3c, 0xff, 0x00, 0x00}},
        {6, {0xc3, 0x00, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        BitwiseCombine combine(rowsOf(BitonalModel(), 32, {a}), rowsOf(BitonalModel(), 32, {b}),
                               static_cast<BitwiseCombine::Method>(c.method));
        // A 32 pixel bitonal row fills 4 bytes, so the trailing zeros of the inputs are left out
        // of the comparison.
        EXPECT_EQ(pullAll(combine, 4)[0], c.expected) << "method " << c.method;
    }
    // Equal rows under method 6 give all ones.
    BitwiseCombine same(rowsOf(BitonalModel(), 64, {a}), rowsOf(BitonalModel(), 64, {a}), BitwiseCombine::Xnor);
    EXPECT_EQ(pullAll(same, 8)[0], Bytes(8, 0xff));
}

TEST_F(BitwiseCombineTest, TheSmallerSizeAndTheFirstModelAreKept)
{
    BitonalModel clear;
    // Makes the first model differ from the second, so the transparency check below shows which
    // one the result carries.
    clear.setLevel(0, 0);
    // The first input is wider and the second is taller, so the result takes 80 from one and 50
    // from the other.
    BitwiseCombine combine(new GeneratedRows(clear, 100, 50, [](int, uint8_t* out) { out[0] = 0xaa; }),
                           new GeneratedRows(BitonalModel(), 80, 70, [](int, uint8_t* out) { out[0] = 0x0f; }),
                           BitwiseCombine::AndNot);
    EXPECT_EQ(combine.size().width, 80);
    EXPECT_EQ(combine.size().height, 50);
    // 80 bits need 10 bytes, but the row is padded to 16, which makes four words of 4 bytes.
    EXPECT_EQ(combine.wordsPerRow(), 4);
    EXPECT_TRUE(dynamic_cast<const RgbGrayModel&>(combine.dataModel()).isLevelTransparent(0));
    const auto rows = pullAll(combine, 16);
    ASSERT_EQ(rows.size(), 50u);
    // 0xaa & ~0x0f = 0xa0.
    EXPECT_EQ(rows[49][0], 0xa0);

    // Past the last row the buffer is left as it was.
    DataBuffer buffer(combine.rowBytes());
    std::memset(buffer.data(), 0x77, buffer.length());
    // pullAll has already taken all 50 rows, so this is a read past the end.
    combine.getNextRow(buffer);
    EXPECT_EQ(buffer.data()[0], 0x77);

    // A method outside 0 to 6 writes nothing but counts the row.
    BitwiseCombine unknown(rowsOf(BitonalModel(), 8, {{0xff}}), rowsOf(BitonalModel(), 8, {{0xff}}),
                           static_cast<BitwiseCombine::Method>(9));
    // The buffer was sized for the wider filter above and is large enough for this 8 pixel row.
    std::memset(buffer.data(), 0x11, buffer.length());
    unknown.getNextRow(buffer);
    EXPECT_EQ(buffer.data()[0], 0x11);
    EXPECT_EQ(unknown.rowsRemaining(), 0);
}

TEST_F(BitwiseCombineTest, InputsOfDifferentDataTypesAreRefused)
{
    bool aDeleted = false, bDeleted = false;
    GeneratedRows* a = rowsOf(BitonalModel(), 64, {Bytes(8)}, &aDeleted);
    GeneratedRows* b = rowsOf(RgbGrayModel(), 64, {Bytes(64)}, &bDeleted);
    // The constructor throws a pointer, which the handler passes to a guard.
    try {
        BitwiseCombine combine(a, b, BitwiseCombine::Or);
        ADD_FAILURE() << "a bitonal and a gray input were combined";
    } catch (ImageFilterException* e) {
        ExceptionGuard guard(e);
        EXPECT_EQ(e->code(), 1);
    }
    // A refused constructor has not taken over its inputs, so both are still alive here and the
    // caller must delete them.
    EXPECT_FALSE(aDeleted);
    EXPECT_FALSE(bDeleted);
    delete a;
    delete b;
}
