#ifndef CODECS_GEO_NITF_NITFIMAGEHEADER_H
#define CODECS_GEO_NITF_NITFIMAGEHEADER_H

// The subheader of one NITF image segment: size, bands with their look-up
// tables, pixel type, compression, block layout and the file position of
// every block.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFStringList.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

class NITFFileHeader;
struct NITFSegmentInfo;

enum NITFImageMode { NITFBandSequential = 0, NITFBandInterleavedByBlock = 1, NITFBandInterleavedByPixel = 2,
                     NITFBandInterleavedByRow = 3 };

enum NITFPixelValueType { NITFIntegerPixels = 0, NITFBilevelPixels = 1, NITFSignedPixels = 2, NITFRealPixels = 3,
                          NITFComplexPixels = 4 };

enum NITFRepresentation { NITFMono = 0, NITFRgb = 1, NITFRgbLut = 2, NITFMulti = 3, NITFNoDisplay = 4,
                          NITFNVector = 5, NITFPolar = 6, NITFVph = 7, NITFYCbCr601 = 8 };

// The ICORDS character: blank 0, 'U' 1 (MGRS), 'G' 2, 'C' 3, 'N' 4, 'S' 5, 'D' 6.
enum NITFCoordinateKind { NITFNoCoordinates = 0, NITFMgrs = 1, NITFGeographic = 2, NITFGeocentric = 3,
                          NITFUtmNorth = 4, NITFUtmSouth = 5, NITFDecimalDegrees = 6 };

// How a frame's samples are stored, as the readers tell the images apart.
enum class NITFCompression { Uncompressed, Jpeg, VectorQuantized, Jpeg2000, Other };

struct NITFBandInfo {
    static constexpr int kLutEntries = 256;

    std::string representation;   // IREPBAND
    std::string subcategory;      // ISUBCAT
    int lutCount = 0;             // NLUTS
    int lutEntries = 0;           // NELUT
    int64_t lutPosition = -1;     // file position of the first LUT byte
    // Three planes of 256 entries (NLUTS 1 to 3); empty otherwise.
    std::vector<unsigned char> lut;
};

class NITFImageHeader {
public:
    // The names the ICAT, PVTYPE and IREP codes stand for.
    static const char* const kCategoryNames[30];

    // Parses the subheader of segment `segmentIndex`; valid stays false when
    // it cannot be read or holds a value outside its tables.
    NITFImageHeader(const NITFFileHeader& fileHeader, Imbra::SeekableDataStreamInterface& stream, int segmentIndex);
    NITFImageHeader(const NITFImageHeader&) = delete;
    NITFImageHeader& operator=(const NITFImageHeader&) = delete;

    bool isThreeColour() const;
    bool isVQ() const;
    bool isJpeg() const;
    bool isJpeg2000() const;
    bool isSupported() const;
    bool isUncompressed() const { return !compression.empty() && compression[0] == 'N'; }
    // The first of the tests above that holds, in the order the readers apply them.
    NITFCompression compressionKind() const;
    // Bit-packed samples (NBPP not a multiple of 8): layout values and block
    // offsets are in bits.
    bool isBitPacked() const { return bitsPerPixel % 8 != 0; }

    int64_t blockCount() const { return int64_t(blocksPerRow) * blocksPerColumn * bandCount; }
    bool hasBlock(int column, int row) const
    {
        return column >= 0 && column < blocksPerRow && row >= 0 && row < blocksPerColumn;
    }
    // The table entry of (block column, block row, band); -1 outside the table.
    int64_t blockOffset(int column, int row, int band) const;
    // Bytes from one pixel to the next in a JPEG block: bytes per sample x
    // NBANDS in image mode P, bytes per sample otherwise.
    int pixelStride() const;

    bool valid = false;
    int segmentIndex;
    std::vector<unsigned char> raw;
    // Band indices of the colour components, -1 when absent.
    int redBand = -1, greenBand = -1, blueBand = -1, yBand = -1, cbBand = -1, crBand = -1;
    int rows = 0;                 // NROWS
    int columns = 0;              // NCOLS
    int bitsPerPixel = 0;         // NBPP, per band
    int bandCount = 0;            // NBANDS, or XBANDS
    std::vector<NITFBandInfo> bands;
    int imageMode = NITFBandInterleavedByBlock;
    char imageModeCharacter = 'B';
    int blocksPerRow = 0;         // NBPR
    int blocksPerColumn = 0;      // NBPC
    int blockWidth = 0;           // NPPBH
    int blockHeight = 0;          // NPPBV
    int pixelValueType = NITFIntegerPixels;
    int representation = NITFMono;
    std::string representationText;   // IREP, trimmed
    int category = 0;
    int actualBitsPerPixel = 0;   // ABPP
    int coordinateKind = NITFNoCoordinates;
    bool hasCornerCoordinates = false;
    std::string cornerCoordinates;    // IGEOLO, 60 characters
    int commentCount = 0;         // NICOM
    std::string comments;
    std::string compression;          // IC
    std::string compressionRate;      // COMRAT; empty for IC N*
    int padPixelBits = 0;             // 0: no pad pixel
    uint64_t padPixelValue = 0;
    int displayLevel = 1;             // IDLVL
    int attachmentLevel = 0;          // IALVL
    int locationRow = 0, locationColumn = 0;
    double magnification = 1.0;       // IMAG
    NITFExtensionArea userDefined;    // UDIDL, UDOFL, UDID
    NITFExtensionArea extended;       // IXSHDL, IXSOFL, IXSHD
    // Block layout: bytes, or bits for bit-packed samples.
    int64_t sampleSize = 0;
    int64_t pixelOffset = 0;
    int64_t lineOffset = 0;
    int64_t blockSize = 0;
    int64_t bandOffset = 0;
    // Entry (c, r, b) at c + NBPR (r + NBPC b): the block's file position
    // (in bits for bit-packed samples), -1 for a missing block.
    std::vector<int64_t> blockOffsets;
    StringList metadata;

private:
    bool parse(const NITFFileHeader& fileHeader, Imbra::SeekableDataStreamInterface& stream);
    void recordMetadata(const NITFFileHeader& fileHeader, bool downgradedByEvent);
    bool readBands(NITFFieldReader& fields, int64_t subheaderOffset);
    // The colour components of a three-band RGB or YCbCr601 image that no band letter named.
    void takeDefaultColourBands();
    void computeLayout();
    bool fitsTheSegment(const NITFSegmentInfo& segment) const;
    void locateBlocks(const NITFFileHeader& fileHeader, const NITFSegmentInfo& segment,
                      Imbra::SeekableDataStreamInterface& stream);
    void readBlockMask(const NITFFileHeader& fileHeader, const NITFSegmentInfo& segment,
                       Imbra::SeekableDataStreamInterface& stream);
    void findJpegBlocks(const NITFSegmentInfo& segment, Imbra::SeekableDataStreamInterface& stream);
};

#endif
