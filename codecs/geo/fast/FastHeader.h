#ifndef CODECS_GEO_FAST_FASTHEADER_H
#define CODECS_GEO_FAST_FASTHEADER_H

// The three 1,536-byte records of a Fast-L7A header file: administrative
// (ADM: the product, its size and its bands), radiometric (RAD: bias and
// gain of each band) and geometric (GEO: projection, datum and corners).
// Each record checks its labels at their columns and reads its values from
// theirs; parse answers whether the record is one of its kind.

#include <string>
#include <vector>

// A band of the product: its code ('1' to '5', '7', '8', 'H' or 'L') and
// its file name as the header writes it.
struct FASTBand {
    char code;
    std::string fileName;
};

class FASTHeader {
public:
    static constexpr int kRecordBytes = 1536;

    virtual ~FASTHeader() = default;
    // record holds kRecordBytes bytes.
    virtual bool parse(const std::string& record) = 0;
};

class AdmHeader : public FASTHeader {
public:
    enum ProductType { MapOriented = 0, OrbitOriented = 1, UserOriented = 2, TrueNorthOriented = 3 };
    enum ProductSize { FullScene = 0, Subscene = 1, Multiscene = 2 };
    enum Processing { Systematic = 0, Precision = 1, Terrain = 2 };
    enum Resampling { NearestNeighbour = 0, CubicConvolution = 1, Mtf = 2, Bilinear = 3, Kaiser = 4,
                      SixteenPoint = 5, EightPoint = 6, DistanceWeighted = 7 };
    static constexpr int kMaxBands = 9;

    // Clears the bands when the record fails.
    bool parse(const std::string& record) override;

    std::string requestId;
    std::string firstLocation;     // LOC
    std::string acquisitionDate;   // YYYYMMDD
    double lookAngle = 0;
    std::string lastLocation;      // LOCATION
    int productType = 0;
    int productSize = 0;
    int processing = 0;
    int resampling = 0;
    int pixelsPerLine = 0;
    int linesPerBand[2] = {0, 0};  // the band-file size rule uses the first, the frame the second
    int recordSize = 0;
    double pixelSize = 0;
    int outputBitsPerPixel = 0;
    int acquiredBitsPerPixel = 0;
    std::vector<FASTBand> bandsPresent;
};

class RadioHeader : public FASTHeader {
public:
    struct BiasAndGain {
        double bias = 0;
        double gain = 0;
    };
    static constexpr int kEntries = 8;

    bool parse(const std::string& record) override;

    // Entry i belongs to the i-th band present.
    BiasAndGain entries[kEntries];
};

class GeoHeader : public FASTHeader {
public:
    static constexpr int kProjectionParameters = 15;
    static constexpr int kOtherProjection = 30;

    struct Corner {
        double longitude = 0;   // decimal degrees, west negative
        double latitude = 0;    // south negative
        double easting = 0;
        double northing = 0;
    };
    enum CornerIndex { UpperLeft, UpperRight, LowerRight, LowerLeft, Center, kCorners };

    bool parse(const std::string& record) override;

    int projectionCode = kOtherProjection;   // 0 AKC to 29 WVII, 30 any other
    std::string ellipsoid;
    std::string datum;
    std::string projectionParameters[kProjectionParameters];
    int zone = 0;
    Corner corners[kCorners];
    int centerPixel = 0;
    int centerLine = 0;
    int offset = 0;
    double orientationAngle = 0;
    double sunElevationAngle = 0;
    double sunAzimuthAngle = 0;
};

#endif
