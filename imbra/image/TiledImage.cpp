/*
 * Builds images from a clear color, from a provider's rows or from a file, and serves reading and
 * pasting on them through tiles kept in a TileGrid. A file is opened by the cheapest way that
 * fits: tiles read straight from it, tiles decoded when first needed, or all rows decoded at once.
 * Contexts may hold pixels not yet in the tiles, so reads, pastes, clear and detach flush them
 * first. Pastes run a provider chain through conversion, clipping and transparency, and a
 * decomposer then cuts the rows into tiles. Copies share tile records until one of them writes,
 * and modified_ decides whether the file may still answer a read.
 */
#include "imbra/image/TiledImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/Locks.h"
#include "imbra/core/RunTimeInterface.h"
#include "imbra/filters/InputClipFilter.h"
#include "imbra/filters/KeyColorMapper.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/ImageContext.h"
#include "imbra/image/ImageDecomposer.h"
#include "imbra/image/PageSystems.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/RowComposer.h"

namespace Imbra {

namespace {

constexpr int MaximumFileSide = 8388480;
// The comparison with this limit is strict: a file of 1024 x 1024 pixels has exactly 1048576 and
// is not delayed, one of 1025 x 1024 pixels may be.
constexpr std::int64_t DelayLoadPixels = 1048576;

// Exceptions here are thrown as pointers to objects made with new, so a handler must catch the
// pointer type; a handler for a reference would not see them.
[[noreturn]] void constructionError(int code, const char* message = "TiledImage::construct")
{
    throw new ImageConstructionException(AsciiStringBuffer(message), code);
}

[[noreturn]] void imageError(int code, const char* message)
{
    throw new ImageException(AsciiStringBuffer(message), code);
}

// The frame's rows; a frame that hands out none cannot be read.
RowProviderInterface* rowsOf(FileReadDescriptor& descriptor)
{
    RowProviderInterface* rows = descriptor.newRowProvider();
    if (!rows)
        throw new FormatCodecException(AsciiStringBuffer("The frame delivers no rows"),
                                       FormatCodecException::CorruptFile);
    return rows;
}

// The two values that leave the edge to the image. They are requests and not sizes, so they must
// go through chooseTileSize before edgeOf or the grid sees them.
bool isChoice(int tileSize)
{
    return tileSize == DataModel::TileChosenByImage || tileSize == DataModel::TileChosenByImageAlternate;
}

int edgeOf(int tileSize)
{
    int edge = 0, unused = 0;
    tileSizePixels(tileSize, edge, unused);
    return edge;
}

// Deletes a provider chain on every way out unless released.
struct ChainGuard {
    RowProviderInterface* chain;
    ~ChainGuard() { delete chain; }
    // Hands the chain on and forgets it, so that the destructor then deletes null, which does
    // nothing. Call it in the same expression that passes the chain to its next owner.
    RowProviderInterface* release()
    {
        RowProviderInterface* held = chain;
        chain = nullptr;
        return held;
    }
};

// Holds a list's mutex for a scope.
class ListHold {
public:
    // The mutex must have been made by createLock before this runs, which the constructor of
    // TiledImage does for both of its lists.
    explicit ListHold(IndexedPointerList& list) : list_(list) { list_.lock(); }
    ~ListHold() { list_.unlock(); }
    ListHold(const ListHold&) = delete;
    ListHold& operator=(const ListHold&) = delete;

private:
    IndexedPointerList& list_;
};

} // namespace

// ------------------------------------------------------------ lifecycle

TiledImage::TiledImage()
    : sourceKey_(0), descriptor_(nullptr), model_(nullptr), clearColor_(DataModel::Data1), tileRowBytes_(0),
      tileBytes_(0), size_(0, 0), tileHeight_(0), tileWidth_(0), lock_(nullptr), pagingSystem_(nullptr),
      modified_(false), constructed_(false), tileLocking_(true), tileLockingFixed_(false)
{
    reactors_.createLock();
    contexts_.createLock();
    lock_ = theSession()->runTime()->createReadWriteLock();
}

// The order matters. The shared context goes first, while the context list still works; the
// remaining contexts are then cut loose before the model and the tiles are freed. The lists are
// destroyed last because releaseContexts still takes the mutex of one of them.
TiledImage::~TiledImage()
{
    if (lock_)
        lock_->writeLock();
    releaseSharedContext();
    releaseContexts();
    delete model_;
    grid_.destroy();
    delete descriptor_;
    if (lock_)
        lock_->writeUnlock();
    delete lock_;
    reactors_.destroy();
    contexts_.destroy();
}

// Needs model_ to be set, since the bytes of a row come from its data type. A tile 64 pixels wide
// at 1 bit per pixel has 64 / 8 = 8 bytes per row and 64 * 8 = 512 bytes in all.
void TiledImage::setTileGeometry(int tileSize)
{
    tileWidth_ = tileHeight_ = edgeOf(tileSize);
    tileRowBytes_ = bitsPerPixelOf(model_->dataType()) * tileWidth_ / 8;
    tileBytes_ = tileHeight_ * tileRowBytes_;
}

// Picks the edge that wastes little space at the right and bottom borders. Width decides first,
// and a low image may then replace that choice with a smaller tile. Sizes the model does not allow
// are passed over, and the model's default is left when nothing fits better.
int TiledImage::chooseTileSize(int width, int height, const DataModel& model)
{
    int r = model.defaultTileSize();
    if (width <= 2048) {
        if (model.isValidTileSize(DataModel::Tile128))
            r = DataModel::Tile128;
        else if (model.isValidTileSize(DataModel::Tile256))
            r = DataModel::Tile256;
        if (width <= 1024 && model.isValidTileSize(DataModel::Tile64)) {
            // Compares the unused pixels right of the image for both edges. Width 900 leaves 1024
            // - 900 = 124 with tiles of 128 but 960 - 900 = 60 with tiles of 64, so 64 wins; width
            // 1000 leaves 24 either way and stays at 128. An exact multiple counts as a full tile
            // of waste, so width 1024 compares 128 with 64 and takes 64.
            const int limit = r == DataModel::Tile128 ? (width / 128 + 1) * 128 - width : 64;
            if ((width / 64 + 1) * 64 - width < limit)
                r = DataModel::Tile64;
        }
    }
    if (height <= 64 && model.isValidTileSize(DataModel::Tile64))
        return DataModel::Tile64;
    // An image higher than half a tile fills enough of it to keep the choice made by width.
    if (height > edgeOf(r) / 2)
        return r;
    // Doubles the whole 64-pixel steps below the height to get the wanted edge. With a chosen edge
    // of 512, height 100 gives 99 / 64 = 1 and so 128, and height 130 gives 129 / 64 = 2 and so
    // 256. The tests below take the first allowed size that is at least this large.
    const int t = ((height - 1) / 64) * 128;
    if (t <= 64 && model.isValidTileSize(DataModel::Tile64))
        return DataModel::Tile64;
    if (t <= 128 && model.isValidTileSize(DataModel::Tile128))
        return DataModel::Tile128;
    if (t <= 256 && model.isValidTileSize(DataModel::Tile256))
        return DataModel::Tile256;
    if (t <= 512 && model.isValidTileSize(DataModel::Tile512))
        return DataModel::Tile512;
    return r;
}

// Allows one and a half tiles per pixel of the longer tile edge, cut down when those tiles would
// exceed 1073741824 bytes. Tiles of 128 x 128 with 65536 bytes get 128 + 64 = 192. Tiles of 1024 x
// 1024 with 4194304 bytes would get 1536, about 6 GB, and are held to 256 + 1 = 257.
int TiledImage::sharedContextCapacity(int tileWidth, int tileHeight, int tileBytes)
{
    constexpr std::int64_t limit = 1073741824;
    const int m = std::max(tileWidth, tileHeight);
    const int capacity = m + m / 2;
    if (tileBytes <= 0)
        return capacity;
    // Multiplied in 64 bits, because the product of the second example above does not fit an int.
    if (std::int64_t(capacity) * tileBytes > limit)
        return int(limit / tileBytes + 1);
    return capacity;
}

// Turns a request into a real tile size. A size named by the caller is taken as it is or refused
// with code 0; it is not replaced by a near one.
int TiledImage::checkedTileSize(const Size& size, const DataModel& model, DataModel::TileSize requested) const
{
    if (isChoice(requested))
        return chooseTileSize(size.width, size.height, model);
    if (!model.isValidTileSize(requested))
        constructionError(0);
    return requested;
}

// Size, tile size, pixel type and tile count are checked before a member is set, so a refused
// request leaves the image untouched. No pixels are written: the tiles stay blank and read as the
// clear color.
ImageImp* TiledImage::constructBlank(const Size& size, const DataModel& model, ImagePixel clearColor,
                                     DataModel::TileSize requested)
{
    if (size.width < 1 || size.height < 1)
        refuseImageSize(size, "it has no pixels");
    const int tileSize = checkedTileSize(size, model, requested);
    if (clearColor.pixelType() != model.pixelType())
        constructionError(1);
    TileGrid::checkTileCount(size, tileSize);
    // The image's own address serves as key; constructCopy takes over the source's key instead of
    // making a new one.
    sourceKey_ = reinterpret_cast<std::intptr_t>(this);
    size_ = size;
    model_ = model.clone();
    clearColor_ = clearColor;
    // The grid needs the data type of the cloned model, and setTileGeometry reads model_ too, so
    // both come after the clone.
    grid_.construct(size, tileSize, model_->dataType());
    setTileGeometry(tileSize);
    constructed_ = true;
    pagingSystem_ = grid_.constructionSystem();
    pageSet_ = grid_.constructionPageSet();
    return this;
}

// Differs from constructBlank in using a scratch grid, which keeps no tile locks.
void TiledImage::initializeTiles(const Size& size, const DataModel& model, ImagePixel clearColor,
                                 DataModel::TileSize requested)
{
    if (size.width < 1 || size.height < 1)
        refuseImageSize(size, "it has no pixels");
    const int tileSize = checkedTileSize(size, model, requested);
    if (clearColor.pixelType() != model.pixelType())
        constructionError(1);
    TileGrid::checkTileCount(size, tileSize);
    sourceKey_ = reinterpret_cast<std::intptr_t>(this);
    size_ = size;
    model_ = model.clone();
    clearColor_ = clearColor;
    grid_.constructScratch(size, tileSize, model_->dataType());
    setTileGeometry(tileSize);
    constructed_ = true;
    pagingSystem_ = grid_.constructionSystem();
    pageSet_ = grid_.constructionPageSet();
    tileLocking_ = false;
    // Fixes the setting, so that a later disableTileLocking(false) cannot turn on locking for a
    // grid made without tile locks.
    tileLockingFixed_ = true;
}

// Takes the model and size from the provider and writes its rows into blank tiles in the given
// order, one of 0 to 7. The provider passes to the image once its size and tile size are accepted;
// a refusal before that point does not delete it.
ImageImp* TiledImage::constructFromProvider(RowProviderInterface* provider, int order, DataModel::TileSize requested)
{
    sourceKey_ = reinterpret_cast<std::intptr_t>(this);
    std::unique_ptr<DataModel> model(provider->dataModel().clone());
    const Size providerSize = provider->size();
    const int tileSize = checkedTileSize(providerSize, *model, requested);
    if (providerSize.width < 1 || providerSize.height < 1)
        refuseImageSize(providerSize, "it has no pixels");
    // From here on the provider is the image's, also when a step fails.
    ChainGuard guard{provider};
    clearColor_ = ImagePixel(model->pixelType());
    // Orders from 4 up exchange rows and columns: a provider of 300 x 200 pixels makes an image of
    // 200 x 300. The tile size was chosen from the provider's own width and height.
    size_ = order >= 4 ? Size(providerSize.height, providerSize.width) : providerSize;
    TileGrid::checkTileCount(size_, tileSize);
    model_ = model.release();
    grid_.construct(size_, tileSize, model_->dataType());
    setTileGeometry(tileSize);
    constructed_ = true;
    pagingSystem_ = grid_.constructionSystem();
    pageSet_ = grid_.constructionPageSet();
    const bool bitonal = model_->dataModelType() == DataModel::KindBitonal;
    // release gives the chain to writeRows, which owns it from there on; the guard must not delete
    // it a second time.
    writeRows(guard.release(), Offset(0, 0), order, order >= 4 && bitonal, clearColor_);
    // Building from rows is not a change of the image.
    modified_ = false;
    return this;
}

// Tries the ways of opening in order: rows at once for a turned file, direct tile reads, delayed
// loading, and rows at once as the last resort. The descriptor is kept before any of them, since
// the page sources are made from it, and applyKeepFileRule runs at the end of each path to decide
// whether it stays.
ImageImp* TiledImage::constructFromFile(FileReadDescriptor& source, DataModel::TileSize requested)
{
    sourceKey_ = reinterpret_cast<std::intptr_t>(this);
    const DataModel* m = source.dataModel();
    if (!m)
        constructionError(0);
    if (!isChoice(requested) && !m->isValidTileSize(requested))
        constructionError(0);
    Size stored(0, 0);
    source.storedSize(stored);
    if (stored.width < 1 || stored.height < 1)
        refuseImageSize(stored, "it has no pixels");
    if (stored.width > MaximumFileSide || stored.height > MaximumFileSide)
        refuseImageSize(stored, "a side may have at most " + std::to_string(MaximumFileSide) + " pixels");
    // Always a real size from here on. The original request is still consulted below, because a
    // free choice lets the direct and delayed paths prefer another edge.
    const int chosen = isChoice(requested) ? chooseTileSize(stored.width, stored.height, *m) : requested;
    FileReadDescriptorImp* sourceImp = static_cast<FileReadDescriptorImp*>(source.imp());
    const bool fromStream = sourceImp->isFromStream();
    // A stream gets no kept descriptor, so it skips both lazy paths and has its rows read into
    // tiles now.
    if (!fromStream)
        descriptor_ = new FileReadDescriptor(source);
    IMBRASession* session = theSession();

    // The orientation is passed on as the traversal order, so the turn is done while the tiles are
    // written. The lazy paths below use the stored size and layout and have no step that turns
    // pixels.
    if (source.orientation() != 0) {
        constructFromProvider(rowsOf(source), source.orientation(), DataModel::TileSize(chosen));
        applyKeepFileRule();
        return this;
    }
    if (!fromStream) {
        FileReadDescriptorImp* kept = static_cast<FileReadDescriptorImp*>(descriptor_->imp());
        const Size size = stored;
        // Null when the frame does not offer direct tile reads; the condition below then fails and
        // delayed loading is considered.
        DirectTileReadInterface* direct = dynamic_cast<DirectTileReadInterface*>(kept->frame());
        if (session->isDirectTileReadEnabled() && kept->supportsReadMode(FileReadDescriptorRep::DirectTileReads)
            && direct) {
            // A size counts only when the model allows it and the frame answers the very edge it
            // was asked for. An answer of another edge means that the frame cannot deliver that
            // tile size directly.
            auto confirmed = [&](int t) { return m->isValidTileSize(t) && direct->tileSize(edgeOf(t)) == edgeOf(t); };
            int t = -1;
            // The alternate choice asks only for the model's default size. The plain choice takes
            // the first confirmed size from Tile64 to Tile1024, which relies on those enumerators
            // having consecutive values. A named size is asked for alone.
            if (requested == DataModel::TileChosenByImageAlternate) {
                if (confirmed(m->defaultTileSize()))
                    t = m->defaultTileSize();
            } else if (requested == DataModel::TileChosenByImage) {
                for (int c = DataModel::Tile64; c <= DataModel::Tile1024 && t < 0; ++c)
                    if (confirmed(c))
                        t = c;
            } else if (direct->tileSize(edgeOf(chosen)) == edgeOf(chosen)) {
                t = chosen;
            }
            // With no confirmed size, t is still -1 and control falls through to delayed loading.
            if (t >= 0) {
                TileGrid::checkTileCount(size, t);
                DirectReadPagingSystem* system = directReadPagingSystem();
                const PageIdentifier pageSet = system->createPageSource(*descriptor_, t, size, m->dataType());
                if (system->isInvalid(pageSet))
                    constructionError(5);
                grid_.constructOnPageSet(size, t, m->dataType(), system, pageSet);
                model_ = m->clone();
                size_ = size;
                pagingSystem_ = system;
                pageSet_ = pageSet;
                clearColor_ = ImagePixel(model_->pixelType());
                setTileGeometry(t);
                constructed_ = true;
                applyKeepFileRule();
                return this;
            }
        }
        // Widened before multiplying: two sides within the permitted maximum can give a product
        // far beyond 32 bits.
        const std::int64_t pixels = std::int64_t(size.width) * size.height;
        // Mode 2 turns delayed loading off. Otherwise the file must be large enough and able to
        // deliver parts of its area, since tiles are fetched as separate regions.
        if (session->delayLoadMode() != 2 && pixels > DelayLoadPixels
            && kept->supportsReadMode(FileReadDescriptorRep::SubRegions)) {
            int t = chosen;
            const bool reduced = kept->supportsReadMode(FileReadDescriptorRep::ReducedResolutions);
            // The larger tile is taken only when the caller left the choice open; a named size is
            // kept even if the file has reduced resolutions.
            if (reduced && isChoice(requested) && m->isValidTileSize(DataModel::Tile512))
                t = DataModel::Tile512;
            TileGrid::checkTileCount(size, t);
            // Tiles of reduced resolutions are decoded again on demand, but not
            // where every region costs a decode of whole rows from the top.
            auto* cost = dynamic_cast<RegionReadCostInterface*>(kept->frame());
            const bool wholeRows = cost && cost->decodesWholeRows();
            // Mode 1 switches this caching off whatever the file offers. In the other modes, a
            // file without reduced resolutions is cached, and one with them only if its regions
            // cost whole rows.
            const bool cached = (!reduced || wholeRows) && session->delayLoadMode() != 1;
            DelayLoadPageSystem* system = delayLoadPageSystem();
            const PageIdentifier pageSet = system->createPageSource(*descriptor_, t, size, m->dataType(), cached);
            grid_.constructOnPageSet(size, t, m->dataType(), system, pageSet);
            model_ = m->clone();
            size_ = size;
            clearColor_ = ImagePixel(model_->pixelType());
            pagingSystem_ = system;
            pageSet_ = pageSet;
            setTileGeometry(t);
            constructed_ = true;
            applyKeepFileRule();
            return this;
        }
    }
    // Reached by streams, small files and files without region reads. The size passed is already a
    // real one, so constructFromProvider checks it and does not choose again.
    constructFromProvider(rowsOf(source), 0, DataModel::TileSize(chosen));
    applyKeepFileRule();
    return this;
}

// Mode 0 drops the kept descriptor, mode 2 keeps it only for subsampling access, and other modes
// keep it. Without a descriptor, read takes its rows from the tiles.
void TiledImage::applyKeepFileRule()
{
    const int mode = theSession()->keepFileMode();
    if (descriptor_
        && (mode == 0 || (mode == 2 && descriptor_->accessKind() != FileReadDescriptorRep::SubSamplingAccess))) {
        delete descriptor_;
        descriptor_ = nullptr;
    }
}

// Shares the source's tile records and duplicates its model, so the cost does not grow with the
// pixels. Sources of another class give code 3, and a source whose read lock is not granted gives
// code 4.
ImageImp* TiledImage::constructCopy(const ImageImp& sourceImp)
{
    // The const is cast away because locking the source and sharing its records both need a
    // mutable object.
    TiledImage* source = dynamic_cast<TiledImage*>(const_cast<ImageImp*>(&sourceImp));
    if (!source)
        constructionError(3);
    if (!source->readLock())
        constructionError(4);
    try {
        sourceKey_ = source->sourceKey_;
        grid_.copyFrom(source->grid_);
        model_ = source->model_->clone();
        clearColor_ = source->clearColor_;
        tileRowBytes_ = source->tileRowBytes_;
        tileBytes_ = source->tileBytes_;
        size_ = source->size_;
        tileWidth_ = source->tileWidth_;
        tileHeight_ = source->tileHeight_;
        // Carried over so that the copy of a changed image does not answer reads from a file that
        // lacks the changes.
        modified_ = source->modified_.load();
        const int mode = theSession()->keepFileMode();
        if (source->descriptor_
            && (mode == 1
                || (mode == 2 && source->descriptor_->accessKind() == FileReadDescriptorRep::SubSamplingAccess)))
            descriptor_ = new FileReadDescriptor(*source->descriptor_);
        pagingSystem_ = source->pagingSystem_;
        pageSet_ = source->pageSet_;
        constructed_ = source->constructed_;
    } catch (...) {
        // The read lock must be given back on failure as well, or writers of the source would wait
        // forever.
        source->readUnlock();
        throw;
    }
    source->readUnlock();
    return this;
}

// ------------------------------------------------------------ settings

void TiledImage::setClearColor(ImagePixel color)
{
    if (color.pixelType() != model_->pixelType())
        imageError(4, "TiledImage::setClearColor");
    clearColor_ = color;
}

// Only the meaning of the pixels may change, not their data type, because the tiles stay as they
// are and the tile geometry is not computed again.
void TiledImage::setDataModel(const DataModel& model)
{
    if (!model_->isDataType(model.dataType()))
        imageError(1, "TiledImage::setDataModel");
    // Cloned before the old model is deleted, so the caller may pass this image's own model, and a
    // clone that throws leaves the old one in place.
    DataModel* replacement = model.clone();
    delete model_;
    model_ = replacement;
}

// Registers the new context in contexts_, which is how flushContexts and releaseContexts reach it.
// The caller owns the result.
ImageContextImp* TiledImage::createContext(int mode, const Size& size, const Offset& origin, int cacheTiles)
{
    if (!isRegionInside(size_, size, origin))
        imageError(0, "Image::createContext: Region Out Of Bounds");
    std::unique_ptr<ThreadSafeContextImp> context(new ThreadSafeContextImp(this, size, origin, mode, cacheTiles));
    // Declared after the context, so it is destroyed first: if adding fails, the list is unlocked
    // before the context is deleted.
    ListHold hold(contexts_);
    context->setIndex(contexts_.add(context.get()));
    return context.release();
}

// ------------------------------------------------------------ contexts

ImageContext* TiledImage::sharedContext()
{
    if (!sharedContext_) {
        const int capacity = sharedContextCapacity(tileWidth_, tileHeight_, tileBytes_);
        ImageContextImp* context = createContext(0, size_, Offset(0, 0), capacity);
        try {
            sharedContext_ = new ImageContext(context);
        } catch (...) {
            delete context;
            throw;
        }
    }
    return sharedContext_;
}

void TiledImage::releaseSharedContext()
{
    delete sharedContext_;
    sharedContext_ = nullptr;
}

// Brings pixels still held by writable contexts into the tiles. Slots without a
// ThreadSafeContextImp yield null from the cast and are skipped.
void TiledImage::flushContexts()
{
    ListHold hold(contexts_);
    for (int i = 0; i < contexts_.size(); ++i)
        if (auto* context = dynamic_cast<ThreadSafeContextImp*>(static_cast<ImageContextImp*>(contexts_.at(i))))
            if (context->isWritable())
                context->flush();
}

void TiledImage::releaseContexts()
{
    // The handles own their contexts: each one is let go of this image, so
    // that its handle refuses further calls instead of reaching freed memory.
    ListHold hold(contexts_);
    for (int i = 0; i < contexts_.size(); ++i)
        if (auto* context = static_cast<ImageContextImp*>(contexts_.at(i))) {
            context->orphan();
            contexts_.release(i);
        }
}

void TiledImage::addReactor(ImageReactorInterface* reactor)
{
    ListHold hold(reactors_);
    reactors_.add(reactor);
}

void TiledImage::removeReactor(ImageReactorInterface* reactor)
{
    ListHold hold(reactors_);
    reactors_.remove(reactor);
}

// Answers whether locking is off after the call, which for a fixed setting may differ from the
// request. Do not switch while a tile is locked: the unlock methods test the same flag, so a lock
// taken before the switch would not be released.
bool TiledImage::disableTileLocking(bool disable)
{
    if (!tileLockingFixed_)
        tileLocking_ = !disable;
    return !tileLocking_;
}

void TiledImage::removeContext(int contextIndex)
{
    ListHold hold(contexts_);
    contexts_.release(contextIndex);
}

bool TiledImage::readLock() { return lock_->readLock(0); }
void TiledImage::readUnlock() { lock_->readUnlock(); }
void TiledImage::writeLock() { lock_->writeLock(); }
void TiledImage::writeUnlock() { lock_->writeUnlock(); }

// ------------------------------------------------------------ tile services

void TiledImage::fillWithClearColor(void* buffer, int bytes) const
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint8_t* value = clearColor_.value();
    int width = 1;
    switch (model_->dataType()) {
    case DataModel::OneBit: std::memset(out, value[0] != 0 ? 0xFF : 0x00, std::size_t(std::max(bytes, 0))); return;
    case DataModel::EightBit: std::memset(out, value[0], std::size_t(std::max(bytes, 0))); return;
    case DataModel::SixteenBit: width = 2; break;
    case DataModel::ThirtyTwoBit: width = 4; break;
    case DataModel::SixtyFourBit: width = 8; break;
    default: width = 16; break;
    }
    for (int i = 0; i + width <= bytes; i += width)
        std::memcpy(out + i, value, std::size_t(width));
}

