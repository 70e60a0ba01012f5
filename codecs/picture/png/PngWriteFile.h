#ifndef CODECS_PICTURE_PNG_PNGWRITEFILE_H
#define CODECS_PICTURE_PNG_PNGWRITEFILE_H

// Writing PNG files through libpng: one frame a file, on a path or on a
// caller's stream. The frame's data model chooses the PNG colour type, its
// properties become chunks.

#include <memory>

#include "codecs/picture/png/PngProperty.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class PngFormatCodec;
class PngPropertySetIterator;
struct PngChunkPlan;

namespace Imbra {
class DataStreamInterface;
}

class PngWriteFileFrame;

class PngWriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit PngWriteFile(const PngFormatCodec* codec);
    // Writes to the caller's stream, which it does not own (but closes).
    PngWriteFile(const PngFormatCodec* codec, Imbra::DataStreamInterface* stream);

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // 1 when the image was written; 0 when nothing was written (written
    // before, not a PNG frame, no rows, an output that does not open for
    // writing or refuses bytes; a file this call created is then removed).
    // Throws FormatCodecException "Corrupt image file" (8) when libpng
    // refuses the frame, and the stream's exception when the path cannot be
    // opened.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    // False when libpng refused the image or the stream refused bytes.
    bool writeImage(Imbra::DataStreamInterface* stream, const PngChunkPlan& plan, Imbra::RowIteratorInterface* rows,
                    bool& libraryError);

    const PngFormatCodec* codec_;
    Imbra::DataStreamInterface* stream_;
    Imbra::FileSpecifier file_;
    bool written_;
};

class PngWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    // The side-file set may be null.
    explicit PngWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations);
    PngWriteFileFrame(const PngWriteFileFrame&) = delete;
    PngWriteFileFrame& operator=(const PngWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    // Replaces the properties set so far by none.
    void setDataModelType(int dataModelType) override;
    void setBitsPerPixel(int bits) override;
    void setBitsUsedPerPixel(int bits) override;
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    // What libpng is given for this frame; writes the side files of the
    // correlations among the properties.
    void prepareHeader(PngChunkPlan& plan);
    int colorType() const { return colorType_; }

private:
    int rows_;
    int columns_;
    int bitsPerPixel_;
    int bitsUsed_;
    int colorType_;
    unsigned char palette_[256 * 3];
    int paletteEntries_;
    std::unique_ptr<PngPropertySetIterator> properties_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

#endif
