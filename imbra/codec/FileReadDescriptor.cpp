/*
 * Ties an image file or stream to the codec that decodes it and keeps one frame selected together
 * with its data model. The construct routines open the source and hand over to selectFrame(),
 * which replaces frame, model and index together or leaves them alone. close() drops the codec's
 * objects but keeps file, codec, index and model, so accessors that go through openFrame() or
 * ensureFrame() bring a file back on demand; a stream cannot come back this way. Row providers
 * pair a row iterator of the current frame with the data model, and scaling and reorientation are
 * stacked on top.
 */
#include "imbra/codec/FileReadDescriptor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/XmlStorageDescription.h"
#include "imbra/filters/ReorientFilter.h"
#include "imbra/filters/ResampleFilter.h"
#include "imbra/filters/Scale.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel10.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/WideGrayModels.h"

namespace Imbra {

namespace {

const char kConstructMessage[] = "FileReadDescriptorImp::construct";
const char kCopyMessage[] = "FileReadDescriptor::FileReadDescriptor";

// Throws a pointer made with new, so a handler has to catch FileDescriptorException* and not a
// reference.
[[noreturn]] void throwDescriptorError(const char* message, int code)
{
    throw new FileDescriptorException(AsciiStringBuffer(message), code);
}

// A storage description is replaced by its component 0 (when it has one);
// anything else is taken as it is.
FileSpecifier firstComponentOf(const FileSpecifier& file)
{
    if (file.type() == FileSpecifier::StorageDescription) {
        FileSpecifier component;
        // The component's frame number is dropped here; resolveForOpening() is the place that uses
        // it.
        int frame = 0;
        if (storageComponent(file, 0, component, frame))
            return component;
    }
    return file;
}

// Rows and columns above 0, a known data type, and rows whose bytes fit an
// int: anything else is a damaged frame that no buffer is sized for.
bool hasUsableDimensions(ReadImageFileFrameInterface& frame)
{
    int rows = 0, columns = 0;
    frame.dimensions(rows, columns);
    const int dataType = frame.dataType();
    if (rows <= 0 || columns <= 0 || dataType < DataModel::OneBit || dataType > DataModel::OneTwentyEightBit)
        return false;
    // Multiplied in 64 bits because the bit count can pass INT_MAX while the byte count does not:
    // 100,000,000 columns of 32 bits are 3,200,000,000 bits but only 400,000,000 bytes. The 16
    // added bytes more than cover the partial byte that the division drops.
    const std::int64_t bits = static_cast<std::int64_t>(columns) * bitsPerPixelOf(dataType);
    return bits / 8 + 16 <= INT_MAX;
}

// Turns the frame's channel order into the models' argument: 1 becomes 2, and any other value, a
// missing property or one of another class becomes 1. The property object is owned here and freed
// on return.
int channelOrderOf(ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<FormatCodecPropertyInterface> property(
        frame.getProperty(FormatCodecPropertyInterface::ChannelOrderProperty));
    const FormatCodecChannelOrderProperty* order =
        dynamic_cast<const FormatCodecChannelOrderProperty*>(property.get());
    return order && order->channelOrder() == 1 ? 2 : 1;
}

// The data model of a frame, or null when the frame's description has none.
DataModel* buildDataModel(ReadImageFileFrameInterface& frame)
{
    const int order = channelOrderOf(frame);
    const int bits = frame.bitsUsedPerPixel();
    switch (frame.dataModelType()) {
    case DataModel::KindRgb:
        // Here, as in the wider RGB cases below, the first argument tells whether the pixel uses
        // more than its three colour samples, for example 64 bits against 48. This case tests for
        // "not 24" rather than "more than 24".
        return new RgbModel(bits != 24, order);
    case DataModel::KindPalette: {
        // Clamped to 0 to 256 because both arrays below hold 256 entries; a frame that reports 300
        // colours gets 256.
        const int count = std::min(256, std::max(0, frame.paletteSize()));
        unsigned char rgb[3 * 256] = {};
        if (count > 0)
            frame.getPalette(count, rgb);
        RgbColor colours[256];
        // The palette bytes are packed in threes, so entry 2 is read from bytes 6, 7 and 8.
        for (int i = 0; i < count; ++i)
            colours[i] = RgbColor(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255);
        return new RgbPaletteModel(bits, count, colours);
    }
    case DataModel::KindGray:
        return new RgbGrayModel();
    case DataModel::KindBitonal:
        return new BitonalModel();
    case DataModel::KindRgb5:
        // A wrong sample format throws, while an unknown packing further down gives null, which
        // selectFrame() turns into a plain refusal. Either way the current selection is untouched,
        // since the model is built before anything is replaced.
        if (frame.sampleFormat() != DataModel::PackedFields)
            throwDescriptorError(kCopyMessage, 3);
        if (frame.packing() == 1)
            return new RgbModel5b(bits == 16, order, 1);
        if (frame.packing() == 2)
            return new RgbModel5b(false, order, 2);
        return nullptr;
    case DataModel::KindRgb10:
        return new RgbModel10(bits > 30, order);
    case DataModel::KindRgb16i:
        return new RgbModel16i(bits > 48, order);
    case DataModel::KindRgb16f:
        return new RgbModel16f(bits > 48, order);
    case DataModel::KindRgb32f:
        return new RgbModel32f(bits > 96, order);
    case DataModel::KindGray16i:
        return new RgbGrayModel16i();
    case DataModel::KindGray16f:
        return new RgbGrayModel16f();
    case DataModel::KindGray32f:
        return new RgbGrayModel32f();
    default:
        // Kinds without a model class of their own get a generic model made from the frame's own
        // description, so null comes only from the packed case above.
        return new DataModel(static_cast<DataModel::SampleFormat>(frame.sampleFormat()),
                             static_cast<DataModel::DataType>(frame.dataType()), bits);
    }
}

} // namespace

// --- allocation through the session

void* FileReadDescriptorRep::operator new(std::size_t bytes)
{
    void* memory = theSession()->allocate(bytes);
    // An operator new that may throw must not return null, as the constructor would then run on a
    // null address.
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

// Has to match operator new above: the memory belongs to the session, so the session must still be
// there when a descriptor is destroyed.
void FileReadDescriptorRep::operator delete(void* memory)
{
    if (memory)
        theSession()->free(memory);
}

// --- the implementation

FileReadDescriptorImp::FileReadDescriptorImp()
    : codec_(nullptr), frameIndex_(-1), fromStream_(false)
{
}

FileReadDescriptorImp::~FileReadDescriptorImp() = default;

void FileReadDescriptorImp::construct(const FileSpecifier& file, CompanionFileResolverInterface* resolver)
{
    if (file.path().isEmpty())
        throwDescriptorError(kConstructMessage, 4);
    ImageFormatCodec* codec = nullptr;
    // The codec is chosen by component 0, but the file is passed on unresolved, so that file_
    // keeps the whole storage description. The return value is not needed, because a null codec
    // already says that none was found.
    theSession()->findCodecFor(firstComponentOf(file), codec);
    if (!codec)
        throwDescriptorError(kConstructMessage, 4);
    constructWithCodec(file, codec, resolver);
}

// A description with exactly one component is opened as that component, at the frame it names. One
// with several components goes to the codec whole, starting at frame 0, as does any other kind of
// specifier.
void FileReadDescriptorImp::resolveForOpening(FileSpecifier& out, int& frameToSelect) const
{
    frameToSelect = 0;
    out = *file_;
    if (file_->type() == FileSpecifier::StorageDescription && storageComponentCount(*file_) == 1) {
        FileSpecifier component;
        int frame = 0;
        if (storageComponent(*file_, 0, component, frame)) {
            out = component;
            frameToSelect = frame;
        }
    }
}

void FileReadDescriptorImp::constructWithCodec(const FileSpecifier& file, ImageFormatCodec* codec,
                                               CompanionFileResolverInterface* resolver)
{
    // Tested again because the constructors that are given a codec come here without passing
    // through construct().
    if (file.path().isEmpty())
        throwDescriptorError(kConstructMessage, 4);
    file_.reset(new FileSpecifier(file));
    codec_ = codec;
    if (!codec_)
        throwDescriptorError(kConstructMessage, 0);
    // The session's resolver may be null as well, and then the codec's overload without a resolver
    // is used.
    if (!resolver)
        resolver = theSession()->companionFileResolver();

    FileSpecifier toOpen;
    int frameToSelect = 0;
    resolveForOpening(toOpen, frameToSelect);
    readFile_.reset(resolver ? codec_->newReadImageFile(toOpen, resolver) : codec_->newReadImageFile(toOpen));
    if (!readFile_)
        throwDescriptorError(kConstructMessage, 0);
    // A refused frame does not throw. The descriptor then exists with frameIndex_ at -1 and no
    // model, and its row providers are null.
    selectFrame(frameToSelect);
}

void FileReadDescriptorImp::constructFromStream(DataStreamInterface* stream, ImageFormatCodec* codec)
{
    codec_ = codec;
    const ImageFormatCodecStreamingInterface* streaming =
        codec ? dynamic_cast<const ImageFormatCodecStreamingInterface*>(codec) : nullptr;
    // Declaring stream access is not enough: the codec must also implement the streaming
    // interface, through which the file object is made.
    if (!codec || !codec->supportsAccess(ImageFormatCodec::StreamAccess) || !streaming)
        throwDescriptorError(kConstructMessage, 1);
    readFile_.reset(streaming->newReadImageFile(stream));
    if (!readFile_)
        throwDescriptorError(kConstructMessage, 0);
    // With this set and no file_ stored, openFrame() never tries to reopen, and constructCopy()
    // refuses the descriptor as a source.
    fromStream_ = true;
    selectFrame(0);
}

// The copy shares no read file or frame with its source: it asks the codec to reopen the file and
// builds its own frame and model. When the source has been closed there is nothing to reopen from,
// and selectFrame() opens the file by its specifier.
void FileReadDescriptorImp::constructCopy(const FileReadDescriptorRep& rep)
{
    const FileReadDescriptorImp* other = dynamic_cast<const FileReadDescriptorImp*>(&rep);
    if (!other || other->fromStream_ || !other->file_)
        throwDescriptorError(kCopyMessage, 3);
    file_.reset(new FileSpecifier(*other->file_));
    codec_ = other->codec_;
    // A source without a selection passes on -1, which equals this object's initial index, so
    // selectFrame() returns false before it asks for a frame.
    const int index = other->frameIndex_;
    if (other->readFile_)
        readFile_.reset(codec_->reopenReadImageFile(*other->readFile_));
    selectFrame(index);
}

// Restores what close() dropped, in two steps: first the read file, then the frame. Each step is
// skipped when its object is still there, so repeated calls cost little.
void FileReadDescriptorImp::openFrame()
{
    if (!readFile_ && file_ && codec_ && !fromStream_) {
        FileSpecifier toOpen;
        // Needed only to satisfy the call; the frame to restore comes from frameIndex_, which
        // close() leaves as it was.
        int frameToSelect = 0;
        resolveForOpening(toOpen, frameToSelect);
        CompanionFileResolverInterface* resolver = theSession()->companionFileResolver();
        readFile_.reset(resolver ? codec_->newReadImageFile(toOpen, resolver) : codec_->newReadImageFile(toOpen));
    }
    // No new check or model is needed, because an index reaches frameIndex_ only after
    // selectFrame() has accepted the frame and stored its model.
    if (readFile_ && !frame_ && frameIndex_ >= 0)
        frame_.reset(readFile_->newFrame(frameIndex_));
}

bool FileReadDescriptorImp::ensureFrame()
{
    if (!frame_)
        openFrame();
    return frame_ != nullptr;
}

void FileReadDescriptorImp::close()
{
    // The frame goes first because it was made by the read file and may still refer to it. For a
    // stream descriptor closing is final.
    frame_.reset();
    readFile_.reset();
}

void FileReadDescriptorImp::getFileSpecifier(FileSpecifier& out) const
{
    out = file_ ? *file_ : FileSpecifier();
}

void FileReadDescriptorImp::storedSize(Size& out)
{
    out = Size();
    if (!ensureFrame())
        return;
    int rows = 0, columns = 0;
    frame_->dimensions(rows, columns);
    // The frame reports rows before columns, while Size takes the width first.
    out = Size(columns, rows);
}

int FileReadDescriptorImp::orientation() { return ensureFrame() ? frame_->orientation() : 0; }

void FileReadDescriptorImp::size(Size& out)
{
    storedSize(out);
    // Orientations from 4 up exchange the axes: a stored 640 by 480 image with orientation 5 is
    // reported as 480 by 640. Without a frame the orientation is 0 and the empty size stays.
    if (orientation() >= 4)
        std::swap(out.width, out.height);
}

int FileReadDescriptorImp::numberOfFrames()
{
    openFrame();
    return readFile_ ? readFile_->numberOfFrames() : 0;
}

bool FileReadDescriptorImp::selectFrame(int index)
{
    openFrame();
    if (!readFile_ || index >= readFile_->numberOfFrames())
        return false;
    // Selecting the current frame again keeps it and its model; openFrame() has already restored
    // the frame if it was closed.
    if (index == frameIndex_)
        return frame_ != nullptr;
    std::unique_ptr<ReadImageFileFrameInterface> next(readFile_->newFrame(index));
    if (!next || !hasUsableDimensions(*next))
        return false;
    // The new model is built before the old one is dropped, so that a frame
    // without a model leaves the current selection intact.
    std::unique_ptr<DataModel> model(buildDataModel(*next));
    if (!model)
        return false;
    // Nothing is assigned until every check has passed, so frame, model and index always describe
    // the same frame.
    frame_ = std::move(next);
    dataModel_ = std::move(model);
    frameIndex_ = index;
    return true;
}

int FileReadDescriptorImp::accessKind()
{
    // The order decides the answer: a stream counts as a stream whatever its frame can do, and a
    // frame that offers both sub-sampling and direct tiles reports sub-sampling.
    if (fromStream_)
        return StreamAccess;
    if (!ensureFrame())
        return RowsOnly;
    if (dynamic_cast<SubSamplingInterface*>(frame_.get()))
        return SubSamplingAccess;
    if (dynamic_cast<DirectTileReadInterface*>(frame_.get()))
        return DirectTileAccess;
    return RowsOnly;
}

FormatCodecPropertySetIterator* FileReadDescriptorImp::newPropertySetIterator()
{
    return ensureFrame() ? frame_->newPropertySetIterator() : nullptr;
}

FormatCodecPropertyInterface* FileReadDescriptorImp::getProperty(const StringBuffer& name)
{
    return ensureFrame() ? frame_->getProperty(name) : nullptr;
}

// The caller owns the returned object, just as channelOrderOf() takes over what the frame hands
// out. Null can also mean that no frame could be opened.
FormatCodecPropertyInterface* FileReadDescriptorImp::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return ensureFrame() ? frame_->getProperty(id) : nullptr;
}

RowProviderInterface* FileReadDescriptorImp::newRowProvider()
{
    if (!ensureFrame() || !dataModel_)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> iterator(frame_->newRowIterator());
    return iterator ? new ReadRowProviderImp(std::move(iterator), *dataModel_) : nullptr;
}

// Works in three stages: the codec's sub-sampled rows or the full rows, then a filter if the size
// is still off, then reorientation. The scale applies to the stored size, before any exchange of
// axes.
RowProviderInterface* FileReadDescriptorImp::newScaledRowProvider(const double& scale, int kernel)
{
    if (!ensureFrame() || !dataModel_)
        return nullptr;
    Size stored;
    storedSize(stored);
    // Fractions are cut off and each side is kept at 1 or more: 1001 by 3 at 0.25 gives 250 by 1.
    const Size target(std::max(1, static_cast<int>(stored.width * scale)),
                      std::max(1, static_cast<int>(stored.height * scale)));
    std::unique_ptr<RowProviderInterface> provider;
    Size exact, larger;
    if (dynamic_cast<SubSamplingInterface*>(frame_.get()) && selectSubSampling(stored, target, exact, larger)) {
        // When the codec cannot hit the target it decodes at the larger size and the filter does
        // the rest. For 4000 by 3000 at 0.375 the target is 1500 by 1125; an offered larger size
        // of 2000 by 1500 would be decoded and then reduced.
        const bool matches = exact.width == target.width && exact.height == target.height;
        provider.reset(newSubSampledRowProvider(stored, Offset(0, 0), matches ? exact : larger));
    } else {
        provider.reset(newRowProvider());
    }
    if (!provider)
        return nullptr;
    const Size delivered = provider->size();
    if (delivered.width != target.width || delivered.height != target.height) {
        // The filter takes the provider; without a filter it stays ours.
        RowProviderInterface* resized =
            kernel == 0 ? newScaleFilter(provider.get(), target)
                        : newResampleFilter(provider.get(), target, kernel, true, false, false, nullptr);
        if (!resized)
            return nullptr;
        // Released before the reset, which would otherwise delete the provider that the filter now
        // reads from. On the null return above, the provider is still owned and gets freed.
        provider.release();
        provider.reset(resized);
    }
    const int orientation = frame_->orientation();
    // Done last because the target size was worked out in stored axes; reorienting earlier would
    // make width and height disagree with it.
    if (orientation != 0)
        return new ReorientFilter(provider.release(), orientation);
    return provider.release();
}

int FileReadDescriptorImp::numberOfFiles()
{
    openFrame();
    return readFile_ ? readFile_->numberOfFiles() : 0;
}

FileSpecifier FileReadDescriptorImp::getFile(int index)
{
    openFrame();
    return readFile_ ? readFile_->getFile(index) : FileSpecifier();
}

bool FileReadDescriptorImp::supportsReadMode(int mode)
{
    if (mode == AllRows)
        return true;
    // Asked of the codec rather than the frame, so it is answered even when no frame can be
    // opened.
    if (mode == Associations)
        return codec_ && codec_->supportsProperty(FormatCodecPropertyInterface::AssociationProperty, nullptr);
    // The range test protects the table below, which is indexed by the mode; its entries must keep
    // the order of the read modes.
    if (mode < AllRows || mode > SubRegions || !ensureFrame())
        return false;
    static const int frameModes[SubRegions + 1] = {
        ReadImageFileFrameInterface::SequentialRows, ReadImageFileFrameInterface::DirectTiles,
        ReadImageFileFrameInterface::SubSampledRows, ReadImageFileFrameInterface::SubRegionRows};
    return frame_->supportsReadMode(frameModes[mode]);
}

RowProviderInterface* FileReadDescriptorImp::newSubRegionRowProvider(const Size& region, const Offset& start)
{
    if (!ensureFrame() || !dataModel_)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> iterator(frame_->newRowIterator());
    // This is only a second view of the iterator, which stays owned by the unique_ptr and later
    // moves into the provider.
    SubRegionRowIteratorInterface* sub = dynamic_cast<SubRegionRowIteratorInterface*>(iterator.get());
    if (!sub)
        return nullptr;
    sub->setRegionStart(start.y, start.x);
    // The end is inclusive and rows come before columns: a region 5 high starting at y 10 ends at
    // row 14.
    sub->setRegionEnd(start.y + region.height - 1, start.x + region.width - 1);
    return new ReadRowProviderImp(std::move(iterator), *dataModel_);
}

RowProviderInterface* FileReadDescriptorImp::newSubSampledRowProvider(const Size& region, const Offset& start,
                                                                      const Size& output)
{
    if (!ensureFrame() || !dataModel_)
        return nullptr;
    std::unique_ptr<RowIteratorInterface> iterator(frame_->newRowIterator());
    SubSamplingRowIteratorInterface* sub = dynamic_cast<SubSamplingRowIteratorInterface*>(iterator.get());
    if (!sub)
        return nullptr;
    // The region is given in stored pixels, while the output size is what the provider should
    // deliver. newScaledRowProvider() passes the whole stored image with a smaller output.
    sub->setOutputSize(output);
    sub->setRegionStart(start.y, start.x);
    sub->setRegionEnd(start.y + region.height - 1, start.x + region.width - 1);
    return new ReadRowProviderImp(std::move(iterator), *dataModel_);
}

bool FileReadDescriptorImp::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger)
{
    if (!ensureFrame())
        return false;
    SubSamplingInterface* sub = dynamic_cast<SubSamplingInterface*>(frame_.get());
    return sub && sub->selectSubSampling(full, wanted, exact, larger);
}

