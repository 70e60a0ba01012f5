#ifndef IMBRA_IMAGE_IMAGECONTEXT_H
#define IMBRA_IMAGE_IMAGECONTEXT_H

// Random access to the pixels of one region of an image: single units of
// 1 to 128 bits, pixels, runs along a row and whole tiles. The thread-safe
// context works on private tile copies held in its own cache, so that each
// thread can use its own context on a shared image, and checks every access
// against its region; the direct-tile context works on a few tile slots of a
// whole tiled image without checks. A context is used by one thread at a
// time. Failures raise ImageContextException:
//   0 "Tile Already Allocated", 1 "Attempted Write with a ReadOnly Context",
//   2 "Out of bounds request", 3 "Invalid implementation. The image has been deleted."

#include <cstdint>
#include <memory>

#include "imbra/core/Geometry.h"
#include "imbra/image/ContextTileCache.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/HeapOperators.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/PixelCopier.h"

namespace Imbra {

class ImageImp;
class TiledImage;
class TileRecord;

// Sixteen bytes of one 128-bit unit.
struct _IMBRA_DATA128 {
    std::uint8_t bytes[16];
};

class ImageContextRep {
public:
    virtual ~ImageContextRep() = default;
    virtual int pixelType() const = 0;
    virtual void setOutOfBoundsThrows(bool throws) = 0;
    virtual void setOutsidePixel(const ImagePixel& pixel) = 0;
    virtual bool get1Bit(int x, int y) = 0;
    virtual std::uint8_t get8Bit(int x, int y) = 0;
    virtual std::uint16_t get16Bit(int x, int y) = 0;
    virtual std::uint32_t get32Bit(int x, int y) = 0;
    virtual std::uint64_t get64Bit(int x, int y) = 0;
    virtual _IMBRA_DATA128 get128Bit(int x, int y) = 0;
    virtual void put1Bit(int x, int y, bool value) = 0;
    virtual void put8Bit(int x, int y, std::uint8_t value) = 0;
    virtual void put16Bit(int x, int y, std::uint16_t value) = 0;
    virtual void put32Bit(int x, int y, std::uint32_t value) = 0;
    virtual void put64Bit(int x, int y, std::uint64_t value) = 0;
    virtual void put128Bit(int x, int y, const _IMBRA_DATA128& value) = 0;
    virtual void flush() = 0;
    virtual ImagePixel getPixel(int x, int y) = 0;
    virtual void putPixel(int x, int y, const ImagePixel& pixel) = 0;
    virtual void getRow(int row, int column, int count, void* pixels) = 0;
    virtual void putRow(int row, int column, int count, const void* pixels) = 0;
    virtual void fillRow(int row, int column, int count, const ImagePixel& pixel) = 0;
    virtual bool lockTile(int tileRow, int tileColumn, void** data) = 0;
    virtual void releaseTile() = 0;
    virtual bool commitTile() = 0;
    virtual bool hasTileData(int tileRow, int tileColumn) = 0;
};

class ImageContextImp : public ImageContextRep, public HeapOperators {
public:
    virtual void setIndex(int index) { index_ = index; }
    int index() const { return index_; }
    int pixelType() const override { return pixelType_; }

    // Called by an image that is destroyed while the context is still
    // listed: the context lets go of the image without writing to it, and
    // its handle refuses every further call with code 3.
    virtual void orphan() = 0;
    bool isOrphaned() const { return image_ == nullptr; }

protected:
    explicit ImageContextImp(ImageImp* image);
    // Pixels of a getPixel and putPixel, by the access width of the type.
    ImagePixel readPixel(int x, int y);
    void writePixel(int x, int y, const ImagePixel& pixel);
    PixelCopier& copier();
    // Takes the context out of the image's list.
    void leaveImage();

    int index_ = -1;
    ImageImp* image_;
    int pixelType_;
    int dataType_;
    int bitsPerPixel_;
    std::unique_ptr<PixelCopier> copier_;
};

class ThreadSafeContextImp : public ImageContextImp {
public:
    // Over the region of a tiled or static image; mode 1 writes (a static
    // image is always writable). The region is not checked here.
    ThreadSafeContextImp(ImageImp* image, const Size& size, const Offset& origin, int mode, int cacheTiles);
    ~ThreadSafeContextImp() override;
    ThreadSafeContextImp(const ThreadSafeContextImp&) = delete;
    ThreadSafeContextImp& operator=(const ThreadSafeContextImp&) = delete;

