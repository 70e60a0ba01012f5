/*
 * Exercises the process-wide session: its lifetime, codec registration and file detection, the
 * image registry, replaceable allocators and callbacks, and the clean-up at its end. The fixture
 * creates a session whose page file lies in a scratch folder and deletes it after the test;
 * deleting twice has no effect, so a test may end the session itself. Ownership differs by kind.
 * Codecs, allocators and handlers belong to the test and are gone before TearDown deletes the
 * session, whereas the companion file resolver and the clean-up objects are deleted by the
 * session. Detection is driven by scripted codecs that need no real image file.
 */
#include "imbra/core/IMBRASession.h"

#include "imbra/codec/CompanionFiles.h"
#include "imbra/core/Geometry.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/JobManager.h"
#include "imbra/core/MemoryAllocator.h"
#include "imbra/core/RunTimeInterface.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/SimdSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Imbra;
using Decodability = ImageFormatCodec::FormatDecodability;

// A codec that answers detection from a script and counts how often it was
// asked. Everything else is inert.
class ScriptedCodec : public ImageFormatCodec {
public:
    enum Failure { NoFailure, LibraryException, OtherException };

    // The default major version 6 is the one the session accepts; tests pass another to be
    // refused.
    ScriptedCodec(bool weak, Decodability answer, Failure failure = NoFailure, int apiMajor = 6)
        : weak_(weak), answer_(answer), failure_(failure), apiMajor_(apiMajor)
    {
    }

    int asked = 0;
    CompanionFileResolverInterface* resolverSeen = nullptr;

    Decodability isDecodableFile(const FileSpecifier&, CompanionFileResolverInterface* resolver) const override
    {
        // The query is const in the interface, so the bookkeeping goes through a const_cast. This
        // is defined only while the codec object itself is not declared const.
        auto* self = const_cast<ScriptedCodec*>(this);
        // Counted before the throws below, so a failing codec still shows that it was asked.
        ++self->asked;
        self->resolverSeen = resolver;
        // The library's own exceptions travel as pointers, the foreign one as a value; detection
        // is expected to swallow the first kind and pass on the second.
        if (failure_ == LibraryException)
            throw new FormatCodecException(AsciiStringBuffer("cannot read"), FormatCodecException::CorruptFile);
        if (failure_ == OtherException)
            throw std::runtime_error("not a library exception");
        return answer_;
    }
    bool hasWeakSignature() const override { return weak_; }
    void apiVersion(int& major, int& minor) const override
    {
        major = apiMajor_;
        minor = 0;
    }

    void codecVersion(int& major, int& minor, int& build) const override { major = minor = build = 0; }
    int capabilities() const override { return ReadsFiles; }
    bool canCreateFile(const FileSpecifier&) const override { return false; }
    bool usesCompanionFiles() const override { return false; }
    bool reservedQuery() const override { return false; }
    bool supportsAccess(int) const override { return false; }
    bool supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier, const StringBuffer*) const override
    {
        return false;
    }
    int numberOfExtensions() const override { return 0; }
    void extension(int, StringBuffer&) const override {}
    bool formatName(StringBuffer&) const override { return false; }
    bool formatDescription(StringBuffer&) const override { return false; }
    void formatNotes(StringBuffer&) const override {}
    bool isCompatibleDataModel(const DataModel&, Size) const override { return false; }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier&, CompanionFileResolverInterface*) const override
    {
        return nullptr;
    }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier&) const override { return nullptr; }
    WriteImageFileInterface* newWriteImageFile() const override { return nullptr; }
    ReadImageFileInterface* reopenReadImageFile(const ReadImageFileInterface&) const override { return nullptr; }

