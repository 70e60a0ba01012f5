#include "codecs/tiff/TiffWriteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/TiffBandWriter.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffPrepareRow.h"
#include "codecs/tiff/TiffWriteFileFrame.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/RowBands.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

// The largest row of tiles or strip buffered at once.
constexpr std::int64_t kLargestBuffer = std::int64_t(1) << 31;
// What classic TIFF's 4-byte offsets reach, and room for the directory
// beside the image and its tables of offsets and counts.
constexpr std::uint64_t kClassicTiffLimit = 0xFFFFFFFFu;
constexpr std::uint64_t kDirectoryRoom = std::uint64_t(1) << 20;

// A buffer of the writer within the memory budget: a budget too small for
// it is refused as such, a buffer beyond what the writer ever holds is not
// written.
bool bufferFits(std::int64_t bytes)
{
    if (bytes > kLargestBuffer)
        return false;
    if (bytes > codecMemoryLimitBytes())
        throwMemoryBudgetTooSmall();
    return true;
}

// Strips of 100 rows for images of more than 480 rows, fewer where a strip
// of them would not fit a buffer's share of the budget; smaller images in
// one strip, written scanline by scanline.
uint32_t defaultRowsPerStrip(int height, std::int64_t rowBytes)
{
    if (height <= 480)
        return static_cast<uint32_t>(height);
    const std::int64_t fitting = codecMemoryLimitBytes() / std::max<std::int64_t>(rowBytes, 1);
    return static_cast<uint32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(100, fitting)));
}

// The rows of one frame, stored as tiles or strips as they arrive.
class RowStore {
public:
    virtual ~RowStore() = default;
    virtual bool store(const unsigned char* row) = 0;
    virtual bool finish() = 0;
};

// A row of tiles gathered line by line: as many lines as a tile has, or as
// the image has where it is shorter.
class TileStore : public RowStore {
public:
    TileStore(TIFF* handle, std::int64_t rowBytes, std::int64_t tileRowBytes, int tilesAcross, int tileLength,
              int bandLines)
        : handle_(handle), rowBytes_(rowBytes), tileRowBytes_(tileRowBytes), tileBytes_(tileRowBytes * tileLength),
          partBytes_(tileRowBytes * bandLines), across_(tilesAcross), tileLength_(tileLength),
          band_(static_cast<std::size_t>(partBytes_ * tilesAcross), 0),
          tile_(bandLines < tileLength ? static_cast<std::size_t>(tileBytes_) : 0, 0)
    {
    }
    bool store(const unsigned char* row) override
    {
        for (int t = 0; t < across_; ++t) {
            const std::int64_t offset = t * tileRowBytes_;
            const std::int64_t bytes = std::min(tileRowBytes_, rowBytes_ - offset);
            if (bytes > 0)
                std::memcpy(&band_[static_cast<std::size_t>(t * partBytes_ + line_ * tileRowBytes_)], row + offset,
                            static_cast<std::size_t>(bytes));
        }
        return ++line_ < tileLength_ || flush();
    }
    bool finish() override { return line_ == 0 || flush(); }

private:
    bool flush()
    {
        for (int t = 0; t < across_; ++t) {
            const uint32_t index = static_cast<uint32_t>(tileRow_ * across_ + t);
            unsigned char* part = &band_[static_cast<std::size_t>(t * partBytes_)];
            unsigned char* tile = part;
            if (!tile_.empty()) {
                // Lines below the image stay blank.
                std::memcpy(tile_.data(), part, static_cast<std::size_t>(partBytes_));
                tile = tile_.data();
            }
            if (TIFFWriteEncodedTile(handle_, index, tile, static_cast<tmsize_t>(tileBytes_)) < 0)
                return false;
        }
        std::fill(band_.begin(), band_.end(), 0);
        line_ = 0;
        ++tileRow_;
        return true;
    }

    TIFF* handle_;
    std::int64_t rowBytes_, tileRowBytes_, tileBytes_, partBytes_;
    int across_, tileLength_;
    std::vector<unsigned char> band_;
    std::vector<unsigned char> tile_;
    int line_ = 0;
    std::int64_t tileRow_ = 0;
};

