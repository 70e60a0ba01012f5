// The NITF helpers: fixed-width fields, name=value lists, tagged records,
// sample conversions, bit copies and the coordinate conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFCoordinates.h"
#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "codecs/geo/nitf/NITFStringList.h"
#include "codecs/geo/nitf/NITFTaggedRecords.h"

namespace {

// Borrows the string's storage, so the text must outlive the pointer; a temporary would not do.
const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(NitfFieldText, NumbersAreDecimalPrefixesAndTextsLoseTrailingBlanks)
{
    // ABC starts at offset 13 and the header has 18 characters, so field (13, 5) ends exactly at
    // the end without an overrun, while (15, 4) would need a 19th.
    const std::string header = "0042 x12 -7  ABC  ";
    const NITFFieldReader fields(bytesOf(header), int64_t(header.size()));
    EXPECT_EQ(fields.number(0, 4), 42);
    EXPECT_EQ(fields.number(4, 4), 0);           // garbage gives 0
    EXPECT_EQ(fields.number(8, 3), -7);
    EXPECT_EQ(fields.text(13, 5), "ABC");
    EXPECT_DOUBLE_EQ(fields.real(0, 4), 42.0);
    EXPECT_FALSE(fields.overrun());
    EXPECT_EQ(fields.text(15, 4), "");          // runs past the end
    EXPECT_TRUE(fields.overrun());

    char buffer[8];
    EXPECT_STREQ(copyField(buffer, "abcdefg", 2, 3), "cde");
    char text[] = "AB  ";
    EXPECT_STREQ(trimTrailingBlanks(text), "AB");
    EXPECT_EQ(trimTrailingBlanks(nullptr), nullptr);
}

TEST(NitfStringList, SettingFetchingAndRemovingEntries)
{
    StringList list = {"A=1", "B:2"};
    // The name is matched without regard to case and the entry is rewritten where it stands: B:2
    // keeps its colon but takes the caller's spelling, giving b:7.
    listSetNameValue(list, "b", "7");
    EXPECT_EQ(list, (StringList{"A=1", "b:7"}));
    listSetNameValue(list, "A", nullptr);
    EXPECT_EQ(list, (StringList{"b:7"}));
    listSetNameValue(list, "C", "3");
    // A null value removes an entry, but for a name the list lacks it adds nothing. New names such
    // as C are joined with an equals sign.
    listSetNameValue(list, "D", nullptr);
    EXPECT_EQ(list, (StringList{"b:7", "C=3"}));

    StringList ids = {"NITF_IID1=abc"};
    // The name is compared as a prefix, and one character after it is skipped as the separator.
    // NITF_IID matches the start of NITF_IID1=abc, the 1 is skipped, and =abc is left.
    EXPECT_EQ(listFetchValue(ids, "NITF_IID"), "=abc");
    EXPECT_EQ(listFetchValue(ids, "nitf_iid1"), "abc");
    EXPECT_EQ(listFetchValue(ids, "NITF_X"), "");
    EXPECT_EQ(listFetchValue(ids, nullptr), "");

    EXPECT_EQ(listCount(ids), 1);
    EXPECT_STREQ(listItem(ids, 0), "NITF_IID1=abc");
    // The index just past the last entry gives null, as at the end of a C string array; 2 and -1
    // give an empty string.
    EXPECT_EQ(listItem(ids, 1), nullptr);
    EXPECT_STREQ(listItem(ids, 2), "");
    EXPECT_STREQ(listItem(ids, -1), "");

    StringList fields;
    const std::string record = "20240102  HELLO   ";
    listSetFieldValue(fields, bytesOf(record), 10, 8, "NITF_NAME");
    EXPECT_EQ(fields, (StringList{"NITF_NAME=HELLO"}));
    listAdd(fields, nullptr);
    listAddNameValue(fields, "X", nullptr);
    EXPECT_EQ(listCount(fields), 1);
}

TEST(NitfTaggedRecords, FindsRecordsAndStopsAtDamagedOnes)
{
    // A record is a six-character tag, five digits of length and that many data bytes. USE00A
    // takes 11 + 3 = 14 bytes, so STDIDC is found at offset 14 and its data at 25.
    const std::string area = "USE00A00003abcSTDIDC00002xy";
    int length = 0;
    const unsigned char* found = findTaggedRecord(bytesOf(area), int64_t(area.size()), "stdidc", &length);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found), 2), "xy");
    EXPECT_EQ(findTaggedRecord(bytesOf(area), int64_t(area.size()), "RPC00B", &length), nullptr);

    // A record running past the area, or of negative length, ends the walk.
    const std::string pastTheEnd = "USE00A00099abcSTDIDC00002xy";
    // The first record claims 11 + 99 = 110 bytes of an area of 27, so the STDIDC behind it is not
    // reached.
    EXPECT_EQ(findTaggedRecord(bytesOf(pastTheEnd), int64_t(pastTheEnd.size()), "STDIDC", &length), nullptr);
    const std::string negative = "USE00A-0001abcSTDIDC00002xy";
    EXPECT_EQ(findTaggedRecord(bytesOf(negative), int64_t(negative.size()), "STDIDC", &length), nullptr);
    const std::string shortArea = "STDIDC0000";
    EXPECT_EQ(findTaggedRecord(bytesOf(shortArea), int64_t(shortArea.size()), "STDIDC", &length), nullptr);
}

