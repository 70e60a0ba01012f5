// Fast-L7A header records and the product they describe: the ADM, RAD and
// GEO fields, CR LF headers, refused records, the band codes, the band-file
// size rule and the detection answers.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/geo/fast/FastDataSet.h"
#include "codecs/geo/fast/FastFormatCodec.h"
#include "codecs/geo/fast/FastText.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "tests/codecs/geo/fast/FastTestWriter.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace fast_test;

namespace {

// The header with text written over it at the offset (of the LF header).
Bytes patched(Bytes header, size_t at, const std::string& text)
{
    // The text replaces exactly as many bytes as it has, so the length and the offsets after it
    // stay as they were. The caller must keep the offset plus the text inside the header, since
    // std::copy checks nothing. The header is taken by value, so one good header can serve many
    // cases.
    std::copy(text.begin(), text.end(), header.begin() + static_cast<long>(at));
    return header;
}

// Each test puts a product into the scratch folder and then builds a FASTDataSet over the header's
// path. The answers therefore depend on both the header bytes and the band files lying beside it
// at that moment.
class FastDataSetTest : public ScratchSessionTest {
protected:
    // The slash at the end is needed because file names are appended directly to this path.
    std::string folderPath() const { return folder() + "/"; }
    // Writes the product, then the header bytes given (the product's own when empty).
    std::string write(const FastProduct& product, const Bytes& header = Bytes())
    {
        // The whole product is written first, so the band files are in place, and only then is the
        // header replaced under its own name. A case with a changed header thus fails on the
        // header alone. Because empty bytes mean "keep the product's own", a header of zero length
        // cannot be tested through this method.
        const std::string name = writeFastProduct(folderPath(), product);
        if (!header.empty())
            writeBytes(name, header);
        return name;
    }
    FASTDataSet dataSetOf(const std::string& header, int kind = FASTDataSet::HRF)
    {
        return FASTDataSet(codec_, fileSpec(header), kind, nullptr);
    }
    int answerOf(const FastProduct& product, const Bytes& header = Bytes())
    {
        return dataSetOf(write(product, header)).detectionAnswer();
    }

    FASTFormatCodec codec_;
};

} // namespace

TEST(FastText, BandCodesAreKeptOnceInTheirFirstOrder)
{
    // The blank and the 6 are dropped: band 6 is told by L and H, its low and high gain, not by
    // the digit. Lower-case letters are no codes either, which is why "69hl " below leaves
    // nothing.
    EXPECT_EQ(keepBandCodes("123457 6LH"), "123457LH");
    EXPECT_EQ(keepBandCodes("1123 1"), "123");
    EXPECT_EQ(keepBandCodes("8"), "8");
    EXPECT_EQ(keepBandCodes("69hl "), "");
    // Nine characters from offset 3 are "   DEF   ". By default only the trailing blanks are cut,
    // and the last argument turns even that off. A length that runs past the end is shortened, as
    // with "C" below, while a negative offset or a zero length gives an empty field.
    EXPECT_EQ(fastField("ABC   DEF   ", 3, 9), "   DEF");
    EXPECT_EQ(fastField("ABC   DEF   ", 3, 9, false), "   DEF   ");
    EXPECT_EQ(fastField("ABC", 2, 10), "C");
    EXPECT_EQ(fastField("ABC", -1, 2), "");
    EXPECT_EQ(fastField("ABC", 1, 0), "");
    // Leading blanks are skipped and reading stops at the slash, so 42 is left. Text without a
    // number gives 0, which a caller cannot tell from a written 0.
    EXPECT_EQ(fastInteger("  42/ 7"), 42);
    EXPECT_EQ(fastInteger("x"), 0);
    EXPECT_DOUBLE_EQ(fastReal(" -1.25E+01 "), -12.5);
    EXPECT_TRUE(fastLabelAt("xx Pixel Size =", 2, " PIXEL SIZE ="));
}

