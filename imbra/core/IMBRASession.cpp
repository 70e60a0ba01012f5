/*
 * Holds the process-wide session that owns the run time, the paging and job manager, the codec
 * table and the list of registered images. newIMBRASession() builds it, its constructor publishes
 * it in currentSession, and other code reaches it through theSession() until deleteIMBRASession()
 * ends it. Codecs must be added before findCodecFor() can match a file to one of them. Where a
 * method needs both locks, it takes settingsLock_ before the image list's own lock, and that order
 * must be kept to avoid a deadlock.
 */
#include "imbra/core/IMBRASession.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/CpuFeatures.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/JobManager.h"
#include "imbra/core/Locks.h"
#include "imbra/core/MemoryAllocator.h"
#include "imbra/core/PosixRunTime.h"
#include "imbra/core/RunTimeInterface.h"
#include "imbra/image/Image.h"
#include "imbra/image/SimdSupport.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

namespace {

std::atomic<IMBRASession*> currentSession{nullptr};

// Fields 5 to 9 of this text are the session's version numbers.
const char kVersionText[] = ", , , ,6,0,3,0,106,27,Imbra,IMBRAFORGEBUILD";
// Skips the four blank fields: seven characters, up to the first 6.
constexpr int kVersionPrefix = 7;

constexpr int kCodecArrayGrowth = 10;
constexpr int kSupportedApiMajor = 6;

// The file error for a paging-system exception code.
int fileErrorCodeFor(int pagingCode)
{
    switch (pagingCode) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 9;
    default: return 10;
    }
}

// Asks one codec; a library exception counts as no answer.
bool askCodec(ImageFormatCodec* codec, const FileSpecifier& file, CompanionFileResolverInterface* resolver,
              ImageFormatCodec::FormatDecodability& answer)
{
    // On false the answer is left unwritten, so callers must test the result before reading it.
    try {
        answer = codec->isDecodableFile(file, resolver);
        return true;
    } catch (IMBRAException* e) {
        delete e;
        return false;
    }
}

} // namespace

IMBRASession::IMBRASession(const FileSpecifier& pageFile, std::int64_t pageFileSize)
    : images_(INT_MAX), cleanups_(INT_MAX)
{
    // Published first, so that code called during construction can already use theSession(); the
    // members it finds there may still be unset.
    currentSession.store(this);
    try {
        runTime_ = newPosixRunTime();
        if (!runTime_)
            throw std::bad_alloc();
        settingsLock_ = runTime_->createMutex();
        creationLock_ = runTime_->createMutex();
        defaultFixedBlockHeapCreator_ = fixedBlockHeapCreator_ = runTime_->fixedBlockHeapCreator();
        defaultLargeAllocator_ = largeAllocator_ = runTime_->largeAllocator();
        defaultObjectAllocator_ = objectAllocator_ = runTime_->objectAllocator();

        jobManager_ = newTemporaryPagingAndJobManager(*runTime_);
        // Both casts give views of the one object that jobManager_ owns, so only jobManager_ is
        // deleted.
        pagingSystem_ = dynamic_cast<PagingSystemInterface*>(jobManager_);
        pageFiles_ = dynamic_cast<TemporaryFilePagingSystemInterface*>(jobManager_);

        try {
            int index = 0;
            if (pageFiles_ && pageFiles_->addPageFile(pageFile, 0, index) && pageFileSize > 0)
                pageFiles_->setPageFileSize(index, pageFileSize);
        } catch (TemporaryFilePagingSystemException* e) {
            // The code is read before its exception is deleted. A paging code of 1, for example,
            // reaches the caller as file error 3.
            int code = e->code();
            delete e;
            throw new FileIOException(AsciiStringBuffer("Unable to create temporary file"),
                                      fileErrorCodeFor(code));
        }

        cleanups_.createLock();
        // Host threads open and release images at the same time.
        images_.createLock();
        detectSimdSupport();
    } catch (...) {
        // A constructor that throws gets no destructor call, so what was built so far is released
        // here before the exception goes on.
        tearDown();
        currentSession.store(nullptr);
        throw;
    }
}

IMBRASession::~IMBRASession()
{
    // Every clean-up, in list order, leaves the list, runs and is deleted.
    for (int i = 0; i < cleanups_.size(); ++i) {
        auto* cleanup = static_cast<GlobalCleanupInterface*>(cleanups_.at(i));
        if (!cleanup)
            continue;
        cleanups_.release(i);
        cleanup->cleanup();
        delete cleanup;
    }
    tearDown();
    if (currentSession.load() == this)
        currentSession.store(nullptr);
}

