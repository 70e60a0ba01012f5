/*
 * Gives pixel, row and tile access to an image through two kinds of context. The base turns
 * whole-pixel reads and writes into accessors of 1 to 128 bits, which the derived contexts
 * implement. ThreadSafeContextImp checks requests against a region and reaches pixels through a
 * tile cache; DirectTileContextImp keeps a few tiles in slots of its own and writes them back to
 * the tiled image. Both can also lock one tile at a time as a private copy, which reaches the
 * image only through commitTile. When the image goes away it orphans the context, after which the
 * ImageContext handle raises an error.
 */
#include "imbra/image/ImageContext.h"

#include <algorithm>
#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/Image.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/StaticImage.h"
#include "imbra/image/StitcherFactory.h"
#include "imbra/image/TileGrid.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

namespace {

// The code doubles as the index into the messages, so it must be 0 to 3. The exception is thrown
// as a pointer to a heap object, so handlers catch it by pointer and have to delete it.
[[noreturn]] void contextError(int code)
{
    static const char* const messages[] = {"Tile Already Allocated", "Attempted Write with a ReadOnly Context",
                                           "Out of bounds request",
                                           "Invalid implementation. The image has been deleted."};
    throw new ImageContextException(AsciiStringBuffer(messages[code]), code);
}

// The position in this table is the "kind" passed to inBox, checkWrite and writeUnit and used to
// index units_: 0 is the 1-bit unit and 5 the 128-bit unit. Reordering it would break those
// literal numbers further down.
constexpr int UnitBits[] = {1, 8, 16, 32, 64, 128};

// Bytes of the access a pixel type uses; 0 for the 1-bit access.
int accessBytes(int pixelType)
{
    switch (pixelType) {
    case DataModel::Data1:
    case DataModel::Bitonal: return 0;
    case DataModel::Data8:
    case DataModel::Gray:
    case DataModel::PalettedRgb: return 1;
    case DataModel::Data16:
    case DataModel::Gray16:
    case DataModel::GrayHalf: return 2;
    case DataModel::Data64: return 8;
    case DataModel::Data128: return 16;
    // Pixel types not listed above go through the 32-bit accessors.
    default: return 4;
    }
}

} // namespace

// ------------------------------------------------------------ base

ImageContextImp::ImageContextImp(ImageImp* image)
    : image_(image), pixelType_(image->dataModel().pixelType()), dataType_(image->dataModel().dataType()),
      bitsPerPixel_(bitsPerPixelOf(image->dataModel().dataType()))
{
}

// The copier is built on first use, so contexts that only use the unit accessors never create one.
PixelCopier& ImageContextImp::copier()
{
    if (!copier_)
        copier_.reset(newPixelCopier(dataType_, false, nullptr));
    return *copier_;
}

// A negative index_ means the context is not registered with the image. Resetting it makes a
// second call harmless, and after orphan() there is nothing left to remove.
void ImageContextImp::leaveImage()
{
    if (image_ && index_ >= 0)
        image_->removeContext(index_);
    index_ = -1;
}

// The access width follows from the pixel type, and the derived context's getter decides what
// happens out of bounds. Values go into the pixel through memcpy, so its storage needs no
// particular alignment.
ImagePixel ImageContextImp::readPixel(int x, int y)
{
    ImagePixel pixel(pixelType_);
    std::uint8_t* out = pixel.value();
    switch (accessBytes(pixelType_)) {
    case 0: out[0] = get1Bit(x, y) ? 1 : 0; break;
    case 1: out[0] = get8Bit(x, y); break;
    case 2: {
        const std::uint16_t v = get16Bit(x, y);
        std::memcpy(out, &v, 2);
        break;
    }
    case 8: {
        const std::uint64_t v = get64Bit(x, y);
        std::memcpy(out, &v, 8);
        break;
    }
    case 16: {
        const _IMBRA_DATA128 v = get128Bit(x, y);
        std::memcpy(out, v.bytes, 16);
        break;
    }
    default: {
        const std::uint32_t v = get32Bit(x, y);
        std::memcpy(out, &v, 4);
        break;
    }
    }
    return pixel;
}

// Mirror of readPixel: the width must be chosen the same way so that a pixel read can be written
// back unchanged. For 1-bit access, a non-zero first byte sets the bit.
void ImageContextImp::writePixel(int x, int y, const ImagePixel& pixel)
{
    const std::uint8_t* in = pixel.value();
    switch (accessBytes(pixelType_)) {
    case 0: put1Bit(x, y, in[0] != 0); break;
    case 1: put8Bit(x, y, in[0]); break;
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, in, 2);
        put16Bit(x, y, v);
        break;
    }
    case 8: {
        std::uint64_t v;
        std::memcpy(&v, in, 8);
        put64Bit(x, y, v);
        break;
    }
    case 16: {
        _IMBRA_DATA128 v;
        std::memcpy(v.bytes, in, 16);
        put128Bit(x, y, v);
        break;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, in, 4);
        put32Bit(x, y, v);
        break;
    }
    }
}

