#include "codecs/tiff/TiffClaimedSize.h"

#include <cstdint>
#include <limits>

#include "imbra/codec/ClaimedSize.h"

namespace {

// The most decoded bytes one stored byte makes, 0 where a coding has no such
// bound (LZMA, zstd, WebP, LERC, JBIG and the rest are weighed by the buffer
// share alone): a PackBits run of two bytes makes 128 bytes, deflate at most
// 1032, an LZW code of nine bits or more a string of at most 4096 bytes, one
// bit of JPEG a block of 64 samples (and up to four sampled components
// around it). Stored data may fall 64 times short, so that a cut file keeps
// reading as far as it goes.
int64_t mostDecodedBytesPerByte(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
        return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return 4096;
    default:
        return 0;
    }
}

bool isCcitt(int compression)
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW
           || compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Whether count units of unitBytes each come to at most capacity bytes,
// without forming the product.
bool unitsFit(int64_t count, int64_t unitBytes, int64_t capacity)
{
    return unitBytes <= 0 || count <= capacity / unitBytes;
}

} // namespace

bool tiffImageFitsFile(TIFF* handle, const TiffDirectory& directory)
{
    if (!handle)
        return false;
    const int64_t fileBytes = static_cast<int64_t>(TIFFGetSizeProc(handle)(TIFFClientdata(handle)));
    const int64_t planes = directory.separatePlanes() ? directory.samplesPerPixel : 1;
    const int64_t rows = static_cast<int64_t>(directory.length) * planes;
    // A CCITT row of any width can come from one bit (Group 4 codes a white
    // row under a white one as a single vertical code), so its rows are
    // weighed, not its bytes.
    if (isCcitt(directory.compression))
        return Imbra::claimFitsData(rows, fileBytes, 8);
    const int64_t perByte = mostDecodedBytesPerByte(directory.compression);
    if (perByte == 0)
        return true;
    const int64_t capacity = fileBytes <= 0 ? 0
                             : fileBytes > std::numeric_limits<int64_t>::max() / perByte
                                 ? std::numeric_limits<int64_t>::max()
                                 : fileBytes * perByte;
    if (TIFFIsTiled(handle))
        return unitsFit(static_cast<int64_t>(TIFFNumberOfTiles(handle)), static_cast<int64_t>(TIFFTileSize64(handle)),
                        capacity);
    return unitsFit(rows, static_cast<int64_t>(TIFFScanlineSize64(handle)), capacity);
}
