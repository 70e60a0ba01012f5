#ifndef IMBRA_CORE_IMBRASESSION_H
#define IMBRA_CORE_IMBRASESSION_H

// The process-wide root of the imaging library. Exactly one session exists
// at a time: newIMBRASession makes it, deleteIMBRASession ends it, and every
// part of the library reaches it through theSession().

#include <cstddef>
#include <cstdint>

#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IndexedPointerList.h"

class Light_Mutex;

namespace Imbra {

class CompanionFileResolverInterface;
class FixedBlockAllocatorInterface;
class FixedBlockHeapCreatorInterface;
class FormatCodecApiVersionInterface;
class Image;
class ImageImp;
class JobManager;
class MemoryAllocatorInterface;
class PageFileRequestHandlerInterface;
class PagingSystemInterface;
class ProgressCallbackInterface;
class RunTimeInterface;
class TemporaryFilePagingSystemInterface;

// An object the session runs and deletes when it ends.
class GlobalCleanupInterface {
public:
    virtual ~GlobalCleanupInterface() = default;
    virtual void cleanup() = 0;
};

// The session's public settings. The destructor follows the settings
// operations.
class IMBRASettingsInterface {
public:
    // Adds a page file of the size in bytes (0: the volume's free space less
    // a quarter).
    virtual bool addPageFile(const FileSpecifier& file, int size) = 0;
    // The tile-memory budget in KB; 0 selects the default budget.
    virtual void setMemorySize(int kilobytes) = 0;
    virtual std::int64_t memorySize() = 0;
    virtual bool isSupportedApiVersion(const FormatCodecApiVersionInterface& version) = 0;
    // Registers a codec of API major version 6 (the session does not own it).
    virtual bool addCodec(ImageFormatCodec* codec) = 0;
    virtual int numberOfCodecs() = 0;
    // Null for an index outside the registered codecs.
    virtual ImageFormatCodec* codec(int index) = 0;
    // The session owns the resolver it is given.
    virtual CompanionFileResolverInterface* setCompanionFileResolver(CompanionFileResolverInterface* resolver) = 0;
    virtual PageFileRequestHandlerInterface* setPageFileRequestHandler(PageFileRequestHandlerInterface* handler) = 0;
    virtual ProgressCallbackInterface* setProgressCallback(ProgressCallbackInterface* callback) = 0;
    // Only before the first image: throws IMBRASettingsException code 0
    // once an image exists.
    virtual int setDelayLoadMode(int mode) = 0;
    virtual int delayLoadMode() = 0;
    virtual void disableDirectTileRead(bool disabled) = 0;
    virtual bool isDirectTileReadEnabled() = 0;
    // 0 releases an image's file after construction, 1 keeps it, 2 keeps it
    // for sub-sampling descriptors only.
    virtual void setKeepFileMode(int mode) = 0;
    virtual int keepFileMode() = 0;
    // Makes a tiled image, and every tiled image copied from the same file,
    // independent of that file: each closes its file and takes its tiles
    // into the session's paging system. Other images are ignored.
    virtual void detachFromFile(const Image& image) = 0;
    virtual void version(int& a, int& b, int& c, int& d, int& e) = 0;
    virtual ~IMBRASettingsInterface() = default;
};

class IMBRASettingsInterfaceEx : public IMBRASettingsInterface {
public:
    // The setters neither take ownership nor delete the previous object;
    // objects already made keep the allocator they were made with.
    virtual MemoryAllocatorInterface* setObjectAllocator(MemoryAllocatorInterface* allocator) = 0;
    virtual MemoryAllocatorInterface* setLargeAllocator(MemoryAllocatorInterface* allocator) = 0;
    virtual FixedBlockHeapCreatorInterface* setFixedBlockHeapCreator(FixedBlockHeapCreatorInterface* creator) = 0;
};

class IMBRASession : public IMBRASettingsInterfaceEx {
public:
    // Use newIMBRASession; builds the run time, the locks, the paging and job
    // manager with its page file, and detects the processor's features.
    IMBRASession(const FileSpecifier& pageFile, std::int64_t pageFileSize);
    ~IMBRASession() override;
    IMBRASession(const IMBRASession&) = delete;
    IMBRASession& operator=(const IMBRASession&) = delete;

