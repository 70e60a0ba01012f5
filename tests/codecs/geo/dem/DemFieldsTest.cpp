// The text forms of DEM record fields, read and written, and the cutting of
// records out of files with and without line breaks.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codecs/geo/dem/DemFields.h"
#include "codecs/geo/dem/DemRecord.h"
#include "imbra/codec/DataStream.h"
#include "tests/codecs/geo/dem/DemTestFiles.h"
#include "tests/support/MemoryStream.h"

using namespace lumora_test;

namespace {

// The three helpers below fill the field with question marks first, so a character that the
// formatter leaves unwritten makes the comparison fail.
std::string integerField(int width, int64_t value)
{
    std::string field(static_cast<size_t>(width), '?');
    formatDemInteger(&field[0], width, value);
    return field;
}

std::string fixedField(int width, int decimals, double value)
{
    std::string field(static_cast<size_t>(width), '?');
    formatDemFixed(&field[0], width, decimals, value);
    return field;
}

std::string exponentField(int width, int decimals, double value, char letter)
{
    std::string field(static_cast<size_t>(width), '?');
    formatDemExponent(&field[0], width, decimals, value, letter);
    return field;
}

// These wrappers pass the string's whole length as the field width, so the blanks in a test string
// count as part of the field.
bool numeric(const std::string& field) { return isNumericDemField(field.data(), static_cast<int>(field.size())); }
double real(const std::string& field) { return demRealField(field.data(), static_cast<int>(field.size())); }
int integer(const std::string& field) { return demIntegerField(field.data(), static_cast<int>(field.size())); }

} // namespace

TEST(DemFields, TellNumericAndBlankFields)
{
    EXPECT_TRUE(numeric("   12"));
    EXPECT_TRUE(numeric(" -1.5"));
    // Blanks may stand between the sign and the digits, but at least one digit is needed: a lone
    // sign and point are refused below.
    EXPECT_TRUE(numeric("+ 3 "));
    EXPECT_FALSE(numeric("     "));
    EXPECT_FALSE(numeric("  - ."));
    EXPECT_FALSE(numeric("1.0E+01")); // exponent letters are not numeric
    EXPECT_FALSE(numeric("  1a "));
    EXPECT_TRUE(isBlankDemField("    ", 4));
    EXPECT_FALSE(isBlankDemField("  0 ", 4));
}

TEST(DemFields, ReadIntegersAndRealsAsTheirFieldsHoldThem)
{
    EXPECT_EQ(integer("    42"), 42);
    EXPECT_EQ(integer("   -17"), -17);
    // A blank field reads as 0 just like a written zero, so code that must know whether a value
    // was given has to ask isBlankDemField first.
    EXPECT_EQ(integer("      "), 0);
    EXPECT_EQ(integer("  12ab"), 12); // stops at the first non-digit
    EXPECT_EQ(integer("-32767"), -32767);
    // D is accepted as an exponent letter like E, in either case: 0.125D+03 is 0.125 x 1000 = 125.
    EXPECT_DOUBLE_EQ(real("   0.125000000000000D+03"), 125.0);
    EXPECT_DOUBLE_EQ(real("  -0.300015000000000d+06"), -300015.0);
    EXPECT_DOUBLE_EQ(real("3.000000E+01"), 30.0);
    EXPECT_DOUBLE_EQ(real("  1.5e-1"), 0.15);
    EXPECT_DOUBLE_EQ(real("   58.5000"), 58.5);
    EXPECT_DOUBLE_EQ(real("        0.0"), 0.0);
    EXPECT_DOUBLE_EQ(real("      "), 0.0);
    EXPECT_DOUBLE_EQ(real("   nan"), 0.0);  // no digits: no number
    EXPECT_DOUBLE_EQ(real("   2.5D"), 2.5); // an exponent letter without digits is not part of it
    // An exponent beyond the range of a double gives infinity, not an error, so whoever uses the
    // value has to test for it.
    EXPECT_TRUE(std::isinf(real("0.1D+999")));
    // Only the field's own characters are read.
    const char text[] = "123456789";
    // More digits follow directly in the buffer, so reading past the width would show: 3
    // characters give 123, and 2 characters from offset 3 give 45.
    EXPECT_EQ(demIntegerField(text, 3), 123);
    EXPECT_DOUBLE_EQ(demRealField(text + 3, 2), 45.0);
}