// ------------------------------------------------------------ thread-safe context

ThreadSafeContextImp::ThreadSafeContextImp(ImageImp* image, const Size& size, const Offset& origin, int mode,
                                           int cacheTiles)
    : ImageContextImp(image), staticBuffer_(nullptr), tiledImage_(dynamic_cast<TiledImage*>(image)),
      outsidePixel_(image->clearColor()), writable_(mode == 1), isStatic_(false)
{
    region_.set(origin, size);
    const std::int64_t p = bitsPerPixel_;
    // Works out, for each unit width, the first and last unit index of the region in a row, both
    // inclusive. With 1-bit pixels, origin 0 and width 20, the 8-bit kind gets count (20 + 7) / 8
    // = 3, so units 0 to 2. The sums are 64-bit because a pixel coordinate times its bit count can
    // exceed an int.
    for (int k = 0; k < UnitKinds; ++k) {
        const std::int64_t u = UnitBits[k];
        const std::int64_t first = std::int64_t(origin.x) * p / u;
        std::int64_t count = (std::int64_t(size.width) * p + u - 1) / u;
        // Two 64-bit pixels make one 128-bit unit, and here the count rounds down: width 5 gives 2
        // units, so the odd last pixel is not reachable through 128-bit access.
        if (dataType_ == DataModel::SixtyFourBit && u == 128)
            count = size.width / 2;
        units_[k].first = first;
        units_[k].last = first + count - 1;
    }
    // A static image is treated as a single tile covering the whole buffer, and it is writable
    // whatever mode was asked for.
    if (StaticImage* image_static = dynamic_cast<StaticImage*>(image)) {
        isStatic_ = true;
        writable_ = true;
        staticBuffer_ = static_cast<unsigned char*>(image_static->buffer());
        // The tile width is the stride in pixels, padding included: a 12-byte stride with 24-bit
        // pixels gives 4, even if the image is only 3 wide.
        tileWidth_ = int(std::int64_t(image_static->rowStride()) * 8 / p);
        tileHeight_ = image->size().height;
        tileRowBytes_ = image_static->rowStride();
        tileRows_ = tileColumns_ = 1;
        rowLimitBytes_ = tileRowBytes_;
        // The cache is given the stride in 4-byte words, not in bytes.
        cache_.initStatic(staticBuffer_, image_static->rowStride() / 4, image->size());
    } else {
        // An image that is not static has to be a TiledImage, because tiledImage_ is used from
        // here on.
        const Size tile = tiledImage_->tileSize();
        tileWidth_ = tile.width;
        tileHeight_ = tile.height;
        tileRowBytes_ = tiledImage_->tileRowBytes();
        tiledImage_->tileGrid(tileRows_, tileColumns_);
        // Byte length of a row across all tile columns. Units that reach past it read as zero
        // there, and writes drop those bytes.
        rowLimitBytes_ = std::int64_t(tileColumns_) * tileRowBytes_;
        cache_.initTiled(*tiledImage_, tileRows_, tileColumns_, cacheTiles);
    }
}

// The locked tile is given back while tiledImage_ is still set, and only then does the context
// leave the image. After orphan() both steps find nothing to do.
ThreadSafeContextImp::~ThreadSafeContextImp()
{
    copier_.reset();
    dropLockedTile();
    leaveImage();
    // The cache member writes back its dirty tiles as it goes.
}

// Cuts the context loose from its image. The locked tile has to go first, since unlocking its
// record needs tiledImage_, which is cleared below.
void ThreadSafeContextImp::orphan()
{
    dropLockedTile();
    cache_.abandon();
    image_ = nullptr;
    tiledImage_ = nullptr;
    staticBuffer_ = nullptr;
    index_ = -1;
}

// Unlocks the record and frees the private copy without writing it, so edits that were not
// committed are lost. Does nothing when no tile is locked.
void ThreadSafeContextImp::dropLockedTile()
{
    if (!lockedBuffer_)
        return;
    if (lockedRecord_ && tiledImage_)
        tiledImage_->readUnlockTile(lockedRecord_);
    delete lockedBuffer_;
    lockedBuffer_ = nullptr;
    lockedRecord_ = nullptr;
    lockedTileRow_ = lockedTileColumn_ = -1;
}

