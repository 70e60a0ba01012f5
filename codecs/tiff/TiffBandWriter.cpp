#include "codecs/tiff/TiffBandWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>

#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/WorkerPool.h"

using namespace Imbra;

// What one decoding task reads: rows of the chunk, and the columns it fills.
struct TiffBandWriter::Task {
    int firstRow = 0;
    int rowCount = 0;
    int firstColumn = 0;
    int columns = 0;
};

// One chunk of the output: a strip, or the tiles firstTile .. firstTile +
// tiles - 1 of a row of tiles (one after another in pixels), and the tasks
// that decode it.
struct TiffBandWriter::Chunk {
    int band = 0;
    int firstRow = 0;
    int rowCount = 0;
    int firstTile = 0;
    int tiles = 0;
    int firstColumn = 0;
    int endColumn = 0;
    std::vector<unsigned char> pixels;
    std::vector<Task> tasks;
    std::atomic<bool> failed{false};
};

namespace {

// Waits for the workers when a chunk write leaves early, dropping what they
// report, so that no worker outlives the chunks it writes into.
struct PendingChunk {
    WorkerPool* pool = nullptr;
    ~PendingChunk()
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

int64_t ceilDivide(int64_t value, int64_t by) { return (value + by - 1) / by; }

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
        across_ = static_cast<int>(ceilDivide(columns_, tileWidth_));
    } else {
        bandRows_ = std::min(bandRows_, rows_);
    }
    // Raw data goes to the file as it is: no compression, no bit reversal,
    // the machine's byte order.
    uint16_t compression = COMPRESSION_NONE, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(handle_, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(handle_, TIFFTAG_FILLORDER, &fillOrder);
    raw_ = compression == COMPRESSION_NONE && (fillOrder == FILLORDER_MSB2LSB || storedBits_ >= 8) &&
           !TIFFIsByteSwapped(handle_);

    const int64_t allowance = conversionWorkingBytes();
    const int available = pool_ ? pool_->workers() : 1;
    const bool windows = source_.bandUnitColumns() > 0;
    // Tiles from tiles are split by columns, whatever fits; the rest goes by
    // whole rows where a band fits, else by parts of it.
    if (tiled_ && windows) {
        planWindows(allowance, available);
        return;
    }
    const int64_t readerBytes = std::max<int64_t>(source_.bandReaderBytes(), 1);
    if (planRows(allowance, available, readerBytes))
        return;
    if (windows)
        planWindows(allowance, available);
    else if (tiled_)
        planRowParts(allowance, readerBytes);
}

bool TiffBandWriter::planRows(int64_t allowance, int available, int64_t readerBytes)
{
    // A unit taller than a band would be decoded again by each worker
    // that meets it: one reader, which keeps its last unit, takes them all.
    const bool oneReader = unitRows_ >= bandRows_;
    const int64_t bandBytes = tiled_ && !oneReader ? tileBytes_ * across_ : rowBytes_ * bandRows_;
    reads_ = Reads::Rows;
    chunkTiles_ = across_;
    chunksPerBand_ = 1;
    // Two bands let the workers decode one while the other is written; the
    // one reader, on a thread, runs up to two bands ahead of the writing;
    // one band decodes and writes in turn.
    int inFlight = 0;
    if (oneReader && available > 1 && 3 * bandBytes + readerBytes <= allowance)
        inFlight = 3;
    else if (available > 1 && 2 * bandBytes + (oneReader ? 1 : 2) * readerBytes <= allowance)
        inFlight = 2;
    else if (bandBytes + readerBytes <= allowance)
        inFlight = 1;
    else
        return false;
    const int64_t affordable = (allowance - inFlight * bandBytes) / readerBytes;
    workers_ = oneReader ? 1 : static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(available, affordable)));
    chunksInFlight_ = inFlight;
    rowLayout_ = oneReader || !tiled_;
    return true;
}

