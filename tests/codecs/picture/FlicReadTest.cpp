// Reading the first frame of FLI and FLC files made by a small chunk writer
// in the test: detection, palette and image chunks, both delta encodings,
// the chunk budget, damaged files and the library registry entry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/flic/FlicFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes header(unsigned type, int frames, int width, int height)
{
    Bytes b;
    put32(b, 0);
    put16(b, type);
    put16(b, frames);
    put16(b, width);
    put16(b, height);
    b.resize(128, 0);
    return b;
}

Bytes chunk(unsigned type, const Bytes& payload)
{
    Bytes b;
    put32(b, static_cast<uint32_t>(payload.size() + 6));
    put16(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes frameRecord(const std::vector<Bytes>& subchunks)
{
    Bytes body;
    for (const Bytes& c : subchunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    put32(b, static_cast<uint32_t>(body.size() + 16));
    put16(b, 0xF1FA);
    put16(b, static_cast<unsigned>(subchunks.size()));
    b.resize(b.size() + 8, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes flic(unsigned type, int frames, int width, int height, const std::vector<Bytes>& firstFrame,
           const Bytes& before = Bytes())
{
    return cat({header(type, frames, width, height), before, frameRecord(firstFrame)});
}

// A 4 x 2 frame that makes its second record turn every pixel to 9.
Bytes twoFrames()
{
    const Bytes first = chunk(16, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes second = chunk(16, Bytes(8, 9));
    return cat({header(0xAF12, 2, 4, 2), frameRecord({first}), frameRecord({second})});
}

class FlicReadTest : public ScratchSessionTest {
protected:
    // The file's first frame: its rows one after the other and its palette.
    void readFrame(const Bytes& bytes, Bytes& pixels, Bytes& palette, int& rows, int& columns)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(fixture("f.flc", bytes))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        ASSERT_NE(frame, nullptr);
        frame->dimensions(rows, columns);
        palette.assign(768, 0xEE);
        frame->getPalette(256, palette.data());
        std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
        ASSERT_EQ(it->rowBytes(), columns);
        ASSERT_EQ(it->numberOfRows(), rows);
        pixels = joinedRows(readRows(*it));
    }
    Bytes pixelsOf(const Bytes& bytes)
    {
        Bytes pixels, palette;
        int rows = 0, columns = 0;
        readFrame(bytes, pixels, palette, rows, columns);
        return pixels;
    }

    FlicFormatCodec codec_;
};

TEST_F(FlicReadTest, DetectionTakesFliAndFlcTypesOnly)
{
    const struct {
        Bytes bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {header(0xAF11, 1, 2, 2), ImageFormatCodec::Decodable},
        {header(0xAF12, 1, 2, 2), ImageFormatCodec::Decodable},
        {header(0xAF13, 1, 2, 2), ImageFormatCodec::NotThisFormat},
        {Bytes{0, 0, 0, 0, 0x12}, ImageFormatCodec::NotThisFormat},
        {Bytes{0, 0, 0, 0, 0x12, 0xAF}, ImageFormatCodec::Decodable},
        {Bytes(), ImageFormatCodec::NotThisFormat},
    };
    int n = 0;
    for (const auto& c : cases)
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(fixture("d" + std::to_string(n++), c.bytes)), nullptr), c.expected)
            << "case " << n - 1;
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.flc")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);
}

TEST_F(FlicReadTest, CodecAnswers)
{
    StringBuffer text;
    codec_.extension(1, text);
    EXPECT_EQ(text, utf16Buffer("fli"));
    codec_.extension(0, text);
    EXPECT_EQ(text, utf16Buffer("flc"));
    EXPECT_EQ(codec_.numberOfExtensions(), 2);
    EXPECT_TRUE(codec_.formatName(text));
    EXPECT_EQ(text, utf16Buffer("FLIC"));
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_TRUE(codec_.supportsAccess(0));
    EXPECT_FALSE(codec_.supportsAccess(6));
}

// An FLI frame: six-bit palette components become eight-bit ones, and the
// byte-run rows mix literal runs and repeats.
TEST_F(FlicReadTest, FliPaletteAndByteRunRows)
{
    Bytes palette;
    put16(palette, 2);                       // two packets
    palette.insert(palette.end(), {0, 1, 63, 32, 1});   // entry 0
    palette.insert(palette.end(), {2, 1, 10, 20, 30});  // skip 2: entry 3
    const Bytes run = {0, 0xFD, 7, 8, 9, 5, 4,          // row 0: literal 7 8 9, five 4s
                       0, 8, 1};                         // row 1: eight 1s
    const Bytes bytes = flic(0xAF11, 1, 8, 2, {chunk(11, palette), chunk(15, run)});

    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(fixture("a.fli", bytes))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameIndex(), 0);
    EXPECT_EQ(frame->dataModelType(), 2);
    EXPECT_EQ(frame->dataType(), 1);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 8);
    EXPECT_EQ(frame->sampleFormat(), 3);
    EXPECT_EQ(frame->paletteSize(), 256);
    EXPECT_TRUE(frame->supportsReadMode(0));
    EXPECT_FALSE(frame->supportsReadMode(1));
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> properties(frame->newPropertySetIterator());
    ASSERT_NE(properties, nullptr);

    Bytes pixels, rgb;
    int rows = 0, columns = 0;
    readFrame(bytes, pixels, rgb, rows, columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 8);
    EXPECT_EQ(pixels, (Bytes{7, 8, 9, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 12), (Bytes{252, 128, 4, 0, 0, 0, 0, 0, 0, 40, 80, 120}));
    EXPECT_EQ(rgb[12], 0);
}

TEST_F(FlicReadTest, ChangeCountZeroSetsAllEntriesAndLaterEntriesAreDropped)
{
    Bytes palette;
    put16(palette, 2);
    palette.push_back(0);
    palette.push_back(0);   // 256 entries
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<unsigned char>(i), 1, 2});
    palette.insert(palette.end(), {250, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9});   // from 506 on: beyond the palette
    Bytes pixels, rgb;
    int rows = 0, columns = 0;
    readFrame(flic(0xAF12, 1, 1, 1, {chunk(4, palette)}), pixels, rgb, rows, columns);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Bytes(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3), (Bytes{static_cast<unsigned char>(i), 1, 2}));
}

