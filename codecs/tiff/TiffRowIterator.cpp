/*
 * Turns the strips, tiles and scanlines of one TIFF directory into display rows, one getRow call a
 * row. newTiffRowIterator picks the class from the frame's data type, layout and compression.
 * TiffRowSource selects the directory on the handle and checks its sizes; a constructor that finds
 * the stored lines too short clears valid_, and getRow then decodes nothing. row_ is the position
 * shared by firstRow, nextRow and getRow. Strip and tile classes keep the last decoded block for
 * neighbouring rows, while the 1-bit strip classes walk their strips in sequence with counters of
 * their own.
 */
#include "codecs/tiff/TiffRowIterator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/tiff/TiffReadFile.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// No buffer of the iterators grows beyond this: a directory that asks for
// more is damaged as far as the library is concerned.
constexpr int64_t kMaxBuffer = int64_t(1) << 30;

// No strip or tile buffer above 1 GB or above a buffer's share of the memory budget.
bool fitsBuffer(int64_t bytes) { return bytes > 0 && bytes <= kMaxBuffer && bytes <= codecMemoryLimitBytes(); }

// The rows of a strip the 1-bit readers take: RowsPerStrip when the directory
// sets it, else the whole image, and 1 to rows.
int rowsPerStripOf(const TiffDirectory& directory, int rows)
{
    // The limits are applied as uint32_t, so a RowsPerStrip of 4294967295 is cut to rows before
    // the cast to int, where it would not fit. Zero becomes 1, which keeps later divisions and
    // strip sizes valid.
    return static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(directory.rowsPerStripOrLength(), 1), rows));
}

// Tiles wider or longer describe nothing the library decodes.
constexpr uint32_t kLargestTileSide = 65536;

// Which flips libtiff's RGBA readers apply to reach a bottom-up raster in
// display order, so that they can be undone.
bool rgbaFlipsRows(int orientationTag)
{
    // A tag outside 1 to 8 is handled like top-left: rows flipped here, columns left alone in
    // rgbaFlipsColumns.
    return orientationTag == ORIENTATION_TOPLEFT || orientationTag == ORIENTATION_TOPRIGHT
           || orientationTag == ORIENTATION_LEFTTOP || orientationTag == ORIENTATION_RIGHTTOP || orientationTag < 1
           || orientationTag > 8;
}

bool rgbaFlipsColumns(int orientationTag)
{
    // These are the orientations whose first column lies on the right. Rows and columns are undone
    // separately, so top-right and right-top appear in both functions.
    return orientationTag == ORIENTATION_TOPRIGHT || orientationTag == ORIENTATION_BOTRIGHT
           || orientationTag == ORIENTATION_RIGHTTOP || orientationTag == ORIENTATION_RIGHTBOT;
}

// One line of libtiff's packed RGBA pixels as red, green, blue, alpha bytes.
void copyRgbaLine(const uint32_t* line, unsigned char* out, int pixels, bool reversed, int available)
{
    // available is in bytes, four to a pixel. A short output drops pixels at the end of the
    // displayed row: with 4 pixels, 8 bytes and reversed set, line[3] and line[2] are written.
    const int count = std::min(pixels, available / 4);
    for (int c = 0; c < count; ++c) {
        // The channels are taken from the word's value through libtiff's macros, so the byte order
        // of the output does not depend on the machine's.
        const uint32_t p = line[reversed ? pixels - 1 - c : c];
        out[4 * c] = static_cast<unsigned char>(TIFFGetR(p));
        out[4 * c + 1] = static_cast<unsigned char>(TIFFGetG(p));
        out[4 * c + 2] = static_cast<unsigned char>(TIFFGetB(p));
        out[4 * c + 3] = static_cast<unsigned char>(TIFFGetA(p));
    }
}

int firstAlphaExtra(const std::vector<uint16_t>& types)
{
    // The result counts within the extra samples, so callers add the 3 colour samples: types of
    // associated, then unassociated alpha give 1, which is sample 4 of the pixel. Associated alpha
    // is passed over, and a pixel with nothing else comes out opaque.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == EXTRASAMPLE_UNSPECIFIED || types[i] == EXTRASAMPLE_UNASSALPHA)
            return static_cast<int>(i);
    return -1;
}

// Red, green, blue from samples 0 to 2 and alpha from the sample given
// (255 without one), for pixels of samples bytes.
void assembleRgba(const unsigned char* line, unsigned char* out, int pixels, int samples, int alphaSample)
{
    for (int c = 0; c < pixels; ++c) {
        const unsigned char* p = line + int64_t(c) * samples;
        out[4 * c] = p[0];
        out[4 * c + 1] = samples > 1 ? p[1] : p[0];
        out[4 * c + 2] = samples > 2 ? p[2] : p[0];
        // An index at or beyond samples also gives 255, so a list of extra types longer than the
        // pixel cannot make this read from the next pixel.
        out[4 * c + 3] = alphaSample >= 0 && alphaSample < samples ? p[alphaSample] : 255;
    }
}

} // namespace

// --- pixel helpers

void expandNibbles(unsigned char* row, int pixels, const unsigned char table[16])
{
    // Works in place, from the last pixel down: pixel i is read from byte i / 2, which is never
    // above i, so a write cannot destroy packed bytes still to be read. Even pixels sit in the
    // high half. The row must have room for one byte a pixel.
    for (int i = pixels - 1; i >= 0; --i) {
        const unsigned char packed = row[i / 2];
        row[i] = table[(i & 1) ? (packed & 0x0F) : (packed >> 4)];
    }
}

void expandCrumbs(unsigned char* row, int pixels, const unsigned char table[4])
{
    // Backwards for the same reason as expandNibbles. The shift runs 6, 4, 2, 0 over the pixels of
    // a byte, so 0x1B gives the table entries 0, 1, 2 and 3.
    for (int i = pixels - 1; i >= 0; --i) {
        const unsigned char packed = row[i / 4];
        row[i] = table[(packed >> (6 - 2 * (i & 3))) & 3];
    }
}

// The in-place form: row holds 3 bytes a pixel on entry and must have room for 4.
void expand24To32(unsigned char* row, int pixels) { expand24To32(row, row, pixels); }

void expand24To32(const unsigned char* source, unsigned char* row, int pixels)
{
    // Going down keeps the unread source bytes intact when source and row are the same buffer, as
    // pixel i is written from 4 * i and the pixels below it end at 3 * i - 1.
    for (int i = pixels - 1; i >= 0; --i) {
        // All three are read before the first write: in place, pixel 1 comes from bytes 3 to 5 and
        // goes to bytes 4 to 7, over its own source.
        const unsigned char r = source[3 * i], g = source[3 * i + 1], b = source[3 * i + 2];
        row[4 * i] = r;
        row[4 * i + 1] = g;
        row[4 * i + 2] = b;
        row[4 * i + 3] = 255;
    }
}

void invertBytes(unsigned char* bytes, int count)
{
    // Complementing whole bytes serves 8-bit greys, where 0 becomes 255, and packed 1-bit rows,
    // where eight pixels turn at once.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(~bytes[i]);
}

// --- what every iterator takes from its directory

TiffRowSource::TiffRowSource(TIFF* handle, const TiffDirectory& directory, int sample)
    : handle_(handle), rows_(0), columns_(0), row_(0), scanlineSize_(0), rowSize_(0), samplesPerPixel_(1),
      extraCount_(0), minIsWhite_(false), separatePlanes_(false), sample_(sample), valid_(false)
{
    // The directory must be selected first, since libtiff's size queries answer for the current
    // one. On failure rows_ stays 0 and valid_ false, which derived constructors test.
    if (!handle_ || !TIFFSetDirectory(handle_, static_cast<tdir_t>(directory.index)))
        return;
    // The width limit of 134217727 leaves room for the widest row built here, 4 bytes a pixel, in
    // an int: 536870908 bytes.
    if (directory.length == 0 || directory.width == 0 || directory.length > INT32_MAX
        || directory.width > INT32_MAX / 16)
        return;
    rows_ = static_cast<int>(directory.length);
    columns_ = static_cast<int>(directory.width);
    samplesPerPixel_ = std::max<int>(1, directory.samplesPerPixel);
    extraCount_ = directory.extraSamples();
    extraTypes_ = directory.extraSampleTypes;
    minIsWhite_ = directory.minIsWhite();
    separatePlanes_ = directory.separatePlanes();
    // A sample the directory does not have falls back to the first one instead of making the
    // source invalid.
    if (sample_ < 0 || sample_ >= samplesPerPixel_)
        sample_ = 0;
    scanlineSize_ = TIFFScanlineSize64(handle_);
    // A scanline size of 0 or one beyond the buffer limits ends here. Derived constructors may
    // tighten valid_ further; the RGBA classes set it anew, because they do not read stored lines.
    valid_ = fitsBuffer(scanlineSize_);
}

