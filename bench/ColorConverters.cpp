// Pixels per second of the hot colour converters: palette to RGB, RGB to
// gray and bitonal to gray, over rows of 4096 pixels.

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"

using namespace Imbra;

namespace {

// Measures converters by pulling rows through them from a source that does not run dry. A
// benchmark opens the session, builds a source and a target model, and asks the source model for a
// converter fed by EndlessRows. runConverter then draws one row per iteration into a reused buffer
// and deletes the converter at the end, while the models it was made from still exist.
constexpr int kWidth = 4096;

// Hands out the same row for ever, so that only the converter is measured.
class EndlessRows : public RowProviderInterface {
public:
    EndlessRows(const DataModel& model, unsigned seed) : model_(model.clone())
    {
        // The namespace has to be named, because the member rowBytes() hides the free function
        // inside the class.
        row_.resize(Imbra::rowBytes(kWidth, model.dataType()));
        for (unsigned char& b : row_) {
            // A linear congruential generator with a fixed seed, so a run sees the same bytes as
            // the last. Bits 16 to 23 are taken because the lowest bits of such a generator repeat
            // after very few steps.
            seed = seed * 1103515245u + 12345u;
            b = static_cast<unsigned char>(seed >> 16);
        }
    }
    ~EndlessRows() override { delete model_; }
    void getNextRow(DataBuffer& row) override { std::copy(row_.begin(), row_.end(), row.data()); }
    // The count does not go down as rows are taken.
    int rowsRemaining() override { return 1 << 30; }
    Size size() override { return Size(kWidth, 1 << 30); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override
    {
        first = 0;
        count = kWidth;
        return true;
    }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return static_cast<int>(row_.size()); }
    bool isValid() override { return true; }

private:
    DataModel* model_;
    std::vector<unsigned char> row_;
};

void ensureSession()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/colour-bench-pages-" +
                             std::to_string(static_cast<long>(getpid()));
    newIMBRASession(FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath), 0);
}

// Takes ownership of converter, which must come from new. The timed step includes the copy
// EndlessRows makes of its row.
void runConverter(benchmark::State& state, RowProviderInterface* converter)
{
    DataBuffer row(converter->rowBytes());
    for (auto _ : state) {
        converter->getNextRow(row);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth,
                                                    benchmark::Counter::kIsRate);
    delete converter;
}

void PaletteToRgb(benchmark::State& state)
{
    ensureSession();
    RgbColor colours[256];
    // Filling all 256 entries gives every random index byte a colour; index 200 becomes 200, 55,
    // 100.
    for (int i = 0; i < 256; ++i)
        colours[i] = RgbColor(i, 255 - i, i / 2, 255);
    const RgbPaletteModel palette(8, 256, colours);
    const RgbModel rgb;
    runConverter(state, palette.getConverterTo(&rgb, new EndlessRows(palette, 1)));
}

void RgbToGrayRows(benchmark::State& state)
{
    ensureSession();
    const RgbGrayModel gray;
    // The temporary models live until the whole statement ends, so they outlast the converter;
    // EndlessRows keeps its own clone.
    runConverter(state, RgbModel(true, 2).getConverterTo(&gray, new EndlessRows(RgbModel(true, 2), 2)));
}

void BitonalToGray(benchmark::State& state)
{
    ensureSession();
    const RgbGrayModel gray;
    runConverter(state, BitonalModel().getConverterTo(&gray, new EndlessRows(BitonalModel(), 3)));
}

} // namespace

BENCHMARK(PaletteToRgb);
BENCHMARK(RgbToGrayRows);
BENCHMARK(BitonalToGray);

BENCHMARK_MAIN();
