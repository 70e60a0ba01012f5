#include "codecs/tiff/TiffBandWriter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/WorkerPool.h"

using namespace Imbra;

// One band of the output: its rows, its buffer (tiles one after another,
// or the strip), and the row ranges its decoding tasks cover.
struct TiffBandWriter::Band {
    int index = 0;
    int firstRow = 0;
    int rowCount = 0;
    std::vector<unsigned char> pixels;
    std::vector<int> taskRows;   // first row of each task, then the band's end
    std::atomic<bool> failed{false};
};

namespace {

// Waits for the workers when a band write leaves early, dropping what they
// report, so that no worker outlives the bands it writes into.
struct PendingBand {
    WorkerPool* pool = nullptr;
    ~PendingBand()
    {
        if (!pool)
            return;
        try {
            pool->wait();
        } catch (IMBRAException* e) {
            delete e;
        } catch (...) {
        }
    }
};

} // namespace

TiffBandWriter::TiffBandWriter(TIFF* handle, RowBandSourceInterface& source, int columns, int rows,
                               int64_t rowBytes, int storedBits, int tileWidth, int tileLength, int rowsPerStrip,
                               bool packed)
    : handle_(handle), source_(source), columns_(columns), rows_(rows), rowBytes_(rowBytes), storedBits_(storedBits),
      tileWidth_(tileWidth), tileLength_(tileLength), tiled_(tileWidth > 0),
      bandRows_(tileWidth > 0 ? tileLength : rowsPerStrip), packed_(packed), pool_(WorkerPool::current())
{
    plan();
}

TiffBandWriter::~TiffBandWriter() = default;

void TiffBandWriter::plan()
{
    unitRows_ = source_.bandUnitRows();
    if (unitRows_ <= 0 || bandRows_ <= 0 || rows_ <= 0 || columns_ <= 0)
        return;
    if (tiled_) {
        tileRowBytes_ = (static_cast<int64_t>(storedBits_) * tileWidth_ + 7) / 8;
        tileBytes_ = tileRowBytes_ * tileLength_;
        across_ = static_cast<int>((static_cast<int64_t>(columns_) + tileWidth_ - 1) / tileWidth_);
        bandBytes_ = tileBytes_ * across_;
    } else {
        bandRows_ = std::min(bandRows_, rows_);
        bandBytes_ = rowBytes_ * bandRows_;
    }
    // Raw data goes to the file as it is: no compression, no bit reversal,
    // the machine's byte order.
    uint16_t compression = COMPRESSION_NONE, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(handle_, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_FILLORDER, &fillOrder);
    raw_ = compression == COMPRESSION_NONE && (fillOrder == FILLORDER_MSB2LSB || storedBits_ >= 8) &&
           !TIFFIsByteSwapped(handle_);

    const int64_t allowance = conversionWorkingBytes();
    const int64_t readerBytes = std::max<int64_t>(source_.bandReaderBytes(), 1);
    const int available = pool_ ? pool_->workers() : 1;
    // Two bands let the workers decode one while the other is written; one
    // band decodes and writes in turn; a band beyond the allowance is left
    // to the rows.
    if (available > 1 && 2 * bandBytes_ + 2 * readerBytes <= allowance)
        bandsInFlight_ = 2;
    else if (bandBytes_ + readerBytes <= allowance)
        bandsInFlight_ = 1;
    else
        return;
    const int64_t affordable = (allowance - bandsInFlight_ * bandBytes_) / readerBytes;
    workers_ = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(available, affordable)));
    // A unit taller than a band would be decoded again by each worker
    // that meets it: one reader, which keeps its last unit, takes them all.
    if (unitRows_ >= bandRows_)
        workers_ = 1;
    if (workers_ < 2)
        bandsInFlight_ = 1;
}

void TiffBandWriter::prepareBand(int k, Band& band)
{
    band.index = k;
    band.firstRow = k * bandRows_;
    band.rowCount = std::min(bandRows_, rows_ - band.firstRow);
    band.failed = false;
    if (band.pixels.size() != static_cast<size_t>(bandBytes_))
        band.pixels.assign(static_cast<size_t>(bandBytes_), 0);
    // Tasks of whole units, about two for each worker.
    const int units = std::max(1, bandRows_ / unitRows_);
    const int unitsPerTask = std::max(1, units / (2 * workers_));
    const int step = unitsPerTask * unitRows_;
    band.taskRows.clear();
    const int end = band.firstRow + band.rowCount;
    for (int row = band.firstRow; row < end;) {
        band.taskRows.push_back(row);
        row = std::min(end, (row / step + 1) * step);
    }
    band.taskRows.push_back(end);
}

