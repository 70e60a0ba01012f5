// lumora info on a 40,000 x 40,000 tiled GeoTIFF reads headers, not pixels:
// opening the image through the engine is timed against tiffinfo on the
// same file. The file is made with gdal_create, its tiles left sparse.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "facade/ImbraImageEngine.h"
#include "platform/host/HostTemporaryFolder.h"

namespace {

// Times opening one very large GeoTIFF in process, reading only its width and tile width, and
// running the tiffinfo program on it. Both benchmarks call largeTiff before their loops, so
// whichever runs first makes the file outside the timing. A failed gdal_create leaves an empty
// path that is kept for the whole process, and both benchmarks then skip.
const std::string& largeTiff()
{
    static const std::string file = [] {
        // Being static, the folder can be used by the exit handler without a capture. It is
        // constructed before the handler is registered, so the handler runs before it is
        // destroyed.
        static const std::filesystem::path folder = Lumora::HostTemporaryFolder::NewPrivateFolder("bench-large-tiff-");
        std::atexit([] {
            std::error_code ignored;
            // The error_code overload reports failure without throwing; an exception leaving an
            // exit handler would terminate the process.
            std::filesystem::remove_all(folder, ignored);
        });
        const std::string path = (folder / "large.tif").string();
        const std::string command =
            "gdal_create -q -of GTiff -outsize 40000 40000 -bands 1 -ot Byte -co TILED=YES -co SPARSE_OK=TRUE "
            "-a_srs EPSG:32610 -a_ullr 500000 4200000 540000 4160000 " + path;
        if (std::system(command.c_str()) != 0)
            return std::string();
        return path;
    }();
    return file;
}

void EngineOpensLargeTiledTiff(benchmark::State& state)
{
    if (largeTiff().empty()) {
        state.SkipWithError("gdal_create could not make the file");
        return;
    }
    Lumora::ImbraImageEngine* engine = Lumora::ImbraImageEngine::GetIEInstance();
    for (auto _ : state) {
        std::unique_ptr<Lumora::ImbraImage> image = engine->ReadImageFile(largeTiff());
        if (!image) {
            state.SkipWithError("the image did not open");
            return;
        }
        benchmark::DoNotOptimize(engine->GetWidth(*image) + engine->GetTileWidth(*image));
        image->Release();
    }
}
BENCHMARK(EngineOpensLargeTiledTiff)->Unit(benchmark::kMillisecond);

void TiffinfoOnTheSameFile(benchmark::State& state)
{
    if (largeTiff().empty()) {
        state.SkipWithError("gdal_create could not make the file");
        return;
    }
    // Each iteration starts a shell and the program, so process start-up is part of this time.
    const std::string command = "tiffinfo " + largeTiff() + " >/dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(TiffinfoOnTheSameFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
