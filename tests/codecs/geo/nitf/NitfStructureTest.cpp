// Parsing NITF files into data sets: file headers of both versions, segment
// tables, image subheaders with bands and look-up tables, block offset
// tables of every kind, text segments and the frame table.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFText.h"
#include "imbra/codec/DataStream.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"

using namespace nitf_test;

namespace {

// The size is set before layoutSamples runs, because that call receives the image along with the
// samples. The other fields keep the defaults of NitfImage, which include one band, so tests may
// write to bands[0] without adding it.
NitfImage grayImage(int rows = 8, int columns = 8)
{
    NitfImage image;
    image.rows = rows;
    image.columns = columns;
    image.data = layoutSamples(image, {patternSamples(rows, columns, 8, 0)});
    return image;
}

// Builds one band per letter, so the list sets the band count. The default band is cleared first;
// otherwise the image would declare one band more than it has sample planes. The band index goes
// into patternSamples, which gives each plane its own pattern request.
NitfImage bandedImage(const std::string& irep, std::vector<std::string> letters, int nbpp = 8)
{
    NitfImage image;
    image.irep = irep;
    image.nbpp = nbpp;
    image.bands.clear();
    std::vector<std::vector<uint64_t>> samples;
    for (size_t b = 0; b < letters.size(); ++b) {
        image.bands.push_back({letters[b], "", {}});
        samples.push_back(patternSamples(image.rows, image.columns, nbpp, int(b)));
    }
    image.data = layoutSamples(image, samples);
    return image;
}

// The image header of the first frame; a data set without one fails the test.
const NITFImageHeader& firstImage(const NITFDataSet& dataSet)
{
    const NITFImageHeader* header = dataSet.imageHeader(0);
    // Throws because the fatal gtest assertions only work in functions that return void.
    // GoogleTest reports the exception as a failure of the running test, and no null pointer is
    // dereferenced.
    if (!header)
        throw std::runtime_error("the file has no frame");
    return *header;
}

using NitfStructureTest = NitfTest;

TEST_F(NitfStructureTest, HeaderLengthMustLieWithinTheFile)
{
    NitfFile file;
    file.images.push_back(grayImage());
    NitfWritten written = file.write();
    // This is the byte position of the HL digits in the written file, not the header length
    // itself. The cases below overwrite the field there and leave every other byte as it was.
    const size_t hl = written.headerFields["HL"];

    const NITFDataSet good(fileSpec(fixture("good.ntf", written.bytes)));
    ASSERT_TRUE(good.hasValidHeader());
    EXPECT_EQ(good.frameCount(), 1);
    EXPECT_EQ(good.fileHeader()->version, "NITF02.10");

    // The hl text must have at least six characters, since the copy below takes six whatever the
    // string holds.
    struct Case {
        const char* name;
        std::string hl;
    };
    // In NITF 2.1 the six HL digits end at byte 360, where the segment tables begin, so 359 is one
    // byte too short to be a header length. The other two values test the upper limit and the
    // parsing of digits. Each case must leave no valid header and no frames.
    for (const Case& c : {Case{"below its tables", "000359"}, Case{"past the end", "999999"},
                          Case{"not a number", "abcdef"}}) {
        Bytes bytes = written.bytes;
        std::memcpy(bytes.data() + hl, c.hl.data(), 6);
        const NITFDataSet bad(fileSpec(fixture("bad.ntf", bytes)));
        EXPECT_FALSE(bad.hasValidHeader()) << c.name;
        EXPECT_EQ(bad.frameCount(), 0) << c.name;
    }
    // The replacement signature is nine characters long, like NITF02.10, so nothing after it moves
    // and the signature alone causes the rejection.
    Bytes other = written.bytes;
    std::memcpy(other.data(), "NSIF01.00", 9);
    EXPECT_FALSE(NITFDataSet(fileSpec(fixture("nsif.ntf", other))).hasValidHeader());
    // Building a data set on a path without a file must not throw. It yields a null file header
    // and no frames.
    const NITFDataSet missing(fileSpec(path("missing.ntf")));
    EXPECT_EQ(missing.fileHeader(), nullptr);
    EXPECT_EQ(missing.frameCount(), 0);
}

TEST_F(NitfStructureTest, SegmentsFollowTheHeaderInTableOrder)
{
    NitfFile file;
    // The two images differ in size, so mixed-up table entries would show in the rows and columns
    // checked below.
    file.images = {grayImage(4, 5), grayImage(6, 7)};
    file.texts = {NitfText{"T1", "First", "STA", "hello"}, NitfText{"T2", "Second", "UT1", "world!"}};
    NitfWritten written = file.write();
    NITFDataSet dataSet(fileSpec(fixture("segments.ntf", written.bytes)));
    ASSERT_TRUE(dataSet.hasValidHeader());
    const NITFFileHeader& header = *dataSet.fileHeader();
    ASSERT_EQ(header.segments.size(), 4u);
    EXPECT_EQ(header.segmentCount(NITFImageSegment), 2);
    EXPECT_EQ(header.segmentCount(NITFTextSegment), 2);
    EXPECT_EQ(header.segmentCount(NITFGraphicSegment), 0);
    // The first subheader begins where the raw file header ends. From there each segment is its
    // subheader followed by its data, so every later offset depends on the lengths before it.
    EXPECT_EQ(header.segments[0].subheaderOffset, int64_t(header.raw.size()));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(header.segments[i].subheaderOffset, int64_t(written.imageSubheaders[i]));
        EXPECT_EQ(header.segments[i].dataOffset, int64_t(written.imageData[i]));
        EXPECT_EQ(header.segments[i].dataLength, int64_t(file.images[i].data.size()));
    }
    EXPECT_EQ(header.segments[2].dataOffset, int64_t(written.textData[0]));
    // The first text, "hello", has 5 bytes, and the next subheader starts right behind them with
    // no padding.
    EXPECT_EQ(header.segments[3].subheaderOffset, header.segments[2].dataOffset + 5);

