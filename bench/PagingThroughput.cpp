// Page-set write and read throughput of the paging system, against raw
// pwrite and pread of the same bytes at the same offsets.

#include "imbra/core/JobManager.h"
#include "imbra/core/PosixRunTime.h"
#include "imbra/core/TextConversion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Imbra::PageIdentifier;

// Times moving 64 bands of pages through the paging manager and, for comparison, through plain
// pwrite and pread. Each benchmark builds its fixture before the timed loop, so creating files and
// filling buffers is not measured. One iteration transfers every band once, from or into a single
// band-sized buffer. The read benchmarks first write all the bands, so that there is something to
// read back. Both sides take the same arguments, columns and bytes per page, so their byte rates
// compare directly.
constexpr int rows = 64;

// The process id keeps simultaneous runs from sharing a file; an unset or empty TMPDIR falls back
// to /tmp.
std::string scratchPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// A manager with one page file and a page set of `rows` rows of `columns`
// pages of `pageBytes` bytes each.
struct PagingFixture {
    PagingFixture(int columns, int pageBytes) : columns(columns), pageBytes(pageBytes)
    {
        manager = std::make_unique<Imbra::TemporaryPagingAndJobManager>(runTime);
        int index = -1;
        // Twice the bytes of the page set: for 16 columns of 16384 bytes, 64 * 16 * 16384 * 2 =
        // 33,554,432. Casting the first factor makes the whole product 64-bit.
        manager->addPageFile(Imbra::FileSpecifier(Imbra::utf16Buffer(scratchPath("bench-pages")),
                                                  Imbra::FileSpecifier::FilePath),
                             std::int64_t(rows) * columns * pageBytes * 2, index);
        manager->setMemorySize(64 * 1024);
        set = manager->createPageSet(rows, columns, pageBytes);
        for (int r = 0; r < rows; ++r) {
            // The identifiers of a band are built here, so the timed loops only pass a ready
            // array.
            std::vector<PageIdentifier> band;
            for (int c = 0; c < columns; ++c)
                band.push_back(PageIdentifier{r, c});
            bands.push_back(band);
        }
        buffer.assign(std::size_t(columns) * pageBytes, 0x5A);
    }
    int columns, pageBytes;
    // Must stay declared before manager, which is constructed from it; members are destroyed in
    // reverse order, so it also goes last.
    Imbra::PosixRunTime runTime;
    std::unique_ptr<Imbra::TemporaryPagingAndJobManager> manager;
    PageIdentifier set;
    std::vector<std::vector<PageIdentifier>> bands;
    std::vector<unsigned char> buffer;
};

void PageSetWrite(benchmark::State& state)
{
    PagingFixture f(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        for (int r = 0; r < rows; ++r)
            f.manager->writePages(f.set, f.bands[r].data(), f.columns, f.buffer.data());
    state.SetBytesProcessed(state.iterations() * rows * std::int64_t(f.buffer.size()));
}

void PageSetRead(benchmark::State& state)
{
    PagingFixture f(int(state.range(0)), int(state.range(1)));
    for (int r = 0; r < rows; ++r)
        f.manager->writePages(f.set, f.bands[r].data(), f.columns, f.buffer.data());
    // Note that readPages takes the page count before the identifiers, while writePages takes it
    // after them.
    for (auto _ : state)
        for (int r = 0; r < rows; ++r)
            f.manager->readPages(f.set, f.columns, f.bands[r].data(), f.buffer.data());
    benchmark::DoNotOptimize(f.buffer.data());
    state.SetBytesProcessed(state.iterations() * rows * std::int64_t(f.buffer.size()));
}

// The same bytes at the same offsets, straight to a file.
struct RawFixture {
    RawFixture(int columns, int pageBytes) : bandBytes(std::size_t(columns) * pageBytes)
    {
        const std::string path = scratchPath("bench-raw");
        // O_EXCL makes the open fail if the name exists. Once unlinked, the file lives only as
        // long as fd is open, so the close in the destructor frees it.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ::unlink(path.c_str());
        buffer.assign(bandBytes, 0x5A);
    }
    ~RawFixture() { ::close(fd); }
    bool transfer(bool write, int row)
    {
        const off_t at = off_t(row) * off_t(bandBytes);
        std::size_t done = 0;
        // A single call may move fewer bytes than asked, so the rest is requested again from where
        // it stopped.
        while (done < bandBytes) {
            const ssize_t n = write ? ::pwrite(fd, buffer.data() + done, bandBytes - done, at + off_t(done))
                                    : ::pread(fd, buffer.data() + done, bandBytes - done, at + off_t(done));
            // Zero counts as failure too: pread returns it at the end of the file, and the loop
            // would otherwise never finish.
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }
    std::size_t bandBytes;
    int fd;
    std::vector<unsigned char> buffer;
};

void RawPwrite(benchmark::State& state)
{
    RawFixture f(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        for (int r = 0; r < rows; ++r)
            if (!f.transfer(true, r))
                state.SkipWithError("pwrite failed");
    state.SetBytesProcessed(state.iterations() * rows * std::int64_t(f.bandBytes));
}

void RawPread(benchmark::State& state)
{
    RawFixture f(int(state.range(0)), int(state.range(1)));
    // Fills the file to its full length, since a pread beyond the end would make transfer return
    // false.
    for (int r = 0; r < rows; ++r)
        f.transfer(true, r);
    for (auto _ : state)
        for (int r = 0; r < rows; ++r)
            if (!f.transfer(false, r))
                state.SkipWithError("pread failed");
    benchmark::DoNotOptimize(f.buffer.data());
    state.SetBytesProcessed(state.iterations() * rows * std::int64_t(f.bandBytes));
}

// Bands of 16 tiles of 64 x 64 RGBA pixels, and of 8 tiles of 256 x 256.
#define PAGING_SIZES ->Args({16, 16384})->Args({8, 262144})->Unit(benchmark::kMillisecond)
// The first argument becomes columns and the second pageBytes; 16384 is 64 * 64 * 4 and 262144 is
// 256 * 256 * 4.
BENCHMARK(PageSetWrite) PAGING_SIZES;
BENCHMARK(RawPwrite) PAGING_SIZES;
BENCHMARK(PageSetRead) PAGING_SIZES;
BENCHMARK(RawPread) PAGING_SIZES;

} // namespace

BENCHMARK_MAIN();