TEST(DemFields, ReadAnglesAfterLatAndLong)
{
    double degrees = 0;
    // Minutes and seconds are added as fractions: 38 + 37/60 + 30/3600 = 38.625.
    ASSERT_TRUE(parseDemAngleText("LAT:: 38 37 30.0 N ", true, degrees));
    EXPECT_DOUBLE_EQ(degrees, 38.625);
    ASSERT_TRUE(parseDemAngleText("LONG:: 77 30 0.0 W ", false, degrees));
    EXPECT_DOUBLE_EQ(degrees, -77.5);
    // A sign in the text works as well as a letter, and minutes, seconds and the letter may all be
    // left out.
    ASSERT_TRUE(parseDemAngleText("LAT:: -12", true, degrees));
    EXPECT_DOUBLE_EQ(degrees, -12.0);
    ASSERT_TRUE(parseDemAngleText("LAT:: 10 30 S", true, degrees));
    EXPECT_DOUBLE_EQ(degrees, -10.5);
    ASSERT_TRUE(parseDemAngleText("LONG:: 10 30 S", false, degrees)); // S only counts for latitudes
    EXPECT_DOUBLE_EQ(degrees, 10.5);
    EXPECT_FALSE(parseDemAngleText("LAT:: N", true, degrees));
    // A number too large for the degrees is refused, not cut down to something that fits.
    EXPECT_FALSE(parseDemAngleText("LAT:: 99999999999999", true, degrees));

    int whole = 0, minutes = 0;
    double seconds = 0;
    // Only the whole degrees take the sign, so -77.5 becomes -77 with 30 minutes, not -30. The
    // seconds are compared with a tolerance because they are what is left after floating-point
    // subtraction.
    splitDemDegrees(-77.5, whole, minutes, seconds);
    EXPECT_EQ(whole, -77);
    EXPECT_EQ(minutes, 30);
    EXPECT_NEAR(seconds, 0.0, 1e-9);
    splitDemDegrees(38.625, whole, minutes, seconds);
    EXPECT_EQ(whole, 38);
    EXPECT_EQ(minutes, 37);
    EXPECT_NEAR(seconds, 30.0, 1e-9);
}

TEST(DemFields, WriteIntegersOrStarsWhenTheyDoNotFit)
{
    EXPECT_EQ(integerField(6, 42), "    42");
    EXPECT_EQ(integerField(6, -99999), "-99999");
    // The sign takes up a place: -99999 just fills six characters, while -100000 needs seven and
    // is replaced by stars over the full width. Dropping a digit would give a different number
    // that still looks good.
    EXPECT_EQ(integerField(6, -100000), "******");
    EXPECT_EQ(integerField(6, 999999), "999999");
    EXPECT_EQ(integerField(6, 1000000), "******");
    EXPECT_EQ(integerField(2, -9), "-9");
    EXPECT_EQ(integerField(1, -1), "*");
}

TEST(DemFields, WriteFixedAndExponentForms)
{
    EXPECT_EQ(fixedField(7, 4, 58.5), "58.5000");
    EXPECT_EQ(fixedField(7, 4, 1.23456), " 1.2346"); // rounded half up
    // The nearest double to 3.005 lies slightly below it, so rounding its exact binary value would
    // give -3.00. The expected result rounds the decimal value, away from zero.
    EXPECT_EQ(fixedField(7, 2, -3.005), "  -3.01");
    // 123.0000 needs eight characters. The decimals are not shortened here, unlike in the exponent
    // form, where precision is given up to make a value fit.
    EXPECT_EQ(fixedField(7, 4, 123.0), "*******");
    EXPECT_EQ(fixedField(7, 2, std::nan("")), "*******");

    EXPECT_EQ(exponentField(24, 15, 0.0, 'D'), "   0.000000000000000D+00");
    // The mantissa starts with 0 and its first decimal is not zero unless the value is, so 1.0 is
    // written as 0.1 x 10^1.
    EXPECT_EQ(exponentField(24, 15, 1.0, 'D'), "   0.100000000000000D+01");
    EXPECT_EQ(exponentField(24, 15, -300015.0, 'D'), "  -0.300015000000000D+06");
    EXPECT_EQ(exponentField(24, 15, 3.4028234663852886e38, 'D'), "   0.340282346638529D+39");
    EXPECT_EQ(exponentField(24, 15, 1e-100, 'D'), "   0.100000000000000D-99");
    // A third exponent digit takes one of the leading blanks while the field has some to spare;
    // the 12-character field below has none and loses a decimal instead.
    EXPECT_EQ(exponentField(24, 15, 1e-101, 'D'), "  0.100000000000000D-100");
    EXPECT_EQ(exponentField(12, 6, 30.0, 'E'), "0.300000E+02");
    EXPECT_EQ(exponentField(12, 6, -30.0, 'E'), "-0.30000E+02");     // a negative value loses one decimal
    EXPECT_EQ(exponentField(12, 6, 0.9999999, 'E'), "0.100000E+01"); // rounding moves to the exponent
    EXPECT_EQ(exponentField(12, 6, 1e-101, 'E'), "0.10000E-100");
    // Even with a single decimal the form needs seven characters, as in 0.1E+01, so width 6 leaves
    // nothing to shorten.
    EXPECT_EQ(exponentField(6, 6, 1.0, 'E'), "******");
    EXPECT_EQ(exponentField(12, 6, INFINITY, 'E'), "************");

    // What is written reads back.
    for (double v : {0.5, -1234.5678, 6.02e23, -1.0 / 3.0, 1e-300, 7.0})
        EXPECT_NEAR(real(exponentField(24, 15, v, 'D')), v, std::fabs(v) * 1e-14) << v;
}

