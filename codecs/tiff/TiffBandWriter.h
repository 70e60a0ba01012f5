#ifndef CODECS_TIFF_TIFFBANDWRITER_H
#define CODECS_TIFF_TIFFBANDWRITER_H

// Writes a frame from band readers instead of rows, when the readers
// deliver the layout the file stores. The frame is written in chunks: a
// strip, or a run of tiles of one row of tiles (the whole row when it fits
// and the source decodes whole rows only). The conversion's workers decode
// the next chunk, each through a reader of its own, while the calling
// thread writes the last one in order; without workers the chunks are
// decoded and written in turn. Every tile is written once, from the chunk
// it was decoded into. A source that decodes column windows (tiles) is
// split among the workers by columns, so that what is held stays the same
// whatever the width; so is one whose whole rows of tiles do not fit the
// conversion's memory, at the price of decoding its rows again for each
// part.

#include <cstdint>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "imbra/codec/RowBands.h"

namespace Imbra {
class WorkerPool;
}

class TiffBandWriter {
public:
    // The output's tags are set; tileWidth is 0 for strips of rowsPerStrip
    // rows. rowBytes is a stored row; packed asks the readers for the stored
    // layout of 24-bit RGB.
    TiffBandWriter(TIFF* handle, Imbra::RowBandSourceInterface& source, int columns, int rows, int64_t rowBytes,
                   int storedBits, int tileWidth, int tileLength, int rowsPerStrip, bool packed);
    TiffBandWriter(const TiffBandWriter&) = delete;
    TiffBandWriter& operator=(const TiffBandWriter&) = delete;
    ~TiffBandWriter();

    // Whether the chunks and readers fit the conversion's memory; the rows
    // are written row by row otherwise.
    bool fits() const { return chunksInFlight_ > 0; }
    // True when every chunk was decoded and written; false on a chunk that
    // could not be decoded, a failed write, or a stop asked for by progress.
    bool write();
    // Why write() answered false.
    const char* failure() const { return failure_; }

private:
    struct Chunk;
    struct Task;
    // How the readers are asked for a chunk's pixels.
    enum class Reads {
        Rows,      // whole rows, tasks of whole units down
        Windows,   // column windows, tasks of windows across
    };
    void plan();
    bool planRows(int64_t allowance, int available, int64_t readerBytes);
    bool planWindows(int64_t allowance, int available);
    bool planRowParts(int64_t allowance, int64_t readerBytes);
    // Sets chunk k up: its band, columns and decoding tasks.
    void prepareChunk(int k, Chunk& chunk);
    bool decodeTask(Chunk& chunk, int task, int worker);
    bool writeChunk(Chunk& chunk);
    // Gathers the tiles of a chunk held as rows and writes them.
    bool writeRowTiles(Chunk& chunk);
    void decodeChunk(Chunk& chunk);
    // The one reader's way: it decodes ahead on a thread into the ring of
    // chunks in flight, which the caller writes in order.
    bool writeAhead(int count);
    // Whether chunk k ends its band.
    bool endsBand(int k) const { return (k + 1) % chunksPerBand_ == 0; }
    // Writes the chunk and reports the rows of a band it ends; false, with
    // the failure, when either fails.
    bool finishChunk(int k, Chunk& chunk);

    TIFF* handle_;
    Imbra::RowBandSourceInterface& source_;
    int columns_, rows_;
    int64_t rowBytes_;
    int storedBits_;
    int tileWidth_, tileLength_;
    bool tiled_;
    int bandRows_;
    int64_t tileRowBytes_ = 0, tileBytes_ = 0;
    int across_ = 1;
    bool packed_;
    bool raw_ = false;
    int unitRows_ = 1;
    Reads reads_ = Reads::Rows;
    // Tiles of a chunk (tiled output), chunks of a band, and the columns of
    // one window task.
    int chunkTiles_ = 1;
    int chunksPerBand_ = 1;
    int windowColumns_ = 0;
    int chunksInFlight_ = 0;
    int workers_ = 1;
    // Whole rows of one reader are decoded as rows, straight into the
    // chunk where the reader can, and gathered into tiles as they are
    // written: on the writing thread, not the reader's.
    bool rowLayout_ = false;
    std::vector<unsigned char> tile_;
    Imbra::WorkerPool* pool_;
    std::vector<std::unique_ptr<Imbra::RowBandReaderInterface>> readers_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    const char* failure_ = "";
};

#endif
