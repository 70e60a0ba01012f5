#ifndef CODECS_TIFF_IG4RLCTRAILER_H
#define CODECS_TIFF_IG4RLCTRAILER_H

// The file layout that IG4 and RLC files share around their image data: the
// big-endian size header at the start and the 344-byte trailer at the end,
// whose entries point at image records, raster-edit blocks and the
// format's own parts. Every number inside the trailer and the parts it
// points at is little-endian.

#include <cstdint>
#include <string>
#include <vector>

#include "imbra/codec/CodecBytes.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

namespace BitonalTrailer {

constexpr int TrailerBytes = 344;
constexpr int MaximumEntries = 20;
constexpr int EntryBytes = 16;
constexpr int ImageRecordV2Bytes = 208;
constexpr int ImageRecordV4Bytes = 200;
constexpr int RasterEditRecordBytes = 168;

enum Format { RlcFormat = 2, Ig4Format = 5 };

enum EntryKind {
    EndOfBlockData = 1,   // IG4: bytes 12-15 hold the offset where the block data ends
    ImageRecordV2 = 2,    // the image data of this file
    Ig4BlockTable = 3,
    ImageRecordV4 = 4,    // RLC: an image held in another file
    RasterEditBlock = 5
};

struct Entry {
    int kind = 0;
    int recordCount = 0;   // of a raster-edit block
    uint32_t offset = 0;
    uint32_t size = 0;     // of a raster-edit block; for kind 1 the end of the IG4 data
};

struct Trailer {
    std::vector<Entry> entries;   // at most 20
};

struct ImageRecord {
    int rows = 0;          // version 2 only
    int columns = 0;       // version 2 only
    double x = 0, y = 0, scale = 0, resolution = 0, degrees = 0;
    int quarterTurns = 0;
    int foreground = 0;
    std::string fileName;  // version 4 only
};

struct RasterEdit {
    enum Shape { Rectangle = 0, Polygon = 1, Circle = 2, Donut = 3, Arc = 4 };
    int shape = 0;
    bool flag = false;     // mode 4
    int pointCount = 0;    // polygons: 1 to 10
    std::vector<double> values;   // as the shape stores them, in record order
};

// The size of the stream (seeking to its end); -1 when it cannot be told.
int64_t streamSize(Imbra::SeekableDataStreamInterface& stream);

// Rows and columns of the big-endian size header; false on a short read.
bool readSizeHeader(Imbra::SeekableDataStreamInterface& stream, int& rows, int& columns);

// Whether 344 bytes carry the signature and name the format.
bool isValidTrailer(const unsigned char* bytes, int format);
// The entries of 344 valid trailer bytes, at most 20.
Trailer parseTrailer(const unsigned char* bytes);
// The last 344 bytes of the stream as a trailer of the format; false when
// the file is too short, the read is short or the trailer is not valid.
bool readTrailer(Imbra::SeekableDataStreamInterface& stream, int format, Trailer& out);

// Image records at a file offset; a short read leaves the rest zero.
ImageRecord readImageRecordV2(Imbra::SeekableDataStreamInterface& stream, uint32_t offset);
ImageRecord readImageRecordV4(Imbra::SeekableDataStreamInterface& stream, uint32_t offset);
ImageRecord parseImageRecordV2(const unsigned char* bytes);
ImageRecord parseImageRecordV4(const unsigned char* bytes);

// The accepted records of a raster-edit block. At most as many records are
// read as the entry counts, the entry's size holds and the file still has
// after the offset; records of unknown shape or mode, and polygons of a
// count outside 1 to 10, are skipped.
std::vector<RasterEdit> readRasterEditBlock(Imbra::SeekableDataStreamInterface& stream, const Entry& entry);
// One record; false when it is skipped.
bool parseRasterEdit(const unsigned char* record, RasterEdit& out);


} // namespace BitonalTrailer

#endif