    // Segments are numbered over the whole table: images 0 and 1, texts 2 and 3. Frames have their
    // own count, here 0 and 1. For a text segment frameOfSegment gives 0, which is also a real
    // frame number, so the result does not tell the two apart. A frame out of range gives band -2,
    // distinct from the -1 of a colour frame.
    EXPECT_EQ(dataSet.frameCount(), 2);
    EXPECT_EQ(dataSet.frameOfSegment(1), 1);
    EXPECT_EQ(dataSet.frameOfSegment(2), 0);
    EXPECT_EQ(dataSet.frameBand(2), -2);
    EXPECT_EQ(dataSet.imageHeader(2), nullptr);
    EXPECT_EQ(dataSet.imageHeader(1)->rows, 6);
    EXPECT_EQ(dataSet.imageHeader(1)->columns, 7);

    // The results are places in the whole segment table, so the texts are 2 and 3 and not 0 and 1.
    // The array has room for more texts than the file holds, and the slot after the last text must
    // read -1.
    int texts[4] = {-1, -1, -1, -1};
    dataSet.textSegmentIndices(texts, 4);
    EXPECT_EQ(texts[0], 2);
    EXPECT_EQ(texts[1], 3);
    EXPECT_EQ(texts[2], -1);
    const NITFText* second = dataSet.textSegment(3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->identifier, "T2");
    EXPECT_EQ(second->title, "Second");
    EXPECT_EQ(second->format, NITFTextUT1);
    // readTextData takes no buffer size, so the caller must provide room for the whole text.
    // "world!" fills all six bytes with no terminator, which is why the string is built with an
    // explicit length. The call returns 0 on success and 2 for a null text.
    char data[6] = {};
    EXPECT_EQ(dataSet.readTextData(second, data), 0);
    EXPECT_EQ(std::string(data, 6), "world!");
    // Both an index that belongs to an image and one past the end of the table give null.
    EXPECT_EQ(dataSet.textSegment(0), nullptr);
    EXPECT_EQ(dataSet.textSegment(9), nullptr);
    EXPECT_EQ(dataSet.readTextData(nullptr, data), 2);

    // Without a readable image the texts are not parsed.
    file.images = {grayImage()};
    file.images[0].pvtype = "C";
    NITFDataSet unreadable(fileSpec(fixture("complex.ntf", file)));
    EXPECT_EQ(unreadable.frameCount(), 0);
    // With a single image the first text has index 1, so null here means that the texts were
    // skipped, not that the index is wrong.
    EXPECT_EQ(unreadable.textSegment(1), nullptr);
}

