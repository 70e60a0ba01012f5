/*
 * Checks the POSIX run time against real files in a scratch folder, along with its text
 * conversion, environment flag and factories. Files are known by small integers, with -1 for a
 * refused call, and transfers by tickets that the caller waits on and then releases. Tickets come
 * from a fixed number of slots, so a completed transfer still occupies its slot until the release,
 * and a caller who finds all of them taken has to wait. A transfer that cannot be done still
 * answers with a ticket, which is idle and has status 0.
 */
#include "imbra/core/PosixRunTime.h"

#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "imbra/core/TileHeap.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Imbra::FileSpecifier;
using Imbra::StringBuffer;

// Gives each test its own folder and its own run time, so identifiers start again from 1 and file
// names cannot clash between tests.
class RunTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(folder_.made());
        dir_ = folder_.path();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static FileSpecifier spec(const std::string& p) { return FileSpecifier(Imbra::utf16Buffer(p), FileSpecifier::FilePath); }
    static void touch(const std::string& p, const std::string& content = "")
    {
        // Mode wb creates the file or empties an existing one, so the content afterwards is
        // exactly what was passed.
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    // Declared before the run time and therefore destroyed after it, so the folder outlives
    // whatever the run time still holds in it.
    lumora_test::ScratchFolder folder_{"runtime-test"};
    std::string dir_;
    Imbra::PosixRunTime runTime_;
};

TEST_F(RunTimeTest, OpenCallsRefuseSpecifiersThatNameNoPlainFile)
{
    touch(path("x"));
    // The path names a file that exists, so the refusal must come from the kind of specifier and
    // not from a missing file.
    const FileSpecifier storage(Imbra::utf16Buffer(path("x")), FileSpecifier::StorageDescription);
    const FileSpecifier emptyPath(StringBuffer(), FileSpecifier::FilePath);
    const FileSpecifier unspecified;
    // A null pointer is among the cases: the three calls must answer it with -1 as well.
    for (const FileSpecifier* s : {&storage, &emptyPath, &unspecified, static_cast<const FileSpecifier*>(nullptr)}) {
        EXPECT_EQ(runTime_.openFileForRead(s), -1);
        EXPECT_EQ(runTime_.createNewFile(s), -1);
        EXPECT_EQ(runTime_.createTemporaryFile(s), -1);
    }
    EXPECT_EQ(runTime_.openFileForRead(&storage), -1);
    const FileSpecifier missing = spec(path("missing"));
    EXPECT_EQ(runTime_.openFileForRead(&missing), -1);
}

TEST_F(RunTimeTest, IdentifiersAreIssuedInOrderAndTheMostRecentlyClosedIsReusedFirst)
{
    touch(path("a"));
    const FileSpecifier a = spec(path("a"));
    EXPECT_EQ(runTime_.openFileForRead(&a), 1);
    EXPECT_EQ(runTime_.openFileForRead(&a), 2);
    EXPECT_EQ(runTime_.openFileForRead(&a), 3);
    runTime_.closeFile(2);
    EXPECT_EQ(runTime_.openFileForRead(&a), 2);
    // Closing 3 and then 1 makes the next opens return 1 and then 3, last closed first. With
    // nothing left to reuse, the one after that gets the new number 4. Had the unknown 42 been
    // remembered, it would have come back first.
    runTime_.closeFile(3);
    runTime_.closeFile(1);
    runTime_.closeFile(42); // unknown: ignored
    EXPECT_EQ(runTime_.openFileForRead(&a), 1);
    EXPECT_EQ(runTime_.openFileForRead(&a), 3);
    EXPECT_EQ(runTime_.openFileForRead(&a), 4);
}

