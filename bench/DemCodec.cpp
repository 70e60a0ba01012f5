// The USGS DEM codec on a 3601 x 3601 grid of float elevations (a
// one-degree DEM of 1 arc-second spacing has that size): writing it, reading
// its elevations row by row, and reading it as the facade does, into a tiled
// image shown north up. compare-dem-gdal.sh runs gdal_translate to and from
// GeoTIFF on the file this program writes.
// DEM_BENCH_DIR (default TMPDIR, else /tmp) holds the files; with
// DEM_BENCH_KEEP set, the written DEM is left there as bench.dem.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ReadEveryRow.h"
#include "codecs/geo/dem/DemFormatCodec.h"
#include "codecs/geo/dem/DemProperty.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/Image.h"

namespace {

using namespace Imbra;

constexpr int kSide = 3601;

std::string folder()
{
    const char* dir = std::getenv("DEM_BENCH_DIR");
    if (!dir || !*dir)
        dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::string demPath() { return folder() + "/bench.dem"; }

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class Session {
public:
    Session() { newIMBRASession(fileSpec(folder() + "/dem-bench-pages-" + std::to_string(getpid())), 0); }
    ~Session() { deleteIMBRASession(); }
};

// Rolling terrain with fractional heights, below sea level in one corner,
// and a square of void cells.
float elevation(int x, int y)
{
    if (x > 1000 && x < 1100 && y > 2000 && y < 2100)
        return 3.4028235e38f;
    return static_cast<float>(400.0 + 350.0 * std::sin(x / 300.0) * std::cos(y / 250.0) - 0.05 * (x + y) +
                              0.25 * ((x * 7 + y * 13) % 11));
}

// The grid's rows, top row first, for the writer.
class TerrainRows : public RowIteratorInterface {
public:
    int rowBytes() override { return kSide * 4; }
    void getRow(DataBuffer& row) override
    {
        float* out = reinterpret_cast<float*>(row.data());
        for (int x = 0; x < kSide; ++x)
            out[x] = elevation(x, row_);
    }
    bool nextRow() override
    {
        ++row_;
        return true;
    }
    int numberOfRows() override { return kSide; }
    int numberOfColumns() override { return kSide; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    int row_ = 0;
};

bool writeDem(const DemFormatCodec& codec, const std::string& path)
{
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
    file->setFileSpecifier(fileSpec(path));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDataModelType(DataModel::KindGeneric);
    frame->setBitsPerPixel(32);
    frame->setDimensions(kSide, kSide);
    std::unique_ptr<FormatCodecPropertyInterface> offered(
        frame->newProperty(FormatCodecPropertyInterface::CorrelationProperty));
    auto* correlation = dynamic_cast<DemCorrelation*>(offered.get());
    if (!correlation)
        return false;
    correlation->setUnits(FormatCodecCorrelation::Degree);
    correlation->setPosition(Point3d(-78.0 - 0.5 / 3600, 38.0 - 0.5 / 3600, 0.0));
    correlation->setPixelSize(Vector2d(1.0 / 3600, 1.0 / 3600));
    correlation->setHorizontalCoordinateSystem(4326);
    correlation->setCitation(AsciiStringBuffer("BENCHMARK ONE-DEGREE DEM"));
    frame->setProperty(correlation);
    TerrainRows rows;
    try {
        return file->writeFrame(frame.get(), &rows) != 0;
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        return false;
    }
}

// Written once for the reading benchmarks.
const std::string& writtenDem(const DemFormatCodec& codec)
{
    static const std::string path = [&] {
        writeDem(codec, demPath());
        return demPath();
    }();
    return path;
}

void BM_DemWrite(benchmark::State& state)
{
    Session session;
    DemFormatCodec codec;
    const std::string path = folder() + "/dem-bench-write-" + std::to_string(getpid()) + ".dem";
    for (auto _ : state) {
        if (!writeDem(codec, path)) {
            state.SkipWithError("the DEM could not be written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    std::remove(path.c_str());
}
BENCHMARK(BM_DemWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Parsing the file and delivering every elevation as the frame stores them (one row per profile).
void BM_DemReadRows(benchmark::State& state)
{
    Session session;
    DemFormatCodec codec;
    const std::string& path = writtenDem(codec);
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file ? file->newFrame(0) : nullptr);
        if (!frame) {
            state.SkipWithError("the DEM does not read");
            break;
        }
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        readEveryRow(*rows);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_DemReadRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the facade reads it: a tiled image north up, then every row of it.
void BM_DemReadImage(benchmark::State& state)
{
    Session session;
    DemFormatCodec codec;
    const std::string& path = writtenDem(codec);
    for (auto _ : state) {
        FileReadDescriptor descriptor(fileSpec(path), &codec);
        Image image(descriptor, DataModel::TileChosenByImage);
        std::unique_ptr<RowProviderInterface> rows(image.read(image.size(), Offset(0, 0)));
        DataBuffer buffer(rows->rowBytes());
        while (rows->rowsRemaining() > 0)
            rows->getNextRow(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_DemReadImage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!std::getenv("DEM_BENCH_KEEP"))
        std::remove(demPath().c_str());
    return 0;
}
