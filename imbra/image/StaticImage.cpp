/*
 * Lays an image over a caller's pixel buffer and writes provider rows into it. constructOverBuffer
 * must come first, since it sets the buffer, geometry and model that the other operations rely on.
 * paste, pasteRows and blend all run through writeRows, which converts the provider to the image's
 * model, clips it, settles transparency and then moves row after row. pasteTransposed shares the
 * conversion but does its own cropping while it writes columns. Contexts are listed by index so
 * that the destructor can cut them off from the image.
 */
#include "imbra/image/StaticImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/filters/InputClipFilter.h"
#include "imbra/filters/KeyColorMapper.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/PixelColumnCopier.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RowComposer.h"
#include "imbra/image/StitcherFactory.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

namespace {

// Throws a pointer to a heap object, so a handler must catch a pointer, not a reference.
[[noreturn]] void constructionError(int code, const char* message)
{
    throw new ImageConstructionException(AsciiStringBuffer(message), code);
}

// Follows the same pointer convention as constructionError.
[[noreturn]] void imageError(int code, const char* message)
{
    throw new ImageException(AsciiStringBuffer(message), code);
}

// Deletes a provider chain on every way out unless released.
struct ProviderGuard {
    // Holds the outermost provider: when a filter is wrapped round the chain, it takes this place.
    RowProviderInterface* chain;
    ~ProviderGuard() { delete chain; }
};

// The provider converted to the model; ImageException 1 with the message
// when no conversion exists (the provider is then left to the caller).
RowProviderInterface* convertTo(const DataModel& model, RowProviderInterface* provider, const char* message)
{
    const DataModel& from = provider->dataModel();
    // Equal models need no converter, and the same provider comes back, so callers treat both
    // cases alike.
    if (!(model != from))
        return provider;
    const auto* source = dynamic_cast<const ColorModelInterface*>(&from);
    const auto* target = dynamic_cast<const ColorModelInterface*>(&model);
    RowProviderInterface* converted = nullptr;
    if (source && target) {
        // The source model is asked first. If it says it can convert but returns null, the target
        // is not tried and the call ends in the error below.
        if (source->canConvertTo(target))
            converted = source->getConverterTo(target, provider);
        else if (target->canConvertFrom(source))
            converted = target->getConverterFrom(source, provider);
    }
    if (!converted)
        imageError(1, message);
    return converted;
}

// Cuts the provider to the part of a top-down paste at offset that lies in
// an image of the size; false when nothing does.
bool clipTo(const Size& image, RowProviderInterface*& provider, Offset& offset)
{
    const Size ps = provider->size();
    // The corners are held in 64 bits, because an offset near the int limit plus the provider's
    // size would overflow int.
    const std::int64_t x0 = offset.x, y0 = offset.y;
    const std::int64_t x1 = x0 + ps.width - 1, y1 = y0 + ps.height - 1;
    if (ps.width < 1 || ps.height < 1)
        return false;
    // A provider that already fits needs no filter and keeps its offset.
    if (x0 >= 0 && y0 >= 0 && x1 < image.width && y1 < image.height)
        return true;
    const std::int64_t kx0 = std::max<std::int64_t>(x0, 0), ky0 = std::max<std::int64_t>(y0, 0);
    const std::int64_t kx1 = std::min<std::int64_t>(x1, image.width - 1);
    const std::int64_t ky1 = std::min<std::int64_t>(y1, image.height - 1);
    if (kx0 > kx1 || ky0 > ky1)
        return false;
    // bounds is the kept window in its own coordinates, and region places the whole provider
    // relative to it. For a provider 50 wide at x = -20 in an image 100 wide, columns 0 to 29 are
    // kept: bounds runs from 0 to 29 and region from -20 to 29.
    BoundingBox bounds(0, 0, int(kx1 - kx0), int(ky1 - ky0));
    BoundingBox region(int(x0 - kx0), int(y0 - ky0), int(x0 - kx0 + ps.width - 1), int(y0 - ky0 + ps.height - 1));
    InputClipFilter* clip = new InputClipFilter(bounds, provider, region);
    // Stored before the validity test, so that the caller's guard holds the filter even when this
    // returns false.
    provider = clip;
    if (!clip->isValid())
        return false;
    // The clipped provider begins at the first kept pixel, so the paste position moves there too.
    offset = Offset(int(kx0), int(ky0));
    return true;
}

// Reports progress every interval rows; false once the callback says stop.
class ProgressReporter {
public:
    // Up to 100 rows give an interval of 1; above that it is a hundredth of the total, so 250 rows
    // give 2.
    explicit ProgressReporter(int total)
        : callback_(theSession()->progressCallback()), total_(total), interval_(total <= 100 ? 1 : total / 100)
    {
    }
    bool afterRow(int reported)
    {
        // The count has to exceed the interval before a report is made: with an interval of 2, the
        // third call since the last report reaches the callback. Without a callback the answer is
        // always to go on.
        if (!callback_ || ++count_ <= interval_)
            return true;
        count_ = 0;
        return callback_->reportProgress(reported, total_);
    }
    // The callback's answer is ignored, as no rows are left to stop.
    void finished()
    {
        if (callback_)
            callback_->reportProgress(total_, total_);
    }

private:
    ProgressCallbackInterface* callback_;
    int total_;
    int interval_;
    int count_ = 0;
};

} // namespace

