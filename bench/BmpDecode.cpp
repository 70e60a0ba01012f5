// Pixels per second of the BMP codec: 24-bit rows read and widened in place,
// RLE8 rows decoded from 16 KB blocks, and 24-bit rows written bottom-up.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace {

using namespace Imbra;

// Times the reading and writing of 2048 x 2048 BMP pictures through the codec's row interfaces.
// Both read benchmarks go through readAllRows, which gets a path from fixture and pulls the rows
// one at a time into a single buffer; the write benchmark sends GradientRows the other way. The
// input files are made on the first call of fixture, and their paths are kept for the life of the
// process. Codec work runs inside a Session, and the one fixture opens has ended before a
// benchmark opens its own.
constexpr int side = 2048;

// An unset and an empty TMPDIR both fall back to /tmp. The process id keeps runs at the same time
// apart and gives the same path when a name is asked for again, which the exit handlers rely on.
std::string scratchPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class Session {
public:
    Session() { newIMBRASession(fileSpec(scratchPath("bmp-bench-pages")), 0); }
    ~Session() { deleteIMBRASession(); }
};

// Rows of a colour gradient, RGBA.
class GradientRows : public RowIteratorInterface {
public:
    int rowBytes() override { return side * 4; }
    void getRow(DataBuffer& row) override
    {
        // The casts keep the low byte, so the ramps repeat after 256 pixels: x = 300 in row 5
        // gives 44, 5, 49 and 255.
        for (int x = 0; x < side; ++x) {
            row.data()[4 * x] = static_cast<unsigned char>(x);
            row.data()[4 * x + 1] = static_cast<unsigned char>(row_);
            row.data()[4 * x + 2] = static_cast<unsigned char>(x + row_);
            row.data()[4 * x + 3] = 255;
        }
    }
    // True even past the last row, so a caller has to stop by numberOfRows().
    bool nextRow() override { ++row_; return true; }
    int numberOfRows() override { return side; }
    int numberOfColumns() override { return side; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    int row_ = 0;
};

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Low byte first, as BMP headers need, whatever the machine's byte order: 1078 becomes 36 04 00 00
// in hex. The four bytes must already exist, as the vector is not grown here.
void put32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 24-bit file written by the codec, and an RLE8 file of runs of 16 pixels.
const std::string& fixture(bool runLength)
{
    static const std::string rgb = [] {
        Session session;
        const std::string p = scratchPath("bmp-bench-24.bmp");
        BmpFormatCodec codec;
        std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
        file->setFileSpecifier(fileSpec(p));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDataModelType(DataModel::KindRgb);
        frame->setDimensions(side, side);
        // 32 matches the four bytes a pixel that GradientRows delivers; 24 is how many of those
        // bits are used.
        frame->setBitsPerPixel(32);
        frame->setBitsUsedPerPixel(24);
        GradientRows rows;
        file->writeFrame(frame.get(), &rows);
        // An exit handler is a plain function pointer, so the lambda cannot capture p and builds
        // the path again.
        std::atexit([] { std::remove(scratchPath("bmp-bench-24.bmp").c_str()); });
        return p;
    }();
    static const std::string rle = [] {
        const std::string p = scratchPath("bmp-bench-rle8.bmp");
        // The pixels start after 14 + 40 header bytes and 256 palette entries of four bytes, hence
        // the offset 1078 stored at byte 10.
        std::vector<unsigned char> b(54 + 1024, 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 10, 54 + 1024);
        put32(b, 14, 40);
        put32(b, 18, side);
        put32(b, 22, side);
        b[26] = 1;
        b[28] = 8;
        put32(b, 30, 1);
        put32(b, 46, 256);
        for (int i = 0; i < 256; ++i)
            b[54 + 4 * i] = b[54 + 4 * i + 1] = b[54 + 4 * i + 2] = static_cast<unsigned char>(i);
        for (int y = 0; y < side; ++y) {
            // A run is a count and a palette index, so 128 runs fill a row. The index wraps at
            // 256: x = 2032 in row 200 gives 127 + 200 = 327, stored as 71.
            for (int x = 0; x < side; x += 16) {
                b.push_back(16);
                b.push_back(static_cast<unsigned char>(x / 16 + y));
            }
            // The pair 0, 0 ends a row; 0, 1 after the last row ends the bitmap.
            b.push_back(0);
            b.push_back(0);
        }
        b.push_back(0);
        b.push_back(1);
        writeBytes(p, b);
        std::atexit([] { std::remove(scratchPath("bmp-bench-rle8.bmp").c_str()); });
        return p;
    }();
    return runLength ? rle : rgb;
}

void readAllRows(benchmark::State& state, bool runLength)
{
    // Stands before the Session below because the first call opens and closes a session of its
    // own.
    const std::string& path = fixture(runLength);
    Session session;
    BmpFormatCodec codec;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
        DataBuffer row(it->rowBytes());
        it->firstRow();
        for (int r = 0; r < it->numberOfRows(); ++r) {
            it->getRow(row);
            it->nextRow();
        }
        it->finish();
        benchmark::DoNotOptimize(row.data());
    }
    // The 64-bit iteration count comes first so that the product is 64-bit too: 512 passes of
    // 4,194,304 pixels would overflow a 32-bit int.
    state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_Uncompressed24Rows(benchmark::State& state) { readAllRows(state, false); }
BENCHMARK(BM_Uncompressed24Rows)->Unit(benchmark::kMillisecond);

void BM_Rle8Rows(benchmark::State& state) { readAllRows(state, true); }
BENCHMARK(BM_Rle8Rows)->Unit(benchmark::kMillisecond);

void BM_Write24Rows(benchmark::State& state)
{
    Session session;
    BmpFormatCodec codec;
    const std::string path = scratchPath("bmp-bench-out.bmp");
    for (auto _ : state) {
        std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
        file->setFileSpecifier(fileSpec(path));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDataModelType(DataModel::KindRgb);
        frame->setDimensions(side, side);
        frame->setBitsPerPixel(32);
        frame->setBitsUsedPerPixel(24);
        GradientRows rows;
        benchmark::DoNotOptimize(file->writeFrame(frame.get(), &rows));
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Write24Rows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