bool TiffBandWriter::planWindows(int64_t allowance, int available)
{
    const int unitColumns = source_.bandUnitColumns();
    reads_ = Reads::Windows;
    if (!tiled_) {
        // Strips filled window by window, the windows on the workers.
        windowColumns_ = unitColumns;
        const int64_t readerBytes = std::max<int64_t>(source_.bandWindowReaderBytes(windowColumns_), 1);
        const int64_t stripBytes = rowBytes_ * bandRows_;
        const int64_t affordable = (allowance - stripBytes) / readerBytes;
        if (affordable < 1)
            return false;
        workers_ = static_cast<int>(std::min<int64_t>(available, affordable));
        chunkTiles_ = 1;
        chunksPerBand_ = 1;
        chunksInFlight_ = 1;
        return true;
    }
    // A task fills the output tiles over one unit of the source, or one
    // output tile where tiles are wider than units or do not meet their
    // edges; a window off the units' edges may lie on one unit more.
    const bool unitsPerTile = tileWidth_ % unitColumns == 0;
    const int tilesPerTask = unitColumns % tileWidth_ == 0 ? std::min(unitColumns / tileWidth_, across_) : 1;
    windowColumns_ = tilesPerTask * tileWidth_;
    const int64_t taskBytes = tilesPerTask * tileBytes_;
    const bool aligned = unitsPerTile || unitColumns % tileWidth_ == 0;
    const int64_t readerBytes = std::max<int64_t>(
        source_.bandWindowReaderBytes(aligned ? windowColumns_ : windowColumns_ + unitColumns - 1), 1);
    for (int inFlight = available > 1 ? 2 : 1; inFlight > 0; --inFlight) {
        const int64_t affordable = (allowance - inFlight * taskBytes) / readerBytes;
        if (affordable < 1)
            continue;
        workers_ = static_cast<int>(std::min<int64_t>(available, affordable));
        // About two tasks a worker in a chunk, as far as the memory and the
        // row of tiles go: never more for a wider image.
        const int64_t tasksAffordable = (allowance - workers_ * readerBytes) / (inFlight * taskBytes);
        const int64_t tasksPerBand = ceilDivide(across_, tilesPerTask);
        const int64_t tasks = std::max<int64_t>(1, std::min({tasksAffordable, tasksPerBand, int64_t(2) * workers_}));
        chunkTiles_ = static_cast<int>(tasks * tilesPerTask);
        chunksPerBand_ = static_cast<int>(ceilDivide(across_, chunkTiles_));
        chunksInFlight_ = workers_ < 2 ? 1 : inFlight;
        return true;
    }
    // The least there is: one task of one output tile on one reader. Each
    // buffer, a tile of either side, is within a buffer's share of the
    // budget (the source offers readers only then); what holds more is
    // refused elsewhere as a budget too small.
    if (tileBytes_ > allowance)
        return false;
    windowColumns_ = tileWidth_;
    chunkTiles_ = 1;
    chunksPerBand_ = across_;
    workers_ = 1;
    chunksInFlight_ = 1;
    return true;
}

bool TiffBandWriter::planRowParts(int64_t allowance, int64_t readerBytes)
{
    // Whole rows decoded again for each part of a row of tiles: only where a
    // row of tiles does not fit, since every part costs the band's decoding.
    const int64_t tilesFit = (allowance - readerBytes) / tileBytes_;
    if (tilesFit < 1)
        return false;
    reads_ = Reads::Rows;
    chunkTiles_ = static_cast<int>(std::min<int64_t>(across_, tilesFit));
    chunksPerBand_ = static_cast<int>(ceilDivide(across_, chunkTiles_));
    const int available = pool_ ? pool_->workers() : 1;
    const int64_t affordable = (allowance - chunkTiles_ * tileBytes_) / readerBytes;
    workers_ = unitRows_ >= bandRows_ ? 1 : static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(available, affordable)));
    chunksInFlight_ = 1;
    return true;
}