    void setOutOfBoundsThrows(bool throws) override;
    void setOutsidePixel(const ImagePixel& pixel) override { outsidePixel_ = pixel; }
    bool get1Bit(int x, int y) override;
    std::uint8_t get8Bit(int x, int y) override;
    std::uint16_t get16Bit(int x, int y) override;
    std::uint32_t get32Bit(int x, int y) override;
    std::uint64_t get64Bit(int x, int y) override;
    _IMBRA_DATA128 get128Bit(int x, int y) override;
    void put1Bit(int x, int y, bool value) override;
    void put8Bit(int x, int y, std::uint8_t value) override;
    void put16Bit(int x, int y, std::uint16_t value) override;
    void put32Bit(int x, int y, std::uint32_t value) override;
    void put64Bit(int x, int y, std::uint64_t value) override;
    void put128Bit(int x, int y, const _IMBRA_DATA128& value) override;
    void flush() override;
    ImagePixel getPixel(int x, int y) override { return readPixel(x, y); }
    void putPixel(int x, int y, const ImagePixel& pixel) override { writePixel(x, y, pixel); }
    void getRow(int row, int column, int count, void* pixels) override;
    void putRow(int row, int column, int count, const void* pixels) override;
    void fillRow(int row, int column, int count, const ImagePixel& pixel) override;
    bool lockTile(int tileRow, int tileColumn, void** data) override;
    void releaseTile() override;
    bool commitTile() override;
    bool hasTileData(int tileRow, int tileColumn) override;
    void orphan() override;

    bool isWritable() const { return writable_; }
    const BoundingBox& region() const { return region_; }

private:
    // Unit boxes for 1, 8, 16, 32, 64 and 128 bits.
    enum { UnitKinds = 6 };
    struct UnitBox {
        std::int64_t first;
        std::int64_t last;
    };
    bool inBox(int kind, int x, int y) const
    {
        return y >= region_.minY && y <= region_.maxY && x >= units_[kind].first && x <= units_[kind].last;
    }
    // The unit's bytes read from or written to the cache; the parts of a
    // unit past the end of the image's rows read as 0 and are not written.
    void readUnit(int x, int y, void* out, int bytes);
    void writeUnit(int kind, int x, int y, const void* in, int bytes);
    void outsideValue(void* out, int bytes) const;
    void checkWrite(int kind, int x, int y) const;
    bool runInRegion(int row, int column, int count) const;
    // Moves a run of pixels between the buffer and the cached tiles.
    void moveRun(int row, int column, int count, void* pixels, int bufferIndex, bool write);
    void fillRun(int row, int column, int count, const ImagePixel& pixel);
    void dropLockedTile();

    BoundingBox region_;
    UnitBox units_[UnitKinds];
    ContextTileCache cache_;
    unsigned char* staticBuffer_;
    DataBuffer* lockedBuffer_ = nullptr;
    int lockedTileRow_ = -1;
    int lockedTileColumn_ = -1;
    TileRecord* lockedRecord_ = nullptr;
    TiledImage* tiledImage_;
    ImagePixel outsidePixel_;
    bool writable_;
    bool isStatic_;
    bool returnsOutside_ = false;
    int tileWidth_ = 0;
    int tileHeight_ = 0;
    int tileRowBytes_ = 0;
    int tileRows_ = 0;
    int tileColumns_ = 0;
    std::int64_t rowLimitBytes_ = 0;
};

// For the transform pipeline: a whole tiled image through a few tile slots,
// the earliest loaded slot replaced first. No region, no outside pixel.
class DirectTileContextImp : public ImageContextImp {
public:
    DirectTileContextImp(TiledImage* image, int slots);
    ~DirectTileContextImp() override;
    DirectTileContextImp(const DirectTileContextImp&) = delete;
    DirectTileContextImp& operator=(const DirectTileContextImp&) = delete;

