#ifndef CODECS_GEO_GEOSPOT_SPOTHEADER_H
#define CODECS_GEO_GEOSPOT_SPOTHEADER_H

// The description of one GeoSPOT image: its ".hdr" header (size, samples,
// band layout, skip counts, geo-reference) and the side files beside the
// header: a colour table (".pal" or ".clr"), a world file, a rotation file
// (".rep") and a projection file (".prj"). Every figure the frames and row
// iterators use comes from here.

#include <cstdint>
#include <string>

#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/FileSpecifier.h"

class GeospotFormatCodec;

class SpotHeader {
public:
    enum SampleCode {
        OtherSample = 0, // a width other than 8, 16 and 32 bits
        Unsigned8 = 1,
        Unsigned16 = 2,
        Signed16 = 3,
        Unsigned32 = 4,
        Signed32 = 5,
        Float32 = 6
    };
    enum MapUnit { UnknownUnit = 0, Inches = 1, Feet = 2, Meters = 3, DecimalDegrees = 4 };
    enum Projection {
        OtherProjection = 0,
        Geographic = 1,
        Utm = 2,
        StatePlane = 3,
        Albers = 4,
        ObliqueMercator = 5,
        LambertAzimuthal = 6
    };
    enum Datum { OtherDatum = 0, Nad83 = 1, Nad27 = 2, Wgs72 = 3, Wgs84 = 4, OldHawaii = 5, PuertoRico = 6 };
    enum Layout { BandInterleavedByLine, BandInterleavedByPixel, BandSequential };

    static constexpr int kTableEntries = 256;
    // No header or side file larger than this is read.
    static constexpr int64_t kMaximumTextBytes = 1048576;

    SpotHeader();

    // Reads the header and its side files (found through the resolver, or
    // beside the header) for an image file of that many bytes, and sets
    // every field and the status. Never throws.
    void parse(const GeospotFormatCodec& codec, Imbra::CompanionFileResolverInterface* resolver, int64_t imageFileBytes,
               const Imbra::FileSpecifier& headerFile);

    // 0 decodable, 1 a GeoSPOT image that cannot be decoded, 2 not one.
    Imbra::ImageFormatCodec::FormatDecodability status() const { return status_; }

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int bits() const { return bits_; }
    int bands() const { return bands_; }
    double lowerLeftX() const { return lowerLeftX_; }
    double lowerLeftY() const { return lowerLeftY_; }
    double pixelWidth() const { return pixelWidth_; }
    double pixelHeight() const { return pixelHeight_; }
    // Radians.
    double rotation() const { return rotation_; }
    int mapUnit() const { return mapUnit_; }
    int bandRowBytes() const { return bandRowBytes_; }
    int totalRowBytes() const { return totalRowBytes_; }
    int skipBytes() const { return skipBytes_; }
    int recordSkipBytes() const { return recordSkipBytes_; }
    int bandGapBytes() const { return bandGapBytes_; }
    // The layout text as given (at most 9 characters) and what it selects.
    const std::string& layoutText() const { return layoutText_; }
    Layout layout() const;
    int sampleCode() const { return sampleCode_; }
    // 0 for sample code 0.
    int bytesPerSample() const;
    // 1 or 123: red, green, blue; 3 or 321: blue, green, red; 0 for one band.
    int bandOrder() const { return bandOrder_; }
    bool isBlueFirst() const { return bandOrder_ == 3 || bandOrder_ == 321; }
    // 0, or 256 when the colour table is the palette of a one-band image.
    int paletteEntries() const { return paletteEntries_; }
    // 0, or 256 when the colour table serves as lookup table(s).
    int lookupTableEntries() const { return lookupTableEntries_; }
    // The colour table as (red, green, blue) triples.
    const unsigned char* colourTable() const { return colourTable_; }
    // One column of the colour table: 0 red, 1 green, 2 blue.
    void tableColumn(int column, unsigned char out[kTableEntries]) const;
    int projectionCode() const { return projectionCode_; }
    int datumCode() const { return datumCode_; }
    bool hasZone() const { return hasZone_; }
    int zone() const { return zone_; }
    // The header, or the world file when the geo-reference came from one.
    const Imbra::FileSpecifier& georeferenceFile() const { return georeferenceFile_; }

    // The side-file readers, on UTF-8 paths; each answers whether the file
    // gave what it is read for.
    bool readPalette(const std::string& path);
    bool readWorldFile(const std::string& path);
    void readRotationFile(const std::string& path);
    void readProjectionFile(const std::string& path);

private:
    Imbra::ImageFormatCodec::FormatDecodability readHeader(const GeospotFormatCodec& codec,
                                                           Imbra::CompanionFileResolverInterface* resolver,
                                                           const Imbra::FileSpecifier& headerFile, const char* text);
    void readColourTable(const GeospotFormatCodec& codec, Imbra::CompanionFileResolverInterface* resolver,
                         const Imbra::FileSpecifier& headerFile);
    void readSideFiles(const GeospotFormatCodec& codec, Imbra::CompanionFileResolverInterface* resolver,
                       const Imbra::FileSpecifier& headerFile, bool headerHasGeoReference);
    // Whether every sample a row iterator copies lies inside the row it reads
    // and every product fits its type.
    bool figuresAgree() const;
    // Bytes the image file must hold: every row, and in a band-sequential
    // file every row of one band.
    int64_t imageBytes() const;

    Imbra::ImageFormatCodec::FormatDecodability status_;
    int columns_, rows_, bits_, bands_;
    double lowerLeftX_, lowerLeftY_;
    double pixelWidth_, pixelHeight_;
    double rotation_;
    int mapUnit_;
    int bandRowBytes_, totalRowBytes_;
    int skipBytes_, recordSkipBytes_, bandGapBytes_;
    int sampleCode_;
    int bandOrder_;
    int paletteEntries_, lookupTableEntries_;
    std::string layoutText_;
    unsigned char colourTable_[3 * kTableEntries];
    int projectionCode_, datumCode_;
    bool hasZone_;
    int zone_;
    Imbra::FileSpecifier georeferenceFile_;
};

#endif
