#ifndef CODECS_GEO_DEM_DEMWRITEFILE_H
#define CODECS_GEO_DEM_DEMWRITEFILE_H

// Writing one USGS DEM from an image of 32-bit floating-point elevations:
// one profile per image column, placed by the frame's DEM geo-reference.

#include <memory>

#include "codecs/geo/dem/DEMBuilder.h"
#include "codecs/geo/dem/DemPropertySet.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class DemFormatCodec;

class DemWriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit DemWriteFile(const DemFormatCodec* codec);
    DemWriteFile(const DemWriteFile&) = delete;
    DemWriteFile& operator=(const DemWriteFile&) = delete;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Type 0 only.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // Throws FormatCodecException for a null or foreign frame, an iterator
    // that does not match it, a data set that cannot be built ("Could not
    // build DEM"), a second frame, and a file that cannot be written ("Could
    // not write DEM", a file this call created then removed); 1 when the DEM
    // and the side files set on the frame were written.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    const DemFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    bool written_;
};

class DemWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    // The side-file templates may be null.
    explicit DemWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates);
    DemWriteFileFrame(const DemWriteFileFrame&) = delete;
    DemWriteFileFrame& operator=(const DemWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    // Generic data only: "Unsupported data model type" (10) otherwise.
    void setDataModelType(int dataModelType) override;
    // 32 only: "Invalid Bits Per Pixel" (7) otherwise.
    void setBitsPerPixel(int bits) override;
    void setBitsUsedPerPixel(int bits) override;
    // No palette: "Unsupported palette" (10) otherwise.
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    // The writer's properties, then the side-file templates.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    // A valid correlation (a geo-correlation only in metres, survey feet,
    // radians, arc-seconds or degrees, with elevations in metres or survey
    // feet), or any property of the DEM family.
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    // The DEM geo-reference is set.
    bool requiredPropertiesSet() override;

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // A new data set from the frame's properties and every row of the
    // iterator; false when it cannot be built.
    bool build(Imbra::RowIteratorInterface& rows);
    // The data set of the last build, null before.
    DEMBuilder* builder() { return builder_.get(); }
    // What the caller set, side-file correlations included.
    Imbra::FormatCodecPropertySetIterator& ownProperties() { return *own_; }

private:
    const Imbra::FormatCodecPropertyInterface* firstOfDemIdentifier(int demIdentifier) const;

    std::unique_ptr<DEMBuilder> builder_;
    int rows_;
    int columns_;
    std::unique_ptr<CorrelationPropertySetIterator> templates_;
    std::unique_ptr<DemPropertySetIterator> own_;
};

#endif
