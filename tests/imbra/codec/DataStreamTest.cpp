/*
 * Drives FormatStreamIo against real files in a scratch folder and compares what it delivers with
 * bytes kept in memory. The pattern files make a wrong position visible as a wrong byte, so seeks
 * are checked both by the position returned and by the next byte read. Other tests cover writing,
 * opening and closing, and the probe for whether a file can be created. Streams that write are
 * closed or destroyed before the file is inspected from outside.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

class DataStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.made()); }

    std::string path(const std::string& name) { return folder_.path(name); }

    static FileSpecifier spec(const std::string& p) { return fileSpec(p); }

    // A file whose byte i is i * 7 + i / 256.
    std::string patternFile(const std::string& name, int size, std::vector<unsigned char>& bytes)
    {
        bytes.resize(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + i / 256);
        const std::string p = path(name);
        writeBytes(p, bytes);
        return p;
    }

    // Gives -1 for a missing file, which keeps it apart from an existing empty file of size 0.
    static long fileSize(const std::string& p) { return fileExists(p) ? static_cast<long>(readBytes(p).size()) : -1; }

    ScratchFolder folder_{"datastream"};
};

// Reads one byte and moves the stream on by one. The result is 0 to 255 for a byte and -1 when
// none was delivered, so a byte of value 0 is not mistaken for the end.
int readByte(FormatStreamIo& s)
{
    unsigned char b = 0;
    int got = 0;
    s.read(1, &b, got);
    return got == 1 ? b : -1;
}

} // namespace

TEST_F(DataStreamTest, ReadsAcrossRefillsAndReportsTheEnd)
{
    std::vector<unsigned char> bytes;
    FormatStreamIo s(spec(patternFile("p.bin", 10000, bytes)), false);
    std::vector<unsigned char> buffer(6000);
    int got = 0;
    s.read(6000, buffer.data(), got);    // more than one buffer
    ASSERT_EQ(got, 6000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin()));
    EXPECT_EQ(s.seek(-100, 2), 5900); // back from a read that bypassed the buffer
    EXPECT_EQ(readByte(s), bytes[5900]);
    EXPECT_EQ(s.seek(6000, 0), 6000);
    // From 6000 this read ends at 9996 of 10000 bytes, which sets up the short read that follows.
    s.read(3996, buffer.data(), got);
    ASSERT_EQ(got, 3996);
    EXPECT_EQ(buffer[0], bytes[6000]);
    s.read(10, buffer.data(), got);      // 4 remain
    EXPECT_EQ(got, 4);
    EXPECT_EQ(buffer[3], bytes[9999]);
    // A read that starts at the end reports -1, not 0, unlike the short read before it, which
    // reports the 4 bytes it found.
    s.read(10, buffer.data(), got);      // at the end
    EXPECT_EQ(got, -1);
    EXPECT_FALSE(s.write(1, buffer.data()));
    EXPECT_TRUE(s.rewind());
    EXPECT_EQ(readByte(s), bytes[0]);
}

TEST_F(DataStreamTest, SeekKeepsTheLogicalPositionOfTheNextByte)
{
    std::vector<unsigned char> bytes;
    FormatStreamIo s(spec(patternFile("p.bin", 10000, bytes)), false);
    std::vector<unsigned char> buffer(5000);
    int got = 0;
    s.read(10, buffer.data(), got);
    // Origin 2 means relative to the current position, 1 from the end and 0 from the start. That
    // is not the numbering of SEEK_CUR and SEEK_END in POSIX, so the two must not be mixed. A seek
    // of 0 with origin 2 just asks for the position.
    EXPECT_EQ(s.seek(0, 2), 10);         // while 4,086 bytes are buffered
    EXPECT_EQ(readByte(s), bytes[10]);

    struct Step {
        long long offset;
        int origin;
        // The steps form a chain, each starting where the one before ended. The byte read above
        // left the position at 11, so the first step of +100 expects 111. Inserting or reordering
        // steps changes the relative expectations after them.
        long long expected;              // the position afterwards
    } steps[] = {
        {100, 2, 111},                   // forward inside the buffer
        {-50, 2, 61},                    // backward inside the last refill
        {-61, 2, 0},                     // back to the first byte of the refill
        {5000, 2, 5000},                 // beyond the buffer
        {-1000, 2, 4000},                // before the refill that holds 5000
        {-10, 1, 9990},                  // from the end
        {123, 0, 123},
        {0, 2, 123},
        {-1, 0, 123},                    // a failed seek leaves the position
        {5, 7, 123},                     // an unknown origin does not move
        {12000, 0, 12000},               // past the end is allowed
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        EXPECT_EQ(s.seek(step.offset, step.origin), step.expected);
        EXPECT_EQ(s.seek(0, 2), step.expected);
        if (step.expected < 10000) {
            EXPECT_EQ(readByte(s), bytes[static_cast<size_t>(step.expected)]);
            // Takes back the byte just read, so the next step starts from the expected position
            // and not one beyond it.
            s.seek(-1, 2);
        } else {
            EXPECT_EQ(readByte(s), -1);
        }
    }
}

TEST_F(DataStreamTest, OffsetsBeyondFourGigabytes)
{
    const std::string p = path("big.bin");
    // 5 << 30 is 5,368,709,120, more than 32 bits can hold. The LL suffix is needed, since the
    // shift would otherwise be done in int and overflow.
    const long long big = 5LL << 30;
    {
        const int fd = ::open(p.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, big), 0);   // sparse
        ASSERT_EQ(pwrite(fd, "Z", 1, big - 1), 1);
        ::close(fd);
    }
    FormatStreamIo s(spec(p), false);
    EXPECT_EQ(s.seek(0, 1), big);
    EXPECT_EQ(s.seek(big - 1, 0), big - 1);
    EXPECT_EQ(readByte(s), 'Z');
    // Reading Z left the position at big, so moving back by big - 2 lands on 2. The distance
    // itself does not fit 32 bits either.
    EXPECT_EQ(s.seek(-(big - 2), 2), 2);
}

TEST_F(DataStreamTest, WritingTruncatesAndWritesEveryByte)
{
    std::vector<unsigned char> bytes;
    const std::string p = patternFile("w.bin", 100, bytes);
    {
        FormatStreamIo s(spec(p), true);
        EXPECT_TRUE(s.write(5, "hello"));
        // A write of zero bytes succeeds even with a null pointer and leaves the position alone,
        // as the 5 below confirms.
        EXPECT_TRUE(s.write(0, nullptr));
        int got = 0;
        unsigned char b;
        s.read(1, &b, got);              // not while writing
        EXPECT_EQ(got, -1);
        EXPECT_FALSE(s.rewind());
        EXPECT_EQ(s.seek(0, 2), 5);
    }
    EXPECT_EQ(fileSize(p), 5);           // nothing of the old content remains
    FormatStreamIo r(spec(p), false);
    char text[6] = {};
    int got = 0;
    r.read(5, text, got);
    EXPECT_STREQ(text, "hello");

    FormatStreamIo fresh(spec(path("new.bin")), true);   // a missing file is created
    EXPECT_TRUE(fresh.write(3, "abc"));
    // The file is closed before its size is taken, so the check does not depend on bytes that
    // might still be held in the stream.
    fresh.close();
    EXPECT_EQ(fileSize(path("new.bin")), 3);
    EXPECT_FALSE(fresh.write(1, "x"));   // closed
}

TEST_F(DataStreamTest, OpeningRules)
{
    std::vector<unsigned char> a, b;
    const std::string first = patternFile("a.bin", 10, a);
    const std::string second = patternFile("b.bin", 20, b);
    FormatStreamIo s(spec(first), false);
    s.openFile(spec(second), false);     // already open: nothing happens
    EXPECT_EQ(s.seek(0, 1), 10);
    EXPECT_TRUE(s.open(1));
    EXPECT_FALSE(s.open(2));             // never switched without closing
    s.close();
    EXPECT_FALSE(s.open(1));             // no file any more
    s.openFile(spec(second), false);
    EXPECT_EQ(s.seek(0, 1), 20);

    FormatStreamIo closed;
    EXPECT_FALSE(closed.open(1));
    EXPECT_EQ(closed.seek(0, 0), -1);

    for (const std::string& bad : {path("missing.bin"), std::string(), path("no/such/dir.bin")}) {
        try {
            // The flag is true just for the path in a missing directory, which is opened for
            // writing. The other two are opened for reading, since writing would create
            // missing.bin.
            FormatStreamIo failing(spec(bad), bad.find("dir.bin") != std::string::npos);
            ADD_FAILURE() << "opened " << bad;
        } catch (IMBRAException* e) {
            EXPECT_STREQ(reinterpret_cast<const char*>(e->message().data()), "Bad File name. Cannot open file.");
            delete e;
        }
    }
}

TEST_F(DataStreamTest, DescriptorZeroIsAValidFile)
{
    std::vector<unsigned char> bytes;
    const std::string p = patternFile("zero.bin", 16, bytes);
    // Keeps a duplicate of standard input so that descriptor 0 can be freed for the test and put
    // back afterwards.
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    {
        FormatStreamIo s(spec(p), false);   // takes the lowest free descriptor: 0
        EXPECT_EQ(readByte(s), bytes[0]);
    }
    // Comes after the inner block, when the stream is gone. A stream that still owned descriptor 0
    // could otherwise close the restored standard input.
    dup2(savedStdin, 0);
    ::close(savedStdin);
}

TEST_F(DataStreamTest, CreationProbeLeavesNothingBehind)
{
    std::vector<unsigned char> bytes;
    const std::string existing = patternFile("exists.bin", 33, bytes);
    EXPECT_FALSE(FormatStreamIo::canCreateFile(spec(existing)));
    EXPECT_EQ(fileSize(existing), 33);
    const std::string fresh = path("fresh.bin");
    EXPECT_TRUE(FormatStreamIo::canCreateFile(spec(fresh)));
    // The probe answers yes without leaving the file: -1 is the helper's value for a missing one.
    EXPECT_EQ(fileSize(fresh), -1);
    EXPECT_FALSE(FormatStreamIo::canCreateFile(spec(path("no/such/dir.bin"))));
    EXPECT_FALSE(FormatStreamIo::canCreateFile(FileSpecifier()));
}