void TiledImage::fillWithClearColor(DataBuffer& buffer) const { fillWithClearColor(buffer.data(), buffer.length()); }

TileRecord* TiledImage::readLockTile(int tileRow, int tileColumn)
{
    if (tileLocking_)
        return grid_.readLockTile(tileRow, tileColumn);
    return grid_.tileAt(tileRow, tileColumn);
}

TileRecord* TiledImage::writeLockTile(int tileRow, int tileColumn)
{
    if (tileLocking_)
        return grid_.writeLockTile(tileRow, tileColumn);
    return grid_.tileAt(tileRow, tileColumn);
}

void TiledImage::readUnlockTile(TileRecord* record)
{
    if (tileLocking_)
        grid_.readUnlockTile(record);
}

void TiledImage::writeUnlockTile(int tileRow, int tileColumn)
{
    if (tileLocking_)
        grid_.writeUnlockTile(tileRow, tileColumn);
}

// Reactors run with the list's mutex held, and when called by way of writeTile also with the
// tile's write lock held.
void TiledImage::notifyReactors(int tileRow, int tileColumn)
{
    ListHold hold(reactors_);
    for (int i = 0; i < reactors_.size(); ++i)
        if (auto* reactor = static_cast<ImageReactorInterface*>(reactors_.at(i)))
            reactor->react(tileRow, tileColumn);
}