// Besides choosing between throwing and returning a value for outside reads, each call clears
// outsidePixel_, which the constructor had set to the image's clear colour.
void ThreadSafeContextImp::setOutOfBoundsThrows(bool throws)
{
    returnsOutside_ = !throws;
    outsidePixel_.clear();
}

void ThreadSafeContextImp::outsideValue(void* out, int bytes) const
{
    std::memcpy(out, outsidePixel_.value(), std::size_t(bytes));
}

// x counts units of the given byte size, not pixels. The caller must already have checked it
// against the region.
void ThreadSafeContextImp::readUnit(int x, int y, void* out, int bytes)
{
    const std::int64_t byteIndex = std::int64_t(x) * bytes;
    // The usual case, where the unit lies in one tile row. With 6-byte tile rows and a 4-byte unit
    // at x = 1, the unit starts at byte 4 and 4 + 4 exceeds 6, so bytes 4 and 5 come from the
    // first tile and 6 and 7 from the next through the loop below.
    if (byteIndex % tileRowBytes_ + bytes <= tileRowBytes_) {
        std::memcpy(out, cache_.byteAt(byteIndex, y, false), std::size_t(bytes));
        return;
    }
    // A unit wider than the rest of the tile row: byte by byte, across tiles.
    auto* to = static_cast<unsigned char*>(out);
    for (int b = 0; b < bytes; ++b)
        to[b] = byteIndex + b < rowLimitBytes_ ? *cache_.byteAt(byteIndex + b, y, false) : 0;
}

// Checks come before the cache is touched, so a refused write leaves no tile marked as changed. A
// unit that crosses a tile edge is split as in readUnit, and bytes beyond the last tile column are
// dropped.
void ThreadSafeContextImp::writeUnit(int kind, int x, int y, const void* in, int bytes)
{
    checkWrite(kind, x, y);
    const std::int64_t byteIndex = std::int64_t(x) * bytes;
    if (byteIndex % tileRowBytes_ + bytes <= tileRowBytes_) {
        std::memcpy(cache_.byteAt(byteIndex, y, true), in, std::size_t(bytes));
        return;
    }
    const auto* from = static_cast<const unsigned char*>(in);
    for (int b = 0; b < bytes && byteIndex + b < rowLimitBytes_; ++b)
        *cache_.byteAt(byteIndex + b, y, true) = from[b];
}

// Single-unit writes outside the region throw even when outside reads are set to return a value.
// The bounds error takes precedence over the read-only error.
void ThreadSafeContextImp::checkWrite(int kind, int x, int y) const
{
    if (!inBox(kind, x, y))
        contextError(2);
    if (!writable_)
        contextError(1);
}

bool ThreadSafeContextImp::get1Bit(int x, int y)
{
    if (!inBox(0, x, y)) {
        if (!returnsOutside_)
            contextError(2);
        return outsidePixel_.value()[0] != 0;
    }
    // Bits are stored with the leftmost pixel in the highest bit: x = 10 is byte 1, shifted right
    // by 7 - 2 = 5.
    const unsigned char byte = *cache_.byteAt(x / 8, y, false);
    return ((byte >> (7 - x % 8)) & 1) != 0;
}

void ThreadSafeContextImp::put1Bit(int x, int y, bool value)
{
    checkWrite(0, x, y);
    unsigned char* byte = cache_.byteAt(x / 8, y, true);
    // For x = 10 the mask is 0x80 >> 2 = 0x20. The other seven pixels of the byte keep their
    // values.
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (x % 8));
    *byte = value ? static_cast<unsigned char>(*byte | mask) : static_cast<unsigned char>(*byte & ~mask);
}

// Defines the getter and setter for one unit width. Outside the region the getter throws or
// returns the leading bytes of outsidePixel_, depending on returnsOutside_; the setter throws
// either way.
#define IMBRA_THREAD_SAFE_UNIT(Bits, Type, Kind)                                                         \
    Type ThreadSafeContextImp::get##Bits##Bit(int x, int y)                                              \
    {                                                                                                    \
        Type value;                                                                                      \
        if (!inBox(Kind, x, y)) {                                                                        \
            if (!returnsOutside_)                                                                        \
                contextError(2);                                                                         \
            outsideValue(&value, int(sizeof(Type)));                                                     \
            return value;                                                                                \
        }                                                                                                \
        readUnit(x, y, &value, int(sizeof(Type)));                                                 \
        return value;                                                                                    \
    }                                                                                                    \
    void ThreadSafeContextImp::put##Bits##Bit(int x, int y, Type value)                                  \
    {                                                                                                    \
        writeUnit(Kind, x, y, &value, int(sizeof(Type)));                                                \
    }
