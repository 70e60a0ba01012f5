// Opens images of a claimed size, from the side of a small picture to the
// largest square the tile grid allows: the time of one open and the
// resident memory it adds should not grow with the claim, since tile
// records are made only as tiles are used. Files are delay-loaded through
// the test codec's frame (a pattern of any claimed size, no file read);
// blank images go through the same grid.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/Image.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/TiledImage.h"
#include "tests/imbra/image/PatternCodec.h"

namespace {

using namespace Imbra;

std::string scratchPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// Resident memory now (not the peak), in MB.
double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Session {
    Session()
    {
        path = scratchPath("bench-open-pages");
        newIMBRASession(FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath), 0);
        theSession()->setMemorySize(64 * 1024);
    }
    ~Session()
    {
        deleteIMBRASession();
        std::remove(path.c_str());
    }
    std::string path;
};

Session& session()
{
    static Session shared;
    return shared;
}

// 8-bit grey with 256-pixel tiles: a side of 1,048,576 is the most tiles
// (4,096 x 4,096) an image may have.
void OpenClaimedFile(benchmark::State& state)
{
    session();
    ImageTesting::FrameSetup setup;
    setup.width = setup.height = int(state.range(0));
    ImageTesting::PatternCodec codec(setup);
    FileReadDescriptor descriptor(FileSpecifier(utf16Buffer(scratchPath("bench-claimed")), FileSpecifier::FilePath),
                                  &codec);
    const double before = residentMegabytes();
    double added = 0;
    for (auto _ : state) {
        Image image(descriptor, DataModel::TileChosenByImage);
        added = std::max(added, residentMegabytes() - before);
        benchmark::DoNotOptimize(image.size().width);
    }
    state.counters["resident_added_MB"] = added;
}
BENCHMARK(OpenClaimedFile)->Arg(2048)->Arg(32768)->Arg(262144)->Arg(1048576)->Unit(benchmark::kMicrosecond);

void BuildClaimedBlankImage(benchmark::State& state)
{
    session();
    RgbGrayModel gray;
    const int side = int(state.range(0));
    const double before = residentMegabytes();
    double added = 0;
    for (auto _ : state) {
        Image image(Size(side, side), gray, ImagePixel(DataModel::Gray), DataModel::Tile256);
        added = std::max(added, residentMegabytes() - before);
        benchmark::DoNotOptimize(image.size().width);
    }
    state.counters["resident_added_MB"] = added;
}
BENCHMARK(BuildClaimedBlankImage)->Arg(2048)->Arg(32768)->Arg(262144)->Arg(1048576)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
