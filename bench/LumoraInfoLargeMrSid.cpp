// lumora info on a 40,000 x 40,000 MG3 file reads headers, not pixels: the
// engine opening the image and the lumora info program are timed against
// tiffinfo on a tiled TIFF of the same size. The MG3 file is the test-side
// container writer's header, geo record and planeset head for an RGB image of
// eight levels, its 2 GiB of plane data left sparse; the TIFF is made with
// gdal_create, its tiles left sparse too.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "facade/ImbraImageEngine.h"
#include "platform/host/HostTemporaryFolder.h"
#include "tests/codecs/wavelet/mg3writer/Mg3ContainerWriter.h"

namespace {

constexpr std::uint32_t kSide = 40000;
constexpr std::uint64_t kPlaneDataSize = std::uint64_t(2) << 30;

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path made = Lumora::HostTemporaryFolder::NewPrivateFolder("bench-large-mrsid-");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return made;
    }();
    return path;
}

// The container's packets with the planeset's length covering the sparse
// plane data that follows them.
std::string writeLargeMrSid()
{
    using namespace mg3writer;
    Mg3ContainerWriter writer;
    GeoRecord geo;
    geo.numbers = GeoRecord::position(500000.5, 4200000.5, 1, 1);
    writer.geoPacket(0, geo);
    Planeset planeset;
    planeset.planeDataSize = kPlaneDataSize;
    const ImagePackets packets = writer.image(0, ImageDescription::of(kSide, kSide, 3, 8), planeset);
    writer.patchLength(packets.planeset, packets.planeset.payloadLength + kPlaneDataSize);
    const std::string path = (folder() / "large.sid").string();
    writer.save(path);
    if (::truncate(path.c_str(), off_t(writer.size() + kPlaneDataSize)) != 0)
        return std::string();
    return path;
}

const std::string& largeMrSid()
{
    static const std::string file = writeLargeMrSid();
    return file;
}

const std::string& largeTiff()
{
    static const std::string file = [] {
        const std::string path = (folder() / "large.tif").string();
        const std::string command =
            "gdal_create -q -of GTiff -outsize 40000 40000 -bands 3 -ot Byte -co TILED=YES "
            "-co SPARSE_OK=TRUE -a_srs EPSG:32610 -a_ullr 500000 4200001 540000 4160001 " +
            path;
        return std::system(command.c_str()) == 0 ? path : std::string();
    }();
    return file;
}

void EngineOpensLargeMrSid(benchmark::State& state)
{
    if (largeMrSid().empty()) {
        state.SkipWithError("the MG3 file could not be made");
        return;
    }
    Lumora::ImbraImageEngine* engine = Lumora::ImbraImageEngine::GetIEInstance();
    for (auto _ : state) {
        std::unique_ptr<Lumora::ImbraImage> image = engine->ReadImageFile(largeMrSid());
        if (!image || engine->GetWidth(*image) != kSide) {
            state.SkipWithError("the image did not open");
            return;
        }
        benchmark::DoNotOptimize(engine->GetHeight(*image) + engine->GetTileWidth(*image));
        image->Release();
    }
}
BENCHMARK(EngineOpensLargeMrSid)->Unit(benchmark::kMillisecond);

void LumoraInfoOnLargeMrSid(benchmark::State& state)
{
    if (largeMrSid().empty()) {
        state.SkipWithError("the MG3 file could not be made");
        return;
    }
    const std::string command = std::string(LUMORA_BIN_DIR) + "/lumora info " + largeMrSid() + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("lumora info failed");
            return;
        }
}
BENCHMARK(LumoraInfoOnLargeMrSid)->Unit(benchmark::kMillisecond);

void TiffinfoOnLargeTiledTiff(benchmark::State& state)
{
    if (largeTiff().empty()) {
        state.SkipWithError("gdal_create could not make the file");
        return;
    }
    const std::string command = "tiffinfo " + largeTiff() + " >/dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(TiffinfoOnLargeTiledTiff)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
