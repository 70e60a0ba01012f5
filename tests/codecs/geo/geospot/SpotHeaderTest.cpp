// The GeoSPOT header and its side files: key lookup, the header's figures
// and defaults, the statuses, the colour table, world, rotation and
// projection files, and hostile headers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codecs/geo/geospot/SpotKeyLookup.h"
#include "tests/codecs/geo/geospot/GeospotTestSupport.h"

using namespace Imbra;
using namespace spot_test;

namespace {

// Checks the key search on plain strings first, then whole headers parsed by SpotHeader. The
// header tests write a small text header into the scratch folder, parse it through the fixture and
// compare the figures or the status. No image is written: its length goes in as a plain number, so
// a test can claim a terabyte at no cost. Side files are found by the header's base name, so they
// must be in the folder before the parse, and a case that wants none needs a name of its own.
constexpr double kPi = 3.14159265358979323846;
// Two refusals are kept apart throughout: NotThisFormat where the size keys are absent, the header
// is unusable or the file is too short, NotDecodable where the header is recognised but its
// figures or samples cannot be handled.
const ImageFormatCodec::FormatDecodability kDecodable = ImageFormatCodec::Decodable;
const ImageFormatCodec::FormatDecodability kNotDecodable = ImageFormatCodec::NotDecodable;
const ImageFormatCodec::FormatDecodability kNotThisFormat = ImageFormatCodec::NotThisFormat;

// Gives the header tests a suite name of their own while taking the codec, the scratch folder and
// the parse helpers from GeospotTest.
class SpotHeaderTest : public GeospotTest {};

} // namespace

