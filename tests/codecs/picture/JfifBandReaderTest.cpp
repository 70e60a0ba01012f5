// Band readers of JPEG frames: the rows libjpeg decodes, three bytes an RGB
// pixel when packed, the same pixels as the frame's own rows otherwise;
// rows asked for again start the file over; no readers for layouts that
// hold the whole image (progressive) or have no RGB or grey rows (CMYK);
// a file that fails while its rows are decoded throws, while the frame's
// rows left before the damage (a writer took the bands) stop without it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowBands.h"
#include "tests/codecs/picture/JfifTestSupport.h"

using namespace Imbra;
using namespace JfifTesting;

namespace {

class JfifBandReaderTest : public JfifTest {
protected:
    JfifFormatCodec codec;

    // The frame of the file, and its offer of band readers.
    struct Opened {
        std::unique_ptr<ReadImageFileInterface> file;
        std::unique_ptr<ReadImageFileFrameInterface> frame;
        RowBandSourceInterface* bands = nullptr;
    };
    Opened open(const std::string& name, const Bytes& bytes)
    {
        Opened opened;
        opened.file.reset(codec.newReadImageFile(fileSpec(fixture(name, bytes))));
        opened.frame.reset(opened.file->newFrame(0));
        opened.bands = dynamic_cast<RowBandSourceInterface*>(opened.frame.get());
        return opened;
    }
};

// The rows first .. first + count - 1 of the reader, bytesEach a row, as one block.
Bytes bandRows(RowBandReaderInterface& reader, int first, int count, bool packed, size_t bytesEach)
{
    Bytes block;
    int expectedRow = first;
    EXPECT_TRUE(reader.readRows(first, count, packed, [&](int row, const unsigned char* pixels) {
        EXPECT_EQ(row, expectedRow++);
        block.insert(block.end(), pixels, pixels + bytesEach);
    }));
    return block;
}

} // namespace

TEST_F(JfifBandReaderTest, ReadersDeliverTheFramesRowsInEitherLayout)
{
    JpegLayout colour, grey, subsampled;
    colour.width = grey.width = subsampled.width = 53;
    colour.height = grey.height = subsampled.height = 41;
    grey.input = JCS_GRAYSCALE;
    subsampled.lumaH = 2;
    subsampled.lumaV = 1;
    for (const JpegLayout& layout : {colour, grey, subsampled}) {
        SCOPED_TRACE(layout.input == JCS_GRAYSCALE ? "grey" : layout.lumaV == 1 ? "2 x 1 sampling" : "RGB");
        Opened opened = open("band.jpg", writeJpeg(layout));
        ASSERT_NE(opened.bands, nullptr);
        ASSERT_EQ(opened.bands->bandUnitRows(), layout.height);
        EXPECT_GT(opened.bands->bandReaderBytes(), 0);
        const Bytes rows = readAllRows(opened.frame.get());
        const size_t pixels = size_t(layout.width) * layout.height;
        std::unique_ptr<RowBandReaderInterface> reader(opened.bands->newBandReader());
        ASSERT_NE(reader, nullptr);
        if (layout.input == JCS_GRAYSCALE) {
            EXPECT_EQ(bandRows(*reader, 0, layout.height, true, size_t(layout.width)), rows);
            continue;
        }
        // Unpacked in two calls, as the frame's rows; packed, their first
        // three bytes. Rows asked for again start the file over.
        Bytes unpacked = bandRows(*reader, 0, 17, false, size_t(layout.width) * 4);
        const Bytes rest = bandRows(*reader, 17, layout.height - 17, false, size_t(layout.width) * 4);
        unpacked.insert(unpacked.end(), rest.begin(), rest.end());
        EXPECT_EQ(unpacked, rows);
        Bytes expectedPacked;
        for (size_t p = 0; p < pixels; ++p)
            expectedPacked.insert(expectedPacked.end(), rows.begin() + 4 * p, rows.begin() + 4 * p + 3);
        const size_t packedRow = size_t(layout.width) * 3;
        EXPECT_EQ(bandRows(*reader, 0, layout.height, true, packedRow), expectedPacked);
        EXPECT_EQ(bandRows(*reader, 30, 5, true, packedRow),
                  Bytes(expectedPacked.begin() + 30 * packedRow, expectedPacked.begin() + 35 * packedRow));
    }
}

TEST_F(JfifBandReaderTest, LayoutsThatHoldTheWholeImageOrHaveNoRgbRowsOfferNoReaders)
{
    JpegLayout progressive, cmyk;
    progressive.progressive = true;
    cmyk.input = JCS_CMYK;
    for (const JpegLayout& layout : {progressive, cmyk}) {
        SCOPED_TRACE(layout.progressive ? "progressive" : "CMYK");
        Opened opened = open("none.jpg", writeJpeg(layout));
        ASSERT_NE(opened.bands, nullptr);
        EXPECT_EQ(opened.bands->bandUnitRows(), 0);
        EXPECT_EQ(opened.bands->newBandReader(), nullptr);
    }
}

TEST_F(JfifBandReaderTest, AFileThatFailsInItsRowsThrowsWhereTheyAreDecoded)
{
    JpegLayout layout;
    layout.width = 64;
    layout.height = 256;
    Bytes bytes = writeJpeg(layout);
    // A marker libjpeg does not know inside the entropy-coded data.
    const size_t scan = std::string(bytes.begin(), bytes.end()).rfind("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    for (size_t at = scan + 400; at < bytes.size() - 2; at += 40) {
        bytes[at] = 0xFF;
        bytes[at + 1] = 0xC9;
    }
    Opened opened = open("damaged.jpg", bytes);
    ASSERT_NE(opened.bands, nullptr);
    std::unique_ptr<RowBandReaderInterface> reader(opened.bands->newBandReader());
    ASSERT_NE(reader, nullptr);
    bool thrown = false;
    try {
        reader->readRows(0, layout.height, true, [](int, const unsigned char*) {});
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        EXPECT_NE(dynamic_cast<FormatCodecException*>(e), nullptr);
        thrown = true;
    }
    EXPECT_TRUE(thrown);

    // The frame's own rows, left after the first few, are not decoded to the end.
    std::unique_ptr<RowIteratorInterface> rows(opened.frame->newRowIterator());
    ASSERT_NE(rows, nullptr);
    DataBuffer row(rows->rowBytes());
    rows->firstRow();
    rows->getRow(row);
    rows->nextRow();
    EXPECT_NO_THROW(rows->finish());
}
