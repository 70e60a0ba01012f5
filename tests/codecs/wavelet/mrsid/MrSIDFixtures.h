// MrSID files of the test-side writers for the reader, codec and host-program
// tests: lossless MG3 images (gray 8 and 16-bit, RGB, cropped) with classical
// metadata and a geo record, MG2 files, and one MG3 container whose four
// images (one of them MG2) tile a picture by their geo coordinates.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sidkit/KitImageStage.h"
#include "platform/sidkit/KitSceneBuffer.h"
#include "tests/codecs/wavelet/mg2writer/Mg2Writer.h"
#include "tests/codecs/wavelet/mg3encoder/Mg3Encoder.h"
#include "tests/codecs/wavelet/mg3writer/Mg3ContainerWriter.h"
#include "tests/codecs/wavelet/mg3writer/MrsidMetadataWriter.h"

namespace mrsidtest {

// Where an image lies: the map position of its upper-left pixel's centre and
// the size of a pixel (rows go south).
struct Placement {
    double x = 0;
    double y = 0;
    double resolution = 1;
};

struct Mg3Request {
    std::uint32_t width = 96;
    std::uint32_t height = 64;
    std::uint16_t bands = 1;
    mg3encoder::SampleType type = mg3encoder::SampleType::U8;
    std::uint8_t levels = 2;
    std::uint16_t subblockSize = 32;
    std::optional<mg3writer::CropBlock> crop;
    // Written as the image's geo record.
    std::optional<Placement> geoRecord;
    // Written as the classical metadata stream (none when unset).
    std::optional<mg3writer::Bytes> metadata;
    std::uint32_t imageId = 0;
    std::uint32_t seed = 1;
};

inline mg3encoder::EncoderOptions encoderOptionsFor(const Mg3Request& request)
{
    mg3encoder::EncoderOptions options;
    options.levels = request.levels;
    options.subblockSize = request.subblockSize;
    options.colourCode = request.bands >= 3 ? 10 : 1;
    options.crop = request.crop;
    options.imageId = request.imageId;
    return options;
}

// Adds the image's packets (header, planeset, metadata, geo record) to the writer.
inline mg3encoder::EncodedImage addMg3Image(mg3writer::Mg3ContainerWriter& writer, const Mg3Request& request)
{
    mg3encoder::EncodedImage image =
        mg3encoder::Mg3Encoder(encoderOptionsFor(request))
            .encodeInto(writer, mg3encoder::SourceImage::pattern(request.width, request.height, request.bands,
                                                                 request.type, request.seed));
    if (request.metadata)
        writer.classicalMetadataPacket(request.imageId, *request.metadata);
    if (request.geoRecord) {
        mg3writer::GeoRecord geo;
        geo.numbers = mg3writer::GeoRecord::position(request.geoRecord->x, request.geoRecord->y,
                                                     request.geoRecord->resolution, request.geoRecord->resolution);
        writer.geoPacket(request.imageId, geo);
    }
    return image;
}

struct Mg3Fixture {
    mg3encoder::EncodedImage image;
    mg3writer::Bytes file;
};

inline Mg3Fixture mg3Fixture(const Mg3Request& request)
{
    mg3writer::Mg3ContainerWriter writer;
    Mg3Fixture fixture{addMg3Image(writer, request), {}};
    fixture.file = writer.bytes();
    return fixture;
}

// Classical metadata with the kit's geo records and an EPSG code.
inline mg3writer::Bytes geoMetadata(const Placement& placement, std::uint32_t epsg)
{
    mg3writer::GeoCoordinates geo;
    geo.originX = placement.x;
    geo.originY = placement.y;
    geo.resolutionX = placement.resolution;
    geo.resolutionY = -placement.resolution;
    return mg3writer::MrsidMetadataWriter().startOfMetadata().geoCoordinates(geo).projectedEpsg(epsg).endOfMetadata();
}

// A gray or RGB 8-bit picture with texture, for the MG2 writer.
inline mg2writer::SourceImage mg2Picture(std::uint32_t width, std::uint32_t height, mg2writer::ColourModel model,
                                         unsigned seed = 1)
{
    const int bands = mg2writer::bandCount(model);
    std::vector<std::uint8_t> samples;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                samples.push_back(std::uint8_t((x * 3 + y * 5 + unsigned(b) * 40 + seed * 17) % 200 + 20));
    return mg2writer::SourceImage::fromU8(width, height, model, samples);
}

// An MG2 file, placed by the geo records of its metadata when given.
inline mg2writer::Mg2File mg2Fixture(std::uint32_t width, std::uint32_t height, mg2writer::ColourModel model,
                                     std::optional<Placement> placement = std::nullopt, unsigned seed = 1)
{
    mg2writer::WriterOptions options;
    options.step = 0.5f;
    if (placement) {
        options.metadata = true;
        options.metadataRecords = [placement](mg3writer::MrsidMetadataWriter& records) {
            mg3writer::GeoCoordinates geo;
            geo.originX = placement->x;
            geo.originY = placement->y;
            geo.resolutionX = placement->resolution;
            geo.resolutionY = -placement->resolution;
            records.geoCoordinates(geo);
        };
    }
    return mg2writer::writeMg2(mg2Picture(width, height, model, seed), options);
}

// Four gray 8-bit images of one container tiling a 2 x 2 grid of tiles of
// tileWidth x tileHeight pixels (resolution 2 map units, the upper-left tile's
// upper-left pixel centred on (1000, 5000)): images 0, 1 and 2 are MG3 (the
// tiles at columns, rows (0, 0), (1, 0), (0, 1)), image 3 the MG2 tile at
// (1, 1).
struct MosaicFixture {
    static constexpr double Resolution = 2;
    static constexpr double OriginX = 1000;
    static constexpr double OriginY = 5000;