class StripStore : public RowStore {
public:
    StripStore(TIFF* handle, std::int64_t rowBytes, int rowsPerStrip)
        : handle_(handle), rowBytes_(rowBytes), rowsPerStrip_(rowsPerStrip),
          strip_(static_cast<std::size_t>(rowBytes * rowsPerStrip), 0)
    {
    }
    bool store(const unsigned char* row) override
    {
        std::memcpy(&strip_[static_cast<std::size_t>(line_ * rowBytes_)], row, static_cast<std::size_t>(rowBytes_));
        return ++line_ < rowsPerStrip_ || flush();
    }
    bool finish() override { return line_ == 0 || flush(); }

private:
    bool flush()
    {
        // A last, partial strip holds just its own rows.
        const tmsize_t bytes = static_cast<tmsize_t>(line_ * rowBytes_);
        if (TIFFWriteEncodedStrip(handle_, strip_index_++, strip_.data(), bytes) < 0)
            return false;
        std::fill(strip_.begin(), strip_.end(), 0);
        line_ = 0;
        return true;
    }

    TIFF* handle_;
    std::int64_t rowBytes_;
    int rowsPerStrip_;
    std::vector<unsigned char> strip_;
    int line_ = 0;
    uint32_t strip_index_ = 0;
};

class ScanlineStore : public RowStore {
public:
    explicit ScanlineStore(TIFF* handle) : handle_(handle) {}
    bool store(const unsigned char* row) override
    {
        // libtiff takes a writable buffer but does not change the row.
        return TIFFWriteScanline(handle_, const_cast<unsigned char*>(row), row_++, 0) >= 0;
    }
    bool finish() override { return true; }

private:
    TIFF* handle_;
    uint32_t row_ = 0;
};

} // namespace

TiffWriteFile::TiffWriteFile(const TiffFormatCodec* codec)
    : codec_(codec), file_(), framesWritten_(0), created_(false), failed_(false)
{
}

TiffWriteFile::~TiffWriteFile() { close(); }

void TiffWriteFile::close()
{
    if (!handle_)
        return;
    handle_.reset();
    output_.close();
    if (created_ && (framesWritten_ == 0 || failed_))
        std::remove(utf8Text(file_.path()).c_str());
}

const ImageFormatCodec* TiffWriteFile::formatCodec() const { return codec_; }

bool TiffWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath || file.path().isEmpty())
        return false;
    close();
    file_ = file;
    framesWritten_ = 0;
    failed_ = false;
    bigTiff_ = false;
    if (!output_.open(utf8Text(file.path()))) {
        // The conversion's cause: the folder's permissions, a missing folder.
        writeDebugLine(writeFailureText(errno));
        created_ = false;
        return false;
    }
    created_ = output_.created();
    handle_ = output_.newHandle(false);
    if (!handle_) {
        // Its header already: a full disk, most often.
        writeDebugLine(output_.error() != 0 ? writeFailureText(output_.error())
                                            : std::string("the TIFF file cannot be begun"));
        output_.close();
        if (created_)
            std::remove(utf8Text(file.path()).c_str());
        return false;
    }
    return true;
}

WriteImageFileFrameInterface* TiffWriteFile::newFrame()
{
    if (!handle_)
        return nullptr;
    return new TiffWriteFileFrame(codec_, handle_.get(), CorrelationPropertySetIterator::templatesFor(file_),
                                  codec_ && codec_->patentMode() == 2);
}

void TiffWriteFile::fail(const std::string& cause)
{
    failed_ = true;
    if (output_.error() != 0)
        writeDebugLine(writeFailureText(output_.error()));
    else
        writeDebugLine(cause.empty() ? std::string("the image cannot be written at this size or tile size") : cause);
}