// Until constructOverBuffer succeeds there is no model, and dataModel() must not be called because
// it dereferences the null pointer.
StaticImage::StaticImage()
    : buffer_(nullptr), size_(0, 0), clearColor_(DataModel::Data1), model_(nullptr), rowStride_(0),
      modified_(false)
{
}

StaticImage::~StaticImage()
{
    // Contexts still listed are let go, not deleted: their handles own them
    // and must not reach this image again.
    for (int i = 0; i < contexts_.size(); ++i)
        if (auto* context = static_cast<ImageContextImp*>(contexts_.at(i)))
            context->orphan();
    delete model_;
    contexts_.destroy();
}

// All checks come before the first change, so a call that throws for a bad argument leaves the
// image as it was. The buffer is only referenced and must outlive its use through this image.
ImageImp* StaticImage::constructOverBuffer(void* buffer, int bufferBytes, int rowStride, const Size& size,
                                           const DataModel& model)
{
    if (!buffer)
        constructionError(7, "TiledImage::construct");
    if (size.width < 1 || size.height < 1)
        constructionError(2, "TiledImage::construct");
    // Rounds the row up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
    const std::int64_t rowNeed = (std::int64_t(bitsPerPixelOf(model.dataType())) * size.width + 7) / 8;
    if (std::int64_t(rowStride) < rowNeed)
        constructionError(6, "TiledImage::construct:: The set row stride is insufficient for a row of data.");
    // The last row must have its full stride as well: a stride of 16 and 10 rows need 160 bytes,
    // even if the last pixels end earlier.
    if (std::int64_t(bufferBytes) < std::int64_t(rowStride) * size.height)
        constructionError(5, "TiledImage::construct:: Allocated buffer is too small for the image");
    DataModel* clone = model.clone();
    delete model_;
    model_ = clone;
    buffer_ = buffer;
    size_ = size;
    rowStride_ = rowStride;
    // The old clear colour may be of another pixel type, so it is replaced by a pixel of the new
    // model's type.
    clearColor_ = ImagePixel(model.pixelType());
    return this;
}

// Identity is decided by the image index, not by address.
bool StaticImage::isSameImage(const ImageImp* other) const { return other && other->index() == index(); }

// The whole image counts as a single tile.
int StaticImage::tileGrid(int& tileRows, int& tileColumns) const
{
    tileRows = tileColumns = 1;
    return 1;
}

Size StaticImage::tileSize() const
{
    if (!model_)
        return Size(0, 0);
    // The tile is as wide as the stride, not the image: a stride of 64 bytes at 32 bits per pixel
    // gives 16 pixels, even for an image 13 wide.
    const std::int64_t width = std::int64_t(rowStride_) * 8 / bitsPerPixelOf(model_->dataType());
    return Size(int(std::min<std::int64_t>(width, INT_MAX)), size_.height);
}

void StaticImage::setClearColor(ImagePixel color)
{
    // clear hands this colour to a copier chosen for the model's data type, so the two must agree.
    if (!model_ || color.pixelType() != model_->pixelType())
        imageError(4, "StaticImage::setClearColor");
    clearColor_ = color;
}

void StaticImage::setDataModel(const DataModel& model)
{
    // The buffer's bytes are not rewritten, so the new model has to read the same pixel layout.
    if (!model_ || !model_->isDataType(model.dataType()))
        imageError(1, "StaticImage::setDataModel");
    // Cloned before the old model is deleted, so passing this image's own model works.
    DataModel* replacement = model.clone();
    delete model_;
    model_ = replacement;
}