// With tile locking on, the caller must hold the tile's write lock.
void TiledImage::writeTileData(TileRecord* record, const void* data)
{
    int row = 0, column = 0;
    // Read before the write, since writing a shared tile may put another record at this position;
    // the position stays valid, the record pointer may not.
    record->position(row, column);
    modified_ = true;
    grid_.writeTile(record, data, tileLocking_);
    notifyReactors(row, column);
}

void TiledImage::writeTile(int tileRow, int tileColumn, const void* data)
{
    TileRecord* record = writeLockTile(tileRow, tileColumn);
    try {
        writeTileData(record, data);
    } catch (...) {
        writeUnlockTile(tileRow, tileColumn);
        throw;
    }
    // Released by position, which finds the record that is there after the write.
    writeUnlockTile(tileRow, tileColumn);
}

// The grid takes and releases the locks itself, so the caller must hold none of these tiles.
// Reactors hear of the tiles only after all of them are written.
void TiledImage::writeTileRow(int tileRow, int firstColumn, int count, const void* tiles)
{
    modified_ = true;
    grid_.writeTileRow(tileRow, firstColumn, count, tiles);
    for (int i = 0; i < count; ++i)
        notifyReactors(tileRow, firstColumn + i);
}

void TiledImage::writeTileColumn(int tileColumn, int firstRow, int count, const void* tiles)
{
    modified_ = true;
    grid_.writeTileColumn(firstRow, tileColumn, count, tiles);
    for (int i = 0; i < count; ++i)
        notifyReactors(firstRow + i, tileColumn);
}

