// Megapixels of source per second of Mitchell reductions, as the library's
// conversions build them (no fast path): a 10,000 x 10,000 8-bit RGB image
// and a gray one, to 5 % and to 37 %. The rows cost a copy each, so the
// kernel passes are what is measured. They are a synthetic pattern, or the
// binary PPM and PGM images named by LUMORA_RESAMPLE_RGB and
// LUMORA_RESAMPLE_GRAY; compare-imagemagick.sh runs this beside
// ImageMagick on one core over the same images.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/filters/ResampleFilter.h"
#include "imbra/filters/ResampleKernels.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"

using namespace Imbra;

namespace {

constexpr int kSide = 10000;

// An image held in memory as rows of the model's layout (gray bytes or
// RGBA): a binary PGM or PPM when a path is given, else kSide x kSide rows
// cycling through 64 rows of a smooth pattern.
struct SourceImage {
    int width = kSide;
    int height = kSide;
    std::vector<std::vector<unsigned char>> rows;
};

SourceImage loadImage(const char* path, int channels)
{
    SourceImage image;
    std::ifstream in(path ? path : "", std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (path && in >> magic >> image.width >> image.height >> maximum && maximum == 255 &&
        magic == (channels == 1 ? "P5" : "P6")) {
        in.get();
        const int fileChannels = channels == 1 ? 1 : 3;
        std::vector<unsigned char> line(static_cast<size_t>(image.width) * fileChannels);
        image.rows.resize(image.height, std::vector<unsigned char>(static_cast<size_t>(image.width) * channels, 255));
        for (auto& row : image.rows) {
            in.read(reinterpret_cast<char*>(line.data()), static_cast<std::streamsize>(line.size()));
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < fileChannels; ++c)
                    row[static_cast<size_t>(x) * channels + c] = line[static_cast<size_t>(x) * fileChannels + c];
        }
        return image;
    }
    image.width = image.height = kSide;
    image.rows.resize(64, std::vector<unsigned char>(static_cast<size_t>(kSide) * channels));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < channels; ++c)
                image.rows[y][static_cast<size_t>(x) * channels + c] = static_cast<unsigned char>(
                    c == 3 ? 255 : 128 + 100 * std::sin(0.013 * x * (c + 1) + 0.3 * y));
    return image;
}

const SourceImage& sourceFor(const DataModel& model)
{
    static const SourceImage gray = loadImage(std::getenv("LUMORA_RESAMPLE_GRAY"), 1);
    static const SourceImage rgb = loadImage(std::getenv("LUMORA_RESAMPLE_RGB"), 4);
    return model.dataType() == DataModel::EightBit ? gray : rgb;
}

class PatternRows : public RowProviderInterface {
public:
    PatternRows(const DataModel& model, const SourceImage& image)
        : model_(model.clone()), image_(image), bytes_(Imbra::rowBytes(image.width, model.dataType()))
    {
    }
    ~PatternRows() override { delete model_; }
    void getNextRow(DataBuffer& row) override
    {
        const std::vector<unsigned char>& source = image_.rows[static_cast<size_t>(next_++) % image_.rows.size()];
        std::copy(source.begin(), source.end(), row.data());
    }
    int rowsRemaining() override { return image_.height - next_; }
    Size size() override { return Size(image_.width, image_.height); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override
    {
        first = 0;
        count = image_.width;
        return true;
    }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return bytes_; }
    bool isValid() override { return true; }

private:
    DataModel* model_;
    const SourceImage& image_;
    int bytes_;
    int next_ = 0;
};

void ensureSession()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/resample-bench-pages-" +
                             std::to_string(static_cast<long>(getpid()));
    newIMBRASession(FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath), 0);
}

void reduce(benchmark::State& state, const DataModel& model)
{
    ensureSession();
    const SourceImage& image = sourceFor(model);
    const Size target(static_cast<int>(static_cast<int64_t>(image.width) * state.range(0) / 100),
                      static_cast<int>(static_cast<int64_t>(image.height) * state.range(0) / 100));
    for (auto _ : state) {
        state.PauseTiming();
        RowProviderInterface* chain =
            newResampleFilter(new PatternRows(model, image), target, KernelMitchell, false, false, false, nullptr);
        DataBuffer row(chain->rowBytes());
        state.ResumeTiming();
        while (chain->rowsRemaining() > 0) {
            chain->getNextRow(row);
            benchmark::DoNotOptimize(row.data());
        }
        state.PauseTiming();
        delete chain;
        state.ResumeTiming();
    }
    const double pixels = static_cast<double>(image.width) * image.height * state.iterations();
    state.counters["source Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void MitchellRgb(benchmark::State& state) { reduce(state, RgbModel()); }
void MitchellGray(benchmark::State& state) { reduce(state, RgbGrayModel()); }

} // namespace

BENCHMARK(MitchellRgb)->Arg(5)->Arg(37)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(MitchellGray)->Arg(5)->Arg(37)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
