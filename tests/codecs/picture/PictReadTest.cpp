// The PICT codec: detection, the read file and its frame, side files, the
// library registry, pictures written by netpbm and ImageMagick against what
// ImageMagick decodes from them, and cut or damaged files.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/pict/PictFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/PictTestSupport.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/Commands.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/PnmImage.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace PictTesting;

namespace {

// Checks one picture codec against pictures built in memory by a Picture builder or made by
// external tools. The builders return file bytes, save puts them on disk, and the fixture hands
// the resulting path to the codec's detection or to its chain of read file, frame and rows. Frames
// come from an open read file, and expected results are exact palette entries, pixel bytes or
// detection answers. The codec is a member of the fixture, so each test gets its own, while files
// are told apart by name and must not be overwritten while a test still has them open.
const Rgb16 kBlack{0, 0, 0};
const Rgb16 kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// A small version-2 picture of one indexed copy.
Bytes palettePicture()
{
    // Rectangles are written top, left, bottom, right, so this one has 2 rows and 3 columns. The
    // bounds tests below poke fixed offsets of the bytes, which therefore depend on the preamble
    // and the frame staying at the start.
    Picture p({0, 0, 2, 3});
    // The colours are 16 bits per component and only the high byte reaches the palette: 0xFF00 and
    // 0xFFFF both read back as 255. The rows hold indices into this list, so 0, 1, 2 is white,
    // red, black.
    p.headerOpcode().indexedPixMap({0, 0, 2, 3}, {0, 0, 2, 3}, {0, 0, 2, 3}, 0, 8,
                                   {kWhite, {0xFF00, 0, 0}, kBlack}, {{0, 1, 2}, {2, 1, 0}});
    return p.end().bytes();
}

// The same picture drawn as RGB by a second copy.
Bytes rgbPicture()
{
    Picture p({0, 0, 2, 3});
    // Each copy covers one row of the frame, row 0 and then row 1, and together they give the same
    // colours as the single copy of palettePicture. With two copies the frame is expected as
    // 32-bit RGB without a palette, even though both use equal colour tables.
    p.headerOpcode()
        .indexedPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 0, 8, {kWhite, {0xFF00, 0, 0}, kBlack}, {{0, 1, 2}})
        .indexedPixMap({1, 0, 2, 3}, {1, 0, 2, 3}, {1, 0, 2, 3}, 0, 8, {kWhite, {0xFF00, 0, 0}, kBlack}, {{2, 1, 0}});
    return p.end().bytes();
}

// Adds a codec and two shortcuts to the support fixture: readFrame goes through the whole reading
// path, detect only through detection.
class PictReadTest : public PictTest {
protected:
    // Frame 0 through the codec: its size, palette and rows.
    Decoded readFrame(const std::string& path)
    {
        // The path must name a file that yields frame 0, as neither pointer is tested here. The
        // frame is declared after its file, so it is destroyed first.
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        Decoded d;
        frame->dimensions(d.rows, d.columns);
        d.bits = frame->bitsUsedPerPixel();
        d.paletteEntries = frame->paletteSize();
        // Room for 256 entries of 3 bytes, cleared so that unused entries have a known value. The
        // count passed to getPalette must be the frame's own, because a larger one copies nothing;
        // for an RGB frame it is 0.
        d.palette.assign(768, 0);
        frame->getPalette(d.paletteEntries, d.palette.data());
        d.pixels = lumora_test::joinedRows(lumora_test::readRows(*frame));
        return d;
    }
    ImageFormatCodec::FormatDecodability detect(const Bytes& bytes) const
    {
        // Each call saves under the same name, so the answer has to be taken before the next call.
        return codec_.isDecodableFile(fileSpec(save(bytes, "detect.pict")), nullptr);
    }

    // Declared in the fixture so that it outlives the read files and frames a test makes;
    // formatCodec is expected to return this very object.
    PictFormatCodec codec_;
};

