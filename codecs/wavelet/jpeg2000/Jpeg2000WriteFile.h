#ifndef CODECS_WAVELET_JPEG2000_JPEG2000WRITEFILE_H
#define CODECS_WAVELET_JPEG2000_JPEG2000WRITEFILE_H

// Writing one grey (8-bit) or RGB image as a JP2 file through the kit:
// lossless by default, or lossy at the ratio of the compression chosen; the
// correlation's origin and pixel size, and the datum and projection texts,
// travel in the file's geo-reference boxes.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

struct EcwFileInfo;
class Jpeg2000Correlation;
class Jpeg2000FormatCodec;

class Jpeg2000WriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit Jpeg2000WriteFile(const Jpeg2000FormatCodec* codec);
    Jpeg2000WriteFile(const Jpeg2000WriteFile&) = delete;
    Jpeg2000WriteFile& operator=(const Jpeg2000WriteFile&) = delete;

    // Null until a path is set.
    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Type 0 only.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // Throws FormatCodecException for a null, foreign or inconsistent frame
    // and for a second frame; 0 when the file cannot be written or the kit's
    // encoding fails (a file this call created is then removed); 1 when the
    // image and its companion files were written.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    const Jpeg2000FormatCodec* codec_;
    Imbra::FileSpecifier file_;
    bool written_ = false;
};

class Jpeg2000WriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    explicit Jpeg2000WriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates);
    ~Jpeg2000WriteFileFrame() override;

    void setDimensions(int rows, int columns) override;
    // Throws FormatCodecException "Unsupported data model" (7) for a model
    // other than RGB (1) and grey (3).
    void setDataModelType(int dataModelType) override;
    // Throw "Invalid bits used per pixel" (7) for bits other than 8 with
    // grey, 32 (per pixel) or 24 and 32 (used) with RGB.
    void setBitsPerPixel(int bits) override;
    void setBitsUsedPerPixel(int bits) override;
    // Always throw "Invalid parameter" (6).
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    // The default correlation, the default compression and the companion-file templates.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    // Keeps the frame's compressions, valid correlations, datum and
    // projection; ignores anything else. False only for null.
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    bool attributesAgree() const;
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int bitsUsedPerPixel() const { return bitsUsed_; }
    // The kit's record of the file: size, bands, ratio, geo-reference.
    EcwFileInfo fileInfo() const;
    Imbra::FormatCodecPropertySetIterator& setProperties() { return *properties_; }

private:
    [[noreturn]] static void invalidBits();

    int columns_ = 0, rows_ = 0;
    int dataModelType_ = 0;
    int bitsPerPixel_ = 0, bitsUsed_ = 0;
    std::unique_ptr<Jpeg2000Correlation> defaultCorrelation_;
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> properties_;
    std::unique_ptr<CorrelationPropertySetIterator> templates_;
};

#endif
