/*
 * Exercises the temporary paging manager and the memory it grants to jobs, using page files in a
 * scratch folder. The fixture builds a manager on a run time that can fail a chosen transfer, and
 * page contents are derived from set, row and column so that a misplaced page shows up as wrong
 * bytes. Page tests create a page file, then a page set, then write and read through the manager.
 * Job tests register jobs, request memory and compare the granted units, some of them across
 * threads. The read-ahead tests combine both, passing a job's own memory to the page calls.
 */
#include "imbra/core/JobManager.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/core/PosixRunTime.h"
#include "imbra/core/TextConversion.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Imbra::PageIdentifier;
using Imbra::TemporaryPagingAndJobManager;

// A run time whose transfers can be made to fail.
class FaultyRunTime : public Imbra::PosixRunTime {
public:
    // Each counter holds the number of transfers still to pass before one fails. The test uses the
    // value before the decrement: 0 fails the next transfer, 2 lets two through and fails the
    // third. The counter is then at -1 and counts on downwards, so later transfers pass until a
    // test sets it again.
    std::atomic<int> failReadsAfter{-1}, failWritesAfter{-1};
    Imbra::FileIOTicket* readAsync(void* buffer, std::size_t bytes, std::int64_t offset, int file) override
    {
        // The failure is made by handing the base class -7, which is no valid descriptor, so the
        // error travels the same path as one from the system.
        return PosixRunTime::readAsync(buffer, bytes, offset, failReadsAfter-- == 0 ? -7 : file);
    }
    Imbra::FileIOTicket* writeAsync(const void* buffer, std::size_t bytes, std::int64_t offset, int file) override
    {
        return PosixRunTime::writeAsync(buffer, bytes, offset, failWritesAfter-- == 0 ? -7 : file);
    }
};

// A job with a fixed shape: bands_ bands of units_ units, each unitBytes_ long. The manager sizes
// a grant from these answers, and the tests read the result through units() and memory().
class TestJob : public Imbra::Job {
public:
    TestJob(Imbra::JobManager* manager, int unitBytes, int bands, int unitsPerBand, bool reversed = false)
        : Job(manager), unitBytes_(unitBytes), bands_(bands), units_(unitsPerBand), reversed_(reversed)
    {
        // Registration stands in the body because the members are set by then, so a manager that
        // asks for the shape during addJob gets real values.
        manager->addJob(*this);
    }
    int unitBytes() override { return unitBytes_; }
    std::pair<int, int> shape() override { return {bands_, units_}; }
    bool isReversed() override { return reversed_; }
    std::pair<int, int> rowRange() override { return {0, bands_}; }
    // Looks up the current grant on each call. A page transfer can exchange the job's region, so a
    // pointer kept from before readPages or writePages may no longer be the job's memory.
    unsigned char* memory() const { return static_cast<unsigned char*>(currentGrant().memory); }
    int units() const { return currentGrant().units; }

private:
    int unitBytes_, bands_, units_;
    bool reversed_;
};

Imbra::FileSpecifier specifier(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

// The byte every page holds: a function of its page set, row and column.
unsigned char pattern(int set, int row, int column) { return static_cast<unsigned char>(set * 131 + row * 17 + column * 5 + 1); }

// Compares each byte, not just the first, so a page that was transferred in part or shifted is
// noticed.
bool pageHolds(const unsigned char* page, int bytes, unsigned char value)
{
    for (int i = 0; i < bytes; ++i)
        if (page[i] != value)
            return false;
    return true;
}

// Gives each test its own folder, run time and manager. Tests keep their jobs as locals, which end
// before TearDown destroys the manager they are registered with.
class PagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.made());
        dir_ = folder_.path();
        manager_ = std::make_unique<TemporaryPagingAndJobManager>(runTime_);
        // The size is in kilobytes and a block has 16 of them, so this budget is 1024 blocks,
        // ample for tests that don't set their own.
        manager_->setMemorySize(16 * 1024);
    }
    void TearDown() override { manager_.reset(); }
    int addPageFile(std::int64_t size)
    {
        // Stays -1 if the manager refuses the file. The running number in the name keeps several
        // page files of one test apart.
        int index = -1;
        const Imbra::FileSpecifier file = specifier(dir_ + "/pages" + std::to_string(files_++));
        EXPECT_TRUE(manager_->addPageFile(file, size, index));
        return index;
    }
    // Writes every page of the set with its pattern, page by page.
    void fill(PageIdentifier set, int setNumber, int rows, int columns, int bytes)
    {
        std::vector<unsigned char> page(bytes);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                std::memset(page.data(), pattern(setNumber, r, c), bytes);
                manager_->writePage(set, PageIdentifier{r, c}, page.data());
            }
    }
    // Runs the call and returns the code of the paging exception it throws, or -1 if it returns
    // normally. Other exceptions pass through.
    static int pagingCode(const std::function<void()>& call)
    {
        try {
            call();
        } catch (Imbra::TemporaryFilePagingSystemException* e) {
            // The exception is thrown as a pointer and the catcher owns it, so the code is copied
            // out before the object is deleted.
            const int code = e->code();
            delete e;
            return code;
        }
        return -1;
    }

    lumora_test::ScratchFolder folder_{"paging-test"};
    std::string dir_;
    int files_ = 0;
    FaultyRunTime runTime_;
    // Declared last and therefore destroyed first, because the manager works through runTime_ and
    // has files in folder_.
    std::unique_ptr<TemporaryPagingAndJobManager> manager_;
};