    bool addPageFile(const FileSpecifier& file, int size) override;
    void setMemorySize(int kilobytes) override;
    std::int64_t memorySize() override;
    bool isSupportedApiVersion(const FormatCodecApiVersionInterface& version) override;
    bool addCodec(ImageFormatCodec* codec) override;
    int numberOfCodecs() override;
    ImageFormatCodec* codec(int index) override;
    CompanionFileResolverInterface* setCompanionFileResolver(CompanionFileResolverInterface* resolver) override;
    PageFileRequestHandlerInterface* setPageFileRequestHandler(PageFileRequestHandlerInterface* handler) override;
    ProgressCallbackInterface* setProgressCallback(ProgressCallbackInterface* callback) override;
    int setDelayLoadMode(int mode) override;
    int delayLoadMode() override;
    void disableDirectTileRead(bool disabled) override;
    bool isDirectTileReadEnabled() override;
    void setKeepFileMode(int mode) override;
    int keepFileMode() override;
    void detachFromFile(const Image& image) override;
    void version(int& a, int& b, int& c, int& d, int& e) override;
    MemoryAllocatorInterface* setObjectAllocator(MemoryAllocatorInterface* allocator) override;
    MemoryAllocatorInterface* setLargeAllocator(MemoryAllocatorInterface* allocator) override;
    FixedBlockHeapCreatorInterface* setFixedBlockHeapCreator(FixedBlockHeapCreatorInterface* creator) override;

    // ---- for the library's own parts
    RunTimeInterface* runTime() const { return runTime_; }
    // Throws SystemException code 2 when there is no paging system.
    PagingSystemInterface* pagingSystem();
    JobManager* jobManager() const { return jobManager_; }
    // Lent to the lazy creation of process-wide locks.
    Light_Mutex* creationLock() const { return creationLock_; }
    CompanionFileResolverInterface* companionFileResolver() const { return companionFileResolver_; }
    ProgressCallbackInterface* progressCallback() const { return progressCallback_; }

    // The live image implementations: register answers the image's index,
    // which the image keeps; unregister frees its slot.
    int registerImage(ImageImp* image);
    void unregisterImage(ImageImp* image);
    int imageCount() const;
    // The number of image slots, free ones included (walks visit them all),
    // and one slot's content (null for a free slot).
    int imageSlots() const;
    ImageImp* image(int index) const;

    // Fills an empty slot, under the settings lock, with a fixed-block
    // allocator from the active heap creator.
    void createFixedBlockAllocator(std::size_t blockSize, FixedBlockAllocatorInterface*& slot);
    void* allocate(std::size_t bytes);
    void free(void* memory);
    void* allocateLarge(std::size_t bytes);
    void freeLarge(void* memory);
    // The session owns the clean-up from now on.
    void addCleanup(GlobalCleanupInterface* cleanup);
    // Every registered tiled image deletes its shared context.
    void releaseSharedContexts();

    // Asks every registered codec, strong signatures first, then the weak
    // ones for a sure and then an unsure answer (see the source).
    ImageFormatCodec::FormatDecodability findCodecFor(const FileSpecifier& file, ImageFormatCodec*& codec);

private:
    void tearDown();

    PagingSystemInterface* pagingSystem_ = nullptr;
    TemporaryFilePagingSystemInterface* pageFiles_ = nullptr;
    ImageFormatCodec** codecs_ = nullptr;
    int codecCount_ = 0;
    int codecCapacity_ = 0;
    CompanionFileResolverInterface* companionFileResolver_ = nullptr;
    PageFileRequestHandlerInterface* pageFileRequestHandler_ = nullptr;
    ProgressCallbackInterface* progressCallback_ = nullptr;
    RunTimeInterface* runTime_ = nullptr;
    JobManager* jobManager_ = nullptr;
    IndexedPointerList images_;
    IndexedPointerList cleanups_;
    int keepFileMode_ = 1;
    int delayLoadMode_ = 0;
    Light_Mutex* settingsLock_ = nullptr;
    Light_Mutex* creationLock_ = nullptr;
    FixedBlockHeapCreatorInterface* fixedBlockHeapCreator_ = nullptr;
    MemoryAllocatorInterface* largeAllocator_ = nullptr;
    MemoryAllocatorInterface* objectAllocator_ = nullptr;
    FixedBlockHeapCreatorInterface* defaultFixedBlockHeapCreator_ = nullptr;
    MemoryAllocatorInterface* defaultLargeAllocator_ = nullptr;
    MemoryAllocatorInterface* defaultObjectAllocator_ = nullptr;
    bool directTileReadDisabled_ = false;
};

// The session; throws IMBRASettingsException code 2 when there is none.
IMBRASession* theSession();

// releaseSharedContexts on the session.
void releaseAllSharedContexts();

// Forwards to the run time's assertion report.
void runTimeAssert(const char* expression, const char* file, int line);

} // namespace Imbra

// Answers the existing session, or makes one with its page file on the
// specifier. The size, when above 0, is handed to the page file afterwards.
Imbra::IMBRASession* newIMBRASession(const Imbra::FileSpecifier& pageFile, std::int64_t pageFileSize);
// Ends the session, if there is one.
void deleteIMBRASession();

#endif