void TiffBandWriter::prepareChunk(int k, Chunk& chunk)
{
    chunk.band = k / chunksPerBand_;
    chunk.firstRow = chunk.band * bandRows_;
    chunk.rowCount = std::min(bandRows_, rows_ - chunk.firstRow);
    chunk.failed = false;
    size_t bytes = 0;
    if (tiled_) {
        chunk.firstTile = (k % chunksPerBand_) * chunkTiles_;
        chunk.tiles = std::min(chunkTiles_, across_ - chunk.firstTile);
        chunk.firstColumn = chunk.firstTile * tileWidth_;
        chunk.endColumn = static_cast<int>(std::min<int64_t>(columns_, int64_t(chunk.firstTile + chunk.tiles) * tileWidth_));
        bytes = static_cast<size_t>(rowLayout_ ? rowBytes_ * bandRows_ : chunk.tiles * tileBytes_);
    } else {
        chunk.firstTile = 0;
        chunk.tiles = 0;
        chunk.firstColumn = 0;
        chunk.endColumn = columns_;
        bytes = static_cast<size_t>(rowBytes_ * bandRows_);
    }
    if (chunk.pixels.size() < bytes)
        chunk.pixels.assign(bytes, 0);

    chunk.tasks.clear();
    const int end = chunk.firstRow + chunk.rowCount;
    if (reads_ == Reads::Windows) {
        for (int column = chunk.firstColumn; column < chunk.endColumn; column += windowColumns_)
            chunk.tasks.push_back({chunk.firstRow, chunk.rowCount, column,
                                   std::min(windowColumns_, chunk.endColumn - column)});
        return;
    }
    // Tasks of whole units, about two for each worker.
    const int units = std::max(1, bandRows_ / unitRows_);
    const int unitsPerTask = std::max(1, units / (2 * workers_));
    const int step = unitsPerTask * unitRows_;
    for (int row = chunk.firstRow; row < end;) {
        const int next = std::min(end, (row / step + 1) * step);
        chunk.tasks.push_back({row, next - row, chunk.firstColumn, chunk.endColumn - chunk.firstColumn});
        row = next;
    }
}

bool TiffBandWriter::decodeTask(Chunk& chunk, int index, int worker)
{
    const Task& task = chunk.tasks[static_cast<size_t>(index)];
    // A single reader decodes on whichever thread takes its task, one task at a time.
    RowBandReaderInterface& reader = *readers_[std::min(static_cast<size_t>(worker), readers_.size() - 1)];
    if (rowLayout_)
        return reader.readRowsInto(task.firstRow, task.rowCount, packed_,
                                   chunk.pixels.data() + (task.firstRow - chunk.firstRow) * rowBytes_, rowBytes_,
                                   rowBytes_);
    const bool window = reads_ == Reads::Windows;
    // The stored byte of the first pixel that take is handed.
    const int64_t base = window ? int64_t(task.firstColumn) * storedBits_ / 8 : 0;
    unsigned char* out = chunk.pixels.data();
    RowBandReaderInterface::RowSink take;
    if (tiled_) {
        const int firstTile = task.firstColumn / tileWidth_;
        const int endTile = static_cast<int>(ceilDivide(int64_t(task.firstColumn) + task.columns, tileWidth_));
        take = [&, firstTile, endTile, base](int row, const unsigned char* pixels) {
            const int64_t line = row - chunk.firstRow;
            for (int t = firstTile; t < endTile; ++t) {
                unsigned char* target = out + (t - chunk.firstTile) * tileBytes_ + line * tileRowBytes_;
                const int64_t offset = t * tileRowBytes_;
                const int64_t bytes = std::max<int64_t>(0, std::min(tileRowBytes_, rowBytes_ - offset));
                std::memcpy(target, pixels + offset - base, static_cast<size_t>(bytes));
                if (bytes < tileRowBytes_)
                    std::memset(target + bytes, 0, static_cast<size_t>(tileRowBytes_ - bytes));
            }
        };
    } else {
        const int64_t from = int64_t(task.firstColumn) * storedBits_ / 8;
        const int64_t to =
            std::min(rowBytes_, ((int64_t(task.firstColumn) + task.columns) * storedBits_ + 7) / 8);
        take = [&, from, to, base](int row, const unsigned char* pixels) {
            std::memcpy(out + (row - chunk.firstRow) * rowBytes_ + from, pixels + from - base,
                        static_cast<size_t>(to - from));
        };
    }
    return window ? reader.readWindow(task.firstRow, task.rowCount, task.firstColumn, task.columns, packed_, take)
                  : reader.readRows(task.firstRow, task.rowCount, packed_, take);
}

