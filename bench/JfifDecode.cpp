// Decodes a 2048 x 2048 colour JPEG through the JPEG codec's row iterator
// (four scanlines per libjpeg call, widened to four bytes per pixel in place)
// and through libjpeg directly with the same settings, one scanline per
// call: the codec's overhead over libjpeg is the difference of the two.
// Also writes the image through the codec's writer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include <jpeglib.h>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace {

using namespace Imbra;

// Two read benchmarks decode the same fixture file, one through the codec's file, frame and
// iterator objects and one with plain libjpeg calls, and each opens the file anew in every
// iteration. The write benchmark goes the other way: PictureRows hands an in-memory picture to the
// codec's writer row by row. The codec benchmarks hold a Session that outlives their codec
// objects, while the libjpeg one needs none. This side length fixes the size of the fixture, the
// row buffers and the item counts.
constexpr int side = 2048;

std::string scratchPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

std::vector<unsigned char> picture(int pixelBytes)
{
    std::vector<unsigned char> p(static_cast<size_t>(side) * side * pixelBytes);
    // The gradient steps every 8 columns and every 4 rows, and the cast wraps it modulo 256. At x
    // = 100, y = 50, c = 1 the sum is 100 + 100 + 70 = 270, which gives 33. With four bytes a
    // pixel the last one follows the same formula and is not a constant alpha.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < pixelBytes; ++c)
                p[(static_cast<size_t>(y) * side + x) * pixelBytes + c] = static_cast<unsigned char>((x + y * 2 + c * 70) / 8);
    return p;
}

// The fixture, written once by libjpeg.
const std::string& fixture()
{
    static const std::string path = [] {
        const std::string p = scratchPath("jfif-bench.jpg");
        const std::vector<unsigned char> rgb = picture(3);
        FILE* f = std::fopen(p.c_str(), "wb");
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, f);
        info.image_width = side;
        info.image_height = side;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so this call has to come after
        // in_color_space is set and before compression starts.
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects
            // the row. The cast is needed because JSAMPROW points to non-const samples.
            JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + info.next_scanline * side * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(f);
        // The handler is registered before the static path is fully constructed, so at exit it
        // runs after that string is destroyed. It therefore builds the path again from the same
        // name and process id.
        std::atexit([] { std::remove(scratchPath("jfif-bench.jpg").c_str()); });
        return p;
    }();
    return path;
}

class Session {
public:
    Session() { newIMBRASession(fileSpec(scratchPath("jfif-bench-pages")), 0); }
    ~Session() { deleteIMBRASession(); }
};

void BM_CodecRows(benchmark::State& state)
{
    Session session;
    JfifFormatCodec codec;
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(fixture())));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
        DataBuffer row(it->rowBytes());
        it->firstRow();
        // The iterator is driven by the row count, not by the result of nextRow: getRow copies the
        // current row and nextRow then moves on, also after the last one.
        for (int r = 0; r < it->numberOfRows(); ++r) {
            it->getRow(row);
            it->nextRow();
        }
        it->finish();
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CodecRows)->Unit(benchmark::kMillisecond);

void BM_LibjpegRows(benchmark::State& state)
{
    std::vector<unsigned char> row(side * 3);
    for (auto _ : state) {
        FILE* f = std::fopen(fixture().c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, f);
        jpeg_read_header(&info, TRUE);
        // jpeg_read_header fills in default decompression settings, so these overrides must follow
        // it and precede jpeg_start_decompress.
        info.out_color_space = JCS_RGB;
        info.dct_method = JDCT_IFAST;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW pointer = row.data();
            jpeg_read_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(f);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_LibjpegRows)->Unit(benchmark::kMillisecond);

// Keeps a reference to the pixels, so the vector must outlive the object. It must hold side rows
// of four bytes a pixel, as picture(4) returns.
class PictureRows : public RowIteratorInterface {
public:
    explicit PictureRows(const std::vector<unsigned char>& pixels) : pixels_(pixels) {}
    int rowBytes() override { return side * 4; }
    void getRow(DataBuffer& row) override
    {
        std::copy_n(pixels_.data() + static_cast<size_t>(row_) * side * 4, side * 4, row.data());
    }
    // Reports true even past the last row, so a consumer has to stop at numberOfRows; a getRow
    // beyond that would read outside the vector.
    bool nextRow() override { ++row_; return true; }
    int numberOfRows() override { return side; }
    int numberOfColumns() override { return side; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    const std::vector<unsigned char>& pixels_;
    int row_ = 0;
};

void BM_CodecWrite(benchmark::State& state)
{
    Session session;
    JfifFormatCodec codec;
    // The picture is built before the loop, so the timing covers the writer and the row copies but
    // not the gradient.
    const std::vector<unsigned char> pixels = picture(4);
    const std::string out = scratchPath("jfif-bench-out.jpg");
    for (auto _ : state) {
        std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
        file->setFileSpecifier(fileSpec(out));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(side, side);
        frame->setDataModelType(DataModel::KindRgb);
        // A new object per iteration starts again at row 0.
        PictureRows rows(pixels);
        file->writeFrame(frame.get(), &rows);
    }
    std::remove(out.c_str());
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CodecWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