    std::uint32_t tileWidth = 0, tileHeight = 0;
    std::vector<mg3encoder::EncodedImage> mg3Images;
    mg2writer::Mg2File mg2Image;
    mg3writer::Bytes file;

    Placement placementOf(int column, int row) const
    {
        return Placement{OriginX + column * Resolution * tileWidth, OriginY - row * Resolution * tileHeight,
                         Resolution};
    }
};

inline MosaicFixture mosaicFixture(std::uint32_t tileWidth = 64, std::uint32_t tileHeight = 48)
{
    MosaicFixture fixture;
    fixture.tileWidth = tileWidth;
    fixture.tileHeight = tileHeight;
    mg3writer::Mg3ContainerWriter writer;
    const int cells[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (std::uint32_t id = 0; id < 3; ++id) {
        Mg3Request request;
        request.width = tileWidth;
        request.height = tileHeight;
        request.imageId = id;
        request.seed = id + 1;
        request.geoRecord = fixture.placementOf(cells[id][0], cells[id][1]);
        fixture.mg3Images.push_back(addMg3Image(writer, request));
    }
    fixture.mg2Image = mg2Fixture(tileWidth, tileHeight, mg2writer::ColourModel::Gray, fixture.placementOf(1, 1), 4);
    writer.mg2ImagePacket(3, fixture.mg2Image.mg2ImagePayload());
    fixture.file = writer.bytes();
    return fixture;
}

// A scene of a kit stage at magnification 2^-level, band-interleaved (16-bit
// samples in the machine's order); the read's status in status.
inline mg3writer::Bytes readScene(Sidkit::KitImageStage& stage, const mg3encoder::PixelRect& rect, int level,
                                  int& status)
{
    Sidkit::KitSceneBuffer buffer(stage.pixelProps(), std::uint32_t(rect.width()), std::uint32_t(rect.height()));
    status = stage.read(Sidkit::KitScene(double(rect.x0), double(rect.y0), double(rect.width()), double(rect.height()),
                                         std::ldexp(1.0, -level)),
                        buffer);
    mg3writer::Bytes samples(std::size_t(rect.width()) * std::size_t(rect.height()) *
                             std::size_t(stage.pixelProps().bytesPerPixel()));
    if (status == 0)
        buffer.exportBandInterleaved(samples.data());
    return samples;
}

// The whole stage at a level.
inline mg3encoder::PixelRect wholeAt(const Sidkit::KitImageStage& stage, int level)
{
    std::uint32_t width = 0, height = 0;
    stage.dimensionsAtMagnification(std::ldexp(1.0, -level), width, height);
    return mg3encoder::PixelRect{0, 0, std::int64_t(width) - 1, std::int64_t(height) - 1};
}

} // namespace mrsidtest
