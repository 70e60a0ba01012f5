#ifndef TESTS_FACADE_FACADETESTSUPPORT_H
#define TESTS_FACADE_FACADETESTSUPPORT_H

// Helpers of the facade tests: rows held in memory, a session per test with
// a private folder, libtiff and tool look-ups of the files written.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/TiffFormatCodec.h"
#include "facade/ImbraImageEngine.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"

namespace FacadeTesting {

class MemoryRows : public Imbra::RowProviderInterface {
public:
    MemoryRows(const Imbra::DataModel& model, int width, std::vector<std::vector<unsigned char>> rows)
        : model_(model.clone()), width_(width), rows_(std::move(rows))
    {
    }
    ~MemoryRows() override { delete model_; }
    void getNextRow(Imbra::DataBuffer& row) override
    {
        const std::vector<unsigned char>& r = rows_[next_++];
        std::copy(r.begin(), r.end(), row.data());
    }
    int rowsRemaining() override { return static_cast<int>(rows_.size()) - next_; }
    Imbra::Size size() override { return Imbra::Size(width_, static_cast<int>(rows_.size())); }
    const Imbra::DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 0; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

private:
    Imbra::DataModel* model_;
    int width_;
    std::vector<std::vector<unsigned char>> rows_;
    int next_ = 0;
};

// Rows of one byte per pixel (or the bits of 1-bit rows) from a function of
// row and column.
template <typename F>
std::vector<std::vector<unsigned char>> rowsOf(const Imbra::DataModel& model, int width, int height, F pixel)
{
    std::vector<std::vector<unsigned char>> rows;
    const int bytes = Imbra::rowBytes(width, model.dataType());
    for (int r = 0; r < height; ++r) {
        std::vector<unsigned char> row(static_cast<size_t>(bytes), 0);
        for (int c = 0; c < width; ++c) {
            if (model.dataType() == Imbra::DataModel::OneBit) {
                if (pixel(r, c))
                    row[c / 8] = static_cast<unsigned char>(row[c / 8] | (0x80 >> (c % 8)));
            } else {
                const int size = Imbra::bitsPerPixelOf(model.dataType()) / 8;
                for (int b = 0; b < size; ++b)
                    row[static_cast<size_t>(c * size + b)] = static_cast<unsigned char>(pixel(r, c) >> (8 * b));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << command << " failed (is the tool installed?)\n" << out;
    return out;
}

// The engine's session (started once for the whole program, as the host
// does) and an empty private folder for each test.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Lumora::ImbraImageEngine::GetIEInstance(), nullptr);
        ASSERT_TRUE(Lumora::ImbraImageEngine::IsSessionOpen());
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/facade-test-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // For reading outputs back with the TIFF codec itself.
    TiffFormatCodec codec_{2};
    std::string folder_;
};

struct TiffFacts {
    bool opened = false;
    uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0;
    uint16_t bitsPerSample = 0, samples = 0, photometric = 0;
    bool tiled = false;
    std::vector<uint16_t> red, green, blue;
};

inline TiffFacts tiffFacts(const std::string& file)
{
    TiffFacts facts;
    TIFF* tif = XTIFFOpen(file.c_str(), "r");
    if (!tif)
        return facts;
    facts.opened = true;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &facts.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &facts.photometric);
    facts.tiled = TIFFIsTiled(tif);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &facts.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &facts.tileLength);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (facts.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        const size_t n = static_cast<size_t>(1) << facts.bitsPerSample;
        facts.red.assign(r, r + n);
        facts.green.assign(g, g + n);
        facts.blue.assign(b, b + n);
    }
    XTIFFClose(tif);
    return facts;
}

} // namespace FacadeTesting

#endif
