#ifndef IMBRA_IMAGE_IMAGE_H
#define IMBRA_IMAGE_IMAGE_H

// The public handle of one raster image over its implementation: a tiled
// image, an image laid over a caller's buffer, or the null implementation
// of a handle that holds no image. Every implementation is registered with
// the session while a handle holds it.

#include "imbra/core/Geometry.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/HeapOperators.h"
#include "imbra/image/ImagePixel.h"

namespace Imbra {

class FileReadDescriptor;
class ImageContext;
class ImageContextImp;
class ImageImp;
class RowProviderInterface;

// Told when a tile of an image was written.
class ImageReactorInterface {
public:
    virtual ~ImageReactorInterface() = default;
    virtual void react(int tileRow, int tileColumn) {}
};

// The operations every implementation answers, in their fixed order.
class ImageRep {
public:
    virtual ~ImageRep() = default;
    virtual ImageImp* constructFromFile(FileReadDescriptor& descriptor, DataModel::TileSize tileSize) = 0;
    virtual ImageImp* constructFromProvider(RowProviderInterface* provider, int order,
                                            DataModel::TileSize tileSize) = 0;
    virtual ImageImp* constructOverBuffer(void* buffer, int bufferBytes, int rowStride, const Size& size,
                                          const DataModel& model) = 0;
    virtual ImageImp* constructBlank(const Size& size, const DataModel& model, ImagePixel clearColor,
                                     DataModel::TileSize tileSize) = 0;
    virtual ImageImp* constructCopy(const ImageImp& source) = 0;
    virtual bool isSameImage(const ImageImp* other) const = 0;
    virtual const Size& size() const = 0;
    virtual int tileGrid(int& tileRows, int& tileColumns) const = 0;
    virtual Size tileSize() const = 0;
    virtual const DataModel& dataModel() const = 0;
    virtual FileReadDescriptor* fileReadDescriptor() const = 0;
    virtual const ImagePixel& clearColor() const = 0;
    virtual void setClearColor(ImagePixel color) = 0;
    virtual bool isConstructed() const = 0;
    virtual bool isModified() const = 0;
    virtual bool isStatic() const = 0;
    virtual void setDataModel(const DataModel& model) = 0;
    virtual ImageContextImp* createContext(int mode, const Size& size, const Offset& origin, int cacheTiles) = 0;
    virtual RowProviderInterface* read(const Size& size, const Offset& origin, int order) = 0;
    virtual RowProviderInterface* read(const Size& size, const Offset& origin) = 0;
    virtual void clear() = 0;
    virtual void paste(RowProviderInterface* provider, const Offset& offset, bool transparent) = 0;
    virtual void blend(RowProviderInterface* provider, const Offset& offset, int alpha, bool transparent) = 0;
    virtual void addReactor(ImageReactorInterface* reactor) = 0;
    virtual void removeReactor(ImageReactorInterface* reactor) = 0;
    virtual bool disableTileLocking(bool disable) = 0;
};

class ImageImp : public ImageRep, public HeapOperators {
public:
    virtual int index() const { return index_; }
    virtual void setIndex(int index) { index_ = index; }
    virtual void removeContext(int contextIndex) = 0;
    virtual void pasteTransposed(RowProviderInterface* provider, const Offset& offset) = 0;

protected:
    ImageImp() = default;

private:
    int index_ = -1;
};

// The implementation of a handle without image: answers every query with
// nothing and changes nothing.
class NullImageImp : public ImageImp {
public:
    NullImageImp();
    ~NullImageImp() override;
    NullImageImp(const NullImageImp&) = delete;
    NullImageImp& operator=(const NullImageImp&) = delete;

