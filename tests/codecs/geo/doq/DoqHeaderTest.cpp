// The DOQ keyword header: the two record shapes, the keyword table, the
// validation that finds where the image data begin, and the value readers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/geo/doq/DoqHeaderReader.h"
#include "tests/codecs/geo/doq/DoqTestWriter.h"
#include "tests/support/MemoryStream.h"

using namespace doq_test;
using lumora_test::MemoryStream;

namespace {

using Header = DoqHeaderReader;

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A header of the records (BYTE_COUNT and END_USGS_HEADER added) with 200
// bytes of image data after it.
Bytes headerOf(const std::vector<std::string>& records, bool crlf = false)
{
    // The reader wants 100 bytes from the start of a record, more than the 80 or 81 that a record
    // takes. The bytes added after the header keep its last record readable.
    Bytes bytes = doqHeaderBytes(records, crlf);
    bytes.insert(bytes.end(), 200, 0x41);
    return bytes;
}

// The four keywords that validate() asks for, in records that hold nothing else of use. With the
// two that doqHeaderBytes adds, the header has six records, 480 bytes with LF.
const std::vector<std::string> kMinimal = {"BEGIN_USGS_DOQ_HEADER", "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM",
                                           "BITS_PER_PIXEL 8", "SAMPLES_AND_LINES 7000 7400"};

// The additional records follow the four needed ones, so a test can add values and still have a
// header that validates.
std::vector<std::string> minimalWith(std::vector<std::string> more)
{
    std::vector<std::string> records = kMinimal;
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

} // namespace

TEST(DoqHeaderRecords, StandardRecordsEndInAStarAndALineBreak)
{
    // The text is 79 characters with the star as its last, and the line break is not part of it.
    // The position moves past the break as well, so it stands at 80 after an LF and at 81 after a
    // CR LF, and the second record doubles these.
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        MemoryStream stream(headerOf(kMinimal, crlf));
        Header header(stream);
        Header::Position position;
        std::string text;
        ASSERT_TRUE(header.readRecord(position, text));
        EXPECT_EQ(text.substr(0, 21), "BEGIN_USGS_DOQ_HEADER");
        EXPECT_EQ(text.size(), 79u);
        EXPECT_EQ(text.back(), '*');
        EXPECT_EQ(position.offset, crlf ? 81 : 80);
        ASSERT_TRUE(header.readRecord(position, text));
        EXPECT_EQ(Header::keywordNumber(text), Header::RasterOrder);
        EXPECT_EQ(position.offset, crlf ? 162 : 160);
    }
}