int TiffWriteFile::writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows)
{
    TiffWriteFileFrame* tiffFrame = dynamic_cast<TiffWriteFileFrame*>(frame);
    if (!handle_ || !tiffFrame || tiffFrame->handle() != handle_.get() || !rows ||
        rows->numberOfColumns() != tiffFrame->columns() || rows->numberOfRows() != tiffFrame->rows() ||
        tiffFrame->rows() < 1 || tiffFrame->columns() < 1) {
        writeDebugLine("the rows do not match the image being written");
        return framesWritten_;
    }
    try {
        if (!writeFrameRows(*tiffFrame, *rows))
            return framesWritten_;
    } catch (...) {
        // Whatever the rows throw leaves no partial file behind.
        failed_ = true;
        close();
        throw;
    }
    return ++framesWritten_;
}

bool TiffWriteFile::writeFrameRows(TiffWriteFileFrame& frame, RowIteratorInterface& rows)
{
    frame.setUpTags();
    cause_.clear();
    if (!chooseFormat(frame) || !writeRows(frame, rows)) {
        fail(cause_);
        return false;
    }
    frame.writeSideFiles();
    // Each frame ends its own directory; the next one starts a new one.
    if (!TIFFWriteDirectory(handle_.get())) {
        fail("the image's directory cannot be written");
        return false;
    }
    return true;
}

bool TiffWriteFile::chooseFormat(TiffWriteFileFrame& frame)
{
    TIFF* handle = handle_.get();
    if (bigTiff_ || framesWritten_ > 0)
        return true;
    // The stored pixels, tile padding included, and their tables.
    std::uint64_t stored = 0, striles = 0;
    if (TIFFIsTiled(handle)) {
        striles = TIFFNumberOfTiles(handle);
        stored = striles * TIFFTileSize64(handle);
    } else {
        striles = static_cast<std::uint64_t>(frame.rows());
        stored = TIFFScanlineSize64(handle) * static_cast<std::uint64_t>(frame.rows());
    }
    if (stored + 16 * striles + kDirectoryRoom <= kClassicTiffLimit)
        return true;
    // Nothing is written yet: the file starts again, with the same tags.
    handle_.reset();
    handle_ = output_.newHandle(true);
    if (!handle_ || !frame.moveTo(handle_.get())) {
        cause_ = "the image cannot be written as BigTIFF";
        return false;
    }
    bigTiff_ = true;
    return true;
}

