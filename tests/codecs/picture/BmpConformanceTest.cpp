/*
 * Runs the BMP codec over the bmpsuite folders and checks the outcome by folder. Files in g must
 * match reference pixels, which netpbm makes or, for a few files, the suite's own PNGs supply.
 * Files in b, q and x are probed and then read, and a table entry, where there is one, fixes the
 * answer. To compare pixels, the delivered rows are first put in top-down order and turned into
 * red, green and blue according to the frame's data model. Without the suite the tests are
 * skipped, and the pixel comparison also needs the netpbm tools.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/BmpTestSupport.h"
#include "tests/support/TestSuites.h"

using namespace Imbra;
using namespace BmpTesting;

namespace {

// Set during static initialization, before main, so it cannot depend on anything the tests set up.
const std::string kSuite = testSuitePath("bmpsuite");

std::vector<std::string> suiteFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (const std::string& name : fileNamesIn(kSuite + "/" + folder, {".bmp"}))
        files.push_back(kSuite + "/" + folder + "/" + name);
    return files;
}

// The number of pixels whose colour differs from the reference; 16-bit
// pixels are compared at their own precision.
int mismatches(ReadImageFileFrameInterface* frame, const RgbPicture& reference)
{
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    // A wrong size or row count gives -1, which fails the test's comparison with 0 and cannot be
    // mistaken for a count of wrong pixels.
    if (rows != reference.height || columns != reference.width)
        return -1;
    std::vector<Bytes> delivered = readRows(*frame);
    if (int(delivered.size()) != rows)
        return -1;
    // The reference is indexed from the top row down, so a bottom-first frame is turned over
    // before the rows are paired.
    if (frame->orientation() == ReadImageFileFrameInterface::BottomLeft)
        std::reverse(delivered.begin(), delivered.end());
    Bytes palette(size_t(frame->paletteSize()) * 3);
    frame->getPalette(frame->paletteSize(), palette.data());
    // One-bit rows arrive inverted unless the palette is exactly white then black, so the bit is
    // flipped back before it is used as an index. With black then white, a stored 1 arrives as 0,
    // is flipped to 1 and looks up white. The six bytes are two entries of three.
    const bool invert = !(palette.size() == 6 && palette[0] == 255 && palette[1] == 255 && palette[2] == 255
                          && palette[3] == 0 && palette[4] == 0 && palette[5] == 0);
    int wrong = 0;
    for (int r = 0; r < rows; ++r) {
        const unsigned char* row = delivered[r].data();
        for (int c = 0; c < columns; ++c) {
            const unsigned char* want = reference.pixels.data() + 3 * (size_t(r) * columns + c);
            int got[3] = {0, 0, 0};
            int expected[3] = {want[0], want[1], want[2]};
            switch (frame->dataModelType()) {
            case DataModel::KindBitonal: {
                const int bit = (row[c / 8] >> (7 - c % 8)) & 1;
                const int index = invert ? !bit : bit;
                for (int k = 0; k < 3; ++k)
                    got[k] = palette[3 * index + k];
                break;
            }
            case DataModel::KindGray:
                got[0] = got[1] = got[2] = row[c];
                break;
            case DataModel::KindPalette:
                // An index past the palette counts as a wrong pixel and must not be looked up. The
                // continue belongs to the column loop, so the comparison below is skipped and the
                // pixel is counted once.
                if (row[c] >= frame->paletteSize()) {
                    ++wrong;
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    got[k] = palette[3 * row[c] + k];
                break;
            case DataModel::KindRgb5: {
                const int p = row[2 * c] | row[2 * c + 1] << 8;
                // Packing 2 means five, six and five bits; otherwise there are five of each and
                // the top bit is masked off. The reference is cut to the same widths, so 255
                // becomes 31, or 63 for a six-bit green.
                const bool sixFiveSix = frame->packing() == 2;
                got[0] = sixFiveSix ? (p >> 11) & 31 : (p >> 10) & 31;
                got[1] = sixFiveSix ? (p >> 5) & 63 : (p >> 5) & 31;
                got[2] = p & 31;
                expected[0] >>= 3;
                expected[1] >>= sixFiveSix ? 2 : 3;
                expected[2] >>= 3;
                break;
            }
            default:
                for (int k = 0; k < 3; ++k)
                    got[k] = row[4 * c + k];
                break;
            }
            if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2])
                ++wrong;
        }
    }
    return wrong;
}

// Opens and reads every row of the file; the library's exceptions are
// refusals. False when a frame was refused.
bool readsWithoutCrash(const BmpFormatCodec& codec, const std::string& file)
{
    try {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file)));
        if (!read)
            return false;
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        if (!frame)
            return false;
        readRows(*frame);
        return true;
    } catch (IMBRAException* e) {
        // The library throws pointers, so the handler owns the object and has to delete it.
        // Exceptions of other types pass through and fail the test.
        delete e;
        return false;
    }
}

class BmpConformanceTest : public BmpTest {
protected:
    BmpFormatCodec codec_;
};

TEST_F(BmpConformanceTest, GoodFilesDecodeToTheReferencePixels)
{
    LUMORA_SKIP_WITHOUT_SUITE(kSuite);
    if (!haveTool("bmptopnm") || !haveTool("pngtopnm"))
        GTEST_SKIP() << "netpbm, which makes the references, is not installed";
    const std::vector<std::string> files = suiteFiles("g");
    // Without this an empty folder would pass with nothing compared.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
        // netpbm's BMP converter ignores bit-field masks that follow a
        // 40-byte header; those files are held against the suite's own PNGs.
        const std::map<std::string, std::string> suitePictures = {
            {"rgb16-565.bmp", "rgb16-565.png"}, {"rgb16-565pal.bmp", "rgb16-565.png"}, {"rgb32bf.bmp", "rgb24.png"}};
        const auto picture = suitePictures.find(std::filesystem::path(file).filename().string());
        RgbPicture reference;
        if (picture != suitePictures.end())
            ASSERT_TRUE(referenceOf("pngtopnm", kSuite + "/html/" + picture->second, reference));
        else
            ASSERT_TRUE(referenceOf("bmptopnm", file, reference));
        std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
        ASSERT_TRUE(read);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_TRUE(frame);
        EXPECT_EQ(mismatches(frame.get(), reference), 0);
    }
}

TEST_F(BmpConformanceTest, BadAndQuestionableFilesAreReadOrRefusedCleanly)
{
    LUMORA_SKIP_WITHOUT_SUITE(kSuite);
    // Answers that the headers decide; every other file may go either way.
    const std::map<std::string, int> detection = {
        {"b/reallybig.bmp", ImageFormatCodec::DamagedFile}, {"b/shortfile.bmp", ImageFormatCodec::DamagedFile},
        {"q/rgb24jpeg.bmp", ImageFormatCodec::NotDecodable}, {"q/rgb24png.bmp", ImageFormatCodec::NotDecodable},
        {"q/rgba32abf.bmp", ImageFormatCodec::NotDecodable}, {"q/rgb24rle24.bmp", ImageFormatCodec::NotDecodable},
        {"x/ba-bm.bmp", ImageFormatCodec::NotThisFormat},
    };
    // Detection and reading are separate decisions: b/shortfile.bmp is reported as damaged above,
    // yet its frame still opens and its rows are read.
    const std::map<std::string, bool> readable = {
        {"b/reallybig.bmp", false}, {"b/badwidth.bmp", false}, {"b/shortfile.bmp", true}, {"b/badrle.bmp", true},
        {"b/badpalettesize.bmp", true},
    };
    for (const char* folder : {"b", "q", "x"}) {
        for (const std::string& file : suiteFiles(folder)) {
            SCOPED_TRACE(file);
            const std::string name = std::string(folder) + "/" + std::filesystem::path(file).filename().string();
            const int answer = codec_.isDecodableFile(fileSpec(file), nullptr);
            const auto d = detection.find(name);
            if (d != detection.end()) {
                EXPECT_EQ(answer, d->second);
            }
            // Files answered as damaged or not decodable are still read, since a caller may open
            // them without asking first. For those absent from the readable table, getting through
            // the call is the whole check.
            if (answer == ImageFormatCodec::NotThisFormat)
                continue;
            const bool read = readsWithoutCrash(codec_, file);
            const auto r = readable.find(name);
            if (r != readable.end()) {
                EXPECT_EQ(read, r->second);
            }
        }
    }
}

} // namespace