void IMBRASession::tearDown()
{
    // The paging and job manager removes its page files; it goes before the
    // run time that its files and tickets live in.
    delete jobManager_;
    jobManager_ = nullptr;
    pagingSystem_ = nullptr;
    pageFiles_ = nullptr;
    // The session owns the resolver installed last. The page file handler, the progress callback
    // and the codecs are not deleted here, only the codec table.
    delete companionFileResolver_;
    companionFileResolver_ = nullptr;
    delete runTime_;
    runTime_ = nullptr;
    delete[] codecs_;
    codecs_ = nullptr;
    codecCount_ = 0;
    codecCapacity_ = 0;
    delete settingsLock_;
    settingsLock_ = nullptr;
    delete creationLock_;
    creationLock_ = nullptr;
    cleanups_.destroy();
    images_.destroy();
}

bool IMBRASession::addPageFile(const FileSpecifier& file, int size)
{
    int index = 0;
    return pageFiles_ && pageFiles_->addPageFile(file, static_cast<std::int64_t>(size), index);
}

void IMBRASession::setMemorySize(int kilobytes) { jobManager_->setMemorySize(kilobytes); }

std::int64_t IMBRASession::memorySize() { return jobManager_->memorySize(); }

bool IMBRASession::isSupportedApiVersion(const FormatCodecApiVersionInterface& version)
{
    return version.majorVersion() == kSupportedApiMajor;
}

// False means the codec was not kept: it is null, or its major version is not 6. Registration
// order matters, since findCodecFor() asks in that order.
bool IMBRASession::addCodec(ImageFormatCodec* codec)
{
    if (!codec)
        return false;
    int major = 0, minor = 0;
    codec->apiVersion(major, minor);
    if (major != kSupportedApiMajor)
        return false;
    // With 10 of 10 places used, the next codec moves the pointers to a table of 20.
    if (codecCount_ == codecCapacity_) {
        auto** grown = new ImageFormatCodec*[static_cast<size_t>(codecCapacity_ + kCodecArrayGrowth)];
        for (int i = 0; i < codecCount_; ++i)
            grown[i] = codecs_[i];
        delete[] codecs_;
        codecs_ = grown;
        codecCapacity_ += kCodecArrayGrowth;
    }
    codecs_[codecCount_++] = codec;
    return true;
}

int IMBRASession::numberOfCodecs() { return codecCount_; }

ImageFormatCodec* IMBRASession::codec(int index)
{
    if (index < 0 || index >= codecCount_)
        return nullptr;
    return codecs_[index];
}

// tearDown() deletes the installed resolver, so the caller gets back responsibility for the
// returned one and gives up the new one.
CompanionFileResolverInterface* IMBRASession::setCompanionFileResolver(CompanionFileResolverInterface* resolver)
{
    CompanionFileResolverInterface* previous = companionFileResolver_;
    companionFileResolver_ = resolver;
    return previous;
}

PageFileRequestHandlerInterface* IMBRASession::setPageFileRequestHandler(PageFileRequestHandlerInterface* handler)
{
    PageFileRequestHandlerInterface* previous = pageFileRequestHandler_;
    pageFileRequestHandler_ = handler;
    if (pageFiles_)
        pageFiles_->setPageFileRequestHandler(handler);
    return previous;
}

ProgressCallbackInterface* IMBRASession::setProgressCallback(ProgressCallbackInterface* callback)
{
    ProgressCallbackInterface* previous = progressCallback_;
    progressCallback_ = callback;
    return previous;
}

int IMBRASession::setDelayLoadMode(int mode)
{
    // The mode can change only while no image is registered. Success returns 0; a refusal is
    // reported only by the exception.
    if (images_.count() > 0)
        throw new IMBRASettingsException(AsciiStringBuffer("Must be called before loading any images"), 0);
    delayLoadMode_ = mode;
    return 0;
}

int IMBRASession::delayLoadMode() { return delayLoadMode_; }

void IMBRASession::disableDirectTileRead(bool disabled) { directTileReadDisabled_ = disabled; }

bool IMBRASession::isDirectTileReadEnabled() { return !directTileReadDisabled_; }

void IMBRASession::setKeepFileMode(int mode) { keepFileMode_ = mode; }

int IMBRASession::keepFileMode() { return keepFileMode_; }

