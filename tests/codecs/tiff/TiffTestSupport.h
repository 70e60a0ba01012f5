#ifndef TESTS_CODECS_TIFF_TIFFTESTSUPPORT_H
#define TESTS_CODECS_TIFF_TIFFTESTSUPPORT_H

// Fixtures of the TIFF codec's tests: a session with the TIFF codec
// registered, a private folder, and TIFF files written through libtiff with
// any layout a test needs.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/IMBRASession.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace TiffTesting {

using namespace Imbra;
using namespace lumora_test;

// The layout of a fixture. Pixel data is given interleaved (contiguous), one
// row after the other, each row packed to whole bytes.
struct Layout {
    uint32_t width = 8;
    uint32_t height = 4;
    uint16_t bits = 8;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = 0;          // 0: no tag
    uint16_t fillOrder = 0;             // 0: no tag
    uint16_t orientation = 0;           // 0: no tag
    uint32_t rowsPerStrip = 0;          // 0: libtiff's default
    uint32_t tileWidth = 0;             // 0: strips
    uint32_t tileLength = 0;
    uint32_t group3Options = 0;
    std::vector<uint16_t> extraSamples;
    std::vector<uint16_t> colormap;     // 3 x 2^bits entries: red, green, blue
    uint16_t jpegColorMode = 0;         // JPEGCOLORMODE_RGB for YCbCr JPEG from RGB data
    uint32_t subfileType = 0xFFFFFFFFu; // no tag
    std::function<void(TIFF*)> extraTags;

    int64_t rowBytes() const { return (int64_t(width) * bits * samples + 7) / 8; }
};

// A layout of the size, samples, photometric interpretation and compression.
inline Layout layout(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric,
                     uint16_t compression = COMPRESSION_NONE)
{
    Layout l;
    l.width = width;
    l.height = height;
    l.bits = bits;
    l.samples = samples;
    l.photometric = photometric;
    l.compression = compression;
    return l;
}

// The layout as change leaves it.
template <class F>
Layout with(Layout l, F change)
{
    change(l);
    return l;
}

// The layout with a colour map of zeros when it is a palette.
inline Layout withBlankColormap(Layout l)
{
    if (l.photometric == PHOTOMETRIC_PALETTE)
        l.colormap.assign(3u << l.bits, 0);
    return l;
}

// Writes one directory of the layout and data into an open handle.
inline bool writeDirectory(TIFF* tif, const Layout& l, const std::vector<uint8_t>& data)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    if (l.sampleFormat)
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
    if (l.fillOrder)
        TIFFSetField(tif, TIFFTAG_FILLORDER, l.fillOrder);
    if (l.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation);
    if (l.group3Options)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, l.group3Options);
    if (!l.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(l.extraSamples.size()), l.extraSamples.data());
    if (!l.colormap.empty()) {
        const size_t n = l.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, l.colormap.data(), l.colormap.data() + n, l.colormap.data() + 2 * n);
    }
    if (l.subfileType != 0xFFFFFFFFu)
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, l.subfileType);
    if (l.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 100);
        if (l.jpegColorMode)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, l.jpegColorMode);
    }
    if (l.extraTags)
        l.extraTags(tif);

    const int64_t rowBytes = l.rowBytes();
    if (l.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tileLength);
        const int64_t pixelBits = int64_t(l.bits) * (l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples);
        const int64_t tileRow = (int64_t(l.tileWidth) * pixelBits + 7) / 8;
        std::vector<uint8_t> tile(static_cast<size_t>(tileRow * l.tileLength));
        const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < l.height; ty += l.tileLength)
                for (uint32_t tx = 0; tx < l.width; tx += l.tileWidth) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = 0; y < l.tileLength && ty + y < l.height; ++y) {
                        const uint8_t* row = data.data() + (ty + y) * rowBytes;
                        if (pixelBits % 8 == 0 && planes == 1) {
                            const int64_t bytes = pixelBits / 8;
                            const int64_t count = std::min<int64_t>(l.tileWidth, l.width - tx) * bytes;
                            std::memcpy(tile.data() + y * tileRow, row + tx * bytes, static_cast<size_t>(count));
                        } else if (planes > 1) {
                            const int bytes = l.bits / 8;
                            for (uint32_t x = 0; x < l.tileWidth && tx + x < l.width; ++x)
                                std::memcpy(tile.data() + y * tileRow + x * bytes,
                                            row + ((tx + x) * l.samples + plane) * bytes, static_cast<size_t>(bytes));
                        } else {
                            // Packed samples: tile widths are multiples of 16, so tiles start on a byte.
                            const int64_t first = tx * pixelBits / 8;
                            const int64_t count = std::min<int64_t>(tileRow, rowBytes - first);
                            std::memcpy(tile.data() + y * tileRow, row + first, static_cast<size_t>(count));
                        }
                    }
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0)
                        return false;
                }
    } else {
        if (l.rowsPerStrip)
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
        else
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        if (l.planar == PLANARCONFIG_SEPARATE) {
            const int bytes = l.bits / 8;
            std::vector<uint8_t> line(static_cast<size_t>(l.width) * bytes);
            for (int s = 0; s < l.samples; ++s)
                for (uint32_t y = 0; y < l.height; ++y) {
                    for (uint32_t x = 0; x < l.width; ++x)
                        std::memcpy(line.data() + x * bytes, data.data() + y * rowBytes + (x * l.samples + s) * bytes,
                                    static_cast<size_t>(bytes));
                    if (TIFFWriteScanline(tif, line.data(), y, static_cast<uint16_t>(s)) < 0)
                        return false;
                }
        } else {
            std::vector<uint8_t> line(static_cast<size_t>(rowBytes));
            for (uint32_t y = 0; y < l.height; ++y) {
                std::memcpy(line.data(), data.data() + y * rowBytes, static_cast<size_t>(rowBytes));
                if (TIFFWriteScanline(tif, line.data(), y, 0) < 0)
                    return false;
            }
        }
    }
    return TIFFWriteDirectory(tif) != 0;
}

