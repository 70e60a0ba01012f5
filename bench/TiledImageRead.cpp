// Reads a 20,000 x 20,000 8-bit RGBA tiled image back through row composers
// with a 64 MB tile budget: rows per second and the process's peak resident
// memory, which should stay near the budget rather than near the image's
// 1.6 GB.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/PeakMemory.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/Image.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RowProvider.h"

namespace {

using namespace Imbra;

// At four bytes a pixel, one row takes 80,000 bytes.
constexpr int side = 20000;

std::string scratchPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// Rows whose bytes follow the row number, cheap to make.
class CheapRows : public RowProviderInterface {
public:
    // next_ is both the fill value and the progress rowsRemaining reports, so each call must fill
    // exactly one row. Row 257 is filled with the byte 1. The buffer must hold at least side * 4
    // bytes.
    void getNextRow(DataBuffer& row) override { std::memset(row.data(), next_++ & 0xFF, std::size_t(side) * 4); }
    int rowsRemaining() override { return side - next_; }
    Size size() override { return Size(side, side); }
    const DataModel& dataModel() override { return model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return Imbra::rowBytes(side, DataModel::ThirtyTwoBit); }
    bool isValid() override { return true; }

private:
    RgbModel model_;
    // Nothing sets this back, so one object delivers its rows a single time.
    int next_ = 0;
};

// The image lives inside the session: it is made after the session and must go before it.
struct Session {
    Session()
    {
        path = scratchPath("bench-tiled-pages");
        newIMBRASession(FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath), 0);
        // Set before the image is made, so that its construction runs under the budget too.
        theSession()->setMemorySize(64 * 1024);
        image = std::make_unique<Image>(new CheapRows(), DataModel::TileChosenByImage);
    }
    ~Session()
    {
        // Members are destroyed only after this body ends, which would be after the session is
        // gone; the explicit reset lets the image go while the session still exists.
        image.reset();
        deleteIMBRASession();
        std::remove(path.c_str());
    }
    std::string path;
    std::unique_ptr<Image> image;
};

// Both orders read the one image, built on the first call.
Session& session()
{
    static Session shared;
    return shared;
}

void readAllRows(benchmark::State& state)
{
    // Reaching the session here, ahead of the loop, keeps the building of the image out of the
    // measured time.
    Image& image = *session().image;
    const int order = int(state.range(0));
    std::int64_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<RowProviderInterface> provider(image.read(image.size(), Offset(0, 0), order));
        // The provider gives the row size, so the buffer suits whichever order is read.
        DataBuffer row(provider->rowBytes());
        while (provider->rowsRemaining() > 0) {
            provider->getNextRow(row);
            benchmark::DoNotOptimize(row.data()[0]);
            ++rows;
        }
    }
    // kIsRate divides by the elapsed time, which UseRealTime makes wall-clock time: 20,000 rows in
    // 10 seconds show as 2,000.
    state.counters["rows_per_second"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    // The peak covers the whole process, including the building of the image and an earlier
    // order's run, so it cannot fall between the two results.
    state.counters["peak_resident_MB"] = peakResidentMegabytes();
    state.counters["budget_MB"] = double(theSession()->memorySize()) / 1024.0;
}

// Order 0 (rows) and order 4 (columns, the image transposed).
BENCHMARK(readAllRows)->Arg(0)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