TEST_F(PictReadTest, DetectionTestsTheHeaderThenInterpretsThePicture)
{
    const Bytes picture = palettePicture();
    Bytes tooLong = picture;
    // The preamble fills bytes 0 to 511 and the size word follows at 512 and 513, high byte first.
    // A high byte of 0xFF makes the size at least 65280, far more than this file holds.
    tooLong[512] = 0xFF;
    Bytes flat = picture;
    // The frame starts at 514 with two bytes per side: top 514, left 516, bottom 518, right 520.
    // Top is 0 already, so a bottom of 0 leaves no height.
    flat[518] = 0;   // bottom 0: no rows
    flat[519] = 0;
    Bytes noCopies = Picture({0, 0, 2, 3}).headerOpcode().end().bytes();
    Bytes damaged = picture;
    // The frame ends at 521 and the version opcode takes 522 and 523, so 524 is the version number
    // itself, changed here from 2 to 3.
    damaged[524] = 0x03;
    // Version 1: the size word must equal the file's size, with or without
    // the preamble.
    Picture v1({0, 0, 1, 10}, 1);
    // The ten pixels are the first ten bits of 0x6B 0x40, 0110101101; the last six bits only fill
    // the second byte of the row.
    Bytes version1 = v1.bitmap({0, 0, 1, 10}, {0, 0, 1, 10}, {0, 0, 1, 10}, 0, {{0x6B, 0x40}}, 2).end().bytes();
    Bytes version1WithPreamble = version1;
    // Stores the whole file size, preamble included, high byte first: 600 would become 0x02 and
    // 0x58. Two bytes are enough only for files below 65536 bytes.
    version1WithPreamble[512] = static_cast<unsigned char>(version1.size() >> 8);
    version1WithPreamble[513] = static_cast<unsigned char>(version1.size());
    Bytes version1OtherSize = version1;
    // Flipping the lowest bit moves the size by one, up or down, so it matches neither the count
    // with the preamble nor the one without it, which are 512 apart.
    version1OtherSize[513] ^= 1;
    Bytes padded = picture;
    // Only zeros are appended, so the size word still gives the shorter length. Version 2 accepts
    // such trailing bytes, where version 1 demands an equal size.
    padded.resize(1024, 0);
    // The last constructor argument leaves the preamble out, so the size word is at byte 0 and
    // detection has to find the header there as well.
    const Bytes headerless = Picture({0, 0, 1, 10}, 2, false)
                                 .bitmap({0, 0, 1, 10}, {0, 0, 1, 10}, {0, 0, 1, 10}, 0, {{0x6B, 0x40}}, 2)
                                 .end()
                                 .bytes();
    // NotThisFormat is expected when the header itself is refused. NotDecodable is kept for a good
    // header whose picture draws nothing the codec can read, which here is only the case without a
    // pixel copy.
    const struct {
        const char* label;
        Bytes bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"a small picture", picture, ImageFormatCodec::Decodable},
        {"exactly 1024 bytes", padded, ImageFormatCodec::Decodable},
        {"RGB", rgbPicture(), ImageFormatCodec::Decodable},
        {"size word beyond the file", tooLong, ImageFormatCodec::NotThisFormat},
        {"frame without rows", flat, ImageFormatCodec::NotThisFormat},
        {"no pixel copy", noCopies, ImageFormatCodec::NotDecodable},
        {"unknown version", damaged, ImageFormatCodec::NotThisFormat},
        {"version 1", version1, ImageFormatCodec::Decodable},
        {"version 1 counting its preamble", version1WithPreamble, ImageFormatCodec::Decodable},
        {"version 1 of another size", version1OtherSize, ImageFormatCodec::NotThisFormat},
        {"without preamble", headerless, ImageFormatCodec::Decodable},
        {"the preamble alone", Bytes(512, 0), ImageFormatCodec::NotThisFormat},
        {"zeros", Bytes(2000, 0), ImageFormatCodec::NotThisFormat},
        {"empty", Bytes(), ImageFormatCodec::NotThisFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect(c.bytes), c.expected) << c.label;
    // Input that cannot be opened as a file is answered, not thrown: a missing path, an empty
    // specifier, and a good picture's path given under a specifier type other than a file path.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.pict")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(utf16Buffer(save(picture)), FileSpecifier::StorageDescription),
                                     nullptr),
              ImageFormatCodec::NotThisFormat);
}

