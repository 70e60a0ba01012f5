#ifndef CODECS_GEO_GEOSPOT_SPOTGEOCORRELATION_H
#define CODECS_GEO_GEOSPOT_SPOTGEOCORRELATION_H

// The geo-reference of a GeoSPOT image, taken from its header (or the world
// file the header sent the reader to), with the header's coordinate system
// described in words. As a side-file correlation it names the file it came
// from; reading and writing it do nothing.

#include "imbra/codec/CompanionFileName.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"

class SpotHeader;

class SpotGeoCorrelation : public Imbra::FormatCodecGeoCorrelation,
                           public Imbra::FormatCodecExternalCorrelationInterface {
public:
    explicit SpotGeoCorrelation(const SpotHeader& header);
    SpotGeoCorrelation(const SpotGeoCorrelation& other) = default;
    SpotGeoCorrelation* clone() const override;

    bool hasCoordinateSystemText() const override;
    void getCoordinateSystemText(Imbra::StringBuffer& out) const override;

    void getFileSpecifier(Imbra::FileSpecifier& out) const override;
    void getDirectory(Imbra::FileSpecifier& out) const override;
    void getFileName(Imbra::StringBuffer& out) const override;
    void getExtension(Imbra::StringBuffer& out) const override;
    // Both compose the side file's path anew.
    void setFileName(const Imbra::StringBuffer& name) override;
    void setDirectory(const Imbra::FileSpecifier& directory) override;
    void read() override;
    void write() override;
    void setVariant(int variant) override;
    void setImageSize(int rows, int columns) override;
    void setBitsPerPixel(int bitsPerPixel) override;

private:
    Imbra::StringBuffer coordinateSystemText_;
    Imbra::CompanionFileName sideFile_;
    int variant_;
    int rows_, columns_;
    int bitsPerPixel_;
};

#endif