TEST_F(NitfStructureTest, MetadataOfBothVersions)
{
    NitfFile file;
    file.images.push_back(grayImage());
    NITFDataSet v21(fileSpec(fixture("v21.ntf", file)));
    ASSERT_TRUE(v21.hasValidHeader());
    EXPECT_EQ(listFetchValue(v21.fileHeader()->metadata, "NITF_OSTAID"), "STATION");
    // The three background colour bytes are listed as decimal numbers, each padded to three places
    // and joined by commas.
    EXPECT_EQ(listFetchValue(v21.fileHeader()->metadata, "NITF_FBKGC"), "  1,  2,  3");
    EXPECT_EQ(listFetchValue(v21.fileHeader()->metadata, "NITF_ONAME"), "Tester");
    EXPECT_EQ(listFetchValue(v21.imageHeader(0)->metadata, "NITF_IID1"), "IMAGE1");
    EXPECT_EQ(listFetchValue(v21.imageHeader(0)->metadata, "NITF_IID2"), "An image");
    EXPECT_EQ(listFetchValue(v21.imageHeader(0)->metadata, "NITF_ISORCE"), "Test source");
    EXPECT_EQ(listFetchValue(v21.imageHeader(0)->metadata, "NITF_PJUST"), "R");

    // NITF 2.0 downgraded by event: HL at 394, the tables from 400, ONAME at 337.
    file.version20 = true;
    // The value 999998 makes a 40-character event field follow in NITF 2.0. That moves HL from 354
    // to 394 and ONAME from 297 to 337. The image subheader has the same rule, so a reader that
    // missed the extra field there would take the rows from the wrong place.
    file.fsdwng = "999998";
    file.images[0].isdwng = "999998";
    NitfWritten written = file.write();
    EXPECT_EQ(written.headerFields["HL"], 394u);
    EXPECT_EQ(written.headerFields["ONAME"], 337u);
    NITFDataSet v20(fileSpec(fixture("v20.ntf", written.bytes)));
    ASSERT_TRUE(v20.hasValidHeader());
    EXPECT_TRUE(v20.fileHeader()->isVersion20());
    EXPECT_EQ(v20.frameCount(), 1);
    EXPECT_EQ(listFetchValue(v20.fileHeader()->metadata, "NITF_ONAME"), "Tester");
    EXPECT_EQ(listFetchValue(v20.fileHeader()->metadata, "NITF_FSDWNG"), "999998");
    EXPECT_EQ(listFetchValue(v20.imageHeader(0)->metadata, "NITF_ITITLE"), "An image");
    EXPECT_EQ(listFetchValue(v20.imageHeader(0)->metadata, "NITF_PVTYPE"), "INT");
    EXPECT_EQ(v20.imageHeader(0)->rows, 8);

    // An NITF 2.1 security control number ending in 999998 moves nothing.
    file = NitfFile();
    file.images.push_back(grayImage(3, 9));
    written = file.write();
    // The last six of these 15 characters occupy the same subheader bytes as the downgrade field
    // of NITF 2.0. A reader that tested them without looking at the version would skip 40 bytes
    // too many and miss the 3 rows and 9 columns.
    std::memcpy(written.bytes.data() + written.imageFields[0]["ISCTLN"], "ABCDEFGHI999998", 15);
    NITFDataSet control(fileSpec(fixture("isctln.ntf", written.bytes)));
    ASSERT_EQ(control.frameCount(), 1);
    EXPECT_EQ(control.imageHeader(0)->rows, 3);
    EXPECT_EQ(control.imageHeader(0)->columns, 9);
}

