#ifndef CODECS_PICTURE_TARGA_TARGAWRITEFILE_H
#define CODECS_PICTURE_TARGA_TARGAWRITEFILE_H

// Writing Targa images: uncompressed colour-mapped, gray and true-colour
// files with a bottom-left origin and a footer; an image with alpha also
// gets an extension area.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class TargaFormatCodec;

class TargaWriteFile : public Imbra::WriteImageFileInterface {
public:
    // On the caller's stream (never closed or deleted), or without one until
    // a path is set.
    TargaWriteFile(const TargaFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    TargaWriteFile(const TargaWriteFile&) = delete;
    TargaWriteFile& operator=(const TargaWriteFile&) = delete;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Creates the file; false unless it is now open for writing.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // Throws FormatCodecException for a frame or iterator that does not fit.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    const TargaFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    bool written_;
};

class TargaWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    static constexpr int HeaderBytes = 18;

    explicit TargaWriteFileFrame(const Imbra::FileSpecifier& file);
    TargaWriteFileFrame(const TargaWriteFileFrame&) = delete;
    TargaWriteFileFrame& operator=(const TargaWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    // Throws FormatCodecException "Invalid Color Model" (6) for models
    // other than RGB, palette and gray.
    void setDataModelType(int dataModelType) override;
    // Both throw FormatCodecException "Invalid Bits Per Pixel" (7) for a
    // value the model cannot have.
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

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    bool headerComplete() const;
    const unsigned char* header() const { return header_; }
    bool headerHasAlpha() const { return headerAlpha_; }
    // The colour-map bytes the header announces (0 without a colour map).
    int paletteBytes() const;
    const unsigned char* palette() const { return paletteBuffer_; }
    Imbra::FormatCodecPropertySetIterator& correlationsToWrite() { return *toWrite_; }

private:
    void switchToAlpha();
    void makeColourMapped();

    int rows_;
    int columns_;
    int paletteSize_;
    unsigned char paletteBuffer_[1024];
    unsigned char header_[HeaderBytes];
    bool headerAlpha_;
    std::unique_ptr<CorrelationPropertySetIterator> templates_;
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> toWrite_;
    int dataModelType_;
    int bitsPerPixel_;
    bool hasAlpha_;
};

#endif