ImageContextImp* StaticImage::createContext(int mode, const Size& size, const Offset& origin, int cacheTiles)
{
    // A context outside the buffer would reach memory the caller never
    // gave; its cache addresses rows in whole 32-bit words.
    if (!isRegionInside(size_, size, origin))
        imageError(0, "Image::createContext: Region Out Of Bounds");
    if (rowStride_ % 4 != 0)
        imageError(0, "StaticImage::createContext: The row stride is not a multiple of 4 bytes");
    // The smart pointer frees the context if listing it throws. After release the caller holds it,
    // while the list keeps a plain pointer for the destructor to orphan.
    std::unique_ptr<ThreadSafeContextImp> context(new ThreadSafeContextImp(this, size, origin, mode, cacheTiles));
    context->setIndex(contexts_.add(context.get()));
    return context.release();
}

void StaticImage::removeContext(int contextIndex) { contexts_.release(contextIndex); }

RowProviderInterface* StaticImage::read(const Size& size, const Offset& origin, int order)
{
    if (!isRegionInside(size_, size, origin))
        imageError(0, "Image::read: Region Out Of Bounds");
    return newRowComposer(this, size, origin, order);
}

RowProviderInterface* StaticImage::read(const Size& size, const Offset& origin) { return read(size, origin, 0); }

void StaticImage::clear()
{
    // An opaque copier needs no key, hence the null. The loop goes by rows and asks for
    // size_.width pixels in each, so padding up to the stride is not part of the fill.
    std::unique_ptr<PixelCopier> copier(newPixelCopier(model_->dataType(), false, nullptr));
    for (int row = 0; row < size_.height; ++row)
        copier->fill(rowAt(row), 0, clearColor_, size_.width);
}

void StaticImage::addReactor(ImageReactorInterface*) { imageError(2, "StaticImage::addReactor"); }

void StaticImage::removeReactor(ImageReactorInterface*) { imageError(2, "StaticImage::removeReactor"); }

void StaticImage::paste(RowProviderInterface* provider, const Offset& offset, bool transparent)
{
    writeRows(provider, offset, transparent, false, "StaticImage::paste", 0, false);
}

void StaticImage::pasteRows(RowProviderInterface* provider, const Offset& offset, bool transparent)
{
    writeRows(provider, offset, transparent, true, "StaticImage::paste", 0, false);
}

void StaticImage::blend(RowProviderInterface* provider, const Offset& offset, int alpha, bool transparent)
{
    // Tested before writeRows takes the provider, so on this exception the provider still belongs
    // to the caller.
    if (model_->dataModelType() != DataModel::KindRgb)
        imageError(3, "StaticImage:blend");
    writeRows(provider, offset, transparent, false, "StaticImage::blend", alpha, true);
}

// Shared path of paste, pasteRows and blend. upwards mirrors the target rows, blend selects the
// mixing copier, and alpha matters only when blend is set.
void StaticImage::writeRows(RowProviderInterface* provider, const Offset& offset, bool transparent, bool upwards,
                            const char* message, int alpha, bool blend)
{
    // If the conversion throws, the guard does not exist yet and the provider stays with the
    // caller. From here on it is deleted on every way out, including the early returns.
    ProviderGuard guard{convertTo(*model_, provider, message)};
    Offset at = offset;
    if (!clipTo(size_, guard.chain, at))
        return;

    ImagePixel key = clearColor_;
    if (transparent) {
        const DataModel& model = guard.chain->dataModel();
        // An RGB provider can be pasted transparently only if it uses all 32 bits of a pixel;
        // otherwise the paste becomes opaque.
        if (model.dataModelType() == DataModel::KindRgb) {
            transparent = model.bitsUsedPerPixel() == 32;
        } else if (model_->dataModelType() != DataModel::KindRgb) {
            transparent = hasTransparency(model);
            if (transparent) {
                // The mapper joins the chain and also names the key colour, which replaces the
                // clear colour as the value to skip.
                KeyColorMapper* mapper = new KeyColorMapper(guard.chain);
                guard.chain = mapper;
                key = mapper->keyColor();
            }
        }
    }

    // Taken after all wrapping, so size, row bytes and spans describe the final chain.
    RowProviderInterface* rows = guard.chain;
    const Size ps = rows->size();
    const int total = ps.height;
    const int dataType = model_->dataType();
    ProgressReporter progress(total);
    DataBuffer row(rows->rowBytes());

    const bool spans = rows->hasRowSpans();
    // Rows go straight into the image only when the provider's padded row
    // cannot reach image pixels beyond the paste.
    const std::int64_t exactBits = std::int64_t(ps.width) * bitsPerPixelOf(dataType);
    // Ten 8-bit pixels take 80 bits; a provider row padded to 12 bytes has 96, so it would spill
    // over two more pixels. That is accepted only when the paste is as wide as the image and the
    // excess falls beyond its last pixel.
    const bool fitsRow = ps.width == size_.width || exactBits == std::int64_t(rows->rowBytes()) * 8;
    // The provider writes from the start of the image row, so x must be 0. Spans, transparency and
    // blending depend on pixels already in the image and need the copier. A stride divisible by 8
    // gives all rows the buffer's own 8-byte alignment.
    const bool direct = !blend && !upwards && !spans && !transparent && at.x == 0 && rowStride_ % 8 == 0 && fitsRow;
    std::unique_ptr<PixelCopier> copier;
    if (!direct)
        copier.reset(blend ? newRgbaBlender(alpha, transparent, &key)
                           : newPixelCopier(dataType, transparent, transparent ? &key : nullptr));

    for (int i = 0; i < total && rows->rowsRemaining() > 0; ++i) {
        // In an image of 100 rows with at.y 10, an upward paste starts at row 89 and goes on to
        // 88.
        const int imageRow = upwards ? size_.height - 1 - at.y - i : at.y + i;
        unsigned char* target = rowAt(imageRow);
        if (direct) {
            StaticBuffer into(target, rows->rowBytes());
            rows->getNextRow(into);
        } else {
            rows->getNextRow(row);
            if (spans) {
                // Restarts the span iteration for the row just fetched.
                rows->resetRowSpans();
                int first = 0, count = 0;
                while (rows->nextRowSpan(first, count)) {
                    // Spans may reach past the row and are cut to it: first -3 and count 10 in a
                    // row 5 wide become pixels 0 to 4.
                    const int from = std::max(first, 0);
                    const int to = std::min(first + count, ps.width);
                    if (to > from)
                        copier->copy(target, at.x + from, row.data(), from, to - from);
                }
            } else {
                copier->copy(target, at.x, row.data(), 0, ps.width);
            }
        }
        // A stop request ends the paste early; rows already written stay in the image.
        if (!progress.afterRow(upwards ? i + 1 : i))
            return;
    }
    if (!upwards)
        progress.finished();
}