// The last argument must be the position of the width in UnitBits. The 1-bit and 128-bit accessors
// are written out by hand with kinds 0 and 5.
IMBRA_THREAD_SAFE_UNIT(8, std::uint8_t, 1)
IMBRA_THREAD_SAFE_UNIT(16, std::uint16_t, 2)
IMBRA_THREAD_SAFE_UNIT(32, std::uint32_t, 3)
IMBRA_THREAD_SAFE_UNIT(64, std::uint64_t, 4)
#undef IMBRA_THREAD_SAFE_UNIT

_IMBRA_DATA128 ThreadSafeContextImp::get128Bit(int x, int y)
{
    _IMBRA_DATA128 value;
    if (!inBox(5, x, y)) {
        if (!returnsOutside_)
            contextError(2);
        outsideValue(value.bytes, 16);
        return value;
    }
    readUnit(x, y, value.bytes, 16);
    return value;
}

void ThreadSafeContextImp::put128Bit(int x, int y, const _IMBRA_DATA128& value)
{
    writeUnit(5, x, y, value.bytes, 16);
}

void ThreadSafeContextImp::flush() { cache_.flushAll(); }

// Works in pixels with inclusive limits: in a region of columns 10 to 19, a run of 5 from column
// 15 fits and a run of 6 does not. The 64-bit sum keeps a large count from overflowing. Callers
// have already dealt with counts of zero or less.
bool ThreadSafeContextImp::runInRegion(int row, int column, int count) const
{
    return row >= region_.minY && row <= region_.maxY && column >= region_.minX &&
           std::int64_t(column) + count - 1 <= region_.maxX;
}

// Copies part of one row between the tiles and the caller's buffer, one tile at a time. With tiles
// 64 wide, 10 pixels from column 60 become 4 pixels at position 60 of tile 0, then 6 at position 0
// of tile 1. The run must lie inside the region, since nothing is checked here. bufferIndex is the
// pixel position in the buffer where the run starts.
void ThreadSafeContextImp::moveRun(int row, int column, int count, void* pixels, int bufferIndex, bool write)
{
    const int tileRow = row / tileHeight_;
    const int rowInTile = row - tileRow * tileHeight_;
    int done = 0;
    while (done < count) {
        const int at = column + done;
        const int tileColumn = at / tileWidth_;
        const int inTile = at - tileColumn * tileWidth_;
        const int piece = std::min(count - done, tileWidth_ - inTile);
        int rowBytes = 0;
        // The tile pointer is fetched anew for each piece, and tileData also supplies the row
        // length used to find the line.
        unsigned char* tile = cache_.tileData(tileRow, tileColumn, write, rowBytes);
        unsigned char* line = tile + std::size_t(rowInTile) * std::size_t(rowBytes);
        if (write)
            copier().copy(line, inTile, pixels, bufferIndex + done, piece);
        else
            copier().copy(pixels, bufferIndex + done, line, inTile, piece);
        done += piece;
    }
}

// Cuts the run at tile edges as moveRun does, but stores one pixel value; the caller checks range
// and write access.
void ThreadSafeContextImp::fillRun(int row, int column, int count, const ImagePixel& pixel)
{
    const int tileRow = row / tileHeight_;
    const int rowInTile = row - tileRow * tileHeight_;
    int done = 0;
    while (done < count) {
        const int at = column + done;
        const int tileColumn = at / tileWidth_;
        const int inTile = at - tileColumn * tileWidth_;
        const int piece = std::min(count - done, tileWidth_ - inTile);
        int rowBytes = 0;
        unsigned char* tile = cache_.tileData(tileRow, tileColumn, true, rowBytes);
        copier().fill(tile + std::size_t(rowInTile) * std::size_t(rowBytes), inTile, pixel, piece);
        done += piece;
    }
}

void ThreadSafeContextImp::getRow(int row, int column, int count, void* pixels)
{
    if (count <= 0)
        return;
    if (runInRegion(row, column, count)) {
        moveRun(row, column, count, pixels, 0, false);
        return;
    }
    if (!returnsOutside_)
        contextError(2);
    // A run that is only partly inside is not split: the whole buffer gets the outside value,
    // including the pixels that do lie in the region.
    copier().fill(pixels, 0, outsidePixel_, count);
}

