#ifndef IMBRA_IMAGE_TILEDIMAGE_H
#define IMBRA_IMAGE_TILEDIMAGE_H

// The implementation behind almost every image: a raster cut into square
// tiles whose data lives in pages of a paging system. Built from a file
// (reading the file's own tiles, loading tiles on demand, or reading every
// row), from a row provider, blank, as a copy sharing its source's tiles,
// or as a scratch image for the library's transforms.

#include <atomic>
#include <cstdint>

#include "imbra/core/IndexedPointerList.h"
#include "imbra/image/Image.h"
#include "imbra/image/TileGrid.h"

class Light_Mutex;

namespace Imbra {

class DataBuffer;
class ImageContext;
class ReadManyWriteOneLock;

class TiledImage : public ImageImp {
public:
    TiledImage();
    ~TiledImage() override;
    TiledImage(const TiledImage&) = delete;
    TiledImage& operator=(const TiledImage&) = delete;

    ImageImp* constructFromFile(FileReadDescriptor& descriptor, DataModel::TileSize tileSize) override;
    ImageImp* constructFromProvider(RowProviderInterface* provider, int order, DataModel::TileSize tileSize) override;
    ImageImp* constructOverBuffer(void*, int, int, const Size&, const DataModel&) override { return nullptr; }
    ImageImp* constructBlank(const Size& size, const DataModel& model, ImagePixel clearColor,
                             DataModel::TileSize tileSize) override;
    ImageImp* constructCopy(const ImageImp& source) override;
    bool isSameImage(const ImageImp*) const override { return false; }
    const Size& size() const override { return size_; }
    int tileGrid(int& tileRows, int& tileColumns) const override { return grid_.dimensions(tileRows, tileColumns); }
    Size tileSize() const override { return Size(tileWidth_, tileHeight_); }
    const DataModel& dataModel() const override { return *model_; }
    FileReadDescriptor* fileReadDescriptor() const override { return descriptor_; }
    const ImagePixel& clearColor() const override { return clearColor_; }
    // ImageException 4 for a pixel of another type than the model's.
    void setClearColor(ImagePixel color) override;
    bool isConstructed() const override { return constructed_; }
    bool isModified() const override { return modified_; }
    bool isStatic() const override { return false; }
    // ImageException 1 for a model of another data type.
    void setDataModel(const DataModel& model) override;
    // A thread-safe context over the region (ImageException 0 when the region
    // is not wholly inside the image), listed with its index.
    ImageContextImp* createContext(int mode, const Size& size, const Offset& origin, int cacheTiles) override;
    RowProviderInterface* read(const Size& size, const Offset& origin, int order) override;
    RowProviderInterface* read(const Size& size, const Offset& origin) override;
    void clear() override;
    void paste(RowProviderInterface* provider, const Offset& offset, bool transparent) override;
    void blend(RowProviderInterface* provider, const Offset& offset, int alpha, bool transparent) override;
    void addReactor(ImageReactorInterface* reactor) override;
    void removeReactor(ImageReactorInterface* reactor) override;
    bool disableTileLocking(bool disable) override;
    void removeContext(int contextIndex) override;
    void pasteTransposed(RowProviderInterface* provider, const Offset& offset) override;

    // Writes the provider's rows in a traversal order at the offset.
    void pasteRows(RowProviderInterface* provider, const Offset& offset, int order);

    // The tile size an image of w x h pixels of the model gets when it
    // chooses for itself.
    static int chooseTileSize(int width, int height, const DataModel& model);
    // Tiles the shared context of an image with these tiles may cache,
    // computed without overflow.
    static int sharedContextCapacity(int tileWidth, int tileHeight, int tileBytes);

    void tileOf(int row, int column, int& tileRow, int& tileColumn) const
    {
        tileRow = row / tileHeight_;
        tileColumn = column / tileWidth_;
    }
    int tileBytes() const { return tileBytes_; }
    int tileRowBytes() const { return tileRowBytes_; }
    void fillWithClearColor(void* buffer, int bytes) const;
    void fillWithClearColor(DataBuffer& buffer) const;

