// The kit's streams: a buffered file stream, a sub-stream window, a growing
// memory stream, and the stream copy between them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/host/HostTemporaryFolder.h"
#include "platform/sidkit/KitOFileStream.h"
#include "platform/sidkit/KitOMemStream.h"
#include "platform/sidkit/KitOSubStream.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/KitStatusData.h"

using namespace Sidkit;

namespace {

using Bytes = std::vector<unsigned char>;

// Fills each byte from its index so that data from a wrong place shows up. The i / 251 term breaks
// the 256-byte period that i * 7 alone would have: index 0 gives 0, index 256 gives 1792 + 1,
// which is 1 as a byte, and index 65536 gives 5, so neighbouring 64 KiB blocks differ too.
Bytes counting(size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

class KitStreamTest : public ::testing::Test {
protected:
    // Each test gets a folder of its own, so file names need to be unique only within one test.
    void SetUp() override { folder_ = Lumora::HostTemporaryFolder::NewPrivateFolder("kit-stream-test-"); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The ofstream is closed by its destructor on return, so the bytes are flushed before the
    // caller opens the path.
    std::string file(const std::string& name, const Bytes& bytes)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::filesystem::path folder_;
};

// A read shorter than piece is taken as the end, so a length that is a multiple of piece costs one
// more read that returns 0. An error would also look like the end, which is why a caller that
// cares checks lastError() afterwards. piece must be above 0, or the loop would never finish.
Bytes readAll(KitOStreamInf& stream, size_t piece)
{
    Bytes all, buffer(piece);
    for (;;) {
        const size_t got = stream.read(buffer.data(), piece);
        all.insert(all.end(), buffer.begin(), buffer.begin() + long(got));
        if (got < piece)
            return all;
    }
}

} // namespace

TEST_F(KitStreamTest, FileStreamReadsInAnyPiecesAcrossItsBuffer)
{
    // Larger than the 64 KiB buffer, read in pieces that do not divide it.
    const Bytes bytes = counting(200000);
    const std::string path = file("data.bin", bytes);
    // The sizes sit around the buffer's edges: one byte below it, exactly its size, and more than
    // twice its size, so that a single read has to span several fills.
    for (size_t piece : {1u, 3u, 4096u, 65535u, 65536u, 150000u}) {
        KitOFileStream stream(path);
        ASSERT_EQ(stream.open(), 0);
        EXPECT_EQ(readAll(stream, piece), bytes) << piece;
        EXPECT_TRUE(stream.isEOF());
        EXPECT_EQ(stream.lastError(), 0);
    }
}

TEST_F(KitStreamTest, FileStreamSeeksWith64BitPositions)
{
    const Bytes bytes = counting(1000);
    KitOFileStream stream(file("seek.bin", bytes));
    // Position and size are both -1 until the stream is opened.
    EXPECT_EQ(stream.tell(), -1);
    EXPECT_EQ(stream.size(), -1);
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.size(), 1000);
    unsigned char b = 0;
    ASSERT_EQ(stream.seek(-10, KitOStreamInf::FromEnd), 0);
    EXPECT_EQ(stream.tell(), 990);
    ASSERT_EQ(stream.read(&b, 1), 1u);
    EXPECT_EQ(b, bytes[990]);
    // The read moved the position from 990 to 991, so going back 500 lands on 491.
    ASSERT_EQ(stream.seek(-500, KitOStreamInf::FromCurrent), 0);
    ASSERT_EQ(stream.read(&b, 1), 1u);
    EXPECT_EQ(b, bytes[491]);
    // Before the start is refused; far past the end is allowed and reads nothing.
    EXPECT_EQ(stream.seek(-1, KitOStreamInf::FromStart), KitStatusStreamSeekFailed);
    // A refused seek leaves the position alone: still 492, just after the byte read at 491.
    EXPECT_EQ(stream.tell(), 492);
    ASSERT_EQ(stream.seek(int64_t(1) << 40, KitOStreamInf::FromStart), 0);
    EXPECT_EQ(stream.tell(), int64_t(1) << 40);
    EXPECT_EQ(stream.read(&b, 1), 0u);
    EXPECT_TRUE(stream.isEOF());
    // The position is 2^40 here, so adding INT64_MAX would overflow a signed 64-bit value; the sum
    // has to be refused, not wrapped to a negative position.
    EXPECT_EQ(stream.seek(INT64_MAX, KitOStreamInf::FromCurrent), KitStatusStreamSeekFailed);
}

TEST_F(KitStreamTest, FileStreamRefusesWhatIsNotARegularFile)
{
    KitOFileStream missing((folder_ / "missing").string());
    EXPECT_EQ(missing.open(), KitStatusStreamCannotOpen);
    KitOFileStream folder(folder_.string());
    // On Linux a folder can be opened for reading and fails only at the first read, so the refusal
    // is checked at open().
    EXPECT_EQ(folder.open(), KitStatusStreamCannotOpen);
    EXPECT_FALSE(folder.isOpen());
}

TEST_F(KitStreamTest, FileStreamDuplicatesHaveTheirOwnPosition)
{
    const Bytes bytes = counting(100);
    KitOFileStream stream(file("dup.bin", bytes));
    ASSERT_EQ(stream.open(), 0);
    ASSERT_EQ(stream.seek(50, KitOStreamInf::FromStart), 0);
    std::unique_ptr<KitOStreamInf> copy = stream.duplicate();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isOpen());
    ASSERT_EQ(copy->open(), 0);
    // The copy starts at 0 although the original stood at 50, and reading it to the end must not
    // move the original.
    EXPECT_EQ(readAll(*copy, 7), bytes);
    EXPECT_EQ(stream.tell(), 50);
    EXPECT_EQ(copy->uri(), stream.uri());
}