TEST_F(NitfStructureTest, FramesOfColourAndMultiBandImages)
{
    struct Case {
        const char* name;
        NitfImage image;
        std::vector<int> bands;       // the frames' bands
    };
    // A band of -1 means that the frame combines all three colour bands. This needs a colour
    // representation, exactly three bands and, as the last case shows, not 16-bit samples. The
    // other images here give one frame per band, numbered from 0.
    const Case cases[] = {
        {"RGB", bandedImage("RGB", {"R", "G", "B"}), {-1}},
        {"RGB by default letters", bandedImage("RGB", {"", "", ""}), {-1}},
        {"YCbCr601", bandedImage("YCbCr601", {"Y", "Cb", "Cr"}), {-1}},
        {"MULTI", bandedImage("MULTI", {"R", "G", "B"}), {0, 1, 2}},
        {"RGB of four bands", bandedImage("RGB", {"B", "G", "R", "M"}), {0, 1, 2, 3}},
        {"RGB of 16 bits", bandedImage("RGB", {"R", "G", "B"}, 16), {0, 1, 2}},
    };
    for (const Case& c : cases) {
        NitfFile file;
        file.images.push_back(c.image);
        NITFDataSet dataSet(fileSpec(fixture("bands.ntf", file)));
        ASSERT_EQ(dataSet.frameCount(), int(c.bands.size())) << c.name;
        for (size_t f = 0; f < c.bands.size(); ++f)
            EXPECT_EQ(dataSet.frameBand(int(f)), c.bands[f]) << c.name;
    }
    NitfFile file;
    file.images.push_back(bandedImage("RGB", {"B", "G", "R", "M"}));
    NITFDataSet dataSet(fileSpec(fixture("bgrm.ntf", file)));
    // The letters are still resolved to components when the image is split into frames: B, G, R, M
    // puts blue in band 0 and red in band 2. Only the fourth band keeps it from being a
    // three-colour image.
    const NITFImageHeader& header = firstImage(dataSet);
    EXPECT_EQ(header.blueBand, 0);
    EXPECT_EQ(header.greenBand, 1);
    EXPECT_EQ(header.redBand, 2);
    EXPECT_FALSE(header.isThreeColour());

    // Band counts above 9 go to XBANDS.
    std::vector<std::string> letters(12, "M");
    file.images = {bandedImage("MULTI", letters)};
    NITFDataSet many(fileSpec(fixture("xbands.ntf", file)));
    // Each band becomes a frame, and the header of the last frame, 11, still reports the band
    // count of the whole image.
    EXPECT_EQ(many.frameCount(), 12);
    EXPECT_EQ(many.imageHeader(11)->bandCount, 12);
}

TEST_F(NitfStructureTest, BandLettersNameTheColourComponents)
{
    // The letters decide; a component without one takes the band of its
    // place when no letter gave that band to another component.
    struct Case {
        const char* irep;
        std::vector<std::string> letters;
        int first, second, third;   // red, green, blue or Y, Cb, Cr
        bool threeColour;
    };
    // A value of -1 means that no band was found. With B and two blanks, blue takes band 0; red
    // would fall back to band 0 but finds it taken and stays -1, while green gets band 1. With R,
    // R, B the first R wins and the second claims nothing, so green can take band 1. Lower case
    // counts too. MULTI uses the letters alone and has no fallback by place.
    const Case cases[] = {
        {"RGB", {"R", "G", "B"}, 0, 1, 2, true},
        {"RGB", {"B", "G", "R"}, 2, 1, 0, true},
        {"RGB", {"g", "b", "r"}, 2, 0, 1, true},
        {"RGB", {"", "", ""}, 0, 1, 2, true},
        {"RGB", {"", "", "B"}, 0, 1, 2, true},
        {"RGB", {"B", "", ""}, -1, 1, 0, false},
        {"RGB", {"R", "R", "B"}, 0, 1, 2, true},
        {"RGB", {"M", "M", "M"}, 0, 1, 2, true},
        {"YCbCr601", {"Cr", "Cb", "Y"}, 2, 1, 0, true},
        {"YCbCr601", {"", "", ""}, 0, 1, 2, true},
        {"MULTI", {"B", "", ""}, -1, -1, 0, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.irep) + " " + c.letters[0] + "," + c.letters[1] + "," + c.letters[2];
        NitfFile file;
        file.images.push_back(bandedImage(c.irep, c.letters));
        NITFDataSet dataSet(fileSpec(fixture("letters.ntf", file)));
        const NITFImageHeader& header = firstImage(dataSet);
        // MULTI counts as rgb here, so its cases read the red, green and blue fields as well.
        const bool rgb = std::string(c.irep) != "YCbCr601";
        EXPECT_EQ(rgb ? header.redBand : header.yBand, c.first) << what;
        EXPECT_EQ(rgb ? header.greenBand : header.cbBand, c.second) << what;
        EXPECT_EQ(rgb ? header.blueBand : header.crBand, c.third) << what;
        EXPECT_EQ(header.isThreeColour(), c.threeColour) << what;
        EXPECT_EQ(dataSet.frameCount(), c.threeColour ? 1 : 3) << what;
    }
}

