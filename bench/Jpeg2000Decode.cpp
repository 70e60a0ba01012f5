// Reads a JPEG 2000 file through the engine, as the facade reads images:
// format detection over every registered codec, the file read descriptor,
// then every row of the whole image at full size and at 1/8 size (the frame
// decodes three resolution levels down). Each run reports the process's
// peak resident memory. The file comes from JP2_BENCH_FILE, or a 2048 x
// 2048 RGB file is written through the JPEG 2000 codec for a quick run.
// bench/compare-jpeg2000-opj.sh makes a large file with opj_compress and
// times opj_decompress (-r 3 for 1/8) on it.
//
//   bench_Jpeg2000Decode --make-source OUT.ppm WIDTH HEIGHT
//   JP2_BENCH_FILE=FILE bench_Jpeg2000Decode [benchmark options]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/AerialPicture.h"
#include "bench/PeakMemory.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"

namespace {

Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

// The rows of the picture for the codec's writer: four bytes a pixel.
class PictureRows : public Imbra::RowIteratorInterface {
public:
    PictureRows(int width, int height) : width_(width), height_(height) {}
    int rowBytes() override { return 4 * width_; }
    void getRow(Imbra::DataBuffer& row) override
    {
        for (int x = 0; x < width_; ++x)
            for (int b = 0; b < 4; ++b)
                row.data()[4 * x + b] = b == 3 ? 0xFF : aerialSample(uint32_t(x), uint32_t(y_), b);
    }
    bool nextRow() override
    {
        ++y_;
        return true;
    }
    int numberOfRows() override { return height_; }
    int numberOfColumns() override { return width_; }
    void firstRow() override { y_ = 0; }
    void finish() override {}

private:
    int width_, height_, y_ = 0;
};

std::string quickFile()
{
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-jp2-" + std::to_string(getpid()) + ".jp2";
        const int side = 2048;
        Jpeg2000FormatCodec codec;
        std::unique_ptr<Imbra::WriteImageFileInterface> file(codec.newWriteImageFile());
        file->setFileSpecifier(fileSpec(path));
        std::unique_ptr<Imbra::WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDataModelType(Imbra::DataModel::KindRgb);
        frame->setDimensions(side, side);
        frame->setBitsPerPixel(32);
        frame->setBitsUsedPerPixel(24);
        const Jpeg2000Compression ratio10(2);
        frame->setProperty(&ratio10);
        PictureRows rows(side, side);
        if (file->writeFrame(frame.get(), &rows) != 1)
            throw std::runtime_error("cannot write " + path);
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

std::string benchFile()
{
    const char* given = std::getenv("JP2_BENCH_FILE");
    return given && *given ? given : quickFile();
}

// Every row of the whole image at the scale, through the engine's descriptor.
void decode(benchmark::State& state, double scale)
{
    const std::string path = benchFile();
    for (auto _ : state) {
        Imbra::FileReadDescriptor descriptor(fileSpec(path));
        std::unique_ptr<Imbra::RowProviderInterface> rows(scale == 1 ? descriptor.newRowProvider()
                                                                     : descriptor.newScaledRowProvider(scale, 0));
        if (!rows) {
            state.SkipWithError("the engine gives no rows");
            return;
        }
        Imbra::DataBuffer row(rows->rowBytes());
        const Imbra::Size size = rows->size();
        while (rows->rowsRemaining() > 0)
            rows->getNextRow(row);
        benchmark::DoNotOptimize(row.data());
        state.counters["pixels"] = double(size.width) * size.height;
    }
    state.counters["peak_MB"] = peakResidentMegabytes();
}

void BM_Jpeg2000FullSize(benchmark::State& state) { decode(state, 1); }
void BM_Jpeg2000EighthSize(benchmark::State& state) { decode(state, 0.125); }

BENCHMARK(BM_Jpeg2000FullSize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Jpeg2000EighthSize)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 5 && std::strcmp(argv[1], "--make-source") == 0) {
            writeAerialPpm(argv[2], uint32_t(std::atoi(argv[3])), uint32_t(std::atoi(argv[4])));
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string pages = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-jp2-pages-" + std::to_string(getpid());
    if (!newIMBRASession(fileSpec(pages), 0))
        return 1;
    for (int i = 0; i < Imbra::InternalFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::InternalFormatCodecLibrary::loadFormatCodec(i))
            Imbra::theSession()->addCodec(codec);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    deleteIMBRASession();
    Imbra::InternalFormatCodecLibrary::unloadFormatCodec(-1);
    return 0;
}
