#ifndef IMBRA_CODEC_ROWBANDS_H
#define IMBRA_CODEC_ROWBANDS_H

// Rows that several workers can decode at once: a frame whose units
// (strips, tile rows) decode independently hands out band readers, each
// with decoder state of its own, and the provider of its rows passes the
// offer on. A writer or a resampling pass that takes it decodes bands of
// the same rows on the conversion's workers (imbra/core/WorkerPool.h) and
// never pulls them from the provider; without it everything keeps to rows:
//
//     if (auto* bands = dynamic_cast<RowBandSourceInterface*>(&rows); bands && bands->bandUnitRows() > 0) {
//         std::unique_ptr<RowBandReaderInterface> reader(bands->newBandReader());
//         reader->readRows(first, count, true, [&](int row, const unsigned char* pixels) { ... });
//     }
//
// The offer is opt-in: frames that cannot decode bands apart do not make it.
// Frames stored in units across as well as down (tiles) also decode column
// windows of a band, so that a consumer holds part of a row of units at a
// time whatever the width.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace Imbra {

class RowBandReaderInterface {
public:
    // Takes one decoded row (its index in the frame and its pixels, valid
    // during the call only).
    using RowSink = std::function<void(int row, const unsigned char* pixels)>;

    virtual ~RowBandReaderInterface() = default;
    // Decodes the rows first .. first + count - 1 and hands them to take in
    // order: in the library's row layout of the frame's data model, or with
    // packed in the layout the pixels are stored in, which differs only for
    // RGB pixels of 24 bits used (three bytes, red first). False when the
    // rows cannot be decoded.
    virtual bool readRows(int first, int count, bool packed, const RowSink& take) = 0;
    // The same rows decoded into out, each rowBytes long and stride bytes
    // after the one before; a reader that decodes into its caller's memory
    // spares the copy.
    virtual bool readRowsInto(int first, int count, bool packed, unsigned char* out, std::int64_t stride,
                              std::int64_t rowBytes)
    {
        return readRows(first, count, packed, [&](int row, const unsigned char* pixels) {
            std::memcpy(out + (row - first) * stride, pixels, static_cast<std::size_t>(rowBytes));
        });
    }
    // The same for the columns firstColumn .. firstColumn + columns - 1
    // alone: take gets the window's pixels, its first column first. Offered
    // where the source's bandUnitColumns() is above 0; firstColumn must
    // start a byte of the stored row.
    virtual bool readWindow(int /*first*/, int /*count*/, int /*firstColumn*/, int /*columns*/, bool /*packed*/,
                            const RowSink& /*take*/)
    {
        return false;
    }
};

class RowBandSourceInterface {
public:
    virtual ~RowBandSourceInterface() = default;
    // Rows of one unit: bands that start and end on unit edges decode no
    // unit twice. 0 when no bands can be read.
    virtual int bandUnitRows() = 0;
    // The memory one reader holds while it decodes whole rows, for the budget.
    virtual std::int64_t bandReaderBytes() = 0;
    // Columns of one unit across when readers decode column windows apart
    // (windows that start and end on unit edges decode no unit twice); 0
    // when they decode whole rows only.
    virtual int bandUnitColumns() { return 0; }
    // The memory one reader holds while it decodes windows of that many
    // columns that start on a unit's edge.
    virtual std::int64_t bandWindowReaderBytes(int columns) { return columns > 0 ? bandReaderBytes() : 0; }
    // A reader for one worker, owned by the caller; null when none can be
    // made. Readers run on different threads at once, each on one.
    virtual RowBandReaderInterface* newBandReader() = 0;
    // Told how many rows a consumer took from readers, so that progress is
    // reported as if the rows had been pulled; false asks it to stop.
    virtual bool rowsTaken(int count) { return count >= 0; }
};

} // namespace Imbra

#endif