TEST_F(NitfStructureTest, SupportedPixelTypesAndCompressions)
{
    struct Case {
        const char* name;
        int nbpp;
        std::string pvtype, ic;
        bool supported;
    };
    const Case cases[] = {
        {"1 bit", 1, "B", "NC", true},       {"12 bits", 12, "INT", "NC", true},  {"16 bits", 16, "SI", "NC", true},
        {"32-bit real", 32, "R", "NC", true}, {"64-bit real", 64, "R", "NC", true}, {"4 bits", 4, "INT", "NC", false},
        {"complex", 32, "C", "NC", false},   {"bi-level code", 1, "B", "C1", false}, {"masked", 8, "INT", "NM", true},
    };
    for (const Case& c : cases) {
        NitfImage image;
        image.nbpp = c.nbpp;
        image.pvtype = c.pvtype;
        image.ic = c.ic;
        image.data = layoutSamples(image, {patternSamples(8, 8, c.nbpp, 0)});
        // A masked image needs a block offset table in front of its pixels. The whole layout is
        // passed as one block with a default mask that marks nothing as missing.
        if (c.ic == "NM")
            image.data = maskedData({image.data}, {});
        NitfFile file;
        file.images.push_back(image);
        const std::string name = fixture("types.ntf", file);
        NITFDataSet dataSet(fileSpec(name));
        // An unsupported pixel type or compression costs the file its frame, and isDecodableFile
        // then answers NotThisFormat. canCreateFile is true in all these cases, so it must not be
        // taken as a sign that the image can be decoded.
        EXPECT_EQ(dataSet.frameCount(), c.supported ? 1 : 0) << c.name;
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(name), nullptr),
                  c.supported ? Imbra::ImageFormatCodec::Decodable : Imbra::ImageFormatCodec::NotThisFormat)
            << c.name;
        EXPECT_TRUE(codec_.canCreateFile(fileSpec(name))) << c.name;
    }
}

TEST_F(NitfStructureTest, FieldsOfTheImageSubheader)
{
    NitfImage image = grayImage();
    // A leading slash means a reciprocal, so "/2.0" reads as 1 / 2.0 = 0.5. The plain decimal form
    // is tested further down with "1.00".
    image.imag = "/2.0";
    image.icords = 'G';
    // IGEOLO holds four corners of 15 characters each. The 45 zeros fill the first three, so the
    // fourth corner starts at index 45.
    image.igeolo = std::string(45, '0') + "351530N1203045W";
    image.comments = {"first comment", "second comment"};
    image.idlvl = 7;
    image.ialvl = 3;
    image.ilocRow = 12;
    image.ilocColumn = 34;
    image.bands[0].isubcat = "SUB";
    NitfFile file;
    file.images.push_back(image);
    NITFDataSet dataSet(fileSpec(fixture("fields.ntf", file)));
    const NITFImageHeader& header = firstImage(dataSet);
    EXPECT_DOUBLE_EQ(header.magnification, 0.5);
    EXPECT_EQ(header.coordinateKind, NITFGeographic);
    EXPECT_TRUE(header.hasCornerCoordinates);
    EXPECT_EQ(header.cornerCoordinates.substr(45), "351530N1203045W");
    EXPECT_EQ(header.commentCount, 2);
    // Comments are kept as one string of 80-character records without separators, so the second
    // one starts at index 80.
    EXPECT_EQ(header.comments.substr(80, 14), "second comment");
    EXPECT_EQ(header.displayLevel, 7);
    EXPECT_EQ(header.attachmentLevel, 3);
    EXPECT_EQ(header.locationRow, 12);
    EXPECT_EQ(header.locationColumn, 34);
    EXPECT_EQ(header.bands[0].subcategory, "SUB");
    EXPECT_EQ(header.imageModeCharacter, 'B');

    file.images[0].imag = "1.00";
    file.images[0].icords = 'X';
    EXPECT_EQ(NITFDataSet(fileSpec(fixture("bad-icords.ntf", file))).frameCount(), 0);
    // A blank is a valid ICORDS. The magnification is left unchanged from the rejected file, so
    // the missing frame there must come from the X.
    file.images[0].icords = ' ';
    // The temporary data set lives until the end of this full expression, so the magnification can
    // be read here. Storing the returned reference for later use would leave it dangling.
    EXPECT_DOUBLE_EQ(firstImage(NITFDataSet(fileSpec(fixture("imag.ntf", file)))).magnification, 1.0);

    // In NITF 2.0 ICORDS N means none, and no IGEOLO follows.
    file.version20 = true;
    // In NITF 2.1 the same letter stands for northern UTM coordinates, so the reader has to look
    // at the version before it interprets ICORDS.
    file.images[0].icords = 'N';
    NITFDataSet none(fileSpec(fixture("none.ntf", file)));
    EXPECT_EQ(firstImage(none).coordinateKind, NITFNoCoordinates);
    EXPECT_FALSE(firstImage(none).hasCornerCoordinates);

    // An unknown category and a blank one are both refused, and the image then yields no frame.
    for (const char* bad : {"XYZ", ""}) {
        NitfFile typed;
        typed.images.push_back(grayImage());
        typed.images[0].icat = bad;
        EXPECT_EQ(NITFDataSet(fileSpec(fixture("icat.ntf", typed))).frameCount(), 0) << bad;
    }
    NitfFile zeroRows;
    zeroRows.images.push_back(grayImage());
    // Only the row count changes; the pixel data made for eight rows stays, so the zero alone must
    // cost the image its frame.
    zeroRows.images[0].rows = 0;
    EXPECT_EQ(NITFDataSet(fileSpec(fixture("rows.ntf", zeroRows))).frameCount(), 0);
}