TEST_F(FastDataSetTest, ReadsTheFieldsOfTheThreeRecords)
{
    FastProduct product;
    // Holds values parsed from the LF header. The CR LF product below overwrites the same file,
    // and lf still serves as the reference for the comparison.
    const FASTDataSet lf = dataSetOf(write(product));
    ASSERT_TRUE(lf.isValid());
    EXPECT_EQ(lf.detectionAnswer(), ImageFormatCodec::Decodable);
    const AdmHeader& adm = lf.administrative();
    EXPECT_EQ(adm.requestId, "0123456789012345678");
    EXPECT_EQ(adm.firstLocation, "020/030");
    EXPECT_EQ(adm.acquisitionDate, "20000602");
    EXPECT_DOUBLE_EQ(adm.lookAngle, 1.25);
    EXPECT_EQ(adm.lastLocation, "020/031");
    EXPECT_EQ(adm.productType, AdmHeader::MapOriented);
    EXPECT_EQ(adm.productSize, AdmHeader::FullScene);
    EXPECT_EQ(adm.processing, AdmHeader::Systematic);
    EXPECT_EQ(adm.resampling, AdmHeader::CubicConvolution);
    EXPECT_EQ(adm.pixelsPerLine, 13);
    EXPECT_EQ(adm.linesPerBand[0], 7);
    EXPECT_EQ(adm.linesPerBand[1], 7);
    // 13 pixels by 7 lines are 91 bytes, the size of one whole band.
    EXPECT_EQ(adm.recordSize, 91);
    EXPECT_DOUBLE_EQ(adm.pixelSize, 30.0);
    ASSERT_EQ(adm.bandsPresent.size(), 3u);
    EXPECT_EQ(adm.bandsPresent[1].code, '2');
    EXPECT_EQ(adm.bandsPresent[1].fileName, "L71020030_B20.FST");
    // This counts band files that are present with a fitting size, while bandsPresent above lists
    // what the header names. The two agree here because the writer made all three files.
    EXPECT_EQ(lf.numberOfFoundBands(), 3);

    const GeoHeader& geo = lf.geometric();
    EXPECT_EQ(geo.projectionCode, 26);
    EXPECT_EQ(geo.ellipsoid, "WGS84");
    EXPECT_EQ(geo.datum, "WGS84");
    EXPECT_EQ(geo.projectionParameters[3], "   1.500000000000000E+00");   // trailing blanks only are cut
    EXPECT_EQ(geo.zone, 17);
    EXPECT_DOUBLE_EQ(geo.corners[GeoHeader::UpperLeft].easting, 500000.0);
    // The first and the last of 7 lines lie six steps of 30 apart, so the lower corner is at
    // 4400000 - 180 = 4399820, not seven steps down.
    EXPECT_DOUBLE_EQ(geo.corners[GeoHeader::LowerLeft].northing, 4400000.0 - 6 * 30.0);
    EXPECT_NEAR(geo.corners[GeoHeader::UpperLeft].longitude, -81.0, 1e-6);
    EXPECT_NEAR(geo.corners[GeoHeader::LowerRight].latitude, 39.5, 1e-6);
    // 6 and 3 are the middle of 13 columns and 7 rows when counted from 0.
    EXPECT_EQ(geo.centerPixel, 6);
    EXPECT_EQ(geo.centerLine, 3);
    EXPECT_EQ(geo.offset, -12);
    EXPECT_DOUBLE_EQ(geo.orientationAngle, 3.5);
    EXPECT_DOUBLE_EQ(geo.sunElevationAngle, 55.5);
    EXPECT_DOUBLE_EQ(geo.sunAzimuthAngle, 123.4);

    double bias = 0, gain = 0;
    ASSERT_TRUE(lf.biasAndGain(1, bias, gain));
    EXPECT_DOUBLE_EQ(bias, -2.5);
    EXPECT_DOUBLE_EQ(gain, 1.75);
    // Index 3 is refused although the radiometric record has eight entries: with three bands in
    // the product only the indexes 0 to 2 have a band to belong to.
    EXPECT_FALSE(lf.biasAndGain(3, bias, gain));

    // The same header with CR LF line ends reads the same.
    product.crlf = true;
    const FASTDataSet crlf = dataSetOf(write(product));
    ASSERT_TRUE(crlf.isValid());
    EXPECT_EQ(crlf.detectionAnswer(), ImageFormatCodec::Decodable);
    EXPECT_EQ(crlf.administrative().bandsPresent[2].fileName, adm.bandsPresent[2].fileName);
    EXPECT_EQ(crlf.geometric().zone, geo.zone);
    EXPECT_DOUBLE_EQ(crlf.geometric().corners[GeoHeader::Center].northing, geo.corners[GeoHeader::Center].northing);
    EXPECT_DOUBLE_EQ(crlf.radiometric().entries[7].gain, lf.radiometric().entries[7].gain);
}

