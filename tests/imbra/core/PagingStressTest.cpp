/*
 * Stresses the paging manager with six threads that write page sets, read them back and compare
 * every byte with a pattern that can be computed again at any time. Each thread describes its
 * needs through a job, asks for memory band by band and moves the pages in runs as long as the
 * grant allows. A transfer may swap the job's memory region for another, so the address is fetched
 * anew after each one. At the end the test demands that short grants and swaps really happened and
 * that the page file is entirely free again.
 */
#include "imbra/core/JobManager.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/core/PosixRunTime.h"
#include "imbra/core/TextConversion.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Imbra::PageIdentifier;

// Describes a grid of bands and units to the manager, which asks for it through the overridden
// methods. The values are fixed at construction.
class BandJob : public Imbra::Job {
public:
    BandJob(Imbra::JobManager* manager, int unitBytes, int bands, int unitsPerBand, bool reversed)
        : Job(manager), unitBytes_(unitBytes), bands_(bands), units_(unitsPerBand), reversed_(reversed)
    {
        // Registration comes in the constructor body, when the fields are already set, so the
        // overrides give real values even if the manager calls them at once.
        manager->addJob(*this);
    }
    int unitBytes() override { return unitBytes_; }
    std::pair<int, int> shape() override { return {bands_, units_}; }
    bool isReversed() override { return reversed_; }
    std::pair<int, int> rowRange() override { return {0, bands_}; }
    // Reads the current grant on each call. Do not keep the result across readPages or writePages,
    // since these may give the job a different region.
    unsigned char* memory() const { return static_cast<unsigned char*>(currentGrant().memory); }

private:
    int unitBytes_, bands_, units_;
    bool reversed_;
};

// A page set takes 10 * 12 * 16384 = 1,966,080 bytes, so a single one already exceeds the 1 MB
// budget.
constexpr int pageBytes = 16384; // one tile-heap block per page
constexpr int rows = 10, columns = 12;

// What page (row, column) of a thread's page set holds in one round.
void expectedPage(int thread, int round, int row, int column, unsigned char* page)
{
    // Within one page set the seeds all differ: row 1, column 2 adds 131 + 34 = 165, a sum no
    // other page of the set reaches. Unsigned arithmetic lets the products below wrap without
    // undefined behaviour.
    const unsigned seed = unsigned(thread * 7919 + round * 104729 + row * 131 + column * 17);
    for (int i = 0; i < pageBytes; ++i)
        page[i] = static_cast<unsigned char>((seed + unsigned(i) * 2654435761u) >> 13);
}

