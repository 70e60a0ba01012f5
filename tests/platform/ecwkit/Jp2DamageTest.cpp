// Damaged JPEG 2000 data: truncated and byte-flipped JP2 files and code
// streams either fail to open or fail their line reads; nothing crashes or
// reads out of bounds (run under the sanitizers), and a file that opens
// never delivers a line past a failure.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwFile.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/ScratchFolder.h"

using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

class Jp2DamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveOpenJpegTools())
            GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
        ASSERT_TRUE(scratch_.made());
        folder_ = scratch_.path();
    }

    // Opens the bytes and reads every line of a full view: the status of the
    // open, and of the first line read that failed (0 when all were read).
    std::pair<int, int> readAll(const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder_ + "/damaged";
        writeBytes(path, bytes);
        CEcwFile view;
        const int opened = view.open(std::u16string(path.begin(), path.end()));
        if (opened != EcwSuccess)
            return {opened, 0};
        const EcwFileInfo& info = *view.fileInfo();
        std::vector<uint32_t> bands;
        for (uint32_t b = 0; b < info.bands && b < 4; ++b)
            bands.push_back(b);
        const int set = view.setView(uint32_t(bands.size()), bands.data(), info.width, info.height, 0, 0,
                                     info.width - 1, info.height - 1);
        if (set != EcwSuccess)
            return {opened, set};
        std::vector<std::vector<uint8_t>> lines(bands.size(), std::vector<uint8_t>(info.width));
        std::vector<uint8_t*> pointers;
        for (auto& line : lines)
            pointers.push_back(line.data());
        for (uint32_t y = 0; y < info.height; ++y) {
            const int status = view.readLineBands(pointers.data());
            if (status != EcwSuccess)
                return {opened, status};
        }
        return {opened, 0};
    }

    ScratchFolder scratch_;
    std::string folder_;
};

TEST_F(Jp2DamageTest, TruncatedFilesFailCleanly)
{
    for (const char* options : {"", "-t 32,32", "-I -r 8"}) {
        for (const char* extension : {".jp2", ".j2k"}) {
            const std::string file = folder_ + "/whole" + extension;
            ASSERT_TRUE(opjCompress(testPattern(96, 80, 3), folder_, file, options));
            const std::vector<uint8_t> whole = readBytes(file);
            EXPECT_EQ(readAll(whole), std::make_pair(0, 0)) << options << extension;
            for (size_t length : {size_t(0), size_t(3), size_t(12), size_t(40), size_t(90), whole.size() / 3,
                                  whole.size() / 2, whole.size() - 40, whole.size() - 2}) {
                const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
                const std::pair<int, int> result = readAll(cut);
                EXPECT_TRUE(result.first != EcwSuccess || result.second != EcwSuccess)
                    << options << extension << " cut to " << length << " bytes reads as whole";
            }
        }
    }
}

TEST_F(Jp2DamageTest, EveryPrefixOfASmallFileFailsCleanly)
{
    for (const char* extension : {".jp2", ".j2k"}) {
        const std::string file = folder_ + "/small" + extension;
        ASSERT_TRUE(opjCompress(testPattern(13, 6, 3), folder_, file, "-n 2"));
        const Bytes whole = readBytes(file);
        for (size_t length = 0; length + 2 < whole.size(); ++length) {
            const std::pair<int, int> result = readAll(Bytes(whole.begin(), whole.begin() + long(length)));
            EXPECT_TRUE(result.first != EcwSuccess || result.second != EcwSuccess) << extension << " " << length;
        }
    }
}

// A header that claims tiles of a few pixels over a tall image, far more
// tiles than the stream has bytes for, is refused before OpenJPEG makes its
// state for each of them; a stream of many real tiles opens.
TEST_F(Jp2DamageTest, TileCountsBeyondTheStreamAreRefused)
{
    const auto sizeSegment = [](const Bytes& bytes) {
        for (size_t at = 0; at + 1 < bytes.size(); ++at)
            if (bytes[at] == 0xFF && bytes[at + 1] == 0x4F && at + 40 <= bytes.size() && bytes[at + 3] == 0x51)
                return at;
        return bytes.size();
    };
    const auto put32 = [](Bytes& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    };
    for (const char* extension : {".jp2", ".j2k"}) {
        const std::string file = folder_ + "/tiles" + extension;
        ASSERT_TRUE(opjCompress(testPattern(64, 64, 1), folder_, file, "-t 4,4 -n 2"));
        const Bytes many = readBytes(file);
        EXPECT_EQ(readAll(many), std::make_pair(0, 0)) << extension << ": 256 tiles of their own";

        Bytes claimed = many;
        const size_t siz = sizeSegment(claimed);
        ASSERT_LT(siz, claimed.size()) << extension;
        put32(claimed, siz + 12, 1 << 24); // 2^22 rows of 16 tiles
        EXPECT_EQ(readAll(claimed).first, EcwHeaderUnreadable) << extension;
    }
}

TEST_F(Jp2DamageTest, FlippedBytesNeverCrash)
{
    for (const char* extension : {".jp2", ".j2k"}) {
        const std::string file = folder_ + "/whole" + extension;
        ASSERT_TRUE(opjCompress(testPattern(64, 48, 3), folder_, file, "-t 32,24 -n 4"));
        const std::vector<uint8_t> whole = readBytes(file);
        // Every byte of the headers, then a sample of the rest, each set to
        // values that make lengths, counts and markers absurd.
        for (size_t at = 0; at < whole.size(); at += at < 200 ? 1 : 37) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(whole[at] ^ 0x80)}) {
                std::vector<uint8_t> damaged = whole;
                damaged[at] = value;
                readAll(damaged);
            }
        }
    }
}

} // namespace
