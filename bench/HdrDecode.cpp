// Pixels per second of the Radiance codec: a 2048 x 2048 image of
// run-length encoded scanlines, and the same image stored flat, decoded
// to float RGBA rows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/ReadEveryRow.h"
#include "codecs/picture/hdr/HdrFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

namespace {

using namespace Imbra;

// Each benchmark writes a synthetic picture to the temporary folder, opens it once through the
// codec, times repeated passes over its rows and then deletes it. Both layouts take their samples
// from component, so they hold the same pixels and differ only in how the scanlines are stored.
// The session is declared before the codec, file and frame in readAllRows, so it is destroyed
// after them.
constexpr int side = 2048;

// An unset or empty TMPDIR falls back to /tmp, and the process id keeps concurrent runs apart. The
// id follows the extension, as in hdr-bench-rle.hdr-1234.
std::string scratchPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class Session {
public:
    Session() { newIMBRASession(fileSpec(scratchPath("hdr-bench-pages")), 0); }
    ~Session() { deleteIMBRASession(); }
};

// A gradient with flat stretches, so that runs and literal spans both occur.
unsigned char component(int x, int y, int c)
{
    switch (c) {
    case 0: return static_cast<unsigned char>(x / 8);
    case 1: return static_cast<unsigned char>(y);
    case 2: return static_cast<unsigned char>(x + y);
    default: return static_cast<unsigned char>(128 + (x / 512));
    }
}

std::string writeImage(bool runLength)
{
    const std::string path = scratchPath(runLength ? "hdr-bench-rle.hdr" : "hdr-bench-flat.hdr");
    std::vector<unsigned char> bytes;
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(side) + " +X "
                               + std::to_string(side) + "\n";
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (int y = 0; y < side; ++y) {
        if (!runLength) {
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < 4; ++c)
                    bytes.push_back(component(x, y, c));
            continue;
        }
        // A run-length scanline opens with 2, 2 and the width, high byte first: 8 and 0 for 2048.
        // A flat row starts with component 0 at x = 0, which is 0, so it cannot be taken for one.
        bytes.insert(bytes.end(), {2, 2, side >> 8, side & 255});
        for (int c = 0; c < 4; ++c) {
            int x = 0;
            while (x < side) {
                int run = 1;
                // The count is stored as 128 + run, so 127 is the longest run that fits a byte.
                // Component 1 is constant along a row: its 2048 samples become sixteen runs of 127
                // and one of 16.
                while (x + run < side && run < 127 && component(x + run, y, c) == component(x, y, c))
                    ++run;
                if (run > 2) {
                    bytes.push_back(static_cast<unsigned char>(128 + run));
                    bytes.push_back(component(x, y, c));
                    x += run;
                    continue;
                }
                // Only runs of 1 or 2 get here. Component 2 changes at every x, so each of its
                // samples costs two bytes, a count of 1 and the value.
                const int literal = std::min(run, side - x);
                bytes.push_back(static_cast<unsigned char>(literal));
                for (int k = 0; k < literal; ++k)
                    bytes.push_back(component(x + k, y, c));
                x += literal;
            }
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

void readAllRows(benchmark::State& state, bool runLength)
{
    Session session;
    const std::string path = writeImage(runLength);
    HDRFormatCodec codec;
    std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    // The iterator is made anew for each pass, while opening the file and frame stays outside the
    // timing.
    for (auto _ : state) {
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        readEveryRow(*rows);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    std::remove(path.c_str());
}

void BM_RunLengthScanlines(benchmark::State& state) { readAllRows(state, true); }
BENCHMARK(BM_RunLengthScanlines)->Unit(benchmark::kMillisecond);

void BM_FlatScanlines(benchmark::State& state) { readAllRows(state, false); }
BENCHMARK(BM_FlatScanlines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
