#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "tests/codecs/picture/JfifTestSupport.h"

using namespace Imbra;
using namespace JfifTesting;

namespace {

class JfifDamageTest : public JfifTest {
protected:
    JfifFormatCodec codec;

    // Probes and reads the whole file; true when every step ran without a
    // library exception, false when one was thrown (and deleted).
    bool readsCleanly(const Bytes& bytes, int maximumRows = -1)
    {
        const std::string file = fixture("damaged.jpg", bytes);
        try {
            codec.isDecodableFile(fileSpec(file), nullptr);
            std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file)));
            std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
            std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
            if (!it)
                return true;
            DataBuffer row(std::max(1, it->rowBytes()));
            it->firstRow();
            const int rows = maximumRows < 0 ? it->numberOfRows() : std::min(maximumRows, it->numberOfRows());
            for (int r = 0; r < rows; ++r) {
                it->getRow(row);
                it->nextRow();
            }
            if (maximumRows < 0)
                it->finish();
            return true;
        } catch (FormatCodecException* e) {
            ExceptionGuard guard(e);
            EXPECT_EQ(utf8Text(e->message()), "Corrupt image file");
            return false;
        }
    }
};

// Sets the image size in the frame header (any SOF marker).
Bytes withFrameSize(Bytes bytes, int width, int height)
{
    for (size_t p = 2; p + 9 < bytes.size(); ++p)
        if (bytes[p] == 0xFF && (bytes[p + 1] == 0xC0 || bytes[p + 1] == 0xC2)) {
            bytes[p + 5] = static_cast<unsigned char>(height >> 8);
            bytes[p + 6] = static_cast<unsigned char>(height);
            bytes[p + 7] = static_cast<unsigned char>(width >> 8);
            bytes[p + 8] = static_cast<unsigned char>(width);
            break;
        }
    return bytes;
}

// Every cut and every overwritten byte is either read or refused with the
// library's exception, never a crash (the sanitizers watch the memory).
TEST_F(JfifDamageTest, CutAndOverwrittenFilesAreReadOrRefused)
{
    JpegLayout baseline;
    baseline.width = 24;
    baseline.height = 18;
    baseline.comments = {"note"};
    JpegLayout progressive = baseline;
    progressive.progressive = true;
    JpegLayout cmyk = baseline;
    cmyk.input = JCS_CMYK;
    JpegLayout restarts = baseline;
    restarts.restartRows = 1;
    for (const JpegLayout& layout : {baseline, progressive, cmyk, restarts}) {
        const Bytes good = writeJpeg(layout);
        ASSERT_TRUE(readsCleanly(good));
        for (size_t length = 0; length < good.size(); length += 7)
            readsCleanly(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
        for (size_t p = 2; p < good.size(); p += 3)
            for (unsigned char value : {0x00, 0xFF, 0x7F}) {
                Bytes bad = good;
                bad[p] = value;
                readsCleanly(bad);
            }
    }
}

// A frame header claiming a huge progressive image would need gigabytes of
// coefficients: refused instead of allocated.
TEST_F(JfifDamageTest, HugeProgressiveImagesAreRefused)
{
    JpegLayout layout;
    layout.progressive = true;
    EXPECT_FALSE(readsCleanly(withFrameSize(writeJpeg(layout), 60000, 60000)));
}

// One bit of a scan makes at most an 8 x 8 block: an image beyond 512
// pixels a byte of the file is refused before libjpeg makes up its rows; a
// wide one within that reads a few rows at a time.
TEST_F(JfifDamageTest, ImagesBeyondWhatTheDataCanCodeAreRefused)
{
    JpegLayout layout;
    const Bytes small = writeJpeg(layout);
    EXPECT_FALSE(readsCleanly(withFrameSize(small, 60000, 60000), 3));
    const int rows = static_cast<int>(small.size() * 512 / 60000);
    ASSERT_GT(rows, 0);
    EXPECT_TRUE(readsCleanly(withFrameSize(small, 60000, rows), 3));
}

} // namespace