TEST_F(PagingTest, MemorySizeIsCountedInWholeBlocks)
{
    // Each pair is the size asked for and the size kept, in kilobytes. 100 holds six whole blocks
    // of 16, so 96 remain and the call returns 6; 47 gives 2 blocks, or 32.
    const std::pair<int, std::int64_t> cases[] = {{1600, 1600}, {100, 96}, {16, 16}, {47, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager_->setMemorySize(c.first), c.second / 16);
        EXPECT_EQ(manager_->memorySize(), c.second) << c.first;
    }
    EXPECT_GT(manager_->setMemorySize(0), 0) << "0 selects the machine's default budget";
}

TEST_F(PagingTest, PageFileExtentsAreFirstFitAndMergeBackIntoOneWholeFile)
{
    const Imbra::FileSpecifier file = specifier(dir_ + "/extents");
    Imbra::TemporaryPageFile pages(runTime_, file, 300);
    ASSERT_TRUE(pages.hasFile());
    // Three extents of 100 fill the 300 bytes exactly, leaving no free extent at all, not even an
    // empty one.
    const int a = pages.allocate(100), b = pages.allocate(100), c = pages.allocate(100);
    EXPECT_EQ(pages.offsetOf(a), 0);
    EXPECT_EQ(pages.offsetOf(b), 100);
    EXPECT_EQ(pages.offsetOf(c), 200);
    EXPECT_EQ(pages.allocate(1), -1) << "the file is full";
    EXPECT_TRUE(pages.freeExtents().empty());

    pages.free(a);
    pages.free(c); // after every free extent, touching none
    ASSERT_EQ(pages.freeExtents().size(), 2u);
    // b covers 100 to 200, between the holes at 0 and 200. Merging with just one neighbour would
    // leave two extents and make a later request for 300 bytes fail.
    pages.free(b); // joins both neighbours
    const auto whole = pages.freeExtents();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].offset, 0);
    EXPECT_EQ(whole[0].length, 300);

    // The last freed slot is reused first; a hole is filled first fit.
    const int x = pages.allocate(50);
    EXPECT_EQ(x, b);
    // Takes the remaining bytes 50 to 300. Freeing x then opens a hole at 0 that is the sole room
    // for the 30 bytes below, while y keeps its offset.
    const int y = pages.allocate(250);
    pages.free(x);
    EXPECT_EQ(pages.offsetOf(pages.allocate(30)), 0);
    EXPECT_EQ(pages.offsetOf(y), 50);
}

TEST_F(PagingTest, APageFileLargerThanItsVolumeOffersNoRoom)
{
    const std::int64_t free = runTime_.freeDiskSpace(Imbra::utf16Buffer(dir_));
    const Imbra::FileSpecifier file = specifier(dir_ + "/huge");
    // The added terabyte keeps the size too large even on a volume that reports no free space.
    Imbra::TemporaryPageFile pages(runTime_, file, free * 4 + (std::int64_t(1) << 40));
    EXPECT_FALSE(pages.hasFile());
    EXPECT_EQ(pages.allocate(16), -1);
}