// The result is capped at rowSize_, so the test writable(row) < rowSize_ in the getRow methods
// holds exactly when the buffer is too short. A negative length counts as 0.
int TiffRowSource::writable(DataBuffer& row) const { return std::min(rowSize_, std::max(0, row.length())); }

// --- the common base

TiffRowIterator::TiffRowIterator(TIFF* handle, const TiffDirectory& directory, int sample)
    : TiffRowSource(handle, directory, sample)
{
}

int TiffRowIterator::rowBytes() { return rowSize_; }

bool TiffRowIterator::nextRow()
{
    // The end is not reported here: the caller counts with numberOfRows, and getRow rejects a row_
    // at or past rows_.
    ++row_;
    return true;
}

int TiffRowIterator::numberOfRows() { return rows_; }
int TiffRowIterator::numberOfColumns() { return columns_; }
void TiffRowIterator::firstRow() { row_ = 0; }
void TiffRowIterator::finish() {}

void TiffRowIterator::pickSample(const unsigned char* line, unsigned char* out, int bytesPerSample) const
{
    // Separate planes deliver lines of one sample, so there is nothing to step over. Interleaved,
    // sample 1 of 3 at 2 bytes each puts pixel 2 at byte (2 * 3 + 1) * 2 = 14.
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    const int offset = separatePlanes_ ? 0 : sample_;
    for (int c = 0; c < columns_; ++c)
        std::memcpy(out + int64_t(c) * bytesPerSample, line + (int64_t(c) * stride + offset) * bytesPerSample,
                    static_cast<size_t>(bytesPerSample));
}

bool TiffRowIterator::readScanline()
{
    if (!valid_ || row_ < 0 || row_ >= rows_)
        return false;
    // The line buffer is allocated on first use, so an iterator that is never read costs no memory
    // for it.
    if (work_.size() < static_cast<size_t>(scanlineSize_))
        work_.assign(static_cast<size_t>(scanlineSize_), 0);
    // With separate planes only the plane of sample_ is read; interleaved data is stored as plane
    // 0, and pickSample chooses the sample afterwards.
    return TIFFReadScanline(handle_, work_.data(), static_cast<uint32_t>(row_),
                            static_cast<uint16_t>(separatePlanes_ ? sample_ : 0)) == 1;
}

// --- strips decoded whole

TiffEncodedRowIterator::TiffEncodedRowIterator(TIFF* handle, const TiffDirectory& directory, int sample,
                                               int bytesPerSample)
    : TiffRowIterator(handle, directory, sample), rowsPerStrip_(0), bytesPerSample_(bytesPerSample),
      stripFirstRow_(-1), stripRows_(0), lineStride_(0)
{
    // Set before the validity test, so rowBytes answers for an invalid directory too.
    rowSize_ = columns_ * bytesPerSample;
    if (!valid_)
        return;
    // rows_ is at least 1 here because valid_ is set. The upper limit turns a strip said to be
    // longer than the image into one strip of rows_ lines.
    rowsPerStrip_ = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(directory.rowsPerStrip, 1), rows_));
    lineStride_ = scanlineSize_;
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    // Lines must hold every sample of every pixel the row picks from.
    if (int64_t(columns_) * stride * bytesPerSample > lineStride_) {
        valid_ = false;
        return;
    }
}

bool TiffEncodedRowIterator::readStrip(uint32_t firstRowOfStrip)
{
    const int64_t size = TIFFStripSize64(handle_);
    // The buffer must cover every line copyRow may address. Near the end only the lines left
    // count: with 100 rows in strips of 32, the strip at row 96 needs 4.
    if (!fitsBuffer(size) || size < lineStride_ * std::min<int64_t>(rowsPerStrip_, rows_ - firstRowOfStrip))
        return false;
    if (strip_.size() < static_cast<size_t>(size))
        strip_.resize(static_cast<size_t>(size), 0);
    // Planes have strips of their own, so the strip number depends on the sample as well as on the
    // row.
    const uint32_t strip = TIFFComputeStrip(handle_, firstRowOfStrip, static_cast<uint16_t>(separatePlanes_ ? sample_ : 0));
    // The range is recorded before decoding and whatever its outcome, so a strip libtiff cannot
    // decode is tried once and not again for each of its rows.
    stripFirstRow_ = static_cast<int>(firstRowOfStrip);
    stripRows_ = std::min(rowsPerStrip_, rows_ - stripFirstRow_);
    TIFFReadEncodedStrip(handle_, strip, strip_.data(), static_cast<tmsize_t>(size));
    return true;
}

void TiffEncodedRowIterator::copyRow(int rowInStrip, unsigned char* out, int bytes)
{
    // The step between lines is libtiff's scanline size and not the delivered row size, which is
    // smaller for a sample picked out of several.
    const unsigned char* line = strip_.data() + rowInStrip * lineStride_;
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    if (stride == 1)
        std::memcpy(out, line, static_cast<size_t>(std::min<int64_t>(bytes, int64_t(columns_) * bytesPerSample_)));
    else
        pickSample(line, out, bytesPerSample_);
}

void TiffEncodedRowIterator::getRow(DataBuffer& row)
{
    if (!valid_ || row_ < 0 || row_ >= rows_ || writable(row) < rowSize_)
        return;
    // At the start stripFirstRow_ is -1 and stripRows_ 0, an empty range, so the first call
    // decodes. Any row order works, but each move to another strip costs a full decode.
    if (row_ < stripFirstRow_ || row_ >= stripFirstRow_ + stripRows_) {
        // Rounds down to the strip's first row: row 70 with 32 rows a strip gives 64.
        if (!readStrip(static_cast<uint32_t>(row_ / rowsPerStrip_ * rowsPerStrip_)))
            return;
    }
    copyRow(row_ - stripFirstRow_, row.data(), rowSize_);
}

TiffEncodedRowIterator_8_8Bit::TiffEncodedRowIterator_8_8Bit(TIFF* handle, const TiffDirectory& directory,
                                                             int sample)
    : TiffEncodedRowIterator(handle, directory, sample, 1)
{
}

void TiffEncodedRowIterator_8_8Bit::getRow(DataBuffer& row)
{
    TiffEncodedRowIterator::getRow(row);
    // The complement is applied to the output and not to the strip, which stays as stored and can
    // serve the same row again.
    if (minIsWhite_ && row.data())
        invertBytes(row.data(), row.length());
}

TiffEncodedRowIterator_16_16Bit::TiffEncodedRowIterator_16_16Bit(TIFF* handle, const TiffDirectory& directory,
                                                                 int sample)
    : TiffEncodedRowIterator(handle, directory, sample, 2)
{
}

TiffEncodedRowIterator32BitFloat::TiffEncodedRowIterator32BitFloat(TIFF* handle, const TiffDirectory& directory)
    : TiffEncodedRowIterator(handle, directory, 0, 4)
{
}