void TiffBandWriter::decodeChunk(Chunk& chunk)
{
    const int tasks = static_cast<int>(chunk.tasks.size());
    auto task = [this, &chunk](int index, int worker) {
        if (!decodeTask(chunk, index, worker))
            chunk.failed = true;
    };
    if (pool_)
        pool_->run(tasks, task, workers_);
    else
        for (int index = 0; index < tasks; ++index)
            task(index, 0);
}

bool TiffBandWriter::finishChunk(int k, Chunk& chunk)
{
    if (chunk.failed) {
        failure_ = "the image's rows could not be decoded";
        return false;
    }
    if (!writeChunk(chunk)) {
        failure_ = tiled_ ? "a tile could not be written" : "a strip could not be written";
        return false;
    }
    if (endsBand(k) && !source_.rowsTaken(chunk.rowCount)) {
        failure_ = "the conversion was stopped";
        return false;
    }
    return true;
}

bool TiffBandWriter::writeChunk(Chunk& chunk)
{
    unsigned char* pixels = chunk.pixels.data();
    if (!tiled_) {
        const tmsize_t bytes = static_cast<tmsize_t>(rowBytes_ * chunk.rowCount);
        const uint32_t strip = static_cast<uint32_t>(chunk.band);
        return (raw_ ? TIFFWriteRawStrip(handle_, strip, pixels, bytes)
                     : TIFFWriteEncodedStrip(handle_, strip, pixels, bytes)) >= 0;
    }
    if (rowLayout_)
        return writeRowTiles(chunk);
    // Lines below the image in the last row of tiles stay blank.
    if (chunk.rowCount < tileLength_)
        for (int t = 0; t < chunk.tiles; ++t)
            std::memset(pixels + t * tileBytes_ + chunk.rowCount * tileRowBytes_, 0,
                        static_cast<size_t>((tileLength_ - chunk.rowCount) * tileRowBytes_));
    for (int t = 0; t < chunk.tiles; ++t) {
        const uint32_t tile = static_cast<uint32_t>(static_cast<int64_t>(chunk.band) * across_ + chunk.firstTile + t);
        unsigned char* data = pixels + t * tileBytes_;
        if ((raw_ ? TIFFWriteRawTile(handle_, tile, data, static_cast<tmsize_t>(tileBytes_))
                  : TIFFWriteEncodedTile(handle_, tile, data, static_cast<tmsize_t>(tileBytes_))) < 0)
            return false;
    }
    return true;
}

bool TiffBandWriter::writeRowTiles(Chunk& chunk)
{
    if (tile_.size() != static_cast<size_t>(tileBytes_))
        tile_.assign(static_cast<size_t>(tileBytes_), 0);
    unsigned char* tile = tile_.data();
    for (int t = 0; t < chunk.tiles; ++t) {
        const int64_t offset = int64_t(chunk.firstTile + t) * tileRowBytes_;
        const int64_t bytes = std::max<int64_t>(0, std::min(tileRowBytes_, rowBytes_ - offset));
        for (int line = 0; line < tileLength_; ++line) {
            unsigned char* target = tile + line * tileRowBytes_;
            if (line < chunk.rowCount) {
                std::memcpy(target, chunk.pixels.data() + line * rowBytes_ + offset, static_cast<size_t>(bytes));
                if (bytes < tileRowBytes_)
                    std::memset(target + bytes, 0, static_cast<size_t>(tileRowBytes_ - bytes));
            } else {
                // Lines below the image stay blank.
                std::memset(target, 0, static_cast<size_t>(tileRowBytes_));
            }
        }
        const uint32_t index = static_cast<uint32_t>(static_cast<int64_t>(chunk.band) * across_ + chunk.firstTile + t);
        if ((raw_ ? TIFFWriteRawTile(handle_, index, tile, static_cast<tmsize_t>(tileBytes_))
                  : TIFFWriteEncodedTile(handle_, index, tile, static_cast<tmsize_t>(tileBytes_))) < 0)
            return false;
    }
    return true;
}

