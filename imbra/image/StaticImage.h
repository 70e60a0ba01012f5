#ifndef IMBRA_IMAGE_STATICIMAGE_H
#define IMBRA_IMAGE_STATICIMAGE_H

// An image laid over pixel memory the caller owns: rows of a fixed stride,
// one after another, in the layout of a data model. No tiles, no paging, no
// locks: the caller keeps readers and writers apart. Contexts work straight
// on the buffer; pastes and blends write rows into it.

#include <cstdint>

#include "imbra/core/IndexedPointerList.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/Image.h"

namespace Imbra {

// A data buffer over memory it does not own: it never frees the memory.
class StaticBuffer : public DataBuffer {
public:
    StaticBuffer(void* memory, int length) : DataBuffer(static_cast<unsigned char*>(memory), length) {}
    ~StaticBuffer() override { forget(); }
    StaticBuffer(const StaticBuffer&) = delete;
    StaticBuffer& operator=(const StaticBuffer&) = delete;
    // The foreign memory is let go, never freed, before the buffer takes
    // memory of its own.
    void resize(int length) override
    {
        forget();
        DataBuffer::resize(length);
    }
    void assign(const DataBuffer& other) override
    {
        if (other.data() == data())
            return;
        forget();
        DataBuffer::assign(other);
    }
};

class StaticImage : public ImageImp {
public:
    StaticImage();
    // Lets go of the contexts still listed (their handles then refuse every
    // call); frees the model and the list, never the buffer.
    ~StaticImage() override;
    StaticImage(const StaticImage&) = delete;
    StaticImage& operator=(const StaticImage&) = delete;

    ImageImp* constructFromFile(FileReadDescriptor&, DataModel::TileSize) override { return nullptr; }
    ImageImp* constructFromProvider(RowProviderInterface*, int, DataModel::TileSize) override { return nullptr; }
    // ImageConstructionException 7 (null buffer), 2 (empty size), 6 (stride
    // below one row), 5 (buffer below stride x height).
    ImageImp* constructOverBuffer(void* buffer, int bufferBytes, int rowStride, const Size& size,
                                  const DataModel& model) override;
    ImageImp* constructBlank(const Size&, const DataModel&, ImagePixel, DataModel::TileSize) override
    {
        return nullptr;
    }
    ImageImp* constructCopy(const ImageImp&) override { return nullptr; }
    bool isSameImage(const ImageImp* other) const override;
    const Size& size() const override { return size_; }
    int tileGrid(int& tileRows, int& tileColumns) const override;
    Size tileSize() const override;
    const DataModel& dataModel() const override { return *model_; }
    FileReadDescriptor* fileReadDescriptor() const override { return nullptr; }
    const ImagePixel& clearColor() const override { return clearColor_; }
    // ImageException 4 for a pixel of another type than the model's.
    void setClearColor(ImagePixel color) override;
    bool isConstructed() const override { return buffer_ != nullptr; }
    bool isModified() const override { return modified_; }
    bool isStatic() const override { return true; }
    // ImageException 1 for a model of another data type.
    void setDataModel(const DataModel& model) override;
    // Always writable. ImageException 0 for a region outside the image or a
    // row stride that is not a multiple of 4 bytes.
    ImageContextImp* createContext(int mode, const Size& size, const Offset& origin, int cacheTiles) override;
    // ImageException 0 for a region outside the image.
    RowProviderInterface* read(const Size& size, const Offset& origin, int order) override;
    RowProviderInterface* read(const Size& size, const Offset& origin) override;
    void clear() override;
    void paste(RowProviderInterface* provider, const Offset& offset, bool transparent) override;
    // ImageException 3 unless the model is RGB.
    void blend(RowProviderInterface* provider, const Offset& offset, int alpha, bool transparent) override;
    // Static images have no reactors: ImageException 2.
    void addReactor(ImageReactorInterface* reactor) override;
    void removeReactor(ImageReactorInterface* reactor) override;
    bool disableTileLocking(bool) override { return false; }
    void removeContext(int contextIndex) override;
    // Provider row i becomes image column i, its pixels going upwards from
    // image row offset.x + width - 1 to offset.x; rows and columns outside
    // the image are left out.
    void pasteTransposed(RowProviderInterface* provider, const Offset& offset) override;

    // As paste, with the first row written to image row height - 1 -
    // offset.y and each following row to the row above.
    void pasteRows(RowProviderInterface* provider, const Offset& offset, bool transparent);

    void* buffer() const { return buffer_; }
    int rowStride() const { return rowStride_; }

private:
    unsigned char* rowAt(int row) const
    {
        return static_cast<unsigned char*>(buffer_) + std::int64_t(row) * rowStride_;
    }
    void writeRows(RowProviderInterface* provider, const Offset& offset, bool transparent, bool upwards,
                   const char* message, int alpha, bool blend);

    void* buffer_;
    Size size_;
    ImagePixel clearColor_;
    DataModel* model_;
    int rowStride_;
    bool modified_;
    IndexedPointerList contexts_;
};

} // namespace Imbra

#endif