// Reads count tiles to the right or downwards into consecutive slots of tileBytes_ each. pages and
// records are working arrays of the caller with room for count entries. All read locks are taken
// before the first page is read and held until the last is done.
void TiledImage::readTileBand(int tileRow, int tileColumn, int count, bool downwards, void* destination,
                              PageIdentifier* pages, TileRecord** records, const JobGrant* grant)
{
    auto* out = static_cast<unsigned char*>(destination);
    int locked = 0;
    try {
        for (; locked < count; ++locked)
            records[locked] = readLockTile(tileRow + (downwards ? locked : 0), tileColumn + (downwards ? 0 : locked));
        // Neighbours in the same paging system and page set are read with one call. With five such
        // tiles of which the third is blank, pages 0 and 1 are read together, slot 2 is filled
        // with the clear color, and pages 3 and 4 form the second call.
        for (int i = 0; i < count;) {
            TileRecord* head = records[i];
            unsigned char* slot = out + std::size_t(i) * std::size_t(tileBytes_);
            if (head->isBlank()) {
                fillWithClearColor(slot, tileBytes_);
                ++i;
                continue;
            }
            int length = 0;
            while (i + length < count) {
                TileRecord* next = records[i + length];
                if (next->isBlank() || next->pagingSystem() != head->pagingSystem() ||
                    next->pageSet() != head->pageSet())
                    break;
                pages[i + length] = next->page();
                ++length;
            }
            head->pagingSystem()->readPages(head->pageSet(), length, pages + i, slot);
            // With a grant, the base address is taken from it again after each page read, and the
            // slots of later tiles are computed from that address.
            if (grant)
                out = static_cast<unsigned char*>(grant->memory);
            i += length;
        }
    } catch (...) {
        // locked counts only the locks that were obtained, so a failure halfway through locking
        // releases exactly those.
        for (int k = 0; k < locked; ++k)
            readUnlockTile(records[k]);
        throw;
    }
    for (int k = 0; k < count; ++k)
        readUnlockTile(records[k]);
}