// The read-only check precedes the empty-run check, so even an empty write to a read-only context
// throws.
void ThreadSafeContextImp::putRow(int row, int column, int count, const void* pixels)
{
    if (!writable_)
        contextError(1);
    if (count <= 0)
        return;
    // moveRun takes one mutable pointer for both directions; when writing, the buffer is only the
    // source.
    void* source = const_cast<void*>(pixels);
    if (runInRegion(row, column, count)) {
        moveRun(row, column, count, source, 0, true);
        return;
    }
    if (!returnsOutside_)
        contextError(2);
    if (row < region_.minY || row > region_.maxY)
        return;
    // When outside access does not throw, the run is clipped to the region. For columns 10 to 19,
    // a run of 5 from column 8 gives first 10 and last 12, so 3 pixels are written starting at
    // buffer position 2.
    const std::int64_t first = std::max<std::int64_t>(column, region_.minX);
    const std::int64_t last = std::min<std::int64_t>(std::int64_t(column) + count - 1, region_.maxX);
    if (first > last)
        return;
    moveRun(row, int(first), int(last - first + 1), source, int(first - column), true);
}

void ThreadSafeContextImp::fillRow(int row, int column, int count, const ImagePixel& pixel)
{
    if (!writable_)
        contextError(1);
    if (count <= 0)
        return;
    // Unlike putRow, a fill is never clipped: a run that leaves the region throws whatever the
    // outside setting.
    if (!runInRegion(row, column, count))
        contextError(2);
    fillRun(row, column, count, pixel);
}

// Hands out a private copy of one tile and keeps a read lock on its record until releaseTile or
// commitTile. For a static image the pointer is the image's own buffer, with no copy and no lock,
// so changes through it take effect at once.
bool ThreadSafeContextImp::lockTile(int tileRow, int tileColumn, void** data)
{
    if (isStatic_) {
        *data = staticBuffer_;
        return true;
    }
    if (lockedBuffer_)
        contextError(0);
    if (tileRow < 0 || tileColumn < 0 || tileRow >= tileRows_ || tileColumn >= tileColumns_)
        contextError(2);
    // Allocated before the lock is taken, so a failed allocation leaves nothing to unlock.
    std::unique_ptr<DataBuffer> buffer(new DataBuffer(tiledImage_->tileBytes()));
    // Changes still held in the cache go to the image first, so that the locked copy includes
    // them.
    if (writable_)
        cache_.flushAll();
    TileRecord* record = tiledImage_->readLockTile(tileRow, tileColumn);
    try {
        // When loadInto reports no data, the copy is filled with outsidePixel_.
        if (!record->loadInto(*buffer))
            copier().fill(buffer->data(), 0, outsidePixel_, tileWidth_ * tileHeight_);
    } catch (...) {
        tiledImage_->readUnlockTile(record);
        throw;
    }
    // The members are set only once loading has succeeded, so a failure above leaves the context
    // with no locked tile.
    lockedBuffer_ = buffer.release();
    lockedRecord_ = record;
    lockedTileRow_ = tileRow;
    lockedTileColumn_ = tileColumn;
    *data = lockedBuffer_->data();
    return true;
}

void ThreadSafeContextImp::releaseTile() { dropLockedTile(); }

bool ThreadSafeContextImp::commitTile()
{
    // With nothing locked, which is always so for a static image, there is nothing to write and
    // the call succeeds.
    if (!lockedBuffer_)
        return true;
    // On this error the tile stays locked, so the caller still has to call releaseTile.
    if (!writable_)
        contextError(1);
    // The lock is given up and the members are cleared before writeTile runs. If that throws, the
    // context holds no tile and the local pointer frees the copy.
    tiledImage_->readUnlockTile(lockedRecord_);
    lockedRecord_ = nullptr;
    std::unique_ptr<DataBuffer> buffer(lockedBuffer_);
    lockedBuffer_ = nullptr;
    const int row = lockedTileRow_, column = lockedTileColumn_;
    lockedTileRow_ = lockedTileColumn_ = -1;
    tiledImage_->writeTile(row, column, buffer->data());
    return true;
}

// Answers from the tile's record, under a read lock held just for the query. Static images have no
// blank tiles.
bool ThreadSafeContextImp::hasTileData(int tileRow, int tileColumn)
{
    if (isStatic_)
        return true;
    if (tileRow < 0 || tileColumn < 0 || tileRow >= tileRows_ || tileColumn >= tileColumns_)
        contextError(2);
    TileRecord* record = tiledImage_->readLockTile(tileRow, tileColumn);
    const bool blank = record->isBlank();
    tiledImage_->readUnlockTile(record);
    return !blank;
}

// ------------------------------------------------------------ direct-tile context