TEST_F(FlicReadTest, CopyBlackAndSkippedChunks)
{
    const Bytes copy = chunk(16, Bytes{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(pixelsOf(flic(0xAF12, 1, 3, 2, {copy})), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(pixelsOf(flic(0xAF12, 1, 3, 2, {copy, chunk(13, Bytes())})), Bytes(6, 0));
    // An unknown chunk is passed over by its size, whatever it holds.
    EXPECT_EQ(pixelsOf(flic(0xAF12, 1, 3, 2, {chunk(18, Bytes(5, 0xFF)), copy})), (Bytes{1, 2, 3, 4, 5, 6}));
    // A chunk padded behind its data: the next chunk starts at its declared end.
    Bytes padded = chunk(15, Bytes{0, 3, 7, 0, 3, 8, 0});
    EXPECT_EQ(pixelsOf(flic(0xAF12, 1, 3, 2, {padded, chunk(18, Bytes())})), (Bytes{7, 7, 7, 8, 8, 8}));
}

TEST_F(FlicReadTest, ByteDeltaLines)
{
    Bytes delta;
    put16(delta, 1);   // first line
    put16(delta, 2);   // two lines
    delta.insert(delta.end(), {2, 1, 2, 5, 6, 1, 0xFE, 9});   // row 1: col 1 = 5 6, col 4.. two 9s
    delta.insert(delta.end(), {1, 3, 0xFD, 4});               // row 2: col 3.. three 4s, the last dropped
    const Bytes bytes = flic(0xAF11, 1, 5, 4, {chunk(16, Bytes(20, 1)), chunk(12, delta)});
    EXPECT_EQ(pixelsOf(bytes), (Bytes{1, 1, 1, 1, 1,  1, 5, 6, 1, 9,  1, 1, 1, 4, 4,  1, 1, 1, 1, 1}));
}

TEST_F(FlicReadTest, WordDeltaLines)
{
    Bytes delta;
    put16(delta, 2);        // two lines
    put16(delta, 0xFFFE);   // skip two lines: the first line is row 2
    put16(delta, 0x8007);   // last pixel of row 2 becomes 7
    put16(delta, 2);        // two packets
    delta.insert(delta.end(), {1, 1, 3, 4});        // column 1: one word 3 4
    delta.insert(delta.end(), {0, 0xFE, 5, 6});     // column 3: word 5 6 twice (the last byte dropped)
    put16(delta, 1);        // row 3, one packet
    delta.insert(delta.end(), {0, 2, 1, 2, 3, 4});  // column 0: two words
    const Bytes bytes = flic(0xAF12, 1, 6, 4, {chunk(7, delta)});
    EXPECT_EQ(pixelsOf(bytes), (Bytes{0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 3, 4, 5, 6, 5,  1, 2, 3, 4, 0, 0}));
}

TEST_F(FlicReadTest, ChunkBudgetAndFrameCount)
{
    const Bytes copy = chunk(16, Bytes{1, 2, 3, 4});
    // A prefix chunk spends a frame count of 1 before the first record.
    EXPECT_EQ(pixelsOf(flic(0xAF12, 1, 2, 2, {copy}, chunk(0xF100, Bytes(4, 0)))), Bytes(4, 0));
    EXPECT_EQ(pixelsOf(flic(0xAF12, 2, 2, 2, {copy}, chunk(0xF100, Bytes(4, 0)))), (Bytes{1, 2, 3, 4}));

    // Only the first frame record is decoded; the header's count is reported.
    EXPECT_EQ(pixelsOf(twoFrames()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    Bytes counted = twoFrames();
    counted[6] = 24;
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(fixture("c.flc", counted))));
    EXPECT_EQ(file->numberOfFrames(), 24);
    EXPECT_EQ(file->numberOfFiles(), 1);
    EXPECT_EQ(file->newFrame(1), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    EXPECT_NE(frame, nullptr);
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*file));
    EXPECT_EQ(again->numberOfFrames(), 24);
}

TEST_F(FlicReadTest, RowIteratorStaysInsideTheImage)
{
    std::unique_ptr<ReadImageFileInterface> file(
        codec_.newReadImageFile(fileSpec(fixture("r.flc", flic(0xAF12, 1, 2, 2, {chunk(16, Bytes{1, 2, 3, 4})})))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
    DataBuffer row(2);
    it->firstRow();
    it->nextRow();
    it->nextRow();
    row.data()[0] = 0x55;
    it->getRow(row);   // past the last row: nothing copied
    EXPECT_EQ(row.data()[0], 0x55);
    it->firstRow();
    it->getRow(row);
    EXPECT_EQ(row.data()[1], 2);
    EXPECT_EQ(it->numberOfRows(), 2);
    EXPECT_EQ(it->numberOfColumns(), 2);
}

TEST_F(FlicReadTest, RefusedFiles)
{
    EXPECT_EQ(codecErrorCode([&] { codec_.newReadImageFile(fileSpec(path("missing.flc"))); }), -2);

    // A short header: no frame count, and the frame cannot be built.
    Bytes shortHeader = header(0xAF12, 3, 2, 2);
    shortHeader.resize(100);
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(fixture("short.flc", shortHeader))));
    EXPECT_EQ(file->numberOfFrames(), 0);
    EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), FormatCodecException::CorruptFile);

    for (const Bytes& bytes : {header(0xAF12, 1, 0, 2), header(0xAF12, 1, 2, 0)}) {
        std::unique_ptr<ReadImageFileInterface> empty(codec_.newReadImageFile(fileSpec(fixture("z.flc", bytes))));
        EXPECT_EQ(codecErrorCode([&] { delete empty->newFrame(0); }), FormatCodecException::CorruptFile);
    }
}