// Only offset.x is used, as the top image row; provider rows always start at image column 0.
// Cropping happens in writeRun and in the column limit rather than through clipTo.
void StaticImage::pasteTransposed(RowProviderInterface* provider, const Offset& offset)
{
    ProviderGuard guard{convertTo(*model_, provider, "StaticImage::paste")};
    RowProviderInterface* rows = guard.chain;
    const Size ps = rows->size();
    const int dataType = model_->dataType();
    std::unique_ptr<PixelColumnCopier> copier(newPixelColumnCopier(dataType, 3));
    const std::int64_t stridePixels = std::int64_t(rowStride_) * 8 / bitsPerPixelOf(dataType);
    DataBuffer row(rows->rowBytes());
    const std::int64_t top = offset.x;
    const std::int64_t width = ps.width;
    // Source pixels s0 .. s1 of a provider row land, reversed, on image rows
    // top + width - 1 - s1 .. top + width - 1 - s0; only rows in the image
    // are written.
    auto writeRun = [&](std::int64_t s0, std::int64_t s1) {
        const std::int64_t r0 = std::max<std::int64_t>(top + width - 1 - s1, 0);
        const std::int64_t r1 = std::min<std::int64_t>(top + width - 1 - s0, size_.height - 1);
        if (r0 > r1)
            return;
        const std::int64_t count = r1 - r0 + 1;
        // The copy starts with the source pixel that belongs to the lowest kept row, r1. With top
        // 5, width 10 and a run of 2 to 4, the rows are 10 to 12. In an image of 12 rows r1 drops
        // to 11, so source is 9 - 6 = 3 and two pixels are copied.
        const std::int64_t source = width - 1 - (r1 - top);
        copier->copy(buffer_, int(r0), row.data(), int(source), int(count));
    };
    // Provider rows beyond the image's width are not fetched at all.
    const int columns = std::min(ps.height, size_.width);
    const bool spans = rows->hasRowSpans();
    for (int column = 0; column < columns && rows->rowsRemaining() > 0; ++column) {
        rows->getNextRow(row);
        // The target column changes with each provider row, so the layout must be set before
        // writeRun copies.
        copier->setDestinationLayout(int(stridePixels), column);
        if (spans) {
            rows->resetRowSpans();
            int first = 0, count = 0;
            while (rows->nextRowSpan(first, count)) {
                const std::int64_t s0 = std::max(first, 0);
                // The end is inclusive, and the sum is made in 64 bits so that a long span cannot
                // overflow.
                const std::int64_t s1 = std::min<std::int64_t>(std::int64_t(first) + count, width) - 1;
                if (s1 >= s0)
                    writeRun(s0, s1);
            }
        } else {
            writeRun(0, width - 1);
        }
    }
}

} // namespace Imbra
