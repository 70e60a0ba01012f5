/*
 * Ties each image handle to one implementation object, which it owns, and forwards the image
 * operations to it. A new implementation is constructed first and registered with the session only
 * once that succeeded; on the way out it is unregistered before it is deleted. Assignment builds
 * the complete replacement before touching the old image, so a failed construction leaves the
 * handle as it was. A handle without image still holds a NullImageImp, which lets most calls be
 * forwarded without a null check.
 */
#include "imbra/image/Image.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/StaticImage.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

// ------------------------------------------------------------ null image

NullImageImp::NullImageImp()
    : size_(0, 0), model_(new DataModel(DataModel::UnsignedInteger, DataModel::OneBit, 1)),
      clearColor_(DataModel::Data1)
{
}

NullImageImp::~NullImageImp() { delete model_; }

// Any two null implementations count as the same image, so handles without image compare equal.
bool NullImageImp::isSameImage(const ImageImp* other) const
{
    return dynamic_cast<const NullImageImp*>(other) != nullptr;
}

// ------------------------------------------------------------ the handle

template <class Build>
ImageImp* Image::build(Build construct)
{
    // The callable picks the construct call, so the cleanup on failure is written once for all
    // tiled images.
    TiledImage* imp = new TiledImage();
    try {
        construct(*imp);
    } catch (...) {
        // Not registered yet at this point, so deleting it is enough.
        delete imp;
        throw;
    }
    imp->setIndex(theSession()->registerImage(imp));
    return imp;
}

Image::Image() : imp_(nullptr)
{
    NullImageImp* imp = new NullImageImp();
    imp->setIndex(theSession()->registerImage(imp));
    imp_ = imp;
}

Image::Image(const Size& size, const DataModel& model, ImagePixel clearColor, DataModel::TileSize tileSize)
    : imp_(build([&](TiledImage& imp) { imp.constructBlank(size, model, clearColor, tileSize); }))
{
}

Image::Image(RowProviderInterface* provider, DataModel::TileSize tileSize) : Image(provider, 0, tileSize) {}

Image::Image(RowProviderInterface* provider, int order, DataModel::TileSize tileSize)
    : imp_(build([&](TiledImage& imp) { imp.constructFromProvider(provider, order, tileSize); }))
{
}

Image::Image(FileReadDescriptor& descriptor, DataModel::TileSize tileSize)
    : imp_(build([&](TiledImage& imp) { imp.constructFromFile(descriptor, tileSize); }))
{
}

Image::Image(void* buffer, int bufferBytes, int rowStride, const Size& size, const DataModel& model)
    : imp_(nullptr)
{
    // Same sequence as build(), repeated because that one creates only TiledImage objects.
    StaticImage* imp = new StaticImage();
    try {
        imp->constructOverBuffer(buffer, bufferBytes, rowStride, size, model);
    } catch (...) {
        delete imp;
        throw;
    }
    imp->setIndex(theSession()->registerImage(imp));
    imp_ = imp;
}

ImageContext* Image::createContext(int mode, const Size& size, const Offset& origin, int cacheTiles)
{
    ImageContextImp* context = imp_->createContext(mode, size, origin, cacheTiles);
    if (!context)
        return nullptr;
    try {
        return new ImageContext(context);
    } catch (...) {
        // Until the ImageContext exists nobody else owns the implementation context, so it is
        // freed here if creating the wrapper throws.
        delete context;
        throw;
    }
}

ImageContext* Image::createContext(int mode, int cacheTiles)
{
    return createContext(mode, imp_->size(), Offset(0, 0), cacheTiles);
}

// The copy constructor calls this before its own imp_ is set, so only the other handle's imp_ may
// be read here. The message names the calling operation in the exception.
ImageImp* Image::copyOf(const Image& other, const char* message)
{
    if (dynamic_cast<const NullImageImp*>(other.imp_)) {
        NullImageImp* imp = new NullImageImp();
        imp->setIndex(theSession()->registerImage(imp));
        return imp;
    }
    // An image over a caller's buffer ends here and is refused.
    if (!dynamic_cast<const TiledImage*>(other.imp_))
        throw new ImageConstructionException(AsciiStringBuffer(message), 3);
    const ImageImp& source = *other.imp_;
    return build([&](TiledImage& imp) { imp.constructCopy(source); });
}

Image::Image(const Image& other) : imp_(copyOf(other, "Image::Image")) {}

Image::~Image()
{
    theSession()->unregisterImage(imp_);
    delete imp_;
}

// Takes ownership of a finished, registered implementation. The handle points to the new one
// before the old one is unregistered and deleted.
void Image::replace(ImageImp* imp)
{
    ImageImp* old = imp_;
    imp_ = imp;
    theSession()->unregisterImage(old);
    delete old;
}

Image& Image::operator=(const Image& other)
{
    if (this != &other)
        replace(copyOf(other, "Image::operator="));
    return *this;
}

void Image::assign(RowProviderInterface* provider)
{
    replace(build([&](TiledImage& imp) {
        imp.constructFromProvider(provider, 0, DataModel::TileChosenByImageAlternate);
    }));
}

void Image::paste(RowProviderInterface* provider, const Offset& offset, bool transparent)
{
    // Checked here because NullImageImp::paste() would silently ignore the provider.
    if (dynamic_cast<NullImageImp*>(imp_))
        throw new ImageException(AsciiStringBuffer("Attempted access of a non-constructed image"), 5);
    imp_->paste(provider, offset, transparent);
}

RowProviderInterface* Image::read(const Size& size, const Offset& origin) { return imp_->read(size, origin); }

RowProviderInterface* Image::read(const Size& size, const Offset& origin, int order)
{
    return imp_->read(size, origin, order);
}

bool Image::operator==(const Image& other) const
{
    if (!imp_ || !other.imp_)
        return !imp_ && !other.imp_;
    return imp_->isSameImage(other.imp_);
}

} // namespace Imbra