// A frame is no larger than its file's chunks could paint, at 64 pixels a
// byte: a few hundred bytes claiming 55360 x 47304 are refused before the
// 2.6 GB frame is made, whatever the memory budget.
TEST_F(FlicReadTest, AFrameLargerThanItsChunksCouldPaintIsRefused)
{
    const Bytes run = chunk(15, Bytes(400, 0));
    std::unique_ptr<ReadImageFileInterface> file(
        codec_.newReadImageFile(fileSpec(fixture("huge.flc", flic(0xAF12, 1, 55360, 47304, {run})))));
    EXPECT_EQ(codecErrorCode([&] { delete file->newFrame(0); }), FormatCodecException::CorruptFile);

    // 200 x 200 from 146 bytes of chunks and records is beyond them too; 96 x 96 is not.
    const Bytes black = chunk(13, Bytes(124, 0));
    EXPECT_EQ(codecErrorCode([&] { pixelsOf(flic(0xAF12, 1, 200, 200, {black})); }), FormatCodecException::CorruptFile);
    EXPECT_EQ(pixelsOf(flic(0xAF12, 1, 96, 96, {black})), Bytes(96 * 96, 0));
}

// One frame takes at most a quarter of the session's memory budget.
TEST_F(FlicReadTest, AFrameBeyondItsShareOfTheMemoryBudgetIsRefused)
{
    // 1000 x 1000 pixels, which 16 KB of chunks could paint.
    const Bytes bytes = flic(0xAF12, 1, 1000, 1000, {chunk(13, Bytes()), chunk(0x7777, Bytes(16 * 1024, 0))});
    theSession()->setMemorySize(2 * 1024);
    EXPECT_EQ(codecErrorCode([&] { pixelsOf(bytes); }), FormatCodecException::CorruptFile);
    theSession()->setMemorySize(8 * 1024);
    EXPECT_EQ(pixelsOf(bytes).size(), 1000u * 1000u);
}

