// Decoding a 6,000 x 4,000 layered PSD file: the composite (what the engine
// shows) and every layer, as rows of 8-bit RGBA. The file is the one named
// by LUMORA_BENCH_PSD (bench/compare-psd-imagemagick.sh makes one with
// ImageMagick); without it the model's own writer makes one.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/PeakMemory.h"
#include "bench/ReadEveryRow.h"
#include "codecs/picture/psd/PsdDocument.h"
#include "codecs/picture/psd/PsdFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

namespace {

using namespace Imbra;

constexpr int kWidth = 6000, kHeight = 4000;

std::string scratchPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class Session {
public:
    Session() { newIMBRASession(fileSpec(scratchPath("psd-bench-pages")), 0); }
    ~Session() { deleteIMBRASession(); }
};

// Smooth stretches with edges, so that PackBits finds runs and literals.
std::vector<unsigned char> plane(int width, int height, int seed)
{
    std::vector<unsigned char> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y) * size_t(width) + size_t(x)] = static_cast<unsigned char>((x / 16 + y / 8) * (seed + 1));
    return out;
}

// A background and two layers with transparency, PackBits throughout.
std::string writeLayeredFile()
{
    const std::string path = scratchPath("psd-bench.psd");
    std::unique_ptr<PsdDocument, void (*)(PsdDocument*)> document(PsdDocument::open(fileSpec(path), true),
                                                                  &PsdDocument::close);
    PsdDocumentInfo info;
    info.setNewFileHeader(3, kHeight, kWidth, 8);
    const int rects[3][4] = {{0, 0, kHeight, kWidth}, {400, 500, 3400, 4500}, {1800, 2500, 3800, 5500}};
    info.layerCount = 3;
    info.prepareResources();
    document->create(info);
    for (int k = 0; k < 3; ++k) {
        PsdLayerRecord record;
        record.setBounds(rects[k][0], rects[k][1], rects[k][2], rects[k][3]);
        record.channelCount = 4;
        record.addColorChannels(1, 4);
        document->addLayer(record, k);
    }
    for (int k = 0; k < 3; ++k) {
        const int w = rects[k][3] - rects[k][1], h = rects[k][2] - rects[k][0];
        for (int c = 0; c < 4; ++c)
            document->writeChannelData(k, c, plane(w, h, 4 * k + c).data());
    }
    const std::vector<unsigned char> r = plane(kWidth, kHeight, 1), g = plane(kWidth, kHeight, 2),
                                     b = plane(kWidth, kHeight, 3);
    const unsigned char* const planes[3] = {r.data(), g.data(), b.data()};
    document->writeCompositeImage(kWidth, kHeight, 1, planes);
    return path;
}

struct BenchFile {
    std::string path;
    bool made;
    BenchFile()
    {
        const char* given = std::getenv("LUMORA_BENCH_PSD");
        made = !(given && *given);
        path = made ? writeLayeredFile() : given;
    }
    ~BenchFile()
    {
        if (made)
            std::remove(path.c_str());
    }
};

int64_t readFrame(ReadImageFileInterface& file, int index)
{
    std::unique_ptr<ReadImageFileFrameInterface> frame(file.newFrame(index));
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    return readEveryRow(*rows);
}

// The composite's rows come as they are decoded: peak_MB, the peak resident
// memory of reading them (the file made beforehand left out), stays a few
// megabytes whatever the size.
void BM_Composite(benchmark::State& state)
{
    Session session;
    BenchFile file;
    PsdFormatCodec codec;
    int64_t pixels = 0;
    restartPeakResident();
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file.path)));
        pixels += readFrame(*read, 0);
    }
    state.SetItemsProcessed(pixels);
    state.counters["peak_MB"] = peakResidentSinceRestartMegabytes();
}
BENCHMARK(BM_Composite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositeAndEveryLayer(benchmark::State& state)
{
    Session session;
    BenchFile file;
    PsdFormatCodec codec;
    int64_t pixels = 0;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file.path)));
        for (int frame = 0; frame < read->numberOfFrames(); ++frame)
            pixels += readFrame(*read, frame);
    }
    state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_CompositeAndEveryLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