void TiledImage::clear()
{
    // Flushed before the tiles are blanked; pixels still waiting in a context would otherwise be
    // written over the cleared tiles later.
    flushContexts();
    modified_ = true;
    int rows = 0, columns = 0;
    grid_.dimensions(rows, columns);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            TileRecord* record = writeLockTile(row, column);
            try {
                // Null data makes the tile blank, so it reads as whatever clear color is set at
                // the time of the read.
                grid_.writeTile(record, nullptr, tileLocking_);
            } catch (...) {
                writeUnlockTile(row, column);
                throw;
            }
            writeUnlockTile(row, column);
        }
}

// Contexts are flushed first so that their pending pixels are in the tiles when these move to the
// session's paging system.
void TiledImage::detach()
{
    flushContexts();
    grid_.detachFromFile();
}

// ------------------------------------------------------------ reading

RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin, int order)
{
    flushContexts();
    if (sharedContext_)
        sharedContext_->flush();
    if (!isRegionInside(size_, size, origin))
        imageError(0, "Image::read: Region Out Of Bounds");
    if (order == 0 && !modified_ && descriptor_) {
        auto* imp = static_cast<FileReadDescriptorImp*>(descriptor_->imp());
        // The file answers only if it has reduced resolutions and its tiles are not already read
        // directly through the current paging system. A null provider from the file is no error;
        // the composer takes over.
        if (imp->supportsReadMode(FileReadDescriptorRep::ReducedResolutions) &&
            (!imp->supportsReadMode(FileReadDescriptorRep::DirectTileReads)
             || pagingSystem_ != static_cast<PagingSystemInterface*>(directReadPagingSystem())))
            if (RowProviderInterface* rows = imp->newSubRegionRowProvider(size, origin))
                return rows;
    }
    return newRowComposer(this, size, origin, order);
}