TEST_F(RunTimeTest, TemporaryFileIsExclusivePrivateAndUnlinkedAtOnce)
{
    const FileSpecifier temp = spec(path("page-file"));
    // With the umask cleared, the permissions checked below come from the create call alone. The
    // mask belongs to the whole process, so it is restored right after the call.
    mode_t old = umask(0);
    const int id = runTime_.createTemporaryFile(&temp);
    umask(old);
    ASSERT_GT(id, 0);
    struct stat info{};
    EXPECT_NE(stat(path("page-file").c_str(), &info), 0) << "the name is removed at once";

    touch(path("existing"));
    const FileSpecifier existing = spec(path("existing"));
    EXPECT_EQ(runTime_.createTemporaryFile(&existing), -1) << "never opens a file that is already there";
    EXPECT_EQ(runTime_.createNewFile(&existing), -1);

    // createNewFile makes the file; then a second create fails.
    const FileSpecifier fresh = spec(path("fresh"));
    const int created = runTime_.createNewFile(&fresh);
    EXPECT_GT(created, 0);
    EXPECT_EQ(runTime_.createNewFile(&fresh), -1);

    // The unlinked file is still visible through the process's descriptors:
    // its mode is 0600 even though the umask was open.
    const std::string link = "/proc/self/fd";
    bool sawPrivate = false;
    // Descriptors 0 to 2 are the standard streams. For an unlinked file the link in /proc still
    // shows the old path, which is how the file is found again.
    for (int fd = 3; fd < 1024; ++fd) {
        char target[512] = {0};
        const std::string entry = link + "/" + std::to_string(fd);
        // readlink does not terminate its result. The zeroed array and the size reduced by one
        // make sure that a zero byte follows the text.
        if (readlink(entry.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).find("page-file") != std::string::npos) {
            struct stat st{};
            ASSERT_EQ(fstat(fd, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            sawPrivate = true;
        }
    }
    EXPECT_TRUE(sawPrivate);
}

TEST_F(RunTimeTest, TicketsOfCompletedReadsAndWritesFollowTheProtocol)
{
    const FileSpecifier temp = spec(path("t"));
    const int id = runTime_.createTemporaryFile(&temp);
    ASSERT_GT(id, 0);
    // Both buffers are larger than one page and start out different, with in all zero, so the
    // comparison at the end shows that the read really delivered the data.
    std::vector<unsigned char> out(100000), in(100000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(i * 7 + 3);

    Imbra::FileIOTicket* w = runTime_.writeAsync(out.data(), out.size(), 4096, id);
    ASSERT_NE(w, nullptr);
    // Not idle means that the slot is taken, not that the transfer is still running: this holds
    // even if the write has already finished.
    EXPECT_FALSE(w->isIdle());
    EXPECT_EQ(w->buffer(), out.data());
    EXPECT_TRUE(w->wait());
    EXPECT_EQ(w->status(), 1);
    EXPECT_TRUE(w->wait(0)) << "a completed ticket stays complete until released";
    // Release is what makes the ticket idle again and sets its status back to 0, so the status has
    // to be read beforehand.
    runTime_.releaseTicket(w);
    EXPECT_TRUE(w->isIdle());
    EXPECT_EQ(w->status(), 0);

    Imbra::FileIOTicket* r = runTime_.readAsync(in.data(), in.size(), 4096, id);
    EXPECT_TRUE(r->wait(1000));
    EXPECT_EQ(r->status(), 1);
    runTime_.releaseTicket(r);
    EXPECT_EQ(in, out);
    // The call returns the new size. It works in both directions: the file grows to 1,048,576
    // bytes and is then cut to 10.
    EXPECT_EQ(runTime_.setFileSize(id, 1 << 20), 1 << 20);
    EXPECT_EQ(runTime_.setFileSize(id, 10), 10);
}

TEST_F(RunTimeTest, FailedTransfersAnswerAnIdleTicketWithStatusZero)
{
    touch(path("short"), "0123456789");
    const FileSpecifier shortFile = spec(path("short"));
    const int readOnly = runTime_.openFileForRead(&shortFile);
    ASSERT_GT(readOnly, 0);
    char buffer[64];
    struct Case { const char* what; Imbra::FileIOTicket* ticket; };
    // All five transfers are started by this initialiser, before the first ticket is looked at.
    // The file holds 10 bytes, so asking for 20 runs past its end; a partial read counts as a
    // failure.
    const Case cases[] = {
        {"read of an unknown identifier", runTime_.readAsync(buffer, 8, 0, 99)},
        {"write of an unknown identifier", runTime_.writeAsync(buffer, 8, 0, 99)},
        {"read past the end of the file", runTime_.readAsync(buffer, 20, 0, readOnly)},
        {"write to a file open for reading", runTime_.writeAsync(buffer, 8, 0, readOnly)},
        {"negative offset", runTime_.readAsync(buffer, 4, -5, readOnly)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.ticket, nullptr) << c.what;
        EXPECT_TRUE(c.ticket->isIdle()) << c.what;
        EXPECT_EQ(c.ticket->status(), 0) << c.what;
        const auto start = std::chrono::steady_clock::now();
        // Waiting on an idle ticket has to return false promptly. It must not block for a
        // completion that will not come.
        EXPECT_FALSE(c.ticket->wait()) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
        runTime_.releaseTicket(c.ticket); // harmless
    }
    // The exact end of the file reads fine.
    Imbra::FileIOTicket* ok = runTime_.readAsync(buffer, 10, 0, readOnly);
    EXPECT_TRUE(ok->wait());
    runTime_.releaseTicket(ok);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // An identifier that was not issued gives -1, as with the calls that open files.
    EXPECT_EQ(runTime_.setFileSize(1234, 10), -1);
}

TEST_F(RunTimeTest, ACallerWaitingForATicketIsWokenByARelease)
{
    touch(path("f"), std::string(16, 'x'));
    const FileSpecifier f = spec(path("f"));
    const int id = runTime_.openFileForRead(&f);
    char buffer[16];
    std::vector<Imbra::FileIOTicket*> held;
    // Takes every slot and releases none. The reads may well finish at once, but their tickets
    // still count as in use.
    for (int i = 0; i < Imbra::PosixRunTime::ticketCount; ++i) {
        held.push_back(runTime_.readAsync(buffer, 1, 0, id));
        ASSERT_FALSE(held.back()->isIdle()) << i;
    }
    std::atomic<bool> done{false};
    std::atomic<int> status{-1};
    std::thread waiter([&] {
        // This blocks inside readAsync, not in wait, until a slot is free. The target starts at
        // byte 8 so that it stays clear of byte 0, which the held reads write.
        Imbra::FileIOTicket* t = runTime_.readAsync(buffer + 8, 4, 0, id);
        status = t->wait() ? 1 : 0;
        runTime_.releaseTicket(t);
        done = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done.load()) << "every slot is held";
    // One release is enough to let the waiting thread go on. The ticket is also taken off the
    // list, so that the loop at the end does not release it a second time.
    runTime_.releaseTicket(held.back());
    held.pop_back();
    waiter.join();
    EXPECT_EQ(status.load(), 1);
    for (auto* t : held)
        runTime_.releaseTicket(t);
}

TEST_F(RunTimeTest, WaitingForATicketEndsAtTheLimit)
{
    // The constructor argument limits how long a caller waits for a free slot.
    Imbra::PosixRunTime impatient(50);
    touch(path("f"), "abcd");
    const FileSpecifier f = spec(path("f"));
    const int id = impatient.openFileForRead(&f);
    char buffer[4];
    std::vector<Imbra::FileIOTicket*> held;
    for (int i = 0; i < Imbra::PosixRunTime::ticketCount; ++i)
        held.push_back(impatient.readAsync(buffer, 1, 0, id));
    // This same thread holds all the slots, so nobody could release one and without the limit the
    // call would not return. The result looks like that of a failed transfer: idle, with status 0.
    Imbra::FileIOTicket* late = impatient.readAsync(buffer, 1, 0, id);
    EXPECT_TRUE(late->isIdle());
    EXPECT_EQ(late->status(), 0);
    for (auto* t : held)
        impatient.releaseTicket(t);
    // Running into the limit does no lasting harm: once the slots are released, the next transfer
    // works normally.
    Imbra::FileIOTicket* again = impatient.readAsync(buffer, 1, 0, id);
    EXPECT_TRUE(again->wait());
    impatient.releaseTicket(again);
}

TEST_F(RunTimeTest, ConcurrentTransfersOnOneFileKeepTheirBytes)
{
    const FileSpecifier temp = spec(path("c"));
    const int id = runTime_.createTemporaryFile(&temp);
    constexpr int threads = 8, blocks = 50, bytes = 8192;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<unsigned char> out(bytes), in(bytes);
            for (int b = 0; b < blocks; ++b) {
                // Blocks are numbered t * 50 + b, so every write has its own region: thread 2 with
                // b = 3 uses block 103 at offset 843,776. memset keeps the low byte of the number,
                // so block 300 is filled with 44, and neighbouring blocks still differ.
                std::memset(out.data(), t * blocks + b, bytes);
                const std::int64_t at = std::int64_t(t * blocks + b) * bytes;
                Imbra::FileIOTicket* w = runTime_.writeAsync(out.data(), bytes, at, id);
                if (!w->wait())
                    ++mismatches;
                runTime_.releaseTicket(w);
                Imbra::FileIOTicket* r = runTime_.readAsync(in.data(), bytes, at, id);
                // wait comes first in the condition, since the contents of in may be compared only
                // after the read has completed.
                if (!r->wait() || in != out)
                    ++mismatches;
                runTime_.releaseTicket(r);
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(RunTimeTest, FreeDiskSpaceOfAFileNotYetCreatedIsItsFoldersVolume)
{
    struct statvfs volume{};
    ASSERT_EQ(statvfs(dir_.c_str(), &volume), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so the product is
    // in bytes.
    const double expected = double(volume.f_bavail) * double(volume.f_frsize);
    const double measured = double(runTime_.freeDiskSpace(Imbra::utf16Buffer(path("not-there"))));
    // Other processes may write to the volume between the two measurements, so 5 percent plus 100
    // MB of difference is accepted.
    EXPECT_NEAR(measured, expected, expected * 0.05 + 1e8);
    EXPECT_GT(runTime_.freeDiskSpace(Imbra::utf16Buffer(dir_)), 0);

    struct Case { long type; std::int64_t freeBytes, usable; };
    // For FAT the result is the smaller of the free space and 4,294,967,294, which is 2^32 - 2.
    // The last case lies below that limit and passes through unchanged.
    const Case cases[] = {
        {0xEF53, 10'000'000'000ll, 10'000'000'000ll},  // ext4: unchanged
        {0x4d44, 10'000'000'000ll, 4'294'967'294ll},   // FAT: one file stays below 4 GB
        {0x4d44, 1'000'000ll, 1'000'000ll},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Imbra::PosixRunTime::usableFreeSpace(c.type, c.freeBytes), c.usable);
}

TEST(RunTime, StringConversionByTarget)
{
    Imbra::PosixRunTime runTime;
    // The text mixes characters of one, two and three bytes in UTF-8: 9 bytes in all. With the
    // terminating zero that makes the length of 10 expected below.
    const StringBuffer utf16 = Imbra::utf16Buffer("K\xC3\xB6ln/\xE2\x82\xAC");
    StringBuffer utf8;
    runTime.convertString(utf16, utf8, StringBuffer::Utf8Text);
    EXPECT_EQ(utf8.characterType(), StringBuffer::Utf8Text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf8.data())), "K\xC3\xB6ln/\xE2\x82\xAC");
    EXPECT_EQ(utf8.length(), 10);
    StringBuffer back;
    runTime.convertString(utf8, back, StringBuffer::Utf16Text);
    EXPECT_TRUE(back == utf16);

    // A request for AnsiText yields a buffer marked MultibyteText. Its length of 4 again includes
    // the terminator.
    StringBuffer ansi;
    runTime.convertString(Imbra::utf16Buffer("abc"), ansi, StringBuffer::AnsiText);
    EXPECT_EQ(ansi.characterType(), StringBuffer::MultibyteText);
    EXPECT_EQ(ansi.length(), 4);

    const StringBuffer empty;
    // The target starts with text in it, so a length of 0 shows that converting an empty buffer
    // clears the old content and does not even leave a terminator.
    StringBuffer copy = utf8;
    runTime.convertString(empty, copy, StringBuffer::Utf8Text);
    EXPECT_EQ(copy.length(), 0);

    // WideText is not handled as a target: the output keeps what it held before, so callers cannot
    // rely on it being cleared.
    StringBuffer untouched = utf8;
    runTime.convertString(utf16, untouched, StringBuffer::WideText);
    EXPECT_TRUE(untouched == utf8);

    // UTF-16 input is passed on with the same content and UTF-8 input is converted, so callers
    // need not check the type first.
    StringBuffer same;
    runTime.toUtf16(utf16, same);
    EXPECT_TRUE(same == utf16);
    runTime.toUtf16(utf8, same);
    EXPECT_TRUE(same == utf16);
    EXPECT_EQ(runTime.multibyteLength("abc"), 4);
}

TEST(RunTime, LoggingFlagNeedsExactlyOne)
{
    Imbra::PosixRunTime runTime;
    struct Case { const char* value; bool enabled; };
    const std::string tooLong(257, '1');
    // Only the exact text 1 switches logging on; a leading zero or a trailing blank is enough to
    // leave it off. The long value consists of 257 ones, and the null pointer stands for a
    // variable that is not set.
    const Case cases[] = {{"1", true}, {"01", false}, {"1 ", false}, {"", false}, {nullptr, false}, {tooLong.c_str(), false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("IMBRALOGGING", c.value, 1);
        else
            unsetenv("IMBRALOGGING");
        EXPECT_EQ(runTime.isLoggingEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
    }
    // The environment is shared by the whole process, so the variable is removed for the tests
    // that follow.
    unsetenv("IMBRALOGGING");
}

TEST(RunTimeDeathTest, AssertionReportsAbortWithTheExpression)
{
    Imbra::PosixRunTime runTime;
    // The statement runs in a child process, which must die after writing the file, line and
    // expression to standard error. The text is a regular expression, where .* spans whatever
    // stands between the two parts.
    EXPECT_DEATH(runTime.reportAssertion("tiles > 0", "TiledImage.cpp", 42), "TiledImage.cpp:42.*tiles > 0");
}

TEST(RunTime, FactoriesAndAllocators)
{
    std::unique_ptr<Imbra::RunTimeInterface> runTime(Imbra::newPosixRunTime());
    ASSERT_NE(runTime, nullptr);
    EXPECT_DOUBLE_EQ(runTime->hypot(3, 4), 5);
    // The objects made by the factories belong to the caller, hence the unique_ptr. They are
    // declared after the run time and so are destroyed before it.
    std::unique_ptr<Imbra::TileHeap> heap(runTime->createTileHeap(16, 10));
    EXPECT_EQ(heap->totalBlocks(), 10u);
    std::unique_ptr<Light_Mutex> mutex(runTime->createMutex());
    mutex->lock();
    mutex->unlock();
    std::unique_ptr<Imbra::Event> event(runTime->createEvent());
    // A new event starts out unset, so a poll answers false.
    EXPECT_FALSE(event->wait(0));
    std::unique_ptr<Imbra::ReadManyWriteOneLock> rw(runTime->createReadWriteLock());
    EXPECT_TRUE(rw->writeLock());
    rw->writeUnlock();
    // Both amounts come back through reference parameters. Just their relation can be checked, as
    // the values depend on the machine.
    std::uint32_t total = 0, available = 0;
    EXPECT_TRUE(runTime->memoryStatus(total, available));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    // Unlike the objects above, the allocators stay with the run time, so the test does not delete
    // them. The fixed block allocator below is made by a create call and is owned here.
    EXPECT_EQ(runTime->objectAllocator()->granularity(), 1u);
    EXPECT_NE(runTime->largeAllocator(), nullptr);
    std::unique_ptr<Imbra::FixedBlockAllocatorInterface> records(runTime->fixedBlockHeapCreator()->createAllocator(32, 50));
    EXPECT_EQ(records->blockSize(), 32u);
}

} // namespace
