// What the NITF tests share: a scratch session with a private folder, frames
// opened through the codec, their rows, and the reference tools' rasters.
#pragma once

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "tests/codecs/geo/NitfTestWriter.h"

namespace nitf_test {

using Rows = std::vector<Bytes>;

inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

inline bool haveTool(const std::string& name)
{
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Runs the command quietly; true when it succeeded.
inline bool run(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every row an iterator delivers through the whole protocol; the buffer is
// filled with `fill` before each row so that bytes left alone show.
inline Rows readRows(Imbra::RowIteratorInterface& rows, unsigned char fill = 0xEE)
{
    Rows out;
    const int length = rows.rowBytes();
    Imbra::DataBuffer buffer(length);
    rows.firstRow();
    const int count = rows.numberOfRows();
    for (int r = 0; r < count; ++r) {
        std::memset(buffer.data(), fill, static_cast<size_t>(length));
        rows.getRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + length);
        rows.nextRow();
    }
    rows.finish();
    return out;
}

// A raster as the reference tools wrote it: pixel-interleaved rows in host order.
struct Raster {
    int width = 0, height = 0, samplesPerPixel = 0, bitsPerSample = 0, sampleFormat = 1;
    Bytes pixels;
    size_t rowBytes() const { return (size_t(width) * samplesPerPixel * bitsPerSample + 7) / 8; }
    const unsigned char* row(int r) const { return pixels.data() + size_t(r) * rowBytes(); }
};

// A striped, contiguous TIFF file such as gdal_translate -of GTiff writes.
inline Raster readTiff(const std::string& path)
{
    Raster raster;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return raster;
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 8, format = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    raster.width = int(width);
    raster.height = int(height);
    raster.samplesPerPixel = spp;
    raster.bitsPerSample = bps;
    raster.sampleFormat = format;
    raster.pixels.resize(raster.rowBytes() * height);
    for (uint32_t r = 0; r < height; ++r)
        if (TIFFReadScanline(tif, raster.pixels.data() + r * raster.rowBytes(), r) < 0)
            raster.pixels.clear();
    TIFFClose(tif);
    return raster;
}

// A session for the codec's work and a private folder for the test's files.
class NitfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/lumora-nitf-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder_ = name.data();
        ASSERT_NE(::newIMBRASession(fileSpec(folder_ + "/pages"), 0), nullptr);
    }
    void TearDown() override
    {
        ::deleteIMBRASession();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    std::string fixture(const std::string& name, const Bytes& bytes) const
    {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string fixture(const std::string& name, const NitfFile& file) const { return fixture(name, file.write().bytes); }

    // The file opened through the codec.
    std::unique_ptr<Imbra::ReadImageFileInterface> open(const std::string& file) const
    {
        return std::unique_ptr<Imbra::ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file)));
    }
    // Every row of frame `index` of the file.
    Rows frameRows(const std::string& file, int index = 0) const
    {
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(file);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read ? read->newFrame(index) : nullptr);
        std::unique_ptr<Imbra::RowIteratorInterface> rows(frame ? frame->newRowIterator() : nullptr);
        return rows ? readRows(*rows) : Rows();
    }

    NITFFormatCodec codec_;
    std::string folder_;
};

} // namespace nitf_test
