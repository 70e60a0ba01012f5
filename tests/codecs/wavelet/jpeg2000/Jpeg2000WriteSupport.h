// Writing JP2 files through the JPEG 2000 codec's write file, for the
// codec's tests: rows in the frame's layout (one byte a pixel for grey, four
// for RGB), a row iterator that may ask the writer to stop, and the
// geo-reference to set.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"

namespace lumora_test::jp2 {

// Grey or RGB rows (alpha 0) of a smooth picture with a little detail.
inline Rows gradientRows(int width, int height, int bands)
{
    const Planes picture = testPattern(width, height, bands, 8, false, 0.02);
    Rows rows;
    const int pixel = bands == 1 ? 1 : 4;
    for (int y = 0; y < height; ++y) {
        std::vector<unsigned char> row(size_t(width) * pixel, 0);
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                row[size_t(x) * pixel + b] = uint8_t(picture.at(b, x, y));
        rows.push_back(row);
    }
    return rows;
}

// Rows for a writer that counts its starts and answers false to nextRow
// once stopAfter rows were taken.
class StoppingRows : public MemoryRowIterator {
public:
    StoppingRows(Rows rows, int columns, int stopAfter = -1)
        : MemoryRowIterator(std::move(rows), columns), stopAfter_(stopAfter)
    {}
    void firstRow() override
    {
        MemoryRowIterator::firstRow();
        taken_ = 0;
        ++started;
    }
    bool nextRow() override
    {
        MemoryRowIterator::nextRow();
        return stopAfter_ < 0 || ++taken_ < stopAfter_;
    }

    int started = 0;

private:
    int stopAfter_;
    int taken_ = 0;
};

// The correlation set on the frame (none when not placed) and the texts.
struct GeoReference {
    double x = 0, y = 0, sizeX = 1, sizeY = 1, rotation = 0;
    int unit = 0;
    bool placed = true;
    std::string datum, projection;
};

// Writes the rows with the compression kind and geo-reference; the path.
inline std::string writeJp2(const Jpeg2000FormatCodec& codec, const std::string& path, const Rows& rows, int width,
                            int height, int bands, int kind = 0, const GeoReference* geo = nullptr)
{
    std::unique_ptr<Imbra::WriteImageFileInterface> file(codec.newWriteImageFile());
    EXPECT_TRUE(file->setFileSpecifier(fileSpec(path)));
    std::unique_ptr<Imbra::WriteImageFileFrameInterface> frame(file->newFrame());
    const bool grey = bands == 1;
    frame->setDataModelType(grey ? Imbra::DataModel::KindGray : Imbra::DataModel::KindRgb);
    frame->setDimensions(height, width);
    frame->setBitsPerPixel(grey ? 8 : 32);
    frame->setBitsUsedPerPixel(grey ? 8 : 24);
    const Jpeg2000Compression compression(kind);
    frame->setProperty(&compression);
    if (geo) {
        Jpeg2000Correlation correlation;
        correlation.setPosition(Imbra::Point3d(geo->x, geo->y, 0.0));
        correlation.setPixelSize(Imbra::Vector2d(geo->sizeX, geo->sizeY));
        correlation.setRotation(geo->rotation);
        correlation.setUnits(geo->unit);
        if (geo->placed)
            frame->setProperty(&correlation);
        if (!geo->datum.empty()) {
            const Jpeg2000StringProperty datum(Imbra::utf16Buffer(geo->datum), Jpeg2000StringProperty::Datum);
            frame->setProperty(&datum);
        }
        if (!geo->projection.empty()) {
            const Jpeg2000StringProperty projection(Imbra::utf16Buffer(geo->projection),
                                                    Jpeg2000StringProperty::Projection);
            frame->setProperty(&projection);
        }
    }
    MemoryRowIterator iterator(rows, width);
    EXPECT_EQ(file->writeFrame(frame.get(), &iterator), 1) << path;
    return path;
}

} // namespace lumora_test::jp2