DirectTileContextImp::DirectTileContextImp(TiledImage* image, int slots)
    : ImageContextImp(image), tiledImage_(image), slotCount_(slots < 1 ? 1 : slots),
      tileRowBytes_(image->tileRowBytes()), tileBytes_(image->tileBytes()), tileWidth_(image->tileSize().width),
      tileHeight_(image->tileSize().height)
{
    // One block holds the pixels of all slots, tileBytes_ for each. The constructor allows at
    // least one slot, which slotOf needs in order to have something to replace.
    image->tileGrid(tileRows_, tileColumns_);
    slots_.reset(new Slot[std::size_t(slotCount_)]);
    block_.reset(new unsigned char[std::size_t(slotCount_) * std::size_t(tileBytes_)]);
}

DirectTileContextImp::~DirectTileContextImp()
{
    copier_.reset();
    // After orphan() the locked tile and slots have already been dropped, so there is no image to
    // write to or leave.
    if (!image_)
        return;
    dropLockedTile();
    try {
        // Changed slots are written while the image is still attached. Leaving the image comes
        // afterwards and happens even when the flush fails.
        flush();
    } catch (IMBRAException* error) {
        // A destructor cannot pass the paging system's error on.
        delete error;
    } catch (...) {
    }
    leaveImage();
}

// Slots are forgotten without being written, so changes not flushed before this are lost. The
// locked tile is dropped while tiledImage_ can still unlock its record.
void DirectTileContextImp::orphan()
{
    dropLockedTile();
    slotsInUse_ = 0;
    image_ = nullptr;
    tiledImage_ = nullptr;
    index_ = -1;
}

void DirectTileContextImp::dropLockedTile()
{
    if (!lockedBuffer_)
        return;
    if (lockedRecord_ && tiledImage_)
        tiledImage_->readUnlockTile(lockedRecord_);
    delete lockedBuffer_;
    lockedBuffer_ = nullptr;
    lockedRecord_ = nullptr;
    lockedTileRow_ = lockedTileColumn_ = -1;
}

void DirectTileContextImp::checkTile(int tileRow, int tileColumn) const
{
    if (tileRow < 0 || tileColumn < 0 || tileRow >= tileRows_ || tileColumn >= tileColumns_)
        contextError(2);
}

// The dirty mark is cleared only after writeTile returns, so a failed write leaves the slot's
// changes marked for another attempt.
void DirectTileContextImp::writeBackSlot(int slot)
{
    Slot& s = slots_[slot];
    if (!s.dirty)
        return;
    tiledImage_->writeTile(s.tileRow, s.tileColumn, slotData(slot));
    s.dirty = false;
}

// Returns the slot holding the tile, loading it if needed. Loading can replace another tile, so a
// pointer into a slot is good only until the next call that may load one.
int DirectTileContextImp::slotOf(int tileRow, int tileColumn)
{
    for (int i = 0; i < slotsInUse_; ++i)
        if (slots_[i].tileRow == tileRow && slots_[i].tileColumn == tileColumn)
            return i;
    checkTile(tileRow, tileColumn);
    int slot;
    if (slotsInUse_ < slotCount_) {
        slot = slotsInUse_;
    } else {
        // With all slots taken, they are replaced in turn: with 4 slots the order is 0, 1, 2, 3,
        // 0. The old tile is written back first, while the slot still records its row and column;
        // if that fails, the slot keeps its tile.
        slot = nextReplaced_;
        writeBackSlot(slot);
        nextReplaced_ = (nextReplaced_ + 1) % slotCount_;
    }
    // Until the load succeeds the slot holds no tile.
    slots_[slot].tileRow = slots_[slot].tileColumn = -1;
    slots_[slot].dirty = false;
    TileRecord* record = tiledImage_->readLockTile(tileRow, tileColumn);
    try {
        // Wraps the slot's own memory, so the tile loads straight into place without a second
        // copy.
        StaticBuffer into(slotData(slot), tileBytes_);
        if (!record->loadInto(into))
            tiledImage_->fillWithClearColor(into);
    } catch (...) {
        tiledImage_->readUnlockTile(record);
        throw;
    }
    tiledImage_->readUnlockTile(record);
    slots_[slot].tileRow = tileRow;
    slots_[slot].tileColumn = tileColumn;
    // True only for a slot taken for the first time. A failed load never gets here, so that slot
    // remains free.
    if (slot == slotsInUse_)
        ++slotsInUse_;
    return slot;
}

// Finds one byte of a pixel row. With 16-byte tile rows and tiles 8 high, byte 20 of row 10 is in
// tile row 1, column 1, at offset 2 * 16 + 4 = 36. The slot is marked dirty only after the tile
// has been loaded.
unsigned char* DirectTileContextImp::byteAt(std::int64_t byteIndex, int y, bool write)
{
    const int tileRow = y / tileHeight_;
    const int tileColumn = int(byteIndex / tileRowBytes_);
    const int slot = slotOf(tileRow, tileColumn);
    if (write)
        slots_[slot].dirty = true;
    return slotData(slot) + std::size_t(y - tileRow * tileHeight_) * std::size_t(tileRowBytes_) +
           std::size_t(byteIndex - std::int64_t(tileColumn) * tileRowBytes_);
}