TiffBandWriter* TiffWriteFile::newBandWriter(TiffWriteFileFrame& frame, RowBandSourceInterface& bands,
                                             std::int64_t rowBytes, int storedBits, bool packed)
{
    TIFF* handle = handle_.get();
    uint32_t tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
    if (frame.isTiled()) {
        if (!TIFFGetField(handle, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(handle, TIFFTAG_TILELENGTH, &tileLength)
            || tileWidth == 0 || tileLength == 0 || tileLength > static_cast<uint32_t>(INT32_MAX)
            || tileWidth > static_cast<uint32_t>(INT32_MAX) ||
            (static_cast<std::int64_t>(storedBits) * tileWidth + 7) / 8 * tileLength !=
                static_cast<std::int64_t>(TIFFTileSize64(handle)))
            return nullptr;
    } else {
        if (!TIFFGetField(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip)) {
            rowsPerStrip = defaultRowsPerStrip(frame.rows(), rowBytes);
            TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        }
        if (rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(INT32_MAX))
            return nullptr;
    }
    return new TiffBandWriter(handle, bands, frame.columns(), frame.rows(), rowBytes, storedBits,
                              static_cast<int>(tileWidth), static_cast<int>(tileLength),
                              static_cast<int>(rowsPerStrip), packed);
}

bool TiffWriteFile::writeRows(TiffWriteFileFrame& frame, RowIteratorInterface& rows)
{
    TIFF* handle = handle_.get();
    const int columns = frame.columns();
    const int height = frame.rows();
    uint16_t bitsPerSample = 1, samples = 1;
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const int storedBits = bitsPerSample * samples;
    const int sourceBits = frame.bitsPerPixel();

    std::unique_ptr<TiffPrepareRow> prepare;
    if (storedBits == 24 && sourceBits == 32)
        prepare.reset(new TiffCompress32to24(columns));
    else if (storedBits == 4 && sourceBits == 8)
        prepare.reset(new TiffCompress8to4(columns));
    else if (storedBits == 2 && sourceBits == 8)
        prepare.reset(new TiffCompress8to2(columns));
    else if (storedBits != sourceBits) {
        cause_ = "the image's pixels do not match the TIFF layout";
        return false;
    }
    const std::int64_t rowBytes = (static_cast<std::int64_t>(storedBits) * columns + 7) / 8;
    const std::int64_t sourceRowBytes =
        std::max<std::int64_t>(rows.rowBytes(), (static_cast<std::int64_t>(sourceBits) * columns + 7) / 8);
    if (!bufferFits(sourceRowBytes))
        return false;
    // Rows that readers can decode in bands, in the layout stored (24-bit RGB
    // packed, or as they are), are written band by band.
    auto* bands = dynamic_cast<RowBandSourceInterface*>(&rows);
    const bool packed = storedBits == 24 && sourceBits == 32;
    if (bands && (packed || !prepare) && bands->bandUnitRows() > 0) {
        std::unique_ptr<TiffBandWriter> writer(newBandWriter(frame, *bands, rowBytes, storedBits, packed));
        if (writer && writer->fits()) {
            const bool written = writer->write();
            rows.finish();
            if (!written)
                cause_ = writer->failure();
            return written;
        }
    }

    std::unique_ptr<RowStore> store;
    if (frame.isTiled()) {
        uint32_t tileWidth = 0, tileLength = 0;
        if (!TIFFGetField(handle, TIFFTAG_TILEWIDTH, &tileWidth)
            || !TIFFGetField(handle, TIFFTAG_TILELENGTH, &tileLength) || tileWidth == 0 || tileLength == 0)
            return false;
        const std::int64_t tileRowBytes = (static_cast<std::int64_t>(storedBits) * tileWidth + 7) / 8;
        const std::int64_t across = (static_cast<std::int64_t>(columns) + tileWidth - 1) / tileWidth;
        // An image shorter than a tile keeps only its own lines.
        const std::int64_t bandLines = std::min<std::int64_t>(tileLength, height);
        const std::int64_t tileBytes = tileRowBytes * tileLength;
        if (tileBytes != static_cast<std::int64_t>(TIFFTileSize64(handle)) ||
            !bufferFits(tileRowBytes * bandLines * across + (bandLines < tileLength ? tileBytes : 0)))
            return false;
        store.reset(new TileStore(handle, rowBytes, tileRowBytes, static_cast<int>(across),
                                  static_cast<int>(tileLength), static_cast<int>(bandLines)));
    } else {
        uint32_t rowsPerStrip = 0;
        if (!TIFFGetField(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip)) {
            rowsPerStrip = defaultRowsPerStrip(height, rowBytes);
            TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        }
        if (TIFFWriteBufferSetup(handle, nullptr, static_cast<tmsize_t>(std::max<std::int64_t>(rowBytes, 8192))) != 1)
            return false;
        TIFFGetFieldDefaulted(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (rowsPerStrip > 0 && rowsPerStrip < static_cast<uint32_t>(height)) {
            if (!bufferFits(rowBytes * rowsPerStrip))
                return false;
            store.reset(new StripStore(handle, rowBytes, static_cast<int>(rowsPerStrip)));
        } else {
            store.reset(new ScanlineStore(handle));
        }
    }

    // Bits past the last pixel of a bitonal row are whatever the row's source
    // left in them (rows composed from tiles leave them as the buffer held
    // them): they are written clear, so that the file is the same from run
    // to run.
    const bool partialLastByte = storedBits == 1 && columns % 8 != 0;
    const unsigned char lastByteMask = static_cast<unsigned char>(0xFF << (8 - columns % 8));
    DataBuffer row(static_cast<int>(sourceRowBytes));
    bool ok = true;
    rows.firstRow();
    for (int r = 0; r < height && ok; ++r) {
        rows.getRow(row);
        if (prepare)
            prepare->prepare(row.data());
        if (partialLastByte)
            row.data()[rowBytes - 1] &= lastByteMask;
        ok = store->store(row.data());
        // A false answer asks the writer to stop: the image stays incomplete.
        if (ok && r + 1 < height && !rows.nextRow()) {
            ok = false;
            cause_ = "the conversion was stopped";
        }
    }
    rows.finish();
    return ok && store->finish();
}
