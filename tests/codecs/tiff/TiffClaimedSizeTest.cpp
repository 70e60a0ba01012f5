// A directory's claimed image weighed against the file's bytes: a header
// that claims strips or tiles far beyond what its data can decode to is a
// damaged file, refused before a buffer is made; the most compressible
// images of every coding still read.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "tests/codecs/tiff/TiffTestSupport.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

class TiffClaimedSizeTest : public TiffSessionTest {
protected:
    // The code of the exception making the row provider of the file's first
    // frame throws, -1 when it throws none.
    int rowProviderError(const std::string& name)
    {
        return codecErrorCode([&] {
            FileReadDescriptor descriptor(fileSpec(path(name)));
            std::unique_ptr<RowProviderInterface> rows(descriptor.newRowProvider());
        });
    }
};

// A valid 16 x 16 file, classic or BigTIFF, whose width and length (and the
// strip's or tile's size) are then patched to claim a far larger image from
// the same data.
TEST_F(TiffClaimedSizeTest, claimsBeyondWhatTheDataCanDecodeToAreRefused)
{
    struct Case {
        const char* name;
        uint16_t bits;
        uint16_t compression;
        bool tiled;
        uint32_t side;
    } cases[] = {
        {"none", 8, COMPRESSION_NONE, false, 4096},
        {"packbits", 8, COMPRESSION_PACKBITS, false, 4096},
        {"lzw", 8, COMPRESSION_LZW, false, 4096},
        {"deflate", 8, COMPRESSION_ADOBE_DEFLATE, false, 4096},
        {"deflate tile", 8, COMPRESSION_ADOBE_DEFLATE, true, 4096},
        {"jpeg", 8, COMPRESSION_JPEG, false, 8192},
        // CCITT rows are weighed: a row of any width can come from one bit.
        {"group 4", 1, COMPRESSION_CCITTFAX4, false, 1000000},
    };
    for (const char* mode : {"w", "w8"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            Layout l =
                layout(16, 16, c.bits, 1, c.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK, c.compression);
            if (c.tiled)
                l.tileWidth = l.tileLength = 16;
            else
                l.rowsPerStrip = 16;
            const std::string name = std::string(c.name) + ".tif";
            ASSERT_TRUE(writeTiff(path(name), l, patternData(l), mode));
            ASSERT_EQ(rowProviderError(name), -1) << "the unpatched file reads";

            ASSERT_EQ(patchFirstDirectory(path(name), TIFFTAG_IMAGELENGTH, c.side), 1);
            if (c.tiled) {
                ASSERT_EQ(patchFirstDirectory(path(name), TIFFTAG_IMAGEWIDTH, c.side), 1);
                ASSERT_EQ(patchFirstDirectory(path(name), TIFFTAG_TILEWIDTH, c.side), 1);
                ASSERT_EQ(patchFirstDirectory(path(name), TIFFTAG_TILELENGTH, c.side), 1);
            } else {
                if (c.compression != COMPRESSION_CCITTFAX4) {
                    ASSERT_EQ(patchFirstDirectory(path(name), TIFFTAG_IMAGEWIDTH, c.side), 1);
                }
                ASSERT_EQ(patchFirstDirectory(path(name), TIFFTAG_ROWSPERSTRIP, c.side), 1);
            }
            EXPECT_EQ(rowProviderError(name), FormatCodecException::CorruptFile);
        }
    }
}

// Images of one value compress as far as each coding goes; they read whole.
TEST_F(TiffClaimedSizeTest, theMostCompressibleImagesRead)
{
    struct Case {
        const char* name;
        Layout layout;
        uint32_t tileSide; // 0: one strip
    } cases[] = {
        {"none", layout(1024, 1024, 8, 1, PHOTOMETRIC_MINISBLACK), 0},
        {"packbits", layout(2048, 2048, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS), 0},
        {"lzw", layout(2048, 2048, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 0},
        {"deflate", layout(2048, 2048, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE), 0},
        {"deflate tiles", layout(2048, 2048, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE), 512},
        {"jpeg", layout(2048, 2048, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG), 0},
        {"group 4", layout(8192, 4096, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout& l = c.layout;
        l.tileWidth = l.tileLength = c.tileSide;
        l.rowsPerStrip = c.tileSide ? 0 : l.height;
        const std::vector<unsigned char> flat(static_cast<size_t>(l.rowBytes() * l.height), 0);
        ASSERT_TRUE(writeTiff(path("flat.tif"), l, flat));
        FileReadDescriptor descriptor(fileSpec(path("flat.tif")));
        const Rows rows = readRows(descriptor, static_cast<int>(l.rowBytes()));
        ASSERT_EQ(rows.size(), l.height);
        EXPECT_EQ(rows.back(), std::vector<unsigned char>(static_cast<size_t>(l.rowBytes()), 0));
    }
}

} // namespace
