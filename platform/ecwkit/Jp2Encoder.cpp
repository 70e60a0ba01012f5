/*
 * Checks that a record can be coded within the memory budget, writes the JP2 boxes, then lets
 * OpenJPEG write the code stream behind them through callbacks on the same kit stream. Lines from
 * the source fill a strip one tile high, and each tile is cut out of the strip and handed to
 * OpenJPEG. Tiles go left to right and top to bottom, so the source is asked for its lines once
 * and in order.
 */
#include "platform/ecwkit/Jp2Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwJPCIOStream.h"
#include "platform/ecwkit/EcwKitState.h"
#include "platform/ecwkit/Jp2Boxes.h"
#include "platform/ecwkit/Jp2GeoBoxes.h"
#include "platform/ecwkit/Jp2OpenJpeg.h"

namespace {

constexpr uint32_t kLargestSide = 2147483646;
constexpr uint32_t kMostComponents = 16384;
constexpr uint32_t kTileSide = 1024;
// A code stream numbers its tiles in 16 bits.
constexpr uint64_t kMostTiles = 65535;
constexpr int kMostResolutions = 6;
constexpr int kRgbColourSpace = 4;

// The code stream goes to the output after the boxes written before it;
// OpenJPEG's positions count from the code stream's first byte.
struct CodeStreamOutput {
    CEcwJPCIOStream& stream;
    int64_t start;
};

OPJ_SIZE_T writeToKitStream(void* buffer, OPJ_SIZE_T count, void* user)
{
    try {
        // OpenJPEG is a C library, so no exception may leave a callback; it becomes the all-ones
        // count that OpenJPEG reads as a failed write.
        return static_cast<CodeStreamOutput*>(user)->stream.write(buffer, count) ? count : OPJ_SIZE_T(-1);
    } catch (...) {
        return OPJ_SIZE_T(-1);
    }
}

OPJ_OFF_T skipInKitStream(OPJ_OFF_T count, void* user)
{
    try {
        return static_cast<CodeStreamOutput*>(user)->stream.seek(count, CEcwJPCIOStream::FromCurrent) ? count
                                                                                                      : OPJ_OFF_T(-1);
    } catch (...) {
        return OPJ_OFF_T(-1);
    }
}

OPJ_BOOL seekInKitStream(OPJ_OFF_T offset, void* user)
{
    try {
        CodeStreamOutput& output = *static_cast<CodeStreamOutput*>(user);
        // OpenJPEG knows nothing of the boxes in front: with 200 bytes of them written first, its
        // offset 12 becomes 212 in the output.
        return output.stream.seek(output.start + offset, CEcwJPCIOStream::FromStart) ? OPJ_TRUE : OPJ_FALSE;
    } catch (...) {
        return OPJ_FALSE;
    }
}

// A record of the defaults (origin 0, 0, cells of 1 metre, no rotation)
// places nothing: it gets no GeoJP2 box, whatever its datum and projection.
bool hasPlacement(const EcwFileInfo& info)
{
    return info.originX != 0 || info.originY != 0 || std::fabs(info.cellIncrementX) != 1 ||
           std::fabs(info.cellIncrementY) != 1 || info.cellUnits != EcwCellMetres || info.rotation != 0;
}

int resolutionsFor(uint32_t width, uint32_t height, uint32_t tile)
{
    // Each further resolution halves the smallest side, and one that would shrink it to nothing is
    // not counted: a side of 20 gives 5 (20, 10, 5, 2, 1), a side of 1 gives 1, and 1024 stops at
    // the limit of 6.
    const uint32_t side = std::min({width, height, tile});
    int resolutions = 1;
    while (resolutions < kMostResolutions && (side >> resolutions) > 0)
        ++resolutions;
    return resolutions;
}

} // namespace

