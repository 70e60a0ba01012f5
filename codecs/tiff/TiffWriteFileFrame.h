#ifndef CODECS_TIFF_TIFFWRITEFILEFRAME_H
#define CODECS_TIFF_TIFFWRITEFILEFRAME_H

// One image (one TIFF directory) being described for writing: its size,
// model and bit depths become the directory's tags, and the properties it
// is given write their own tags, GeoTIFF keys or side files. Every step
// that sets tags is kept, so that the frame can move to a new handle of the
// same file (one reopened as BigTIFF) with its tags as they were.

#include <functional>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "codecs/tiff/TiffPropertySet.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/WriteImageFile.h"

class TiffFormatCodec;

class TiffWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    // The handle stays the write file's.
    TiffWriteFileFrame(const TiffFormatCodec* codec, TIFF* handle,
                       std::unique_ptr<CorrelationPropertySetIterator> sideFiles, bool patentedEncoding);
    TiffWriteFileFrame(const TiffWriteFileFrame&) = delete;
    TiffWriteFileFrame& operator=(const TiffWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    void setDataModelType(int dataModelType) override;
    void setBitsPerPixel(int bits) override;
    void setBitsUsedPerPixel(int bits) override;
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override {}
    bool requiredPropertiesSet() override { return true; }

    // Sets the tags of size, model and bit depths, once.
    void setUpTags();

    TIFF* handle() const { return handle_; }
    // Sets every tag set so far again on the new handle, which the frame
    // uses from here on; false when one of them is refused.
    bool moveTo(TIFF* handle);
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    int bitsUsedPerPixel() const { return bitsUsed_; }
    bool isTiled() const { return tiled_; }
    // Writes every valid side-file correlation the frame was given.
    void writeSideFiles();

private:
    using TagStep = std::function<bool(TIFF*)>;
    // Runs the step on the handle and keeps it.
    bool setTags(TagStep step);

    const TiffFormatCodec* codec_;
    TIFF* handle_;
    int rows_, columns_;
    int bitsPerPixel_, bitsUsed_, paletteSize_, dataModelType_;
    std::unique_ptr<CorrelationPropertySetIterator> sideFileTemplates_;
    std::unique_ptr<TiffFormatCodecPropertySetIterator> sideFiles_;
    bool tiled_;
    bool patentedEncoding_;
    bool tagsSet_;
    std::vector<TagStep> steps_;
};

#endif