TEST_F(PagingTest, PagesRoundTripAndUnwrittenRowsAreNotRead)
{
    addPageFile(1 << 24);
    const int bytes = 1000;
    const PageIdentifier set = manager_->createPageSet(4, 6, bytes);
    ASSERT_FALSE(manager_->isInvalid(set));
    fill(set, 1, 3, 6, bytes); // row 3 stays unwritten

    // 0xEE marks untouched bytes. Set 1's patterns run from 132 to 191 here, so the marker, 238,
    // can't be mistaken for page data.
    std::vector<unsigned char> page(bytes, 0xEE);
    manager_->readPage(set, PageIdentifier{3, 2}, page.data());
    EXPECT_TRUE(pageHolds(page.data(), bytes, 0xEE)) << "nothing is read from a row never written";
    manager_->readPage(set, PageIdentifier{2, 5}, page.data());
    EXPECT_TRUE(pageHolds(page.data(), bytes, pattern(1, 2, 5)));

    // Several runs in one request: (0,1..3), (2,0), (1,4..5), (0,0).
    const std::vector<PageIdentifier> request = {{0, 1}, {0, 2}, {0, 3}, {2, 0}, {1, 4}, {1, 5}, {0, 0}};
    std::vector<unsigned char> buffer(request.size() * bytes);
    manager_->readPages(set, int(request.size()), request.data(), buffer.data());
    // Page i of the buffer belongs to entry i of the request, however the entries were grouped
    // into runs.
    for (std::size_t i = 0; i < request.size(); ++i)
        EXPECT_TRUE(pageHolds(&buffer[i * bytes], bytes, pattern(1, request[i].first, request[i].second))) << i;

    // A run in a row never written ends the request there.
    const std::vector<PageIdentifier> stopping = {{1, 0}, {3, 0}, {2, 1}};
    std::vector<unsigned char> partial(3 * bytes, 0xEE);
    manager_->readPages(set, 3, stopping.data(), partial.data());
    EXPECT_TRUE(pageHolds(&partial[0], bytes, pattern(1, 1, 0)));
    // Page (2,1) is stored, yet its place stays untouched too, because the request ended at (3,0)
    // before reaching it.
    EXPECT_TRUE(pageHolds(&partial[bytes], 2 * bytes, 0xEE));

    // Many short runs: more than the tickets kept in flight at once.
    std::vector<PageIdentifier> scattered;
    // Neighbouring entries lie in different rows, so none join and the request makes 250 runs of
    // one page. Since k * 7 leaves the same remainder by 6 as k, just six distinct pages occur:
    // (0,0), (1,1), (2,2), (0,3), (1,4) and (2,5).
    for (int k = 0; k < 250; ++k)
        scattered.push_back(PageIdentifier{k % 3, (k * 7) % 6});
    std::vector<unsigned char> many(scattered.size() * bytes);
    manager_->readPages(set, int(scattered.size()), scattered.data(), many.data());
    for (std::size_t i = 0; i < scattered.size(); ++i)
        ASSERT_TRUE(pageHolds(&many[i * bytes], bytes, pattern(1, scattered[i].first, scattered[i].second))) << i;

    // Writing several runs at once, then reading them back one by one.
    std::vector<unsigned char> rewrite(scattered.size() * bytes);
    // The same page occurs many times in the request, but its bytes depend on row and column
    // alone, so the order in which the duplicate writes finish doesn't matter.
    for (std::size_t i = 0; i < scattered.size(); ++i)
        std::memset(&rewrite[i * bytes], pattern(2, scattered[i].first, scattered[i].second), bytes);
    manager_->writePages(set, scattered.data(), int(scattered.size()), rewrite.data());
    manager_->readPage(set, PageIdentifier{1, 4}, page.data());
    EXPECT_TRUE(pageHolds(page.data(), bytes, pattern(2, 1, 4)));
    manager_->readPage(set, PageIdentifier{1, 5}, page.data());
    EXPECT_TRUE(pageHolds(page.data(), bytes, pattern(1, 1, 5))) << "(1,5) was not in the request";
}

