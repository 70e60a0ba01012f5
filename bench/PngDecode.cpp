// Pixels per second of the PNG codec: plain and interlaced RGB images read
// through the row iterators, and RGB rows written.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "codecs/picture/png/PngFormatCodec.h"
#include "codecs/picture/png/PngProperty.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace {

using namespace Imbra;

// Measures how fast the PNG codec decodes and encodes a 2048 x 2048 colour gradient. GradientRows
// generates the pixels on demand, writeGradient hands them to a frame writer, and readAll decodes
// a file row by row. The read benchmark writes its file once, before timing starts. The write
// benchmark makes the file anew in each iteration, so its time includes generating the gradient.
constexpr int side = 2048;

std::string scratchPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

// Ties the library session to a scope. The benchmarks declare it before the codec, so it is
// destroyed after the codec.
class Session {
public:
    Session() { newIMBRASession(fileSpec(scratchPath("png-bench-pages")), 0); }
    ~Session() { deleteIMBRASession(); }
};

// Rows of a colour gradient, RGBA.
class GradientRows : public RowIteratorInterface {
public:
    int rowBytes() override { return side * 4; }
    void getRow(DataBuffer& row) override
    {
        // Fills the current row without advancing; only nextRow moves on. The casts keep the low 8
        // bits, so the ramps wrap: x = 300 gives a first byte of 44.
        for (int x = 0; x < side; ++x) {
            row.data()[4 * x] = static_cast<unsigned char>(x);
            row.data()[4 * x + 1] = static_cast<unsigned char>(row_);
            row.data()[4 * x + 2] = static_cast<unsigned char>(x * 3 + row_);
            row.data()[4 * x + 3] = 255;
        }
    }
    // Returns true even past the last row, so a reader has to stop by numberOfRows.
    bool nextRow() override { ++row_; return true; }
    int numberOfRows() override { return side; }
    int numberOfColumns() override { return side; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    int row_ = 0;
};

bool writeGradient(const PngFormatCodec& codec, const std::string& path, bool interlaced)
{
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
    file->setFileSpecifier(fileSpec(path));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(side, side);
    // Three 8-bit samples are used out of four stored bytes, matching the 4-byte pixels
    // GradientRows delivers.
    frame->setBitsUsedPerPixel(24);
    frame->setBitsPerPixel(32);
    frame->setDataModelType(DataModel::KindRgb);
    PngInterlacing interlacing;
    interlacing.setValue(interlaced);
    frame->setProperty(&interlacing);
    GradientRows rows;
    return file->writeFrame(frame.get(), &rows) == 1;
}

// Opens the file afresh on each call, so the measured time covers opening it as well as decoding
// the rows.
void readAll(const PngFormatCodec& codec, const std::string& path)
{
    std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    // Sized by the iterator, not by the image width, and reused for every row.
    DataBuffer row(rows->rowBytes());
    rows->firstRow();
    for (int r = 0; r < rows->numberOfRows(); ++r) {
        rows->getRow(row);
        benchmark::DoNotOptimize(row.data());
        rows->nextRow();
    }
    rows->finish();
}

void PngRead(benchmark::State& state)
{
    Session session;
    PngFormatCodec codec;
    const bool interlaced = state.range(0) != 0;
    const std::string path = scratchPath(interlaced ? "png-bench-adam7.png" : "png-bench-plain.png");
    // A failed write ends the benchmark before the timed loop, with an error instead of a rate.
    if (!writeGradient(codec, path, interlaced)) {
        state.SkipWithError("fixture not written");
        return;
    }
    for (auto _ : state)
        readAll(codec, path);
    std::remove(path.c_str());
    // Items are pixels, 2048 * 2048 = 4,194,304 per iteration; the cast keeps the product in 64
    // bits.
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(PngRead)->Arg(0)->Arg(1)->ArgName("interlaced")->Unit(benchmark::kMillisecond);

void PngWrite(benchmark::State& state)
{
    Session session;
    PngFormatCodec codec;
    const std::string path = scratchPath("png-bench-write.png");
    for (auto _ : state) {
        // Removes the previous iteration's output, so each write creates a new file; this is
        // inside the timed loop and counts towards the result.
        std::remove(path.c_str());
        if (!writeGradient(codec, path, false)) {
            state.SkipWithError("not written");
            // Leaves the loop rather than the function, so the removal below still runs.
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(PngWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