TEST_F(KitStreamTest, WriteStreamTruncatesOnceAndPatchesInPlace)
{
    // The old 5000 bytes are there so that a missing truncation would leave a long tail after the
    // seven expected bytes.
    const std::string path = file("out.bin", counting(5000));
    {
        KitOFileStream out(path, KitOFileStream::WriteOnly);
        EXPECT_FALSE(out.duplicate());
        ASSERT_EQ(out.open(), 0);
        ASSERT_EQ(out.write("abcdef", 6), 6u);
        ASSERT_EQ(out.seek(2, KitOStreamInf::FromStart), 0);
        ASSERT_EQ(out.write("XY", 2), 2u);
        unsigned char b;
        EXPECT_EQ(out.read(&b, 1), 0u);
        ASSERT_EQ(out.close(), 0);
        // A second open keeps what the first one wrote.
        ASSERT_EQ(out.open(), 0);
        // The end is at 6 after the reopening, so the mark becomes the seventh byte.
        ASSERT_EQ(out.seek(0, KitOStreamInf::FromEnd), 0);
        // No close() follows: the byte has to reach the file when the stream is destroyed at the
        // end of the block.
        ASSERT_EQ(out.write("!", 1), 1u);
    }
    KitOFileStream in(path);
    ASSERT_EQ(in.open(), 0);
    const Bytes expected = {'a', 'b', 'X', 'Y', 'e', 'f', '!'};
    EXPECT_EQ(readAll(in, 100), expected);
}

TEST(KitSubStream, ReadsOnlyItsRange)
{
    const Bytes bytes = counting(300);
    KitOSubStream window;
    // The range is half-open: source bytes 100 to 249, hence a size of 150.
    ASSERT_EQ(window.initialize(std::make_unique<KitOMemStream>(bytes), 100, 250), 0);
    ASSERT_EQ(window.open(), 0);
    EXPECT_EQ(window.size(), 150);
    EXPECT_EQ(readAll(window, 64), Bytes(bytes.begin() + 100, bytes.begin() + 250));
    ASSERT_EQ(window.seek(-1, KitOStreamInf::FromEnd), 0);
    unsigned char b[4];
    // Four bytes are asked for with one left in the window; the source has more at 250, which must
    // not leak through.
    EXPECT_EQ(window.read(b, 4), 1u);
    EXPECT_EQ(b[0], bytes[249]);
    // 150 - 151 is -1 in the window. Source byte 99 exists, but it lies outside the range.
    EXPECT_EQ(window.seek(-151, KitOStreamInf::FromEnd), KitStatusStreamSeekFailed);
    EXPECT_EQ(window.write(b, 1), 0u);

    std::unique_ptr<KitOStreamInf> copy = window.duplicate();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->open(), 0);
    // The original stands at its end by now, yet the copy delivers the whole window from its own
    // start.
    EXPECT_EQ(readAll(*copy, 1000), Bytes(bytes.begin() + 100, bytes.begin() + 250));
}