TiffEncodedRowIterator32Bit::TiffEncodedRowIterator32Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffEncodedRowIterator(handle, directory, 0, 1), rgba_(false), orientationTag_(directory.orientation)
{
    // Replaces the base class's size of one byte a pixel: rows leave as red, green, blue, alpha.
    rowSize_ = 4 * columns_;
    // libtiff's RGBA conversion takes every photometric but RGB, and compressed separate planes,
    // which one strip read could not join. The rest is read as stored and only widened to 4 bytes.
    rgba_ = directory.photometric != PHOTOMETRIC_RGB || (directory.compression != COMPRESSION_NONE && separatePlanes_);
    // rowsPerStrip_ is still 0 when the base constructor stopped at its first checks, so such a
    // directory stays invalid; only the base's line-length check is overruled for RGBA. The raw
    // path needs 3 or 4 samples because copyRow handles just these.
    if (rows_ > 0 && columns_ > 0 && handle_) {
        // The validity of the raw layout does not bind the RGBA reader.
        if (rgba_)
            valid_ = rowsPerStrip_ > 0 && fitsBuffer(int64_t(4) * columns_ * rowsPerStrip_);
        else
            valid_ = valid_ && (samplesPerPixel_ == 3 || samplesPerPixel_ == 4)
                     && int64_t(columns_) * samplesPerPixel_ <= lineStride_;
    }
}

bool TiffEncodedRowIterator32Bit::readStrip(uint32_t firstRowOfStrip)
{
    if (!rgba_)
        return TiffEncodedRowIterator::readStrip(firstRowOfStrip);
    // Sized for a full strip even for the last one. TIFFReadRGBAStrip also wants the first row of
    // a strip, which the rounding in getRow provides.
    const size_t size = static_cast<size_t>(4) * columns_ * rowsPerStrip_;
    if (strip_.size() < size)
        strip_.resize(size, 0);
    stripFirstRow_ = static_cast<int>(firstRowOfStrip);
    stripRows_ = std::min(rowsPerStrip_, rows_ - stripFirstRow_);
    TIFFReadRGBAStrip(handle_, firstRowOfStrip, reinterpret_cast<uint32_t*>(strip_.data()));
    return true;
}

void TiffEncodedRowIterator32Bit::copyRow(int rowInStrip, unsigned char* out, int bytes)
{
    if (rgba_) {
        const int line = rgbaFlipsRows(orientationTag_) ? stripRows_ - 1 - rowInStrip : rowInStrip;
        const uint32_t* raster = reinterpret_cast<const uint32_t*>(strip_.data()) + int64_t(line) * columns_;
        copyRgbaLine(raster, out, columns_, rgbaFlipsColumns(orientationTag_), bytes);
        return;
    }
    const unsigned char* line = strip_.data() + rowInStrip * lineStride_;
    if (samplesPerPixel_ == 3)
        expand24To32(line, out, columns_);
    else
        std::memcpy(out, line, static_cast<size_t>(4) * columns_);
}

// --- scanline classes

TiffRowIteratorMono8bit::TiffRowIteratorMono8bit(TIFF* handle, const TiffDirectory& directory, int sample)
    : TiffRowIterator(handle, directory, sample)
{
    rowSize_ = columns_;
    // pickSample and the plain copy read this many bytes of the scanline without further checks.
    if (int64_t(columns_) * (separatePlanes_ ? 1 : samplesPerPixel_) > scanlineSize_)
        valid_ = false;
}

void TiffRowIteratorMono8bit::getRow(DataBuffer& row)
{
    // The buffer is tested first, so a row that is too short costs no decode.
    if (writable(row) < rowSize_ || !readScanline())
        return;
    if (separatePlanes_ || samplesPerPixel_ == 1)
        std::memcpy(row.data(), work_.data(), static_cast<size_t>(columns_));
    else
        pickSample(work_.data(), row.data(), 1);
    if (minIsWhite_)
        invertBytes(row.data(), row.length());
}

TiffRowIteratorMonoBinary::TiffRowIteratorMonoBinary(TIFF* handle, const TiffDirectory& directory)
    : TiffRowIterator(handle, directory, 0)
{
    // Partly filled bytes count whole: 13 columns take 2 bytes.
    rowSize_ = (columns_ + 7) / 8;
}

void TiffRowIteratorMonoBinary::getRow(DataBuffer& row)
{
    if (writable(row) < rowSize_ || !readScanline())
        return;
    // The constructor does not compare the row with the scanline, so the copy is limited to what
    // both hold.
    std::memcpy(row.data(), work_.data(), static_cast<size_t>(std::min<int64_t>(rowSize_, scanlineSize_)));
    // 1-bit rows leave in the min-is-white sense: such data is passed as stored, everything else
    // is complemented.
    if (!minIsWhite_)
        invertBytes(row.data(), row.length());
}

TiffRowIteratorMonoRgb::TiffRowIteratorMonoRgb(TIFF* handle, const TiffDirectory& directory)
    : TiffRowIterator(handle, directory, 0)
{
    rowSize_ = 4 * columns_;
    // A plane's line has one byte a pixel, an interleaved line one for each sample.
    const int64_t needed = int64_t(columns_) * (separatePlanes_ ? 1 : samplesPerPixel_);
    if (needed > scanlineSize_)
        valid_ = false;
}

void TiffRowIteratorMonoRgb::getRow(DataBuffer& row)
{
    if (!valid_ || writable(row) < rowSize_ || row_ < 0 || row_ >= rows_)
        return;
    unsigned char* out = row.data();
    if (separatePlanes_) {
        // readScanline reads just the plane of sample_, so the planes are read directly here and
        // need the same buffer set up first.
        if (work_.size() < static_cast<size_t>(scanlineSize_))
            work_.assign(static_cast<size_t>(scanlineSize_), 0);
        const int planes = std::min(samplesPerPixel_, 4);
        for (int p = 0; p < planes; ++p) {
            // A plane that cannot be read leaves its channel alone, and the other planes are still
            // delivered.
            if (TIFFReadScanline(handle_, work_.data(), static_cast<uint32_t>(row_), static_cast<uint16_t>(p)) != 1)
                continue;
            for (int c = 0; c < columns_; ++c)
                out[4 * c + p] = work_[static_cast<size_t>(c)];
        }
        if (planes < 4)
            for (int c = 0; c < columns_; ++c)
                out[4 * c + 3] = 255;
        return;
    }
    if (!readScanline())
        return;
    if (samplesPerPixel_ == 3)
        expand24To32(work_.data(), out, columns_);
    else if (samplesPerPixel_ == 4)
        std::memcpy(out, work_.data(), static_cast<size_t>(rowSize_));
    else {
        // One or two samples, or more than four, are put together pixel by pixel, with the alpha
        // searched among the extra samples.
        const int alpha = firstAlphaExtra(extraTypes_);
        assembleRgba(work_.data(), out, columns_, samplesPerPixel_, alpha >= 0 ? 3 + alpha : -1);
    }
}

TiffRowIterator_2n4_8Bit::TiffRowIterator_2n4_8Bit(TIFF* handle, const TiffDirectory& directory, int bitsPerPixel)
    : TiffRowIterator(handle, directory, 0), bits_(bitsPerPixel == 2 ? 2 : 4), table_{}
{
    const bool palette = directory.photometric == PHOTOMETRIC_PALETTE;
    rowSize_ = columns_;
    const int entries = 1 << bits_;
    // Palette indices pass unchanged for the look-up in the colour map; greys are spread over 0 to
    // 255, so 4-bit 5 becomes 5 * 255 / 15 = 85 and the 2-bit levels are 0, 85, 170 and 255.
    for (int i = 0; i < entries; ++i)
        table_[i] = static_cast<unsigned char>(palette ? i : i * 255 / (entries - 1));
    if ((int64_t(columns_) * bits_ + 7) / 8 > scanlineSize_)
        valid_ = false;
}

void TiffRowIterator_2n4_8Bit::getRow(DataBuffer& row)
{
    if (writable(row) < rowSize_ || !readScanline())
        return;
    unsigned char* out = row.data();
    // The packed line goes to the front of the output and is widened there. It always fits, being
    // at most half the row rounded up: 5 columns of 4 bits take 3 bytes.
    std::memcpy(out, work_.data(), static_cast<size_t>((int64_t(columns_) * bits_ + 7) / 8));
    if (bits_ == 4)
        expandNibbles(out, columns_, table_);
    else
        expandCrumbs(out, columns_, table_);
    if (minIsWhite_)
        invertBytes(out, row.length());
}