TEST_F(PictReadTest, CodecAnswers)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    // Packs the three parts into one number, so 1000106 stands for major 1, minor 0, build 106.
    EXPECT_EQ(major * 1000000 + minor * 1000 + build, 1000106);
    codec_.apiVersion(major, minor);
    EXPECT_EQ(major * 10 + minor, 60);
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    EXPECT_FALSE(codec_.reservedQuery());
    EXPECT_TRUE(codec_.supportsAccess(0));
    EXPECT_FALSE(codec_.supportsAccess(6));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::DensityProperty, nullptr));
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::UnsignedInteger, DataModel::EightBit, 8), {4, 4}));
    // Matches the capabilities, which equal ReadsFiles and nothing more: there is no writer to
    // hand out.
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_TRUE(codec_.canCreateFile(fileSpec(path("new.pict"))));

    EXPECT_EQ(codec_.numberOfExtensions(), 2);
    StringBuffer text;
    codec_.extension(0, text);
    EXPECT_EQ(text, utf16Buffer("pct"));
    codec_.extension(1, text);
    EXPECT_EQ(text, utf16Buffer("pict"));
    // Index 7 is past the two extensions, and the text must still read pict, which the call before
    // left in it. A codec that leaves the buffer alone passes only in this order.
    codec_.extension(7, text);
    EXPECT_EQ(text, utf16Buffer("pict"));
    EXPECT_TRUE(codec_.formatName(text));
    EXPECT_EQ(text, utf16Buffer("PICT"));
    EXPECT_TRUE(codec_.formatDescription(text));
    EXPECT_FALSE(text.isEmpty());
    codec_.formatNotes(text);
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(PictReadTest, FramesOfPaletteAndRgbPictures)
{
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(save(palettePicture()))));
    EXPECT_EQ(file->formatCodec(), &codec_);
    EXPECT_EQ(file->numberOfFiles(), 1);
    EXPECT_EQ(file->numberOfFrames(), 1);
    // The single frame has index 0, so indices just past either end give null rather than an
    // exception.
    EXPECT_EQ(file->newFrame(1), nullptr);
    EXPECT_EQ(file->newFrame(-1), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameIndex(), 0);
    EXPECT_TRUE(frame->supportsReadMode(0));
    EXPECT_TRUE(frame->supportsReadMode(2));
    EXPECT_EQ(frame->dataModelType(), DataModel::KindPalette);
    EXPECT_EQ(frame->dataType(), DataModel::EightBit);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 8);
    EXPECT_EQ(frame->sampleFormat(), DataModel::UnsignedInteger);
    EXPECT_EQ(frame->packing(), 0);
    EXPECT_EQ(frame->orientation(), 0);
    EXPECT_FALSE(frame->hasSquareTiles(64, 64));
    EXPECT_EQ(frame->paletteSize(), 3);
    // The filler 0xEE shows which bytes getPalette writes. Asking for 4 of 3 entries must leave
    // all 12 bytes alone, while asking for 2 writes 6 bytes, white and red, and stops there.
    Bytes palette(12, 0xEE);
    frame->getPalette(4, palette.data());   // more than there are: nothing
    EXPECT_EQ(palette, Bytes(12, 0xEE));
    frame->getPalette(2, palette.data());
    EXPECT_EQ(palette, (Bytes{255, 255, 255, 255, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    // Three columns of one byte each, with no padding at the end of the row.
    EXPECT_EQ(rows->rowBytes(), 3);
    const Decoded indexed = readFrame(save(palettePicture()));
    EXPECT_EQ(indexed.pixels, (Bytes{0, 1, 2, 2, 1, 0}));

    // A name of its own keeps this picture from replacing the one that file was opened on, and
    // readFrame below opens it again by that name.
    std::unique_ptr<ReadImageFileInterface> rgbFile(codec_.newReadImageFile(fileSpec(save(rgbPicture(), "rgb.pict"))));
    std::unique_ptr<ReadImageFileFrameInterface> rgbFrame(rgbFile->newFrame(0));
    EXPECT_EQ(rgbFrame->dataModelType(), DataModel::KindRgb);
    EXPECT_EQ(rgbFrame->dataType(), DataModel::ThirtyTwoBit);
    EXPECT_EQ(rgbFrame->bitsUsedPerPixel(), 24);
    EXPECT_EQ(rgbFrame->paletteSize(), 0);
    std::unique_ptr<RowIteratorInterface> rgbRows(rgbFrame->newRowIterator());
    // Three columns of four bytes: red, green, blue and a fourth byte that is 255 throughout. Red
    // thus reads 255, 0, 0, 255.
    EXPECT_EQ(rgbRows->rowBytes(), 12);
    const Decoded rgb = readFrame(path("rgb.pict"));
    EXPECT_EQ(rgb.pixels, (Bytes{255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255,
                                 0, 0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}));

    // A picture that cannot be interpreted still has its frame, of no pixels.
    std::unique_ptr<ReadImageFileInterface> bad(
        codec_.newReadImageFile(fileSpec(save(Picture({0, 0, 2, 3}).end().bytes(), "bad.pict"))));
    std::unique_ptr<ReadImageFileFrameInterface> badFrame(bad->newFrame(0));
    ASSERT_NE(badFrame, nullptr);
    // Started at -1 so that the zeros below prove that dimensions wrote both values.
    int r = -1, c = -1;
    badFrame->dimensions(r, c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    // Reopening works from the existing read file, so that one must still be alive here.
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*file));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->numberOfFrames(), 1);
}