private:
    bool weak_;
    Decodability answer_;
    Failure failure_;
    int apiMajor_;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion here ends the setup before a session is made, and the test body is
        // then not run.
        ASSERT_TRUE(folder_.made());
        dir_ = folder_.path();
        session_ = newIMBRASession(pageFile("pages"), 0);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override { deleteIMBRASession(); }

    FileSpecifier pageFile(const std::string& name) const
    {
        return FileSpecifier(utf16Buffer(dir_ + "/" + name), FileSpecifier::FilePath);
    }
    // The path need not exist, because the scripted codecs answer without opening it.
    static FileSpecifier image() { return FileSpecifier(utf16Buffer("/nowhere/image.img"), FileSpecifier::FilePath); }

    // The code of the IMBRASettingsException that theSession throws, or -1.
    static int theSessionFailure()
    {
        try {
            theSession();
        } catch (IMBRAException* e) {
            ExceptionGuard guard(e);
            auto* settings = dynamic_cast<IMBRASettingsException*>(e);
            EXPECT_STREQ(reinterpret_cast<const char*>(e->message().data()),
                         "Session probably not initialized correctly if at all.");
            // A library exception of another class gives -2, which cannot be mistaken for "nothing
            // thrown" or for the expected code.
            return settings ? settings->code() : -2;
        }
        return -1;
    }

    // Members are destroyed after TearDown has run, so the folder outlives the session whose page
    // file lies in it.
    lumora_test::ScratchFolder folder_{"session-test"};
    std::string dir_;
    IMBRASession* session_ = nullptr;
};

TEST_F(SessionTest, OneSessionAtATime)
{
    EXPECT_EQ(theSession(), session_);
    // A second call answers the first session and ignores its specifier.
    FileSpecifier elsewhere(utf16Buffer("/no/such/folder/pages"), FileSpecifier::FilePath);
    EXPECT_EQ(newIMBRASession(elsewhere, 1 << 20), session_);

    deleteIMBRASession();
    EXPECT_EQ(theSessionFailure(), 2);
    deleteIMBRASession();  // nothing to delete: no effect
    EXPECT_EQ(theSessionFailure(), 2);

    // The old pointer dangles after the deletion, so the member is filled again before it is used.
    session_ = newIMBRASession(pageFile("again"), 0);
    EXPECT_EQ(theSession(), session_);
}

TEST_F(SessionTest, DefaultsAndVersion)
{
    // The version parts start at -1, so one that was not written would fail its check.
    int a = -1, b = -1, c = -1, d = -1, e = -1;
    session_->version(a, b, c, d, e);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(e, 106);

    EXPECT_EQ(session_->delayLoadMode(), 0);
    EXPECT_EQ(session_->keepFileMode(), 1);
    EXPECT_TRUE(session_->isDirectTileReadEnabled());
    EXPECT_EQ(session_->numberOfCodecs(), 0);
    EXPECT_EQ(session_->companionFileResolver(), nullptr);
    EXPECT_EQ(session_->progressCallback(), nullptr);
    EXPECT_NE(session_->runTime(), nullptr);
    EXPECT_NE(session_->creationLock(), nullptr);
    EXPECT_NE(session_->pagingSystem(), nullptr);

    session_->disableDirectTileRead(true);
    EXPECT_FALSE(session_->isDirectTileReadEnabled());
    session_->setKeepFileMode(2);
    EXPECT_EQ(session_->keepFileMode(), 2);

    session_->setMemorySize(2048);
    EXPECT_EQ(session_->memorySize(), 2048);  // kilobytes
    // Zero is not kept as a limit: the session afterwards answers a positive size.
    session_->setMemorySize(0);
    EXPECT_GT(session_->memorySize(), 0);
}

TEST_F(SessionTest, CodecRegistrationKeepsOrderAndRefusesOtherApiVersions)
{
    // The test owns the codecs and the session refers to these very objects, as the pointer
    // comparisons below show.
    std::vector<std::unique_ptr<ScriptedCodec>> codecs;
    for (int i = 0; i < 21; ++i) {
        codecs.emplace_back(new ScriptedCodec(false, ImageFormatCodec::NotThisFormat));
        EXPECT_TRUE(session_->addCodec(codecs.back().get()));
    }
    // The versions 5 and 7 lie on either side of the accepted 6, so the match must be exact and
    // not a minimum.
    ScriptedCodec older(false, ImageFormatCodec::Decodable, ScriptedCodec::NoFailure, 5);
    ScriptedCodec newer(false, ImageFormatCodec::Decodable, ScriptedCodec::NoFailure, 7);
    EXPECT_FALSE(session_->addCodec(&older));
    EXPECT_FALSE(session_->addCodec(&newer));
    EXPECT_TRUE(session_->addCodec(codecs[0].get()));  // duplicates are not checked

    // 21 codecs and one duplicate make 22; the two refused ones leave no entry behind.
    ASSERT_EQ(session_->numberOfCodecs(), 22);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(session_->codec(i), codecs[i].get()) << i;  // order survives two growths
    EXPECT_EQ(session_->codec(21), codecs[0].get());
    EXPECT_EQ(session_->codec(-1), nullptr);
    EXPECT_EQ(session_->codec(22), nullptr);

    struct Version : FormatCodecApiVersionInterface {
        int major;
        explicit Version(int m) : major(m) {}
        int majorVersion() const override { return major; }
    };
    // The interface's own default answer counts as supported, so only a class that overrides
    // majorVersion with another number is refused.
    EXPECT_TRUE(session_->isSupportedApiVersion(FormatCodecApiVersionInterface()));
    EXPECT_FALSE(session_->isSupportedApiVersion(Version(5)));
    EXPECT_FALSE(session_->isSupportedApiVersion(Version(7)));
}

