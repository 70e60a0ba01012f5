#ifndef CODECS_TIFF_TIFFDIRECTORY_H
#define CODECS_TIFF_TIFFDIRECTORY_H

// The fields of one TIFF directory that the TIFF codecs decide by, read once
// and handed on: detection and the read files count a file's images from
// them, a frame derives its data model from them and gives them to its row
// iterators, and the multi-band codec finds its band pages by them.
//
//     TiffDirectory fields;
//     for (int d = 0; fields.read(handle, d); ++d)
//         if (fields.photometric == PHOTOMETRIC_RGB) ...
//
// Absent tags read as libtiff's defaults unless a field says otherwise.

#include <cstdint>
#include <vector>

#include <tiffio.h>

struct TiffDirectory {
    // Directories are numbered up to libtiff's limit.
    static constexpr int LastDirectory = 65535;

    int index = -1;
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    // SAMPLEFORMAT_UINT when absent; SAMPLEFORMAT_VOID stays as stored.
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // 0 when absent.
    uint16_t photometric = 0;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    // 0 when absent.
    uint32_t group3Options = 0;
    uint32_t subfileType = 0;
    std::vector<uint16_t> extraSampleTypes;
    // libtiff's value, which it gives an absent tag too; and whether the directory sets it.
    uint32_t rowsPerStrip = 0;
    bool hasRowsPerStrip = false;
    // Whether libtiff reads the directory as tiles.
    bool tiled = false;
    bool hasTileWidth = false;
    bool hasTileLength = false;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    bool hasMaxSampleValue = false;
    uint16_t maxSampleValue = 0;
    // The ImageDescription begins with the text that marks a page of a
    // band-separated multi-band file.
    bool bandListDescription = false;
    // The Software tag names the producer whose extra samples cannot be told apart.
    bool fromBandListProducer = false;

    // Selects the directory on the handle and reads its fields; false, and
    // the fields as they were, when the handle cannot select it.
    bool read(TIFF* handle, int directory);

    int extraSamples() const { return static_cast<int>(extraSampleTypes.size()); }
    bool separatePlanes() const { return planarConfig == PLANARCONFIG_SEPARATE; }
    bool minIsWhite() const { return photometric == PHOTOMETRIC_MINISWHITE; }
    // RowsPerStrip when the directory sets it, else the image's rows.
    uint32_t rowsPerStripOrLength() const { return hasRowsPerStrip ? rowsPerStrip : length; }
};

// A frame's orientation (ReadImageFileFrameInterface::Orientation): the
// GeoTIFF flips of the directory when it is georeferenced, else the
// Orientation tag's value. The handle may be null or fail to select the
// directory; the tag then decides.
int tiffFrameOrientation(TIFF* handle, int directory, int orientationTag);

#endif
