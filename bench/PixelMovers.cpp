// The hot pixel movers against memcpy of the same bytes: 8-bit and 32-bit
// left-to-right stitches, 1-bit copies (byte-aligned and not) and fastCopy,
// with the processor flags as detected.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imbra/image/FastCopy.h"
#include "imbra/image/SimdSupport.h"
#include "imbra/image/StitcherFactory.h"

namespace {

// Times the library's row stitchers, 1-bit copier and fastCopy, each paired with a memcpy
// benchmark that moves the same number of bytes, so that the gap shows the cost over a plain copy.
// Buffers are allocated and filled before the timed loop, from a generator with a fixed seed, so
// every run copies the same data. Inside the loops, DoNotOptimize and ClobberMemory keep the
// compiler from dropping stores that nothing reads.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937 rng(3);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// The constructor of the namespace-scope object runs before main starts a benchmark, so detection
// is done before any stitcher or copier is made and is not timed.
struct DetectOnce {
    DetectOnce() { Imbra::detectSimdSupport(); }
} detectOnce;

// One output row stitched from 256-pixel tile pieces, as a row composer does.
void stitchRow(benchmark::State& state, int dataType, int pixelBytes)
{
    const int width = static_cast<int>(state.range(0));
    const int tile = 256;
    const int tileRowBytes = tile * pixelBytes;
    // Rounded up: a width of 1000 gives 1255 / 256 = 4 tiles, the last one used for only 1000 -
    // 768 = 232 pixels.
    const int tiles = (width + tile - 1) / tile;
    // Holds whole tiles, so it can be longer than the row: 1024 pixels for a width of 1000.
    std::vector<uint8_t> source = randomBytes(size_t(tiles) * tileRowBytes);
    std::vector<uint8_t> row(size_t(width) * pixelBytes);
    std::unique_ptr<Imbra::RowStitcher> stitcher(Imbra::newRowStitcher(dataType, 0, false, nullptr));
    for (auto _ : state) {
        stitcher->setSource(tileRowBytes, 0);
        // The stitch calls name no destination, so it is set again in each iteration to start over
        // at the left edge.
        stitcher->setDestination(row.data(), 0, width);
        for (int t = 0; t < tiles; ++t) {
            const int n = std::min(tile, width - t * tile);
            stitcher->stitch(source.data() + size_t(t) * tileRowBytes, 0, n);
        }
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * pixelBytes);
}

// Cuts the row into the same pieces as stitchRow, one memcpy for each, so the number and size of
// the copies do not differ between the two.
void memcpyPieces(benchmark::State& state, int pixelBytes)
{
    const int width = static_cast<int>(state.range(0));
    const int tile = 256;
    const int tileRowBytes = tile * pixelBytes;
    const int tiles = (width + tile - 1) / tile;
    std::vector<uint8_t> source = randomBytes(size_t(tiles) * tileRowBytes);
    std::vector<uint8_t> row(size_t(width) * pixelBytes);
    for (auto _ : state) {
        for (int t = 0; t < tiles; ++t) {
            const int n = std::min(tile, width - t * tile);
            // Every piece before the last is a full tile, so whole tile widths give the target
            // offset too: at width 1000 with one byte per pixel, piece 3 starts at 768 and ends at
            // 1000.
            std::memcpy(row.data() + size_t(t) * tileRowBytes, source.data() + size_t(t) * tileRowBytes,
                        size_t(n) * pixelBytes);
        }
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * pixelBytes);
}

// The data type selects the stitcher while the pixel size sets the buffer lengths, so the two
// arguments must agree: 1 goes with one byte, 3 with four.
void BM_Stitch8(benchmark::State& state) { stitchRow(state, 1, 1); }
void BM_Stitch8Memcpy(benchmark::State& state) { memcpyPieces(state, 1); }
void BM_Stitch32(benchmark::State& state) { stitchRow(state, 3, 4); }
void BM_Stitch32Memcpy(benchmark::State& state) { memcpyPieces(state, 4); }

// 1-bit copy of a row of range(0) pixels; range(1) is the bit offset of
// both ends (0: whole bytes, else a run-by-run copy).
void BM_Copy1Bit(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const int offset = static_cast<int>(state.range(1));
    // The spare bytes leave room for the bit offset: 8192 bits from offset 3 end in byte 1024, one
    // past the 1024 whole bytes.
    std::vector<uint8_t> source = randomBytes(size_t(bits) / 8 + 2);
    // Scanned documents are mostly long runs: keep every other 64-byte
    // stretch white.
    for (size_t i = 0; i < source.size(); ++i)
        if ((i / 64) % 2 == 0)
            source[i] = 0xFF;
    std::vector<uint8_t> row(source.size());
    std::unique_ptr<Imbra::PixelCopier> copier(Imbra::newPixelCopier(0, false, nullptr));
    for (auto _ : state) {
        copier->copy(row.data(), offset, source.data(), offset, bits);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bits / 8);
}

// Copies whole bytes from the start whatever the offset, so one result per size serves as the
// baseline for both offsets of BM_Copy1Bit.
void BM_Copy1BitMemcpy(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    std::vector<uint8_t> source = randomBytes(size_t(bits) / 8 + 2);
    std::vector<uint8_t> row(source.size());
    for (auto _ : state) {
        std::memcpy(row.data(), source.data(), size_t(bits) / 8);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bits / 8);
}

void BM_FastCopy(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    // The extra byte lets the target start at index 1 and still hold all the bytes.
    std::vector<uint8_t> source = randomBytes(bytes + 1), target(bytes + 1);
    for (auto _ : state) {
        // Only the target is shifted by a byte, so source and target are not aligned alike. The
        // length must fit in unsigned; the largest registered is 16 << 20 = 16,777,216.
        Imbra::fastCopy(target.data() + 1, source.data(), static_cast<unsigned>(bytes));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_FastCopyMemcpy(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source = randomBytes(bytes + 1), target(bytes + 1);
    for (auto _ : state) {
        std::memcpy(target.data() + 1, source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace

// 1000 pixels end in a partial tile, while 8192 are exactly 32 full ones.
BENCHMARK(BM_Stitch8)->Arg(1000)->Arg(8192);
BENCHMARK(BM_Stitch8Memcpy)->Arg(1000)->Arg(8192);
BENCHMARK(BM_Stitch32)->Arg(1000)->Arg(8192);
BENCHMARK(BM_Stitch32Memcpy)->Arg(1000)->Arg(8192);
BENCHMARK(BM_Copy1Bit)->Args({8192, 0})->Args({8192, 3})->Args({65536, 0})->Args({65536, 3});
BENCHMARK(BM_Copy1BitMemcpy)->Arg(8192)->Arg(65536);
BENCHMARK(BM_FastCopy)->Arg(64)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_FastCopyMemcpy)->Arg(64)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);

BENCHMARK_MAIN();