    ImageImp* constructFromFile(FileReadDescriptor&, DataModel::TileSize) override { return nullptr; }
    ImageImp* constructFromProvider(RowProviderInterface*, int, DataModel::TileSize) override { return nullptr; }
    ImageImp* constructOverBuffer(void*, int, int, const Size&, const DataModel&) override { return nullptr; }
    ImageImp* constructBlank(const Size&, const DataModel&, ImagePixel, DataModel::TileSize) override
    {
        return nullptr;
    }
    ImageImp* constructCopy(const ImageImp&) override { return nullptr; }
    bool isSameImage(const ImageImp* other) const override;
    const Size& size() const override { return size_; }
    int tileGrid(int&, int&) const override { return 0; }
    Size tileSize() const override { return Size(0, 0); }
    const DataModel& dataModel() const override { return *model_; }
    FileReadDescriptor* fileReadDescriptor() const override { return nullptr; }
    const ImagePixel& clearColor() const override { return clearColor_; }
    void setClearColor(ImagePixel) override {}
    bool isConstructed() const override { return false; }
    bool isModified() const override { return false; }
    bool isStatic() const override { return false; }
    void setDataModel(const DataModel&) override {}
    ImageContextImp* createContext(int, const Size&, const Offset&, int) override { return nullptr; }
    RowProviderInterface* read(const Size&, const Offset&, int) override { return nullptr; }
    RowProviderInterface* read(const Size&, const Offset&) override { return nullptr; }
    void clear() override {}
    void paste(RowProviderInterface*, const Offset&, bool) override {}
    void blend(RowProviderInterface*, const Offset&, int, bool) override {}
    void addReactor(ImageReactorInterface*) override {}
    void removeReactor(ImageReactorInterface*) override {}
    bool disableTileLocking(bool) override { return false; }
    void removeContext(int) override {}
    void pasteTransposed(RowProviderInterface*, const Offset&) override {}

private:
    Size size_;
    DataModel* model_;
    ImagePixel clearColor_;
};

class Image {
public:
    // The null implementation.
    Image();
    // A blank tiled image.
    Image(const Size& size, const DataModel& model, ImagePixel clearColor, DataModel::TileSize tileSize);
    // A tiled image of the provider's rows (order 0, or the given order);
    // the image deletes the provider once its rows are read, a construction
    // that fails its first checks leaves it with the caller.
    Image(RowProviderInterface* provider, DataModel::TileSize tileSize);
    Image(RowProviderInterface* provider, int order, DataModel::TileSize tileSize);
    // A tiled image of the file.
    Image(FileReadDescriptor& descriptor, DataModel::TileSize tileSize);
    // An image over the caller's pixel memory (rows rowStride bytes apart),
    // which the caller keeps alive and never hands over.
    Image(void* buffer, int bufferBytes, int rowStride, const Size& size, const DataModel& model);
    // A tiled copy (tiles shared until written) or a new null image;
    // ImageConstructionException 3 for any other source.
    Image(const Image& other);
    ~Image();

    Image& operator=(const Image& other);
    // Replaces the image by a tiled one of the provider's rows.
    void assign(RowProviderInterface* provider);

    // ImageException 5 on a handle without image; takes the provider.
    void paste(RowProviderInterface* provider, const Offset& offset, bool transparent);
    RowProviderInterface* read(const Size& size, const Offset& origin);
    RowProviderInterface* read(const Size& size, const Offset& origin, int order);

    // A context over the region (mode 1 writes) caching up to cacheTiles
    // tiles, owned by the caller; null for a handle without image.
    ImageContext* createContext(int mode, const Size& size, const Offset& origin, int cacheTiles);
    ImageContext* createContext(int mode, int cacheTiles);

    const Size& size() const { return imp_->size(); }
    Size tileSize() const { return imp_->tileSize(); }
    const DataModel& dataModel() const { return imp_->dataModel(); }
    FileReadDescriptor* fileReadDescriptor() const { return imp_->fileReadDescriptor(); }
    int tileGrid(int& tileRows, int& tileColumns) const { return imp_->tileGrid(tileRows, tileColumns); }
    const ImagePixel& clearColor() const { return imp_->clearColor(); }
    bool isModified() const { return imp_->isModified(); }
    bool isStatic() const { return imp_->isStatic(); }
    bool isConstructed() const { return imp_ && imp_->isConstructed(); }

    bool operator==(const Image& other) const;
    bool operator!=(const Image& other) const { return !(*this == other); }

    ImageImp* imp() const { return imp_; }

private:
    template <class Build>
    static ImageImp* build(Build construct);
    ImageImp* copyOf(const Image& other, const char* message);
    void replace(ImageImp* imp);

    ImageImp* imp_;
};

} // namespace Imbra

#endif