TEST_F(NitfStructureTest, LookUpTablesKeepAtMost256Entries)
{
    // Entries rise by 3 and wrap at 256: with seed 1, entry 255 is 766 modulo 256 = 254. The seed
    // shifts the whole table, so reading from the wrong table gives a different value.
    auto table = [](size_t entries, int seed) {
        Bytes lut(entries);
        for (size_t i = 0; i < entries; ++i)
            lut[i] = static_cast<unsigned char>(i * 3 + seed);
        return lut;
    };
    NitfImage image = grayImage();
    image.irep = "RGB/LUT";
    image.bands[0].luts = {table(300, 1), table(300, 2), table(300, 3)};
    NitfFile file;
    file.images.push_back(image);
    NITFDataSet three(fileSpec(fixture("lut3.ntf", file)));
    const NITFBandInfo& band = firstImage(three).bands[0];
    EXPECT_EQ(band.lutCount, 3);
    EXPECT_EQ(band.lutEntries, 300);
    // The tables are stored one after another in slots of 256 entries, 3 * 256 = 768 in total, and
    // entries from 256 on are dropped. The lutEntries field still gives the 300 of the file, so it
    // must not be used as a bound for indexing lut.
    ASSERT_EQ(band.lut.size(), 768u);
    EXPECT_EQ(band.lut[255], table(300, 1)[255]);
    EXPECT_EQ(band.lut[256 + 7], table(300, 2)[7]);
    EXPECT_EQ(band.lut[512 + 255], table(300, 3)[255]);
    EXPECT_EQ(firstImage(three).rows, 8);     // the fields after the 900 LUT bytes still read

    // A single table is repeated in all three slots. Its entries are 9 and 12, so index 256 reads
    // 9 again and index 513, the second entry of the third slot, reads 12.
    file.images[0].bands[0].luts = {table(2, 9)};
    NITFDataSet one(fileSpec(fixture("lut1.ntf", file)));
    const NITFBandInfo& single = firstImage(one).bands[0];
    EXPECT_EQ(single.lut[0], 9);
    EXPECT_EQ(single.lut[256], 9);
    EXPECT_EQ(single.lut[513], 12);

    // Four tables are not kept, so lut is empty and must be checked before use. The image still
    // has its frame, or firstImage would throw.
    file.images[0].bands[0].luts = {table(4, 1), table(4, 2), table(4, 3), table(4, 4)};
    NITFDataSet cmyk(fileSpec(fixture("lut4.ntf", file)));
    EXPECT_TRUE(firstImage(cmyk).bands[0].lut.empty());
    EXPECT_EQ(firstImage(cmyk).rows, 8);
}