TEST_F(PagingTest, ReleasedPageSetsFreeTheirExtentsAndAreReused)
{
    addPageFile(1 << 20);
    const PageIdentifier first = manager_->createPageSet(2, 3, 512);
    const PageIdentifier second = manager_->createPageSet(1, 1, 64);
    EXPECT_EQ(first.first, 0);
    EXPECT_EQ(second.first, 1);
    // References are counted per page and keep the row's extent and the set alive. Each of the six
    // pages gets one here, to be given back by one releasePage further down.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(manager_->addPageReference(first, r, c), (PageIdentifier{r, c}));
    EXPECT_TRUE(manager_->isInvalid(manager_->addPageReference(first, 2, 0)));
    fill(first, 3, 2, 3, 512);
    EXPECT_TRUE(manager_->isRowStored(first, 0));
    auto freeSpace = [&] { return manager_->pageFile(0)->freeExtents(); };
    EXPECT_EQ(freeSpace().size(), 1u);
    // Two rows of 3 * 512 bytes occupy the first 3072 bytes, so the free extent starts there. The
    // second set has no written row and takes no space.
    EXPECT_EQ(freeSpace()[0].offset, 2 * 3 * 512);

    for (int c = 0; c < 3; ++c)
        manager_->releasePage(first, PageIdentifier{0, c});
    EXPECT_FALSE(manager_->isRowStored(first, 0)) << "row 0 has no references left";
    EXPECT_TRUE(manager_->isRowStored(first, 1));
    // Giving back the last references frees row 1's extent and, with it, the entry of the set,
    // which the next createPageSet takes although entry 1 is still in use.
    for (int c = 0; c < 3; ++c)
        manager_->releasePage(first, PageIdentifier{1, c});
    ASSERT_EQ(freeSpace().size(), 1u);
    EXPECT_EQ(freeSpace()[0].offset, 0);
    EXPECT_EQ(freeSpace()[0].length, 1 << 20) << "the whole file is free again";
    manager_->releasePage(first, PageIdentifier{1, 0}); // on a free entry: nothing
    manager_->releasePage(manager_->invalidPage(), PageIdentifier{0, 0});

    EXPECT_EQ(manager_->createPageSet(5, 5, 100).first, 0) << "the freed entry is reused";
    EXPECT_TRUE(manager_->isInvalid(manager_->createPageSet(0, 5, 100)));
    EXPECT_TRUE(manager_->isInvalid(manager_->createPageSet(5, 5, -1)));
    EXPECT_TRUE(manager_->isInvalid(PageIdentifier{-1, -1}));
    // A single -1 doesn't make an identifier invalid; the invalid one has -1 in both parts.
    EXPECT_FALSE(manager_->isInvalid(PageIdentifier{7, -1}));
    EXPECT_FALSE(manager_->isInvalid(PageIdentifier{-1, 0}));
}

TEST_F(PagingTest, WideRowsAndOffsetsBeyondFourGigabytesStayExact)
{
    // 70,000 columns do not fit 16 bits; rows of 1.1 GB put the later rows'
    // extents beyond 4 GB in the (sparse) page file.
    const int columns = 70000, bytes = 16384, rows = 5;
    // Widened before multiplying: a row has 1,146,880,000 bytes, which fits an int, but five rows
    // need 5,734,400,000, which doesn't.
    const std::int64_t rowBytes = std::int64_t(columns) * bytes;
    const std::int64_t needed = rowBytes * rows;
    if (runTime_.freeDiskSpace(Imbra::utf16Buffer(dir_)) < needed + (std::int64_t(1) << 30))
        GTEST_SKIP() << "the volume cannot hold a page file of " << needed << " bytes";
    addPageFile(needed);
    const PageIdentifier set = manager_->createPageSet(rows, columns, bytes);
    std::vector<unsigned char> page(bytes);
    for (int r = 0; r < rows; ++r) {
        std::memset(page.data(), pattern(4, r, columns - 1), bytes);
        manager_->writePage(set, PageIdentifier{r, columns - 1}, page.data());
        // Column 65536 cut to 16 bits would become column 0. The check that column 0 reads as
        // zeros would then find this pattern instead.
        std::memset(page.data(), pattern(4, r, 65536), bytes);
        manager_->writePage(set, PageIdentifier{r, 65536}, page.data());
    }
    for (int r = rows - 1; r >= 0; --r) {
        manager_->readPage(set, PageIdentifier{r, columns - 1}, page.data());
        EXPECT_TRUE(pageHolds(page.data(), bytes, pattern(4, r, columns - 1))) << r;
        manager_->readPage(set, PageIdentifier{r, 65536}, page.data());
        EXPECT_TRUE(pageHolds(page.data(), bytes, pattern(4, r, 65536))) << r;
        manager_->readPage(set, PageIdentifier{r, 0}, page.data());
        // This differs from a row that was never written, where the caller's buffer is left alone:
        // row r has an extent, so the bytes are read from the file and a gap in it gives zeros.
        EXPECT_TRUE(pageHolds(page.data(), bytes, 0)) << "an unwritten page of a stored row reads as zeros";
    }
    // 2,400,000,000 is more than a 32-bit int can hold, so page counts and indexes must be
    // computed wider. Nothing is written to this set, so it needs no room in the page file.
    const PageIdentifier big = manager_->createPageSet(40000, 60000, 1);
    ASSERT_FALSE(manager_->isInvalid(big)) << "2.4 billion pages in one set";
    EXPECT_EQ(manager_->addPageReference(big, 39999, 59999), (PageIdentifier{39999, 59999}));
}

// Answers requests for a further page file with a fixed size and reply, where 0 refuses and 1
// accepts, and records how many bytes were asked for.
class Supplier : public Imbra::PageFileRequestHandlerInterface {
public:
    Supplier(std::string path, std::int64_t size, int answer) : path_(std::move(path)), size_(size), answer_(answer) {}
    int requestPageFile(std::int64_t bytesNeeded, Imbra::FileSpecifier& file, std::int64_t& size) override
    {
        asked.push_back(bytesNeeded);
        // The number of requests so far is part of the name, so a repeated request would get a new
        // file.
        file = specifier(path_ + std::to_string(asked.size()));
        size = size_;
        return answer_;
    }
    std::vector<std::int64_t> asked;

private:
    std::string path_;
    std::int64_t size_;
    int answer_;
};

