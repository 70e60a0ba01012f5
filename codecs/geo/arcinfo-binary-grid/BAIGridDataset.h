#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDDATASET_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDDATASET_H

// One opened Arc/Info binary grid: its header, bounds and statistics, the
// optional projection keywords and colours, the output kind its cells are
// delivered in, and the tiles of w001001.adf decoded one tile row at a time
// into a band buffer of 32-bit cells.
//
// All numbers of the grid files are big-endian. Cells that no tile writes
// (absent, damaged or short tiles, rejected CCITT blocks) read as the
// no-data value. The band buffer holds only the raster's part of a tile
// row, so that edge tiles larger than the raster cost nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/arcinfo-binary-grid/BAIGridProjection.h"
#include "imbra/core/FileSpecifier.h"

class InternalFormatStreamIo;

class BAIGridDataset {
public:
    enum CellType { IntegerCells = 1, FloatCells = 2 };
    enum OutputKind { ByteCells = 1, Int16Cells = 2, Int32Cells = 3, Float32Cells = 4 };

    // Throws the stream's IMBRAException "Bad File name. Cannot open file."
    // when one of w001001.adf, hdr.adf, dblbnd.adf, sta.adf and w001001x.adf
    // cannot be opened. A short header file, sizes or a band buffer that
    // cannot be (above the session's memory budget) leave it invalid.
    explicit BAIGridDataset(const Imbra::FileSpecifier& file);
    ~BAIGridDataset();
    BAIGridDataset(const BAIGridDataset&) = delete;
    BAIGridDataset& operator=(const BAIGridDataset&) = delete;

    bool isValid() const { return valid_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cellType() const { return cellType_; }
    int outputKind() const { return outputKind_; }
    void bounds(double& minimumX, double& minimumY, double& maximumX, double& maximumY) const;
    double cellWidth() const { return cellWidth_; }
    double cellHeight() const { return cellHeight_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double mean() const { return mean_; }
    double standardDeviation() const { return standardDeviation_; }
    double noDataValue() const { return noDataValue_; }
    int tileWidth() const { return tileWidth_; }
    int tileHeight() const { return tileHeight_; }
    // Null without prj.adf.
    const BAIGridProjectionInfo* projection() const { return projection_.get(); }
    int paletteSize() const { return palette_.empty() ? 0 : kPaletteEntries; }
    // 256 RGB triples, null without a colour map.
    const unsigned char* palette() const { return palette_.empty() ? nullptr : palette_.data(); }
    bool hasColourMap() const { return hasColourMap_; }
    const std::map<std::string, std::string>& attributeDomains() const { return attributeDomains_; }
    // The files read, in the order opened.
    int numberOfFiles() const { return static_cast<int>(files_.size()); }
    // An empty specifier outside 0 .. numberOfFiles() - 1.
    Imbra::FileSpecifier file(int index) const;

    // Writes the row's cells in the output kind's width (host byte order)
    // and answers the number written: columns(), or 0 without a band buffer
    // or for a row outside the grid.
    int readRow(int row, unsigned char* destination);
    // The bytes of one delivered row.
    int rowBytes() const;

private:
    static constexpr int kPaletteEntries = 256;

    void readRequiredFiles(const std::string& directory);
    void readHeader(const unsigned char* header);
    void readProjection(const std::string& directory);
    void noteValueTable(const std::string& directory);
    void deriveRaster();
    void findColours(const std::string& directory);
    void loadTileRow(int tileRow);
    void decodeTile(int tileRow, int tileColumn, int64_t offset, int64_t size);
    void addFile(const std::string& path);

    std::unique_ptr<InternalFormatStreamIo> data_;
    std::unique_ptr<InternalFormatStreamIo> index_;
    std::vector<Imbra::FileSpecifier> files_;
    bool valid_;
    int cellType_;
    int tileWidth_, tileHeight_;
    int headerTilesPerRow_;
    double cellWidth_, cellHeight_;
    double minimumX_, minimumY_, maximumX_, maximumY_;
    double minimum_, maximum_, mean_, standardDeviation_;
    int outputKind_;
    double noDataValue_;
    int columns_, rows_;
    int64_t tilesPerRow_;
    std::vector<int32_t> band_;
    std::vector<unsigned char> indexEntries_;
    std::vector<unsigned char> tileData_;
    int loadedTileRow_;
    std::unique_ptr<BAIGridProjectionInfo> projection_;
    std::vector<unsigned char> palette_;
    bool hasColourMap_;
    std::map<std::string, std::string> attributeDomains_;
};

#endif