TEST_F(FastDataSetTest, GainsFirstRecordsAndCornerAngles)
{
    FastProduct product;
    product.gainsFirst = true;
    // The bytes are made after gainsFirst is set, since the order of the two columns is part of
    // the header text.
    Bytes header = fastHeaderBytes(product);
    // UL: 81 degrees 25 minutes west, 39 degrees 30 minutes south.
    header = patched(header, 3072 + 565, "0812500.0000W 393000.0000S");
    // The third record starts at 3072, twice 1536. The patched corner packs degrees, minutes and
    // seconds without separators: 0812500.0000W is 81 degrees and 25 minutes, or -81.41667, and
    // 393000.0000S is -39.5. West and south turn the sign.
    const FASTDataSet set = dataSetOf(write(product, header));
    ASSERT_TRUE(set.isValid());
    // These are the values entry 0 has in either column order, so the reader must assign the
    // columns by the record's own order and not by position.
    EXPECT_DOUBLE_EQ(set.radiometric().entries[0].gain, 0.75);
    EXPECT_DOUBLE_EQ(set.radiometric().entries[0].bias, -1.5);
    EXPECT_NEAR(set.geometric().corners[GeoHeader::UpperLeft].longitude, -81.0 - 25.0 / 60.0, 1e-12);
    EXPECT_NEAR(set.geometric().corners[GeoHeader::UpperLeft].latitude, -39.5, 1e-12);
}

TEST_F(FastDataSetTest, DatumsAndProjections)
{
    // The code is the number that the EPSG and description functions take for the datum. Names
    // must match in full and in letter case: the cut "NAD2" and the lower-case "wgs84" both give
    // 0.
    struct DatumCase {
        const char* datum;
        int code;
    } datums[] = {{"WGS84", 4}, {"NAD27", 1}, {"NAD83", 2}, {"WGS72", 3}, {"OldHaw", 5}, {"Puerto", 6},
                  {"", 0}, {"NAD2", 0}, {"wgs84", 0}};
    for (const DatumCase& c : datums) {
        SCOPED_TRACE(c.datum);
        FastProduct product;
        product.datum = c.datum;
        const FASTDataSet set = dataSetOf(write(product));
        // An unknown or empty datum does not spoil the product; it only leaves the datum code at
        // 0.
        ASSERT_TRUE(set.isValid());
        EXPECT_EQ(set.datumCode(), c.code);
    }
    // Unlike datums, projection names match in any letter case, as "utm" shows. A name outside the
    // known ones gets 30, the last of the 31 choices the projection property offers. Only UTM and
    // STPL have a kind of their own here, since their zone number takes part in naming the
    // coordinate system.
    struct ProjectionCase {
        const char* name;
        int code;
        int kind;
    } projections[] = {{"UTM", 26, FASTDataSet::UtmKind}, {"utm", 26, FASTDataSet::UtmKind},
                       {"LCC", 11, FASTDataSet::OtherKind}, {"STPL", 23, FASTDataSet::StatePlaneKind},
                       {"AKC", 0, FASTDataSet::OtherKind}, {"WVII", 29, FASTDataSet::OtherKind},
                       {"ABCD", 30, FASTDataSet::OtherKind}};
    for (const ProjectionCase& c : projections) {
        SCOPED_TRACE(c.name);
        FastProduct product;
        product.projection = c.name;
        const FASTDataSet set = dataSetOf(write(product));
        ASSERT_TRUE(set.isValid());
        EXPECT_EQ(set.geometric().projectionCode, c.code);
        EXPECT_EQ(set.projectionKind(), c.kind);
    }
}

