/*
 * Parses the header front to back in one pass and reports the first failure as a status. The
 * header is reset at the start, so after a failure it holds just the fields read up to then. The
 * size and level limits are checked before the offset table is sized from them.
 */
#include "codecs/wavelet/mrsid/mg2/MG2Header.h"

#include <cstring>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg2/MG2Levels.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"

namespace Sidkit {

namespace {

bool versionAccepted(uint8_t major, uint8_t minor) { return major == 0 || (major == 1 && minor <= 1); }

bool readMarker(KitOStreamInf& stream, uint16_t& marker) { return readBigEndian(stream, marker); }

} // namespace

int readMG2Header(KitOStreamInf& stream, MG2Header& header)
{
    header = MG2Header();
    char magic[4];
    if (stream.read(magic, sizeof magic) != sizeof magic)
        return MG2StatusReadFailed;
    if (std::memcmp(magic, "msid", 4) != 0)
        return MG2StatusBadMagic;
    if (stream.read(header.version.data(), 3) != 3)
        return MG2StatusReadFailed;
    if (!versionAccepted(header.version[0], header.version[1]))
        return MG2StatusUnsupportedVersion;
    if (!readBigEndian(stream, header.bands) || !readBigEndian(stream, header.levels) ||
        !readBigEndian(stream, header.width) || !readBigEndian(stream, header.height))
        return MG2StatusReadFailed;
    if (header.width == 0 || header.height == 0 || header.width > MG2LargestSize || header.height > MG2LargestSize ||
        header.levels > MG2LargestLevels)
        return MG2StatusReadFailed;

    // The table must fit in what is left of the stream before the vector grows: 5 levels give 16
    // offsets, so 64 bytes.
    const uint64_t subbands = 3 * uint64_t(header.levels) + 1;
    if (subbands * 4 > bytesLeft(stream))
        return MG2StatusReadFailed;
    header.subbandOffsets.resize(size_t(subbands));
    for (uint32_t& offset : header.subbandOffsets)
        if (!readBigEndian(stream, offset))
            return MG2StatusReadFailed;

    uint16_t marker = 0;
    if (!readMarker(stream, marker))
        return MG2StatusReadFailed;
    // Each section, once read, also reads the marker that follows it, so marker holds the next one
    // not yet handled. The crop section is looked for just after a metadata section, while the
    // data marker may come first.
    if (marker == 0xFFD0) {
        if (!readBigEndian(stream, header.metadataOffset) || !readMarker(stream, marker))
            return MG2StatusReadFailed;
        if (marker == 0xFFD2) {
            MG2Crop& crop = header.crop;
            if (!readBigEndian(stream, crop.x0) || !readBigEndian(stream, crop.y0) || !readBigEndian(stream, crop.x1) ||
                !readBigEndian(stream, crop.y1) || !readBigEndian(stream, crop.level) || !readMarker(stream, marker))
                return MG2StatusReadFailed;
            header.cropped = true;
        }
    }
    // The position is taken right after the two marker bytes. Ending on another marker is still a
    // success, with dataPosition left at -1.
    if (marker == 0xFFD3)
        header.dataPosition = stream.tell();
    return MG2StatusSuccess;
}

} // namespace Sidkit