TEST(DemFields, WriteTextLeftJustified)
{
    std::string field(6, '?');
    formatDemText(&field[0], 6, "AB");
    EXPECT_EQ(field, "AB    ");
    // Text that is too long is cut off, whereas a number that does not fit becomes stars.
    formatDemText(&field[0], 6, "ABCDEFGH");
    EXPECT_EQ(field, "ABCDEF");
}

// --- records

namespace {

// Reads until readDemRecord returns false. The single record is overwritten by each read, so its
// full length is copied into a string every time, trailing blanks included.
std::vector<std::string> recordsOf(const Bytes& bytes)
{
    MemoryStream stream(bytes);
    stream.open(Imbra::DataStreamInterface::Reading);
    std::vector<std::string> records;
    DemRecord record;
    while (readDemRecord(stream, record))
        records.emplace_back(record.data(), DemRecord::Length);
    return records;
}

std::vector<DemRecordText> sampleRecords()
{
    DemRecordText a = demHeaderRecord(2);
    DemProfileText p;
    p.x = 300000;
    p.y = 4200000;
    // The counts run from -200 to 2593, so the records hold fields with different numbers of
    // leading blanks and a shifted cut would not go unnoticed.
    for (int i = 0; i < 400; ++i) // a first record and two continuations
        p.counts.push_back(i * 7 - 200);
    return demRecords(a, {p});
}

} // namespace

TEST(DemRecords, LineBreaksAroundRecordsGiveTheSameRecords)
{
    const std::vector<DemRecordText> records = sampleRecords();
    const std::vector<std::string> blocks = recordsOf(demFileBytes(records, DemLayout::Blocks));
    // Must stop the test on failure, because the loop after it indexes blocks by the number of
    // source records.
    ASSERT_EQ(blocks.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(blocks[i], records[i].str()) << "record " << i;
    // The plain blocks have just been checked against the source, so they can serve as the
    // reference for both layouts with line breaks.
    EXPECT_EQ(recordsOf(demFileBytes(records, DemLayout::BlocksAndNewlines)), blocks);
    EXPECT_EQ(recordsOf(demFileBytes(records, DemLayout::ShortLines)), blocks);
}

TEST(DemRecords, AShortLastRecordIsCompletedWithBlanks)
{
    const std::string text = std::string(1024, 'x') + "tail";
    const std::vector<std::string> records = recordsOf(Bytes(text.begin(), text.end()));
    ASSERT_EQ(records.size(), 2u);
    // The 4 characters left over are filled up with 1020 blanks to the full 1024.
    EXPECT_EQ(records[1], "tail" + std::string(1020, ' '));
    EXPECT_TRUE(recordsOf(Bytes{'\r', '\n', '\n'}).empty());
    EXPECT_TRUE(recordsOf(Bytes()).empty());
}

TEST(DemRecords, TheLastRecordComesFromTheEndOfTheFile)
{
    DemRecordText c;
    c.integer(0, 6, 1).integer(6, 6, 2).integer(24, 6, 30);
    std::vector<DemRecordText> records = sampleRecords();
    records.push_back(c);
    for (DemLayout layout : {DemLayout::Blocks, DemLayout::BlocksAndNewlines, DemLayout::ShortLines}) {
        const Bytes bytes = demFileBytes(records, layout);
        MemoryStream stream(bytes);
        stream.open(Imbra::DataStreamInterface::Reading);
        // Offset 17 is neither the start nor a record boundary, so the position check below passes
        // only if the function puts back the exact place it found.
        stream.seek(17, Imbra::SeekableDataStreamInterface::FromStart);
        DemRecord last;
        ASSERT_TRUE(readLastDemRecord(stream, last)) << int(layout);
        EXPECT_EQ(std::string(last.data(), DemRecord::Length), c.str()) << int(layout);
        // Seeking by 0 from the current position moves nothing and returns where the stream
        // stands.
        EXPECT_EQ(stream.seek(0, Imbra::SeekableDataStreamInterface::FromCurrent), 17) << "the stream stays put";
    }
    // A file shorter than a record has none.
    MemoryStream small(demFileBytes({c}, DemLayout::ShortLines));
    small.open(Imbra::DataStreamInterface::Reading);
    // Reading from the end does not fill up a short file with blanks, unlike the forward reading
    // tested above.
    DemRecord none;
    EXPECT_FALSE(readLastDemRecord(small, none));
}