TEST_F(SessionTest, DetectionPassesDecideTheWinner)
{
    using S = ScriptedCodec;
    // NotDecodable still claims the format, only without certainty, and can win. NotThisFormat is
    // the answer that lets detection move on.
    const Decodability yes = ImageFormatCodec::Decodable, unsure = ImageFormatCodec::NotDecodable,
                       no = ImageFormatCodec::NotThisFormat, damaged = ImageFormatCodec::DamagedFile;
    struct Codec {
        bool weak;
        Decodability answer;
        S::Failure failure;
    };
    // The cases pin down three passes. Strong codecs are asked first, in order, and an answer
    // other than NotThisFormat settles the matter. Weak codecs are then asked for a sure answer,
    // and last for an unsure or damaged one. With two weak codecs answering unsure and yes, the
    // second therefore wins although it was registered later. A codec that throws a library
    // exception is passed over.
    struct Case {
        const char* name;
        std::vector<Codec> codecs;
        int winner;  // index, or -1 for none
        Decodability result;
    } cases[] = {
        {"strong unsure stops detection", {{false, unsure, S::NoFailure}, {false, yes, S::NoFailure}}, 0, unsure},
        {"strong damaged stops detection", {{false, damaged, S::NoFailure}, {false, yes, S::NoFailure}}, 0, damaged},
        {"strong before weak", {{true, yes, S::NoFailure}, {false, yes, S::NoFailure}}, 1, yes},
        {"weak sure beats earlier weak unsure",
         {{true, unsure, S::NoFailure}, {true, yes, S::NoFailure}}, 1, yes},
        {"weak unsure when nothing is sure", {{true, no, S::NoFailure}, {true, unsure, S::NoFailure}}, 1, unsure},
        {"weak damaged counts as unsure", {{true, damaged, S::NoFailure}}, 0, damaged},
        {"throwing codec is skipped",
         {{false, yes, S::LibraryException}, {false, yes, S::NoFailure}}, 1, yes},
        {"throwing weak codec is skipped",
         {{true, yes, S::LibraryException}, {true, unsure, S::NoFailure}}, 1, unsure},
        {"nobody knows the file", {{false, no, S::NoFailure}, {true, no, S::NoFailure}}, -1, no},
        {"only a throwing codec", {{false, yes, S::LibraryException}}, -1, no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session gives each case an empty codec list. The codecs of the previous round
        // were destroyed at the end of its loop body, so the session deleted here still held their
        // addresses.
        deleteIMBRASession();
        // The loop variable is a reference into the array, so subtracting the array's start gives
        // the case index, used here for a separate page file name.
        session_ = newIMBRASession(pageFile(std::string("pages-") + std::to_string(&c - cases)), 0);
        std::vector<std::unique_ptr<S>> codecs;
        for (const Codec& spec : c.codecs) {
            codecs.emplace_back(new S(spec.weak, spec.answer, spec.failure));
            ASSERT_TRUE(session_->addCodec(codecs.back().get()));
        }
        // This codec is not registered, so its address in found proves that a failed search did
        // not write; a null start could not be told from a null result.
        ScriptedCodec untouched(false, no);
        ImageFormatCodec* found = &untouched;
        EXPECT_EQ(session_->findCodecFor(image(), found), c.result);
        if (c.winner < 0)
            EXPECT_EQ(found, &untouched);  // left unchanged
        else
            EXPECT_EQ(found, codecs[c.winner].get());
    }
}

TEST_F(SessionTest, DetectionAsksNobodyForOtherSpecifiersOrWithoutCodecs)
{
    ImageFormatCodec* found = nullptr;
    EXPECT_EQ(session_->findCodecFor(image(), found), ImageFormatCodec::NotThisFormat);

    ScriptedCodec codec(false, ImageFormatCodec::Decodable);
    session_->addCodec(&codec);
    // The codec would accept whatever it is asked about, so a count of 0 shows that specifiers
    // other than file paths are turned away before a codec is consulted.
    FileSpecifier description(utf16Buffer("<storage/>"), FileSpecifier::StorageDescription);
    EXPECT_EQ(session_->findCodecFor(description, found), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(session_->findCodecFor(FileSpecifier(), found), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec.asked, 0);
    EXPECT_EQ(found, nullptr);

    EXPECT_EQ(session_->findCodecFor(image(), found), ImageFormatCodec::Decodable);
    EXPECT_EQ(codec.asked, 1);
    EXPECT_EQ(found, &codec);
}

TEST_F(SessionTest, DetectionLetsForeignExceptionsThrough)
{
    ScriptedCodec foreign(false, ImageFormatCodec::Decodable, ScriptedCodec::OtherException);
    ScriptedCodec next(false, ImageFormatCodec::Decodable);
    session_->addCodec(&foreign);
    session_->addCodec(&next);
    ImageFormatCodec* found = nullptr;
    // The foreign exception ends the search at once, which is why the second codec, though able to
    // decode, is not asked.
    EXPECT_THROW(session_->findCodecFor(image(), found), std::runtime_error);
    EXPECT_EQ(next.asked, 0);
}

TEST_F(SessionTest, DelayLoadModeOnlyBeforeTheFirstImage)
{
    EXPECT_EQ(session_->setDelayLoadMode(2), 0);
    EXPECT_EQ(session_->delayLoadMode(), 2);

    auto* fakeImage = reinterpret_cast<ImageImp*>(&dir_);  // only its address is kept
    int index = session_->registerImage(fakeImage);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(session_->imageCount(), 1);
    EXPECT_EQ(session_->image(index), fakeImage);
    try {
        session_->setDelayLoadMode(1);
        ADD_FAILURE() << "no exception";
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        auto* settings = dynamic_cast<IMBRASettingsException*>(e);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->code(), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(e->message().data()), "Must be called before loading any images");
    }
    EXPECT_EQ(session_->delayLoadMode(), 2);  // unchanged

    session_->unregisterImage(fakeImage);
    EXPECT_EQ(session_->imageCount(), 0);
    // Unregistering empties the slot but keeps it: the count falls to 0 while one slot remains.
    // Code that walks the slots by index must expect null in between.
    EXPECT_EQ(session_->imageSlots(), 1);
    EXPECT_EQ(session_->image(0), nullptr);
    // What matters is whether images are registered now, not whether there ever were some. The
    // call answers 0 although the mode was 2, so its result is not the previous mode.
    EXPECT_EQ(session_->setDelayLoadMode(1), 0);
}

TEST_F(SessionTest, ImagesComeAndGoFromSeveralThreads)
{
    // Four threads with 200 addresses each. Thread t uses the bytes from t * 200 to t * 200 + 199,
    // so no two threads register the same address, and the bytes serve only as distinct pointers.
    std::vector<char> objects(4 * 200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop changes t while the thread
        // runs. The other captures are references, which stay valid until the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 200; ++i)
                    session_->registerImage(reinterpret_cast<ImageImp*>(&objects[t * 200 + i]));
                for (int i = 0; i < 200; ++i)
                    session_->unregisterImage(reinterpret_cast<ImageImp*>(&objects[t * 200 + i]));
            }
        });
    }
    // A walker visits every slot meanwhile.
    for (int round = 0; round < 200; ++round)
        for (int i = 0; i < session_->imageSlots(); ++i)
            session_->image(i);
    // The count is final only after the joins, and destroying a thread that is still joinable
    // would terminate the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(session_->imageCount(), 0);
}