bool TiffBandWriter::writeAhead(int count)
{
    // The reader's thread decodes chunk after chunk into the ring while the
    // caller writes them in order, each as soon as it is decoded.
    const int ring = chunksInFlight_;
    std::mutex mutex;
    std::condition_variable changed;
    int decoded = 0, written = 0;
    bool stop = false, failed = false;
    PendingChunk pending;
    pool_->start(1, [&](int, int worker) {
        try {
            for (int k = 0; k < count; ++k) {
                {
                    std::unique_lock<std::mutex> hold(mutex);
                    changed.wait(hold, [&] { return stop || k - written < ring; });
                    if (stop)
                        return;
                }
                Chunk& chunk = *chunks_[static_cast<size_t>(k % ring)];
                prepareChunk(k, chunk);
                for (int task = 0; task < static_cast<int>(chunk.tasks.size()); ++task)
                    if (!decodeTask(chunk, task, worker))
                        chunk.failed = true;
                {
                    std::lock_guard<std::mutex> hold(mutex);
                    decoded = k + 1;
                }
                changed.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                failed = true;
            }
            changed.notify_all();
            throw;
        }
    }, 1);
    pending.pool = pool_;
    bool ok = true;
    for (int k = 0; k < count && ok; ++k) {
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait(hold, [&] { return failed || decoded > k; });
            if (decoded <= k)
                break;
        }
        ok = finishChunk(k, *chunks_[static_cast<size_t>(k % ring)]);
        {
            std::lock_guard<std::mutex> hold(mutex);
            written = k + 1;
            stop = !ok;
        }
        changed.notify_all();
    }
    // The decoding's own failure (a library exception) reaches the caller from here.
    pending.pool = nullptr;
    pool_->wait();
    return ok && !failed;
}

bool TiffBandWriter::write()
{
    if (!fits())
        return false;
    // Readers for every worker id a batch may use, made here on the calling
    // thread.
    readers_.clear();
    for (int i = 0; i < workers_; ++i) {
        readers_.emplace_back(source_.newBandReader());
        if (!readers_.back()) {
            failure_ = "the image's rows could not be decoded";
            return false;
        }
    }
    chunks_.clear();
    for (int i = 0; i < chunksInFlight_; ++i)
        chunks_.emplace_back(new Chunk());
    const int64_t bands = ceilDivide(rows_, bandRows_);
    const int count = static_cast<int>(bands * chunksPerBand_);
    if (workers_ == 1 && chunksInFlight_ > 1 && reads_ == Reads::Rows)
        return writeAhead(count);
    if (chunksInFlight_ == 1) {
        for (int k = 0; k < count; ++k) {
            Chunk& chunk = *chunks_[0];
            prepareChunk(k, chunk);
            decodeChunk(chunk);
            if (!finishChunk(k, chunk))
                return false;
        }
        return true;
    }
    prepareChunk(0, *chunks_[0]);
    decodeChunk(*chunks_[0]);
    for (int k = 0; k < count; ++k) {
        Chunk& current = *chunks_[static_cast<size_t>(k % 2)];
        PendingChunk pending;
        if (k + 1 < count) {
            Chunk& next = *chunks_[static_cast<size_t>((k + 1) % 2)];
            prepareChunk(k + 1, next);
            // The threads decode while the caller writes; the caller joins
            // them when it is done.
            const int tasks = static_cast<int>(next.tasks.size());
            pool_->start(tasks, [this, &next](int index, int worker) {
                if (!decodeTask(next, index, worker))
                    next.failed = true;
            }, workers_ - 1);
            pending.pool = pool_;
        }
        if (!finishChunk(k, current))
            return false;
        pending.pool = nullptr;
        if (k + 1 < count)
            pool_->finish();
    }
    return true;
}