TEST_F(FastDataSetTest, RecordsThatDoNotParseAreNoProduct)
{
    const Bytes good = fastHeaderBytes(FastProduct());
    // Each case spoils one place of a good header. Offsets count from the start of the header, so
    // the second record adds 1536 and the third 3072. Blanks at the end of a text matter: they
    // overwrite the rest of a longer value that would otherwise remain behind it.
    struct Case {
        const char* name;
        size_t at;
        std::string text;
    } cases[] = {
        {"another satellite", 80, "SATELLITE =LANDSAT5"},
        {"another sensor", 101, " SENSOR =TM  "},
        {"no revision", 1520, "REV         L5A"},
        {"an unknown product type", 654, "SIDEWAYS ORIENTED "},
        {"an unknown product size", 687, "HALF SCENE"},
        {"an unknown processing", 740, "MAGICAL    "},
        {"an unknown resampling", 764, "XX"},
        {"no pixels", 842, "    0"},
        {"negative lines", 864, "   -7"},
        {"no second lines", 870, "    0"},
        {"7 output bits", 983, " 7"},
        {"16 acquired bits", 1011, "16"},
        {"no band code", 1055, "69 X"},
        {"a misplaced label", 824, "PIXELS PER LINE = "},
        {"another radiometric title", 1536, "GAINS ONLY"},
        {"no geometric title", 3072, "GEOMETRY DATA "},
        {"no zone label", 3072 + 505, "USGS MAP ZONX ="},
        {"no lower-left corner", 3072 + 800, "LX ="},
        {"no sun azimuth label", 3072 + 1065, " SUN AZIMUTH ANGLX ="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The band files written with each case are whole, so the answer comes from the header
        // alone. It has to be NotThisFormat and not DamagedFile, because a header that does not
        // parse gives no ground to call it a FAST product.
        EXPECT_EQ(answerOf(FastProduct(), patched(good, c.at, c.text)), ImageFormatCodec::NotThisFormat);
    }
    // Labels are found whatever their letter case.
    EXPECT_EQ(answerOf(FastProduct(), patched(good, 824, " pixels per line =")), ImageFormatCodec::Decodable);
}

TEST_F(FastDataSetTest, HeadersShorterThanTheRecordsOrTooLargeAreRefused)
{
    const Bytes good = fastHeaderBytes(FastProduct());
    // Three records of 1536 bytes each.
    ASSERT_EQ(good.size(), 4608u);
    EXPECT_EQ(answerOf(FastProduct(), Bytes(good.begin(), good.end() - 1)), ImageFormatCodec::NotThisFormat);
    // With its carriage returns dropped a CR LF header of 4608 bytes is too short.
    Bytes withReturns = good;
    // 4600 bytes of text and 8 carriage returns make a file of exactly 4608 bytes. Its size alone
    // would pass, so the length has to be checked on what is left after the returns are dropped.
    withReturns.resize(4600);
    withReturns.insert(withReturns.begin(), 8, '\r');
    EXPECT_EQ(answerOf(FastProduct(), withReturns), ImageFormatCodec::NotThisFormat);
    Bytes longer = good;
    // 5000 bytes is the longest header accepted; the one blank more that is added below tips it
    // over.
    longer.resize(5000, ' ');
    EXPECT_EQ(answerOf(FastProduct(), longer), ImageFormatCodec::Decodable);
    longer.push_back(' ');
    EXPECT_EQ(answerOf(FastProduct(), longer), ImageFormatCodec::NotThisFormat);
    // Every prefix of the header, every few bytes: never more than "not this format".
    for (size_t length = 1; length < good.size(); length += 97)
        EXPECT_EQ(answerOf(FastProduct(), Bytes(good.begin(), good.begin() + static_cast<long>(length))),
                  ImageFormatCodec::NotThisFormat)
            << length;
}

TEST_F(FastDataSetTest, BandFilesMustHoldTheirPixelsAndAtMostOneByteALineMore)
{
    struct Case {
        int lines;
        long extra;   // bytes beyond pixels x lines
        int answer;
    } cases[] = {
        {7, 0, 0},   {7, 6, 0},      {7, 7, 3},      {7, -1, 3},
        {1100, 1024, 0}, {1100, 1025, 3}, {1025, 1024, 0}, {1024, 1023, 0}, {1024, 1024, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.extra) + " more bytes");
        FastProduct product;
        // Two pixels a line keep even the band of 1100 lines at 2200 bytes.
        product.pixels = 2;
        product.lines = c.lines;
        const std::string header = write(product);
        Bytes band = fastBandBytes(product, 1);
        // The sum is made in signed numbers so that -1 shortens the band: 14 bytes for 7 lines of
        // 2 pixels become 13.
        band.resize(size_t(long(band.size()) + c.extra), 0);
        writeBytes(folderPath() + bandsOf(product)[1].fileName, band);
        const FASTDataSet set = dataSetOf(header);
        EXPECT_EQ(set.detectionAnswer(), c.answer);
        // Only the second band was resized, so a refused size takes one band away and leaves the
        // other two found.
        EXPECT_EQ(set.numberOfFoundBands(), c.answer == 0 ? 3 : 2);
    }
}

