// The kit's file stream over a whole file and over a byte range of one, the
// form a code stream inside a container file is read through.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwJPCIOStream.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/ScratchFolder.h"

using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

// Reads a file of known bytes back through CEcwJPCFileIOStream, first whole and then as a range,
// and checks positions, sizes and errors. SetUp writes the bytes that counting() makes and keeps
// them in bytes_, so what the stream returns can be compared by offset. The value of a byte
// depends on its position in a way that does not simply repeat every 256 bytes: byte 0 is 0 and
// byte 256 is 1, so a read from the wrong place is noticed.
std::vector<uint8_t> counting(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

class Jp2StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.made());
        folder_ = scratch_.path();
        bytes_ = counting(300000);
        path_ = folder_ + "/data.bin";
        writeBytes(path_, bytes_);
    }

    // Byte by byte, so the path of the scratch folder has to be plain ASCII.
    std::u16string path() const { return std::u16string(path_.begin(), path_.end()); }

    ScratchFolder scratch_;
    std::string folder_, path_;
    std::vector<uint8_t> bytes_;
};

TEST_F(Jp2StreamTest, ReadsAWholeFileThroughItsBuffer)
{
    CEcwJPCFileIOStream stream;
    ASSERT_TRUE(stream.open(path()));
    EXPECT_EQ(stream.size(), int64_t(bytes_.size()));
    // Small reads across buffer edges, then one large read past the buffer.
    std::vector<uint8_t> read;
    uint8_t chunk[1000];
    // 777 divides no power of two, so reads straddle the buffer's edges. The loop ends after 181
    // reads with 140,637 bytes.
    while (read.size() < 140000) {
        ASSERT_EQ(stream.read(chunk, 777), 777u);
        read.insert(read.end(), chunk, chunk + 777);
    }
    std::vector<uint8_t> rest(bytes_.size());
    // Asks for 300,000 bytes with 159,363 left: a read that meets the end returns what there is,
    // and this is not recorded as an error.
    const uint64_t got = stream.read(rest.data(), rest.size());
    EXPECT_EQ(got, bytes_.size() - read.size());
    read.insert(read.end(), rest.begin(), rest.begin() + long(got));
    EXPECT_EQ(read, bytes_);
    EXPECT_EQ(stream.read(chunk, 1), 0u);
    EXPECT_EQ(stream.error(), 0);
    EXPECT_FALSE(stream.write(chunk, 1));
}

TEST_F(Jp2StreamTest, ARangeReadsAsAFileOfItsOwn)
{
    const int64_t offset = 100000, length = 50000;
    CEcwJPCFileIOStream stream;
    ASSERT_TRUE(stream.openRange(path(), offset, length));
    EXPECT_EQ(stream.size(), length);
    EXPECT_EQ(stream.tell(), 0);
    uint8_t first[4];
    ASSERT_EQ(stream.read(first, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4),
              std::vector<uint8_t>(bytes_.begin() + offset, bytes_.begin() + offset + 4));

    // Seeks are relative to the range; reads end at its end.
    ASSERT_TRUE(stream.seek(-10, CEcwJPCIOStream::FromEnd));
    EXPECT_EQ(stream.tell(), length - 10);
    uint8_t tail[64];
    // Ten bytes remain in the range although the file goes on for 150,000 more. The last of them
    // is byte 149,999 of the file.
    EXPECT_EQ(stream.read(tail, sizeof tail), 10u);
    EXPECT_EQ(tail[9], bytes_[size_t(offset + length - 1)]);
    ASSERT_TRUE(stream.seek(1000, CEcwJPCIOStream::FromStart));
    ASSERT_TRUE(stream.seek(-400, CEcwJPCIOStream::FromCurrent));
    ASSERT_EQ(stream.read(tail, 1), 1u);
    // 1000 less 400 is position 600 of the range, byte 100,600 of the file.
    EXPECT_EQ(tail[0], bytes_[size_t(offset + 600)]);

    // Outside the range: refused, the position kept, the error recorded until a seek succeeds.
    EXPECT_FALSE(stream.seek(length + 1, CEcwJPCIOStream::FromStart));
    EXPECT_EQ(stream.error(), EcwFileReadError);
    // Position 600 plus the one byte read there; the refused seek did not move it.
    EXPECT_EQ(stream.tell(), 601);
    EXPECT_FALSE(stream.seek(-1, CEcwJPCIOStream::FromStart));
    // The end itself is a valid position, one past the last byte, and a read there gives nothing.
    EXPECT_TRUE(stream.seek(length, CEcwJPCIOStream::FromStart));
    EXPECT_EQ(stream.error(), 0);
    EXPECT_EQ(stream.read(tail, 1), 0u);
}

TEST_F(Jp2StreamTest, RefusesRangesTheFileDoesNotHold)
{
    CEcwJPCFileIOStream stream;
    // Starts at 299,990 and would end at 300,001, one byte past the file.
    EXPECT_FALSE(stream.openRange(path(), int64_t(bytes_.size()) - 10, 11));
    EXPECT_FALSE(stream.openRange(path(), -1, 10));
    EXPECT_FALSE(stream.openRange(path(), 0, -1));
    // An empty range at the very end is accepted, as it reaches no byte the file lacks.
    EXPECT_TRUE(stream.openRange(path(), int64_t(bytes_.size()), 0));
    EXPECT_EQ(stream.size(), 0);
    const std::string missing = folder_ + "/missing.bin";
    EXPECT_FALSE(stream.open(std::u16string(missing.begin(), missing.end())));
    // A folder is refused like a missing file.
    EXPECT_FALSE(stream.open(std::u16string(folder_.begin(), folder_.end())));
    uint8_t byte;
    // The failed opens also ended the empty range opened before them: seeking to 0 would succeed
    // in that range, as its start is its end, but is refused below.
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_FALSE(stream.seek(0, CEcwJPCIOStream::FromStart));
}

} // namespace