bool FileReadDescriptorImp::directTileSize(DataModel::TileSize request, DataModel::TileSize& out)
{
    if (request < DataModel::Tile64 || request > DataModel::Tile1024 || !ensureFrame())
        return false;
    DirectTileReadInterface* tiles = dynamic_cast<DirectTileReadInterface*>(frame_.get());
    if (!tiles)
        return false;
    // Tile sizes are powers of two above 64, so a request of 2 asks for 256. The frame may answer
    // with another side, which is accepted only if it is one of the listed sizes; a side of 200
    // gives false and leaves out unchanged.
    const int side = tiles->tileSize(64 << request);
    for (int size = DataModel::Tile64; size <= DataModel::Tile1024; ++size) {
        if (side == (64 << size)) {
            out = static_cast<DataModel::TileSize>(size);
            return true;
        }
    }
    return false;
}

// The descriptor keeps ownership: the pointer goes stale after close() or after another frame is
// selected.
ReadImageFileFrameInterface* FileReadDescriptorImp::frame()
{
    ensureFrame();
    return frame_.get();
}

// --- the handle

namespace {

template <class Construct>
FileReadDescriptorRep* newImplementation(Construct construct)
{
    // Held by a unique_ptr while it is being constructed, so that an exception from a construct
    // routine frees the half-built object.
    std::unique_ptr<FileReadDescriptorImp> imp(new FileReadDescriptorImp());
    construct(*imp);
    return imp.release();
}

} // namespace

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file)
    : imp_(newImplementation([&](FileReadDescriptorImp& imp) { imp.construct(file, nullptr); }))
{
}

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file, CompanionFileResolverInterface* resolver)
    : imp_(newImplementation([&](FileReadDescriptorImp& imp) { imp.construct(file, resolver); }))
{
}

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file, ImageFormatCodec* codec)
    : imp_(newImplementation([&](FileReadDescriptorImp& imp) { imp.constructWithCodec(file, codec, nullptr); }))
{
}

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file, ImageFormatCodec* codec,
                                       CompanionFileResolverInterface* resolver)
    : imp_(newImplementation([&](FileReadDescriptorImp& imp) { imp.constructWithCodec(file, codec, resolver); }))
{
}

