/*
 * Checks the bit-run primitives and the row scanner built for a given width against plain loops
 * that look at one bit at a time. Small rows with hand-worked answers come first and pin the bit
 * order and the end positions; random rows then vary offsets, lengths and run sizes. The
 * generators have fixed seeds, so a failing trial can be repeated. Bits are numbered from the most
 * significant bit of the first byte throughout. The scanner tests also depend on call order, since
 * a scanner keeps a current run and answers positions from there onwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "imbra/image/BitRuns.h"
#include "imbra/image/StitcherFactory.h"

using namespace Imbra;

namespace {

// Position 10 is in byte 1, shifted right by 5, which is mask 0x20.
int bitOf(const std::vector<uint8_t>& row, int p) { return (row[p / 8] >> (7 - p % 8)) & 1; }

void setBitOf(std::vector<uint8_t>& row, int p, int v)
{
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (p % 8));
    row[p / 8] = v ? (row[p / 8] | mask) : (row[p / 8] & ~mask);
}

// Rows with long runs as well as noise, so that the word and byte steps of
// the scans are taken as well as the bit steps.
std::vector<uint8_t> randomRow(std::mt19937& rng, int bytes)
{
    std::vector<uint8_t> row(bytes);
    int i = 0;
    while (i < bytes) {
        // Two kinds in four are noise; the others write up to 12 equal bytes, and neighbouring
        // stretches of one kind join into longer runs.
        const int kind = rng() % 4;
        const int len = 1 + rng() % 12;
        for (int k = 0; k < len && i < bytes; ++k, ++i)
            row[i] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(rng());
    }
    return row;
}

} // namespace

TEST(BitRuns, ScanOfASingleByte)
{
    // 0xB0 is 1011 0000, with runs of 1, 1, 2 and 4 bits. The zeros go on in the next byte, so the
    // last run ends at 4 only because the limit is 8 - bit.
    const uint8_t row[4] = {0xB0, 0, 0, 0};
    const struct {
        int bit, length, value;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 2, 1}, {4, 4, 0}};
    for (const auto& c : cases) {
        BitCursor cursor{row, c.bit};
        int value = -1;
        EXPECT_EQ(c.length, scanBitRun(cursor, 8 - c.bit, value)) << c.bit;
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(row + (c.bit + c.length) / 8, cursor.byte);
        // A run that ends on a byte boundary leaves the cursor at bit 0 of the next byte, not at
        // bit 8: 4 + 4 gives byte 1, bit 0.
        EXPECT_EQ((c.bit + c.length) % 8, cursor.bit);
    }
    std::vector<uint8_t> zeros(100, 0);
    BitCursor cursor{zeros.data(), 0};
    int value = -1;
    EXPECT_EQ(800, scanBitRun(cursor, 800, value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(zeros.data() + 100, cursor.byte);
}

TEST(BitRuns, ScanMatchesABitLoop)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 4000; ++trial) {
        const std::vector<uint8_t> row = randomRow(rng, 40);
        const int start = rng() % 320;
        // The limit goes from 0 to the bits left after start, so scans may be empty or reach the
        // last bit but not leave the 40 bytes.
        const int max = rng() % (321 - start);
        BitCursor cursor{row.data() + start / 8, start % 8};
        int value = -1;
        const int run = scanBitRun(cursor, max, value);
        int expected = 0;
        while (expected < max && bitOf(row, start + expected) == bitOf(row, start))
            ++expected;
        ASSERT_EQ(expected, run) << "start " << start << " max " << max;
        // An empty scan has no first bit, so its value is not checked.
        if (max > 0) {
            ASSERT_EQ(bitOf(row, start), value);
        }
        ASSERT_EQ(start + run, (cursor.byte - row.data()) * 8 + cursor.bit);
    }
}

TEST(BitRuns, FillCopyAndOrMatchABitLoop)
{
    std::vector<uint8_t> row(3, 0);
    fillBitRange(row.data(), 1, 3, 2);
    EXPECT_EQ(0x18, row[0]);
    row.assign(3, 0);
    // Twelve bits from bit 6 cover two bits of byte 0, all of byte 1 and two of byte 2.
    fillBitRange(row.data(), 1, 6, 12);
    EXPECT_EQ((std::vector<uint8_t>{0x03, 0xFF, 0xC0}), row);

    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::vector<uint8_t> src = randomRow(rng, 32);
        const std::vector<uint8_t> before = randomRow(rng, 32);
        const int count = rng() % 120;
        // The extra 1 lets a range end exactly at the row's last bit.
        const int srcBit = rng() % (256 - count + 1);
        const int dstBit = rng() % (256 - count + 1);
        const int value = rng() % 2;
        SCOPED_TRACE(testing::Message() << "count " << count << " src " << srcBit << " dst " << dstBit);

        std::vector<uint8_t> fill = before, fillRef = before;
        // Passing 5 checks that any nonzero value fills with ones, not with its own bit pattern.
        fillBitRange(fill.data(), value ? 5 : 0, dstBit, count);
        for (int k = 0; k < count; ++k)
            setBitOf(fillRef, dstBit + k, value);
        // Comparing whole rows also catches bits changed outside the range.
        ASSERT_EQ(fillRef, fill);

        std::vector<uint8_t> copy = before, orred = before, copyRef = before, orRef = before;
        copyBitRange(copy.data(), dstBit, src.data(), srcBit, count);
        orBitRange(orred.data(), dstBit, src.data(), srcBit, count);
        for (int k = 0; k < count; ++k) {
            setBitOf(copyRef, dstBit + k, bitOf(src, srcBit + k));
            if (bitOf(src, srcBit + k))
                setBitOf(orRef, dstBit + k, 1);
        }
        ASSERT_EQ(copyRef, copy);
        ASSERT_EQ(orRef, orred);
    }
    std::vector<uint8_t> a(4, 0x5A), b(4, 0);
    // Twenty bits are two bytes and the high half of the third, so 0x5A arrives there as 0x50.
    copyBits(b.data(), a.data(), 20);
    EXPECT_EQ((std::vector<uint8_t>{0x5A, 0x5A, 0x50, 0x00}), b);
    fillBits(b.data(), 1, 4);
    EXPECT_EQ(0xFA, b[0]);
    EXPECT_TRUE(isByteAligned(16));
    EXPECT_FALSE(isByteAligned(17));
}

TEST(BitonalScanner, AnswersRunsForwardAndZeroBeforeTheCurrentRun)
{
    const uint8_t row[3] = {0x00, 0xF0, 0x00};
    std::unique_ptr<BitonalScanner> scanner(newBitonalScanner(24));
    scanner->setRow(row);
    int value = -1;
    EXPECT_EQ(3, scanner->runAt(5, value));
    EXPECT_EQ(0, value);
    // Position 3 lies behind the last query but still in the run 0..7, so it is answered, with 8 -
    // 3 = 5 pixels left.
    EXPECT_EQ(5, scanner->runAt(3, value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(2, scanner->runAt(10, value));
    EXPECT_EQ(1, value);
    value = -1;
    // The current run now starts at 8. An earlier position gives length 0 and leaves value as it
    // was.
    EXPECT_EQ(0, scanner->runAt(2, value)); // before the current run
    EXPECT_EQ(-1, value);
    EXPECT_EQ(1, scanner->runAt(23, value));
    EXPECT_EQ(0, value);
    EXPECT_GE(0, scanner->runAt(30, value)); // past the row's end
}

TEST(BitonalScanner, MatchesABitLoopOnRandomRows)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        const int width = 1 + rng() % 300;
        // The padding bits after width are random too, so a run has to stop at the width and not
        // at the byte's end.
        const std::vector<uint8_t> row = randomRow(rng, (width + 7) / 8);
        std::unique_ptr<BitonalScanner> scanner(newBitonalScanner(width));
        scanner->setRow(row.data());
        int position = 0;
        while (position < width) {
            int value = -1;
            const int length = scanner->runAt(position, value);
            int expected = 0;
            while (position + expected < width && bitOf(row, position + expected) == bitOf(row, position))
                ++expected;
            ASSERT_EQ(expected, length) << "width " << width << " position " << position;
            ASSERT_EQ(bitOf(row, position), value);
            // The step is 1 to expected + 2, so the next query may fall in the same run, at the
            // next one's start or past it, but not backwards.
            position += 1 + rng() % (expected + 2);
        }
    }
}