TEST(DoqHeaderRecords, BlankLedRecordsRunToTheirLastStarBeforeALineBreak)
{
    // A normal record after the blank-led one gives the scan something to go on to. The 100 blanks
    // behind it keep the reader from stopping for want of bytes.
    const std::string next = recordBytes("BITS_PER_PIXEL 8", false);
    struct Case {
        const char* record;
        const char* text;
        // The offset counts the line break: " A COMMENT*" is 11 characters and its LF makes 12,
        // while " ONE*" is 5 and its CR LF makes 7.
        int nextAt;
    } cases[] = {
        {" A COMMENT*\n", " A COMMENT*", 12},
        {" ONE*\r\n", " ONE*", 7},
        {" NO STAR HERE\n", " ", 2},   // the single blank; the next record is searched from byte 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        MemoryStream stream(textBytes(c.record + next + std::string(100, ' ')));
        Header header(stream);
        Header::Position position;
        std::string text;
        ASSERT_TRUE(header.readRecord(position, text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(Header::keywordNumber(text), Header::BlankRecord);
        EXPECT_EQ(position.offset, c.nextAt);
    }
}

TEST(DoqHeaderRecords, AnythingElseAndShortTailsEndTheScan)
{
    const std::string standard = recordBytes("BEGIN_USGS_DOQ_HEADER", false);
    std::string text;
    {
        // The 120 added bytes rule out a short tail, so the refusal can come only from the text,
        // which is neither a standard nor a blank-led record.
        MemoryStream stream(textBytes("NOT A RECORD" + std::string(120, 'x')));
        Header header(stream);
        Header::Position position;
        EXPECT_FALSE(header.readRecord(position, text));
    }
    {
        // Fewer than 100 bytes from the record's start.
        MemoryStream stream(textBytes(standard + std::string(19, ' ')));
        Header header(stream);
        Header::Position position;
        EXPECT_FALSE(header.readRecord(position, text));
    }
}

TEST(DoqHeaderRecords, ARecordFollowedOnlyByLineBreaksEndsTheScan)
{
    // END_USGS_HEADER and then nothing but line feeds as far as its 100 bytes reach.
    std::string bytes;
    for (const std::string& record : kMinimal)
        bytes += recordBytes(record, false);
    // The closing record and the 20 line feeds fill exactly 100 bytes. The whole text is then 4 *
    // 80 + 100 = 420 bytes.
    bytes += recordBytes("END_USGS_HEADER", false) + std::string(20, '\n');
    {
        MemoryStream stream(textBytes(bytes));
        Header header(stream);
        Header::Position position;
        // This puts the reader at byte 320, the start of END_USGS_HEADER. The record is still
        // read, but skipping its line breaks runs to byte 420, the end of the data, so the
        // position is marked as ended and the next call returns false.
        position.offset = static_cast<int64_t>(bytes.size()) - 100;
        std::string text;
        ASSERT_TRUE(header.readRecord(position, text));
        EXPECT_TRUE(position.ended);
        EXPECT_EQ(position.offset, static_cast<int64_t>(bytes.size()));
        EXPECT_FALSE(header.readRecord(position, text));
    }
    MemoryStream stream(textBytes(bytes));
    Header header(stream);
    // An ended position must not spoil the validation, because the closing keyword has been read
    // by then. The header length includes the run of line feeds, 420 bytes. There is no BYTE_COUNT
    // record here, so validate() does not depend on one.
    EXPECT_TRUE(header.validate());
    EXPECT_EQ(header.headerLength(), static_cast<int64_t>(bytes.size()));
}

TEST(DoqHeaderKeywords, KeywordsArePrefixesOfTheText)
{
    EXPECT_EQ(Header::keywordNumber("BEGIN_USGS_DOQ_HEADER       *"), Header::BeginHeader);
    // No word boundary is looked for after the keyword, so STATE_X counts as STATE. The match
    // starts at the first character, which keeps SECONDARY_XY_ORIGIN from being taken for
    // XY_ORIGIN.
    EXPECT_EQ(Header::keywordNumber("STATE_X OH"), Header::State);
    EXPECT_EQ(Header::keywordNumber("SECONDARY_XY_ORIGIN 1 2"), Header::SecondaryXyOrigin);
    EXPECT_EQ(Header::keywordNumber("BYTE_COUNT 100"), Header::ByteCount);
    // A leading blank decides before any keyword is tried. Keywords must be in upper case, unlike
    // the values of the band records further down.
    EXPECT_EQ(Header::keywordNumber(" STATE OH"), Header::BlankRecord);
    EXPECT_EQ(Header::keywordNumber("state OH"), Header::NoKeyword);
    EXPECT_EQ(Header::keywordNumber("UNKNOWN_KEYWORD"), Header::NoKeyword);
    EXPECT_EQ(Header::keywordNumber(""), Header::NoKeyword);
}

TEST(DoqHeaderValidation, NeedsItsFourKeywordsBeforeTheEnd)
{
    MemoryStream valid(headerOf(kMinimal));
    Header header(valid);
    ASSERT_TRUE(header.validate());
    // Six records of 80 bytes give 480, which is where the image data begin; with CR LF it is 486.
    EXPECT_EQ(header.headerLength(), 6 * 80);

    MemoryStream crlf(headerOf(kMinimal, true));
    Header crlfHeader(crlf);
    ASSERT_TRUE(crlfHeader.validate());
    EXPECT_EQ(crlfHeader.headerLength(), 6 * 81);

    // Each needed keyword is taken out in turn. headerOf still adds the closing record, so the
    // missing keyword is the sole reason for the refusal.
    for (size_t missing = 0; missing < kMinimal.size(); ++missing) {
        std::vector<std::string> records = kMinimal;
        records.erase(records.begin() + static_cast<long>(missing));
        SCOPED_TRACE(kMinimal[missing]);
        MemoryStream stream(headerOf(records));
        EXPECT_FALSE(Header(stream).validate());
    }

    // No END_USGS_HEADER; a keyword after it does not count.
    std::string noEnd;
    for (const std::string& record : kMinimal)
        noEnd += recordBytes(record, false);
    MemoryStream unended(textBytes(noEnd + std::string(200, 'A')));
    EXPECT_FALSE(Header(unended).validate());
    // All five keywords are present here, but BITS_PER_PIXEL comes after the closing record, where
    // the search has already stopped.
    std::string late = recordBytes("BEGIN_USGS_DOQ_HEADER", false) + recordBytes("RASTER_ORDER X", false) +
                       recordBytes("SAMPLES_AND_LINES 2 2", false) + recordBytes("END_USGS_HEADER", false) +
                       recordBytes("BITS_PER_PIXEL 8", false) + std::string(200, 'A');
    MemoryStream lateStream(textBytes(late));
    EXPECT_FALSE(Header(lateStream).validate());
}

TEST(DoqHeaderValidation, AHeaderOfEndlessRecordsIsScannedOnlySoFar)
{
    // More records than any header has (blank-led ones, each read on its
    // own), with the keywords only after them.
    std::string bytes = recordBytes("BEGIN_USGS_DOQ_HEADER", false);
    // Each filler is 1 + 75 + 1 + 1 = 78 bytes and counts as one record. Ten more than the limit
    // put the needed keywords out of reach; without the limit this header would validate, since
    // they do follow.
    for (int i = 0; i < Header::kMaxRecords + 10; ++i)
        bytes += " " + std::string(75, 'x') + "*\n";
    for (const std::string& record : kMinimal)
        bytes += recordBytes(record, false);
    bytes += recordBytes("END_USGS_HEADER", false) + std::string(200, 'A');
    MemoryStream stream(textBytes(bytes));
    Header header(stream);
    EXPECT_FALSE(header.validate());
    int count = 0;
    // The search for a keyword keeps to the same limit, so the SAMPLES_AND_LINES record behind the
    // fillers is not counted.
    EXPECT_FALSE(header.countKeyword(Header::SamplesAndLines, count));
}

TEST(DoqHeaderValues, NumbersFollowTheKeyword)
{
    MemoryStream stream(headerOf(minimalWith({"COORDINATE_ZONE 17 TRAILING", "HORIZONTAL_RESOLUTION 0.5",
                                              "XY_ORIGIN 500000.25 -4200000", "WEST_LONGITUDE -81 7 30.5",
                                              "PRODUCTION_DATE 1999 3 15", "STANDARD_VERSION 1996 12",
                                              "RMSE_XY 1,5", "METADATA_DATE 1999 3"})));
    // The value readers are used here without a call of validate() before them, so they must find
    // their records by themselves.
    Header header(stream);
    int size[2] = {0, 0};
    ASSERT_TRUE(header.integers(Header::SamplesAndLines, size, 2));   // no trailing word after the numbers
    EXPECT_EQ(size[0], 7000);
    EXPECT_EQ(size[1], 7400);
    int zone = 0;
    ASSERT_TRUE(header.integers(Header::CoordinateZone, &zone, 1));
    EXPECT_EQ(zone, 17);
    double resolution = 0, origin[2] = {0, 0};
    ASSERT_TRUE(header.reals(Header::HorizontalResolution, &resolution, 1));
    EXPECT_DOUBLE_EQ(resolution, 0.5);
    ASSERT_TRUE(header.reals(Header::XyOrigin, origin, 2));
    EXPECT_DOUBLE_EQ(origin[0], 500000.25);
    EXPECT_DOUBLE_EQ(origin[1], -4200000.0);
    int degrees = 0, minutes = 0;
    double seconds = 0;
    // The sign stands on the degrees alone; minutes and seconds come back as written, and it is
    // for the caller to apply the sign to them.
    ASSERT_TRUE(header.angle(Header::WestLongitude, degrees, minutes, seconds));
    EXPECT_EQ(degrees, -81);
    EXPECT_EQ(minutes, 7);
    EXPECT_DOUBLE_EQ(seconds, 30.5);
    Header::Date date;
    ASSERT_TRUE(header.date(Header::ProductionDate, date));
    EXPECT_EQ(date.year, 1999);
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.day, 15);
    int version[2] = {0, 0};
    ASSERT_TRUE(header.integers(Header::StandardVersion, version, 2));
    EXPECT_EQ(version[1], 12);

    // Too few numbers, or none of the keyword: the outputs stay as they were.
    double rmse = -1;
    EXPECT_TRUE(header.reals(Header::RmseXy, &rmse, 1));   // "1" of "1,5", as a C scan reads it
    EXPECT_DOUBLE_EQ(rmse, 1.0);
    Header::Date unchanged{1, 2, 3};
    // The record has two of the three numbers a date needs. The year could be read, yet it is not
    // stored: outputs change only when the whole value is there.
    EXPECT_FALSE(header.date(Header::MetadataDate, unchanged));
    EXPECT_EQ(unchanged.year, 1);
    int untouched[2] = {5, 6};
    // BYTE_COUNT has one number and two are asked for. The zone record has a word where its second
    // number should be, and it fails in the same way.
    EXPECT_FALSE(header.integers(Header::ByteCount, untouched, 2));
    EXPECT_FALSE(header.integers(Header::CoordinateZone, untouched, 2));
    EXPECT_EQ(untouched[0], 5);
}

TEST(DoqHeaderValues, NumbersBeyondAnIntegerAreRefused)
{
    // The first number is above 2,147,483,647, the largest 32-bit integer. The zone is exactly the
    // smallest one and must still be accepted.
    MemoryStream stream(headerOf({"BEGIN_USGS_DOQ_HEADER", "RASTER_ORDER X", "BITS_PER_PIXEL 8",
                                  "SAMPLES_AND_LINES 99999999999 5", "COORDINATE_ZONE -2147483648"}));
    Header header(stream);
    // Validation looks for the keywords and not at their values, so neither the oversized number
    // nor the order X stops it.
    ASSERT_TRUE(header.validate());
    int size[2] = {1, 1};
    EXPECT_FALSE(header.integers(Header::SamplesAndLines, size, 2));
    EXPECT_EQ(size[0], 1);
    int zone = 0;
    EXPECT_TRUE(header.integers(Header::CoordinateZone, &zone, 1));
    // Written as a difference because 2147483648 does not fit an int, so a minus sign in front of
    // it would give a wider type.
    EXPECT_EQ(zone, -2147483647 - 1);
}

TEST(DoqHeaderValues, TextValuesAreTheFirstWordOrTheQuotedText)
{
    MemoryStream stream(headerOf(minimalWith({"QUADRANGLE_NAME \"THREE WORD NAME\"", "AGENCY THREE WORD NAME",
                                              "PRODUCER \"UNCLOSED QUOTE", "NATION", "STATE OH", "STATE WV",
                                              "STATE PA", "IMAGE_SOURCE \"\""})));
    Header header(stream);
    std::string value;
    ASSERT_TRUE(header.textValue(Header::QuadrangleName, value));
    EXPECT_EQ(value, "THREE WORD NAME");
    ASSERT_TRUE(header.textValue(Header::Agency, value));
    EXPECT_EQ(value, "THREE");
    ASSERT_TRUE(header.textValue(Header::Producer, value));
    // The padding and the star of the record follow the open quotation, so the test compares just
    // the beginning.
    EXPECT_EQ(value.substr(0, 14), "UNCLOSED QUOTE");   // to the end of the record's text
    value = "kept";
    EXPECT_FALSE(header.textValue(Header::ImageSource, value));   // empty
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(Header::valueOfRecord("NATION"), "NATION");   // no blank: taken from the text's start
    std::vector<std::string> states;
    ASSERT_TRUE(header.textValues(Header::State, states));
    EXPECT_EQ(states, (std::vector<std::string>{"OH", "WV", "PA"}));
    int count = 0;
    ASSERT_TRUE(header.countKeyword(Header::State, count));
    EXPECT_EQ(count, 3);
    // Unlike the value readers, countKeyword does write its output when it fails: the 3 from the
    // call before becomes 0.
    EXPECT_FALSE(header.countKeyword(Header::SourceImageId, count));
    EXPECT_EQ(count, 0);
}

TEST(DoqHeaderValues, BandContentCombinesEveryRecordAndOrganizationTakesTheFirst)
{
    MemoryStream colour(headerOf(minimalWith({"BAND_CONTENT RED", "BAND_CONTENT GREEN", "BAND_CONTENT BLUE",
                                              "BAND_CONTENT PURPLE", "BAND_ORGANIZATION BIL",
                                              "BAND_ORGANIZATION BIP"})));
    Header header(colour);
    int flags = 0, organization = -1;
    ASSERT_TRUE(header.bandContent(flags));
    // RED, GREEN and BLUE together give 14, which is 2 + 4 + 8. The unknown PURPLE adds nothing
    // and does not make the read fail.
    EXPECT_EQ(flags, 14);
    ASSERT_TRUE(header.bandOrganization(organization));
    EXPECT_EQ(organization, Header::Bil);

    struct Case {
        const char* record;
        bool read;
        int code;
    } cases[] = {{"BAND_ORGANIZATION \"SINGLE FILE\"", true, Header::SingleFileOrBip},
                 {"BAND_ORGANIZATION BIP", true, Header::SingleFileOrBip},
                 {"BAND_ORGANIZATION BSQ", true, Header::Bsq},
                 {"BAND_ORGANIZATION SINGLE FILE", false, -1},             // the value is its first word
                 {"BAND_ORGANIZATION bip", true, Header::SingleFileOrBip}, // values in any case
                 {"BAND_ORGANIZATION \"single file\"", true, Header::SingleFileOrBip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        MemoryStream stream(headerOf(minimalWith({c.record, "BAND_CONTENT BLACK&WHITE"})));
        Header one(stream);
        // The code starts at -1 so that the refused case can show that the output was left alone.
        int code = -1;
        EXPECT_EQ(one.bandOrganization(code), c.read);
        EXPECT_EQ(code, c.code);
        ASSERT_TRUE(one.bandContent(flags));
        EXPECT_EQ(flags, Header::BlackAndWhite);
    }
    MemoryStream lower(headerOf(minimalWith({"BAND_CONTENT red", "BAND_CONTENT Green", "BAND_CONTENT blue"})));
    ASSERT_TRUE(Header(lower).bandContent(flags));
    EXPECT_EQ(flags, 14);
    MemoryStream none(headerOf(minimalWith({"BAND_CONTENT INFRARED"})));
    // With no known band among the records there is nothing to combine, and the read fails.
    EXPECT_FALSE(Header(none).bandContent(flags));
}