TEST_F(PagingTest, RowsWithoutRoomAreReportedOrGetAPageFileFromTheHandler)
{
    // A row of two 1000-byte pages takes 2000 bytes as soon as one of its pages is written, so
    // rows 0 and 1 fill this file and row 2 finds no room.
    addPageFile(4000);
    const PageIdentifier set = manager_->createPageSet(3, 2, 1000);
    std::vector<unsigned char> page(1000, 9);
    manager_->writePage(set, PageIdentifier{0, 0}, page.data());
    manager_->writePage(set, PageIdentifier{1, 0}, page.data());
    EXPECT_EQ(pagingCode([&] { manager_->writePage(set, PageIdentifier{2, 0}, page.data()); }), 3);

    Supplier refusing(dir_ + "/never", 1 << 20, 0);
    EXPECT_EQ(manager_->setPageFileRequestHandler(&refusing), nullptr);
    EXPECT_EQ(pagingCode([&] { manager_->writePage(set, PageIdentifier{2, 0}, page.data()); }), 3);
    // Asked once, and for the whole row of 2000 bytes rather than the single page being written.
    EXPECT_EQ(refusing.asked, std::vector<std::int64_t>{2000});

    Supplier tooSmall(dir_ + "/small", 100, 1);
    manager_->setPageFileRequestHandler(&tooSmall);
    EXPECT_EQ(pagingCode([&] { manager_->writePage(set, PageIdentifier{2, 0}, page.data()); }), 3)
        << "a supplied file without room for the row ends the search";

    Supplier giving(dir_ + "/more", 1 << 20, 1);
    EXPECT_EQ(manager_->setPageFileRequestHandler(&giving), &tooSmall);
    std::memset(page.data(), 42, page.size());
    manager_->writePage(set, PageIdentifier{2, 1}, page.data());
    std::vector<unsigned char> back(1000);
    manager_->readPage(set, PageIdentifier{2, 1}, back.data());
    EXPECT_EQ(back, page);
    // The handler is a local that ends before the manager does, so the manager must let go of it
    // here.
    manager_->setPageFileRequestHandler(nullptr);
}

TEST_F(PagingTest, FailedPageTransfersAreReportedNotCountedAsDone)
{
    addPageFile(1 << 22);
    const int bytes = 4096;
    const PageIdentifier set = manager_->createPageSet(4, 4, bytes);
    fill(set, 5, 4, 4, bytes);
    std::vector<unsigned char> buffer(4 * bytes);
    const std::vector<PageIdentifier> band = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    // Three pages in different rows make three runs and so three transfers, whereas band is one
    // run. That lets the fault hit the last transfer after the others have succeeded.
    const std::vector<PageIdentifier> split = {{0, 0}, {2, 1}, {3, 3}};

    struct Case { const char* what; std::atomic<int>* fault; std::function<void()> call; };
    const Case cases[] = {
        {"readPage", &runTime_.failReadsAfter, [&] { manager_->readPage(set, {1, 1}, buffer.data()); }},
        {"writePage", &runTime_.failWritesAfter, [&] { manager_->writePage(set, {1, 1}, buffer.data()); }},
        {"readPages", &runTime_.failReadsAfter, [&] { manager_->readPages(set, 4, band.data(), buffer.data()); }},
        {"readPages, last run", &runTime_.failReadsAfter, [&] { manager_->readPages(set, 3, split.data(), buffer.data()); }},
        {"writePages", &runTime_.failWritesAfter, [&] { manager_->writePages(set, split.data(), 3, buffer.data()); }},
    };
    for (const Case& c : cases) {
        *c.fault = std::string(c.what) == "readPages, last run" ? 2 : 0;
        // Code 2 is expected even when just the last of several transfers failed. The same call is
        // then repeated without the fault, which shows that the failure left nothing behind that
        // blocks later transfers.
        EXPECT_EQ(pagingCode(c.call), 2) << c.what;
        *c.fault = -1;
        EXPECT_EQ(pagingCode(c.call), -1) << c.what << " works again";
    }
}