// Splits units at tile edges like the other context's readUnit, but has no region to check: on a
// miss, slotOf only checks that the tile is in the grid.
void DirectTileContextImp::readUnit(int x, int y, int unitBytes, void* out)
{
    const std::int64_t byteIndex = std::int64_t(x) * unitBytes;
    if (byteIndex % tileRowBytes_ + unitBytes <= tileRowBytes_) {
        std::memcpy(out, byteAt(byteIndex, y, false), std::size_t(unitBytes));
        return;
    }
    const std::int64_t limit = std::int64_t(tileColumns_) * tileRowBytes_;
    auto* to = static_cast<unsigned char*>(out);
    for (int b = 0; b < unitBytes; ++b)
        to[b] = byteIndex + b < limit ? *byteAt(byteIndex + b, y, false) : 0;
}

void DirectTileContextImp::writeUnit(int x, int y, int unitBytes, const void* in)
{
    const std::int64_t byteIndex = std::int64_t(x) * unitBytes;
    if (byteIndex % tileRowBytes_ + unitBytes <= tileRowBytes_) {
        std::memcpy(byteAt(byteIndex, y, true), in, std::size_t(unitBytes));
        return;
    }
    const std::int64_t limit = std::int64_t(tileColumns_) * tileRowBytes_;
    const auto* from = static_cast<const unsigned char*>(in);
    for (int b = 0; b < unitBytes && byteIndex + b < limit; ++b)
        *byteAt(byteIndex + b, y, true) = from[b];
}

bool DirectTileContextImp::get1Bit(int x, int y)
{
    return ((*byteAt(x / 8, y, false) >> (7 - x % 8)) & 1) != 0;
}

void DirectTileContextImp::put1Bit(int x, int y, bool value)
{
    unsigned char* byte = byteAt(x / 8, y, true);
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (x % 8));
    *byte = value ? static_cast<unsigned char>(*byte | mask) : static_cast<unsigned char>(*byte & ~mask);
}

// No kind argument is needed, because this context keeps no per-width limits.
#define IMBRA_DIRECT_UNIT(Bits, Type)                                                                    \
    Type DirectTileContextImp::get##Bits##Bit(int x, int y)                                              \
    {                                                                                                    \
        Type value;                                                                                      \
        readUnit(x, y, int(sizeof(Type)), &value);                                                       \
        return value;                                                                                    \
    }                                                                                                    \
    void DirectTileContextImp::put##Bits##Bit(int x, int y, Type value) { writeUnit(x, y, int(sizeof(Type)), &value); }
IMBRA_DIRECT_UNIT(8, std::uint8_t)
IMBRA_DIRECT_UNIT(16, std::uint16_t)
IMBRA_DIRECT_UNIT(32, std::uint32_t)
IMBRA_DIRECT_UNIT(64, std::uint64_t)
#undef IMBRA_DIRECT_UNIT

_IMBRA_DATA128 DirectTileContextImp::get128Bit(int x, int y)
{
    _IMBRA_DATA128 value;
    readUnit(x, y, 16, value.bytes);
    return value;
}

void DirectTileContextImp::put128Bit(int x, int y, const _IMBRA_DATA128& value) { writeUnit(x, y, 16, value.bytes); }

// The slots are emptied as well as written, so the next access reloads its tile from the image.
// They are forgotten only after all writes succeed.
void DirectTileContextImp::flush()
{
    for (int i = 0; i < slotsInUse_; ++i)
        writeBackSlot(i);
    slotsInUse_ = 0;
    nextReplaced_ = 0;
}