TEST(NitfSamples, ByteOrderTwelveBitSamplesAndBitCopies)
{
    unsigned char samples[] = {0x01, 0x02, 0xAA, 0x03, 0x04, 0xBB};
    // Two samples of two bytes lie three bytes apart; AA and BB sit in the gaps and must stay. A
    // three-byte sample, tried next, is left unswapped.
    swapSamples(samples, 2, 2, 3);
    EXPECT_EQ(std::vector<unsigned char>(samples, samples + 6),
              (std::vector<unsigned char>{0x02, 0x01, 0xAA, 0x04, 0x03, 0xBB}));
    unsigned char three[] = {1, 2, 3};
    swapSamples(three, 3, 1, 3);
    EXPECT_EQ(three[0], 1);

    const unsigned char packed[] = {0xAB, 0xCD, 0xEF};
    uint16_t unpacked[2] = {};
    unpack12BitSamples(2, unpacked, packed);
    EXPECT_EQ(unpacked[0], 0xABC);
    EXPECT_EQ(unpacked[1], 0xDEF);

    // Every alignment of source and destination against a bit-by-bit copy.
    const unsigned char source[] = {0xB5, 0x3C, 0xE1, 0x7F, 0x08};
    for (int from = 0; from < 9; ++from)
        for (int to = 0; to < 9; ++to)
            for (int count = 0; count + from <= 40 && count + to <= 40; count += 5) {
                // All five bytes are compared afterwards, so the 5A pattern also shows a write
                // outside the copied bits.
                unsigned char copied[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                unsigned char expected[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                copyBits(copied, to, source, from, count);
                for (int i = 0; i < count; ++i) {
                    const int bit = (source[(from + i) / 8] >> (7 - (from + i) % 8)) & 1;
                    const int at = to + i;
                    expected[at / 8] = static_cast<unsigned char>((expected[at / 8] & ~(0x80 >> (at % 8)))
                                                                  | (bit << (7 - at % 8)));
                }
                ASSERT_EQ(std::memcmp(copied, expected, 5), 0) << from << " " << to << " " << count;
            }

    int r = 0, g = 0, b = 0;
    ycbcrToRGB(128, 128, 128, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 128);
    ycbcrToRGB(255, 128, 255, r, g, b);
    EXPECT_GT(r, 255);   // not clamped
    double y = 0, cb = 0, cr = 0;
    rgbToYCbCr(255, 255, 255, y, cb, cr);
    EXPECT_NEAR(y, 255, 1e-9);
    EXPECT_NEAR(cb, 128, 1e-9);
    EXPECT_NEAR(cr, 128, 1e-9);
}

TEST(NitfCoordinates, MgrsToUtmAndGeodeticLatitudes)
{
    int zone = 0;
    char hemisphere = 0;
    double easting = 0, northing = 0;
    // Column D adds 400,000 to the five easting digits 48251, giving 448251. Row Q within band U
    // puts the northing digits 11932 on top of 5,400,000.
    ASSERT_EQ(mgrsToUTM("31UDQ4825111932", zone, hemisphere, easting, northing), 1);
    EXPECT_EQ(zone, 31);
    EXPECT_EQ(hemisphere, 'N');
    EXPECT_DOUBLE_EQ(easting, 448251);
    EXPECT_DOUBLE_EQ(northing, 5411932);

    // In order: no zone, an odd count of digits, zone 61, the unused letter I, band X in zone 32
    // where it does not exist, a column outside zone 31's set, a row letter past V, a missing
    // letter, three zone digits and a fourth letter.
    for (const char* text : {"UDQ4825111932", "31UDQ482511193", "61UDQ11", "31UIQ11", "32XDQ11", "31UJQ11", "31UDW11",
                             "31UD11", "123UDQ11", "31UDQX11"})
        EXPECT_EQ(mgrsToUTM(text, zone, hemisphere, easting, northing), 0) << text;

    int letters[3] = {};
    int precision = 0;
    EXPECT_EQ(parseMGRS("  33UXP0437548792", zone, letters, easting, northing, precision), 0);
    EXPECT_EQ(zone, 33);
    EXPECT_EQ(letters[0], 'U' - 'A');
    EXPECT_EQ(precision, 5);
    EXPECT_DOUBLE_EQ(easting, 4375);
    EXPECT_EQ(parseMGRS("33UXP04354", zone, letters, easting, northing, precision), MgrsDigitError);
    // Parsing alone gives offsets inside the 100 km square. Two digits for each axis count
    // kilometres, so 04 becomes 4000 and 48 becomes 48000; five digits, as above, count metres.
    EXPECT_EQ(parseMGRS("33UXP0448", zone, letters, easting, northing, precision), 0);
    EXPECT_DOUBLE_EQ(easting, 4000);
    EXPECT_DOUBLE_EQ(northing, 48000);

    EXPECT_NEAR(geocentricToGeodetic(45), 45.19242, 5e-6);
}

} // namespace