// --- uncompressed sub-regions

TiffRowIteratorUC::TiffRowIteratorUC(TIFF* handle, const TiffDirectory& directory, int sample, int rowSizeFactorBits)
    : TiffRowSource(handle, directory, sample), firstRow_(0), firstColumn_(0), lastRow_(-1), lastColumn_(-1)
{
    // Without rows the region keeps its ends of -1, so numberOfRows and numberOfColumns give 0.
    if (rows_ == 0)
        return;
    // The size stays that of a full-width row whatever region is set later; getRow tests the
    // buffer against the region's own, smaller need.
    rowSize_ = rowSizeFactorBits == 1 ? (columns_ + 7) / 8 : columns_ * (rowSizeFactorBits / 8);
    if (valid_)
        scanline_.assign(static_cast<size_t>(scanlineSize_), 0);
    resetRegion();
}

int TiffRowIteratorUC::rowBytes() { return rowSize_; }

bool TiffRowIteratorUC::nextRow()
{
    ++row_;
    return true;
}

// Both ends belong to the region: rows 10 to 19 are 10 rows.
int TiffRowIteratorUC::numberOfRows() { return lastRow_ - firstRow_ + 1; }
int TiffRowIteratorUC::numberOfColumns() { return lastColumn_ - firstColumn_ + 1; }
// row_ counts in rows of the image and not of the region, so the start is the region's first row
// and not 0.
void TiffRowIteratorUC::firstRow() { row_ = firstRow_; }
void TiffRowIteratorUC::finish() {}

void TiffRowIteratorUC::resetRegion()
{
    firstRow_ = firstColumn_ = 0;
    lastRow_ = rows_ - 1;
    lastColumn_ = columns_ - 1;
    // Resetting also rewinds, unlike setRegionStart and setRegionEnd, which leave row_ where it
    // is; firstRow has to follow them before rows are read.
    row_ = 0;
}

void TiffRowIteratorUC::setRegionStart(int row, int column)
{
    // Values outside the image land on its edge: row 500 of 100 becomes 99. The start is not
    // compared with the end, so the two can be set in either order.
    firstRow_ = std::max(0, std::min(row, rows_ - 1));
    firstColumn_ = std::max(0, std::min(column, columns_ - 1));
}

void TiffRowIteratorUC::getRegionStart(int& row, int& column)
{
    row = firstRow_;
    column = firstColumn_;
}

void TiffRowIteratorUC::setRegionEnd(int lastRow, int lastColumn)
{
    lastRow_ = std::max(0, std::min(lastRow, rows_ - 1));
    lastColumn_ = std::max(0, std::min(lastColumn, columns_ - 1));
}

void TiffRowIteratorUC::getRegionEnd(int& lastRow, int& lastColumn)
{
    lastRow = lastRow_;
    lastColumn = lastColumn_;
}

bool TiffRowIteratorUC::readScanline(int plane)
{
    // The ends are clamped apart from each other, so a last column before the first is possible;
    // it is refused here, before a negative count reaches a copy.
    if (!valid_ || row_ < 0 || row_ >= rows_ || lastColumn_ < firstColumn_)
        return false;
    // The whole line is read whatever the columns, and the callers cut the region out of
    // scanline_.
    return TIFFReadScanline(handle_, scanline_.data(), static_cast<uint32_t>(row_), static_cast<uint16_t>(plane)) == 1;
}

namespace {

// Copies the region's values of one sample (of bytes bytes) out of a line of
// pixels of stride samples.
void copyRegion(const unsigned char* line, unsigned char* out, int first, int count, int stride, int offset, int bytes)
{
    // With one sample to a pixel the offset can only be 0, so the region is one run of bytes.
    // Otherwise first 10, stride 3, offset 1 and 2 bytes start at (10 * 3 + 1) * 2 = 62.
    if (stride == 1) {
        std::memcpy(out, line + int64_t(first) * bytes, static_cast<size_t>(count) * bytes);
        return;
    }
    for (int c = 0; c < count; ++c)
        std::memcpy(out + int64_t(c) * bytes, line + (int64_t(first + c) * stride + offset) * bytes,
                    static_cast<size_t>(bytes));
}

} // namespace

TiffRowIteratorUC8Bit::TiffRowIteratorUC8Bit(TIFF* handle, const TiffDirectory& directory, int sample)
    : TiffRowIteratorUC(handle, directory, sample, 8)
{
    // Checked for the full width once, which covers every region, since the setters keep columns
    // within the image.
    if (int64_t(columns_) * (separatePlanes_ ? 1 : samplesPerPixel_) > scanlineSize_)
        valid_ = false;
}

void TiffRowIteratorUC8Bit::getRow(DataBuffer& row)
{
    // Only the region has to fit, so a buffer smaller than rowBytes is accepted for a narrow
    // region.
    if (writable(row) < regionColumns() || !readScanline(separatePlanes_ ? sample_ : 0))
        return;
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    copyRegion(scanline_.data(), row.data(), firstColumn_, regionColumns(), stride, separatePlanes_ ? 0 : sample_, 1);
    if (minIsWhite_)
        invertBytes(row.data(), row.length());
}

TiffRowIteratorUC16Bit::TiffRowIteratorUC16Bit(TIFF* handle, const TiffDirectory& directory, int sample)
    : TiffRowIteratorUC(handle, directory, sample, 16)
{
    // The same full-width check with 2 bytes a sample; the factor also enters the buffer test in
    // getRow.
    if (int64_t(columns_) * 2 * (separatePlanes_ ? 1 : samplesPerPixel_) > scanlineSize_)
        valid_ = false;
}

void TiffRowIteratorUC16Bit::getRow(DataBuffer& row)
{
    if (writable(row) < 2 * regionColumns() || !readScanline(separatePlanes_ ? sample_ : 0))
        return;
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    copyRegion(scanline_.data(), row.data(), firstColumn_, regionColumns(), stride, separatePlanes_ ? 0 : sample_, 2);
}

TiffRowIteratorUC32BitFloat::TiffRowIteratorUC32BitFloat(TIFF* handle, const TiffDirectory& directory)
    : TiffRowIteratorUC(handle, directory, 0, 32)
{
    if (int64_t(columns_) * 4 * (separatePlanes_ ? 1 : samplesPerPixel_) > scanlineSize_)
        valid_ = false;
}

void TiffRowIteratorUC32BitFloat::getRow(DataBuffer& row)
{
    if (writable(row) < 4 * regionColumns() || !readScanline(0))
        return;
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    // Takes the first sample and moves its 4 bytes without interpreting them, which is why signed
    // integers can use this class as well as floats.
    copyRegion(scanline_.data(), row.data(), firstColumn_, regionColumns(), stride, 0, 4);
}

TiffRowIteratorUC1Bit::TiffRowIteratorUC1Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffRowIteratorUC(handle, directory, 0, 1)
{
}

void TiffRowIteratorUC1Bit::getRow(DataBuffer& row)
{
    if (!readScanline(0) || !row.data())
        return;
    const int64_t first = firstColumn_ / 8;
    int64_t count = (regionColumns() + 7) / 8;
    // The count is cut to the bytes the scanline holds after first, then to the row's length, so a
    // short buffer gets part of the row here instead of being refused.
    count = std::min<int64_t>(count, scanlineSize_ - first);
    count = std::min<int64_t>(count, row.length());
    if (count <= 0)
        return;
    std::memcpy(row.data(), scanline_.data() + first, static_cast<size_t>(count));
    if (!minIsWhite_)
        invertBytes(row.data(), row.length());
}

TiffRowIteratorUC32Bit::TiffRowIteratorUC32Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffRowIteratorUC(handle, directory, 0, 32)
{
    // Samples are single bytes here although the delivered pixel has 32 bits, so the stored line
    // is measured in samples and not in 4-byte pixels.
    if (int64_t(columns_) * (separatePlanes_ ? 1 : samplesPerPixel_) > scanlineSize_)
        valid_ = false;
}

