#ifndef CODECS_GEO_AAIGRID_AAIGRIDDATASET_H
#define CODECS_GEO_AAIGRID_AAIGRIDDATASET_H

// One opened Arc/Info ASCII grid: a header of keyword and value tokens
// ("ncols", "nrows", a corner or a centre pair, "cellsize" and an optional
// "NODATA_value"), then the cell values as text, top row first, a row being
// simply the next ncols numbers. Rows are parsed on demand; the file offset
// of every row start found is kept, so that rows can be read in any order
// and a row read again costs one seek.

#include <cstdint>
#include <string>
#include <vector>

#include "imbra/codec/DataStream.h"

namespace Imbra {
class FileSpecifier;
}

struct AAIGridHeader {
    int columns = 0;
    int rows = 0;
    // The grid's outer lower-left corner.
    double lowerLeftX = 0;
    double lowerLeftY = 0;
    double cellSize = 0;
    double noDataValue = -9999.0;
};

// Whether the first 1,024 bytes of the file (all of a shorter one) hold the tokens "ncols",
// "nrows" and "cellsize" and a corner or a centre pair (any letter case).
// Never throws.
bool isAAIGridFile(const Imbra::FileSpecifier& file);

class AAIGridDataset : public InternalFormatStreamIo {
public:
    enum SampleFormat { IntegerSamples = 1, FloatSamples = 2 };
    // The header's part of the file, read whole (all of a shorter file).
    static constexpr int HeaderBytes = 1024;
    // The values are parsed from chunks of the file of this size.
    static constexpr int ChunkBytes = 1 << 20;

    // Throws IMBRAException "Bad File name. Cannot open file." when the
    // file cannot be opened. A header that does not parse, or sizes the
    // file cannot hold, leave it invalid.
    explicit AAIGridDataset(const Imbra::FileSpecifier& file);

    bool isValid() const { return valid_; }
    const AAIGridHeader& header() const { return header_; }
    int columns() const { return header_.columns; }
    int rows() const { return header_.rows; }
    int sampleFormat() const { return sampleFormat_; }
    double noDataValue() const { return header_.noDataValue; }
    // The no-data value as a sample: the bits of a float32 for floating-point
    // grids; an int32 truncated toward zero (clamped to the int32 range, 0
    // for a value that is not a number) for integer grids.
    uint32_t noDataSample() const;
    double pixelWidth() const { return header_.cellSize; }
    double pixelHeight() const { return header_.cellSize; }
    void extent(double& minimumX, double& minimumY, double& maximumX, double& maximumY) const;

    // Parses the row's values into buffer as int32 or float32 (host order),
    // or only finds the next row's start when buffer is null. False for a
    // row outside the grid, one whose start cannot be found, a value of 498
    // bytes or more and a file that ends before the row does; the values
    // parsed before that stay in the buffer.
    bool readRow(int row, void* buffer);

private:
    void parseHeader(const char* text, int length);
    // Reads on into the chunk, keeping its bytes from keepFrom on (moved to
    // its start); false at the end of the file.
    bool readMore(int keepFrom);
    bool seekTo(int64_t offset);
    bool parseRow(int row, void* buffer);

    AAIGridHeader header_;
    std::vector<int64_t> rowStarts_;
    int sampleFormat_;
    bool valid_;
    // The parse position: a chunk of the file read ahead.
    std::vector<char> chunk_;
    int64_t chunkStart_;
    int chunkLength_;
    int cursor_;
};

#endif
