// Pixels per second of the OpenEXR codec: RGBA rows of a scan-line file, a
// float channel, and a reduced mip-map level of a tiled file.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

#include "codecs/picture/exr/ExrFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace {

using namespace Imbra;

// Times the reading of rows from two OpenEXR files that are written with the OpenEXR library
// itself, so the codec under test takes no part in making its input. The benchmarks differ in the
// arguments they give readFrame: which file, which frame and what output size. readFrame opens the
// file and frame once, then makes a new row iterator per iteration and runs it from first row to
// last. The files are made on the first call of fixture, outside the timed loop.
constexpr int side = 2048;

std::string scratchPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class Session {
public:
    Session() { newIMBRASession(fileSpec(scratchPath("exr-bench-pages")), 0); }
    ~Session() { deleteIMBRASession(); }
};

// The divisor stays 2048 whatever w and h are, so x = 1024 gives 0.5, while a 512-pixel level ends
// at 511 / 2048, about 0.25. Smaller levels are thus a corner of the gradient and not a shrunken
// copy.
std::vector<Imf::Rgba> gradient(int w, int h)
{
    std::vector<Imf::Rgba> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * size_t(w) + size_t(x)] = Imf::Rgba(half(x / 2048.0f), half(y / 2048.0f), half(0.5f), 1);
    return pixels;
}

// An RGBA file with a float "Z" channel, and a tiled mip-mapped RGBA file.
const std::string& fixture(bool tiled)
{
    // Both statics are set up on the first call, whichever file is asked for, so later calls just
    // return a path.
    static const std::string scanLines = [] {
        const std::string path = scratchPath("exr-bench-scan.exr");
        Imf::Header header(side, side);
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        header.channels().insert("G", Imf::Channel(Imf::HALF));
        header.channels().insert("B", Imf::Channel(Imf::HALF));
        header.channels().insert("A", Imf::Channel(Imf::HALF));
        header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        std::vector<Imf::Rgba> pixels = gradient(side, side);
        std::vector<float> depth(size_t(side) * size_t(side), 1.5f);
        Imf::FrameBuffer frameBuffer;
        // Imf::Rgba holds four 2-byte halves, so R, G, B and A lie at offsets 0, 2, 4 and 6 of an
        // 8-byte pixel. The strides are in bytes: 8 to the next pixel and 16,384 to the next row.
        // The slices point into pixels and depth, which therefore have to live until writePixels
        // has run.
        char* base = reinterpret_cast<char*>(pixels.data());
        const size_t stride = sizeof(Imf::Rgba);
        frameBuffer.insert("R", Imf::Slice(Imf::HALF, base, stride, stride * side));
        frameBuffer.insert("G", Imf::Slice(Imf::HALF, base + 2, stride, stride * side));
        frameBuffer.insert("B", Imf::Slice(Imf::HALF, base + 4, stride, stride * side));
        frameBuffer.insert("A", Imf::Slice(Imf::HALF, base + 6, stride, stride * side));
        frameBuffer.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(depth.data()), 4, 4 * side));
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(side);
        return path;
    }();
    static const std::string tiles = [] {
        const std::string path = scratchPath("exr-bench-tiled.exr");
        Imf::TiledRgbaOutputFile out(path.c_str(), side, side, 64, 64, Imf::MIPMAP_LEVELS);
        // Halving 2048 down to 1 gives 12 levels. Each has its own size and needs its own pixels
        // and frame buffer before its tiles are written.
        for (int l = 0; l < out.numLevels(); ++l) {
            std::vector<Imf::Rgba> pixels = gradient(out.levelWidth(l), out.levelHeight(l));
            // Here the strides count pixels and not bytes, unlike those of the slices above.
            out.setFrameBuffer(pixels.data(), 1, size_t(out.levelWidth(l)));
            // The tile ranges include their last index, hence the - 1: level 2 is 512 pixels wide
            // and has tiles 0 to 7 each way.
            out.writeTiles(0, out.numXTiles(l) - 1, 0, out.numYTiles(l) - 1, l);
        }
        return path;
    }();
    return tiled ? tiles : scanLines;
}

void readFrame(benchmark::State& state, bool tiled, int frameIndex, int outputSide)
{
    Session session;
    EXRFormatCodec codec;
    std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(fixture(tiled))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(frameIndex));
    int64_t pixels = 0;
    for (auto _ : state) {
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        // Zero leaves the iterator at its own size. Otherwise the size is set before rowBytes() is
        // asked for and the first row is fetched, so that the buffer fits the rows delivered. The
        // cast to a reference throws std::bad_cast if the iterator cannot subsample.
        if (outputSide > 0)
            dynamic_cast<SubSamplingRowIteratorInterface&>(*rows).setOutputSize(Size(outputSide, outputSide));
        DataBuffer row(rows->rowBytes());
        rows->firstRow();
        for (int r = 0; r < rows->numberOfRows(); ++r) {
            rows->getRow(row);
            rows->nextRow();
        }
        rows->finish();
        benchmark::DoNotOptimize(row.data());
        // Counted from the iterator's own dimensions, since an output size may make them differ
        // from side.
        pixels += int64_t(rows->numberOfRows()) * rows->numberOfColumns();
    }
    state.SetItemsProcessed(pixels);
}

void BM_ExrRgbaScanLines(benchmark::State& state) { readFrame(state, false, 0, 0); }
void BM_ExrFloatChannel(benchmark::State& state) { readFrame(state, false, 1, 0); }
// side / 4 is 512, exactly the size of level 2 in the tiled file.
void BM_ExrMipMapLevel(benchmark::State& state) { readFrame(state, true, 0, side / 4); }

BENCHMARK(BM_ExrRgbaScanLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrFloatChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrMipMapLevel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