void TiffRowIteratorUC32Bit::getRow(DataBuffer& row)
{
    const int count = regionColumns();
    if (!valid_ || writable(row) < 4 * count || row_ < 0 || row_ >= rows_)
        return;
    unsigned char* out = row.data();
    if (separatePlanes_) {
        const int planes = std::min(samplesPerPixel_, 4);
        for (int p = 0; p < planes; ++p) {
            // Each plane overwrites scanline_, so its values must be moved into the row before the
            // next plane is read.
            if (!readScanline(p))
                continue;
            for (int c = 0; c < count; ++c)
                out[4 * c + p] = scanline_[static_cast<size_t>(firstColumn_ + c)];
        }
        // Without a fourth plane there is no alpha to read, and the pixels are made opaque.
        if (planes < 4)
            for (int c = 0; c < count; ++c)
                out[4 * c + 3] = 255;
        return;
    }
    if (!readScanline(0))
        return;
    // Skips whole stored pixels: column 10 with 4 samples starts at byte 40. The three branches
    // below can then treat the region as a line of its own.
    const unsigned char* first = scanline_.data() + int64_t(firstColumn_) * samplesPerPixel_;
    if (samplesPerPixel_ == 3)
        expand24To32(first, out, count);
    else if (samplesPerPixel_ == 4)
        std::memcpy(out, first, static_cast<size_t>(4) * count);
    else {
        const int alpha = firstAlphaExtra(extraTypes_);
        assembleRgba(first, out, count, samplesPerPixel_, alpha >= 0 ? 3 + alpha : -1);
    }
}

// --- tiles

TiffTileRowIterator::TiffTileRowIterator(TIFF* handle, const TiffDirectory& directory, int sample,
                                         int outBitsPerPixel)
    : TiffRowIterator(handle, directory, sample), tileWidth_(0), tileLength_(0), tilesAcross_(0), tileBytes_(0),
      outBits_(outBitsPerPixel), bandFirstRow_(-1)
{
    rowSize_ = outBits_ == 1 ? (columns_ + 7) / 8 : columns_ * (outBits_ / 8);
    // A directory with known rows but an unusable scanline size still gets its tile layout,
    // because TiffEncodedTileRowIterator32Bit builds on it with sizes of its own.
    if (!valid_ && rows_ == 0)
        return;
    const uint32_t tw = directory.tileWidth, tl = directory.tileLength;
    if (!directory.hasTileWidth || !directory.hasTileLength || tw == 0 || tl == 0 || tw > kLargestTileSide
        || tl > kLargestTileSide) {
        valid_ = false;
        return;
    }
    tileWidth_ = static_cast<int>(tw);
    tileLength_ = static_cast<int>(tl);
    // Rounded up to include a partly used last tile: 1000 columns in tiles of 256 need 4, the last
    // with 232 valid columns.
    tilesAcross_ = static_cast<int>((int64_t(columns_) + tileWidth_ - 1) / tileWidth_);
    tileBytes_ = TIFFTileSize64(handle_);
    // Must follow the tile layout, since planBand works with tileLength_ and tilesAcross_.
    planBand(tileBytes_, TIFFTileRowSize64(handle_));
}

// Decides how many lines of a row of tiles band_ keeps at once. tileBytes and lineBytes describe
// one decoded tile, stored or RGBA, and derived constructors may plan again with other sizes.
void TiffTileRowIterator::planBand(int64_t tileBytes, int64_t lineBytes)
{
    bandLineBytes_ = lineBytes;
    // An impossible size makes the iterator invalid, and its rows stay undecoded. A tile refused
    // only by the memory budget is remembered apart, so that getRow can throw instead.
    if (!fitsBuffer(tileBytes) || lineBytes <= 0) {
        // A tile the library could hold were the budget larger.
        budgetTooSmall_ = tileBytes > 0 && lineBytes > 0 && tileBytes <= kMaxBuffer;
        valid_ = valid_ && budgetTooSmall_;
        return;
    }
    // The usual case: the full row of tiles fits, each tile is decoded straight into its part of
    // the band, and a row of tiles is decoded once.
    if (fitsBuffer(tileBytes * tilesAcross_)) {
        bandLines_ = tileLength_;
        bandTileBytes_ = tileBytes;
        return;
    }
    // Lines of the whole row of tiles beside the one tile being decoded.
    const int64_t room = codecMemoryLimitBytes() - tileBytes;
    // For 4 tiles of 256 by 256 bytes a line across takes 1024 bytes; with 100000 bytes of room
    // the band gets 97 lines.
    const int64_t perLine = lineBytes * tilesAcross_;
    // At least one line is kept even without room. The limit of tileLength_ - 1 keeps a partial
    // band of longer tiles from looking like a whole one to loadBand, which compares bandLines_
    // with tileLength_.
    bandLines_ = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(room / perLine, tileLength_ - 1)));
    bandTileBytes_ = bandLines_ * lineBytes;
}

// Fills band_ with the lines from row_ on, one part of bandTileBytes_ for each tile across. getRow
// sets row_ to the band's first row around the call.
bool TiffTileRowIterator::loadBand()
{
    const size_t size = static_cast<size_t>(bandTileBytes_ * tilesAcross_);
    if (band_.size() < size)
        band_.resize(size, 0);
    const int tileRow = row_ / tileLength_ * tileLength_;
    const int left = rows_ - tileRow;
    // In the last row of tiles only the lines inside the image are asked for: 600 rows in tiles of
    // 256 leave 88 below row 512. The outer minimum keeps the request within the buffer.
    const int64_t bytes =
        std::min<int64_t>(left <= tileLength_ ? TIFFVTileSize64(handle_, static_cast<uint32_t>(left)) : tileBytes_, tileBytes_);
    // A partial band decodes each tile into tile_ and keeps a slice. The price is repeated
    // decoding: with 97 lines kept of 256, a tile read from top to bottom is decoded three times.
    const bool whole = bandLines_ == tileLength_;
    if (!whole && tile_.size() < static_cast<size_t>(tileBytes_))
        tile_.resize(static_cast<size_t>(tileBytes_), 0);
    const int within = row_ - tileRow;
    // A band ends at its own size, at the tile's lower edge or at the image's last row, whichever
    // comes first.
    const int lines = std::min({bandLines_, tileLength_ - within, rows_ - row_});
    for (int t = 0; t < tilesAcross_; ++t) {
        const uint32_t number = TIFFComputeTile(handle_, static_cast<uint32_t>(t) * tileWidth_, static_cast<uint32_t>(tileRow),
                                                0, static_cast<uint16_t>(separatePlanes_ ? sample_ : 0));
        unsigned char* part = band_.data() + t * bandTileBytes_;
        if (whole) {
            TIFFReadEncodedTile(handle_, number, part, static_cast<tmsize_t>(bytes));
        } else if (TIFFReadEncodedTile(handle_, number, tile_.data(), static_cast<tmsize_t>(bytes)) < 0) {
            // tile_ may still hold the previous tile's pixels, so a tile that fails to decode
            // gives zeros instead of a copy of its neighbour.
            std::memset(part, 0, static_cast<size_t>(lines * bandLineBytes_));
        } else {
            std::memcpy(part, tile_.data() + within * bandLineBytes_, static_cast<size_t>(lines * bandLineBytes_));
        }
    }
    return true;
}

const unsigned char* TiffTileRowIterator::bandLine(int t) const
{
    // Valid only after getRow has loaded the band holding row_ and set bandFirstRow_; the
    // assembleRow methods are called from there.
    return band_.data() + t * bandTileBytes_ + int64_t(row_ - bandFirstRow_) * bandLineBytes_;
}