// Closes and detaches every registered tiled image with the same source key, not just the given
// one. If two of three images share a key, a call for either detaches both and leaves the third.
void IMBRASession::detachFromFile(const Image& image)
{
    MutexHolder hold(settingsLock_);
    auto* tiled = dynamic_cast<TiledImage*>(image.imp());
    if (!tiled)
        return;
    const std::int64_t source = tiled->sourceKey();
    ListLockHolder list(images_);
    for (int i = 0; i < images_.size(); ++i) {
        auto* other = dynamic_cast<TiledImage*>(static_cast<ImageImp*>(images_.at(i)));
        if (!other || other->sourceKey() != source)
            continue;
        if (FileReadDescriptor* descriptor = other->fileReadDescriptor())
            descriptor->close();
        other->detach();
    }
}

void IMBRASession::version(int& a, int& b, int& c, int& d, int& e)
{
    int* numbers[5] = {&a, &b, &c, &d, &e};
    const char* field = kVersionText + kVersionPrefix;
    for (int* number : numbers) {
        *number = std::atoi(field);
        // atoi() does not move the pointer, so the field is skipped here. The test for the
        // terminator keeps the scan inside the text.
        while (*field && *field != ',')
            ++field;
        if (*field == ',')
            ++field;
    }
}

// allocate() and free() use whichever allocator is installed at that moment, so swap only while no
// object blocks are outstanding. The large allocator follows the same rule.
MemoryAllocatorInterface* IMBRASession::setObjectAllocator(MemoryAllocatorInterface* allocator)
{
    MutexHolder hold(settingsLock_);
    MemoryAllocatorInterface* previous = objectAllocator_;
    objectAllocator_ = allocator;
    return previous;
}

MemoryAllocatorInterface* IMBRASession::setLargeAllocator(MemoryAllocatorInterface* allocator)
{
    MutexHolder hold(settingsLock_);
    MemoryAllocatorInterface* previous = largeAllocator_;
    largeAllocator_ = allocator;
    return previous;
}

// Affects only allocators created later; slots already filled by createFixedBlockAllocator() keep
// theirs.
FixedBlockHeapCreatorInterface* IMBRASession::setFixedBlockHeapCreator(FixedBlockHeapCreatorInterface* creator)
{
    MutexHolder hold(settingsLock_);
    FixedBlockHeapCreatorInterface* previous = fixedBlockHeapCreator_;
    fixedBlockHeapCreator_ = creator;
    return previous;
}

PagingSystemInterface* IMBRASession::pagingSystem()
{
    if (!pagingSystem_)
        throw new SystemException(AsciiStringBuffer("Invalid Page Volume"), 2);
    return pagingSystem_;
}

// Registration makes an image visible to detachFromFile(), releaseSharedContexts() and the check
// in setDelayLoadMode(). The list holds a bare pointer, so an image must be unregistered before it
// is destroyed.
int IMBRASession::registerImage(ImageImp* image)
{
    ListLockHolder hold(images_);
    return images_.add(image);
}

void IMBRASession::unregisterImage(ImageImp* image)
{
    ListLockHolder hold(images_);
    images_.remove(image);
}

int IMBRASession::imageCount() const
{
    ListLockHolder hold(const_cast<IndexedPointerList&>(images_));
    return images_.count();
}

int IMBRASession::imageSlots() const
{
    ListLockHolder hold(const_cast<IndexedPointerList&>(images_));
    return images_.size();
}

// The lock covers only the lookup, so the caller must make sure the image stays alive while using
// the pointer.
ImageImp* IMBRASession::image(int index) const
{
    ListLockHolder hold(const_cast<IndexedPointerList&>(images_));
    return static_cast<ImageImp*>(images_.at(index));
}

// The slot is tested under the lock: when two threads ask at once, the first creates the allocator
// and the second finds the slot filled.
void IMBRASession::createFixedBlockAllocator(std::size_t blockSize, FixedBlockAllocatorInterface*& slot)
{
    MutexHolder hold(settingsLock_);
    if (!slot)
        slot = fixedBlockHeapCreator_->createAllocator(blockSize, 50, 0);
}

void* IMBRASession::allocate(std::size_t bytes) { return objectAllocator_->allocate(bytes); }

void IMBRASession::free(void* memory)
{
    if (memory)
        objectAllocator_->free(memory);
}

void* IMBRASession::allocateLarge(std::size_t bytes) { return largeAllocator_->allocate(bytes); }

void IMBRASession::freeLarge(void* memory)
{
    if (memory)
        largeAllocator_->free(memory);
}

