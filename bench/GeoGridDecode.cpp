// Rows per second of the Arc/Info grid codecs on SIZE x SIZE grids (5,000 by
// default): a floating-point ASCII grid, a floating-point binary grid and an
// integer binary grid of 16-bit tiles, each read row by row through its
// frame's row iterator. The files are made by this program:
//   bench_GeoGridDecode --make-files DIR [SIZE]
// writes DIR/float.asc and the grid folders DIR/float and DIR/integer (the
// binary grids by the test-side writer); then
//   GEO_BENCH_DIR=DIR bench_GeoGridDecode
// reads them. bench/compare-geo-grids-gdal.sh times gdal_translate beside it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ReadEveryRow.h"
#include "codecs/geo/aaigrid/AAIGridFormatCodec.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridWriter.h"

namespace {

using namespace Imbra;

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

std::string benchDirectory()
{
    const char* directory = std::getenv("GEO_BENCH_DIR");
    return directory ? directory : "";
}

// A smooth surface with fractions: what elevation grids hold.
double surface(int r, int c) { return 500 + 120 * std::sin(r * 0.003) * std::cos(c * 0.002) + (r % 7) * 0.125; }

bool makeFiles(const std::string& directory, int size)
{
    std::filesystem::create_directories(directory + "/float");
    std::filesystem::create_directories(directory + "/integer");
    std::FILE* text = std::fopen((directory + "/float.asc").c_str(), "w");
    if (!text)
        return false;
    std::fprintf(text, "ncols %d\nnrows %d\nxllcorner 400000\nyllcorner 4500000\ncellsize 10\nNODATA_value -9999\n",
                 size, size);
    baigrid_test::BinaryGrid floating, integer;
    floating.floating = true;
    for (baigrid_test::BinaryGrid* grid : {&floating, &integer}) {
        grid->columns = grid->rows = size;
        grid->tileWidth = 256;
        grid->tileHeight = 4;
        grid->minimumX = 400000;
        grid->minimumY = 4500000;
        grid->cellWidth = grid->cellHeight = 10;
    }
    floating.floatCells.reserve(size_t(size) * size_t(size));
    integer.cells.reserve(size_t(size) * size_t(size));
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            const double v = surface(r, c);
            std::fprintf(text, c + 1 < size ? "%.3f " : "%.3f\n", v);
            floating.floatCells.push_back(static_cast<float>(v));
            integer.cells.push_back(static_cast<int32_t>(v * 8));
        }
    }
    std::fclose(text);
    integer.tileType = [](int, int) { return baigrid_test::Values16; };
    return baigrid_test::writeBinaryGrid(directory + "/float", floating) &&
           baigrid_test::writeBinaryGrid(directory + "/integer", integer);
}

class Session {
public:
    Session()
    {
        newIMBRASession(
            fileSpec(std::filesystem::temp_directory_path().string() + "/geo-bench-pages-" + std::to_string(getpid())),
            0);
    }
    ~Session() { deleteIMBRASession(); }
};

// Reads every row of the file's frame through a new read file each time.
void readAllRows(benchmark::State& state, const ImageFormatCodec& codec, const std::string& path)
{
    Session session;
    int64_t cells = 0;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file ? file->newFrame(0) : nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->newRowIterator() : nullptr);
        if (!rows) {
            state.SkipWithError(("cannot read " + path).c_str());
            return;
        }
        cells += readEveryRow(*rows);
    }
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsRate);
}

void BM_AsciiGridFloat(benchmark::State& state)
{
    const AAIGridFormatCodec codec;
    readAllRows(state, codec, benchDirectory() + "/float.asc");
}

void BM_BinaryGridFloat(benchmark::State& state)
{
    const BAIGridFormatCodec codec;
    readAllRows(state, codec, benchDirectory() + "/float/hdr.adf");
}

void BM_BinaryGridInteger16(benchmark::State& state)
{
    const BAIGridFormatCodec codec;
    readAllRows(state, codec, benchDirectory() + "/integer/hdr.adf");
}

BENCHMARK(BM_AsciiGridFloat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BinaryGridFloat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BinaryGridInteger16)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--make-files")
        return makeFiles(argv[2], argc >= 4 ? std::atoi(argv[3]) : 5000) ? 0 : 1;
    if (benchDirectory().empty()) {
        std::fprintf(stderr, "set GEO_BENCH_DIR to a folder made by --make-files\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
