/*
 * Works out from the raw header how many tiles are claimed, decoding nothing, and compares that
 * with the number the code stream's length could hold. A header it cannot parse passes.
 */
#include "platform/ecwkit/Jp2TileClaim.h"

#include "platform/ecwkit/EcwJPCIOStream.h"

namespace {

constexpr int64_t kLeastTileBytes = 14;
// The start-of-code-stream marker, then the image and tile size segment up
// to its tile origin.
constexpr int kSizeHeadBytes = 2 + 2 + 2 + 2 + 8 * 4;

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Tiles along one side: from the tile grid's origin to the image's end.
uint64_t tilesAlong(uint32_t imageEnd, uint32_t tileOrigin, uint32_t tileSide)
{
    // Widened to 64 bits so that rounding up cannot wrap: 1000 columns from origin 0 in tiles of
    // 256 give (1000 + 255) / 256 = 4.
    return (uint64_t(imageEnd - tileOrigin) + tileSide - 1) / tileSide;
}

} // namespace

bool jp2TilesFitCodeStream(CEcwJPCIOStream& stream, Jp2DataKind kind)
{
    int64_t start = 0, length = stream.size();
    if (kind == Jp2DataKind::Jp2File && !findJp2CodeStream(stream, start, length))
        return true;
    uint8_t head[kSizeHeadBytes];
    const bool read = length >= kSizeHeadBytes && stream.seek(start, CEcwJPCIOStream::FromStart) &&
                      stream.read(head, sizeof head) == sizeof head;
    // Rewound before the header is judged, so that every return below leaves the stream at its
    // start.
    stream.seek(0, CEcwJPCIOStream::FromStart);
    if (!read || head[0] != 0xFF || head[1] != 0x4F || head[2] != 0xFF || head[3] != 0x51)
        return true;
    const uint32_t width = bigEndian32(head + 8), height = bigEndian32(head + 12);
    const uint32_t tileWidth = bigEndian32(head + 24), tileHeight = bigEndian32(head + 28);
    const uint32_t tileX0 = bigEndian32(head + 32), tileY0 = bigEndian32(head + 36);
    if (tileWidth == 0 || tileHeight == 0 || tileX0 >= width || tileY0 >= height)
        return true;
    const uint64_t most = uint64_t(length) / kLeastTileBytes;
    const uint64_t across = tilesAlong(width, tileX0, tileWidth), down = tilesAlong(height, tileY0, tileHeight);
    // The check above keeps tileX0 below width, so across is at least 1 and can divide. With 1400
    // bytes most is 100, and 20 tiles across allow 5 down.
    return across <= most && down <= most / across;
}