TEST_F(PagingTest, GrantsShrinkToTheRoomLeft)
{
    struct Case { int blocksFree; int granted; };
    // 10 units per band of one block each: a quarter rounded up with room
    // for 4, a half with room for 6, all ten with room for 12.
    for (Case c : {Case{4, 3}, Case{6, 5}, Case{12, 10}, Case{1, 1}}) {
        manager_->setMemorySize(c.blocksFree * 16);
        // The job lives for one round, so it has left the manager before the next round changes
        // the budget.
        TestJob job(manager_.get(), 16384, 4, 10);
        job.requestMemory();
        EXPECT_EQ(job.units(), c.granted) << c.blocksFree << " blocks free";
        ASSERT_NE(job.memory(), nullptr);
        // Writes the full grant, so that a unit count larger than the memory behind it doesn't go
        // unnoticed.
        std::memset(job.memory(), 1, std::size_t(job.units()) * 16384);
    }
    // Units smaller than a block still get whole blocks: three 5,000-byte
    // units need one block, not zero.
    manager_->setMemorySize(16);
    TestJob small(manager_.get(), 5000, 1, 3);
    small.requestMemory();
    EXPECT_EQ(small.units(), 3);
    std::memset(small.memory(), 2, 15000);
}

TEST_F(PagingTest, AJobHoldingMemoryGrowsWhenRoomAppears)
{
    manager_->setMemorySize(10 * 16);
    TestJob first(manager_.get(), 16384, 4, 8);
    first.requestMemory();
    EXPECT_EQ(first.units(), 8);
    TestJob second(manager_.get(), 16384, 4, 8);
    // The first job took 8 of the 10 blocks, leaving 2. A quarter of 8 units would use up exactly
    // those, and the grant goes one step lower.
    second.requestMemory();
    EXPECT_EQ(second.units(), 1) << "an eighth is the first choice below the 2 units of room";
    second.requestMemory();
    EXPECT_EQ(second.units(), 2) << "grown by the one free block";
    void* before = second.memory();
    second.requestMemory();
    EXPECT_EQ(second.units(), 2);
    EXPECT_EQ(second.memory(), before) << "nothing to add: the same grant again";

    first.releaseMemory(); // only two jobs: it keeps its memory
    EXPECT_EQ(first.units(), 8);
    // Unlike releaseMemory with two jobs, removal gives the 8 blocks back, so the second job can
    // grow from 2 units to its full band.
    manager_->removeJob(first);
    second.requestMemory();
    EXPECT_EQ(second.units(), 8);
    std::memset(second.memory(), 3, 8 * 16384);
}

TEST_F(PagingTest, WithTwoJobsAnEmptyBudgetStillGrantsTwoUnits)
{
    manager_->setMemorySize(4 * 16);
    TestJob holder(manager_.get(), 16384, 4, 4);
    holder.requestMemory();
    EXPECT_EQ(holder.units(), 4);
    TestJob second(manager_.get(), 16384, 4, 4);
    second.requestMemory();
    // No block is free, so these 2 units go beyond the budget: 6 blocks are in use with a size of
    // 4.
    EXPECT_EQ(second.units(), 2);
    std::memset(second.memory(), 4, 2 * 16384);
}

TEST_F(PagingTest, WithThreeJobsAWaiterIsWokenByARemovalOnAnotherThread)
{
    manager_->setMemorySize(4 * 16);
    std::promise<void> removeNow;
    std::promise<void> holding;
    // The holder lives on its own thread because a thread isn't made to wait for memory that it
    // holds itself. The promise holding ensures that the four blocks are taken before the waiter
    // asks.
    std::thread owner([&] {
        TestJob holder(manager_.get(), 16384, 4, 4);
        holder.requestMemory();
        holding.set_value();
        removeNow.get_future().wait();
        // The job leaves its manager as it ends.
    });
    holding.get_future().wait();
    // Asks for no memory; it just brings the number of jobs to three, since with two the request
    // would be granted beyond the budget instead of waiting.
    TestJob idle(manager_.get(), 16384, 4, 4);
    TestJob waiter(manager_.get(), 16384, 4, 4);
    // The request blocks, so it runs on another thread and returns how long it took. The future
    // lets this thread see that it is still waiting.
    auto granted = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        waiter.requestMemory();
        return std::chrono::steady_clock::now() - start;
    });
    EXPECT_EQ(granted.wait_for(200ms), std::future_status::timeout) << "three jobs: it waits";
    removeNow.set_value();
    owner.join();
    EXPECT_LT(granted.get(), 4s) << "woken by the removal, not by the wait limit";
    EXPECT_EQ(waiter.units(), 4);
}

