#ifndef CODECS_TIFF_TIFFBANDWRITER_H
#define CODECS_TIFF_TIFFBANDWRITER_H

// Writes a frame from band readers instead of rows, when the readers
// deliver the layout the file stores: one band is a row of tiles (or one
// strip). The conversion's workers decode the next band, each through a
// reader of its own, while the calling thread writes the last one in order;
// without workers the bands are decoded and written in turn. Every tile is
// written once, from the band it was decoded into.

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

    // Whether the bands fit the conversion's memory; the rows are written
    // row by row otherwise.
    bool fits() const { return bandsInFlight_ > 0; }
    // True when every band was decoded and written; false on a band that
    // could not be decoded, a failed write, or a stop asked for by progress.
    bool write();

private:
    struct Band;
    void plan();
    // Splits band k into decoding tasks on unit edges.
    void prepareBand(int k, Band& band);
    bool decodeTask(Band& band, int task, int worker);
    bool writeBand(const Band& band);
    void decodeBand(Band& band);

    TIFF* handle_;
    Imbra::RowBandSourceInterface& source_;
    int columns_, rows_;
    int64_t rowBytes_;
    int storedBits_;
    int tileWidth_, tileLength_;
    bool tiled_;
    int bandRows_;
    int64_t tileRowBytes_ = 0, tileBytes_ = 0, bandBytes_ = 0;
    int across_ = 1;
    bool packed_;
    bool raw_ = false;
    int unitRows_ = 1;
    int bandsInFlight_ = 0;
    int workers_ = 1;
    Imbra::WorkerPool* pool_;
    std::vector<std::unique_ptr<Imbra::RowBandReaderInterface>> readers_;
    std::vector<std::unique_ptr<Band>> bands_;
};

#endif
