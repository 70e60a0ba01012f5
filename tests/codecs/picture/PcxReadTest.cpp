/*
 * Tests the PCX reader on files built in memory, on samples made by another program and on damaged
 * data. pcxFile builds a header with pixel data, save puts it on disk, and frameOf opens it and
 * hands over its frame, from which tests read rows, palette, model and properties. The samples are
 * compared pixel by pixel with PNM sources. A large share of the tests concerns refusal: detection
 * answers, the null frame, and the exception for impossible sizes or layouts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pcx/PcxProperty.h"
#include "codecs/picture/pcx/PcxReadFile.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PnmImage.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

using Pixels = std::vector<unsigned char>;

// A PCX header of the given layout, followed by pixel data.
Pixels pcxFile(int planes, int bits, int columns, int rows, int bytesPerLine, const Pixels& data, int version = 5,
               int encoding = 1)
{
    // Fields left at zero matter too: the left and top edges are 0, there is no density, and the
    // header palette is black. Tests that need other values change the returned bytes before
    // saving.
    Pixels bytes(128, 0);
    bytes.reserve(bytes.size() + data.size());
    bytes[0] = 10;
    bytes[1] = static_cast<unsigned char>(version);
    bytes[2] = static_cast<unsigned char>(encoding);
    bytes[3] = static_cast<unsigned char>(bits);
    // The header stores the last column and row, not the counts, with the low byte first. For 300
    // columns that is 299, stored as 43 and 1.
    bytes[8] = static_cast<unsigned char>((columns - 1) & 255);
    bytes[9] = static_cast<unsigned char>((columns - 1) >> 8);
    bytes[10] = static_cast<unsigned char>((rows - 1) & 255);
    bytes[11] = static_cast<unsigned char>((rows - 1) >> 8);
    bytes[65] = static_cast<unsigned char>(planes);
    // This is the length of one plane's scan line and is not checked against the columns, so a
    // test can declare lines shorter than a row.
    bytes[66] = static_cast<unsigned char>(bytesPerLine & 255);
    bytes[67] = static_cast<unsigned char>(bytesPerLine >> 8);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Every save writes the same image.pcx, so a new one replaces the file behind earlier frames. Read
// what a frame has to deliver before saving again.
class PcxReadTest : public ScratchSessionTest {
protected:
    std::string save(const Pixels& bytes) { return fixture("image.pcx", bytes); }
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(const std::string& path)
    {
        // The file object is destroyed on return while the frame lives on, so a frame has to work
        // without the file that made it. The result is null when newFrame gives no frame.
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path)));
        return std::unique_ptr<ReadImageFileFrameInterface>(file->newFrame(0));
    }

    PcxFormatCodec codec_;
};

} // namespace

TEST_F(PcxReadTest, DetectionJudgesVersionAndLayout)
{
    // Two refusals are told apart: NotDecodable for a PCX file whose layout the reader does not
    // handle, and NotThisFormat for data not taken as PCX at all. The short header consists of
    // tens, so its first byte matches and only its length of 100 instead of 128 bytes rules it
    // out.
    struct Case {
        const char* name;
        Pixels bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"1 plane of 8 bits", pcxFile(1, 8, 2, 1, 2, {}), ImageFormatCodec::Decodable},
        {"3 planes of 8 bits", pcxFile(3, 8, 2, 1, 2, {}), ImageFormatCodec::Decodable},
        {"4 planes of 1 bit", pcxFile(4, 1, 2, 1, 2, {}), ImageFormatCodec::Decodable},
        {"2 planes of 8 bits", pcxFile(2, 8, 2, 1, 2, {}), ImageFormatCodec::NotDecodable},
        {"version 4", pcxFile(1, 8, 2, 1, 2, {}, 4), ImageFormatCodec::NotThisFormat},
        {"short header", Pixels(100, 10), ImageFormatCodec::NotThisFormat},
        {"other manufacturer", Pixels(128, 0), ImageFormatCodec::NotThisFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(save(c.bytes)), nullptr), c.expected) << c.name;
    // A missing file gives an ordinary answer, not an exception.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.pcx")), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(PcxReadTest, FilesOfAnotherWriterMatchTheirSources)
{
    const std::string data = std::string(LUMORA_TEST_DATA) + "/pcx/";
    const PnmImage rgb = readPnm(data + "source.ppm");
    ASSERT_TRUE(rgb);
    for (const char* name : {"planar.pcx", "packed.pcx", "8bit.pcx", "24bit.pcx"}) {
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(data + name), nullptr), ImageFormatCodec::Decodable) << name;
        auto frame = frameOf(data + name);
        ASSERT_NE(frame, nullptr) << name;
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        ASSERT_EQ(rows, rgb.height) << name;
        ASSERT_EQ(columns, rgb.width) << name;
        // RGB frames deliver four bytes per pixel. Other models deliver one byte, an index into
        // the palette of 256 entries of three bytes, so index 5 selects palette bytes 15 to 17.
        const bool direct = frame->dataModelType() == DataModel::KindRgb;
        Pixels palette(768, 0);
        frame->getPalette(256, palette.data());
        const std::vector<Pixels> decoded = readRows(*frame);
        ASSERT_EQ(static_cast<int>(decoded.size()), rows) << name;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const unsigned char* got = direct ? &decoded[r][4 * c] : &palette[3 * decoded[r][c]];
                const unsigned char* expected = &rgb.samples[(size_t(r) * columns + c) * 3];
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(got[k], expected[k]) << name << " row " << r << " column " << c;
            }
    }

    // Bitonal rows come inverted: a set bit is a black pixel, as in the source.
    const PnmImage mono = readPnm(data + "mono.pbm");
    auto frame = frameOf(data + "mono.pcx");
    EXPECT_EQ(frame->dataModelType(), DataModel::KindBitonal);
    EXPECT_EQ(frame->dataType(), DataModel::OneBit);
    const std::vector<Pixels> decoded = readRows(*frame);
    ASSERT_FALSE(decoded.empty());
    const int rowBytes = static_cast<int>(decoded[0].size());
    // Rows are packed eight pixels to a byte and rounded up, so 9 pixels take 2 bytes.
    ASSERT_EQ(rowBytes, (mono.width + 7) / 8);
    ASSERT_EQ(static_cast<int>(decoded.size()), mono.height);
    // Only the bits of real pixels are compared, so the padding at the end of a row may differ.
    // Column 10 is in byte 1 under the mask 0x80 >> 2 = 0x20.
    for (int r = 0; r < mono.height; ++r)
        for (int c = 0; c < mono.width; ++c)
            ASSERT_EQ(decoded[r][c / 8] & (0x80 >> (c % 8)), mono.samples[size_t(r) * rowBytes + c / 8] & (0x80 >> (c % 8)))
                << "row " << r << " column " << c;
}

TEST_F(PcxReadTest, RunsRepeatAndCrossScanLines)
{
    // A run of five 0x20, then a run of 6 that fills the 4-byte line and
    // gives two bytes to the next; a data byte ends it.
    auto frame = frameOf(save(pcxFile(1, 8, 4, 3, 4, {0xC5, 0x20, 0xC6, 0x07, 0x09})));
    // The two top bits mark a run and the low six give its length, so 0xC5 repeats the next byte
    // five times and 0xC6 six times. With the single 0x09 that makes 5 + 6 + 1 = 12 bytes, exactly
    // three lines of four.
    const std::vector<Pixels> rows = readRows(*frame);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Pixels{0x20, 0x20, 0x20, 0x20}));
    EXPECT_EQ(rows[1], (Pixels{0x20, 0x07, 0x07, 0x07}));
    EXPECT_EQ(rows[2], (Pixels{0x07, 0x07, 0x07, 0x09}));
}

TEST_F(PcxReadTest, PaletteRulesForBitonalAndEightBitImages)
{
    // Both header entries black: entry 1 becomes white.
    auto bitonal = frameOf(save(pcxFile(1, 1, 8, 1, 1, {0x0F})));
    // Filled with ones, which are in neither expected colour, so an entry that getPalette leaves
    // untouched shows up.
    Pixels two(6, 1);
    bitonal->getPalette(2, two.data());
    EXPECT_EQ(two, (Pixels{0, 0, 0, 255, 255, 255}));
    // The stored byte 0x0F arrives inverted as 0xF0.
    EXPECT_EQ(readRows(*bitonal).at(0), (Pixels{0xF0}));

    // A version-5 file with the ramp at its end reads as gray, whatever its marker.
    Pixels tail = {0x00};
    // Entry i starts at tail[1 + 3 * i], behind the marker byte. The file has no separate pixel
    // data before this tail, which is enough because only the model and the palette size are
    // checked.
    for (int i = 0; i < 256; ++i)
        tail.insert(tail.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i), static_cast<unsigned char>(i)});
    auto gray = frameOf(save(pcxFile(1, 8, 2, 1, 2, tail)));
    EXPECT_EQ(gray->dataModelType(), DataModel::KindGray);
    EXPECT_EQ(gray->paletteSize(), 256);

    // A palette that is not the ramp gives a palette image; so does version 3,
    // which has no appended palette, unless the header says gray.
    tail[4] = 99;
    // The changed tail[4] is the first component of entry 1, so a single differing byte is enough
    // to turn gray into a palette image.
    EXPECT_EQ(frameOf(save(pcxFile(1, 8, 2, 1, 2, tail)))->dataModelType(), DataModel::KindPalette);
    EXPECT_EQ(frameOf(save(pcxFile(1, 8, 2, 1, 2, {1, 2}, 3)))->dataModelType(), DataModel::KindPalette);
    Pixels grayHeader = pcxFile(1, 8, 2, 1, 2, {1, 2}, 3);
    grayHeader[68] = 2;
    EXPECT_EQ(frameOf(save(grayHeader))->dataModelType(), DataModel::KindGray);
}

TEST_F(PcxReadTest, DensityComesFromTheHeader)
{
    Pixels bytes = pcxFile(1, 8, 2, 1, 2, {1, 2}, 3);
    auto none = frameOf(save(bytes));
    // A density of zero in the header means no property at all, not a property holding zeros.
    EXPECT_EQ(none->getProperty(FormatCodecPropertyInterface::DensityProperty), nullptr);
    // Bytes 12 and 14 are the low bytes of the horizontal and vertical density. Their high bytes
    // stay 0, so the values are 200 and 100.
    bytes[12] = 200;
    bytes[14] = 100;
    auto frame = frameOf(save(bytes));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
    PcxDensityProperty* density = dynamic_cast<PcxDensityProperty*>(property.get());
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    density->getDensity(x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    // The header has room only for whole numbers, so a fractional density is refused.
    EXPECT_FALSE(density->setDensity(1.5, 2));
    EXPECT_FALSE(density->setUnit(3));
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    // Density is the only entry, since no world file lies beside this image.
    EXPECT_EQ(set->count(), 1);
}

TEST_F(PcxReadTest, DamagedFilesNeverOverrun)
{
    // Truncated data (still as much as runs could make the rows of: see the
    // next test), scan lines shorter than a row, a header with no size, and a
    // layout without an iterator.
    const Pixels files[] = {pcxFile(3, 8, 40, 4, 40, Pixels(16, 1)), pcxFile(3, 8, 40, 4, 2, Pixels(30, 0xC3)),
                            pcxFile(4, 1, 40, 4, 1, Pixels(30, 0xFF), 5, 0), pcxFile(1, 4, 9, 3, 1, Pixels(4, 0x21))};
    // The first file needs 3 * 40 * 4 = 480 bytes. Its 16 bytes could be eight runs of 63, which
    // is 504, so it is opened although the data then runs out. In the other three a plane's line
    // is shorter than its row. Each frame still has to deliver the number of rows its header
    // declares.
    for (const Pixels& bytes : files) {
        auto frame = frameOf(save(bytes));
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(static_cast<int>(readRows(*frame).size()), rows);
    }
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(save(pcxFile(1, 8, 2, 1, 2, {}, 4)))));
    // A version the reader does not know gives a null frame, while the unsupported depth below
    // throws.
    EXPECT_EQ(file->newFrame(0), nullptr);
    std::unique_ptr<ReadImageFileInterface> twoBits(codec_.newReadImageFile(fileSpec(save(pcxFile(1, 2, 2, 1, 1, {0})))));
    try {
        twoBits->newFrame(0);
        ADD_FAILURE();
    } catch (FormatCodecException* e) {
        EXPECT_EQ(e->code(), FormatCodecException::CorruptFile);
        // The exception is thrown as a pointer, so whoever catches it has to delete it.
        delete e;
    }
}

// Scan lines beyond what the data could make are damage: a run of two bytes
// makes 63, and stored lines are no more than 64 times what a cut file holds.
TEST_F(PcxReadTest, ScanLinesBeyondWhatTheDataCouldMakeAreRefused)
{
    const struct {
        Pixels bytes;
        bool refused;
    } cases[] = {
        {pcxFile(1, 8, 63, 2, 63, {0xFF, 7, 0xFF, 7}), false},     // two runs of 63
        {pcxFile(1, 8, 63, 3, 63, {0xFF, 7, 0xFF, 7}), true},
        {pcxFile(1, 8, 64, 2, 64, Pixels(2, 7), 5, 0), false},     // stored
        {pcxFile(1, 8, 65, 2, 65, Pixels(2, 7), 5, 0), true},
        {pcxFile(1, 8, 65535, 65535, 65535, Pixels(300, 0xFF)), true},
    };
    // Two runs of 63 make 126 bytes: enough for 2 lines of 63 but not for 3, which need 189. Two
    // stored bytes allow 2 * 64 = 128, so 2 lines of 64 pass and 2 lines of 65, needing 130, do
    // not. The last size is 65535 * 65535, which does not fit a signed 32-bit integer.
    for (const auto& c : cases) {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(save(c.bytes))));
        // The refusal has to come from newFrame itself, before any row is read. The frame is
        // deleted at once in the cases that succeed.
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), c.refused ? FormatCodecException::CorruptFile : -1);
    }
}

TEST_F(PcxReadTest, WorldFileCorrelationIsReportedByTheFrame)
{
    const std::string image = save(pcxFile(1, 8, 2, 1, 2, {1, 2}, 3));
    // The six lines of a world file are the x scale, two rotation terms, the y scale and the x and
    // y position. It is found by its name, which is the image's with the extension pcw.
    writeText(path("image.pcw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
    // Two frames are taken from one file object, so handing the correlation to the first must not
    // leave the second without it.
    for (int k = 0; k < 2; ++k) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        ASSERT_NE(correlation, nullptr) << k;
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        EXPECT_NE(set->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr) << k;
    }
}

TEST_F(PcxReadTest, MutatedFilesAreReadOrRefusedCleanly)
{
    const std::string data = std::string(LUMORA_TEST_DATA) + "/pcx/";
    for (const char* name : {"planar.pcx", "packed.pcx", "24bit.pcx", "mono.pcx"}) {
        const Pixels original = readBytes(data + name);
        // An empty original would leave nothing to damage, and the test would pass without
        // checking anything.
        ASSERT_FALSE(original.empty());
        for (const Pixels& bytes : damagedCopies(original, {0x00, 0x01, 0x08, 0xFF}))
            readOrRefuse(codec_, save(bytes), name);
    }
}

TEST_F(PcxReadTest, CodecAnswersAndRegistryPlace)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major * 1000 + minor * 100 + build, 1106);
    EXPECT_EQ(codec_.capabilities(), 17);
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_TRUE(codec_.supportsAccess(6));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    // The codec answers no for density, although a frame it reads can report one from its header.
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::DensityProperty, nullptr));
    StringBuffer extension, notes;
    codec_.extension(3, extension);
    EXPECT_EQ(utf8Text(extension), "pcx");
    codec_.formatNotes(notes);
    EXPECT_TRUE(notes.isEmpty());

    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    ASSERT_NE(dynamic_cast<PcxFormatCodec*>(ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::PcxKey)), nullptr);
    // PCX has to follow JPEG directly, so registering another codec between the two breaks this
    // check.
    EXPECT_EQ(ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PcxKey),
              ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::JfifKey) + 1);
}