RowProviderInterface* TiledImage::read(const Size& size, const Offset& origin) { return read(size, origin, 0); }

// ------------------------------------------------------------ writing

RowProviderInterface* TiledImage::convertFor(RowProviderInterface* provider)
{
    const DataModel& from = provider->dataModel();
    if (!(*model_ != from))
        return provider;
    const auto* source = dynamic_cast<const ColorModelInterface*>(&from);
    const auto* target = dynamic_cast<const ColorModelInterface*>(model_);
    RowProviderInterface* converted = nullptr;
    if (source && target) {
        if (source->canConvertTo(target))
            converted = source->getConverterTo(target, provider);
        else if (target->canConvertFrom(source))
            converted = target->getConverterFrom(source, provider);
    }
    if (!converted)
        imageError(1, "TiledImage::paste");
    return converted;
}

// Cuts the provider to the part of the paste that lies inside the image;
// false when nothing does. The paste covers the provider's rows in the
// traversal order at the offset; the kept part is mapped back into the
// provider's own frame, so that mirrored and transposed orders keep exactly
// the pixels that land inside.
bool TiledImage::clipTo(RowProviderInterface*& provider, Offset& offset, int order)
{
    // Works in 64 bits, so an offset near the limits of int plus the provider's span cannot
    // overflow.
    const Size ps = provider->size();
    const bool transposed = order >= 4;
    const std::int64_t spanX = transposed ? ps.height : ps.width;
    const std::int64_t spanY = transposed ? ps.width : ps.height;
    const std::int64_t x0 = offset.x, y0 = offset.y;
    const std::int64_t x1 = x0 + spanX - 1, y1 = y0 + spanY - 1;
    if (x0 >= 0 && y0 >= 0 && x1 < size_.width && y1 < size_.height && spanX > 0 && spanY > 0)
        return true;
    const std::int64_t kx0 = std::max<std::int64_t>(x0, 0), ky0 = std::max<std::int64_t>(y0, 0);
    const std::int64_t kx1 = std::min<std::int64_t>(x1, size_.width - 1);
    const std::int64_t ky1 = std::min<std::int64_t>(y1, size_.height - 1);
    if (kx0 > kx1 || ky0 > ky1)
        return false;
    // Kept ranges along the provider's rows (a) and across them (b).
    auto range = [](std::int64_t origin, std::int64_t span, std::int64_t k0, std::int64_t k1, bool mirrored,
                    std::int64_t& first, std::int64_t& last) {
        // Mirroring counts from the far end. A provider 50 wide at x = -10 covers -10 to 39 and
        // keeps 0 to 39: unmirrored these are its columns 10 to 49, mirrored its columns 0 to 39.
        first = mirrored ? origin + span - 1 - k1 : k0 - origin;
        last = mirrored ? origin + span - 1 - k0 : k1 - origin;
    };
    std::int64_t a0, a1, b0, b1;
    if (!transposed) {
        range(x0, spanX, kx0, kx1, (order & 1) != 0, a0, a1);
        range(y0, spanY, ky0, ky1, (order & 2) != 0, b0, b1);
    } else {
        // In transposed orders the provider's rows run along the image's y axis, so the y range
        // gives the part kept of each row and the x range says which rows are kept.
        range(y0, spanY, ky0, ky1, order == 6 || order == 7, a0, a1);
        range(x0, spanX, kx0, kx1, order == 5 || order == 7, b0, b1);
    }
    BoundingBox bounds(0, 0, int(a1 - a0), int(b1 - b0));
    // Shifts the provider so that its first kept pixel lands on (0, 0) of the bounds. In the
    // unmirrored example, the region runs from -10 to 39 in x and the bounds from 0 to 39.
    BoundingBox region(int(-a0), int(-b0), int(-a0 + ps.width - 1), int(-b0 + ps.height - 1));
    InputClipFilter* clip = new InputClipFilter(bounds, provider, region);
    // Stored before the validity test, so that the caller's guard owns the filter also when this
    // returns false.
    provider = clip;
    if (!clip->isValid())
        return false;
    offset = Offset(int(kx0), int(ky0));
    return true;
}