void TiffTileRowIterator::assembleRow(unsigned char* out, int bytes)
{
    const int pixelBytes = outBits_ / 8;
    const int stride = separatePlanes_ ? 1 : samplesPerPixel_;
    const int offset = separatePlanes_ ? 0 : sample_;
    int64_t written = 0;
    for (int t = 0; t < tilesAcross_ && written + pixelBytes <= bytes; ++t) {
        // The last tile gives just the columns left in the image, not its padding, and no tile
        // writes past the room in the output.
        const int pixels = static_cast<int>(std::min<int64_t>(t < tilesAcross_ - 1 ? tileWidth_ : columns_ - int64_t(t) * tileWidth_,
                                                              (bytes - written) / pixelBytes));
        const unsigned char* line = bandLine(t);
        copyRegion(line, out + written, 0, pixels, stride, offset, pixelBytes);
        written += int64_t(pixels) * pixelBytes;
    }
}

bool TiffTileRowIterator::tileLinesHold(int storedBits) const
{
    const int64_t stride = separatePlanes_ ? 1 : samplesPerPixel_;
    // Rounded up to whole bytes, as tile lines are: 256 pixels of 3 samples with 16 bits need 1536
    // bytes. Constructors use this so that assembleRow can read a line unchecked.
    return (int64_t(tileWidth_) * stride * storedBits + 7) / 8 <= static_cast<int64_t>(TIFFTileRowSize64(handle_));
}

void TiffTileRowIterator::getRow(DataBuffer& row)
{
    // Tested before valid_, so the caller learns that memory is the reason and does not get an
    // empty row.
    if (budgetTooSmall_)
        throwMemoryBudgetTooSmall();
    if (!valid_ || row_ < 0 || row_ >= rows_ || writable(row) < rowSize_)
        return;
    const int within = row_ % tileLength_;
    // Bands are counted from the top of each row of tiles. With tiles of 256 and bands of 97, row
    // 700 lies 188 lines into its tile, so its band starts at 700 - 188 + 97 = 609.
    const int bandRow = row_ - within + within / bandLines_ * bandLines_;
    if (bandRow != bandFirstRow_) {
        const int current = row_;
        // loadBand takes its first line from row_, so the position is moved there and put back
        // afterwards. bandFirstRow_ follows the load, as bandLine measures from it.
        row_ = bandRow;
        loadBand();
        row_ = current;
        bandFirstRow_ = bandRow;
    }
    assembleRow(row.data(), rowSize_);
}

TiffTileRowIterator_8_8Bit::TiffTileRowIterator_8_8Bit(TIFF* handle, const TiffDirectory& directory, int sample)
    : TiffTileRowIterator(handle, directory, sample, 8)
{
    valid_ = valid_ && tileLinesHold(8);
}

void TiffTileRowIterator_8_8Bit::getRow(DataBuffer& row)
{
    TiffTileRowIterator::getRow(row);
    if (minIsWhite_ && row.data())
        invertBytes(row.data(), row.length());
}

TiffTileRowIterator_16_16Bit::TiffTileRowIterator_16_16Bit(TIFF* handle, const TiffDirectory& directory,
                                                           int sample)
    : TiffTileRowIterator(handle, directory, sample, 16)
{
    valid_ = valid_ && tileLinesHold(16);
}

TiffTileRowIterator32BitFloat::TiffTileRowIterator32BitFloat(TIFF* handle, const TiffDirectory& directory)
    : TiffTileRowIterator(handle, directory, 0, 32)
{
    valid_ = valid_ && tileLinesHold(32);
}

TiffTileRowIterator_2n4_8Bit::TiffTileRowIterator_2n4_8Bit(TIFF* handle, const TiffDirectory& directory,
                                                           int bitsPerPixel)
    : TiffTileRowIterator(handle, directory, 0, 8), bits_(bitsPerPixel == 2 ? 2 : 4), table_{}
{
    const bool palette = directory.photometric == PHOTOMETRIC_PALETTE;
    const int entries = 1 << bits_;
    for (int i = 0; i < entries; ++i) {
        const unsigned char level = static_cast<unsigned char>(palette ? i : i * 255 / (entries - 1));
        // The inversion is built into the table, so the class needs no second pass over the row.
        table_[i] = minIsWhite_ ? static_cast<unsigned char>(~level) : level;
    }
    valid_ = valid_ && tileLinesHold(bits_);
}

void TiffTileRowIterator_2n4_8Bit::assembleRow(unsigned char* out, int bytes)
{
    const int mask = (1 << bits_) - 1;
    int written = 0;
    for (int t = 0; t < tilesAcross_ && written < bytes; ++t) {
        const int pixels = std::min(t < tilesAcross_ - 1 ? tileWidth_ : columns_ - t * tileWidth_, bytes - written);
        // Every line of a tile starts on a byte, the first pixel in its high bits.
        const unsigned char* line = bandLine(t);
        for (int c = 0; c < pixels; ++c) {
            const int64_t bit = int64_t(c) * bits_;
            // Picks the pixel by its bit position: pixel 3 of 4 bits starts at bit 12, that is
            // byte 1 with a shift of 0, its low half; pixel 1 of 2 bits takes byte 0 shifted by 4.
            out[written + c] = table_[(line[bit / 8] >> (8 - bits_ - bit % 8)) & mask];
        }
        written += pixels;
    }
}

TiffTileRowIterator1Bit::TiffTileRowIterator1Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffTileRowIterator(handle, directory, 0, 1)
{
}

void TiffTileRowIterator1Bit::assembleRow(unsigned char* out, int bytes)
{
    int64_t written = 0;
    for (int t = 0; t < tilesAcross_; ++t) {
        // Tile parts are joined byte by byte, which relies on widths divisible by 8; TIFF asks for
        // multiples of 16. A tile of 256 gives 32 bytes, and a last one with 232 columns left
        // gives 29.
        const int64_t part = t < tilesAcross_ - 1 ? tileWidth_ / 8 : (columns_ - int64_t(t) * tileWidth_ + 7) / 8;
        const int64_t count = std::min(part, std::min(bandLineBytes_, bytes - written));
        if (count <= 0)
            break;
        std::memcpy(out + written, bandLine(t), static_cast<size_t>(count));
        written += count;
    }
}

void TiffTileRowIterator1Bit::getRow(DataBuffer& row)
{
    TiffTileRowIterator::getRow(row);
    if (!minIsWhite_ && row.data())
        invertBytes(row.data(), row.length());
}

TiffTileRowIterator32Bit::TiffTileRowIterator32Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffTileRowIterator(handle, directory, 0, 32)
{
    // Measured in single-byte samples, since assembleRow widens the stored pixels to 4 bytes
    // itself.
    if (valid_ && static_cast<int64_t>(TIFFTileRowSize64(handle_)) < int64_t(tileWidth_) * samplesPerPixel_)
        valid_ = false;
}

void TiffTileRowIterator32Bit::assembleRow(unsigned char* out, int bytes)
{
    const int alpha = firstAlphaExtra(extraTypes_);
    int written = 0;
    for (int t = 0; t < tilesAcross_ && written + 4 <= bytes; ++t) {
        const int pixels = std::min(t < tilesAcross_ - 1 ? tileWidth_ : columns_ - t * tileWidth_, (bytes - written) / 4);
        const unsigned char* line = bandLine(t);
        // Three colours followed by one alpha already have the output's layout and are copied.
        // Four samples with associated alpha take the other path and come out opaque.
        if (samplesPerPixel_ == 4 && extraCount_ == 1 && alpha == 0)
            std::memcpy(out + written, line, static_cast<size_t>(4) * pixels);
        else
            assembleRgba(line, out + written, pixels, samplesPerPixel_, alpha >= 0 ? 3 + alpha : -1);
        written += 4 * pixels;
    }
}

TiffEncodedTileRowIterator32Bit::TiffEncodedTileRowIterator32Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffTileRowIterator(handle, directory, 0, 32), orientationTag_(directory.orientation)
{
    // libtiff's RGBA tiles, not the stored ones, are what the band holds.
    if (tileWidth_ > 0 && tileLength_ > 0 && rows_ > 0) {
        // The base class judged the stored tile, which does not matter here. Both flags are
        // cleared of that result before planning again, because planBand can only take validity
        // away.
        valid_ = true;
        budgetTooSmall_ = false;
        planBand(int64_t(4) * tileWidth_ * tileLength_, int64_t(4) * tileWidth_);
    }
}

