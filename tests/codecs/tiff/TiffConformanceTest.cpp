// libtiff's own test images: each reads as its reference shows or is refused
// cleanly; loops of directories end.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "tests/codecs/tiff/TiffTestSupport.h"
#include "tests/support/PnmImage.h"
#include "tests/support/TestSuites.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

// Runs the codec over the libtiff image suite on disk, in two tests that share the suite path and
// the session fixture's codec. The first offers every TIFF name to detection, then drains the rows
// of the frames it can select and counts the files that finish without an exception. The second
// holds decoded samples to PNM references, byte for byte.
const std::string kSuite = testSuitePath("libtiff-images");

std::vector<std::string> suiteFiles() { return fileNamesIn(kSuite, {".tif", ".tiff"}); }

class TiffConformanceTest : public TiffSessionTest {};

TEST_F(TiffConformanceTest, everyFileReadsOrIsRefusedCleanly)
{
    LUMORA_SKIP_WITHOUT_SUITE(kSuite);
    const auto names = suiteFiles();
    int read = 0;
    for (const std::string& name : names) {
        const FileSpecifier file = fileSpec(kSuite + "/" + name);
        if (codec().isDecodableFile(file, nullptr) != ImageFormatCodec::Decodable)
            continue;
        // Detection may accept a file whose reading still throws. An IMBRAException here counts as
        // a refusal, so the file merely goes uncounted; an exception of another type passes this
        // handler and fails the test.
        try {
            FileReadDescriptor descriptor(file, &codec());
            for (int frame = 0; frame < descriptor.numberOfFrames(); ++frame) {
                if (!descriptor.selectFrame(frame))
                    continue;
                std::unique_ptr<RowProviderInterface> rows(descriptor.newRowProvider());
                if (!rows)
                    continue;
                DataBuffer row(rows->rowBytes());
                while (rows->rowsRemaining() > 0)
                    rows->getNextRow(row);
                std::unique_ptr<FormatCodecPropertySetIterator> properties(descriptor.newPropertySetIterator());
            }
            ++read;
        } catch (IMBRAException* e) {
            delete e;
        }
    }
    // A floor on the count, so that a codec refusing the whole suite cannot pass: 10 files read
    // fails, 11 passes.
    EXPECT_GT(read, 10);
}

// Files with a PNM reference decode to the reference's pixels.
TEST_F(TiffConformanceTest, filesMatchTheirReferences)
{
    struct Case {
        const char* tiff;
        const char* reference;
    } cases[] = {
        {"minisblack-1c-8b.tiff", "minisblack-1c-8b.pgm"},
        {"rgb-3c-8b.tiff", "rgb-3c-8b.ppm"},
    };
    LUMORA_SKIP_WITHOUT_SUITE(kSuite);
    for (const Case& c : cases) {
        const PnmImage reference = readPnm(kSuite + "/" + c.reference);
        if (!reference || reference.maximum != 255)
            GTEST_SKIP() << "no reference " << c.reference;
        const int width = reference.width, height = reference.height, channels = reference.channels;
        const std::vector<uint8_t>& expected = reference.samples;
        FileReadDescriptor descriptor(fileSpec(kSuite + "/" + c.tiff), &codec());
        // Grey rows hold one byte a pixel, colour rows four, and the fourth is not compared. Green
        // (s = 1) of pixel 2 in row 0 is row byte 2 * 4 + 1 = 9, against reference sample 2 * 3 +
        // 1 = 7.
        const int pixelBytes = channels == 1 ? 1 : 4;
        const auto rows = readRows(descriptor, width * pixelBytes);
        ASSERT_EQ(rows.size(), static_cast<size_t>(height)) << c.tiff;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < channels; ++s)
                    ASSERT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x * pixelBytes + s)],
                              expected[static_cast<size_t>((y * width + x) * channels + s)])
                        << c.tiff << " at " << x << "," << y;
    }
}

} // namespace