TEST_F(PagingTest, TwoQuickRemovalsStillWakeTheWaiter)
{
    for (int round = 0; round < 20; ++round) {
        manager_->setMemorySize(4 * 16);
        std::promise<void> removeNow, holding;
        std::thread owner([&] {
            // Two units each, so a and b together hold the four blocks. The first removal alone
            // frees two, and the second may come while the waiter is still waking up.
            auto a = std::make_unique<TestJob>(manager_.get(), 16384, 4, 2);
            auto b = std::make_unique<TestJob>(manager_.get(), 16384, 4, 2);
            a->requestMemory();
            b->requestMemory();
            holding.set_value();
            removeNow.get_future().wait();
            a.reset(); // two removals back to back
            b.reset();
        });
        holding.get_future().wait();
        TestJob waiter(manager_.get(), 16384, 4, 4);
        auto granted = std::async(std::launch::async, [&] {
            const auto start = std::chrono::steady_clock::now();
            waiter.requestMemory();
            return std::chrono::steady_clock::now() - start;
        });
        // Pauses of 0, 1 and 2 milliseconds in turn move the removals relative to the start of the
        // wait, so they may come before it, during it or close to its beginning.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        removeNow.set_value();
        owner.join();
        ASSERT_LT(granted.get(), 4s) << "round " << round;
        // How much is free when the waiter looks depends on whether one or both removals are done,
        // so just a minimum is certain.
        EXPECT_GE(waiter.units(), 1);
    }
}

TEST_F(PagingTest, OneThreadHoldingSeveralJobsDoesNotWaitForItself)
{
    manager_->setMemorySize(4 * 16);
    TestJob a(manager_.get(), 16384, 4, 4), b(manager_.get(), 16384, 4, 4), c(manager_.get(), 16384, 4, 4);
    a.requestMemory();
    b.requestMemory();
    const auto start = std::chrono::steady_clock::now();
    // The blocks are held by jobs of this same thread, which couldn't release them while it waited
    // here. The request is therefore granted beyond the budget, as with two jobs.
    c.requestMemory();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(c.units(), 2);
    std::memset(c.memory(), 5, 2 * 16384);
}

TEST_F(PagingTest, ReleasingMemoryWithManyJobsAndLittleRoomFreesIt)
{
    manager_->setMemorySize(6 * 16);
    TestJob a(manager_.get(), 16384, 4, 4), b(manager_.get(), 16384, 4, 2), c(manager_.get(), 16384, 4, 2);
    a.requestMemory();
    b.requestMemory();
    // With three jobs and no block free the release really gives up the 4 blocks, whereas with two
    // jobs the memory is kept. The old grant can still be read, but its blocks may now go to
    // another job.
    a.releaseMemory();
    EXPECT_EQ(a.units(), 4) << "the job's last grant stands until it asks again";
    c.requestMemory();
    EXPECT_EQ(c.units(), 2) << "the released blocks went to c";
    a.requestMemory();
    // Of the 6 blocks b and c hold 2 each.
    EXPECT_EQ(a.units(), 1) << "a quarter of its band fits into the 2 blocks left";
}

// Bands of 4 pages, one unit per page: a job that reads band after band.
class ReadAheadTest : public PagingTest {
protected:
    static constexpr int bytes = 16384, columns = 4, rows = 6;
    void SetUp() override
    {
        PagingTest::SetUp();
        addPageFile(1 << 26);
        set_ = manager_->createPageSet(rows, columns, bytes);
        fill(set_, 6, rows, columns, bytes);
    }
    std::vector<PageIdentifier> band(int row) const
    {
        std::vector<PageIdentifier> pages;
        for (int c = 0; c < columns; ++c)
            pages.push_back(PageIdentifier{row, c});
        return pages;
    }
    // Reads the band into the job's memory and checks what the job holds.
    void readBand(TestJob& job, int row)
    {
        const auto pages = band(row);
        // The argument is the memory the job holds before the call. A read-ahead hit exchanges
        // regions, so the check below asks the job for its memory again instead of reusing that
        // pointer.
        manager_->readPages(set_, columns, pages.data(), job.memory());
        for (int c = 0; c < columns; ++c)
            ASSERT_TRUE(pageHolds(job.memory() + c * bytes, bytes, pattern(6, row, c))) << row << "," << c;
    }
    PageIdentifier set_;
};

TEST_F(ReadAheadTest, SequentialBandsAreDeliveredByExchangingRegions)
{
    for (bool reversed : {false, true}) {
        TestJob job(manager_.get(), bytes, rows, columns, reversed);
        job.requestMemory();
        ASSERT_EQ(job.units(), columns);
        std::vector<void*> memories;
        for (int k = 0; k < rows; ++k) {
            readBand(job, reversed ? rows - 1 - k : k);
            memories.push_back(job.memory());
        }
        EXPECT_NE(memories[1], memories[0]) << "the second band came from the read-ahead region";
        // The job starts in one region while band 1 is read into the other. After the exchange the
        // first region is free to receive band 2, so the third delivery is back where the first
        // was.
        EXPECT_EQ(memories[2], memories[0]) << "and the regions alternate";
    }
}