// Records the order in which clean-ups ran and were deleted.
std::vector<std::string> cleanupLog;

class LoggingCleanup : public GlobalCleanupInterface {
public:
    explicit LoggingCleanup(std::string name) : name_(std::move(name)) {}
    // The destructor writes to the same log, so the deletion of one object can be placed against
    // the run of the next.
    ~LoggingCleanup() override { cleanupLog.push_back("delete " + name_); }
    void cleanup() override
    {
        // The session still exists while its clean-ups run.
        EXPECT_NE(theSession()->runTime(), nullptr);
        cleanupLog.push_back("cleanup " + name_);
    }

private:
    std::string name_;
};

TEST_F(SessionTest, CleanupsRunAndAreDeletedInOrderAtTheEnd)
{
    // The log is global, so entries from elsewhere must not leak into this comparison.
    cleanupLog.clear();
    session_->addCleanup(new LoggingCleanup("a"));
    session_->addCleanup(new LoggingCleanup("b"));
    EXPECT_TRUE(cleanupLog.empty());
    deleteIMBRASession();
    // Each clean-up is deleted right after it has run, before the next one starts; they are not
    // all run first and deleted later.
    std::vector<std::string> expected = {"cleanup a", "delete a", "cleanup b", "delete b"};
    EXPECT_EQ(cleanupLog, expected);
    session_ = newIMBRASession(pageFile("next"), 0);
}

