#ifndef CODECS_GEO_DEM_DEMREADFILE_H
#define CODECS_GEO_DEM_DEMREADFILE_H

// Reading a USGS DEM: a read file with two frames over one parsed data set.
// Frame 0 delivers the elevations as 32-bit floats, frame 1 a grey
// thumbnail of the same grid. Profiles are the image's columns, so both
// frames store one row per profile and say so with orientation 6 (each
// stored row becomes an image column, filled from the bottom up).

#include <memory>

#include "codecs/geo/dem/DemVizRowIterator.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class DEMDataSet;
class DemFormatCodec;

class DemReadFile : public Imbra::ReadImageFileInterface {
public:
    // The data set is parsed here for a plain-file specifier; the side-file
    // correlations may be null.
    DemReadFile(const DemFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~DemReadFile() override;
    DemReadFile(const DemReadFile&) = delete;
    DemReadFile& operator=(const DemReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    // The file's specifier for any index.
    Imbra::FileSpecifier getFile(int index) const override;
    // 2 for a valid DEM, else 0.
    int numberOfFrames() const override;
    // Null outside 0 .. 1 and when the file no longer reads as a DEM.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const DemFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<DEMDataSet> dataSet_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

class DemReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Borrows the data set and the correlations (may be null), which the
    // read file keeps for the frame's whole life.
    DemReadFileFrame(DEMDataSet* dataSet, CorrelationPropertySetIterator* correlations, int index);

    // Whole rows only.
    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    // Profiles and grid rows; 1 and 1 when the grid cannot be known.
    void dimensions(int& rows, int& columns) override;
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int sampleFormat() override;
    int packing() override;
    int orientation() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    // The header's properties, then the valid side-file correlations: the
    // header's geo-reference comes before a world file's.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    bool isElevationFrame() const { return index_ == 0; }

    DEMDataSet* dataSet_;
    CorrelationPropertySetIterator* correlations_;
    int index_;
    DemViewSettings view_;
    bool companionsRead_;
};

#endif