FileReadDescriptor::FileReadDescriptor(DataStreamInterface* stream, ImageFormatCodec* codec)
    : imp_(newImplementation([&](FileReadDescriptorImp& imp) { imp.constructFromStream(stream, codec); }))
{
}

FileReadDescriptor::FileReadDescriptor(const FileReadDescriptor& other)
{
    // This also catches a null imp_, for which the cast gives null, before the pointer is
    // dereferenced below.
    if (!dynamic_cast<const FileReadDescriptorImp*>(other.imp_.get()))
        throwDescriptorError(kCopyMessage, 3);
    imp_.reset(newImplementation([&](FileReadDescriptorImp& imp) { imp.constructCopy(*other.imp_); }));
}

FileReadDescriptor::~FileReadDescriptor() = default;

ImageFormatCodec::FormatDecodability FileReadDescriptor::isDecodableFile(const FileSpecifier& file,
                                                                         const ImageFormatCodec* const& codec)
{
    FileSpecifier resolved = file;
    // A description with two or more components is passed on whole, so that a codec can judge it
    // as a unit.
    if (file.type() == FileSpecifier::StorageDescription && storageComponentCount(file) < 2)
        resolved = firstComponentOf(file);
    IMBRASession* session = theSession();
    if (codec)
        return codec->isDecodableFile(resolved, session->companionFileResolver());
    ImageFormatCodec* found = nullptr;
    // Without a given codec the session searches for one; only its answer matters here and the
    // codec found is dropped.
    return session->findCodecFor(resolved, found);
}

ImageFormatCodec::FormatDecodability FileReadDescriptor::isDecodableFile(const FileSpecifier& file,
                                                                         const ImageFormatCodec*& codecFound)
{
    // On an empty path codecFound is left as the caller set it; otherwise it is overwritten, with
    // null when no codec was found.
    if (file.path().isEmpty())
        return ImageFormatCodec::NotThisFormat;
    ImageFormatCodec* found = nullptr;
    // Judges by component 0 even when there are several, as construct() does, so the codec
    // reported is the one that construct() would look up.
    const ImageFormatCodec::FormatDecodability answer = theSession()->findCodecFor(firstComponentOf(file), found);
    codecFound = found;
    return answer;
}

} // namespace Imbra
