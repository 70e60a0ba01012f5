#include "codecs/wavelet/mrsidcodec/MrSidRowIterator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "codecs/wavelet/mrsid/MrSIDImageReader.h"
#include "codecs/wavelet/mrsid/MrSIDMagnification.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/Locks.h"
#include "imbra/image/DataBuffer.h"
#include "platform/sidkit/KitMemoryBudget.h"
#include "platform/sidkit/KitSceneBuffer.h"
#include "platform/sidkit/KitSceneNavigator.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

using namespace Imbra;

namespace {

int64_t shiftedDown(int64_t value, int level) { return level >= 63 ? 0 : value >> level; }

// The power of two nearest to q >= 1 (the lower one only when strictly
// nearer), as its exponent.
int nearestPowerOfTwo(int64_t q)
{
    int lower = 0;
    while (lower < 62 && (int64_t(1) << (lower + 1)) <= q)
        ++lower;
    const int64_t below = int64_t(1) << lower;
    if (below == q)
        return lower;
    return q - below < (below << 1) - q ? lower : lower + 1;
}

// The most significant byte of a sample of bytes bytes in the machine's order.
unsigned char highByte(const unsigned char* sample, int bytes)
{
    if (bytes == 2) {
        uint16_t value;
        std::memcpy(&value, sample, 2);
        return uint8_t(value >> 8);
    }
    if (bytes == 4) {
        uint32_t value;
        std::memcpy(&value, sample, 4);
        return uint8_t(value >> 24);
    }
    return sample[0];
}

// The kit's out of memory is what its decoders answer when a strip's
// coefficients would pass the budget; every other failure is damage.
void throwUnlessRead(int status)
{
    if (status == Sidkit::KitStatusOutOfMemory)
        throwMemoryBudgetTooSmall();
    if (status != Sidkit::KitStatusSuccess)
        throwCorruptImageFile();
}

} // namespace

int mrsidReductionLevels(const Sidkit::KitImage& image)
{
    int level = 0;
    return Sidkit::mrsidLevelOfMagnification(image.minMagnification(), level) ? std::max(level, 0) : 0;
}

MrSidRowIteratorUC::MrSidRowIteratorUC(Sidkit::MrSIDImageReader& reader, int bitsPerPixel)
    : WindowRowIterator(int(reader.height()), int(reader.width())), reader_(reader), bits_(bitsPerPixel)
{}

MrSidRowIteratorUC::~MrSidRowIteratorUC() = default;

int MrSidRowIteratorUC::rowBytes()
{
    const int64_t bytes = int64_t(numberOfColumns()) * bits_ / 8;
    return int(std::min<int64_t>(bytes, std::numeric_limits<int>::max()));
}

void MrSidRowIteratorUC::setOutputSize(const Size& size)
{
    if (size.width < imageColumns() && size.height < imageRows())
        WindowRowIterator::setOutputSize(size);
    else
        clearOutputSize();
}

void MrSidRowIteratorUC::firstRow()
{
    finish();
    const int levels = mrsidReductionLevels(reader_);
    level_ = 0;
    if (hasOutputSize() && numberOfRows() > 0) {
        const int64_t q = int64_t(double(endRow() - startRow() + 1) / double(numberOfRows()) + 0.5);
        level_ = q == 0 ? levels : std::clamp(nearestPowerOfTwo(q), 0, levels);
    }
    currentRow_ = hasOutputSize() ? shiftedDown(startRow(), level_) : startRow();
    outputColumns_ = numberOfColumns();
    outputRows_ = numberOfRows();
    rowBytes_ = int64_t(std::max(outputColumns_, 0)) * bits_ / 8;
    if (rowBytes_ > std::numeric_limits<int>::max())
        throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter);
    if (rowBytes_ == 0 || outputRows_ <= 0)
        return;
    prepareDecoding();
    // A strip is held twice while it is decoded: as the reader's scene, band
    // by band in the samples' own widths, and as the rows delivered. The two
    // together stay within StripBytes where ten rows allow, and within a
    // buffer's share of the budget, with fewer rows when they must: a header
    // of a few hundred bytes can claim rows of megabytes, and wavelet coding
    // lets so small a file hold so large a flat image, so the claim is met
    // strip by strip rather than refused.
    const int64_t sceneRowBytes = int64_t(outputColumns_) * reader_.pixelProps().bytesPerPixel();
    const int64_t heldRowBytes = rowBytes_ + sceneRowBytes;
    stripRows_ =
        int(std::min<int64_t>(std::max<int64_t>(StripBytes / heldRowBytes, FewestStripRows), outputRows_));
    const int64_t budget = int64_t(std::min<uint64_t>(Sidkit::kitMemoryBudget(), INT64_MAX));
    if (heldRowBytes > budget)
        throwMemoryBudgetTooSmall();
    stripRows_ = int(std::min<int64_t>(stripRows_, budget / heldRowBytes));
    strip_.reset(new (std::nothrow) unsigned char[size_t(rowBytes_) * size_t(stripRows_)]);
    if (!strip_)
        throwCodecError("Out of memory", FormatCodecException::InvalidParameter);
    std::memset(strip_.get(), 0xFF, size_t(rowBytes_) * size_t(stripRows_));
    decodeNext_ = true;
    rowInStrip_ = 0;
    navigator_ = std::make_unique<Sidkit::KitSceneNavigator>(
        reader_, Sidkit::KitScene(double(shiftedDown(startColumn(), level_)), double(currentRow_),
                                  double(outputColumns_), double(stripRows_), std::ldexp(1.0, -level_)));
}

