/*
 * Builds small RGBE files byte by byte, reads them back through HDRFormatCodec and compares the
 * rows with floats worked out here without the codec. RgbeFile and samplePixels() make the bytes,
 * save() stores them, and open(), frameOf() and readFloatRows() lead from the path through file,
 * frame and row iterator to rows of floats for expectPixels(). Damaged input takes the same path
 * through expectCorrupt(), which wants the failure at the first row and not earlier. The remaining
 * tests put questions to the header parser, the codec and the built-in registry directly. Codec
 * errors arrive as thrown pointers, so whoever catches one deletes it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/hdr/HdrFormatCodec.h"
#include "codecs/picture/hdr/HdrHeader.h"
#include "codecs/picture/hdr/HdrReadFile.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// A small RGBE writer: a header, then scanlines in one of three encodings.
struct RgbeFile {
    // The whole file so far, header included. Tests copy it to cut it short or change single bytes
    // before saving.
    Bytes bytes;

    // The header goes in as it stands, so the caller supplies the empty line and the resolution
    // line; standard() does both.
    explicit RgbeFile(const std::string& header) { append(header); }
    // The usual header of an RGBE file of the given size.
    static RgbeFile standard(int height, int width, const std::string& extraLines = "")
    {
        // The line feed before -Y makes the empty line that ends the header, so extraLines must
        // bring its own line feed after each line. With none, standard(4, 8) ends in an empty line
        // and "-Y 4 +X 8".
        return RgbeFile("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + extraLines + "\n-Y " + std::to_string(height)
                        + " +X " + std::to_string(width) + "\n");
    }

    // Adds the characters only, without a terminating zero, which would otherwise be taken for
    // pixel data.
    void append(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    void append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    // Pixels stored as they are, 4 bytes each.
    void flatScanline(const Bytes& rgbe) { append(rgbe); }

    // The new encoding: a 2, 2, width marker, then each component in runs of
    // equal bytes (above 2 long) and literal spans.
    void encodedScanline(const Bytes& rgbe)
    {
        // The scanline length comes from the data, so rgbe must hold whole pixels of 4 bytes. The
        // marker stores it in two bytes, high one first: a width of 300 gives 1 and 44.
        const int width = static_cast<int>(rgbe.size() / 4);
        append(Bytes{2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 255)});
        // A component is coded for the full width before the next one starts, so runs and spans
        // never reach across components.
        for (int component = 0; component < 4; ++component) {
            int position = 0;
            while (position < width) {
                // The run counts the byte at position itself and stops at 127, because 128 + 127 =
                // 255 is the largest count byte. 300 equal bytes thus become runs of 127, 127 and
                // 46.
                int run = 1;
                const unsigned char value = rgbe[4 * position + component];
                while (position + run < width && run < 127 && rgbe[4 * (position + run) + component] == value)
                    ++run;
                if (run > 2) {
                    append(Bytes{static_cast<unsigned char>(128 + run), value});
                    position += run;
                    continue;
                }
                // Here fewer than three equal bytes start at position, so the break below cannot
                // happen on the first turn. The span gets at least one byte, which keeps the outer
                // loop moving and a count of 0 out of the file.
                int literal = 0;
                Bytes span;
                // 128 is the highest count that means a literal span; from 129 on the byte means a
                // run.
                while (position + literal < width && literal < 128) {
                    const unsigned char v = rgbe[4 * (position + literal) + component];
                    // Stops the span where three equal bytes begin, leaving them to the run branch
                    // of the next turn. 5 6 7 7 7 becomes the span 2 5 6 and then the run 131 7.
                    // The bounds test comes first, so nothing past the scanline is read.
                    if (position + literal + 2 < width && rgbe[4 * (position + literal + 1) + component] == v
                        && rgbe[4 * (position + literal + 2) + component] == v)
                        break;
                    span.push_back(v);
                    ++literal;
                }
                // For samplePixels(8, 0) the first component 0 0 0 7 7 7 14 14 is written as 131
                // 0, 131 7, 2 14 14, so both kinds of count occur even in the shortest encoded
                // scanline.
                bytes.push_back(static_cast<unsigned char>(literal));
                append(span);
                position += literal;
            }
        }
    }
};

// Pixel i of a test scanline: distinct bytes, exponent 128 or 0 now and then.
Bytes samplePixels(int width, int seed)
{
    Bytes rgbe;
    for (int i = 0; i < width; ++i) {
        // The value changes after three pixels, which gives the encoder runs of exactly three in
        // the colour components. Pixel 4 with seed 0 is 7, 8, 248, 0.
        const int value = (i / 3) * 7 + seed;
        rgbe.push_back(static_cast<unsigned char>(value));
        // One more than the first byte, also after wrapping at 256. A flat pixel can therefore
        // never be 1, 1, 1, the old run marker, nor begin a scanline with 2, 2, the new encoding's
        // marker.
        rgbe.push_back(static_cast<unsigned char>(value + 1));
        rgbe.push_back(static_cast<unsigned char>(255 - value));
        rgbe.push_back(static_cast<unsigned char>(i % 5 == 4 ? 0 : 120 + seed % 16));
    }
    return rgbe;
}

// The floats of an RGBE pixel, worked out apart from the codec.
void expectedColour(const unsigned char* p, float out[3])
{
    // Exponent 0 means black whatever the colour bytes hold. Without this case the formula below
    // would give tiny values above zero.
    if (p[3] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // Builds 2^(exponent - 136) by halving or doubling; only one of the two loops runs. Powers of
    // two are exact in a float, so results can be compared for equality. Exponent 128 takes eight
    // halvings and gives 1/256.
    float factor = 1.0f;
    for (int e = p[3]; e < 136; ++e)
        factor /= 2.0f;
    for (int e = 136; e < p[3]; ++e)
        factor *= 2.0f;
    // The half added puts the value in the middle of the step its byte stands for: byte 128 with
    // exponent 129 is 128.5 / 128 = 1.00390625.
    for (int k = 0; k < 3; ++k)
        out[k] = (p[k] + 0.5f) * factor;
}

using FloatRows = std::vector<std::vector<float>>;

// Returns copies of the rows, four floats a pixel, so the result outlives both the iterator and
// the frame.
FloatRows readFloatRows(ReadImageFileFrameInterface& frame)
{
    FloatRows out;
    std::unique_ptr<RowIteratorInterface> rows(frame.newRowIterator());
    // A pixel takes 16 bytes, red, green, blue and alpha as 4-byte floats, so 8 columns make rows
    // of 128 bytes.
    EXPECT_EQ(rows->rowBytes(), rows->numberOfColumns() * 16);
    for (const std::vector<unsigned char>& bytes : readRows(*rows)) {
        std::vector<float> row(bytes.size() / sizeof(float));
        // Copied rather than cast, since a vector of bytes may not be read through a float
        // pointer.
        std::memcpy(row.data(), bytes.data(), row.size() * sizeof(float));
        out.push_back(row);
    }
    return out;
}

// Gives each test its own codec and the steps from bytes to frame. Files go through the scratch
// session's fixture() helper.
class HdrReadTest : public ScratchSessionTest {
protected:
    // Saves without a name share one file name, so a test that keeps a file open while saving
    // another passes a second name.
    std::string save(const Bytes& bytes, const std::string& name = "image.hdr") { return fixture(name, bytes); }
    std::unique_ptr<ReadImageFileInterface> open(const std::string& path)
    {
        // The caller owns what the codec's new... methods return, hence the unique_ptr here and in
        // frameOf().
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(path)));
    }
    std::unique_ptr<ReadImageFileFrameInterface> frameOf(ReadImageFileInterface& file)
    {
        return std::unique_ptr<ReadImageFileFrameInterface>(file.newFrame(0));
    }
    // Checks every pixel of the rows against the RGBE scanlines, alpha 1.
    void expectPixels(const FloatRows& rows, const std::vector<Bytes>& scanlines)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on. The sizes must
        // agree before the loops index both sides.
        ASSERT_EQ(rows.size(), scanlines.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            // Both sides have four elements a pixel, floats here and RGBE bytes there, so 8 pixels
            // are 32 on either side.
            ASSERT_EQ(rows[r].size(), scanlines[r].size());
            for (size_t c = 0; c < scanlines[r].size() / 4; ++c) {
                float colour[3];
                expectedColour(&scanlines[r][4 * c], colour);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(rows[r][4 * c + k], colour[k]) << "row " << r << " column " << c;
                ASSERT_EQ(rows[r][4 * c + 3], 1.0f) << "row " << r << " column " << c;
            }
        }
    }
    // Opening and reading the rows must fail with "Corrupt image file".
    void expectCorrupt(const Bytes& bytes, const char* what)
    {
        // File, frame and iterator are made outside the try blocks: damaged bytes must not make
        // these steps throw. The error is due at firstRow().
        auto file = open(save(bytes));
        auto frame = frameOf(*file);
        ASSERT_NE(frame, nullptr) << what;
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        try {
            rows->firstRow();
            ADD_FAILURE() << what << ": decoded";
        } catch (FormatCodecException* exception) {
            EXPECT_EQ(exception->code(), FormatCodecException::CorruptFile) << what;
            delete exception;
        }
        // The buffer must have a size even when the frame reports no columns, as after a header
        // that did not parse; 16 bytes hold one pixel.
        DataBuffer buffer(rows->rowBytes() > 0 ? rows->rowBytes() : 16);
        try {
            // After a failed firstRow() the iterator must go on refusing. Only the throw counts
            // here, not its code.
            rows->getRow(buffer);
            ADD_FAILURE() << what << ": a row was delivered";
        } catch (FormatCodecException* exception) {
            delete exception;
        }
    }

    // File objects refer back to this codec through formatCodec(). As a member it outlives the
    // files a test body opens.
    HDRFormatCodec codec_;
};

} // namespace

TEST_F(HdrReadTest, DetectionJudgesSignatureHeaderAndOrientation)
{
    // Ends with the empty line, so a case adds only its resolution line. The cases separate two
    // refusals: a file without "#?" and a line feed is NotThisFormat, while one that has them but
    // cannot be read is NotDecodable. Width 2147483647 falls in the second group, as 16 bytes a
    // pixel overflow an int.
    const std::string rgbe = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    struct Case {
        const char* name;
        std::string bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"first form", rgbe + "-Y 4 +X 8\n", ImageFormatCodec::Decodable},
        {"no header lines", "#?\n\n-Y 4 +X 8\n", ImageFormatCodec::Decodable},
        {"first line longer than 16 bytes", "#?RADIANCE-and-more-text\n\n-Y 4 +X 8\n", ImageFormatCodec::Decodable},
        {"fourth form", rgbe + "+Y 4 +X 8\n", ImageFormatCodec::NotDecodable},
        {"width first", rgbe + "+X 8 -Y 4\n", ImageFormatCodec::NotDecodable},
        {"xyze", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 4 +X 8\n", ImageFormatCodec::NotDecodable},
        {"no resolution line", rgbe, ImageFormatCodec::NotDecodable},
        {"unreadable resolution line", rgbe + "-Y four +X 8\n", ImageFormatCodec::NotDecodable},
        {"zero height", rgbe + "-Y 0 +X 8\n", ImageFormatCodec::NotDecodable},
        {"width beyond a row of int bytes", rgbe + "-Y 1 +X 2147483647\n", ImageFormatCodec::NotDecodable},
        {"header without its empty line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", ImageFormatCodec::NotDecodable},
        {"header line of 512 characters", "#?\n" + std::string(512, 'a') + "\n\n-Y 4 +X 8\n",
         ImageFormatCodec::NotDecodable},
        {"other signature", "#!RADIANCE\n\n-Y 4 +X 8\n", ImageFormatCodec::NotThisFormat},
        {"signature without line feed", "#?", ImageFormatCodec::NotThisFormat},
        {"empty file", "", ImageFormatCodec::NotThisFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(save(Bytes(c.bytes.begin(), c.bytes.end()))), nullptr), c.expected)
            << c.name;
    // A line of 511 characters is still a header line.
    const std::string longest = "#?\n" + std::string(511, 'a') + "\n\n-Y 4 +X 8\n";
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(save(Bytes(longest.begin(), longest.end()))), nullptr),
              ImageFormatCodec::Decodable);
    // A file that does not exist gets an ordinary answer, not an exception.
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.hdr")), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(HdrReadTest, HeaderReadsEveryResolutionFormAndPixelAspect)
{
    struct Case {
        const char* line;
        int orientation;
    } cases[] = {
        {"-Y 4 +X 8", 0}, {"-Y 4 -X 8", 1}, {"+Y 4 -X 8", 3}, {"+Y 4 +X 8", 2},
        {"-X 8 -Y 4", 5}, {"+X 8 -Y 4", 4}, {"+X 8 +Y 4", 7}, {"-X 8 +Y 4", 6},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("#?RGBE\nPIXASPECT=2\n\n") + c.line + "\n";
        HDRHeader header;
        // Only form 0 makes parse() return true, yet the other forms still fill in orientation,
        // sizes, aspect and offset.
        EXPECT_EQ(header.parse(fileSpec(save(Bytes(text.begin(), text.end())))), c.orientation == 0) << c.line;
        EXPECT_EQ(header.orientation(), c.orientation) << c.line;
        // The axis letter decides, not the position: "+X 8 -Y 4" also has height 4 and width 8.
        EXPECT_EQ(header.height(), 4) << c.line;
        EXPECT_EQ(header.width(), 8) << c.line;
        EXPECT_EQ(header.pixelAspect(), 2) << c.line;
        // The text has no pixels after the resolution line, so the offset of the data equals the
        // length of the text.
        EXPECT_EQ(header.dataOffset(), static_cast<int64_t>(text.size())) << c.line;
    }
    HDRHeader plain;
    ASSERT_TRUE(plain.parse(fileSpec(save(RgbeFile::standard(4, 8).bytes))));
    // Without a PIXASPECT line the aspect is 1.
    EXPECT_EQ(plain.pixelAspect(), 1);
}

TEST_F(HdrReadTest, FrameShowsFloatRgbOfTheHeaderSize)
{
    RgbeFile image = RgbeFile::standard(4, 8);
    for (int r = 0; r < 4; ++r)
        image.encodedScanline(samplePixels(8, r));
    auto file = open(save(image.bytes));
    EXPECT_EQ(file->formatCodec(), &codec_);
    EXPECT_EQ(file->numberOfFiles(), 1);
    EXPECT_EQ(file->numberOfFrames(), 1);
    EXPECT_EQ(file->newFrame(1), nullptr);
    auto frame = frameOf(*file);
    ASSERT_NE(frame, nullptr);
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(columns, 8);
    EXPECT_EQ(frame->frameIndex(), 0);
    EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SequentialRows));
    EXPECT_FALSE(frame->supportsReadMode(1));
    EXPECT_EQ(frame->dataModelType(), DataModel::KindRgb32f);
    EXPECT_EQ(frame->dataType(), DataModel::OneTwentyEightBit);
    // Alpha is filler, so 96 of the 128 stored bits count as used.
    EXPECT_EQ(frame->bitsUsedPerPixel(), 96);
    EXPECT_EQ(frame->sampleFormat(), DataModel::Float);
    EXPECT_EQ(frame->paletteSize(), 0);
    EXPECT_FALSE(frame->hasSquareTiles(0, 0));
    EXPECT_EQ(frame->newPropertySetIterator(), nullptr);
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    std::unique_ptr<FormatCodecPropertyInterface> order(
        frame->getProperty(FormatCodecPropertyInterface::ChannelOrderProperty));
    auto* channelOrder = dynamic_cast<FormatCodecChannelOrderProperty*>(order.get());
    ASSERT_NE(channelOrder, nullptr);
    EXPECT_EQ(channelOrder->channelOrder(), 0);

    // A reopened file reads the same file.
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*file));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fileSpecifier(), file->fileSpecifier());
}

TEST_F(HdrReadTest, ScanlinesOfEveryEncodingDecodeToTheirFloats)
{
    // Widths around the limits of the new encoding; width 7 is always flat.
    for (int width : {1, 7, 8, 9, 130, 300}) {
        std::vector<Bytes> scanlines;
        RgbeFile flat = RgbeFile::standard(3, width);
        RgbeFile encoded = RgbeFile::standard(3, width);
        for (int r = 0; r < 3; ++r) {
            scanlines.push_back(samplePixels(width, 11 * r));
            flat.flatScanline(scanlines.back());
            if (width >= 8)
                encoded.encodedScanline(scanlines.back());
        }
        auto file = open(save(flat.bytes));
        // The temporary frame lives until the end of this statement, long enough for
        // readFloatRows() to finish its iterator.
        expectPixels(readFloatRows(*frameOf(*file)), scanlines);
        // The same pixels in the other encoding must give the same floats.
        if (width >= 8) {
            auto encodedFile = open(save(encoded.bytes, "encoded.hdr"));
            expectPixels(readFloatRows(*frameOf(*encodedFile)), scanlines);
        }
    }
}

TEST_F(HdrReadTest, WorldFileBesideTheImageIsReadButNotPublished)
{
    RgbeFile image = RgbeFile::standard(2, 8);
    std::vector<Bytes> scanlines = {samplePixels(8, 4), samplePixels(8, 5)};
    for (const Bytes& scanline : scanlines)
        image.encodedScanline(scanline);
    const std::string path = save(image.bytes);
    const std::string world = "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n";
    save(Bytes(world.begin(), world.end()), "image.hdw");
    // Proves first that the world file is found beside the image; otherwise the null results below
    // would say nothing about the frame holding it back.
    ASSERT_GE(CorrelationPropertySetIterator(false, &codec_, fileSpec(path), nullptr).count(), 1);
    auto file = open(path);
    auto frame = frameOf(*file);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->newPropertySetIterator(), nullptr);
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    expectPixels(readFloatRows(*frame), scanlines);
}

TEST_F(HdrReadTest, KnownPixelValues)
{
    RgbeFile image = RgbeFile::standard(1, 2);
    image.flatScanline({128, 64, 0, 129, 200, 100, 50, 0});
    auto file = open(save(image.bytes));
    const FloatRows rows = readFloatRows(*frameOf(*file));
    ASSERT_EQ(rows.size(), 1u);
    // With exponent 129 the divisor is 128: 128.5, 64.5 and 0.5 over 128. The second pixel has
    // exponent 0, so its colour is lost but its alpha stays 1.
    const std::vector<float> expected = {1.00390625f, 0.50390625f, 0.00390625f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(rows[0], expected);
}

TEST_F(HdrReadTest, OldRunMarkersRepeatThePreviousPixel)
{
    // Width 7 (read flat): a pixel, a run of 3, a run marker directly after
    // it (shift 8: 0 << 8 repeats nothing), then two pixels.
    RgbeFile shortRuns = RgbeFile::standard(1, 7);
    shortRuns.flatScanline({10, 20, 30, 130, 1, 1, 1, 3, 1, 1, 1, 0, 40, 50, 60, 131, 70, 80, 90, 132, 5, 6, 7, 128});
    auto file = open(save(shortRuns.bytes));
    const Bytes first = {10, 20, 30, 130};
    Bytes expected;
    // The pixel itself and its 3 repeats; with the marker of 0 and the three last pixels that
    // makes 4 + 0 + 3 = 7.
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), {40, 50, 60, 131, 70, 80, 90, 132, 5, 6, 7, 128});
    expectPixels(readFloatRows(*frameOf(*file)), {expected});

    // Width 300, starting with a 2 that is no new-encoding marker: two
    // markers in a row make 1 + (1 << 8) = 257 repeats, the rest is flat.
    RgbeFile longRuns = RgbeFile::standard(3, 300);
    Bytes row = {2, 9, 9, 130, 1, 1, 1, 1, 1, 1, 1, 1};
    Bytes expectedRow;
    // 1 pixel and 257 repeats; the 42 pixels of the tail complete the 300.
    for (int i = 0; i < 258; ++i)
        expectedRow.insert(expectedRow.end(), {2, 9, 9, 130});
    const Bytes tail = samplePixels(42, 3);
    row.insert(row.end(), tail.begin(), tail.end());
    expectedRow.insert(expectedRow.end(), tail.begin(), tail.end());
    longRuns.flatScanline(row);
    // A run that would pass the end of the scanline stops at its end.
    Bytes second = {7, 7, 7, 129, 1, 1, 1, 255, 1, 1, 1, 255};
    // The markers ask for 255 + (255 << 8) = 65535 repeats where only 299 places are left.
    longRuns.flatScanline(second);
    Bytes expectedSecond;
    for (int i = 0; i < 300; ++i)
        expectedSecond.insert(expectedSecond.end(), {7, 7, 7, 129});
    // A fifth marker in a row shifts by 32: it fills the rest of the scanline.
    longRuns.flatScanline({7, 7, 7, 129, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1});
    // The three scanlines share one file, so a decoder that took too many or too few bytes for one
    // would spoil the next. The last two decode to the same row.
    auto longFile = open(save(longRuns.bytes, "runs.hdr"));
    expectPixels(readFloatRows(*frameOf(*longFile)), {expectedRow, expectedSecond, expectedSecond});
}

TEST_F(HdrReadTest, DamagedFilesGiveNoRows)
{
    RgbeFile whole = RgbeFile::standard(2, 16);
    whole.encodedScanline(samplePixels(16, 1));
    whole.encodedScanline(samplePixels(16, 2));

    Bytes cut = whole.bytes;
    // The first scanline stays whole, but firstRow() must still fail: damage further down
    // withholds the intact rows too.
    cut.resize(cut.size() - 5);
    expectCorrupt(cut, "cut in the last scanline");

    Bytes zeroCount = RgbeFile::standard(1, 16).bytes;
    // A correct marker for width 16, then a count that is neither run nor span and would never
    // advance.
    zeroCount.insert(zeroCount.end(), {2, 2, 0, 16, 0});
    expectCorrupt(zeroCount, "count of 0");

    RgbeFile leadingMarker = RgbeFile::standard(1, 4);
    // 3 repeats and 1 pixel would fill the width of 4, so the missing previous pixel is the only
    // thing wrong.
    leadingMarker.flatScanline({1, 1, 1, 3, 9, 9, 9, 130});
    expectCorrupt(leadingMarker.bytes, "run marker without a previous pixel");

    // A header claiming far more scanlines than the file holds is refused
    // before anything is allocated for them.
    RgbeFile huge = RgbeFile::standard(2000000000, 2000000);
    huge.flatScanline(samplePixels(8, 0));
    expectCorrupt(huge.bytes, "header larger than its file");

    // Old run markers can make a tiny file of a huge image: the decoded
    // image must fit the session's memory budget.
    theSession()->setMemorySize(1024);
    // The markers cover the whole width, so the data is complete and only the decoded size,
    // 16,000,000 bytes from 16 bytes of pixels, can cause the refusal.
    RgbeFile wide = RgbeFile::standard(1, 1000000);
    wide.flatScanline({9, 9, 9, 130, 1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255});
    expectCorrupt(wide.bytes, "image beyond the memory budget");

    // A header that does not parse still gives a frame, of the sizes found,
    // whose rows cannot be read.
    const std::string xyze = "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 4 +X 8\n";
    expectCorrupt(Bytes(xyze.begin(), xyze.end()), "xyze");
    auto file = open(save(Bytes(xyze.begin(), xyze.end())));
    // Starting at -1 shows that the zeros were written by dimensions().
    int rows = -1, columns = -1;
    frameOf(*file)->dimensions(rows, columns);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
}

TEST_F(HdrReadTest, DamagedBytesAnywhereAreReadOrRefusedCleanly)
{
    RgbeFile image = RgbeFile::standard(3, 20);
    for (int r = 0; r < 3; ++r)
        image.encodedScanline(samplePixels(20, r));
    for (size_t at = 0; at < image.bytes.size(); ++at)
        for (unsigned char value : {0, 1, 2, 128, 255}) {
            // A fresh copy each time, so exactly one position differs from the good file.
            Bytes damaged = image.bytes;
            damaged[at] = value;
            const std::string path = save(damaged);
            // Only files that detection accepts go on, so the frame below has a usable size, even
            // where a changed digit made it another one.
            if (codec_.isDecodableFile(fileSpec(path), nullptr) != ImageFormatCodec::Decodable)
                continue;
            auto file = open(path);
            auto frame = frameOf(*file);
            std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
            DataBuffer buffer(rows->rowBytes());
            try {
                rows->firstRow();
                for (int r = 0; r < rows->numberOfRows(); ++r) {
                    rows->getRow(buffer);
                    rows->nextRow();
                }
            } catch (FormatCodecException* exception) {
                // Damaged pixels may still decode, so values are not compared; but if reading
                // throws, it must be with this code.
                EXPECT_EQ(exception->code(), FormatCodecException::CorruptFile);
                delete exception;
            }
            // Called after success and after a caught error alike.
            rows->finish();
        }
}

TEST_F(HdrReadTest, CodecAnswers)
{
    int major = -1, minor = -1, build = -1;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);
    codec_.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(codec_.capabilities(), 1);
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    EXPECT_FALSE(codec_.reservedQuery());
    EXPECT_TRUE(codec_.supportsAccess(2));
    EXPECT_FALSE(codec_.supportsAccess(ImageFormatCodec::StreamAccess));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::ChannelOrderProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    // The codec makes no files for writing, so it declines even the data model its own frames
    // deliver.
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::KindRgb32f, DataModel::Float, DataModel::OneTwentyEightBit), Size(4, 4)));

    ASSERT_EQ(codec_.numberOfExtensions(), 2);
    StringBuffer first, second, beyond;
    codec_.extension(0, first);
    codec_.extension(1, second);
    // One past the last extension: the buffer stays empty.
    codec_.extension(2, beyond);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(utf8Text(first), utf8Text(second));
    EXPECT_TRUE(beyond.isEmpty());
    StringBuffer name, description, notes;
    EXPECT_TRUE(codec_.formatName(name));
    EXPECT_TRUE(codec_.formatDescription(description));
    codec_.formatNotes(notes);
    EXPECT_FALSE(notes.isEmpty());
}

TEST_F(HdrReadTest, BuiltInRegistryPutsTheCodecLastAndDetectionChoosesIt)
{
    // The registry builds its codecs when first counted.
    const int count = InternalFormatCodecLibrary::numberOfCodecs();
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::HDRKey);
    // Checked with ASSERT because the index is used to load the codec below.
    ASSERT_GE(index, 0);
    EXPECT_EQ(index, count - 1);
    EXPECT_NE(dynamic_cast<HDRFormatCodec*>(InternalFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    const FormatCodecApiVersionInterface* version =
        InternalFormatCodecLibrary::codecApiVersion(InternalFormatCodecLibrary::HDRKey);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->majorVersion(), 6);
    EXPECT_EQ(version->minorVersion(), 0);

    registerAllCodecs();
    RgbeFile image = RgbeFile::standard(2, 8);
    image.encodedScanline(samplePixels(8, 0));
    image.encodedScanline(samplePixels(8, 1));
    // Starts as null, so if detection picks no codec the cast below gives null and the test fails.
    const ImageFormatCodec* codec = nullptr;
    FileReadDescriptor::isDecodableFile(fileSpec(save(image.bytes)), codec);
    EXPECT_NE(dynamic_cast<const HDRFormatCodec*>(codec), nullptr);
}