// The session takes ownership: its destructor runs the clean-up and then deletes it, so the object
// must come from new.
void IMBRASession::addCleanup(GlobalCleanupInterface* cleanup)
{
    ListLockHolder hold(cleanups_);
    cleanups_.add(cleanup);
}

void IMBRASession::releaseSharedContexts()
{
    MutexHolder hold(settingsLock_);
    ListLockHolder list(images_);
    for (int i = 0; i < images_.size(); ++i)
        if (auto* tiled = dynamic_cast<TiledImage*>(static_cast<ImageImp*>(images_.at(i))))
            tiled->releaseSharedContext();
}

// Detection: a specifier that names no plain file, or a session without
// codecs, is not of any format. The strong-signature codecs are asked first,
// in registration order, and the first that recognises the file at all wins.
// Then the weak-signature codecs are asked for a sure answer, and then again
// for an unsure one. A codec's library exception only skips that codec.
ImageFormatCodec::FormatDecodability IMBRASession::findCodecFor(const FileSpecifier& file,
                                                                ImageFormatCodec*& codec)
{
    // The codec argument is written only on a match, so the caller should preset it. Without a
    // match the last answer received is returned, or NotThisFormat if every codec threw.
    ImageFormatCodec::FormatDecodability result = ImageFormatCodec::NotThisFormat;
    if (file.type() != FileSpecifier::FilePath || codecCount_ == 0)
        return result;
    CompanionFileResolverInterface* resolver = companionFileResolver_;
    ImageFormatCodec::FormatDecodability answer;

    // Any answer but NotThisFormat ends the search, so a strong-signature codec reporting a
    // damaged file wins over a later one that could decode it.
    for (int i = 0; i < codecCount_; ++i) {
        if (codecs_[i]->hasWeakSignature() || !askCodec(codecs_[i], file, resolver, answer))
            continue;
        result = answer;
        if (answer != ImageFormatCodec::NotThisFormat) {
            codec = codecs_[i];
            return answer;
        }
    }
    // If one weak-signature codec reports DamagedFile and a later one Decodable, this pass skips
    // the first and picks the second. Without the second, the last pass picks the first.
    for (int i = 0; i < codecCount_; ++i) {
        if (!codecs_[i]->hasWeakSignature() || !askCodec(codecs_[i], file, resolver, answer))
            continue;
        result = answer;
        if (answer == ImageFormatCodec::Decodable) {
            codec = codecs_[i];
            return answer;
        }
    }
    // A damaged file of a weak-signature format counts as recognised here.
    for (int i = 0; i < codecCount_; ++i) {
        // Earlier answers are not kept, so a weak-signature codec can be asked twice about one
        // file.
        if (!codecs_[i]->hasWeakSignature() || !askCodec(codecs_[i], file, resolver, answer))
            continue;
        result = answer;
        if (answer == ImageFormatCodec::NotDecodable || answer == ImageFormatCodec::DamagedFile) {
            codec = codecs_[i];
            return answer;
        }
    }
    return result;
}

IMBRASession* theSession()
{
    IMBRASession* session = currentSession.load();
    if (!session)
        throw new IMBRASettingsException(
            AsciiStringBuffer("Session probably not initialized correctly if at all."), 2);
    return session;
}

void releaseAllSharedContexts() { theSession()->releaseSharedContexts(); }

void runTimeAssert(const char* expression, const char* file, int line)
{
    theSession()->runTime()->reportAssertion(expression, file, line);
}

} // namespace Imbra

namespace {
// Held throughout creation and deletion, so two threads cannot build two sessions. theSession()
// does not take it and can therefore be called from the constructor or a clean-up.
std::mutex sessionCreation;
}

Imbra::IMBRASession* newIMBRASession(const Imbra::FileSpecifier& pageFile, std::int64_t pageFileSize)
{
    std::lock_guard<std::mutex> hold(sessionCreation);
    // An existing session is returned as it is and both arguments are ignored. After a failed
    // construction currentSession is null, so a later call tries again.
    if (Imbra::IMBRASession* existing = Imbra::currentSession.load())
        return existing;
    return new Imbra::IMBRASession(pageFile, pageFileSize);
}

void deleteIMBRASession()
{
    std::lock_guard<std::mutex> hold(sessionCreation);
    // Deleting null does nothing, so a repeated call is harmless. The session stays reachable
    // through theSession() while its clean-ups run.
    delete Imbra::currentSession.load();
    Imbra::currentSession.store(nullptr);
}
