// What the MG2 decoder tests share: files of the test-side MG2 writer opened
// over memory streams, scenes decoded through the decoder into samples laid
// out like the writer's, and the bounds a decode must keep to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2DBInfo.h"
#include "codecs/wavelet/mrsid/mg2/MG2Decoder.h"
#include "codecs/wavelet/mrsid/mg2/MG2DitherTable.h"
#include "codecs/wavelet/mrsid/mg2/MG2Levels.h"
#include "platform/sidkit/KitOMemStream.h"
#include "platform/sidkit/KitSceneBuffer.h"
#include "tests/codecs/wavelet/mg2writer/Mg2Reconstruction.h"
#include "tests/codecs/wavelet/mg2writer/Mg2Writer.h"

namespace mg2test {

inline std::unique_ptr<Sidkit::KitOMemStream> memoryStream(const mg2writer::Bytes& bytes)
{
    return std::make_unique<Sidkit::KitOMemStream>(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// A file database loaded from the bytes (dithered as the file says, or as
// given for bytes); the stream lives as long as it.
struct LoadedDatabase {
    explicit LoadedDatabase(const mg2writer::Bytes& bytes, bool dither = true, bool cacheBandTables = false)
        : stream(memoryStream(bytes)), database(*stream, dither, false, cacheBandTables)
    {
        status = database.load();
    }
    explicit LoadedDatabase(const mg2writer::Mg2File& file, bool cacheBandTables = false)
        : LoadedDatabase(file.bytes, file.dithered, cacheBandTables)
    {}
    std::unique_ptr<Sidkit::KitOMemStream> stream;
    Sidkit::MG2FileDBInfo database;
    int status = -1;
};

// A smooth picture with texture, so that every subband holds values.
inline mg2writer::SourceImage picture(uint32_t width, uint32_t height, mg2writer::ColourModel model,
                                      mg2writer::SampleType type = mg2writer::SampleType::U8, unsigned seed = 1)
{
    using namespace mg2writer;
    const double max = type == SampleType::U8 ? 255 : type == SampleType::U16 ? 65535 : 1000;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    SourceImage source{width, height, model, type, {}};
    const int bands = bandCount(model);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b) {
                const double v =
                    0.5 + 0.35 * std::sin(0.13 * x + 0.9 * b) * std::cos(0.09 * y - 0.4 * b) + noise(random);
                double sample = std::round(std::clamp(v, 0.0, 1.0) * max);
                // A CMYK pixel whose black fits under each of its inks.
                if (model == ColourModel::CMYK && b == 3)
                    sample = std::floor(sample / 2);
                source.samples.push_back(sample);
            }
    return source;
}

// The decoder's dither table in the writer's form, so that a dithered file
// decodes as closely as an undithered one.
inline mg2writer::DitherTable decoderDitherTable()
{
    mg2writer::DitherTable table;
    for (int row = 0; row < Sidkit::MG2DitherTable::Size; ++row)
        for (int column = 0; column < Sidkit::MG2DitherTable::Size; ++column)
            table.set(row, column, Sidkit::MG2DitherTable::at(row, column));
    return table;
}

inline Sidkit::KitDataType kitType(mg2writer::SampleType type)
{
    switch (type) {
    case mg2writer::SampleType::U8: return Sidkit::KitDataTypeUint8;
    case mg2writer::SampleType::U16: return Sidkit::KitDataTypeUint16;
    default: return Sidkit::KitDataTypeFloat32;
    }
}

// Samples of a decoded rectangle, interleaved like the writer's.
struct Decoded {
    int status = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    int bands = 0;
    std::vector<double> samples;
    double at(uint32_t x, uint32_t y, int band) const { return samples[(size_t(y) * width + x) * bands + band]; }
};

// Reads the buffer's first columns x rows samples, interleaved.
inline std::vector<double> interleavedSamples(const Sidkit::KitSceneBuffer& buffer, uint32_t columns, uint32_t rows)
{
    std::vector<double> samples;
    const Sidkit::KitPixel& pixel = buffer.pixel();
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
            for (uint16_t band = 0; band < pixel.bands(); ++band) {
                const unsigned char* row = buffer.sampleRow(band, y);
                switch (pixel.dataType()) {
                case Sidkit::KitDataTypeUint8: samples.push_back(row[x]); break;
                case Sidkit::KitDataTypeUint16: samples.push_back(reinterpret_cast<const uint16_t*>(row)[x]); break;
                default: samples.push_back(reinterpret_cast<const float*>(row)[x]); break;
                }
            }
    return samples;
}

inline int colorSpaceOf(int bands)
{
    return bands == 1   ? Sidkit::KitColorSpaceGrayscale
           : bands == 3 ? Sidkit::KitColorSpaceRGB
                        : Sidkit::KitColorSpaceCMYK;
}

// Decodes rect at level through the decoder, strip by strip, into samples
// of the type.
inline Decoded decode(Sidkit::MG2DBInfo& database, const Sidkit::MG2Rect& rect, int level, uint32_t stripHeight,
                      Sidkit::KitDataType type, Sidkit::KitInterruptDelegate* interrupt = nullptr)
{
    Decoded out;
    Sidkit::MG2Decoder decoder(database, interrupt);
    out.status = decoder.begin(rect, level, stripHeight);
    if (out.status != 0)
        return out;
    const Sidkit::MG2Rect& clipped = decoder.clippedRectangle();
    out.width = uint32_t(clipped.width());
    out.height = uint32_t(clipped.height());
    out.bands = int(database.bands());
    Sidkit::KitSceneBuffer buffer(Sidkit::KitPixel(colorSpaceOf(out.bands), uint16_t(out.bands), type),
                                  std::max<uint32_t>(out.width, 1), std::max<uint32_t>(out.height, 1));
    for (uint32_t s = 0; s < decoder.stripCount(); ++s) {
        const Sidkit::MG2Rect strip = decoder.stripRectangle(s);
        Sidkit::KitSceneBuffer window = buffer.window(uint32_t(strip.y0 - clipped.y0), uint32_t(strip.height()));
        out.status = decoder.strip(window);
        if (out.status != 0) {
            decoder.end();
            return out;
        }
    }
    out.status = decoder.end();
    out.samples = interleavedSamples(buffer, out.width, out.height);
    return out;
}

// The whole image at a level.
inline Decoded decodeLevel(Sidkit::MG2DBInfo& database, int level, uint32_t stripHeight, Sidkit::KitDataType type)
{
    const int64_t width = Sidkit::mg2SizeAtLevel(database.width(), level);
    const int64_t height = Sidkit::mg2SizeAtLevel(database.height(), level);
    return decode(database, Sidkit::MG2Rect{0, 0, width - 1, height - 1}, level, stripHeight, type);
}

// Decoded samples against the source the file's coefficients stand for at a
// level: each within the quantisation bound carried through the synthesis
// and the colour conversion, plus the output's rounding (half a unit inside
// the range, a unit at its clamped ends) and single-precision slack.
inline void expectWithinBound(const mg2writer::Mg2File& file, const Decoded& decoded, int level,
                              double ditherMismatch = 0.0)
{
    using namespace mg2writer;
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_EQ(decoded.status, 0);
    const SampleType type = file.type;
    const std::vector<double> exact = toExactSamples(referencePlanes(file, level), file.model, type);
    const std::vector<double> bound = sampleBounds(errorBound(file, level, ditherMismatch), file.model);
    ASSERT_EQ(decoded.samples.size(), exact.size());
    const double max = type == SampleType::F32 ? 1e30 : sampleMaximum(type);
    const double slack = (type == SampleType::F32 ? 1000.0 : max) * 2e-6;
    for (size_t i = 0; i < exact.size(); ++i) {
        const double expected = std::clamp(exact[i], 0.0, max);
        const double rounding = type == SampleType::F32 ? 0.0 : expected > 0.5 && expected < max - 0.5 ? 0.5 : 1.0;
        ASSERT_LE(std::abs(decoded.samples[i] - expected), bound[i] + rounding + slack)
            << "sample " << i << " (pixel " << i / size_t(decoded.bands) << ")";
    }
}

// Decoded samples against what an exact decoder (in double precision) gives
// from the file's coefficients: the same up to single-precision rounding,
// which can move an integer sample by one.
inline void expectLikeExactDecoder(const mg2writer::Mg2File& file, const Decoded& decoded, int level)
{
    using namespace mg2writer;
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_EQ(decoded.status, 0);
    const std::vector<Plane> planes = reconstructedPlanes(file, level);
    const std::vector<double> exact = file.type == SampleType::F32 ? toExactSamples(planes, file.model, file.type)
                                                                   : toSamples(planes, file.model, file.type);
    ASSERT_EQ(decoded.samples.size(), exact.size());
    size_t moved = 0;
    for (size_t i = 0; i < exact.size(); ++i) {
        if (file.type == SampleType::F32) {
            ASSERT_NEAR(decoded.samples[i], std::max(exact[i], 0.0), 2e-3) << "sample " << i;
            continue;
        }
        ASSERT_LE(std::abs(decoded.samples[i] - exact[i]), 1.0) << "sample " << i;
        moved += decoded.samples[i] != exact[i];
    }
    // Rounding flips more often the more units a sample's range has.
    const size_t flips = file.type == SampleType::U8 ? exact.size() / 50 : exact.size() / 8;
    EXPECT_LE(moved, flips + 1) << "single precision moved too many samples";
}

} // namespace mg2test