// Decides whether the paste leaves pixels out, and by which key. RGB depends on 32 used bits and
// needs no mapper, and bitonal pastes keep the initial key. Other models with a transparent entry
// get a KeyColorMapper on top of the chain, whose color becomes the key.
bool TiledImage::transparencyFor(RowProviderInterface*& provider, bool transparent, bool forPaste, ImagePixel& key)
{
    key = ImagePixel(DataModel::Data1);
    if (!transparent)
        return false;
    const DataModel& model = provider->dataModel();
    const int kind = model.dataModelType();
    if (kind == DataModel::KindRgb)
        return model.bitsUsedPerPixel() == 32;
    if (forPaste && kind == DataModel::KindBitonal)
        return true;
    if (!hasTransparency(model))
        return false;
    KeyColorMapper* mapper = new KeyColorMapper(provider);
    provider = mapper;
    key = mapper->keyColor();
    return true;
}

// Owns the provider on every path; an order outside 0 to 7 deletes it and writes nothing. Orders 0
// to 3 fill the image by rows, from the top or the bottom, and 4 to 7 by columns, from the left or
// the right.
void TiledImage::writeRows(RowProviderInterface* provider, const Offset& offset, int order, bool transparent,
                           const ImagePixel& key)
{
    std::unique_ptr<TiledImageDecomposer> decomposer;
    switch (order) {
    case 0:
    case 1: decomposer.reset(new TiledImageTopDownRowDecomposer(*this, provider, offset, order, transparent, key)); break;
    case 2:
    case 3:
        decomposer.reset(new TiledImageBottomUpRowDecomposer(*this, provider, offset, order - 2, transparent, key));
        break;
    case 4:
    case 6:
        decomposer.reset(
            new TiledImageLeftRightColumnDecomposer(*this, provider, offset, order == 4 ? 2 : 3, transparent, key));
        break;
    case 5:
    case 7:
        decomposer.reset(
            new TiledImageRightLeftColumnDecomposer(*this, provider, offset, order == 5 ? 2 : 3, transparent, key));
        break;
    default: delete provider; return;
    }
    decomposer->decompose();
}