TEST_F(PictReadTest, SideFilesAreTheFramesOnlyProperties)
{
    const std::string image = save(palettePicture(), "image.pct");
    // Opened before any side file exists. The property is then null, but the iterator is still an
    // object, with a count of 0.
    std::unique_ptr<ReadImageFileInterface> plain(codec_.newReadImageFile(fileSpec(image)));
    std::unique_ptr<ReadImageFileFrameInterface> plainFrame(plain->newFrame(0));
    EXPECT_EQ(plainFrame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> none(plainFrame->newPropertySetIterator());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count(), 0);

    // The side file has the picture's base name with another extension. Its six lines are a world
    // file: pixel width 2, two rotation terms of 0, pixel height -2, then the x and y position 100
    // and 200.
    lumora_test::writeText(path("image.ptw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
    // A second frame of the same read file must offer the property again, so handing it to the
    // first frame's caller may not use it up.
    for (int k = 0; k < 2; ++k) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        std::unique_ptr<FormatCodecPropertyInterface> correlation(
            frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        ASSERT_NE(correlation, nullptr) << k;
        EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::DataOrganizationProperty), nullptr);
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        EXPECT_EQ(set->count(), 1) << k;
        ASSERT_NE(correlation->name(), nullptr);
        // The same property can be fetched by its type or by the name it reports. The name is a
        // pointer, tested for null before it is dereferenced here.
        std::unique_ptr<FormatCodecPropertyInterface> named(frame->getProperty(*correlation->name()));
        EXPECT_NE(named, nullptr) << k;
        EXPECT_EQ(frame->getProperty(utf16Buffer("no such property")), nullptr);
    }
}

TEST_F(PictReadTest, TheLibraryRegistryCreatesItAfterIg4AndDetectionFindsIt)
{
    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PictKey);
    ASSERT_GE(index, 0);
    // The position in the registry is fixed: directly after the Ig4 codec and directly before the
    // Rlc codec. A codec inserted between them breaks one of these two checks.
    EXPECT_EQ(index, ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::Ig4Key) + 1);
    EXPECT_EQ(index, ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::RlcKey) - 1);
    EXPECT_NE(dynamic_cast<PictFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    EXPECT_NE(ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::PictKey), nullptr);

    lumora_test::registerLibraryCodecs();
    // Starts as null, and a dynamic_cast of null is null, so the last check also fails when
    // detection sets no codec.
    const ImageFormatCodec* found = nullptr;
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec(save(rgbPicture(), "found.pict")), found),
              ImageFormatCodec::Decodable);
    EXPECT_NE(dynamic_cast<const PictFormatCodec*>(found), nullptr);
}