bool TiffEncodedTileRowIterator32Bit::loadBand()
{
    const int64_t tilePixels = int64_t(tileWidth_) * tileLength_;
    const size_t size = static_cast<size_t>(bandTileBytes_ * tilesAcross_);
    if (band_.size() < size)
        band_.resize(size, 0);
    // tile_ is needed even when the whole row of tiles fits, since libtiff's raster has to be put
    // in order on its way into the band.
    if (tile_.size() < static_cast<size_t>(4 * tilePixels))
        tile_.resize(static_cast<size_t>(4 * tilePixels), 0);
    const int tileRow = row_ / tileLength_ * tileLength_;
    const int within = row_ - tileRow;
    const int lines = std::min({bandLines_, tileLength_ - within, rows_ - row_});
    const bool flipped = rgbaFlipsRows(orientationTag_);
    for (int t = 0; t < tilesAcross_; ++t) {
        TIFFReadRGBATile(handle_, static_cast<uint32_t>(t) * tileWidth_, static_cast<uint32_t>(tileRow),
                         reinterpret_cast<uint32_t*>(tile_.data()));
        // The band keeps the lines in the image's order.
        for (int l = 0; l < lines; ++l) {
            const int r = within + l;
            const int line = flipped ? tileLength_ - r - 1 : r;
            std::memcpy(band_.data() + t * bandTileBytes_ + l * bandLineBytes_, tile_.data() + line * bandLineBytes_,
                        static_cast<size_t>(bandLineBytes_));
        }
    }
    return true;
}

void TiffEncodedTileRowIterator32Bit::assembleRow(unsigned char* out, int bytes)
{
    // Only columns are left to undo here; loadBand has put the lines in order. Mirroring is undone
    // tile by tile, as libtiff applies it within a tile.
    const bool reversed = rgbaFlipsColumns(orientationTag_);
    int written = 0;
    for (int t = 0; t < tilesAcross_ && written + 4 <= bytes; ++t) {
        const int pixels = std::min(t < tilesAcross_ - 1 ? tileWidth_ : columns_ - t * tileWidth_, (bytes - written) / 4);
        const uint32_t* raster = reinterpret_cast<const uint32_t*>(bandLine(t));
        if (reversed) {
            // libtiff mirrored the tile's full width; the valid pixels sit at its end.
            copyRgbaLine(raster + (tileWidth_ - pixels), out + written, pixels, true, bytes - written);
        } else {
            copyRgbaLine(raster, out + written, pixels, false, bytes - written);
        }
        written += 4 * pixels;
    }
}

// --- 1-bit strips through libtiff

TiffRowIterator1Bit::TiffRowIterator1Bit(TIFF* handle, const TiffDirectory& directory)
    : TiffRowIterator(handle, directory, 0), rowsPerStrip_(0), nextStrip_(0), rowInStrip_(0), stripRows_(0),
      lineBytes_(0)
{
    rowSize_ = (columns_ + 7) / 8;
    if (!valid_)
        return;
    rowsPerStrip_ = rowsPerStripOf(directory, rows_);
    const int64_t size = TIFFVStripSize64(handle_, static_cast<uint32_t>(rowsPerStrip_));
    lineBytes_ = TIFFVStripSize64(handle_, 1);
    // The last test makes sure that rowsPerStrip_ lines at steps of lineBytes_ stay inside the
    // buffer, which getRow does not check again.
    if (!fitsBuffer(size) || lineBytes_ <= 0 || lineBytes_ * rowsPerStrip_ > size) {
        valid_ = false;
        return;
    }
    strip_.assign(static_cast<size_t>(size), 0);
    // The first strip is decoded at once, so getRow starts with a filled buffer and goes on with
    // strip 1.
    TIFFReadEncodedStrip(handle_, 0, strip_.data(), static_cast<tmsize_t>(size));
    nextStrip_ = 1;
    stripRows_ = rowsPerStrip_;
}

void TiffRowIterator1Bit::getRow(DataBuffer& row)
{
    if (!valid_ || writable(row) < rowSize_ || row_ >= rows_)
        return;
    // The strip position follows the rows delivered and not row_, so getRow expects to be called
    // once for each row, from top to bottom.
    if (rowInStrip_ >= stripRows_) {
        // Cleared first, so a strip that decodes short leaves zero bits and not lines of the strip
        // before it.
        std::fill(strip_.begin(), strip_.end(), 0);
        TIFFReadEncodedStrip(handle_, nextStrip_, strip_.data(), static_cast<tmsize_t>(strip_.size()));
        ++nextStrip_;
        rowInStrip_ = 0;
    }
    std::memcpy(row.data(), strip_.data() + rowInStrip_ * lineBytes_,
                static_cast<size_t>(std::min<int64_t>(rowSize_, lineBytes_)));
    ++rowInStrip_;
    if (!minIsWhite_)
        invertBytes(row.data(), row.length());
}

// --- CCITT strips through the library's decoder

TiffCCITTStream::TiffCCITTStream(const unsigned char* bytes, int length)
    : open_(false), bytes_(bytes), length_(length), cursor_(0), left_(length)
{
}

void TiffCCITTStream::read(int count, void* buffer, int& got)
{
    got = 0;
    if (!open_ || left_ <= 0 || count <= 0)
        return;
    // Near the end fewer bytes than asked are given and got tells how many: with 10 left, a
    // request for 16 gets 10 and the next one 0. The bytes are not owned and must outlive the
    // stream.
    got = std::min(count, left_);
    std::memcpy(buffer, bytes_ + cursor_, static_cast<size_t>(got));
    cursor_ += got;
    left_ -= got;
}

bool TiffCCITTStream::write(int, const void*) { return false; }

bool TiffCCITTStream::open(int mode)
{
    if (mode != Reading || !bytes_ || length_ <= 0)
        return open_ = false;
    // Opening starts from the first byte again, so a stream that was closed can be read a second
    // time.
    rewind();
    return open_ = true;
}

bool TiffCCITTStream::rewind()
{
    cursor_ = 0;
    left_ = length_;
    return true;
}

void TiffCCITTStream::close() { open_ = false; }

TiffRowIterator1BitCCITT::TiffRowIterator1BitCCITT(TIFF* handle, const TiffDirectory& directory, int compression)
    : TiffRowIterator(handle, directory, 0), mode_(CCITTGroup4), options_(0), rowsPerStrip_(0), rowInStrip_(0),
      nextStrip_(0), failed_(false)
{
    rowSize_ = (columns_ + 7) / 8;
    if (!valid_)
        return;
    rowsPerStrip_ = rowsPerStripOf(directory, rows_);
    // Group 4 is the mode set in the initializer list and stays for any compression not named
    // here. Group 3 takes its one- or two-dimensional mode from a bit of the directory's options.
    if (compression == COMPRESSION_CCITTRLE) {
        mode_ = CCITTModifiedHuffman;
        options_ = 0x1110;
    } else if (compression == COMPRESSION_CCITTRLEW) {
        // Word-aligned rows: each row ends on a 16-bit boundary.
        mode_ = CCITTModifiedHuffman;
        options_ = CCITTAlignWord;
    } else if (compression == COMPRESSION_CCITTFAX3) {
        mode_ = (directory.group3Options & GROUP3OPT_2DENCODING) ? CCITTGroup3TwoD : CCITTGroup3OneD;
    }
    decoder_.reset(newCCITTDecoder());
    if (!decoder_) {
        valid_ = false;
        return;
    }
    // Strips are fetched raw, and libtiff does not reorder the bits of raw data, so the decoder
    // has to be told the fill order.
    decoder_->setup(mode_, directory.fillOrder != FILLORDER_LSB2MSB, options_, columns_);
    // A failure here leaves stream_ null, and getRow then returns without decoding.
    loadNextCcittStrip();
}