void TiledImage::paste(RowProviderInterface* provider, const Offset& offset, bool transparent)
{
    // Pending pixels go into the tiles before the paste; flushed afterwards, they would overwrite
    // it.
    flushContexts();
    if (sharedContext_)
        sharedContext_->flush();
    // The guard owns the converted chain. clipTo and transparencyFor change guard.chain itself, so
    // filters they add are covered by the early return too.
    ChainGuard guard{convertFor(provider)};
    Offset at = offset;
    if (!clipTo(guard.chain, at, 0))
        return;
    ImagePixel key(DataModel::Data1);
    const bool keyed = transparencyFor(guard.chain, transparent, true, key);
    TiledImageTopDownRowDecomposer decomposer(*this, guard.release(), at, 0, keyed, key);
    decomposer.decompose();
    modified_ = true;
}

// Accepts RGB images only, others give code 3.
void TiledImage::blend(RowProviderInterface* provider, const Offset& offset, int alpha, bool transparent)
{
    if (model_->dataModelType() != DataModel::KindRgb)
        imageError(3, "TiledImage:blend");
    flushContexts();
    // Dropped and not just flushed, so the next sharedContext call makes a fresh one that reads
    // the blended tiles.
    releaseSharedContext();
    ChainGuard guard{convertFor(provider)};
    Offset at = offset;
    if (!clipTo(guard.chain, at, 0))
        return;
    ImagePixel key(DataModel::Data1);
    const bool keyed = transparencyFor(guard.chain, transparent, false, key);
    TiledImageTopDownRowDecomposer decomposer(*this, guard.release(), at, 0, alpha, keyed, key);
    decomposer.decompose();
    modified_ = true;
}

void TiledImage::pasteRows(RowProviderInterface* provider, const Offset& offset, int order)
{
    flushContexts();
    releaseSharedContext();
    ChainGuard guard{convertFor(provider)};
    // Tested after the guard exists, so an order out of range still deletes the chain.
    if (order < 0 || order > 7)
        return;
    Offset at = offset;
    if (!clipTo(guard.chain, at, order))
        return;
    // The clear color only fills the key parameter here, as transparency is off.
    writeRows(guard.release(), at, order, false, clearColor_);
    modified_ = true;
}

void TiledImage::pasteTransposed(RowProviderInterface* provider, const Offset& offset)
{
    flushContexts();
    releaseSharedContext();
    ChainGuard guard{convertFor(provider)};
    Offset at = offset;
    // Order 6 turns rows into columns, the first row leftmost and each row starting at the bottom.
    // A provider of 30 x 20 covers 20 x 30 pixels, and its first pixel lands at (offset.x,
    // offset.y + 29).
    if (!clipTo(guard.chain, at, 6))
        return;
    writeRows(guard.release(), at, 6, false, clearColor_);
    modified_ = true;
}

// Gray and palette models count as transparent as soon as one of their 256 entries answers 0. A
// model of those kinds but of another class than the two cast to here has none.
bool hasTransparency(const DataModel& model)
{
    switch (model.dataModelType()) {
    case DataModel::KindRgb: return model.bitsUsedPerPixel() == 32;
    case DataModel::KindGray:
        if (const auto* gray = dynamic_cast<const RgbGrayModel*>(&model))
            for (int level = 0; level < 256; ++level)
                if (gray->level(level) == 0)
                    return true;
        return false;
    case DataModel::KindPalette:
        if (const auto* palette = dynamic_cast<const RgbPaletteModel*>(&model))
            for (int entry = 0; entry < 256; ++entry)
                if (palette->entryAlpha(entry) == 0)
                    return true;
        return false;
    default: return false;
    }
}

} // namespace Imbra