// Counts what passes through it and hands the work to the C heap.
class CountingAllocator : public MemoryAllocatorInterface {
public:
    int allocations = 0;
    int frees = 0;
    void* allocate(std::size_t bytes) override
    {
        ++allocations;
        return std::malloc(bytes);
    }
    // The pointer comes by reference and is cleared, so the caller is not left holding a freed
    // address.
    void free(void*& memory) override
    {
        ++frees;
        std::free(memory);
        memory = nullptr;
    }
    std::size_t granularity() override { return 1; }
};

TEST_F(SessionTest, AllocatorsCanBeReplaced)
{
    CountingAllocator objects, large;
    // The setter hands back what it replaces. The defaults turn out to be the run time's own
    // allocators, and they are needed again below.
    MemoryAllocatorInterface* defaultObjects = session_->setObjectAllocator(&objects);
    MemoryAllocatorInterface* defaultLarge = session_->setLargeAllocator(&large);
    EXPECT_EQ(defaultObjects, session_->runTime()->objectAllocator());
    EXPECT_EQ(defaultLarge, session_->runTime()->largeAllocator());

    void* p = session_->allocate(40);
    void* q = session_->allocateLarge(1 << 16);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    // Both blocks are returned while the counting allocators are still installed, so they go back
    // to the heap they came from.
    session_->free(p);
    session_->free(nullptr);  // ignored
    session_->freeLarge(q);
    // One free is counted for two calls, so the null pointer did not reach the allocator.
    EXPECT_EQ(objects.allocations, 1);
    EXPECT_EQ(objects.frees, 1);
    EXPECT_EQ(large.allocations, 1);
    EXPECT_EQ(large.frees, 1);

    // The counting allocators are local, while the session lives on until TearDown; the defaults
    // must be back before this function ends.
    EXPECT_EQ(session_->setObjectAllocator(defaultObjects), &objects);
    EXPECT_EQ(session_->setLargeAllocator(defaultLarge), &large);

    // Must start as null, since the call fills only an empty slot. The second request, for 64,
    // therefore changes nothing and the block size stays 32.
    FixedBlockAllocatorInterface* records = nullptr;
    session_->createFixedBlockAllocator(32, records);
    ASSERT_NE(records, nullptr);
    FixedBlockAllocatorInterface* first = records;
    session_->createFixedBlockAllocator(64, records);
    EXPECT_EQ(records, first);  // a filled slot is kept
    EXPECT_EQ(records->blockSize(), 32u);
    // The allocator created into the slot is the caller's to delete.
    delete records;

    FixedBlockHeapCreatorInterface* creator = session_->setFixedBlockHeapCreator(nullptr);
    EXPECT_EQ(creator, session_->runTime()->fixedBlockHeapCreator());
    // Puts the creator back and confirms that null had really been installed in its place.
    EXPECT_EQ(session_->setFixedBlockHeapCreator(creator), nullptr);
}

TEST_F(SessionTest, SettersAnswerThePreviousValue)
{
    struct Handler : PageFileRequestHandlerInterface {
        int requestPageFile(std::int64_t, FileSpecifier&, std::int64_t&) override { return 0; }
    } handler;
    EXPECT_EQ(session_->setPageFileRequestHandler(&handler), nullptr);
    // Withdrawn before the local handler goes out of scope, as the session outlives it.
    EXPECT_EQ(session_->setPageFileRequestHandler(nullptr), &handler);

    // Only the address matters: the object is of another type, so a call through this pointer
    // would be undefined. It is withdrawn again two steps later.
    auto* callback = reinterpret_cast<ProgressCallbackInterface*>(&handler);  // never called here
    EXPECT_EQ(session_->setProgressCallback(callback), nullptr);
    EXPECT_EQ(session_->progressCallback(), callback);
    EXPECT_EQ(session_->setProgressCallback(nullptr), callback);

    // Another page file beside the first.
    EXPECT_TRUE(session_->addPageFile(pageFile("more"), 1 << 20));
}

