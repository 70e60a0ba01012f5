// Decodes an ECW file through the decoder's views: the whole image at full
// size and at 1/8 size, packed RGB lines. The file comes from ECW_BENCH_FILE,
// or a 2048 x 2048 RGB file is made for a quick run. bench/compare-ecw-opj.sh
// makes the 16k x 16k file and times opj_decompress on the same image.
//
//   bench_EcwDecode --make-source OUT.ppm WIDTH HEIGHT
//   bench_EcwDecode --write-ecw SOURCE.ppm OUT.ecw RATE
//   ECW_BENCH_FILE=FILE bench_EcwDecode [benchmark options]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/AerialPicture.h"
#include "codecs/wavelet/ecw/EcwView.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"

namespace {

namespace writer = lumora_test::ecw;

writer::EcwWriterOptions options(uint16_t rate)
{
    writer::EcwWriterOptions options;
    options.compressFormat = 2;
    options.rate = rate;
    options.binSize = 16;
    options.encodings = {2};
    options.indexEncoding = 1;
    return options;
}

std::string quickFile()
{
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-ecw-" + std::to_string(getpid()) + ".ecw";
        writer::ecwWrite(writer::EcwSourceImage::fromBytes(2048, 2048, 3, aerialPicture(2048, 2048)), options(2))
            .save(path);
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

std::string benchFile()
{
    const char* given = std::getenv("ECW_BENCH_FILE");
    return given && *given ? given : quickFile();
}

// Reads every output line of the whole image at width / factor.
void decode(benchmark::State& state, uint32_t factor)
{
    const std::string path = benchFile();
    for (auto _ : state) {
        EcwView* view = nullptr;
        if (EcwCbmCreateView(path.c_str(), &view, nullptr) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        const EcwFileInfo* info = nullptr;
        EcwCbmViewFileInfo(view, &info);
        const uint32_t width = info->width / factor, height = info->height / factor;
        const uint32_t bands[] = {0, 1, 2};
        if (EcwCbmSetViewWindow(view, 3, bands, 0, 0, info->width - 1, info->height - 1, width, height, 0, 0,
                                info->width - 1, info->height - 1) != 0) {
            state.SkipWithError("cannot set the window");
            return;
        }
        std::vector<uint8_t> line(size_t(width) * 3);
        for (uint32_t row = 0; row < height; ++row)
            if (EcwCbmReadViewLinePacked(view, line.data(), EcwRGB) != 0) {
                state.SkipWithError("a line failed");
                break;
            }
        benchmark::DoNotOptimize(line.data());
        EcwCbmDestroyView(view, true);
        state.counters["pixels"] = double(width) * height;
    }
}

void BM_EcwFullSize(benchmark::State& state) { decode(state, 1); }
void BM_EcwEighthSize(benchmark::State& state) { decode(state, 8); }

BENCHMARK(BM_EcwFullSize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EcwEighthSize)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 5 && std::strcmp(argv[1], "--make-source") == 0) {
            writeAerialPpm(argv[2], uint32_t(std::atoi(argv[3])), uint32_t(std::atoi(argv[4])));
            return 0;
        }
        if (argc == 5 && std::strcmp(argv[1], "--write-ecw") == 0) {
            uint32_t width = 0, height = 0;
            std::vector<uint8_t> rgb = readAerialPpm(argv[2], width, height);
            const auto source = writer::EcwSourceImage::fromBytes(width, height, 3, std::move(rgb));
            writer::ecwWrite(source, options(uint16_t(std::atoi(argv[4])))).save(argv[3]);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