TEST_F(ReadAheadTest, JobsOfTwoBandsNeverReadAhead)
{
    TestJob job(manager_.get(), bytes, 2, columns);
    job.requestMemory();
    // An unchanged address shows that no region was exchanged. The four rows run on in sequence,
    // so it is the job's shape of two bands that keeps read-ahead off.
    void* memory = job.memory();
    for (int row : {0, 1, 2, 3})
        readBand(job, row);
    EXPECT_EQ(job.memory(), memory);
}

TEST_F(ReadAheadTest, OutOfOrderBandsAndShortRunsStillReadTheRightPages)
{
    TestJob job(manager_.get(), bytes, rows, columns);
    job.requestMemory();
    // Mixes steps to the next band with a jump ahead, a step back and a skip, so a band read ahead
    // is sometimes not the one asked for next. Such a region must not be delivered in place of the
    // right pages.
    for (int row : {0, 1, 4, 2, 3, 5, 0})
        readBand(job, row);
    // Half a band, starting at column 1: the pages must land at the start of the job's memory, not
    // at their columns' places.
    const std::vector<PageIdentifier> part = {{3, 1}, {3, 2}};
    manager_->readPages(set_, 2, part.data(), job.memory());
    EXPECT_TRUE(pageHolds(job.memory(), bytes, pattern(6, 3, 1)));
    EXPECT_TRUE(pageHolds(job.memory() + bytes, bytes, pattern(6, 3, 2)));
}

TEST_F(ReadAheadTest, AHitWhileTheJobHoldsItsWriteBehindRegionDeliversThePages)
{
    TestJob job(manager_.get(), bytes, rows, columns);
    job.requestMemory();
    readBand(job, 0); // arms the read-ahead of band 1
    // Writing band 5 from the job's memory hands the job its write-behind region.
    void* before = job.memory();
    for (int c = 0; c < columns; ++c)
        std::memset(job.memory() + c * bytes, pattern(7, 5, c), bytes);
    const auto five = band(5);
    manager_->writePages(set_, five.data(), columns, job.memory());
    EXPECT_NE(job.memory(), before) << "write-behind gave the job its spare";
    // Clears the new region so that band 1 can't be found there by chance; the patterns expected
    // for it are not zero.
    std::memset(job.memory(), 0, std::size_t(columns) * bytes);
    readBand(job, 1); // the read-ahead hit must land in the memory the job now holds
    readBand(job, 2);

    std::vector<unsigned char> page(bytes);
    // Reads into a separate buffer to look at the file's contents. The value is 250 for the new
    // data and 119 for what SetUp wrote, so an old page would be noticed.
    manager_->readPage(set_, PageIdentifier{5, 3}, page.data());
    EXPECT_TRUE(pageHolds(page.data(), bytes, pattern(7, 5, 3))) << "the write-behind reached the file";
}

TEST_F(ReadAheadTest, AFailedReadAheadIsReadAgainOrReported)
{
    TestJob job(manager_.get(), bytes, rows, columns);
    job.requestMemory();
    // Band 0 is a single run and uses up the one transfer that passes; the read-ahead of band 1 is
    // the next to start and fails. That error isn't reported at once but shows when band 1 is
    // wanted.
    runTime_.failReadsAfter = 1; // the band reads, its read-ahead fails
    readBand(job, 0);
    readBand(job, 1); // read the ordinary way
    // The next read fails. Code 2 below thus requires that band 2 is still read during the call
    // and wasn't already waiting in a read-ahead region.
    runTime_.failReadsAfter = 0;
    const auto pages = band(2);
    EXPECT_EQ(pagingCode([&] { manager_->readPages(set_, columns, pages.data(), job.memory()); }), 2);
    runTime_.failReadsAfter = -1;
}

TEST_F(ReadAheadTest, AFailedWriteBehindIsReportedAndTheJobKeepsItsPages)
{
    TestJob job(manager_.get(), bytes, rows, columns);
    job.requestMemory();
    void* before = job.memory();
    std::memset(job.memory(), 77, std::size_t(columns) * bytes);
    runTime_.failWritesAfter = 0;
    const auto pages = band(3);
    EXPECT_EQ(pagingCode([&] { manager_->writePages(set_, pages.data(), columns, job.memory()); }), 2);
    runTime_.failWritesAfter = -1;
    // Regions are exchanged on a successful write-behind, not on a failed one, so the job still
    // has its pages and could write them again.
    EXPECT_EQ(job.memory(), before);
    EXPECT_TRUE(pageHolds(job.memory(), columns * bytes, 77));
}

} // namespace