// Row access goes through lockTile rather than the slots, so it throws if the caller already holds
// a locked tile. A fill passes no pixel buffer and must set write, or its tiles would be released
// without being stored.
void DirectTileContextImp::runByTiles(int row, int column, int count, unsigned char* pixels, const ImagePixel* fill,
                                      bool write)
{
    if (count <= 0)
        return;
    const int tileRow = row / tileHeight_;
    const int rowInTile = row - tileRow * tileHeight_;
    int done = 0;
    while (done < count) {
        const int at = column + done;
        const int tileColumn = at / tileWidth_;
        const int inTile = at - tileColumn * tileWidth_;
        const int piece = std::min(count - done, tileWidth_ - inTile);
        void* data = nullptr;
        lockTile(tileRow, tileColumn, &data);
        unsigned char* line = static_cast<unsigned char*>(data) + std::size_t(rowInTile) * std::size_t(tileRowBytes_);
        // If the copier throws, the tile has to be released here, or later lockTile calls would
        // fail because one is still held.
        try {
            if (fill)
                copier().fill(line, inTile, *fill, piece);
            else if (write)
                copier().copy(line, inTile, pixels, done, piece);
            else
                copier().copy(pixels, done, line, inTile, piece);
        } catch (...) {
            releaseTile();
            throw;
        }
        // This stands outside the try block because commitTile gives up the lock itself before it
        // writes. Each piece written stores its whole tile.
        if (write)
            commitTile();
        else
            releaseTile();
        done += piece;
    }
}

void DirectTileContextImp::getRow(int row, int column, int count, void* pixels)
{
    runByTiles(row, column, count, static_cast<unsigned char*>(pixels), nullptr, false);
}

void DirectTileContextImp::putRow(int row, int column, int count, const void* pixels)
{
    runByTiles(row, column, count, static_cast<unsigned char*>(const_cast<void*>(pixels)), nullptr, true);
}

void DirectTileContextImp::fillRow(int row, int column, int count, const ImagePixel& pixel)
{
    runByTiles(row, column, count, nullptr, &pixel, true);
}

bool DirectTileContextImp::lockTile(int tileRow, int tileColumn, void** data)
{
    if (lockedBuffer_)
        contextError(0);
    checkTile(tileRow, tileColumn);
    // A slot's unwritten changes to the tile go to the image first, so that
    // the locked copy starts from them and a later write-back of the slot
    // cannot undo a commit.
    for (int i = 0; i < slotsInUse_; ++i)
        if (slots_[i].tileRow == tileRow && slots_[i].tileColumn == tileColumn)
            writeBackSlot(i);
    // As in the other context, the buffer is allocated before locking and the members are set
    // after loading, so a failure leaves neither a lock nor a half-set state.
    std::unique_ptr<DataBuffer> buffer(new DataBuffer(tileBytes_));
    TileRecord* record = tiledImage_->readLockTile(tileRow, tileColumn);
    try {
        // A blank tile holds the clear colour, never the heap's leftovers.
        if (!record->loadInto(*buffer))
            tiledImage_->fillWithClearColor(*buffer);
    } catch (...) {
        tiledImage_->readUnlockTile(record);
        throw;
    }
    lockedBuffer_ = buffer.release();
    lockedRecord_ = record;
    lockedTileRow_ = tileRow;
    lockedTileColumn_ = tileColumn;
    *data = lockedBuffer_->data();
    return true;
}

void DirectTileContextImp::releaseTile() { dropLockedTile(); }

// Writes the whole locked copy to the image and returns true without doing anything if no tile is
// locked. The lock is dropped before the write, so it is not left behind if writeTile throws.
bool DirectTileContextImp::commitTile()
{
    if (!lockedBuffer_)
        return true;
    tiledImage_->readUnlockTile(lockedRecord_);
    lockedRecord_ = nullptr;
    std::unique_ptr<DataBuffer> buffer(lockedBuffer_);
    lockedBuffer_ = nullptr;
    const int row = lockedTileRow_, column = lockedTileColumn_;
    lockedTileRow_ = lockedTileColumn_ = -1;
    tiledImage_->writeTile(row, column, buffer->data());
    // A slot holding the tile takes the committed pixels.
    for (int i = 0; i < slotsInUse_; ++i)
        if (slots_[i].tileRow == row && slots_[i].tileColumn == column) {
            // Changes made to the slot after the tile was locked are replaced by the commit. The
            // slot then matches the image, so it is no longer dirty.
            std::memcpy(slotData(i), buffer->data(), std::size_t(tileBytes_));
            slots_[i].dirty = false;
        }
    return true;
}

// The answer comes from the image's record: pixels changed only in a slot do not count until they
// are written back.
bool DirectTileContextImp::hasTileData(int tileRow, int tileColumn)
{
    checkTile(tileRow, tileColumn);
    TileRecord* record = tiledImage_->readLockTile(tileRow, tileColumn);
    const bool blank = record->isBlank();
    tiledImage_->readUnlockTile(record);
    return !blank;
}

// ------------------------------------------------------------ handle

ImageContextImp* ImageContext::live() const
{
    if (!imp_ || imp_->isOrphaned())
        contextError(3);
    return imp_;
}

ImageContext::~ImageContext()
{
    // A context whose image is gone was already let go by the image: it is
    // freed here without touching the image.
    delete imp_;
}

} // namespace Imbra