inline bool writeTiff(const std::string& path, const Layout& l, const std::vector<uint8_t>& data,
                      const char* mode = "w")
{
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (!tif)
        return false;
    const bool ok = writeDirectory(tif, l, data);
    TIFFClose(tif);
    return ok;
}

// Deterministic pixel bytes for a layout.
inline std::vector<uint8_t> patternData(const Layout& l, unsigned seed = 7)
{
    std::vector<uint8_t> data(static_cast<size_t>(l.rowBytes() * l.height));
    unsigned state = seed;
    for (auto& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return data;
}

// Sets the value of every entry with the tag in the first directory of a
// classic or BigTIFF file of either byte order to value (as wide as the
// entry's type: two bytes for a SHORT, eight for a LONG8, four otherwise);
// answers how many entries it changed.
inline int patchFirstDirectory(const std::string& path, uint16_t tag, uint32_t value)
{
    Bytes bytes = readBytes(path);
    if (bytes.size() < 16)
        return 0;
    const bool motorola = bytes[0] == 'M';
    const auto get = [&](size_t at, int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= uint64_t(bytes[at + i]) << (8 * (motorola ? width - 1 - i : i));
        return v;
    };
    const auto put = [&](size_t at, int width, uint64_t v) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * (motorola ? width - 1 - i : i)));
    };
    const bool big = get(2, 2) == 43;
    const uint64_t ifd = big ? get(8, 8) : get(4, 4);
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    if (ifd + countBytes > bytes.size())
        return 0;
    const uint64_t entries = get(ifd, countBytes);
    int patched = 0;
    for (uint64_t i = 0; i < entries && ifd + countBytes + entryBytes * (i + 1) <= bytes.size(); ++i) {
        const size_t at = ifd + countBytes + entryBytes * i;
        if (get(at, 2) != tag)
            continue;
        const uint64_t type = get(at + 2, 2);
        const int width = type == TIFF_SHORT ? 2 : type == TIFF_LONG8 ? 8 : 4;
        put(at + (big ? 12 : 8), width, value);
        ++patched;
    }
    writeBytes(path, bytes);
    return patched;
}

// A session with the TIFF codec registered and a private folder for files.
class TiffSessionTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        ScratchSessionTest::SetUp();
        ASSERT_TRUE(theSession()->addCodec(&codec()));
    }

    static TiffFormatCodec& codec()
    {
        static TiffFormatCodec theCodec(2);
        return theCodec;
    }

    // Every row of the frame through the read descriptor's row provider,
    // each row cut to bytes.
    static Rows readRows(FileReadDescriptor& descriptor, int bytes)
    {
        std::unique_ptr<RowProviderInterface> provider(descriptor.newRowProvider());
        return provider ? cutRows(lumora_test::readRows(*provider), static_cast<size_t>(bytes)) : Rows();
    }
};

} // namespace TiffTesting

#endif