// The search has two modes. In lines that end with a line feed the key must stand at the line's
// start, in any letter case; in a last line without one it may stand anywhere, but only in its
// exact case. After the key one character is dropped unseen and the number is read from there, so
// "NCOLS640" loses its 6 and gives 40.
TEST(SpotKeyLookup, FindsKeysAtLineStartsInAnyCaseAndSkipsOneCharacter)
{
    struct Case {
        const char* text;
        const char* key;
        bool found;
        int value;
    };
    // In "NBITSX 16" the dropped character is the X, and the blank before 16 is passed over by the
    // number's parse.
    const Case cases[] = {
        {"NCOLS 640\n", "NCOLS", true, 640},
        {"ncols 640\n", "NCOLS", true, 640},
        {"NCOLS\t640\n", "NCOLS", true, 640},
        {"NCOLS=640\n", "NCOLS", true, 640},
        {"NCOLS    640\n", "NCOLS", true, 640},
        {"NCOLS640\n", "NCOLS", true, 40},    // the one character after the key is skipped
        {"NBITSX 16\n", "NBITS", true, 16},   // a longer word that begins with the key matches
        {"  NCOLS 640\n", "NCOLS", false, 0}, // not after leading blanks
        {"NROWS 5\n  NCOLS 640\n", "NCOLS", false, 0},
        {"NROWS 5\n  NCOLS 640", "NCOLS", true, 640}, // a last line without a line feed: anywhere in it
        {"NROWS 5\n  ncols 640", "NCOLS", false, 0},  // ... but in the key's own letter case
        {"NROWS 5\nXNCOLS 7", "NCOLS", true, 7},
        {"NROWS 5\n", "NCOLS", false, 0},
        {"", "NCOLS", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 0, the value expected of each miss, so a failed lookup that stores some other
        // number shows up.
        int value = 0;
        EXPECT_EQ(spotKeyInteger(c.text, c.key, value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

// A key can be present and still yield no value. Callers rely on a failed read leaving their
// default alone, so one variable is carried through four failures and must still hold its 7.
TEST(SpotKeyLookup, ValuesThatDoNotParseLeaveTheFieldAndKeysAtTheEndHaveNone)
{
    int value = 7;
    EXPECT_FALSE(spotKeyInteger("NCOLS abc\n", "NCOLS", value));
    EXPECT_FALSE(spotKeyInteger("NCOLS 99999999999\n", "NCOLS", value)); // outside the int range
    EXPECT_FALSE(spotKeyInteger("NCOLS", "NCOLS", value));               // nothing after the key
    EXPECT_FALSE(spotKeyInteger("NCOLS ", "NCOLS", value));
    EXPECT_EQ(value, 7);
    // The pointer tells only that the key is there; whether a value follows is a separate
    // question, which the integer read above answers with false.
    EXPECT_NE(spotKeyValue("NCOLS", "NCOLS"), nullptr); // present, though
    EXPECT_TRUE(spotKeyInteger("NCOLS -12\n", "NCOLS", value));
    EXPECT_EQ(value, -12);

    // Room for three letters and the terminator: "bsquare" is cut to "bsq" and the read still
    // counts as a success.
    char word[4] = "old";
    EXPECT_TRUE(spotKeyWord("LAYOUT bsquare\n", "LAYOUT", word, sizeof word));
    EXPECT_STREQ(word, "bsq"); // bounded by its room
    double number = 0;
    EXPECT_TRUE(spotKeyDouble("XDIM 0.25\n", "XDIM", number));
    EXPECT_DOUBLE_EQ(number, 0.25);
    // The C library's number parsing accepts "nan", so the lookup has to refuse it itself;
    // otherwise it would spread through every coordinate computed from it.
    EXPECT_FALSE(spotKeyDouble("XDIM nan\n", "XDIM", number));
}

TEST_F(SpotHeaderTest, OnlyTheSizeGivesTheDefaultsAndTheFileMustHoldEveryByte)
{
    // 100 columns of one byte in 50 rows need exactly 5000 bytes. That length is accepted, and
    // 4999 at the end of the test is refused.
    const std::string header = "NCOLS 100\nNROWS 50\n";
    std::unique_ptr<SpotHeader> spot = parseHeader("defaults", header, 5000);
    EXPECT_EQ(spot->status(), kDecodable);
    EXPECT_EQ(spot->columns(), 100);
    EXPECT_EQ(spot->rows(), 50);
    EXPECT_EQ(spot->bits(), 8);
    EXPECT_EQ(spot->bands(), 1);
    EXPECT_EQ(spot->layoutText(), "bil");
    EXPECT_EQ(spot->bandRowBytes(), 100);
    EXPECT_EQ(spot->totalRowBytes(), 100);
    EXPECT_EQ(spot->sampleCode(), SpotHeader::Unsigned8);
    EXPECT_EQ(spot->bytesPerSample(), 1);
    // 0 stands for a single band; three bands without a BAND_RGB key give 1, as the next test
    // shows.
    EXPECT_EQ(spot->bandOrder(), 0);
    EXPECT_DOUBLE_EQ(spot->pixelWidth(), 1.0);
    EXPECT_DOUBLE_EQ(spot->pixelHeight(), 1.0);
    EXPECT_EQ(spot->paletteEntries(), 0);
    EXPECT_EQ(spot->lookupTableEntries(), 0);
    // With no world file beside it, the header itself is reported as the source of the
    // geo-reference, even when it holds only defaults.
    EXPECT_EQ(lumora_test::pathOf(spot->georeferenceFile()), path("defaults.hdr"));
    EXPECT_EQ(statusOf(header, 4999), kNotThisFormat);
}

TEST_F(SpotHeaderTest, FiguresFollowTheLayoutAndThePixelType)
{
    // 100 columns of 2 bytes make a band row of 200, three bands make a row of 600, and two rows
    // fill the 1200 bytes exactly.
    std::unique_ptr<SpotHeader> spot =
        parseHeader("bip", "NCOLS 100\nNROWS 2\nNBITS 16\nNBANDS 3\nLAYOUT BIP\nPIXELTYPE SIGNEDINT\n", 1200);
    EXPECT_EQ(spot->status(), kDecodable);
    EXPECT_EQ(spot->layout(), SpotHeader::BandInterleavedByPixel);
    EXPECT_EQ(spot->bandRowBytes(), 200);
    EXPECT_EQ(spot->totalRowBytes(), 600);
    EXPECT_EQ(spot->sampleCode(), SpotHeader::Signed16);
    EXPECT_EQ(spot->bandOrder(), 1);

    struct Case {
        const char* lines;
        int sampleCode;
    };
    // The pixel type matters only from 16 bits up: 8-bit samples stay unsigned even when the
    // header says SIGNEDINT. At 16 bits the word "signed" is enough, in lower case too.
    const Case cases[] = {
        {"NBITS 16\n", SpotHeader::Unsigned16},
        {"NBITS 16\nPIXELTYPE signed\n", SpotHeader::Signed16},
        {"NBITS 32\nPIXELTYPE FLOAT\n", SpotHeader::Float32},
        {"NBITS 32\nPIXELTYPE SIGNEDINT\n", SpotHeader::Signed32},
        {"NBITS 32\nPIXELTYPE UNSIGNEDINT\n", SpotHeader::Unsigned32},
        {"NBITS 8\nPIXELTYPE SIGNEDINT\n", SpotHeader::Unsigned8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(parseHeader("type", std::string("NCOLS 4\nNROWS 2\n") + c.lines, 1000)->sampleCode(), c.sampleCode);
    }
    // Record skip bytes lengthen the band rows; band-sequential rows are one band's.
    spot = parseHeader("skip", "NCOLS 10\nNROWS 2\nNBANDS 3\nRECORDSKIPBYTES 4\n", 1000);
    // 4 skip bytes and 10 samples make 14, and three such band rows make 42. Neither length is in
    // the header, so both are derived from the other keys.
    EXPECT_EQ(spot->bandRowBytes(), 14);
    EXPECT_EQ(spot->totalRowBytes(), 42);
    // The gap lies between whole bands, so it is reported separately and the band row stays at its
    // 10 sample bytes.
    spot = parseHeader("bsq", "NCOLS 10\nNROWS 2\nNBANDS 3\nLAYOUT bsq\nBANDGAPBYTES 6\n", 1000);
    EXPECT_EQ(spot->layout(), SpotHeader::BandSequential);
    EXPECT_EQ(spot->bandRowBytes(), 10);
    EXPECT_EQ(spot->bandGapBytes(), 6);
    // The layout word is kept to nine letters, so the tenth of "bilinearly" is lost. A word that
    // names no known layout, like "rows" below, falls back to line interleaving instead of being
    // refused.
    EXPECT_EQ(parseHeader("long", "NCOLS 4\nNROWS 2\nLAYOUT bilinearly\n", 100)->layoutText(), "bilinearl");
    EXPECT_EQ(parseHeader("other", "NCOLS 4\nNROWS 2\nLAYOUT rows\n", 100)->layout(),
              SpotHeader::BandInterleavedByLine);
}

TEST_F(SpotHeaderTest, StatusesOfTheHeadersThatCannotBeRead)
{
    struct Case {
        const char* name;
        const char* header;
        long long imageBytes;
        ImageFormatCodec::FormatDecodability status;
    };
    // The order of the checks shows here: a Motorola byte order gives NotDecodable even without a
    // size, where the absent size alone would give NotThisFormat. For the length, 3 skip bytes and
    // two rows of 4 need 11 bytes, so 10 fail. In the long band-sequential case the total row
    // bytes would ask for only 24 bytes, so the band row length must be what is counted.
    const Case cases[] = {
        {"big-endian", "BYTEORDER MOTOROLA\nNCOLS 4\nNROWS 2\n", 100, kNotDecodable},
        {"big-endian without a size", "byteorder motorola\n", 100, kNotDecodable},
        {"other byte order words", "BYTEORDER I\nNCOLS 4\nNROWS 2\n", 100, kDecodable},
        {"no columns", "NROWS 2\n", 100, kNotThisFormat},
        {"no rows", "NCOLS 4\n", 100, kNotThisFormat},
        {"two bands", "NCOLS 4\nNROWS 2\nNBANDS 2\n", 100, kNotDecodable},
        {"four bands", "NCOLS 4\nNROWS 2\nNBANDS 4\n", 100, kNotDecodable},
        {"no bands", "NCOLS 4\nNROWS 2\nNBANDS 0\n", 100, kNotDecodable},
        {"band order 213", "NCOLS 4\nNROWS 2\nNBANDS 3\nBAND_RGB 213\n", 100, kNotDecodable},
        {"band order 321", "NCOLS 4\nNROWS 2\nNBANDS 3\nBAND_RGB 321\n", 100, kDecodable},
        {"band order 3", "NCOLS 4\nNROWS 2\nNBANDS 3\nBAND_RGB 3\n", 100, kDecodable},
        {"one band of 64 bits", "NCOLS 4\nNROWS 2\nNBITS 64\n", 100, kNotDecodable},
        {"three bands of 64 bits", "NCOLS 4\nNROWS 2\nNBITS 64\nNBANDS 3\n", 1000, kNotDecodable},
        {"three bands of 24 bits", "NCOLS 4\nNROWS 2\nNBITS 24\nNBANDS 3\n", 1000, kNotDecodable},
        {"4 bits", "NCOLS 4\nNROWS 2\nNBITS 4\n", 100, kNotDecodable},
        {"12 bits", "NCOLS 4\nNROWS 2\nNBITS 12\n", 100, kNotDecodable},
        {"16 bits", "NCOLS 4\nNROWS 2\nNBITS 16\n", 100, kDecodable},
        {"short by one byte", "NCOLS 4\nNROWS 2\nSKIPBYTES 3\n", 10, kNotThisFormat},
        {"long enough with skip bytes", "NCOLS 4\nNROWS 2\nSKIPBYTES 3\n", 11, kDecodable},
        // Small total row bytes do not make a band of long rows fit a short file.
        {"band-sequential band longer than the file",
         "NCOLS 4\nNROWS 2\nLAYOUT BSQ\nNBANDS 3\n"
         "BANDROWBYTES 100000000\nTOTALROWBYTES 12\n",
         100, kNotThisFormat},
        {"band-sequential band that fits", "NCOLS 4\nNROWS 2\nLAYOUT BSQ\nBANDROWBYTES 40\nTOTALROWBYTES 40\n", 80,
         kDecodable},
        {"empty header", "", 100, kNotThisFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call rewrites the same "status.hdr", so a case sees only its own header.
        EXPECT_EQ(statusOf(c.header, c.imageBytes), c.status);
    }
}

// A size key that is present but zero, negative or unreadable gives NotDecodable, whereas an
// absent one gives NotThisFormat in the test above.
TEST_F(SpotHeaderTest, FiguresThatLeaveNoRoomForTheSamplesAreNotDecodable)
{
    struct Case {
        const char* name;
        const char* header;
    };
    // Most rows miss by a single byte: 4 samples of 16 bits need 8 and get 7; 2 skip bytes and 4
    // samples need 6 and get 5; three bands of 4 need 12 and get 11. The overflow rows need wider
    // arithmetic than int: 2,000,000,000 columns of 4 bytes are 8,000,000,000, and three band rows
    // of 1,000,000,000 are past 2,147,483,647.
    const Case cases[] = {
        {"no columns", "NCOLS 0\nNROWS 2\n"},
        {"negative rows", "NCOLS 4\nNROWS -2\n"},
        {"columns that do not parse", "NCOLS many\nNROWS 2\n"},
        {"negative skip bytes", "NCOLS 4\nNROWS 2\nSKIPBYTES -8\n"},
        {"negative record skip bytes", "NCOLS 4\nNROWS 2\nRECORDSKIPBYTES -1\nBANDROWBYTES 4\n"},
        {"negative band gap", "NCOLS 4\nNROWS 2\nNBANDS 3\nLAYOUT BSQ\nBANDGAPBYTES -4\n"},
        {"band row shorter than its samples", "NCOLS 4\nNROWS 2\nNBITS 16\nBANDROWBYTES 7\nTOTALROWBYTES 8\n"},
        {"record skip past the band row", "NCOLS 4\nNROWS 2\nRECORDSKIPBYTES 2\nBANDROWBYTES 5\n"},
        {"total row shorter than its bands", "NCOLS 4\nNROWS 2\nNBANDS 3\nTOTALROWBYTES 11\n"},
        {"pixel row shorter than its samples", "NCOLS 4\nNROWS 2\nNBANDS 3\nLAYOUT BIP\nTOTALROWBYTES 11\n"},
        {"one band row of a pixel file too short", "NCOLS 4\nNROWS 2\nLAYOUT BIP\nRECORDSKIPBYTES 1\n"},
        {"band-sequential row too short", "NCOLS 4\nNROWS 2\nNBANDS 3\nLAYOUT BSQ\nBANDROWBYTES 3\nTOTALROWBYTES 12\n"},
        {"zero total row bytes", "NCOLS 4\nNROWS 2\nTOTALROWBYTES 0\n"},
        {"rows whose bytes overflow an int", "NCOLS 2000000000\nNROWS 2\nNBITS 32\n"},
        {"three bands too wide for RGB rows", "NCOLS 600000000\nNROWS 1\nNBANDS 3\nLAYOUT BSQ\n"},
        {"three band-sequential rows past an int",
         "NCOLS 4\nNROWS 2\nNBANDS 3\nLAYOUT BSQ\nBANDROWBYTES 1000000000\nTOTALROWBYTES 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The claimed length of 2^40 bytes keeps the file from being too short in the cases with
        // small figures, which would answer NotThisFormat and hide the check meant here.
        EXPECT_EQ(statusOf(c.header, 1LL << 40), kNotDecodable);
    }
}

TEST_F(SpotHeaderTest, TheBytesTheImageNeedsAreCountedIn64Bits)
{
    // 65,536 rows of 65,536 bytes: 2^32 bytes, which a 32-bit count takes for 0.
    EXPECT_EQ(statusOf("NCOLS 65536\nNROWS 65536\n", 4096), kNotThisFormat);
    // The same header with exactly the bytes it needs is accepted, so the refusal above comes from
    // the length and not from the figures.
    EXPECT_EQ(statusOf("NCOLS 65536\nNROWS 65536\n", 1LL << 32), kDecodable);
}

TEST_F(SpotHeaderTest, HostileHeadersAreRefusedQuietly)
{
    // One word of a megabyte, without a line feed: searched for every key.
    std::string word(SpotHeader::kMaximumTextBytes, 'N');
    // Without a line feed the whole text is a last line, where a key may start at any position,
    // and each N is a possible start of NCOLS, NROWS, NBANDS or NBITS. This is the costly path of
    // the search.
    EXPECT_EQ(statusOf(word, 100), kNotThisFormat);
    // One byte more than a header may have, though it would be good.
    std::string tooLong = "NCOLS 4\nNROWS 2\n";
    // The padding is blanks, and the 4 by 2 image needs only 8 of the 100 bytes, so nothing but
    // the text's length can cause the refusal.
    tooLong.resize(SpotHeader::kMaximumTextBytes + 1, ' ');
    EXPECT_EQ(statusOf(tooLong, 100), kNotThisFormat);
    // Zero bytes end the text; what follows them is not read.
    EXPECT_EQ(statusOf(std::string("NCOLS 4\n\0NROWS 2\n", 17), 100), kNotThisFormat);
    // A megabyte of lines that begin like keys, searched through for every key.
    std::string lines = "NCOLS 4\nNROWS 2\n";
    // A line adds 7 bytes, so stopping 8 short of the limit keeps the text within it.
    while (lines.size() < SpotHeader::kMaximumTextBytes - 8)
        lines += "NCOLSX\n";
    // The NCOLSX lines match the key NCOLS as well but carry no number; the proper line comes
    // first and is the one that counts.
    EXPECT_EQ(statusOf(lines, 100), kDecodable);
    // A missing header.
    SpotHeader missing;
    // Parsed directly, because parseHeader would first write the header that has to be absent.
    missing.parse(codec_, nullptr, 100, fileSpec(path("absent.hdr")));
    EXPECT_EQ(missing.status(), kNotThisFormat);
}

TEST_F(SpotHeaderTest, ThePositionKeysGiveTheLowerLeftCornerAndNoWorldFileIsRead)
{
    // A valid world file with a pixel width of 3, which would show in the results if it were read.
    fixture("placed.blw", text("3\n0\n0\n-3\n1\n1\n"));
    std::unique_ptr<SpotHeader> spot =
        parseHeader("placed", "NCOLS 20\nNROWS 50\nULXMAP 1000\nULYMAP 2000\nXDIM 10\nYDIM 10\n", 1000);
    // The position keys name the centre of the upper left pixel. Half a pixel to the left is 1000
    // - 5 = 995; the top edge is 2000 + 5 = 2005, and 50 rows of 10 below it is 1505.
    EXPECT_DOUBLE_EQ(spot->lowerLeftX(), 995);
    EXPECT_DOUBLE_EQ(spot->lowerLeftY(), 1505);
    EXPECT_DOUBLE_EQ(spot->pixelWidth(), 10);
    EXPECT_EQ(lumora_test::pathOf(spot->georeferenceFile()), path("placed.hdr"));
    // A pixel size alone is a geo-reference too.
    spot = parseHeader("placed", "NCOLS 20\nNROWS 50\nXDIM 2\n", 1000);
    EXPECT_DOUBLE_EQ(spot->pixelWidth(), 2);
    EXPECT_DOUBLE_EQ(spot->lowerLeftX(), 0);
    EXPECT_EQ(lumora_test::pathOf(spot->georeferenceFile()), path("placed.hdr"));
}

TEST_F(SpotHeaderTest, WithoutPositionKeysTheWorldFileGivesTheGeoReference)
{
    struct Case {
        const char* name;
        const char* layout;
        const char* worldFile;
        const char* world;
        // The expected corner is the outer lower left one, not a pixel's centre; the rotation is
        // in radians, positive counter-clockwise.
        double x, y, width, height, rotation;
    };
    const double r = std::sqrt(2.0);
    // The six lines are the column step in x and y, the row step in x and y, then the centre of
    // the first pixel. The corner lies half a column back and 9.5 rows on: for "plain", x = 100 -
    // 0.5 * 2 = 99 and y = 200 - 9.5 * 2 = 181. The pixel's width is the length of the column
    // step, so steps of 2 and 1 give the square root of 5.
    const Case cases[] = {
        {"plain", "bil", "plain.blW", "2\n0\n0\n-2\n100\n200\n", 99, 181, 2, 2, 0},
        {"lower case", "bil", "lower case.blw", "2\n0\n0\n-2\n100\n200\n", 99, 181, 2, 2, 0},
        {"band-sequential", "BSQ", "band-sequential.BQW", "2\n0\n0\n-2\n100\n200\n", 99, 181, 2, 2, 0},
        {"wld", "bip", "wld.wld", "2\r\n0\r\n0\r\n-2\r\n100\r\n200\r\n", 99, 181, 2, 2, 0},
        // A quarter turn counter-clockwise: a column step goes up.
        {"turned", "bil", "turned.blw", "0\n2\n2\n0\n100\n200\n", 100 + 2 * 9.5, 200 - 1, 2, 2, kPi / 2},
        // Turned by 45 degrees counter-clockwise, steps of length 1.
        {"diagonal", "bil", "diagonal.blw",
         "0.70710678118654752\n0.70710678118654752\n0.70710678118654752\n"
         "-0.70710678118654752\n0\n0\n",
         9 / r, -10 / r, 1, 1, kPi / 4},
        // B and D of opposite signs: B takes the sign of D.
        {"opposite signs", "bil", "opposite signs.blw", "2\n1\n-1\n-2\n100\n200\n", 100 + 9.5 - 1, 200 - 19 - 0.5,
         std::sqrt(5.0), std::sqrt(5.0), std::atan2(1.0, 2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture(c.worldFile, text(c.world));
        std::unique_ptr<SpotHeader> spot =
            parseHeader(c.name, std::string("NCOLS 10\nNROWS 10\nLAYOUT ") + c.layout + "\n", 1000);
        EXPECT_NEAR(spot->lowerLeftX(), c.x, 1e-9);
        EXPECT_NEAR(spot->lowerLeftY(), c.y, 1e-9);
        EXPECT_NEAR(spot->pixelWidth(), c.width, 1e-12);
        EXPECT_NEAR(spot->pixelHeight(), c.height, 1e-12);
        EXPECT_NEAR(spot->rotation(), c.rotation, 1e-12);
        // The path must come back in the letter case the file was written with, whichever of the
        // accepted extensions it has.
        EXPECT_EQ(lumora_test::pathOf(spot->georeferenceFile()), path(c.worldFile));
    }
}

TEST_F(SpotHeaderTest, AWorldFileThatIsIncompleteOrFlatChangesNothing)
{
    // A world file is taken whole or not at all. The first has five good numbers and lacks only
    // the sixth, yet its width of 2 must not be kept; the third has a column step of length 0,
    // which would leave pixels without width.
    for (const char* world : {"2\n0\n0\n-2\n100\n", "2\n0\nx\n-2\n100\n200\n", "0\n0\n0\n-2\n100\n200\n", ""}) {
        SCOPED_TRACE(world);
        fixture("bad.blw", text(world));
        std::unique_ptr<SpotHeader> spot = parseHeader("bad", "NCOLS 10\nNROWS 10\n", 1000);
        EXPECT_DOUBLE_EQ(spot->lowerLeftX(), 0);
        EXPECT_DOUBLE_EQ(spot->pixelWidth(), 1);
        EXPECT_EQ(lumora_test::pathOf(spot->georeferenceFile()), path("bad.hdr"));
    }
}

TEST_F(SpotHeaderTest, ColourTablesBecomePalettesOrLookupTables)
{
    struct Case {
        const char* name;
        const char* file;
        const char* table;
        int bands;
        int bits;
        // Both counts are either 0 or 256, and at most one of them is set: a table that names a
        // single entry still yields a full one.
        int paletteEntries;
        int lookupEntries;
    };
    // A table line is an index with red, green and blue. One band gets a palette once a single
    // entry is coloured, here by 8 7 8, and a lookup table while all entries are grey; three bands
    // get a lookup table even from coloured entries. In "comments and junk" only "5 6 7 8" is a
    // usable line. Samples of 16 bits take no table.
    const Case cases[] = {
        {"grey", "grey.clr", "1 9 9 9\n2 8 8 8\n", 1, 8, 0, 256},
        {"coloured", "coloured.clr", "1 9 9 9\n2 8 7 8\n", 1, 8, 256, 0},
        {"three bands", "three bands.clr", "1 9 8 7\n", 3, 8, 0, 256},
        {"only entry 0", "only entry 0.clr", "  0 200 100  50\n", 1, 8, 256, 0},
        {"comments and junk", "comments and junk.pal", "! a comment 1 2 3 4\nnot numbers\n3 1 2\n5 6 7 8\n", 1, 8, 256,
         0},
        {"16 bits", "16 bits.clr", "1 9 8 7\n", 1, 16, 0, 0},
        {"upper case", "upper case.CLR", "1 9 8 7\n", 1, 8, 256, 0},
        {"empty", "empty.clr", "", 1, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture(c.file, text(c.table));
        std::unique_ptr<SpotHeader> spot = parseHeader(
            c.name, "NCOLS 4\nNROWS 2\nNBANDS " + std::to_string(c.bands) + "\nNBITS " + std::to_string(c.bits) + "\n",
            1000);
        EXPECT_EQ(spot->status(), kDecodable);
        EXPECT_EQ(spot->paletteEntries(), c.paletteEntries);
        EXPECT_EQ(spot->lookupTableEntries(), c.lookupEntries);
    }
}

TEST_F(SpotHeaderTest, TheColourTableKeepsLowBytesAndTheGreyRampWhereTheFileGivesNothing)
{
    // 300 is cut to its low byte, 44. Index 256 is outside the table and must be dropped; cut in
    // the same way it would land on entry 0, which is checked below.
    fixture("table.pal", text("1 300 2 3\n255 4 5 6\n256 7 7 7\n"));
    fixture("table.clr", text("1 1 1 1\n")); // the palette file comes first
    std::unique_ptr<SpotHeader> spot = parseHeader("table", "NCOLS 4\nNROWS 2\n", 1000);
    // Fatal on failure, since the lines below read through the table's pointer.
    ASSERT_EQ(spot->paletteEntries(), 256);
    const unsigned char* table = spot->colourTable();
    EXPECT_EQ(table[0] | table[1] | table[2], 0); // entry 0 of the ramp
    EXPECT_EQ(table[3], 300 & 0xFF);
    EXPECT_EQ(table[4], 2);
    EXPECT_EQ(table[3 * 7], 7); // the ramp
    EXPECT_EQ(table[3 * 7 + 2], 7);
    EXPECT_EQ(table[3 * 255], 4);
    EXPECT_EQ(table[3 * 255 + 2], 6);
    unsigned char blue[256];
    // Picks one colour out of the interleaved triples, 0 to 2 for red, green and blue: entry 1
    // gives the file's 3, and entry 100, which the file does not name, keeps the ramp's 100.
    spot->tableColumn(2, blue);
    EXPECT_EQ(blue[1], 3);
    EXPECT_EQ(blue[100], 100);
}

TEST_F(SpotHeaderTest, TheRotationFileTurnsTheImage)
{
    struct Case {
        const char* rotation;
        double expected;
    };
    // One key is enough: the arc sine of 0.5 is a sixth of pi and its arc cosine a third. With
    // both, the sine settles the direction, as a cosine of 0 alone cannot tell a quarter turn left
    // from one right. A value outside -1 to 1 or an unknown key leaves the rotation at 0.
    const Case cases[] = {
        {"PIXEL_ROTATION_SIN 0.5\n", kPi / 6},
        {"PIXEL_ROTATION_COS 0.5\n", kPi / 3},
        {"pixel_rotation_cos 0\nPIXEL_ROTATION_SIN -1\n", -kPi / 2},
        {"PIXEL_ROTATION_SIN 2\n", 0}, // no angle has that sine
        {"ROTATION 0.5\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        fixture("turned.Rep", text(c.rotation));
        // XDIM is a geo-reference in the header itself, and the rotation file is still applied on
        // top of it.
        EXPECT_NEAR(parseHeader("turned", "NCOLS 4\nNROWS 2\nXDIM 1\n", 1000)->rotation(), c.expected, 1e-12);
    }
}

TEST_F(SpotHeaderTest, TheHeaderAndTheProjectionFileNameTheCoordinateSystem)
{
    std::unique_ptr<SpotHeader> spot =
        parseHeader("words", "NCOLS 4\nNROWS 2\nProjection UTM\nDatum NAD27\nZone 17\nMAPUNITS METERS\n", 1000);
    EXPECT_EQ(spot->projectionCode(), SpotHeader::Utm);
    EXPECT_EQ(spot->datumCode(), SpotHeader::Nad27);
    EXPECT_TRUE(spot->hasZone());
    EXPECT_EQ(spot->zone(), 17);
    EXPECT_EQ(spot->mapUnit(), SpotHeader::Meters);

    // The projection file fills only what the header leaves open.
    fixture("keyword.PRJ", text("Projection GEOGRAPHIC\nDatum WGS84\nZone 33N\nUnits DD\nSpheroid WGS84\n"));
    // The header's NAD83 must win over the file's WGS84 while projection, zone and unit come from
    // the file. "33N" gives 33, as the number ends at the letter.
    spot = parseHeader("keyword", "NCOLS 4\nNROWS 2\nDatum NAD83\n", 1000);
    EXPECT_EQ(spot->projectionCode(), SpotHeader::Geographic);
    EXPECT_EQ(spot->datumCode(), SpotHeader::Nad83);
    EXPECT_TRUE(spot->hasZone());
    EXPECT_EQ(spot->zone(), 33);
    EXPECT_EQ(spot->mapUnit(), SpotHeader::DecimalDegrees);

    struct Word {
        const char* line;
        int projection, datum, unit;
    };
    // A 0 means the word was not recognised. MERCATOR gives 0 although OBLIQUE_MERCATOR is known,
    // so words are compared whole and not by a part of them.
    const Word words[] = {
        {"Projection SPCS\n", SpotHeader::StatePlane, 0, 0},
        {"Projection albers\n", SpotHeader::Albers, 0, 0},
        {"Projection OBLIQUE_MERCATOR\n", SpotHeader::ObliqueMercator, 0, 0},
        {"Projection LAMBERT_AZIMUTHAL\n", SpotHeader::LambertAzimuthal, 0, 0},
        {"Projection MERCATOR\n", 0, 0, 0},
        {"Datum WGS72\n", 0, SpotHeader::Wgs72, 0},
        {"Datum Old Hawaii Datum\n", 0, 0, 0}, // one word is read: "Old"
        {"MAPUNITS feet\n", 0, 0, SpotHeader::Feet},
        {"MAPUNITS INCHES\n", 0, 0, SpotHeader::Inches},
        {"MAPUNITS furlongs\n", 0, 0, 0},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.line);
        // The base name "word" has no projection file, so the codes can come only from the header
        // line; the file written for "keyword" does not apply to it.
        spot = parseHeader("word", std::string("NCOLS 4\nNROWS 2\n") + w.line, 1000);
        EXPECT_EQ(spot->projectionCode(), w.projection);
        EXPECT_EQ(spot->datumCode(), w.datum);
        EXPECT_EQ(spot->mapUnit(), w.unit);
        EXPECT_FALSE(spot->hasZone());
    }
}
