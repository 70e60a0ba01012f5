// libtiff's own test images: each reads as its reference shows or is refused
// cleanly; loops of directories end.

#include <dirent.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "tests/codecs/tiff/TiffTestSupport.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

const std::string kSuite = std::string(LUMORA_TESTSUITES) + "/libtiff-images";

std::vector<std::string> suiteFiles()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(kSuite.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && (name.rfind(".tif") == name.size() - 4 || name.rfind(".tiff") == name.size() - 5))
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A binary PNM (P5 grey or P6 colour, 8-bit) as rows of bytes.
bool readPnm(const std::string& path, int& width, int& height, int& channels, std::vector<uint8_t>& pixels)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> width >> height >> maximum) || maximum != 255)
        return false;
    channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (!channels)
        return false;
    in.get();
    pixels.resize(static_cast<size_t>(width * height * channels));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return static_cast<size_t>(in.gcount()) == pixels.size();
}

class TiffConformanceTest : public TiffSessionTest {};

TEST_F(TiffConformanceTest, everyFileReadsOrIsRefusedCleanly)
{
    const auto names = suiteFiles();
    if (names.empty())
        GTEST_SKIP() << "no suite at " << kSuite;
    int read = 0;
    for (const std::string& name : names) {
        const FileSpecifier file = fileNamed(kSuite + "/" + name);
        if (codec().isDecodableFile(file, nullptr) != ImageFormatCodec::Decodable)
            continue;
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
    for (const Case& c : cases) {
        int width = 0, height = 0, channels = 0;
        std::vector<uint8_t> expected;
        if (!readPnm(kSuite + "/" + c.reference, width, height, channels, expected))
            GTEST_SKIP() << "no reference " << c.reference;
        FileReadDescriptor descriptor(fileNamed(kSuite + "/" + c.tiff), &codec());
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