TEST_F(FastDataSetTest, AnswersForMissingAndShortBandFiles)
{
    FastProduct product;
    product.scene = "L71999999";
    for (char code : std::string("1234578"))
        product.bands.push_back({code, bandFileName(product.scene, code)});
    const std::string header = write(product);
    EXPECT_EQ(dataSetOf(header).detectionAnswer(), ImageFormatCodec::Decodable);
    EXPECT_EQ(dataSetOf(header).numberOfFoundBands(), 7);

    // Entry 4 is band 5, which needs 91 bytes and now has 10. One band file that exists with a
    // wrong size makes the whole answer DamagedFile, though the other six are still counted as
    // found.
    writeBytes(folderPath() + product.bands[4].fileName, Bytes(10, 1));
    EXPECT_EQ(dataSetOf(header).detectionAnswer(), ImageFormatCodec::DamagedFile);
    EXPECT_EQ(dataSetOf(header).numberOfFoundBands(), 6);

    // With all the files gone the header still parses, so the answer is NotDecodable and not
    // NotThisFormat.
    for (const FastBand& band : product.bands)
        std::remove((folderPath() + band.fileName).c_str());
    EXPECT_EQ(dataSetOf(header).detectionAnswer(), ImageFormatCodec::NotDecodable);
    // One band left: found, and the missing ones do not count.
    writeBytes(folderPath() + product.bands[6].fileName, fastBandBytes(product, 6));
    const FASTDataSet one = dataSetOf(header);
    EXPECT_EQ(one.detectionAnswer(), ImageFormatCodec::Decodable);
    ASSERT_EQ(one.numberOfFoundBands(), 1);
    // foundBand counts the found bands only: band 8 is seventh in the header but index 0 here, and
    // index 1 is past the end.
    EXPECT_EQ(one.foundBand(0)->code, '8');
    EXPECT_EQ(one.foundBand(1), nullptr);
}

TEST_F(FastDataSetTest, HostileSizesFindNoBand)
{
    FastProduct product;
    const Bytes good = fastHeaderBytes(product);
    writeFastProduct(folderPath(), product);
    // Both texts fill the five characters of the field. 99999 x 99999 is 9,999,800,001 and does
    // not fit 32 bits, and -9999 x -9999 is a harmless-looking positive 99,980,001, so neither the
    // size nor the sign may be judged from a wrapped or finished product alone.
    for (const char* field : {"99999", "-9999"}) {
        SCOPED_TRACE(field);
        const Bytes huge = patched(patched(good, 842, field), 864, field);
        // The two sizes may be refused at different stages, as a bad header or for want of a
        // fitting band, so the test only rules out Decodable.
        EXPECT_NE(answerOf(product, huge), ImageFormatCodec::Decodable);
    }
}