TEST_F(SessionTest, ConstructionDetectsTheProcessorFeatures)
{
    // SetUp has already built a session, so the flags must have left the untested state; whether a
    // feature turned out present or missing is left open here.
    for (int feature : {SimdMmx, SimdSse, SimdSse2})
        EXPECT_NE(simdFlag(feature), SimdUntested) << feature;
#if defined(__x86_64__)
    EXPECT_TRUE(hasSse2());
#endif
}

TEST_F(SessionTest, PathsConvertThroughTheRunTime)
{
    // The two escaped bytes are one accented letter in UTF-8, which takes a single unit in UTF-16.
    // The two forms therefore differ in length, and a plain byte copy would not pass.
    const std::string path = "/maps/f\xc3\xa9lsted.tif";
    StringBuffer wide = utf16Buffer(path);
    StringBuffer narrow;
    convertCharacterType(wide, narrow, StringBuffer::Utf8Text);
    EXPECT_EQ(narrow.characterType(), StringBuffer::Utf8Text);
    // The length counts bytes, not letters, and includes the terminator.
    EXPECT_EQ(narrow.length(), static_cast<int>(path.size() + 1));
    EXPECT_STREQ(reinterpret_cast<const char*>(narrow.data()), path.c_str());
    StringBuffer back;
    convertCharacterType(narrow, back, StringBuffer::Utf16Text);
    EXPECT_TRUE(back == wide);
}

// Counts the resolvers that are still alive.
int liveResolvers = 0;

// Constructor and destructor keep the count in step, so the test can tell who deleted a resolver.
// Both lookups answer false, as the scripted codec only records the pointer.
class CountedResolver : public CompanionFileResolverInterface {
public:
    CountedResolver() { ++liveResolvers; }
    ~CountedResolver() override { --liveResolvers; }
    bool resolveByExtension(const ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override
    {
        return false;
    }
    bool resolveByName(const ImageFormatCodec*, const FileSpecifier&, const FileSpecifier&, FileSpecifier&) override
    {
        return false;
    }
};

TEST_F(SessionTest, TheSessionOwnsItsResolverAndHandsItToDetection)
{
    liveResolvers = 0;
    auto* first = new CountedResolver;
    auto* second = new CountedResolver;
    // From here on the session owns the resolver, until another one is set or the session ends.
    EXPECT_EQ(session_->setCompanionFileResolver(first), nullptr);
    ScriptedCodec codec(true, ImageFormatCodec::NotThisFormat);
    session_->addCodec(&codec);
    ImageFormatCodec* found = nullptr;
    session_->findCodecFor(image(), found);
    EXPECT_EQ(codec.resolverSeen, first);
    EXPECT_EQ(codec.asked, 2);  // a weak codec is asked for a sure and for an unsure answer

    // The previous resolver goes back to the caller.
    EXPECT_EQ(session_->setCompanionFileResolver(second), first);
    // Replacing a resolver passes its ownership back, so the test must delete it; otherwise the
    // count below would stay at 1.
    delete first;
    EXPECT_EQ(session_->companionFileResolver(), second);
    deleteIMBRASession();
    EXPECT_EQ(liveResolvers, 0);  // the session deleted the one it held
    session_ = newIMBRASession(pageFile("next"), 0);
}

TEST(SessionWithoutPageFolderTest, StillStartsWhenThePageFileCannotBeMade)
{
    // The folder does not exist, so no page file can be created there, yet the session must still
    // come up.
    FileSpecifier missing(utf16Buffer("/no/such/folder/pages"), FileSpecifier::FilePath);
    IMBRASession* session = newIMBRASession(missing, 0);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(theSession(), session);
    // There is no fixture to do this. A session left behind would be handed to the next caller of
    // newIMBRASession, whose own page file specifier would then be ignored.
    deleteIMBRASession();
}

} // namespace