TEST(KitSubStream, RefusesABackwardRange)
{
    KitOSubStream window;
    EXPECT_EQ(window.initialize(std::make_unique<KitOMemStream>(counting(10)), 5, 4), KitStatusStreamInvalidRange);
    EXPECT_EQ(window.initialize(std::make_unique<KitOMemStream>(counting(10)), -1, 4), KitStatusStreamInvalidRange);
    EXPECT_EQ(window.initialize(nullptr, 0, 0), KitStatusStreamInvalidRange);
    // After refused initializations the window has no source to open.
    EXPECT_NE(window.open(), 0);
}

TEST(KitMemStream, GrowsAsItIsWrittenAndWritesOnlyWithinOrAtTheEnd)
{
    KitOMemStream stream;
    EXPECT_EQ(stream.write("x", 1), 0u);
    ASSERT_EQ(stream.open(), 0);
    const Bytes piece = counting(3000);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(stream.write(piece.data(), piece.size()), piece.size());
    EXPECT_EQ(stream.size(), 30000);
    ASSERT_EQ(stream.seek(10, KitOStreamInf::FromStart), 0);
    // Overwriting inside the existing bytes leaves the size unchanged.
    ASSERT_EQ(stream.write("ab", 2), 2u);
    EXPECT_EQ(stream.bytes()[10], 'a');
    EXPECT_EQ(stream.size(), 30000);
    // A gap after the end would have to be invented: refused.
    ASSERT_EQ(stream.seek(1, KitOStreamInf::FromEnd), 0);
    // The position is 30001, one past the end at 30000, so writing would leave byte 30000
    // undefined.
    EXPECT_EQ(stream.write("c", 1), 0u);
    EXPECT_EQ(stream.lastError(), KitStatusStreamWriteFailed);
    EXPECT_EQ(stream.size(), 30000);
    // Reopening starts at 0 and keeps the bytes.
    stream.close();
    ASSERT_EQ(stream.open(), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(readAll(stream, 4096).size(), 30000u);
}

TEST(KitStreamCopy, CopiesInPiecesToALengthOrToTheEnd)
{
    const Bytes bytes = counting(200000);
    struct Case {
        // The largest value means "to the end", so with it running out of source is a success, not
        // a shortfall.
        uint64_t length;
        int64_t start;
        size_t expected;
        int status;
    } cases[] = {
        {0, 0, 0, 0},
        {65536, 0, 65536, 0},
        {150001, 10, 150001, 0},
        {~uint64_t(0), 199990, 10, 0},
        {~uint64_t(0), 0, 200000, 0},
        // The source ends before the length: what was there arrives, and the
        // copy says it fell short.
        {100, 199950, 50, KitStatusStreamReadFailed},
    };
    for (const Case& c : cases) {
        KitOMemStream source(bytes), target;
        ASSERT_EQ(source.open(), 0);
        ASSERT_EQ(target.open(), 0);
        ASSERT_EQ(source.seek(c.start, KitOStreamInf::FromStart), 0);
        uint64_t copied = 0;
        EXPECT_EQ(copyStream(source, target, c.length, &copied), c.status) << c.length;
        // The count is filled in on failure too: the last case asks for 100 bytes at 199950 and
        // gets the 50 that remain.
        EXPECT_EQ(copied, c.expected);
        EXPECT_EQ(target.bytes(), Bytes(bytes.begin() + c.start, bytes.begin() + c.start + long(c.expected)));
    }
}

TEST(KitStreamCopy, ReportsATargetThatCannotBeWritten)
{
    KitOMemStream source(counting(10)), closedTarget;
    ASSERT_EQ(source.open(), 0);
    // The closed target is reported as not open, rather than as a failed write.
    EXPECT_EQ(copyStream(source, closedTarget, 10), KitStatusStreamNotOpen);
}

TEST(KitStatusData, RecordsTheLastStatusOfEachThread)
{
    KitStatusData::record(50613, "/images/missing.sid");
    std::thread other([] {
        // The main thread has already recorded 50613, so a 0 here shows that the status is not
        // shared.
        EXPECT_EQ(KitStatusData::lastStatus(), 0);
        KitStatusData::record(1, "elsewhere");
    });
    // Joining first makes sure the other thread's record has happened before this thread's values
    // are checked.
    other.join();
    EXPECT_EQ(KitStatusData::lastStatus(), 50613);
    EXPECT_EQ(KitStatusData::lastDetail(), "/images/missing.sid");
    KitStatusData::clear();
    EXPECT_EQ(KitStatusData::lastStatus(), 0);
    EXPECT_EQ(KitStatusData::lastDetail(), "");
}
