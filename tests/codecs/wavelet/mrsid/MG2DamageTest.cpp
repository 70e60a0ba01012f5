// Truncated and bit-flipped MG2 files: every prefix of small files, and
// every single-bit change of them, is opened and read at every
// magnification. None may crash, hang or read outside its bytes (the
// sanitizers watch); each answers a status.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"
#include "tests/codecs/wavelet/mg3writer/MrsidMetadataWriter.h"
#include "tests/codecs/wavelet/mrsid/MG2TestSupport.h"

using namespace Sidkit;
using namespace mg2writer;

namespace {

// Opens the bytes and reads the image at every magnification (its first
// 64 x 64 pixels: a damaged size can make an image of 2^31 columns) and a
// corner of it magnified; the open's status.
int exercise(const Bytes& bytes, int memoryMode)
{
    KitReference<MG2ImageReader> reader(MG2ImageReader::create());
    const int status = reader->openStream(mg2test::memoryStream(bytes), nullptr, memoryMode, memoryMode == 4 ? 2 : 3);
    if (status != 0)
        return status;
    for (int level = -1; level <= reader->resolutionLevels(); ++level) {
        const double magnification = std::ldexp(1.0, -level);
        uint32_t width = 0, height = 0;
        if (reader->dimensionsAtMagnification(magnification, width, height) != 0)
            continue;
        width = std::min(width, 64u);
        height = std::min(height, 64u);
        KitSceneBuffer buffer(reader->pixelProps(), width, height);
        reader->read(KitScene(0, 0, width, height, magnification), buffer);
        if (level == -1 && width > 4 && height > 4)
            reader->read(KitScene(width - 3, 1, 3, 3, magnification), buffer);
    }
    return 0;
}

std::vector<Bytes> files()
{
    WriterOptions gray;
    gray.levels = 2;
    gray.dither = false;
    gray.tiling = Tiling{8, 8, 4, 4};
    gray.crop = Crop{1, 2, 14, 10, 0};
    gray.metadataRecords = [](mg3writer::MrsidMetadataWriter& w) { w.u8("IMAGE::NO_DATA_VALUE", {3}); };
    WriterOptions rgb;
    rgb.levels = 1;
    rgb.step = 0.5f;
    return {writeMg2(mg2test::picture(16, 12, ColourModel::Gray), gray).bytes,
            writeMg2(mg2test::picture(10, 8, ColourModel::RGB), rgb).bytes};
}

TEST(MG2Damage, EveryPrefixOpensOrFailsCleanly)
{
    for (const Bytes& whole : files()) {
        ASSERT_EQ(exercise(whole, 1), 0);
        int opened = 0;
        for (size_t cut = 0; cut < whole.size(); ++cut)
            opened += exercise(Bytes(whole.begin(), whole.begin() + long(cut)), cut % 2 ? 1 : 4) == 0;
        // Without its last bytes a file still has its tables, until they go.
        EXPECT_LT(opened, int(whole.size()));
    }
}

TEST(MG2Damage, EverySingleBitChangeOpensOrFailsCleanly)
{
    for (const Bytes& whole : files())
        for (size_t i = 0; i < whole.size(); ++i)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes bytes = whole;
                bytes[i] ^= uint8_t(1u << bit);
                exercise(bytes, bit % 2 ? 1 : 4);
            }
}

} // namespace