bool TiffRowIterator1BitCCITT::loadNextCcittStrip()
{
    strip_.clear();
    // The old stream points into strip_, so it is dropped before the buffer is filled again.
    stream_.reset();
    if (nextStrip_ >= TIFFNumberOfStrips(handle_))
        return false;
    // Advanced before any reading, so a strip that fails is not tried again.
    const uint32_t strip = nextStrip_++;
    // A strip that claims more bytes than the file holds is read as far as
    // it goes; its buffer is bounded by the file and by a buffer's share.
    uint64_t bytes = TIFFGetStrileByteCount(handle_, strip);
    const uint64_t offset = TIFFGetStrileOffset(handle_, strip);
    const uint64_t fileSize = TIFFGetSizeProc(handle_)(TIFFClientdata(handle_));
    // In a file of 10000 bytes, a strip at 9000 claiming 5000 is cut to 1000. One that starts at
    // or past the end gets 0, which fitsBuffer refuses below.
    bytes = offset >= fileSize ? 0 : std::min(bytes, fileSize - offset);
    if (bytes > static_cast<uint64_t>(INT32_MAX) || !fitsBuffer(static_cast<int64_t>(bytes)))
        return false;
    strip_.assign(static_cast<size_t>(bytes), 0);
    const tmsize_t got = TIFFReadRawStrip(handle_, strip, strip_.data(), static_cast<tmsize_t>(bytes));
    if (got <= 0)
        return false;
    // The stream ends after the bytes actually read, which may be fewer than the buffer holds.
    stream_.reset(new TiffCCITTStream(strip_.data(), static_cast<int>(got)));
    // The stream is opened before the decoder starts on it, since a closed one gives no bytes.
    stream_->open(Imbra::DataStreamInterface::Reading);
    decoder_->start(stream_.get());
    rowInStrip_ = 0;
    return true;
}

void TiffRowIterator1BitCCITT::getRow(DataBuffer& row)
{
    if (!valid_ || failed_ || writable(row) < rowSize_ || row_ >= rows_)
        return;
    // As in TiffRowIterator1Bit, rows are counted as they are delivered and must be asked for in
    // order. A strip that cannot be loaded ends the image: failed_ makes later calls return at
    // once.
    if (rowInStrip_ >= rowsPerStrip_ && !loadNextCcittStrip()) {
        failed_ = true;
        return;
    }
    if (!stream_ || !decoder_)
        return;
    try {
        decoder_->decodeRow(reinterpret_cast<char*>(row.data()), rowSize_);
    } catch (...) {
        // The caller sees the decoder's exception, and later calls do not go on with a decoder
        // stopped in the middle of a row.
        failed_ = true;
        throw;
    }
    if (!minIsWhite_)
        invertBytes(row.data(), row.length());
    ++rowInStrip_;
}

// --- the frame's choice

namespace {

// One strip holding the whole image that claims more bytes than the file
// has after its offset. libtiff refuses to decode such a strip at all; the
// library's own CCITT decoder reads it as far as it goes.
bool truncatedSingleStrip(TIFF* handle)
{
    if (TIFFNumberOfStrips(handle) != 1)
        return false;
    const uint64_t offset = TIFFGetStrileOffset(handle, 0);
    const uint64_t bytes = TIFFGetStrileByteCount(handle, 0);
    const uint64_t fileSize = TIFFGetSizeProc(handle)(TIFFClientdata(handle));
    // The first test keeps the subtraction from wrapping around. Comparing with the bytes left,
    // instead of adding offset and count, keeps huge values from overflowing.
    return offset < fileSize && bytes > fileSize - offset;
}

} // namespace

// Returns a new iterator owned by the caller, or null when the directory cannot be selected or the
// data type has no class. The order of the tests matters: tiles come before questions about
// strips.
RowIteratorInterface* newTiffRowIterator(TiffReadFileFrame& frame)
{
    TIFF* handle = frame.handle();
    const TiffDirectory& directory = frame.fields();
    const int sample = frame.sample();
    const int compression = directory.compression;
    const int photometric = directory.photometric;
    const bool tiled = frame.isTiled();
    const bool big = frame.isBigStrip();
    const int format = directory.sampleFormat;
    // Selected here because the strip queries below, made before any iterator exists, answer for
    // the current directory.
    if (!handle || !TIFFSetDirectory(handle, static_cast<tdir_t>(directory.index)))
        return nullptr;
    const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3
                       || compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    switch (frame.dataType()) {
    case DataModel::OneBit: {
        if (tiled)
            return new TiffTileRowIterator1Bit(handle, directory);
        if (compression == COMPRESSION_NONE)
            return new TiffRowIteratorUC1Bit(handle, directory);
        // These strips go to the library's decoder, which needs only the compressed bytes in
        // memory and gives the rows that are there.
        if (ccitt && (big || truncatedSingleStrip(handle)))
            return new TiffRowIterator1BitCCITT(handle, directory, compression);
        const int64_t size = TIFFVStripSize64(handle, directory.rowsPerStrip);
        bool bufferable = false;
        if (fitsBuffer(size)) {
            // A trial allocation finds out whether a decoded strip can be held; nothrow turns
            // failure into null. It is freed at the end of the block, before TiffRowIterator1Bit
            // allocates its own buffer. If it fails, a reader that works row by row is used.
            std::unique_ptr<unsigned char[]> trial(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
            bufferable = trial != nullptr;
        }
        if (bufferable)
            return new TiffRowIterator1Bit(handle, directory);
        if (ccitt)
            return new TiffRowIterator1BitCCITT(handle, directory, compression);
        return new TiffRowIteratorMonoBinary(handle, directory);
    }
    case DataModel::EightBit:
        // 2- and 4-bit pixels are delivered as bytes, hence this data type. They are sorted out
        // first because the classes below expect a stored byte for each sample.
        if (frame.bitsPerPixel() == 2 || frame.bitsPerPixel() == 4) {
            if (tiled)
                return new TiffTileRowIterator_2n4_8Bit(handle, directory, frame.bitsPerPixel());
            return new TiffRowIterator_2n4_8Bit(handle, directory, frame.bitsPerPixel());
        }
        if (tiled)
            return new TiffTileRowIterator_8_8Bit(handle, directory, sample);
        // Big strips are read by scanline, so that no decoded strip has to be held. This comes
        // before the test for uncompressed data, so big uncompressed strips take this class as
        // well.
        if (big)
            return new TiffRowIteratorMono8bit(handle, directory, sample);
        if (compression == COMPRESSION_NONE)
            return new TiffRowIteratorUC8Bit(handle, directory, sample);
        return new TiffEncodedRowIterator_8_8Bit(handle, directory, sample);
    case DataModel::SixteenBit:
        if (tiled)
            return new TiffTileRowIterator_16_16Bit(handle, directory, sample);
        if (compression == COMPRESSION_NONE)
            return new TiffRowIteratorUC16Bit(handle, directory, sample);
        return new TiffEncodedRowIterator_16_16Bit(handle, directory, sample);
    case DataModel::ThirtyTwoBit:
        // These formats hold one 32-bit value a pixel; any other format of this data type is
        // delivered as 4-byte colour pixels.
        if (format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_IEEEFP) {
            if (tiled)
                return new TiffTileRowIterator32BitFloat(handle, directory);
            if (compression == COMPRESSION_NONE)
                return new TiffRowIteratorUC32BitFloat(handle, directory);
            return new TiffEncodedRowIterator32BitFloat(handle, directory);
        }
        // Only uncompressed RGB tiles are put together from stored samples; other tiles go through
        // libtiff's RGBA conversion.
        if (tiled && photometric == PHOTOMETRIC_RGB && compression == COMPRESSION_NONE)
            return new TiffTileRowIterator32Bit(handle, directory);
        if (tiled)
            return new TiffEncodedTileRowIterator32Bit(handle, directory);
        if (big)
            return new TiffRowIteratorMonoRgb(handle, directory);
        if (photometric == PHOTOMETRIC_RGB && compression == COMPRESSION_NONE)
            return new TiffRowIteratorUC32Bit(handle, directory);
        // This class decides between stored samples and libtiff's conversion by itself, so
        // compressed RGB and the other photometrics both end here.
        return new TiffEncodedRowIterator32Bit(handle, directory);
    default:
        return nullptr;
    }
}