TEST_F(NitfStructureTest, VQBlocksOfRPFFilesStartAtTheSpatialDataSubsection)
{
    NitfImage image;
    image.rows = image.columns = 768;
    image.nbpr = image.nbpc = 3;
    image.nppbh = image.nppbv = 256;
    image.ic = "C4";
    // A C4 block of 256 by 256 pixels holds 64 * 64 codes of 12 bits, which is 6144 bytes. There
    // are nine such blocks, plus 3000 spare bytes.
    image.data = Bytes(9 * 6144 + 3000, 0);
    NitfFile file;
    file.udhd = rpfHeader(0);
    file.images.push_back(image);
    // The location section sits in the image data and names the spatial
    // data subsection at 2000 and no look-up tables.
    NitfWritten first = file.write();
    // The RPF header must name a file position that is known only after writing. The first write,
    // with location 0, supplies it and the second uses it. This works only as long as the header
    // has the same length for both values.
    const uint32_t location = uint32_t(first.imageData[0]);
    file.udhd = rpfHeader(location);
    const Bytes section = rpfLocationSection({{140, 6144 * 9, 2000}});
    std::copy(section.begin(), section.end(), file.images[0].data.begin());
    NITFDataSet dataSet(fileSpec(fixture("rpf.ntf", file)));
    ASSERT_TRUE(dataSet.hasValidHeader());
    ASSERT_EQ(dataSet.fileHeader()->rpfLocations.size(), 1u);
    EXPECT_EQ(dataSet.fileHeader()->rpfComponentLocation(140), 2000);
    EXPECT_EQ(dataSet.frameCount(), 0);     // no VQ tables: no frame

    // The data set offers no header for an image without a frame, so one is built directly from
    // the file header, the stream and the segment index. It is valid even though the image cannot
    // be shown.
    InternalFormatStreamIo stream(fileSpec(path("rpf.ntf")), false);
    const NITFImageHeader header(*dataSet.fileHeader(), stream, 0);
    ASSERT_TRUE(header.valid);
    // The location 2000 is used unchanged, without adding the start of the image data. Blocks
    // follow at steps of 6144: 2000, 8144, 14288.
    EXPECT_EQ(header.blockOffset(0, 0, 0), 2000);
    EXPECT_EQ(header.blockOffset(1, 0, 0), 8144);
    EXPECT_EQ(header.blockOffset(2, 0, 0), 14288);
}

TEST_F(NitfStructureTest, BlockMasksMarkMissingBlocksAndCarryThePadValue)
{
    NitfImage image;
    image.rows = image.columns = 8;
    image.nppbh = image.nppbv = 4;
    image.nbpr = image.nbpc = 2;
    image.ic = "NM";
    image.irep = "MULTI";
    image.bands = {NitfBand{"M", "", {}}, NitfBand{"M", "", {}}};
    // Four blocks of 4 by 4 pixels with two bands take 2 * 16 = 32 bytes each, the size at which
    // splitBlocks cuts the layout below.
    const Bytes layout =
        layoutSamples(image, {patternSamples(8, 8, 8, 0), patternSamples(8, 8, 8, 1)});
    BlockMask mask;
    mask.missing = {false, true, false, false};
    mask.padBits = 8;
    mask.padValue = 0x5A;
    image.data = maskedData(splitBlocks(layout, 32), mask);
    NitfFile file;
    file.images.push_back(image);
    NitfWritten written = file.write();
    NITFDataSet dataSet(fileSpec(fixture("masked.ntf", written.bytes)));
    const NITFImageHeader& header = firstImage(dataSet);
    EXPECT_EQ(header.padPixelBits, 8);
    EXPECT_EQ(header.padPixelValue, 0x5Au);
    // In front of the blocks come a 10-byte mask header, the one-byte pad code and four block
    // offsets of 4 bytes each, 16 in all.
    const int64_t blocks = int64_t(written.imageData[0]) + 10 + 1 + 16;
    EXPECT_EQ(header.blockOffset(0, 0, 0), blocks);
    // Inside a block the second band follows the 16 bytes of the first.
    EXPECT_EQ(header.blockOffset(0, 0, 1), blocks + 16);
    // A missing block gives -1 for every band, and callers must check for that before seeking.
    EXPECT_EQ(header.blockOffset(1, 0, 0), -1);
    EXPECT_EQ(header.blockOffset(1, 0, 1), -1);
    // The missing block takes no space in the file, so the first block of the second row comes
    // directly after the 32 bytes of the first block.
    EXPECT_EQ(header.blockOffset(0, 1, 0), blocks + 32);

    // Pad codes of 3 bytes are not kept.
    mask.padBits = 24;
    file.images[0].data = maskedData(splitBlocks(layout, 32), mask);
    NITFDataSet wide(fileSpec(fixture("pad24.ntf", file)));
    EXPECT_EQ(firstImage(wide).padPixelBits, 0);
    // The reader still skips the 3 bytes of the code it does not keep; otherwise the offset table
    // would be read from the wrong place. The image data start of the earlier file is reused
    // because only the data behind it has changed.
    EXPECT_EQ(firstImage(wide).blockOffset(0, 1, 0), int64_t(written.imageData[0]) + 10 + 3 + 16 + 32);
}

} // namespace
