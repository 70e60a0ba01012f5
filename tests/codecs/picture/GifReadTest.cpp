/*
 * Drives the GIF codec through its public reading interface and compares what it returns with
 * pictures whose pixels are known in advance. In the usual path a GifParts description is
 * serialized by gifBytes, written by fixture, taken through codec, read file and frame by open,
 * and compared row by row through readAllRows. Missing files and streams that cannot seek are
 * refused when the read file is made, while headers that give no image are refused later, when the
 * frame is made. Damage in the pixel data is no error: decoding stops there and the remaining
 * pixels read as 255. Frames and iterators lean on the read file and its stream, so the objects
 * are kept alive in the order in which they were created.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/picture/gif/GifFormatCodec.h"
#include "codecs/picture/gif/GifProperty.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/image/DataModel.h"
#include "imbra/core/IMBRASession.h"
#include "tests/codecs/picture/GifTestSupport.h"
#include "tests/support/CodecRegistries.h"

using namespace Imbra;
using namespace GifTesting;

namespace {

// Indices of a picture with runs and repeats, so that LZW chains grow long.
Bytes patterned(int width, int height, int colours, unsigned seed)
{
    // The seed fixes the whole sequence, so a picture is the same on each run and a test can
    // rebuild its pixels from the same arguments.
    std::mt19937 random(seed);
    Bytes pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The first row has nothing above it and is drawn at random; the size test comes first, so
        // i - width below cannot wrap around. In later rows about two pixels in three copy the one
        // above, and the rest are new values from 0 to colours - 1.
        const bool repeat = i >= size_t(width) && random() % 3 != 0;
        pixels[i] = repeat ? pixels[i - width] : static_cast<unsigned char>(random() % colours);
    }
    return pixels;
}

// Keeps the three objects a test reads through together. Members are destroyed in reverse order of
// declaration, so the frame goes before the file and the file before the codec; reordering them
// would let a frame outlive what it was made from.
struct OpenedGif {
    GifFormatCodec codec;
    std::unique_ptr<ReadImageFileInterface> file;
    std::unique_ptr<ReadImageFileFrameInterface> frame;
};

// Takes a path as far as frame 0. A fatal assertion only returns from this function, not from the
// test that called it, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to avoid going on with
// a null file or frame.
void open(OpenedGif& gif, const std::string& path)
{
    gif.file.reset(gif.codec.newReadImageFile(fileSpec(path)));
    ASSERT_NE(gif.file, nullptr);
    gif.frame.reset(gif.file->newFrame(0));
    ASSERT_NE(gif.frame, nullptr);
}

using GifCodecTest = GifTest;

// Pins the fixed answers that a caller sees before any file is opened. They act as a contract with
// the code that selects codecs, so a change in one of these values should be deliberate.
TEST_F(GifCodecTest, AnswersTheCodecValues)
{
    GifFormatCodec codec;
    int major = 0, minor = 0, build = 0;
    codec.codecVersion(major, minor, build);
    EXPECT_EQ((std::array<int, 3>{major, minor, build}), (std::array<int, 3>{1, 1, 106}));
    codec.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(codec.capabilities(), 1);
    EXPECT_FALSE(codec.canCreateFile(fileSpec(path("new.gif"))));
    EXPECT_FALSE(codec.hasWeakSignature());
    EXPECT_FALSE(codec.usesCompanionFiles());
    EXPECT_FALSE(codec.reservedQuery());
    // Walks through the kinds 0 to 7 so that the refusals are checked as well as the two accepted
    // kinds, 0 and 6. The kind is streamed into the message because the loop would otherwise hide
    // which one failed.
    for (int kind = 0; kind <= 7; ++kind)
        EXPECT_EQ(codec.supportsAccess(kind), kind == 0 || kind == 6) << kind;
    EXPECT_TRUE(codec.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec.supportsProperty(FormatCodecPropertyInterface::TransparencyProperty, nullptr));
    EXPECT_FALSE(codec.supportsProperty(FormatCodecPropertyInterface::DataOrganizationProperty, nullptr));
    EXPECT_EQ(codec.numberOfExtensions(), 1);
    // One extension is reported, yet indices 1 and 5 lie past it and must still yield "gif": the
    // index does not select anything.
    for (int index : {0, 1, 5}) {
        StringBuffer extension;
        codec.extension(index, extension);
        EXPECT_EQ(utf8Text(extension), "gif");
    }
    StringBuffer name, description, notes;
    EXPECT_TRUE(codec.formatName(name));
    codec.formatDescription(description);
    codec.formatNotes(notes);
    EXPECT_EQ(utf8Text(name), "GIF");
    EXPECT_FALSE(utf8Text(description).empty());
    EXPECT_NE(utf8Text(description), utf8Text(notes));
    // Even an eight-bit palette model, the kind the frames themselves report, is not compatible
    // here. It goes with the refusal to create files and the null write file below, since the
    // codec only reads.
    EXPECT_FALSE(codec.isCompatibleDataModel(DataModel(DataModel::KindPalette, DataModel::UnsignedInteger, DataModel::EightBit), Size{4, 4}));
    EXPECT_EQ(codec.newWriteImageFile(), nullptr);
}

TEST_F(GifCodecTest, DetectsOnlyTheTwoSignatures)
{
    // Each row varies one aspect of the signature. "GIF89a" is exactly six bytes long, so the
    // signature alone is enough to be decodable, while "GIF89" stops one byte short; the
    // lower-case row shows that the comparison is case-sensitive.
    const struct {
        const char* name;
        std::string bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"87a", "GIF87a....", ImageFormatCodec::Decodable},
        {"89a", "GIF89a", ImageFormatCodec::Decodable},
        {"88a", "GIF88a....", ImageFormatCodec::NotThisFormat},
        {"short", "GIF89", ImageFormatCodec::NotThisFormat},
        {"lower", "gif89a....", ImageFormatCodec::NotThisFormat},
        {"png", "\x89PNG\r\n\x1a\n", ImageFormatCodec::NotThisFormat},
        {"empty", "", ImageFormatCodec::NotThisFormat},
    };
    GifFormatCodec codec;
    for (const auto& c : cases) {
        const std::string file = fixture(std::string(c.name) + ".gif", Bytes(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(codec.isDecodableFile(fileSpec(file), nullptr), c.expected) << c.name;
    }
    // Detection answers NotThisFormat for a file that does not exist and for an empty specifier,
    // where opening a missing file throws. A caller can therefore probe paths without handling
    // exceptions.
    EXPECT_EQ(codec.isDecodableFile(fileSpec(path("missing.gif")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
    // The path leads to a sound GIF, but the specifier is marked as a storage description. The
    // kind of specifier must decide, so the file's content does not make it decodable.
    const std::string real = fixture("real.gif", gifBytes(GifParts{}));
    EXPECT_EQ(codec.isDecodableFile(FileSpecifier(utf16Buffer(real), FileSpecifier::StorageDescription), nullptr),
              ImageFormatCodec::NotThisFormat);
}

// Files written by netpbm's pamtogif, decoded by netpbm's giftopnm: every
// pixel's palette colour must be the colour giftopnm reports.
TEST_F(GifCodecTest, DecodesNetpbmFilesLikeGiftopnm)
{
    // The pictures are made and cross-checked by external programs, so their absence skips the
    // test and does not count as a failure of the codec.
    if (!haveTool("pamtogif") || !haveTool("giftopnm"))
        GTEST_SKIP() << "netpbm, which makes the fixtures, is not installed";
    const struct {
        const char* name;
        int width, height, colours;
        const char* options;
    } cases[] = {
        {"single pixel", 1, 1, 1, ""},
        {"two colours", 17, 9, 2, ""},
        {"plain", 61, 37, 200, ""},
        {"interlaced", 45, 10, 30, "-interlace"},
        {"interlaced tall", 7, 83, 256, "-interlace"},
        {"full tables", 300, 200, 256, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding from the size gives each case its own colour table, for example 17 * 131 + 9 =
        // 2236 for the second one. Two entries may come out equal by chance, which does no harm
        // because colours are compared, not indices.
        std::mt19937 random(static_cast<unsigned>(c.width * 131 + c.height));
        std::vector<std::array<unsigned char, 3>> colours(static_cast<size_t>(c.colours));
        for (auto& colour : colours)
            for (auto& v : colour)
                v = static_cast<unsigned char>(random());
        const Bytes indices = patterned(c.width, c.height, c.colours, 7);
        RgbPicture picture{c.width, c.height, {}};
        // Expands the indices to RGB triples, since pamtogif reads a full-colour picture and
        // builds a palette of its own. The original index values do not survive that step.
        for (unsigned char i : indices)
            picture.pixels.insert(picture.pixels.end(), colours[i].begin(), colours[i].end());
        const std::string ppm = path("in.ppm"), gif = path(std::string("netpbm-") + std::to_string(c.width) + ".gif");
        writeBytes(ppm, ppmBytes(picture));
        // The paths are quoted for the shell, and the exit status must be 0 before the output is
        // used. Without that check a failed conversion would show up later as a puzzling decoder
        // error.
        ASSERT_EQ(std::system(("pamtogif " + std::string(c.options) + " '" + ppm + "' > '" + gif + "' 2>/dev/null").c_str()),
                  0);
        RgbPicture reference;
        ASSERT_TRUE(netpbmReference(gif, reference));

        OpenedGif opened;
        ASSERT_NO_FATAL_FAILURE(open(opened, gif));
        int rows = 0, columns = 0;
        opened.frame->dimensions(rows, columns);
        ASSERT_EQ(rows, reference.height);
        ASSERT_EQ(columns, reference.width);
        const int entries = opened.frame->paletteSize();
        // Three bytes per entry, in the order red, green, blue, so entry n starts at 3 * n; the
        // lookup below relies on this layout.
        std::vector<unsigned char> palette(size_t(3 * entries));
        opened.frame->getPalette(entries, palette.data());
        const Bytes decoded = readAllRows(opened.frame.get());
        ASSERT_EQ(decoded.size(), size_t(rows) * columns);
        Bytes colour;
        for (unsigned char index : decoded) {
            // Guards the palette lookup that follows: an index equal to or above the entry count
            // would read past the end of the vector.
            ASSERT_LT(index, entries);
            colour.insert(colour.end(), palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
        }
        // The decoded colours have to match both giftopnm's reading and the picture that went in.
        // The second comparison is possible because no case has more than 256 colours, so the
        // conversion to GIF loses nothing.
        EXPECT_EQ(colour, reference.pixels);
        EXPECT_EQ(colour, picture.pixels);
    }
}

TEST_F(GifCodecTest, ReportsAPaletteFrameOfTheImageDescriptorsSize)
{
    // The logical screen (50 by 40) and the image on it (6 by 3) differ on purpose. The frame must
    // report rows 3 and columns 6, taken from the image descriptor, and read just those 18 pixels.
    GifParts parts;
    parts.screenWidth = 50;
    parts.screenHeight = 40;
    parts.width = 6;
    parts.height = 3;
    parts.pixels = patterned(6, 3, 4, 1);
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("small.gif", gifBytes(parts))));
    EXPECT_EQ(gif.file->numberOfFiles(), 1);
    EXPECT_EQ(gif.file->numberOfFrames(), 1);
    // The codec gives one frame per file, and an index past it returns null without throwing.
    EXPECT_EQ(gif.file->newFrame(1), nullptr);
    EXPECT_EQ(gif.file->formatCodec(), &gif.codec);
    int rows = 0, columns = 0;
    gif.frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 6);
    EXPECT_EQ(gif.frame->dataModelType(), DataModel::KindPalette);
    EXPECT_EQ(gif.frame->dataType(), DataModel::EightBit);
    EXPECT_EQ(gif.frame->bitsUsedPerPixel(), 8);
    EXPECT_EQ(gif.frame->sampleFormat(), 3);
    EXPECT_EQ(gif.frame->orientation(), 0);
    EXPECT_TRUE(gif.frame->supportsReadMode(0));
    EXPECT_FALSE(gif.frame->supportsReadMode(1));
    EXPECT_TRUE(gif.frame->supportsReadMode(2));
    EXPECT_EQ(gif.frame->paletteSize(), 4);
    std::unique_ptr<RowIteratorInterface> it(gif.frame->newRowIterator());
    // One byte per pixel and no padding: a row of 6 columns is 6 bytes, though neither 4 nor 8
    // divides it.
    EXPECT_EQ(it->rowBytes(), 6);
    EXPECT_EQ(it->numberOfRows(), 3);
    EXPECT_EQ(it->numberOfColumns(), 6);
    EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
}

TEST_F(GifCodecTest, ALocalColourTableReplacesTheGlobalOne)
{
    GifParts parts;
    // The two tables differ in size, 256 global entries against 16 local ones, so the palette size
    // alone already tells which table was used.
    parts.globalBits = 8;
    parts.localBits = 4;
    parts.minimumCodeSize = 4;
    parts.pixels = patterned(4, 4, 16, 2);
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("local.gif", gifBytes(parts))));
    ASSERT_EQ(gif.frame->paletteSize(), 16);
    // Room for 20 entries, cleared beforehand. After the call bytes 0 to 47 hold the 16 colours
    // and bytes 48 to 59 must still be zero, which shows that asking for too many entries leaves
    // the surplus untouched.
    Bytes palette(3 * 20, 0);
    gif.frame->getPalette(20, palette.data());   // no more than 16 entries are copied
    // The expected local colours are those of colourTable(4) with each byte XORed with 0x5A. A
    // palette taken from the unmodified table by mistake would therefore differ in every byte.
    Bytes expected = colourTable(4);
    for (unsigned char& v : expected)
        v = static_cast<unsigned char>(v ^ 0x5A);
    expected.resize(3 * 20, 0);
    EXPECT_EQ(palette, expected);
    EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
}

TEST_F(GifCodecTest, InterlacedRowsComeInNaturalOrder)
{
    // Each row is filled with its own number, so a misplaced row shows at once. For 10 rows the
    // file stores 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, and the reader must hand them out
    // as 0 to 9. Values up to 9 need the minimum code size of 4 bits.
    GifParts parts;
    parts.width = 3;
    parts.height = 10;
    parts.minimumCodeSize = 4;
    for (int row = 0; row < 10; ++row)
        parts.pixels.insert(parts.pixels.end(), 3, static_cast<unsigned char>(row));
    parts.interlace = true;
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("interlaced.gif", gifBytes(parts))));
    EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
    // A second pass over the same iterator starts again from the top.
    std::unique_ptr<RowIteratorInterface> it(gif.frame->newRowIterator());
    DataBuffer row(3);
    // Row 1 is the sixth row stored but the second one delivered. Asking for it in both passes
    // shows that firstRow goes back to the top even after finish has been called.
    for (int pass = 0; pass < 2; ++pass) {
        it->firstRow();
        it->nextRow();
        it->getRow(row);
        EXPECT_EQ(row.data()[0], 1);
        it->finish();
    }
}

// Past 4096 entries a coder may go on without a clear code: codes stay at
// 12 bits and the table stays as it is.
TEST_F(GifCodecTest, AFullTableKeepsDecodingWithTwelveBitCodes)
{
    GifParts parts;
    parts.width = 256;
    parts.height = 200;
    parts.minimumCodeSize = 8;
    parts.globalBits = 8;
    // 64 random values give short matches, so 51,200 pixels produce far more codes than the 3,838
    // entries left free between 258 and 4095. The table is certain to fill long before the data
    // end.
    std::mt19937 random(11);
    parts.pixels.resize(size_t(parts.width) * parts.height);
    for (auto& p : parts.pixels)
        p = static_cast<unsigned char>(random() % 64);
    // The same pixels are coded twice: once going on with the full table and once with clear codes
    // that start it afresh. Both must decode to the same picture.
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        parts.data = lzwData(parts.pixels, 8, clear);
        const std::string file = fixture(clear ? "cleared.gif" : "deferred.gif", gifBytes(parts));
        OpenedGif gif;
        ASSERT_NO_FATAL_FAILURE(open(gif, file));
        EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
        RgbPicture reference;   // the test coder's files are sound GIF for netpbm too
        ASSERT_TRUE(netpbmReference(file, reference));
        EXPECT_EQ(reference.pixels.size(), parts.pixels.size() * 3);
    }
}

// A code of w bits stands for at most 2^w pixels, so every 12 bits of data
// make at most 4096 pixels at any minimum code size: a flat image coded as
// densely as LZW allows (no clear, the table full of ever longer strings)
// opens, and a claim of more pixels than its data could make is refused.
TEST_F(GifCodecTest, ClaimedSizesAreWeighedAgainstTheDensestCoding)
{
    // The smallest and the largest of the usual code sizes. The first free entry is 6 for the one
    // and 258 for the other, so the table's growth covers a different number of pixels in each
    // case.
    for (int minimum : {2, 8}) {
        SCOPED_TRACE("minimum code size " + std::to_string(minimum));
        // Past the 8.4 million pixels the table's growth covers, so that most
        // of the data are 12-bit codes of 4,095 pixels.
        GifParts flat;
        flat.width = 4096;
        flat.height = 2560;
        flat.minimumCodeSize = minimum;
        flat.globalBits = minimum;
        flat.pixels = Bytes(size_t(flat.width) * flat.height, 1);
        flat.data = lzwData(flat.pixels, minimum, false);
        OpenedGif gif;
        ASSERT_NO_FATAL_FAILURE(open(gif, fixture("flat.gif", gifBytes(flat))));
        EXPECT_EQ(readAllRows(gif.frame.get()), flat.pixels);

        // The data run to the end of the file: its sub-blocks and the trailer.
        GifParts claim = flat;
        // At 4,096 columns a row is as many pixels as one 12-bit code may stand for at best, so
        // the row count can be set directly from the number of codes. With 3,000 bytes of data,
        // 3,001 * 8 / 12 gives 2,000 codes after rounding down, and the extra 2 makes 2,002 rows,
        // more than the data could fill.
        claim.height = int((flat.data.size() + 1) * 8 / 12 + 2);
        GifFormatCodec codec;
        std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(fixture("claim.gif", gifBytes(claim)))));
        // Making the read file must succeed; the claim is weighed when the frame is made. The
        // delete keeps the frame from leaking should the call return one after all.
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), FormatCodecException::CorruptFile);
    }
}

// An interlaced image is buffered whole: one larger than a buffer's share of
// the memory budget is refused for the budget, not as a damaged file.
TEST_F(GifCodecTest, AnInterlacedImageBeyondTheBudgetSaysSo)
{
    // 100 by 100 pixels at one byte each need a buffer of 10,000 bytes, well above the 4 KB share
    // set below. The first frame is opened before the budget shrinks, so the file itself is known
    // to be acceptable.
    GifParts parts;
    parts.width = 100;
    parts.height = 100;
    parts.interlace = true;
    parts.pixels = patterned(100, 100, 4, 5);
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("interlaced.gif", gifBytes(parts))));
    // One 16 KB block of tile memory: a share of 4 KB.
    theSession()->setMemorySize(16);
    std::string message;
    EXPECT_TRUE(refusesForTheBudget([&] { delete gif.file->newFrame(0); }, &message)) << message;
    // The small budget is replaced before the rows are read, and the frame opened earlier must
    // still deliver its whole picture. The setting belongs to the session, so leaving it at 16
    // would also affect later tests.
    theSession()->setMemorySize(0);
    EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
}

// Follows one transparent index from the file to the property, and checks the ways to reach that
// property: by type, by name and through the property set.
TEST_F(GifCodecTest, TransparencyComesFromTheGraphicControlExtension)
{
    GifParts parts;
    parts.pixels = patterned(4, 4, 4, 3);
    parts.transparentIndex = 3;
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("transparent.gif", gifBytes(parts))));

    std::unique_ptr<FormatCodecPropertyInterface> property(
        gif.frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    auto* transparency = dynamic_cast<GifTransparency*>(property.get());
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->type(), FormatCodecTransparency::PaletteAlpha);
    EXPECT_FALSE(transparency->firstFlag());
    EXPECT_TRUE(transparency->secondFlag());
    EXPECT_EQ(transparency->firstAttribute(), 1);
    EXPECT_EQ(transparency->secondAttribute(), 1);
    EXPECT_EQ(utf8Text(*transparency->name()), "GIF transparency");
    // The alpha table has 256 entries whatever the palette size, here 4. Entry 3 becomes 0 and
    // each other entry 255, including those that no palette colour backs.
    unsigned char alpha[256];
    ASSERT_TRUE(transparency->getPaletteAlpha(alpha));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(alpha[i], i == 3 ? 0 : 255) << i;
    // The clone comes back as a base pointer, so the cast checks that the copy kept its concrete
    // type.
    std::unique_ptr<FormatCodecPropertyInterface> copy(transparency->clone());
    EXPECT_NE(dynamic_cast<GifTransparency*>(copy.get()), nullptr);

    std::unique_ptr<FormatCodecPropertyInterface> byName(gif.frame->getProperty(utf16Buffer("GIF transparency")));
    EXPECT_NE(dynamic_cast<GifTransparency*>(byName.get()), nullptr);
    // One letter short of the real name: the lookup must compare the whole name and not accept a
    // prefix.
    EXPECT_EQ(gif.frame->getProperty(utf16Buffer("GIF transparenc")), nullptr);
    // No world file lies beside this image, so there is no correlation to report. The set below
    // therefore counts just the transparency.
    EXPECT_EQ(gif.frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    EXPECT_EQ(gif.frame->getProperty(FormatCodecPropertyInterface::DataOrganizationProperty), nullptr);

    std::unique_ptr<FormatCodecPropertySetIterator> set(gif.frame->newPropertySetIterator());
    ASSERT_EQ(set->count(), 1);
    EXPECT_NE(set->find(FormatCodecPropertyInterface::TransparencyProperty), nullptr);
    EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
}

TEST_F(GifCodecTest, NoTransparencyWithoutTheControlsTransparencyBit)
{
    // Two ways to have no transparency: no graphic control extension at all, and one whose
    // transparency bit is clear. In the second case the extension still carries an index byte,
    // which must not be taken as a transparent entry.
    for (bool control : {false, true}) {
        GifParts parts;
        parts.pixels = patterned(4, 4, 4, 3);
        parts.controlWithoutTransparency = control;
        OpenedGif gif;
        ASSERT_NO_FATAL_FAILURE(open(gif, fixture("opaque.gif", gifBytes(parts))));
        EXPECT_EQ(gif.frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty), nullptr);
        EXPECT_EQ(gif.frame->getProperty(utf16Buffer("GIF transparency")), nullptr);
        std::unique_ptr<FormatCodecPropertySetIterator> set(gif.frame->newPropertySetIterator());
        EXPECT_EQ(set->count(), 0);
        EXPECT_EQ(readAllRows(gif.frame.get()), parts.pixels);
    }
}

TEST_F(GifCodecTest, NetpbmTransparentColourBecomesTheTransparentEntry)
{
    RgbPicture picture{5, 2, {}};
    // Red cycles through 0, 100 and 200 while green and blue stay at 20 and 40, which gives three
    // colours. The option below names the middle one in hexadecimal: 64/14/28 is 100, 20, 40.
    for (int i = 0; i < 10; ++i)
        picture.pixels.insert(picture.pixels.end(), {static_cast<unsigned char>(i % 3 * 100), 20, 40});
    const std::string ppm = path("in.ppm"), gif = path("netpbm-transparent.gif");
    writeBytes(ppm, ppmBytes(picture));
    ASSERT_EQ(std::system(("pamtogif -transparent=rgb:64/14/28 '" + ppm + "' > '" + gif + "' 2>/dev/null").c_str()), 0);
    OpenedGif opened;
    ASSERT_NO_FATAL_FAILURE(open(opened, gif));
    std::unique_ptr<FormatCodecPropertyInterface> property(
        opened.frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    auto* transparency = dynamic_cast<GifTransparency*>(property.get());
    ASSERT_NE(transparency, nullptr);
    unsigned char alpha[256];
    ASSERT_TRUE(transparency->getPaletteAlpha(alpha));
    Bytes palette(size_t(3 * opened.frame->paletteSize()));
    opened.frame->getPalette(opened.frame->paletteSize(), palette.data());
    // pamtogif chooses where the colour lands in its palette, so the entry is searched for by its
    // alpha of 0 and then checked by colour. Counting the hits makes sure that one entry, and no
    // more, is transparent.
    int transparent = 0;
    for (int i = 0; i < opened.frame->paletteSize(); ++i)
        if (alpha[i] == 0) {
            ++transparent;
            EXPECT_EQ((Bytes{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}), (Bytes{100, 20, 40}));
        }
    EXPECT_EQ(transparent, 1);
}

TEST_F(GifCodecTest, TheWorldFileBesideTheImageIsItsCorrelation)
{
    GifParts parts;
    parts.pixels = patterned(4, 4, 4, 5);
    // Writes the image and then a world file with the same base name and the extension gfw. Both
    // exist before the file is opened, so it does not matter here when the codec looks for the
    // second one.
    const std::string file = fixture("placed.gif", gifBytes(parts));
    const std::string world = "2.0\n0.0\n0.0\n-2.0\n1001.0\n2007.0\n";
    writeBytes(path("placed.gfw"), Bytes(world.begin(), world.end()));
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, file));
    std::unique_ptr<FormatCodecPropertyInterface> property(
        gif.frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    auto* correlation = dynamic_cast<FormatCodecCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    EXPECT_TRUE(correlation->isValid());
    // The first line of the world file, 2.0, is the pixel size in x.
    Vector2d pixel;
    correlation->getPixelSize(pixel);
    EXPECT_DOUBLE_EQ(pixel.x, 2.0);
    std::unique_ptr<FormatCodecPropertySetIterator> set(gif.frame->newPropertySetIterator());
    // The picture has no transparency, so the correlation is the one property in the set.
    EXPECT_EQ(set->count(), 1);
    EXPECT_NE(set->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr);

    // Reopening works from an existing read file and yields a second one, whose frame must read
    // the same pixels while the first is still open.
    std::unique_ptr<ReadImageFileInterface> again(gif.codec.reopenReadImageFile(*gif.file));
    ASSERT_NE(again, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(again->newFrame(0));
    EXPECT_EQ(readAllRows(frame.get()), parts.pixels);
}

TEST_F(GifCodecTest, ReadsACallersSeekableStreamAndRefusesOthers)
{
    GifParts parts;
    parts.width = 9;
    parts.height = 11;
    parts.interlace = true;
    parts.pixels = patterned(9, 11, 4, 6);
    // The stream belongs to the caller and is declared before the file and the frame, so it
    // outlives both of them. Declared later, it would be destroyed while they still refer to it.
    MemoryStream stream(gifBytes(parts));
    stream.position = 5;   // wherever it stands, the headers are read from the start
    GifFormatCodec codec;
    std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFileOnStream(&stream));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(readAllRows(frame.get()), parts.pixels);

    // A stream that cannot seek is no use to a reader that returns to the headers and to its place
    // in the data. It is refused at once, with the same message as a missing file.
    ForwardStream forward;
    try {
        delete codec.newReadImageFileOnStream(&forward);
        ADD_FAILURE() << "a stream that cannot seek is refused";
    } catch (IMBRAException* e) {
        // Exceptions arrive here as pointers, so a guard takes charge of the object before
        // anything else in the handler can leave the scope.
        ExceptionGuard guard(e);
        EXPECT_EQ(utf8Text(e->message()), "Bad File name. Cannot open file.");
    }
    try {
        delete codec.newReadImageFile(fileSpec(path("missing.gif")));
        ADD_FAILURE() << "a missing file is refused";
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        EXPECT_EQ(utf8Text(e->message()), "Bad File name. Cannot open file.");
    }
}

// Frames and iterators share the read file's stream; each iterator finds its
// place in the data again after another one has moved the stream.
TEST_F(GifCodecTest, IteratorsSharingTheStreamReadTheirOwnRows)
{
    GifParts parts;
    parts.width = 120;
    parts.height = 90;
    parts.minimumCodeSize = 8;
    parts.globalBits = 8;
    parts.pixels = patterned(120, 90, 256, 12);
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("shared.gif", gifBytes(parts))));
    // Both iterators are placed on row 0 before either reads, so from the start the second one has
    // moved the stream away from where the first left it.
    std::unique_ptr<RowIteratorInterface> first(gif.frame->newRowIterator());
    first->firstRow();
    std::unique_ptr<RowIteratorInterface> second(gif.frame->newRowIterator());
    second->firstRow();
    DataBuffer row(120);
    // The iterators take turns on every row, so each has its place disturbed between two of its
    // own reads. Decoder state kept in common would show as wrong pixels in one of them soon after
    // the start.
    for (int r = 0; r < 90; ++r) {
        for (RowIteratorInterface* it : {first.get(), second.get()}) {
            it->getRow(row);
            ASSERT_EQ(Bytes(row.data(), row.data() + 120), Bytes(parts.pixels.begin() + r * 120, parts.pixels.begin() + (r + 1) * 120))
                << "row " << r;
            it->nextRow();
        }
        if (r == 40) {   // a frame made in the middle parses the headers again
            std::unique_ptr<ReadImageFileFrameInterface> other(gif.file->newFrame(0));
            EXPECT_EQ(other->paletteSize(), 256);
        }
    }
}

// Files whose headers cannot give an image are refused as corrupt when the
// frame is made.
TEST_F(GifCodecTest, RefusesHeadersWithoutAReadableImage)
{
    // A small sound file is the starting point, and each case changes or cuts one thing in it, so
    // the refusal can be traced to that change.
    GifParts sound;
    sound.pixels = patterned(4, 4, 4, 8);
    const Bytes good = gifBytes(sound);
    // Counts back from the end: 2 bytes for the trailer and the code size byte, 9 for the
    // descriptor's fields and 1 for its separator. The assertion on 0x2C stops the test if the
    // layout changes, because the cuts below would then fall elsewhere.
    const size_t descriptor = good.size() - lzwData(sound.pixels, 2).size() - 2 - 9 - 1;
    ASSERT_EQ(good[descriptor], 0x2C);

    GifParts wideCode = sound;
    wideCode.minimumCodeSize = 12;
    wideCode.data = {1, 0, 0};
    // The data are properly coded for 9 bits, so the code size alone can be the reason for the
    // refusal.
    GifParts ninthCode = sound;
    ninthCode.minimumCodeSize = 9;
    ninthCode.data = lzwData(sound.pixels, 9);
    GifParts noCode = sound;
    noCode.minimumCodeSize = 0;
    noCode.data = {1, 0, 0};
    GifParts empty = sound;
    empty.width = 0;
    // 65,535 squared is over 4 billion pixels, claimed on two bytes of data. The expected answer
    // is a corrupt file and not a lack of memory, so the claim has to be weighed against the data
    // before a buffer of that size is considered.
    GifParts hugeInterlaced = sound;
    hugeInterlaced.width = 65535;
    hugeInterlaced.height = 65535;
    hugeInterlaced.interlace = true;
    hugeInterlaced.data = {2, 4, 0, 0};
    // 13 bytes of signature and screen descriptor, 12 of the four-entry table, then 5 of the
    // comment extension: introducer, label, length and two characters.
    Bytes inExtension(good.begin(), good.begin() + 13 + 12 + 5);   // stops inside the comment's sub-block
    Bytes noImage(good.begin(), good.begin() + descriptor);
    noImage.push_back(0x3B);

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"code size 12", gifBytes(wideCode)},
        {"code size 9", gifBytes(ninthCode)},
        {"code size 0", gifBytes(noCode)},
        {"no columns", gifBytes(empty)},
        {"interlaced beyond its data", gifBytes(hugeInterlaced)},
        {"ends in an extension", inExtension},
        {"ends before an image", noImage},
        {"ends in the descriptor", Bytes(good.begin(), good.begin() + descriptor + 5)},
        {"only a signature", Bytes(good.begin(), good.begin() + 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFormatCodec codec;
        // Opening succeeds even for a file that is only a signature, as the assertion below
        // requires. The headers are judged when newFrame runs.
        std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(fixture("bad.gif", c.bytes))));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), FormatCodecException::CorruptFile);
    }
}

// A cut anywhere in the data: the pixels decoded before the cut are those of
// the whole file, every later pixel is 255.
TEST_F(GifCodecTest, TruncatedDataEndsInPixelsOf255)
{
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace);
        GifParts parts;
        parts.width = 23;
        parts.height = 17;
        parts.minimumCodeSize = 4;
        parts.globalBits = 4;
        parts.interlace = interlace;
        parts.pixels = patterned(23, 17, 16, 9);
        const Bytes whole = gifBytes(parts);
        // A cut removes the tail of the stored order, which for an interlaced image is not the
        // bottom of the picture. The comparison is therefore made in stored order, where decoded
        // and missing pixels form two unbroken stretches.
        const Bytes stored = interlace ? interlaced(parts.pixels, 23, 17) : parts.pixels;
        // The trailer is the final byte and the coded data come just before it, so this is the
        // first sub-block's length byte.
        const size_t dataStart = whole.size() - lzwData(stored, 4).size() - 1;
        // The first cut leaves no pixel data at all, and the last one removes only the trailer.
        // Files cut at any point in between must still open.
        for (size_t cut = dataStart; cut < whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            OpenedGif gif;
            ASSERT_NO_FATAL_FAILURE(open(gif, fixture("cut.gif", Bytes(whole.begin(), whole.begin() + cut))));
            const Bytes decoded = readAllRows(gif.frame.get());
            const Bytes decodedStored = interlace ? interlaced(decoded, 23, 17) : decoded;
            // Real pixels are below 16 and can never equal 255, so the first mismatch is where
            // decoding stopped. From there on each pixel must be 255; a stray decoded value after
            // the gap would fail.
            size_t same = 0;
            while (same < stored.size() && decodedStored[same] == stored[same])
                ++same;
            for (size_t i = same; i < stored.size(); ++i)
                ASSERT_EQ(decodedStored[i], 255) << "pixel " << i;
        }
    }
}

// Codes that the table does not hold yet, a clear code followed by a
// non-pixel code, and random damage end the data; nothing reads out of bounds.
TEST_F(GifCodecTest, CorruptCodesEndTheDataCleanly)
{
    // Codes of 3 bits go with a minimum code size of 2: 0 to 3 are pixels, 4 clears, 5 ends and 6
    // is the first free entry. The lists below are written in those terms.
    GifParts parts;
    parts.width = 8;
    parts.height = 2;
    // Codes with their widths: after a clear 3 bits, 4 bits once entry 7 is made.
    auto codes = [](std::vector<std::pair<int, int>> list) {
        Bytes packed;
        uint32_t bits = 0;
        int count = 0;
        for (auto [code, size] : list) {
            // Codes are packed from the low bit upwards. For 4, 1, 7, 1 at 3 bits each, the first
            // three make 0x1CC, so byte 0xCC goes out and one bit stays; the last code then leaves
            // 0x03. Fewer than 8 bits remain between codes, so the 32-bit store cannot overflow.
            bits |= uint32_t(code) << count;
            count += size;
            while (count >= 8) {
                packed.push_back(static_cast<unsigned char>(bits));
                bits >>= 8;
                count -= 8;
            }
        }
        if (count)
            packed.push_back(static_cast<unsigned char>(bits));
        // One sub-block is enough: its length byte, the packed codes and the zero-length block
        // that ends the data. The length must fit in a byte, which these short lists do easily.
        Bytes data{static_cast<unsigned char>(packed.size())};
        data.insert(data.end(), packed.begin(), packed.end());
        data.push_back(0);
        return data;
    };
    // In "no clear first", 1 and 2 make entry 6 as "1 2", code 6 then yields 1, 2 and makes entry
    // 7, and so the end code is 4 bits wide. In "the code being made", 6 is used before it exists
    // and stands for the previous string plus its own first pixel, 1 1; the second 6 finds it in
    // the table, giving five pixels in all.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> list;
        Bytes expected;
    } cases[] = {
        // Clear, 1, then 7, one beyond the next free code (6).
        {"undefined code", {{4, 3}, {1, 3}, {7, 3}, {1, 3}}, {1}},
        {"clear then end", {{4, 3}, {1, 3}, {4, 3}, {5, 3}, {2, 3}}, {1}},
        {"end code early", {{4, 3}, {3, 3}, {3, 3}, {5, 3}, {1, 3}, {1, 3}}, {3, 3}},
        {"no clear first", {{1, 3}, {2, 3}, {6, 3}, {5, 4}}, {1, 2, 1, 2}},
        {"no clear, undefined", {{6, 3}, {1, 3}}, {}},
        {"the code being made", {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 4}}, {1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parts.data = codes(c.list);
        OpenedGif gif;
        ASSERT_NO_FATAL_FAILURE(open(gif, fixture("codes.gif", gifBytes(parts))));
        Bytes expected = c.expected;
        // The image has 8 * 2 = 16 pixels, and those after the last good code read as 255.
        expected.resize(16, 255);
        EXPECT_EQ(readAllRows(gif.frame.get()), expected);
    }

    GifParts noisy;
    noisy.width = 40;
    noisy.height = 30;
    noisy.minimumCodeSize = 8;
    noisy.globalBits = 8;
    noisy.pixels = patterned(40, 30, 256, 4);
    const Bytes whole = gifBytes(noisy);
    // Signature, screen and 256-entry table (781 bytes), the comment (19),
    // the descriptor (10, its packed byte last) and the code size byte.
    const size_t packed = 781 + 19 + 9, data = packed + 2;
    ASSERT_EQ(whole[781 + 19], 0x2C);
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        // Each round starts from the sound file, so damage does not pile up. The eight positions
        // may hit codes, sub-block lengths or the trailer, while the headers stay whole and the
        // file must open.
        Bytes damaged = whole;
        for (int n = 0; n < 8; ++n)
            damaged[data + random() % (damaged.size() - data)] = static_cast<unsigned char>(random());
        // The plain pass has to come first: the interlace bit is set in the same damaged bytes and
        // is not cleared again within the round. Both row orders thus meet identical damage.
        for (bool interlace : {false, true}) {
            if (interlace)
                damaged[packed] |= 0x40;
            OpenedGif gif;
            ASSERT_NO_FATAL_FAILURE(open(gif, fixture("noise.gif", damaged)));
            // What the pixels hold is not predictable after random damage, so only the count is
            // checked: 40 * 30 = 1,200, however early the data ended.
            EXPECT_EQ(readAllRows(gif.frame.get()).size(), size_t(40 * 30));
        }
    }
}

// Damage anywhere behind the signature: the frame is refused as corrupt or
// its rows are read to the end.
TEST_F(GifCodecTest, DamagedHeadersAreRefusedOrReadCleanly)
{
    GifParts parts;
    parts.width = 20;
    parts.height = 12;
    parts.globalBits = 4;
    parts.minimumCodeSize = 4;
    parts.transparentIndex = 2;
    parts.pixels = patterned(20, 12, 16, 13);
    const Bytes whole = gifBytes(parts);
    std::mt19937 random(17);
    // Counts both outcomes, so that the check at the end can tell if the damage only ever led to
    // one of them.
    int refused = 0, read = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = whole;
        // Positions start at 6, so the signature survives and the file is still taken for a GIF.
        // Table, extensions, descriptor and pixel data are all within reach.
        for (int n = 0; n < 3; ++n)
            damaged[6 + random() % (damaged.size() - 6)] = static_cast<unsigned char>(random());
        // Every third round is also cut to a random length of at least 6 bytes and less than the
        // whole, which combines damage with a missing end.
        if (round % 3 == 0)
            damaged.resize(6 + random() % (damaged.size() - 6));
        GifFormatCodec codec;
        std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(fixture("damaged.gif", damaged))));
        std::unique_ptr<ReadImageFileFrameInterface> frame;
        // A corrupt-file error is the one refusal accepted. After any other error the frame would
        // still be null, and the assertion below would fail.
        if (codecErrorCode([&] { frame.reset(file->newFrame(0)); }) == FormatCodecException::CorruptFile) {
            ++refused;
            continue;
        }
        ASSERT_NE(frame, nullptr);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        ASSERT_GT(rows, 0);
        ASSERT_GT(columns, 0);
        // Making the property set brings in the transparency and correlation lookups, whose input
        // may be damaged as well.
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        // Damaged sizes may reach 65,535 each way, whose product does not fit in an int, hence the
        // 64-bit multiplication. Pictures beyond 4 million pixels are not read, which bounds the
        // time and memory of a round.
        if (int64_t(rows) * columns <= 4000000) {
            EXPECT_EQ(readAllRows(frame.get()).size(), size_t(rows) * columns);
            ++read;
        }
    }
    // With a fixed seed the rounds repeat exactly, so both counts are stable. A zero in either
    // would mean that one of the two paths was not exercised at all.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

TEST_F(GifCodecTest, WithoutAColourTableThePaletteIsAGrayRamp)
{
    GifParts parts;
    // No global table is written, and none is local either. The palette size still comes from the
    // size bits of the screen's packed byte: 0 gives 2 to the power 0 + 1, that is 2 entries.
    parts.globalBits = 0;
    parts.pixels = patterned(4, 4, 4, 10);
    OpenedGif gif;
    ASSERT_NO_FATAL_FAILURE(open(gif, fixture("tableless.gif", gifBytes(parts))));
    ASSERT_EQ(gif.frame->paletteSize(), 2);   // three bits of the packed byte 0, plus one
    // A ramp of two entries has just its ends, black and white.
    Bytes palette(6);
    gif.frame->getPalette(2, palette.data());
    EXPECT_EQ(palette, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST_F(GifCodecTest, TheRegistryCreatesTheCodecLast)
{
    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::GifKey);
    ASSERT_GE(index, 0);
    // The codec's place depends on the number of codecs, so the index is compared with the count
    // and not with a fixed number.
    EXPECT_EQ(index, ImbraFormatCodecLibrary::numberOfCodecs() - 1);
    EXPECT_NE(dynamic_cast<GifFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    EXPECT_NE(ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::GifKey), nullptr);
}

// Detection over every registered library codec gives GIF files to this
// codec; the descriptors' stream operations refuse it, since it has no
// streaming interface.
TEST_F(GifCodecTest, DetectionAmongTheLibraryCodecsChoosesIt)
{
    // The library's codecs have to be registered before detection, which goes through the
    // registered ones to find a match.
    registerLibraryCodecs();
    GifParts parts;
    parts.pixels = patterned(4, 4, 4, 14);
    const std::string file = fixture("detected.gif", gifBytes(parts));
    // Filled in by the call below with the codec that recognised the file. The cast then shows
    // that the match came from the GIF codec and not from another one that also answered
    // Decodable.
    const ImageFormatCodec* found = nullptr;
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec(file), found), ImageFormatCodec::Decodable);
    EXPECT_NE(dynamic_cast<const GifFormatCodec*>(found), nullptr);

    MemoryStream stream(gifBytes(parts));
    ImageFormatCodec* gif = ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::GifKey);
    ASSERT_NE(gif, nullptr);
    // The stream holds the same sound GIF that was just detected as a file, so the refusal is due
    // to the way of access and not to the content.
    try {
        FileReadDescriptor descriptor(&stream, gif);
        ADD_FAILURE() << "the stream descriptor is refused";
    } catch (FileDescriptorException* e) {
        ExceptionGuard guard(e);
    }
}

// In a process of its own, whose registry is first used after patented
// decoding was switched off.
TEST_F(GifCodecTest, WithoutPatentedDecodingTheRegistryHasNoGifCodec)
{
    // In this style the child process runs the test program afresh and does not continue a copy of
    // the current one. A registry already filled by earlier tests would otherwise be inherited,
    // and the switch would come too late.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only if the key has no index, no API version is
    // given for it and none of the loaded codecs is a GifFormatCodec. The switch must be set
    // before numberOfCodecs is called. Leaving by _Exit skips static destructors and exit
    // handlers, so nothing run at shutdown can change the result.
    EXPECT_EXIT(
        {
            ImbraFormatCodecLibrary::setPatentedEncodingSupportEnabled(false, true);
            const int count = ImbraFormatCodecLibrary::numberOfCodecs();
            bool absent = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::GifKey) < 0
                          && !ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::GifKey);
            for (int i = 0; i < count; ++i)
                absent = absent && !dynamic_cast<GifFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(i));
            ImbraFormatCodecLibrary::unloadFormatCodec(-1);
            std::_Exit(absent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