int encodeJp2(const EcwFileInfo& info, CEcwJPCIOStream& output, const Jp2LineSource& nextLine)
{
    const uint32_t width = info.width, height = info.height, bands = info.bands;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide || bands == 0 ||
        bands > kMostComponents)
        return EcwFailure;
    // The tile side doubles until the tile numbers fit: 300000 x 300000 makes 293 x 293 = 85849
    // tiles at 1024, too many, and 147 x 147 = 21609 at 2048. The side is held in 64 bits so that
    // neither the rounding up nor the product wraps.
    uint64_t tile = kTileSide;
    while (((width + tile - 1) / tile) * ((height + tile - 1) / tile) > kMostTiles)
        tile *= 2;
    const uint32_t tilesAcross = uint32_t((width + tile - 1) / tile), tilesDown = uint32_t((height + tile - 1) / tile);
    const uint64_t stripBytes = tile * width * bands, tileBytes = tile * tile * bands;
    // Added as doubles, the two sizes cannot wrap past the budget. A tile must also fit 32 bits,
    // the width of the size opj_write_tile takes.
    if (double(stripBytes) + double(tileBytes) > double(EcwKitMemoryBudget()) || tileBytes > UINT32_MAX)
        return EcwNoMemory;
    const bool rgb = info.colorSpace == kRgbColourSpace && bands >= 3;

    Jp2Header header;
    header.width = width;
    header.height = height;
    header.components = uint16_t(bands);
    header.greyscale = !rgb;
    if (hasPlacement(info))
        header.geoJp2 = geoJp2Payload(info);
    if (hasDatumOrProjection(info))
        header.xml = datumProjectionXml(info);
    int64_t codeStreamBox = 0;
    // The checks on the record's size come before this first write, so a record refused by them
    // leaves the output untouched.
    if (!writeJp2Head(output, header, codeStreamBox))
        return EcwFailure;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    const bool lossless = info.compressionRatio <= 1;
    parameters.tcp_rates[0] = lossless ? 0 : float(info.compressionRatio);
    parameters.irreversible = lossless ? 0 : 1;
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tx0 = parameters.cp_ty0 = 0;
    parameters.cp_tdx = parameters.cp_tdy = int(tile);
    parameters.numresolution = resolutionsFor(width, height, uint32_t(tile));
    parameters.tcp_mct = rgb ? 1 : 0;

    std::vector<opj_image_cmptparm_t> components(bands);
    for (opj_image_cmptparm_t& component : components) {
        std::memset(&component, 0, sizeof component);
        component.dx = component.dy = 1;
        component.w = width;
        component.h = height;
        component.prec = 8;
    }
    Jp2OpenJpegHandles handles;
    // This call sets up the image without sample buffers; the samples arrive tile by tile through
    // opj_write_tile.
    handles.image.reset(opj_image_tile_create(bands, components.data(), rgb ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    handles.codec.reset(opj_create_compress(OPJ_CODEC_J2K));
    handles.stream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!handles.image || !handles.codec || !handles.stream)
        return EcwFailure;
    opj_image_t* image = handles.image.get();
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    opj_codec_t* codec = handles.codec.get();
    opj_stream_t* stream = handles.stream.get();
    routeOpenJpegMessages(codec);
    // The position must be taken after writeJp2Head, when the stream stands at the code stream's
    // first byte. OpenJPEG keeps the address of codeStream until the end, and the null argument
    // below leaves its ownership here.
    CodeStreamOutput codeStream{output, output.tell()};
    opj_stream_set_user_data(stream, &codeStream, nullptr);
    opj_stream_set_write_function(stream, writeToKitStream);
    opj_stream_set_skip_function(stream, skipInKitStream);
    opj_stream_set_seek_function(stream, seekInKitStream);
    if (!opj_setup_encoder(codec, &parameters, image) || !opj_start_compress(codec, image, stream))
        return EcwFailure;

    // One row of tiles, band by band, each band's lines width bytes apart.
    std::vector<uint8_t> strip(stripBytes), tileData(tileBytes);
    std::vector<uint8_t*> lines(bands);
    const uint64_t bandBytes = tile * width;
    for (uint32_t tileRow = 0; tileRow < tilesDown; ++tileRow) {
        const uint32_t rows = uint32_t(std::min<uint64_t>(tile, height - uint64_t(tileRow) * tile));
        for (uint32_t line = 0; line < rows; ++line) {
            for (uint32_t band = 0; band < bands; ++band)
                lines[band] = strip.data() + band * bandBytes + uint64_t(line) * width;
            const int status = nextLine(lines.data());
            if (status != EcwSuccess)
                return status;
        }
        for (uint32_t tileColumn = 0; tileColumn < tilesAcross; ++tileColumn) {
            const uint64_t x0 = uint64_t(tileColumn) * tile;
            const uint64_t columns = std::min<uint64_t>(tile, width - x0);
            // OpenJPEG takes a tile as whole bands one after another without padding, so lines are
            // packed at the tile's real width: an image 2500 wide ends in tiles of 452 columns.
            uint8_t* out = tileData.data();
            for (uint32_t band = 0; band < bands; ++band)
                for (uint32_t line = 0; line < rows; ++line, out += columns)
                    std::memcpy(out, strip.data() + band * bandBytes + uint64_t(line) * width + x0, columns);
            if (!opj_write_tile(codec, tileRow * tilesAcross + tileColumn, tileData.data(),
                                OPJ_UINT32(columns * rows * bands), stream))
                return EcwFailure;
        }
    }
    if (!opj_end_compress(codec, stream))
        return EcwFailure;
    // Must follow opj_end_compress, which flushes what OpenJPEG still buffers; before that the end
    // of the code stream is not yet in the output.
    return finishJp2CodeStreamBox(output, codeStreamBox) ? EcwSuccess : EcwFailure;
}
