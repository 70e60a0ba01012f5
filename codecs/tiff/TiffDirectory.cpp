/*
 * Reads the tags of one TIFF directory into a TiffDirectory and works out a frame's orientation.
 * Both functions select the directory on the shared libtiff handle and leave it selected, so a
 * later call on that handle works on the directory chosen last. The orientation comes from the
 * GeoTIFF flips when there are any to use, and from the tag passed in otherwise.
 */
#include "codecs/tiff/TiffDirectory.h"

#include <cstring>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "imbra/codec/ReadImageFile.h"

using Imbra::ReadImageFileFrameInterface;

namespace {

// The text that marks a page of a band-separated multi-band file.
const char kBandListText[] = "{\n  bandList = \n";
// Leaves out the terminating null, so that strncmp checks only how the description begins and any
// text may follow.
constexpr size_t kBandListTextLength = sizeof kBandListText - 1;
// Pages written by this producer carry extra samples the codecs cannot tell apart.
const char kBandListProducer[] = "Copyright 1991 - 1999 by ERDAS, Inc";

// TopLeft answers for its own tag value and for any value outside the eight that TIFF defines.
int orientationOfTag(int tag)
{
    switch (tag) {
    case ORIENTATION_TOPRIGHT: return ReadImageFileFrameInterface::TopRight;
    case ORIENTATION_BOTRIGHT: return ReadImageFileFrameInterface::BottomRight;
    case ORIENTATION_BOTLEFT: return ReadImageFileFrameInterface::BottomLeft;
    case ORIENTATION_LEFTTOP: return ReadImageFileFrameInterface::LeftTop;
    case ORIENTATION_RIGHTTOP: return ReadImageFileFrameInterface::RightTop;
    case ORIENTATION_RIGHTBOT: return ReadImageFileFrameInterface::RightBottom;
    case ORIENTATION_LEFTBOT: return ReadImageFileFrameInterface::LeftBottom;
    default: return ReadImageFileFrameInterface::TopLeft;
    }
}

} // namespace

bool TiffDirectory::read(TIFF* handle, int directory)
{
    // The range is checked before the cast, since a larger number could wrap to a low directory
    // where tdir_t has 16 bits. Nothing is assigned until the selection succeeds, which keeps the
    // old fields on failure.
    if (!handle || directory < 0 || directory > LastDirectory
        || !TIFFSetDirectory(handle, static_cast<tdir_t>(directory)))
        return false;
    *this = TiffDirectory();
    // The fields were just reset because TIFFGetField leaves its output alone when a tag is
    // absent; without that, a reused object would carry over values from the directory before.
    index = directory;
    TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(handle, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(handle, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(handle, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(handle, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetField(handle, TIFFTAG_GROUP3OPTIONS, &group3Options);
    TIFFGetField(handle, TIFFTAG_SUBFILETYPE, &subfileType);
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    // The array belongs to libtiff, so its values are copied while this directory is still the
    // selected one.
    if (TIFFGetField(handle, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraTypes)
        extraSampleTypes.assign(extraTypes, extraTypes + extraCount);
    // The first call tells whether the tag is set, the second fills in libtiff's default. The flag
    // keeps the two apart for rowsPerStripOrLength().
    hasRowsPerStrip = TIFFGetField(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 0;
    if (!hasRowsPerStrip)
        TIFFGetFieldDefaulted(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    tiled = TIFFIsTiled(handle) != 0;
    hasTileWidth = TIFFGetField(handle, TIFFTAG_TILEWIDTH, &tileWidth) != 0;
    hasTileLength = TIFFGetField(handle, TIFFTAG_TILELENGTH, &tileLength) != 0;
    hasMaxSampleValue = TIFFGetField(handle, TIFFTAG_MAXSAMPLEVALUE, &maxSampleValue) != 0;
    const char* text = nullptr;
    bandListDescription = TIFFGetField(handle, TIFFTAG_IMAGEDESCRIPTION, &text) && text
                          && std::strncmp(text, kBandListText, kBandListTextLength) == 0;
    // Cleared so that the description's pointer cannot be taken for the Software text.
    text = nullptr;
    fromBandListProducer =
        TIFFGetField(handle, TIFFTAG_SOFTWARE, &text) && text && std::strstr(text, kBandListProducer);
    return true;
}

int tiffFrameOrientation(TIFF* handle, int directory, int orientationTag)
{
    // GeoTIFFUtils is given the handle but no directory number, so the directory has to be
    // selected first.
    if (handle && directory >= 0 && TIFFSetDirectory(handle, static_cast<tdir_t>(directory))) {
        GeoTIFFUtils geo(handle, false);
        if (geo.isGeoreferenced()) {
            const bool x = geo.isXFlipped(), y = geo.isYFlipped();
            if (x && !y)
                return ReadImageFileFrameInterface::TopRight;
            if (y && !x)
                return ReadImageFileFrameInterface::BottomLeft;
            return ReadImageFileFrameInterface::TopLeft;
        }
    }
    return orientationOfTag(orientationTag);
}
