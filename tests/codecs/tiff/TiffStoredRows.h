/*
 * Decodes the first directory of a file into one byte vector per row, joining tiles side by side
 * or reading strips scanline by scanline. A failed open or read records a test failure without
 * ending the test, so callers may get no rows or incomplete ones.
 */
#ifndef TESTS_CODECS_TIFF_TIFFSTOREDROWS_H
#define TESTS_CODECS_TIFF_TIFFSTOREDROWS_H

// The rows of a TIFF file as libtiff decodes them, strips or tiles alike:
// what the library's writers stored, read without the library's reader.

#include <algorithm>
#include <string>
#include <vector>

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace TiffTesting {

// The stored bytes of every row, read with libtiff from strips or tiles.
inline std::vector<std::vector<unsigned char>> storedRows(const std::string& file)
{
    std::vector<std::vector<unsigned char>> rows;
    TIFF* tif = XTIFFOpen(file.c_str(), "r");
    EXPECT_NE(tif, nullptr) << file;
    // EXPECT_NE does not return, so a null handle must leave here before libtiff uses it.
    if (!tif)
        return rows;
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        const tmsize_t tileRow = TIFFTileRowSize(tif);
        std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tif)));
        // Each tile fills only part of a row, so all rows need their full length beforehand.
        rows.assign(height, std::vector<unsigned char>(static_cast<size_t>(scanline), 0));
        for (uint32_t y = 0; y < height; y += tl)
            for (uint32_t x = 0; x < width; x += tw) {
                EXPECT_GE(TIFFReadTile(tif, tile.data(), x, y, 0, 0), 0);
                const tmsize_t offset = static_cast<tmsize_t>(x / tw) * tileRow;
                // Edge tiles are stored at full size, so their padding is cut off. With 8-bit
                // grey, width 40 and tiles 16 wide, the third tile starts at offset 32 and gives
                // min(16, 8) = 8 bytes.
                const tmsize_t bytes = std::min(tileRow, scanline - offset);
                for (uint32_t line = 0; line < tl && y + line < height; ++line)
                    std::copy(tile.begin() + line * tileRow, tile.begin() + line * tileRow + bytes,
                              rows[y + line].begin() + offset);
            }
    } else {
        std::vector<unsigned char> line(static_cast<size_t>(scanline));
        // Going from top to bottom suits compressed strips, which libtiff decodes sequentially.
        for (uint32_t y = 0; y < height; ++y) {
            EXPECT_EQ(TIFFReadScanline(tif, line.data(), y, 0), 1);
            rows.push_back(line);
        }
    }
    XTIFFClose(tif);
    return rows;
}

} // namespace TiffTesting

#endif
