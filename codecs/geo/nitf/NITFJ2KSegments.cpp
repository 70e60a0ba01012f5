// The data set's JPEG 2000 (C8) segments: a view of the kit opened on the
// code stream that a segment's data hold.

#include <algorithm>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFJ2K.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

enum CodeStreamMarker {
    kStartOfCodeStream = 0xFF4F,
    kImageAndTileSize = 0xFF51,
    kStartOfTilePart = 0xFF90,
    kEndOfCodeStream = 0xFFD9
};

// Isot is a 16-bit index: no code stream has more tiles.
constexpr int64_t kMostTiles = 65535;
constexpr int kSotBytes = 12;
constexpr int kSizFieldsBytes = 34;

int marker(const unsigned char* bytes) { return bigEndian16(bytes); }

// Whether the segment holds the whole code stream its main header
// describes: every tile has a tile-part, and every tile-part lies inside
// the segment. A truncated code stream would decode its first tiles and
// fail on the others, so it is refused when the segment is opened. Other
// data (a JP2 file) are left to the kit.
bool holdsWholeCodeStream(SeekableDataStreamInterface& stream, int64_t offset, int64_t length)
{
    unsigned char bytes[kSizFieldsBytes];
    if (length < 2 || readFullyAt(stream, offset, bytes, 2) < 2)
        return false;
    if (marker(bytes) != kStartOfCodeStream)
        return true;

    // The main header: marker segments up to the first tile-part.
    int64_t tiles = 0;
    int64_t at = 2;
    for (;;) {
        if (length - at < 4 || readFullyAt(stream, offset + at, bytes, 4) < 4)
            return false;
        const int code = marker(bytes);
        if (code == kStartOfTilePart)
            break;
        const int64_t segmentLength = bigEndian16(bytes + 2);
        if ((code & 0xFF00) != 0xFF00 || segmentLength < 2)
            return false;
        if (code == kImageAndTileSize) {
            if (segmentLength < 2 + kSizFieldsBytes || length - at - 4 < kSizFieldsBytes ||
                readFullyAt(stream, offset + at + 4, bytes, kSizFieldsBytes) < kSizFieldsBytes)
                return false;
            const int64_t width = bigEndian32(bytes + 2), height = bigEndian32(bytes + 6);
            const int64_t tileWidth = bigEndian32(bytes + 18), tileHeight = bigEndian32(bytes + 22);
            const int64_t tileX0 = bigEndian32(bytes + 26), tileY0 = bigEndian32(bytes + 30);
            if (tileWidth == 0 || tileHeight == 0 || tileX0 >= width || tileY0 >= height)
                return false;
            const int64_t across = (width - tileX0 + tileWidth - 1) / tileWidth;
            const int64_t down = (height - tileY0 + tileHeight - 1) / tileHeight;
            if (across > kMostTiles || down > kMostTiles || across * down > kMostTiles)
                return false;
            tiles = across * down;
        }
        at += 2 + segmentLength;
    }
    if (tiles == 0)
        return false;

    // The tile-parts, one after the other, up to the end of the code stream.
    std::vector<bool> seen(static_cast<size_t>(tiles), false);
    while (length - at >= 2) {
        const int count = static_cast<int>(std::min<int64_t>(kSotBytes, length - at));
        if (readFullyAt(stream, offset + at, bytes, count) < count)
            return false;
        const int code = marker(bytes);
        if (code == kEndOfCodeStream)
            break;
        if (code != kStartOfTilePart || count < kSotBytes)
            return false;
        const int64_t tile = bigEndian16(bytes + 4);
        const int64_t tilePartLength = bigEndian32(bytes + 6);
        if (tile >= tiles)
            return false;
        seen[static_cast<size_t>(tile)] = true;
        // Length 0: the last tile-part, running to the end of the code stream.
        if (tilePartLength == 0)
            break;
        if (tilePartLength < kSotBytes + 2 || tilePartLength > length - at)
            return false;
        at += tilePartLength;
    }
    for (bool tileSeen : seen)
        if (!tileSeen)
            return false;
    return true;
}

} // namespace

// The segment's code stream must describe the image the subheader does:
// its size and its bands. Rows of any other size would not fit the frame's.
std::unique_ptr<NITFJ2K> NITFDataSet::openJpeg2000(const NITFImageHeader* header)
{
    if (!header || !header->valid || !header->isJpeg2000() || header->blockOffsets.empty() ||
        header->blockOffsets[0] < 0 || !header_ || header->segmentIndex < 0 ||
        header->segmentIndex >= static_cast<int>(header_->segments.size()))
        return nullptr;
    const NITFSegmentInfo& segment = header_->segments[static_cast<size_t>(header->segmentIndex)];
    const int64_t offset = header->blockOffsets[0];
    const int64_t length = segment.dataOffset + segment.dataLength - offset;
    if (length <= 0 || !holdsWholeCodeStream(*stream_, offset, length))
        return nullptr;
    std::unique_ptr<NITFJ2K> view(new NITFJ2K());
    const int status = view->openSegment(file_, offset, length);
    const EcwFileInfo* info = view->fileInfo();
    if (status != EcwSuccess || view->fileType() != EcwFileTypeJpeg2000 || !info ||
        info->width != uint32_t(header->columns) || info->height != uint32_t(header->rows) ||
        info->bands != header->bandCount) {
        view->close(true);
        return nullptr;
    }
    return view;
}

std::unique_ptr<NITFJ2K> NITFDataSet::openJ2KView(int frame) { return openJpeg2000(imageHeader(frame)); }