// Every cut of a file, and every byte of it changed, decodes cleanly or is
// refused with the library's exception.
TEST_F(FlicReadTest, CutAndDamagedFilesNeverFail)
{
    Bytes palette;
    put16(palette, 1);
    palette.insert(palette.end(), {0, 2, 1, 2, 3, 4, 5, 6});
    Bytes lc;
    put16(lc, 0);
    put16(lc, 1);
    lc.insert(lc.end(), {1, 0, 0xFC, 3});
    Bytes ss2;
    put16(ss2, 1);
    put16(ss2, 1);
    ss2.insert(ss2.end(), {0, 0xFF, 1, 2});
    const Bytes bytes = flic(0xAF12, 1, 4, 3,
                             {chunk(4, palette), chunk(15, Bytes{0, 4, 1, 0, 0xFC, 1, 2, 3, 4, 0, 4, 2}),
                              chunk(12, lc), chunk(7, ss2), chunk(13, Bytes()), chunk(16, Bytes(12, 3))});
    auto tryRead = [&](const Bytes& b) {
        try {
            pixelsOf(b);
        } catch (IMBRAException* e) {
            ExceptionGuard guard(e);
        }
    };
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        tryRead(Bytes(bytes.begin(), bytes.begin() + cut));
    for (size_t at = 0; at < bytes.size(); ++at)
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            Bytes damaged = bytes;
            damaged[at] = value;
            tryRead(damaged);
        }
}

TEST_F(FlicReadTest, TheLibraryRegistryCreatesItAfterPcxAndDetectionFindsIt)
{
    ASSERT_GT(ImbraFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::FlicKey);
    ASSERT_GE(index, 0);
    EXPECT_EQ(index, ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::PcxKey) + 1);
    EXPECT_NE(dynamic_cast<FlicFormatCodec*>(ImbraFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    EXPECT_NE(ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::FlicKey), nullptr);

    registerLibraryCodecs();
    const ImageFormatCodec* found = nullptr;
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec(fixture("found.flc", twoFrames())), found),
              ImageFormatCodec::Decodable);
    EXPECT_NE(dynamic_cast<const FlicFormatCodec*>(found), nullptr);
}

} // namespace
