#ifndef CODECS_PICTURE_PCX_PCXWRITEFILE_H
#define CODECS_PICTURE_PCX_PCXWRITEFILE_H

// Writing PCX images: 8-bit palette or gray and 1-bit bitonal images as
// version-5 run-length coded files with the 256-colour palette at the end.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class PcxFormatCodec;

class PcxWriteFile : public Imbra::WriteImageFileInterface {
public:
    // On the caller's stream (never deleted), or without one until a path is set.
    PcxWriteFile(const PcxFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    PcxWriteFile(const PcxWriteFile&) = delete;
    PcxWriteFile& operator=(const PcxWriteFile&) = delete;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Creates the file; answers whether there is an output stream.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // Throws FormatCodecException for a frame or iterator that does not fit.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    void writeRow(const unsigned char* row, int bytes);

    const PcxFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    bool written_;
};

class PcxWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    static constexpr int HeaderBytes = 128;

    explicit PcxWriteFileFrame(const Imbra::FileSpecifier& file);
    PcxWriteFileFrame(const PcxWriteFileFrame&) = delete;
    PcxWriteFileFrame& operator=(const PcxWriteFileFrame&) = delete;

    // Throws FormatCodecException "Invalid Bits Per Pixel" (9) outside 1 to 65536.
    void setDimensions(int rows, int columns) override;
    // Throws FormatCodecException "Invalid Bits Per Pixel": code 6 for a
    // model other than palette, gray and bitonal, 7 for bits it cannot have.
    void setDataModelType(int dataModelType) override;
    void setBitsPerPixel(int bits) override;
    // Throws FormatCodecException "Invalid Bits Per Pixel" (7).
    void setBitsUsedPerPixel(int bits) override;
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    int xMax() const;
    int yMax() const;
    int bits() const { return header_[3]; }
    // Whether model, bits, size and palette make a file this writer can write.
    bool attributesFit() const;
    void setBytesPerLine(int bytes);
    const unsigned char* header() const { return header_; }
    const unsigned char* palette() const { return palette_; }
    Imbra::FormatCodecPropertySetIterator& correlationsToWrite() { return *toWrite_; }

private:
    unsigned char palette_[768];
    unsigned char header_[HeaderBytes];
    int paletteSize_;
    int bitsPerPixel_;
    int dataModelType_;
    std::unique_ptr<CorrelationPropertySetIterator> templates_;
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> toWrite_;
};

#endif
