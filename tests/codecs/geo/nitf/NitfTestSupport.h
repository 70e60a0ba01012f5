// What the NITF tests share beyond tests/support: frames opened through the
// codec, their rows, and the rasters that gdal_translate -of GTiff writes.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/DebugLines.h"
#include "tests/codecs/geo/nitf/NitfTestWriter.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace nitf_test {

using lumora_test::fileSpec;
using lumora_test::haveTool;
using lumora_test::readRows;
using lumora_test::Rows;

// Runs a tool whose output the test does not need; true when it succeeded.
inline bool run(const std::string& command)
{
    int status = -1;
    lumora_test::commandText(command + " 2>&1", &status);
    return status == 0;
}

// A raster as a reference tool wrote it: pixel-interleaved rows in host order.
struct Raster {
    int width = 0, height = 0, samplesPerPixel = 0, bitsPerSample = 0;
    Bytes pixels;
    size_t rowBytes() const { return (size_t(width) * size_t(samplesPerPixel) * size_t(bitsPerSample) + 7) / 8; }
    const unsigned char* row(int r) const { return pixels.data() + size_t(r) * rowBytes(); }
};

// A striped, contiguous TIFF file such as gdal_translate -of GTiff writes;
// an empty raster when it cannot be read.
inline Raster readTiff(const std::string& path)
{
    Raster raster;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return raster;
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 8;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    raster.width = int(width);
    raster.height = int(height);
    raster.samplesPerPixel = spp;
    raster.bitsPerSample = bps;
    raster.pixels.resize(raster.rowBytes() * height);
    for (uint32_t r = 0; r < height && !raster.pixels.empty(); ++r)
        if (TIFFReadScanline(tif, raster.pixels.data() + r * raster.rowBytes(), r) < 0)
            raster = Raster();
    TIFFClose(tif);
    return raster;
}

// Lines written to the debug output while the object lives.
class DebugLines {
public:
    DebugLines()
    {
        previous_ = Imbra::setDebugLineSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~DebugLines() { Imbra::setDebugLineSink(previous_); }
    std::vector<std::string> lines;

private:
    Imbra::DebugLineSink previous_;
};

// A scratch session and folder, and the NITF codec.
class NitfTest : public lumora_test::ScratchSessionTest {
protected:
    using ScratchSessionTest::fixture;
    std::string fixture(const std::string& name, const NitfFile& file) const { return fixture(name, file.write().bytes); }

    std::unique_ptr<Imbra::ReadImageFileInterface> open(const std::string& file) const
    {
        return std::unique_ptr<Imbra::ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file)));
    }
    // Every row of frame `index` of the file; none when it has no such frame.
    Rows frameRows(const std::string& file, int index = 0) const
    {
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(file);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read ? read->newFrame(index) : nullptr);
        return frame ? readRows(*frame) : Rows();
    }

    NITFFormatCodec codec_;
};

} // namespace nitf_test