bool TiffBandWriter::decodeTask(Band& band, int task, int worker)
{
    const int first = band.taskRows[static_cast<size_t>(task)];
    const int count = band.taskRows[static_cast<size_t>(task) + 1] - first;
    unsigned char* out = band.pixels.data();
    const int64_t rowBytes = rowBytes_;
    RowBandReaderInterface::RowSink take;
    if (tiled_) {
        take = [&](int row, const unsigned char* pixels) {
            const int64_t line = row - band.firstRow;
            for (int t = 0; t < across_; ++t) {
                unsigned char* target = out + t * tileBytes_ + line * tileRowBytes_;
                const int64_t offset = t * tileRowBytes_;
                const int64_t bytes = std::max<int64_t>(0, std::min(tileRowBytes_, rowBytes - offset));
                std::memcpy(target, pixels + offset, static_cast<size_t>(bytes));
                if (bytes < tileRowBytes_)
                    std::memset(target + bytes, 0, static_cast<size_t>(tileRowBytes_ - bytes));
            }
        };
    } else {
        take = [&](int row, const unsigned char* pixels) {
            std::memcpy(out + (row - band.firstRow) * rowBytes, pixels, static_cast<size_t>(rowBytes));
        };
    }
    return readers_[static_cast<size_t>(worker)]->readRows(first, count, packed_, take);
}

void TiffBandWriter::decodeBand(Band& band)
{
    const int tasks = static_cast<int>(band.taskRows.size()) - 1;
    auto task = [this, &band](int index, int worker) {
        if (!decodeTask(band, index, worker))
            band.failed = true;
    };
    if (pool_)
        pool_->run(tasks, task, workers_);
    else
        for (int index = 0; index < tasks; ++index)
            task(index, 0);
}

bool TiffBandWriter::writeBand(const Band& band)
{
    if (band.failed)
        return false;
    unsigned char* pixels = const_cast<unsigned char*>(band.pixels.data());
    if (!tiled_) {
        const tmsize_t bytes = static_cast<tmsize_t>(rowBytes_ * band.rowCount);
        const uint32_t strip = static_cast<uint32_t>(band.index);
        return (raw_ ? TIFFWriteRawStrip(handle_, strip, pixels, bytes)
                     : TIFFWriteEncodedStrip(handle_, strip, pixels, bytes)) >= 0;
    }
    // Lines below the image in the last row of tiles stay blank.
    if (band.rowCount < tileLength_)
        for (int t = 0; t < across_; ++t)
            std::memset(pixels + t * tileBytes_ + band.rowCount * tileRowBytes_, 0,
                        static_cast<size_t>((tileLength_ - band.rowCount) * tileRowBytes_));
    for (int t = 0; t < across_; ++t) {
        const uint32_t tile = static_cast<uint32_t>(static_cast<int64_t>(band.index) * across_ + t);
        unsigned char* data = pixels + t * tileBytes_;
        if ((raw_ ? TIFFWriteRawTile(handle_, tile, data, static_cast<tmsize_t>(tileBytes_))
                  : TIFFWriteEncodedTile(handle_, tile, data, static_cast<tmsize_t>(tileBytes_))) < 0)
            return false;
    }
    return true;
}

bool TiffBandWriter::write()
{
    if (!fits())
        return false;
    // Readers for every worker id a batch may use, made here on the calling
    // thread.
    readers_.clear();
    for (int i = 0; i <= workers_; ++i) {
        readers_.emplace_back(source_.newBandReader());
        if (!readers_.back())
            return false;
    }
    bands_.clear();
    for (int i = 0; i < bandsInFlight_; ++i)
        bands_.emplace_back(new Band());
    const int count = static_cast<int>((static_cast<int64_t>(rows_) + bandRows_ - 1) / bandRows_);
    if (bandsInFlight_ == 1) {
        for (int k = 0; k < count; ++k) {
            Band& band = *bands_[0];
            prepareBand(k, band);
            decodeBand(band);
            if (!writeBand(band) || !source_.rowsTaken(band.rowCount))
                return false;
        }
        return true;
    }
    prepareBand(0, *bands_[0]);
    decodeBand(*bands_[0]);
    for (int k = 0; k < count; ++k) {
        Band& current = *bands_[static_cast<size_t>(k % 2)];
        PendingBand pending;
        if (k + 1 < count) {
            Band& next = *bands_[static_cast<size_t>((k + 1) % 2)];
            prepareBand(k + 1, next);
            // The caller writes meanwhile: the threads decode alone.
            const int tasks = static_cast<int>(next.taskRows.size()) - 1;
            pool_->start(tasks, [this, &next](int index, int worker) {
                if (!decodeTask(next, index, worker))
                    next.failed = true;
            }, std::max(1, workers_ - 1));
            pending.pool = pool_;
        }
        if (!writeBand(current) || !source_.rowsTaken(current.rowCount))
            return false;
        pending.pool = nullptr;
        if (k + 1 < count)
            pool_->wait();
    }
    return true;
}
