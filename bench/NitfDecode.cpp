// Reads NITF images row by row through the NITF codec's frames, as the
// library's callers do: an uncompressed file, a JPEG (C3) file and a JPEG
// 2000 (C8) file, from NITF_BENCH_UNCOMPRESSED, NITF_BENCH_JPEG and
// NITF_BENCH_JPEG2000, with the process's peak resident memory.
// bench/compare-nitf-gdal.sh makes 8,000 x 8,000 RGB files of 1,024 x 1,024
// blocks with gdal_translate and times gdal_translate on the same files.
//
//   bench_NitfDecode --make-source OUT.ppm WIDTH HEIGHT
//   NITF_BENCH_UNCOMPRESSED=FILE NITF_BENCH_JPEG=FILE NITF_BENCH_JPEG2000=FILE bench_NitfDecode [benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "bench/PeakMemory.h"
#include "bench/PpmFile.h"
#include "codecs/geo/nitf/NITFFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace {

using namespace Imbra;

// Fields of slowly changing colour with a fine grain, so that the JPEG
// blocks are neither empty nor noise.
uint8_t sampleAt(uint32_t x, uint32_t y, int band)
{
    const uint32_t field = ((x / 500) * 37 + (y / 400) * 59 + uint32_t(band) * 83) % 160;
    const uint32_t slope = (x % 500) / 8 + (y % 400) / 10;
    const uint32_t grain = ((x * 2654435761u) ^ (y * 40503u) ^ uint32_t(band)) >> 28;
    return uint8_t(std::min<uint32_t>(255, field + slope + grain));
}

int makeSource(const std::string& path, uint32_t width, uint32_t height)
{
    try {
        writePpm(path, width, height, sampleAt);
        return 0;
    } catch (const std::runtime_error&) {
        return 1;
    }
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class Session {
public:
    Session()
    {
        const char* tmp = std::getenv("TMPDIR");
        newIMBRASession(fileSpec(std::string(tmp && *tmp ? tmp : "/tmp") + "/nitf-bench-pages-"
                                 + std::to_string(getpid())),
                        0);
    }
    ~Session() { deleteIMBRASession(); }
};

// Opens the file and pulls every row of its first frame.
void readRows(benchmark::State& state, const char* variable)
{
    const char* file = std::getenv(variable);
    if (!file || !*file) {
        state.SkipWithError((std::string(variable) + " names no file").c_str());
        return;
    }
    Session session;
    NITFFormatCodec codec;
    int64_t pixels = 0;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read ? read->newFrame(0) : nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->newRowIterator() : nullptr);
        if (!rows) {
            state.SkipWithError("the file has no readable frame");
            return;
        }
        DataBuffer row(rows->rowBytes());
        rows->firstRow();
        for (int r = 0; r < rows->numberOfRows(); ++r) {
            rows->getRow(row);
            rows->nextRow();
        }
        rows->finish();
        benchmark::DoNotOptimize(row.data());
        pixels = int64_t(rows->numberOfRows()) * rows->numberOfColumns();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["peak_MB"] = peakResidentMegabytes();
}

void BM_NitfUncompressedRows(benchmark::State& state) { readRows(state, "NITF_BENCH_UNCOMPRESSED"); }
void BM_NitfJpegRows(benchmark::State& state) { readRows(state, "NITF_BENCH_JPEG"); }
void BM_NitfJpeg2000Rows(benchmark::State& state) { readRows(state, "NITF_BENCH_JPEG2000"); }

BENCHMARK(BM_NitfUncompressedRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NitfJpegRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NitfJpeg2000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--make-source") == 0)
        return makeSource(argv[2], uint32_t(std::atoi(argv[3])), uint32_t(std::atoi(argv[4])));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
