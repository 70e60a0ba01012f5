#ifndef IMBRA_CODEC_FORMATCODECGEOCORRELATION_H
#define IMBRA_CODEC_FORMATCODECGEOCORRELATION_H

// The correlation of geospatial codecs: adds the coordinate systems (by EPSG
// code), the raster type and the vertical data of elevation files.

#include "imbra/codec/FormatCodecCorrelation.h"

namespace Imbra {

class FormatCodecGeoCorrelation : public FormatCodecCorrelation {
public:
    enum RasterType { PixelIsArea = 1, PixelIsPoint = 2 };

    FormatCodecGeoCorrelation();
    // Copies every field, the vertical resolution and its flag included.
    FormatCodecGeoCorrelation(const FormatCodecGeoCorrelation& other);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getRasterType(int& out) const;
    virtual void setRasterType(int type);
    // EPSG codes; 0 means none.
    virtual bool hasHorizontalCoordinateSystem() const;
    virtual void getHorizontalCoordinateSystem(int& out) const;
    virtual void setHorizontalCoordinateSystem(int epsg);
    virtual bool hasVerticalCoordinateSystem() const;
    virtual void getVerticalCoordinateSystem(int& out) const;
    virtual void setVerticalCoordinateSystem(int epsg);
    // A pair of integers kept for the codec.
    virtual void getRasterSize(int out[2]) const;
    virtual void setRasterSize(const int size[2]);
    // A unit code (FormatCodecCorrelation::UnitCode); 0 means none.
    virtual bool hasVerticalUnits() const;
    virtual void getVerticalUnits(int& out) const;
    virtual void setVerticalUnits(int unit);
    // Elevation units per stored step.
    virtual bool hasVerticalResolution() const;
    virtual void getVerticalResolution(double& out) const;
    virtual void setVerticalResolution(const double& resolution);
    virtual bool hasCitation() const;
    virtual void getCitation(StringBuffer& out) const;
    virtual void setCitation(const StringBuffer& citation);

private:
    int rasterType_;
    int horizontalCoordinateSystem_;
    int verticalCoordinateSystem_;
    int rasterSize_[2];
    int verticalUnits_;
    double verticalResolution_;
    bool hasVerticalResolution_;
    StringBuffer citation_;
};

} // namespace Imbra

#endif