// A few hundred bytes can claim an image whose strip takes hundreds of
// megabytes: the reader checks its coded data against the claim (for MG3,
// indexes and counts its planes) before the strip is allocated.
void MrSidRowIteratorUC::prepareDecoding()
{
    try {
        int status;
        {
            InternalFormats::MutexHolder hold;
            status = reader_.prepareDecoding();
        }
        throwUnlessRead(status);
    } catch (const Sidkit::LTUtilException& exception) {
        throwUnlessRead(exception.code());
    }
}

void MrSidRowIteratorUC::finish()
{
    navigator_.reset();
    strip_.reset();
}

void MrSidRowIteratorUC::getRow(DataBuffer& row)
{
    if (!strip_)
        throwCorruptImageFile();
    if (row.length() < rowBytes_)
        throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter);
    if (decodeNext_)
        decodeStrip();
    std::memcpy(row.data(), strip_.get() + size_t(rowInStrip_) * size_t(rowBytes_), size_t(rowBytes_));
}

bool MrSidRowIteratorUC::nextRow()
{
    ++rowInStrip_;
    ++currentRow_;
    if (rowInStrip_ >= stripRows_)
        decodeNext_ = true;
    return true;
}

// Decodes the navigator's scene into the strip, then moves it one strip
// down. Places the scene does not cover (past the image at the level) stay
// 0xFF.
void MrSidRowIteratorUC::decodeStrip()
{
    rowInStrip_ = 0;
    decodeNext_ = false;
    const size_t stripBytes = size_t(rowBytes_) * size_t(stripRows_);
    if (navigator_->isEmpty()) {
        std::memset(strip_.get(), 0xFF, stripBytes);
        return;
    }
    int64_t x0, y0, x1, y1;
    const Sidkit::KitScene scene = navigator_->scene();
    if (!scene.pixelRect(x0, y0, x1, y1))
        throwCorruptImageFile();
    const uint32_t columns = uint32_t(x1 - x0 + 1), rows = uint32_t(y1 - y0 + 1);
    if (int64_t(columns) < outputColumns_ || int64_t(rows) < stripRows_)
        std::memset(strip_.get(), 0xFF, stripBytes);
    try {
        Sidkit::KitSceneBuffer buffer(reader_.pixelProps(), columns, rows);
        int status;
        {
            InternalFormats::MutexHolder hold;
            status = reader_.read(scene, buffer);
        }
        throwUnlessRead(status);
        if (bits_ == 32)
            exportRgb(buffer);
        else
            buffer.exportBandInterleaved(strip_.get(), size_t(bits_ / 8), size_t(rowBytes_),
                                         size_t(reader_.pixelProps().sample(0).bytes()));
    } catch (const Sidkit::LTUtilException& exception) {
        throwUnlessRead(exception.code());
    }
    navigator_->moveBy(0, stripRows_);
}

// The first three bands' most significant bytes into 4-byte pixels whose
// fourth byte keeps its 0xFF.
void MrSidRowIteratorUC::exportRgb(const Sidkit::KitSceneBuffer& scene)
{
    const uint16_t bands = std::min<uint16_t>(scene.pixel().bands(), 3);
    for (uint16_t band = 0; band < bands; ++band) {
        const int bytes = scene.pixel().sample(band).bytes();
        for (uint32_t row = 0; row < scene.rows(); ++row) {
            const unsigned char* in = scene.sampleRow(band, row);
            unsigned char* out = strip_.get() + size_t(row) * size_t(rowBytes_) + band;
            for (uint32_t column = 0; column < scene.columns(); ++column, in += bytes, out += 4)
                *out = highByte(in, bytes);
        }
    }
}