// Each thread writes its page sets band by band through a writing job and
// reads them back through a reading job, in runs as long as the grants
// allow. The budget of 1 MB holds far fewer than the units all jobs want,
// so grants are short, jobs wait for one another, and read-ahead and
// write-behind exchange regions on the way.
TEST(PagingStress, ConcurrentJobsReadBackExactlyWhatTheyWrote)
{
    lumora_test::ScratchFolder folder("paging-stress");
    ASSERT_TRUE(folder.made());
    const std::string dir = folder.path();
    Imbra::PosixRunTime runTime;
    {
        // Destroyed at the end of the inner block, while the run time it was given and the folder
        // with its page file still exist.
        Imbra::TemporaryPagingAndJobManager manager(runTime);
        int index = -1;
        ASSERT_TRUE(manager.addPageFile(
            Imbra::FileSpecifier(Imbra::utf16Buffer(std::string(dir) + "/pages"), Imbra::FileSpecifier::FilePath),
            std::int64_t(256) << 20, index));
        manager.setMemorySize(1024);

        constexpr int threads = 6, rounds = 3;
        std::atomic<int> mismatches{0}, failures{0}, shortGrants{0}, exchanges{0}, arrived{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::vector<unsigned char> expected(pageBytes);
                for (int round = 0; round < rounds; ++round) {
                    // Every round starts together, so the jobs compete for memory.
                    ++arrived;
                    // A barrier: in round 1 each thread waits until 6 * 2 = 12 arrivals are
                    // counted. The try block lies inside the round, so a thread whose round threw
                    // an IMBRAException still arrives for the next one and the others do not hang.
                    while (arrived.load() < threads * (round + 1))
                        std::this_thread::yield();
                    try {
                        const PageIdentifier set = manager.createPageSet(rows, columns, pageBytes);
                        // Every page gets one reference here, and the releasePage loop at the end
                        // of the round gives it back.
                        for (int r = 0; r < rows; ++r)
                            for (int c = 0; c < columns; ++c)
                                manager.addPageReference(set, r, c);

                        auto writer = std::make_unique<BandJob>(&manager, pageBytes, rows, columns, false);
                        for (int r = 0; r < rows; ++r) {
                            // The grant may be shorter than a band. With 5 units the 12 columns
                            // are handled as runs of 5, 5 and 2.
                            const int units = writer->requestMemory().units;
                            if (units < columns)
                                ++shortGrants;
                            for (int c0 = 0; c0 < columns; c0 += units) {
                                const int length = std::min(units, columns - c0);
                                std::vector<PageIdentifier> pages;
                                for (int k = 0; k < length; ++k) {
                                    // The pattern is built directly in the job's memory. The
                                    // region may have changed since the previous run, so the
                                    // address is asked for again.
                                    expectedPage(t, round, r, c0 + k, writer->memory() + k * pageBytes);
                                    pages.push_back(PageIdentifier{r, c0 + k});
                                }
                                void* before = writer->memory();
                                manager.writePages(set, pages.data(), length, writer->memory());
                                // A changed address means that the manager kept the written region
                                // and gave the job another in its place.
                                if (writer->memory() != before)
                                    ++exchanges;
                            }
                            // After bands 2, 5 and 8 the job gives up its grant, so that others
                            // can get memory and the next request has to compete again.
                            if (r % 3 == 2)
                                writer->releaseMemory();
                        }
                        // Odd threads keep their writing job while reading: one
                        // thread then holds two jobs.
                        if (t % 2 == 0)
                            writer.reset();

                        // Threads 1 and 4 read from the last band to the first, starting with row
                        // 9, and tell the manager so through isReversed.
                        const bool reversed = t % 3 == 1;
                        BandJob reader(&manager, pageBytes, rows, columns, reversed);
                        for (int k = 0; k < rows; ++k) {
                            const int r = reversed ? rows - 1 - k : k;
                            const int units = reader.requestMemory().units;
                            if (units < columns)
                                ++shortGrants;
                            for (int c0 = 0; c0 < columns; c0 += units) {
                                const int length = std::min(units, columns - c0);
                                std::vector<PageIdentifier> pages;
                                for (int j = 0; j < length; ++j)
                                    pages.push_back(PageIdentifier{r, c0 + j});
                                void* before = reader.memory();
                                manager.readPages(set, length, pages.data(), reader.memory());
                                if (reader.memory() != before)
                                    ++exchanges;
                                // The pages are in the memory the job holds now.
                                for (int j = 0; j < length; ++j) {
                                    expectedPage(t, round, r, c0 + j, expected.data());
                                    if (std::memcmp(reader.memory() + j * pageBytes, expected.data(), pageBytes) != 0)
                                        ++mismatches;
                                }
                            }
                        }
                        // A single page is also read into memory that belongs to no job: row 5,
                        // column 11.
                        std::vector<unsigned char> single(pageBytes);
                        manager.readPage(set, PageIdentifier{rows / 2, columns - 1}, single.data());
                        expectedPage(t, round, rows / 2, columns - 1, expected.data());
                        if (single != expected)
                            ++mismatches;

                        // Odd threads give up their writing job here, before the pages are
                        // released. For even threads the pointer is already null and this does
                        // nothing.
                        writer.reset();
                        for (int r = 0; r < rows; ++r)
                            for (int c = 0; c < columns; ++c)
                                manager.releasePage(set, PageIdentifier{r, c});
                    } catch (Imbra::IMBRAException* e) {
                        ++failures;
                        delete e;
                    }
                }
            });
        for (auto& w : workers)
            w.join();

        // The workers catch and count their failures, so the assertions run here on the main
        // thread after all of them have been joined.
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(mismatches.load(), 0);
        EXPECT_GT(shortGrants.load(), 0) << "the budget should have forced short grants";
        EXPECT_GT(exchanges.load(), 0) << "read-ahead or write-behind should have exchanged regions";
        // One extent as long as the whole file means that all space came back and that
        // neighbouring free pieces were merged. A page left with a reference would break this.
        const auto freeExtents = manager.pageFile(0)->freeExtents();
        ASSERT_EQ(freeExtents.size(), 1u) << "every released page set gave its extents back";
        EXPECT_EQ(freeExtents[0].length, std::int64_t(256) << 20);
    }
}

} // namespace
