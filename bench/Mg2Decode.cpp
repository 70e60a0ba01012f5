// Decodes an MG2 file through the MG2 image reader, as the kit reads a
// scene in strips of 64 rows: the whole RGB image at full size and at 1/8
// size. The file comes from MG2_BENCH_FILE, or a 2048 x 2048 RGB file is
// made for a quick run. bench/compare-mg2-opj.sh makes the 8k x 8k file
// once and times opj_decompress on the same image as 9/7 JPEG 2000.
//
//   bench_Mg2Decode --make-source OUT.ppm WIDTH HEIGHT
//   bench_Mg2Decode --write-mg2 SOURCE.ppm OUT.sid STEP
//   MG2_BENCH_FILE=FILE bench_Mg2Decode [benchmark options]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/AerialPicture.h"
#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"
#include "tests/codecs/wavelet/mg2writer/Mg2Writer.h"

namespace {

mg2writer::Mg2File writeFile(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, float step)
{
    mg2writer::WriterOptions options;
    options.step = step;
    options.keepCoefficients = false;
    return mg2writer::writeMg2(mg2writer::SourceImage::fromU8(width, height, mg2writer::ColourModel::RGB, rgb),
                               options);
}

std::string quickFile()
{
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-mg2-" + std::to_string(getpid()) + ".sid";
        writeFile(2048, 2048, aerialPicture(2048, 2048), 4.0f).save(path);
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

std::string benchFile()
{
    const char* given = std::getenv("MG2_BENCH_FILE");
    return given && *given ? given : quickFile();
}

// Reads the whole image at a magnification into one scene buffer.
void decode(benchmark::State& state, double magnification)
{
    const std::string path = benchFile();
    for (auto _ : state) {
        Sidkit::KitReference<Sidkit::MG2ImageReader> reader(Sidkit::MG2ImageReader::create());
        if (reader->openFile(path, false, 1, 3) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        uint32_t width = 0, height = 0;
        reader->dimensionsAtMagnification(magnification, width, height);
        Sidkit::KitSceneBuffer buffer(reader->pixelProps(), width, height);
        if (reader->read(Sidkit::KitScene(0, 0, width, height, magnification), buffer) != 0) {
            state.SkipWithError("the scene failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.sampleRow(0, 0));
        state.counters["pixels"] = double(width) * height;
    }
}

void BM_Mg2FullSize(benchmark::State& state) { decode(state, 1.0); }
void BM_Mg2EighthSize(benchmark::State& state) { decode(state, 0.125); }

BENCHMARK(BM_Mg2FullSize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Mg2EighthSize)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 5 && std::strcmp(argv[1], "--make-source") == 0) {
            writeAerialPpm(argv[2], uint32_t(std::atoi(argv[3])), uint32_t(std::atoi(argv[4])));
            return 0;
        }
        if (argc == 5 && std::strcmp(argv[1], "--write-mg2") == 0) {
            uint32_t width = 0, height = 0;
            const std::vector<uint8_t> rgb = readAerialPpm(argv[2], width, height);
            writeFile(width, height, rgb, float(std::atof(argv[4]))).save(argv[3]);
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
