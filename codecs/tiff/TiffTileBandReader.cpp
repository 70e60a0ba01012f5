#include "codecs/tiff/TiffTileBandReader.h"

#include <algorithm>
#include <cstring>

TiffTileBandReader::TiffTileBandReader(TiffHandle handle, int rows, int columns, int tileWidth, int tileLength,
                                       int pixelBits, int64_t lineBytes, int rowBytes, TiffBandReader::Pixels pixels)
    : handle_(std::move(handle)), rows_(rows), columns_(columns), tileWidth_(std::max(1, tileWidth)),
      tileLength_(std::max(1, tileLength)), pixelBits_(pixelBits),
      tilesAcross_(static_cast<int>((int64_t(columns) + tileWidth_ - 1) / tileWidth_)), tileBytes_(0),
      tileLineBytes_(0), lineBytes_(lineBytes), rowBytes_(rowBytes), pixels_(pixels),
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

void TiffTileBandReader::loadBand(int firstRow)
{
    TIFF* handle = handle_.get();
    const size_t size = static_cast<size_t>(tileBytes_ * tilesAcross_);
    if (band_.size() != size)
        band_.assign(size, 0);
    // The last row of tiles decodes only the lines the image has.
    const int left = rows_ - firstRow;
    const int64_t bytes = left < tileLength_
                              ? std::min<int64_t>(TIFFVTileSize64(handle, static_cast<uint32_t>(left)), tileBytes_)
                              : tileBytes_;
    for (int t = 0; t < tilesAcross_; ++t) {
        unsigned char* tile = band_.data() + t * tileBytes_;
        // What a tile that does not decode leaves undecoded is blank.
        std::memset(tile, 0, static_cast<size_t>(tileBytes_));
        const uint32_t number =
            TIFFComputeTile(handle, static_cast<uint32_t>(t) * tileWidth_, static_cast<uint32_t>(firstRow), 0, 0);
        TIFFReadEncodedTile(handle, number, tile, static_cast<tmsize_t>(bytes));
    }
    bandFirstRow_ = firstRow;
}

void TiffTileBandReader::assembleLine(int row)
{
    const int64_t within = int64_t(row - bandFirstRow_) * tileLineBytes_;
    int64_t written = 0;
    for (int t = 0; t < tilesAcross_ && written < lineBytes_; ++t) {
        const int64_t pixels = t < tilesAcross_ - 1 ? tileWidth_ : columns_ - int64_t(t) * tileWidth_;
        const int64_t part = (pixels * pixelBits_ + 7) / 8;
        const int64_t count = std::min(part, std::min(tileLineBytes_, lineBytes_ - written));
        std::memcpy(line_.data() + written, band_.data() + t * tileBytes_ + within, static_cast<size_t>(count));
        written += count;
    }
}

bool TiffTileBandReader::readRows(int first, int count, bool packed, const RowSink& take)
{
    if (!handle_ || tileBytes_ <= 0 || first < 0 || count < 0 || first + count > rows_)
        return false;
    for (int row = first; row < first + count; ++row) {
        const int bandRow = row / tileLength_ * tileLength_;
        if (bandRow != bandFirstRow_)
            loadBand(bandRow);
        assembleLine(row);
        TiffBandReader::passLine(pixels_, row, line_.data(), row_.data(), rowBytes_, packed, take);
    }
    return true;
}