    void setOutOfBoundsThrows(bool) override {}
    void setOutsidePixel(const ImagePixel&) override {}
    bool get1Bit(int x, int y) override;
    std::uint8_t get8Bit(int x, int y) override;
    std::uint16_t get16Bit(int x, int y) override;
    std::uint32_t get32Bit(int x, int y) override;
    std::uint64_t get64Bit(int x, int y) override;
    _IMBRA_DATA128 get128Bit(int x, int y) override;
    void put1Bit(int x, int y, bool value) override;
    void put8Bit(int x, int y, std::uint8_t value) override;
    void put16Bit(int x, int y, std::uint16_t value) override;
    void put32Bit(int x, int y, std::uint32_t value) override;
    void put64Bit(int x, int y, std::uint64_t value) override;
    void put128Bit(int x, int y, const _IMBRA_DATA128& value) override;
    void flush() override;
    ImagePixel getPixel(int x, int y) override { return readPixel(x, y); }
    void putPixel(int x, int y, const ImagePixel& pixel) override { writePixel(x, y, pixel); }
    void getRow(int row, int column, int count, void* pixels) override;
    void putRow(int row, int column, int count, const void* pixels) override;
    void fillRow(int row, int column, int count, const ImagePixel& pixel) override;
    bool lockTile(int tileRow, int tileColumn, void** data) override;
    void releaseTile() override;
    bool commitTile() override;
    bool hasTileData(int tileRow, int tileColumn) override;
    void orphan() override;

private:
    struct Slot {
        int tileRow = -1;
        int tileColumn = -1;
        bool dirty = false;
    };
    unsigned char* slotData(int slot) { return block_.get() + std::size_t(slot) * std::size_t(tileBytes_); }
    int slotOf(int tileRow, int tileColumn);
    void writeBackSlot(int slot);
    unsigned char* byteAt(std::int64_t byteIndex, int y, bool write);
    void readUnit(int x, int y, int unitBytes, void* out);
    void writeUnit(int x, int y, int unitBytes, const void* in);
    void checkTile(int tileRow, int tileColumn) const;
    void runByTiles(int row, int column, int count, unsigned char* pixels, const ImagePixel* fill, bool write);
    void dropLockedTile();

    TiledImage* tiledImage_;
    int slotCount_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<unsigned char[]> block_;
    int slotsInUse_ = 0;
    int nextReplaced_ = 0;
    int tileRowBytes_;
    int tileBytes_;
    int tileWidth_;
    int tileHeight_;
    int tileRows_ = 0;
    int tileColumns_ = 0;
    DataBuffer* lockedBuffer_ = nullptr;
    int lockedTileRow_ = -1;
    int lockedTileColumn_ = -1;
    TileRecord* lockedRecord_ = nullptr;
};

// The caller's handle of a context; deleting it deletes the context. Once
// the context's image has been destroyed every call raises code 3, and
// deleting the handle frees the context without touching the image.
class ImageContext {
public:
    explicit ImageContext(ImageContextImp* imp) : imp_(imp) {}
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    int pixelType() const { return live()->pixelType(); }
    void setOutOfBoundsThrows(bool throws) { live()->setOutOfBoundsThrows(throws); }
    void setOutsidePixel(const ImagePixel& pixel) { live()->setOutsidePixel(pixel); }
    bool get1Bit(int x, int y) { return live()->get1Bit(x, y); }
    std::uint8_t get8Bit(int x, int y) { return live()->get8Bit(x, y); }
    std::uint16_t get16Bit(int x, int y) { return live()->get16Bit(x, y); }
    std::uint32_t get32Bit(int x, int y) { return live()->get32Bit(x, y); }
    std::uint64_t get64Bit(int x, int y) { return live()->get64Bit(x, y); }
    _IMBRA_DATA128 get128Bit(int x, int y) { return live()->get128Bit(x, y); }
    void put1Bit(int x, int y, bool value) { live()->put1Bit(x, y, value); }
    void put8Bit(int x, int y, std::uint8_t value) { live()->put8Bit(x, y, value); }
    void put16Bit(int x, int y, std::uint16_t value) { live()->put16Bit(x, y, value); }
    void put32Bit(int x, int y, std::uint32_t value) { live()->put32Bit(x, y, value); }
    void put64Bit(int x, int y, std::uint64_t value) { live()->put64Bit(x, y, value); }
    void put128Bit(int x, int y, const _IMBRA_DATA128& value) { live()->put128Bit(x, y, value); }
    void flush() { live()->flush(); }
    ImagePixel getPixel(int x, int y) { return live()->getPixel(x, y); }
    void putPixel(int x, int y, const ImagePixel& pixel) { live()->putPixel(x, y, pixel); }
    void getRow(int row, int column, int count, void* pixels) { live()->getRow(row, column, count, pixels); }
    void putRow(int row, int column, int count, const void* pixels) { live()->putRow(row, column, count, pixels); }
    void fillRow(int row, int column, int count, const ImagePixel& pixel)
    {
        live()->fillRow(row, column, count, pixel);
    }
    bool lockTile(int tileRow, int tileColumn, void** data) { return live()->lockTile(tileRow, tileColumn, data); }
    void releaseTile() { live()->releaseTile(); }
    bool commitTile() { return live()->commitTile(); }
    bool hasTileData(int tileRow, int tileColumn) { return live()->hasTileData(tileRow, tileColumn); }

private:
    ImageContextImp* live() const;

    ImageContextImp* imp_;
};

} // namespace Imbra

#endif