// Pictures written by netpbm and ImageMagick give the pixels that
// ImageMagick decodes from them: 8-bit indexed PackBitsRect copies and 32-bit
// DirectBitsRect copies, with rows short enough for one-byte counts and long
// enough for two-byte counts. Colour tables keep the high byte of each
// component, so the indexed pictures are written with 8-bit colours.
TEST_F(PictReadTest, PicturesOfOtherWritersGiveThePixelsImageMagickReads)
{
    if (!lumora_test::haveTool("convert") || !lumora_test::haveTool("ppmtopict"))
        GTEST_SKIP() << "ImageMagick's convert and netpbm's ppmtopict make these pictures";
    // Each command holds %s and %o exactly once. The widths pick the row layout: 83 direct pixels
    // of 4 bytes make 332 bytes and 300 indexed pixels make 300, both above the 250 from which
    // PackBits rows use two-byte counts, while the narrow crops stay below it. The exclamation
    // mark forces 300x6 whatever the proportions, and +repage drops the crop's offset from the
    // canvas. Even the monochrome picture is expected at 8 bits.
    const struct {
        const char* name;
        const char* make;   // %s: the source PPM, %o: the picture
        int bits;
    } cases[] = {
        {"direct-wide.pict", "convert %s PICT:%o", 24},
        {"direct-narrow.pict", "convert %s -crop 9x7+3+2 +repage PICT:%o", 24},
        {"indexed.pict", "convert %s -colors 60 -type Palette -depth 8 PICT:%o", 8},
        {"indexed-narrow.pict", "convert %s -crop 12x5+0+0 +repage -colors 5 -type Palette -depth 8 PICT:%o", 8},
        {"indexed-wide.pict", "convert %s -resize 300x6! -colors 30 -type Palette -depth 8 PICT:%o", 8},
        {"mono.pict", "convert %s -monochrome PICT:%o", 8},
        {"ppmtopict.pict", "convert %s -colors 40 ppm:- | ppmtopict > %o", 8},
        {"ppmtopict-narrow.pict", "convert %s -crop 8x3+1+1 +repage -colors 3 ppm:- | ppmtopict > %o", 8},
    };
    const std::string source = path("source.ppm");
    // The fixed seed makes the random plasma repeatable, and all cases derive from this one
    // source.
    lumora_test::commandOutput("convert -size 83x29 -seed 7 plasma:fractal -depth 8 '" + source + "'");
    for (const auto& c : cases) {
        const std::string picture = path(c.name);
        std::string command = c.make;
        // A command without the placeholder would make find return npos and replace throw
        // out_of_range. The quotes keep paths with spaces whole in the shell.
        command.replace(command.find("%s"), 2, "'" + source + "'");
        command.replace(command.find("%o"), 2, "'" + picture + "'");
        lumora_test::commandOutput("(" + command + ")");
        const std::string reference = picture + ".ppm";
        // The reference is decoded from the finished picture, not taken from the source, so
        // colours lost when the picture was written do not count as reading errors.
        lumora_test::commandOutput("convert '" + picture + "' -depth 8 ppm:'" + reference + "'");
        const lumora_test::RgbPicture expected = lumora_test::rgbOf(lumora_test::readPnm(reference));
        // Stops the test when a tool produced nothing, before an empty reference is compared with
        // anything.
        ASSERT_FALSE(expected.pixels.empty()) << c.name;

        EXPECT_EQ(codec_.isDecodableFile(fileSpec(picture), nullptr), ImageFormatCodec::Decodable) << c.name;
        const Decoded d = readFrame(picture);
        EXPECT_EQ(d.bits, c.bits) << c.name;
        ASSERT_EQ(d.rows, expected.height) << c.name;
        ASSERT_EQ(d.columns, expected.width) << c.name;
        // Compares colours rather than palette indices, so the order of the colour table does not
        // matter. The size checks before it are fatal, since pixels of another shape would only
        // give a confusing mismatch.
        EXPECT_EQ(d.rgb(), expected.pixels) << c.name;
    }
}

// Every cut of a picture and every byte of it set to a few values is
// detected, read or refused without a fault.
TEST_F(PictReadTest, CutAndDamagedPicturesNeverFail)
{
    // Brings many kinds of record into one small picture, so that the damage reaches each of them:
    // the three copies draw one row each, one bit, indexed and direct. The lengths agree with
    // their data: 3 counts the raw bytes, 10 counts its own two bytes and the rectangle's eight,
    // and the direct row has 20 bytes for ten 16-bit pixels.
    Picture p({0, 0, 3, 10});
    p.headerOpcode()
        .opcode(0xA1)
        .word(150)
        .word(3)
        .raw({1, 2, 3})
        .opcode(0x01)
        .word(10)
        .rect({0, 0, 3, 10})
        .opColor({0x8000, 0x8000, 0x8000})
        .bitmap({0, 0, 1, 10}, {0, 0, 1, 10}, {0, 0, 1, 10}, 1, {{0x6B, 0x40}}, 2)
        .indexedPixMap({1, 0, 2, 10}, {1, 0, 2, 10}, {1, 0, 2, 10}, 32, 4, {kWhite, kBlack, {1, 2, 3}},
                       {{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}})
        .directPixMap({2, 0, 3, 10}, {2, 0, 3, 10}, {2, 0, 3, 10}, 0, 16, 3, 0, {Bytes(20, 0x42)});
    const Bytes bytes = p.end().bytes();
    // The undamaged picture has to be readable; otherwise the copies would be refused early and
    // exercise little of the reader.
    ASSERT_EQ(detect(bytes), ImageFormatCodec::Decodable);
    // The preamble is not read: only the picture behind it is damaged.
    const Bytes preamble(bytes.begin(), bytes.begin() + 512), picture(bytes.begin() + 512, bytes.end());
    int n = 0;
    for (const Bytes& damaged : lumora_test::damagedCopies(picture, {0x00, 0x01, 0x7F, 0x80, 0xFF})) {
        // The intact preamble goes back in front, so the damaged part lies at the same offsets as
        // in the whole file.
        Bytes file = preamble;
        file.insert(file.end(), damaged.begin(), damaged.end());
        // Either outcome is accepted, pixels or a refusal. The counter names the copy in a failure
        // message, and as the file name is reused, only the last copy remains on disk.
        lumora_test::readOrRefuse(codec_, save(file, "damaged.pict"), "copy " + std::to_string(n++));
    }
}

} // namespace