    // The record at the position, with its read or write lock taken while
    // tile locking is on.
    TileRecord* readLockTile(int tileRow, int tileColumn);
    TileRecord* writeLockTile(int tileRow, int tileColumn);
    // Releases the read lock of the record that readLockTile answered.
    void readUnlockTile(TileRecord* record);
    // Releases the write lock of the tile at the position: a write may have
    // put a new record there.
    void writeUnlockTile(int tileRow, int tileColumn);
    // The caller holds the tile's write lock.
    void writeTileData(TileRecord* record, const void* data);
    void writeTile(int tileRow, int tileColumn, const void* data);
    void writeTileRow(int tileRow, int firstColumn, int count, const void* tiles);
    void writeTileColumn(int tileColumn, int firstRow, int count, const void* tiles);
    bool hasSharedTiles() const { return grid_.hasSharedTiles(); }
    // Reads count tiles from (tileRow, tileColumn) rightwards, or downwards,
    // to destination + i x tileBytes: blank tiles are filled with the clear
    // colour, runs of tiles in one page set read with one paging call.
    // pages and records hold count entries of scratch. When destination is
    // a job's grant, the paging system may exchange the job's memory during
    // a read; the band then continues in the memory the grant names.
    void readTileBand(int tileRow, int tileColumn, int count, bool downwards, void* destination,
                      PageIdentifier* pages, TileRecord** records, const JobGrant* grant);

    // Moves every tile still in the file into the session's paging system.
    void detach();
    // A blank image without tile locks for the library's own transforms.
    void initializeTiles(const Size& size, const DataModel& model, ImagePixel clearColor,
                         DataModel::TileSize tileSize);

    TileGrid& grid() { return grid_; }
    PagingSystemInterface* constructionPagingSystem() const { return pagingSystem_; }
    std::int64_t sourceKey() const { return sourceKey_; }
    bool tileLockingEnabled() const { return tileLocking_; }

    // A read-only context over the whole image, made on first use and kept
    // by the image; its cache holds one and a half tiles' worth of tile
    // edges (at most about 1 GB).
    ImageContext* sharedContext();
    // Deletes the shared context, if any.
    void releaseSharedContext();

    // Writes back the cached tiles of every writable thread-safe context;
    // runs before the image reads, pastes, blends, clears or detaches.
    void flushContexts();

    bool readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();

private:
    // Lets go of the contexts still listed when the image is destroyed.
    void releaseContexts();
    void setTileGeometry(int tileSize);
    int checkedTileSize(const Size& size, const DataModel& model, DataModel::TileSize requested) const;
    void writeRows(RowProviderInterface* provider, const Offset& offset, int order, bool transparent,
                   const ImagePixel& key);
    void applyKeepFileRule();
    void notifyReactors(int tileRow, int tileColumn);
    RowProviderInterface* convertFor(RowProviderInterface* provider);
    bool clipTo(RowProviderInterface*& provider, Offset& offset, int order);
    bool transparencyFor(RowProviderInterface*& provider, bool transparent, bool forPaste, ImagePixel& key);

    std::int64_t sourceKey_;
    TileGrid grid_;
    FileReadDescriptor* descriptor_;
    DataModel* model_;
    ImagePixel clearColor_;
    int tileRowBytes_;
    int tileBytes_;
    IndexedPointerList reactors_;
    IndexedPointerList contexts_;
    Size size_;
    int tileHeight_;
    int tileWidth_;
    ReadManyWriteOneLock* lock_;
    PagingSystemInterface* pagingSystem_;
    PageIdentifier pageSet_;
    ImageContext* sharedContext_ = nullptr;
    // Set by contexts of several threads as they write tiles back.
    std::atomic<bool> modified_;
    bool constructed_;
    bool tileLocking_;
    bool tileLockingFixed_;
};

// Whether pixels of the model can be transparent: 32-bit RGB, or a gray
// level or palette entry of alpha 0.
bool hasTransparency(const DataModel& model);

} // namespace Imbra

#endif
