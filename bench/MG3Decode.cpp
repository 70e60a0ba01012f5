// MG3 decoding speed: a whole RGB scene at full size and at 1/8, read
// through the kit from an MG3 file that bench_mg3_setup made (the path in
// LUMORA_MG3_BENCH; bench/compare-opj-mg3.sh sets it up and times
// opj_decompress on the same pixels as lossless JPEG 2000). Opening
// (container, plane index) is measured apart.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "codecs/wavelet/mrsid/mg3/MG3DecoderTool.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageSource.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneSource.h"
#include "platform/sidkit/KitOFileStream.h"
#include "platform/sidkit/KitSceneBuffer.h"

namespace {

using namespace Sidkit;

// Opening an MG3 file is a chain in which the container feeds the image source, that feeds the
// plane source, and the decoder tool is initialized from the last. The constructor runs the steps
// in this order and stops at the first non-zero status, so callers must check status before using
// the tool. One benchmark times this chain by itself; the decoding ones run it once before their
// loop and time only the reads into a reused scene buffer.
struct Opened {
    explicit Opened(const std::string& path)
        : container(std::make_unique<KitOFileStream>(path), MG3FileSimpleContainer::KeepStreamOpen),
          imageSource(container, 0), planeSource(imageSource, MG3FileSimplePlaneSource::ChooseIndex),
          tool(new MG3FileSimpleDecoderTool())
    {
        status = container.open();
        if (status == 0)
            status = imageSource.open();
        if (status == 0)
            status = planeSource.open();
        if (status == 0)
            status = tool->initialize(planeSource);
    }
    // Members are initialized in declaration order and each source is constructed from the one
    // before it, so these must not be reordered.
    MG3FileSimpleContainer container;
    MG3FileSimpleImageSource imageSource;
    MG3FileSimplePlaneSource planeSource;
    KitReference<MG3FileSimpleDecoderTool> tool;
    int status = -1;
};

// Null when the variable is unset. Callers test this first, because Opened takes a std::string,
// which cannot be made from a null pointer.
const char* imagePath() { return std::getenv("LUMORA_MG3_BENCH"); }

void openImage(benchmark::State& state)
{
    if (!imagePath()) {
        state.SkipWithError("LUMORA_MG3_BENCH names no MG3 file (see bench/compare-opj-mg3.sh)");
        return;
    }
    for (auto _ : state) {
        Opened opened(imagePath());
        if (opened.status != 0)
            state.SkipWithError("the MG3 file does not open");
        benchmark::DoNotOptimize(opened.status);
    }
}

void decodeScene(benchmark::State& state, int level)
{
    if (!imagePath()) {
        state.SkipWithError("LUMORA_MG3_BENCH names no MG3 file (see bench/compare-opj-mg3.sh)");
        return;
    }
    Opened opened(imagePath());
    if (opened.status != 0) {
        state.SkipWithError("the MG3 file does not open");
        return;
    }
    // Each level halves the scale: level 0 gives 1.0 and level 3 gives 0.125. The width and height
    // below are in pixels at that scale.
    const double magnification = std::ldexp(1.0, -level);
    uint32_t width = 0, height = 0;
    opened.tool->dimensionsAtMagnification(magnification, width, height);
    KitSceneBuffer buffer(opened.tool->pixelProps(), width, height);
    const KitScene scene(0, 0, width, height, magnification);
    for (auto _ : state) {
        if (opened.tool->read(scene, buffer) != 0) {
            state.SkipWithError("the scene does not decode");
            break;
        }
        benchmark::ClobberMemory();
    }
    // The value is the pixel count of one read; the flag makes the library multiply it by the
    // iterations and divide by the time. At 1/8 it counts the reduced pixels, not those of the
    // full scene.
    state.counters["pixels/s"] =
        benchmark::Counter(double(width) * height, benchmark::Counter::kIsIterationInvariantRate);
}

void decodeFull(benchmark::State& state) { decodeScene(state, 0); }
void decodeEighth(benchmark::State& state) { decodeScene(state, 3); }

} // namespace

BENCHMARK(openImage)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeFull)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(decodeEighth)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
