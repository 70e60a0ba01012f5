/*
 * Delivers rows of a tiled TIFF, whole or cut to a range of columns. For each row, the band is
 * made to hold the decoded tiles the window touches, their pieces are stitched into one line, and
 * the line is passed on with the caller's sink. The band is remembered by its first row and tile
 * range, so rows taken in order decode a tile once, while a jump to another tile row or a changed
 * tile range decodes again.
 */
#include "codecs/tiff/TiffTileBandReader.h"

#include <algorithm>
#include <cstring>

// tilesAcross_ is computed from the clamped tileWidth_, which must therefore be declared before
// it. Without a handle tileBytes_ stays 0, and read refuses every request.
TiffTileBandReader::TiffTileBandReader(TiffHandle handle, int rows, int columns, int tileWidth, int tileLength,
                                       int pixelBits, int64_t lineBytes, int rowBytes, TiffBandReader::Pixels pixels)
    : handle_(std::move(handle)), rows_(rows), columns_(columns), tileWidth_(std::max(1, tileWidth)),
      tileLength_(std::max(1, tileLength)), pixelBits_(pixelBits),
      tilesAcross_(static_cast<int>((int64_t(columns) + tileWidth_ - 1) / tileWidth_)), tileBytes_(0),
      tileLineBytes_(0), lineBytes_(lineBytes), rowBytes_(rowBytes),
      rowBits_(pixels == TiffBandReader::Pixels::Rgb ? 32 : pixelBits), pixels_(pixels),
      line_(static_cast<size_t>(lineBytes), 0), row_(static_cast<size_t>(rowBytes), 0)
{
    if (handle_) {
        tileBytes_ = TIFFTileSize64(handle_.get());
        tileLineBytes_ = TIFFTileRowSize64(handle_.get());
    }
}

int64_t TiffTileBandReader::workingBytes(int64_t largestTileBytes, bool compressed, int64_t tileRowOfTilesBytes,
                                         int64_t lineBytes, int rowBytes)
{
    return (compressed ? largestTileBytes : 0) + tileRowOfTilesBytes + lineBytes + rowBytes;
}

// Rounds up, counting from a tile's left edge: 600 columns over tiles 256 wide give (600 + 255) /
// 256 = 3.
int64_t TiffTileBandReader::windowTiles(int columns, int tileWidth)
{
    return (int64_t(std::max(columns, 1)) + std::max(tileWidth, 1) - 1) / std::max(tileWidth, 1);
}

void TiffTileBandReader::loadTiles(int firstRow, int firstTile, int lastTile)
{
    if (firstRow == bandFirstRow_ && firstTile == bandFirstTile_ && lastTile == bandLastTile_)
        return;
    TIFF* handle = handle_.get();
    const size_t size = static_cast<size_t>(tileBytes_ * (lastTile - firstTile + 1));
    if (band_.size() != size)
        band_.assign(size, 0);
    // The last row of tiles decodes only the lines the image has.
    const int left = rows_ - firstRow;
    // With 1000 rows and tiles 256 long, the last tile row starts at 768 and asks for 232 lines;
    // the minimum keeps the request inside the tile's part of the band.
    const int64_t bytes = left < tileLength_
                              ? std::min<int64_t>(TIFFVTileSize64(handle, static_cast<uint32_t>(left)), tileBytes_)
                              : tileBytes_;
    for (int t = firstTile; t <= lastTile; ++t) {
        unsigned char* tile = band_.data() + (t - firstTile) * tileBytes_;
        // What a tile that does not decode leaves undecoded is blank.
        std::memset(tile, 0, static_cast<size_t>(tileBytes_));
        const uint32_t number =
            TIFFComputeTile(handle, static_cast<uint32_t>(t) * tileWidth_, static_cast<uint32_t>(firstRow), 0, 0);
        TIFFReadEncodedTile(handle, number, tile, static_cast<tmsize_t>(bytes));
    }
    // Recorded even when a tile did not decode, so the band's other rows reuse the blank instead
    // of trying again.
    bandFirstRow_ = firstRow;
    bandFirstTile_ = firstTile;
    bandLastTile_ = lastTile;
}

// Needs the band loaded for this row and window. With 8-bit pixels and tiles 256 wide, columns 200
// to 299 take 56 bytes at offset 200 of tile 0, then 44 bytes at offset 0 of tile 1.
void TiffTileBandReader::assembleLine(int row, int firstColumn, int columns)
{
    const int64_t within = int64_t(row - bandFirstRow_) * tileLineBytes_;
    const int64_t end = int64_t(firstColumn) + columns;
    int64_t written = 0;
    for (int t = firstColumn / tileWidth_; t <= bandLastTile_ && int64_t(t) * tileWidth_ < end; ++t) {
        // The columns of the window on this tile; every edge but the image's
        // own right edge starts a byte, since windows and tiles do.
        const int64_t tileStart = int64_t(t) * tileWidth_;
        const int64_t from = std::max<int64_t>(firstColumn, tileStart);
        const int64_t to = std::min<int64_t>(end, tileStart + tileWidth_);
        const int64_t offset = (from - tileStart) * pixelBits_ / 8;
        const int64_t bytes = std::min(((to - from) * pixelBits_ + 7) / 8,
                                       std::min(tileLineBytes_ - offset, lineBytes_ - written));
        if (bytes <= 0)
            break;
        std::memcpy(line_.data() + written, band_.data() + (t - bandFirstTile_) * tileBytes_ + within + offset,
                    static_cast<size_t>(bytes));
        written += bytes;
    }
}

bool TiffTileBandReader::read(int first, int count, int firstColumn, int columns, bool packed, const RowSink& take)
{
    // The window must start on a byte, as pieces are copied without shifting bits: 1-bit pixels
    // need a first column divisible by 8, 4-bit pixels an even one.
    if (!handle_ || tileBytes_ <= 0 || first < 0 || count < 0 || first + count > rows_ || firstColumn < 0 ||
        columns < 1 || columns > columns_ - firstColumn || (int64_t(firstColumn) * pixelBits_) % 8 != 0)
        return false;
    const int firstTile = firstColumn / tileWidth_;
    const int lastTile = static_cast<int>((int64_t(firstColumn) + columns - 1) / tileWidth_);
    // Size of the delivered row, not the stored one: 100 RGB pixels take 400 bytes, 100 1-bit
    // pixels 13.
    const int rowBytes = static_cast<int>(std::min<int64_t>((int64_t(columns) * rowBits_ + 7) / 8, rowBytes_));
    for (int row = first; row < first + count; ++row) {
        // Rounds down to the tile row's first line: row 300 with tiles 256 long loads from 256.
        loadTiles(row / tileLength_ * tileLength_, firstTile, lastTile);
        assembleLine(row, firstColumn, columns);
        TiffBandReader::passLine(pixels_, row, line_.data(), row_.data(), rowBytes, packed, take);
    }
    return true;
}

bool TiffTileBandReader::readRows(int first, int count, bool packed, const RowSink& take)
{
    return read(first, count, 0, columns_, packed, take);
}

bool TiffTileBandReader::readWindow(int first, int count, int firstColumn, int columns, bool packed,
                                    const RowSink& take)
{
    return read(first, count, firstColumn, columns, packed, take);
}
