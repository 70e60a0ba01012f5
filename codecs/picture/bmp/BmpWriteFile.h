#ifndef CODECS_PICTURE_BMP_BMPWRITEFILE_H
#define CODECS_PICTURE_BMP_BMPWRITEFILE_H

// Writing one uncompressed BMP image, bottom row first, with a 40-byte info
// header: 1, 4 and 8 bits a pixel with a palette (2-bit pixels in 4-bit rows),
// or 24-bit colour.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class BmpFormatCodec;

namespace Imbra {
class SeekableDataStreamInterface;
}

class BmpWriteFileFrame;

class BmpWriteFile : public Imbra::WriteImageFileInterface {
public:
    // Writes to the caller's stream when one is given (it is not owned),
    // else to the path set later.
    BmpWriteFile(const BmpFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    BmpWriteFile(const BmpWriteFile&) = delete;
    BmpWriteFile& operator=(const BmpWriteFile&) = delete;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Type 0 only.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // Throws FormatCodecException for a null, foreign or inconsistent frame
    // and for a second frame; 0 when the output cannot be opened or a write
    // fails (a file this call created is then removed); 1 when the image
    // (and its side files) were written.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    bool writeImage(Imbra::SeekableDataStreamInterface* stream, const BmpWriteFileFrame& frame,
                    Imbra::RowIteratorInterface* rows);

    const BmpFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::SeekableDataStreamInterface* stream_;
    bool written_;
};

class BmpWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    // The side-file templates may be null.
    explicit BmpWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates);
    BmpWriteFileFrame(const BmpWriteFileFrame&) = delete;
    BmpWriteFileFrame& operator=(const BmpWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    // Throws FormatCodecException "Invalid Bits Per Pixel" (7) for a model
    // the format cannot hold with the bit count set so far.
    void setDataModelType(int dataModelType) override;
    void setBitsPerPixel(int bits) override;
    // Throws like setDataModelType for bits the model cannot be written with.
    void setBitsUsedPerPixel(int bits) override;
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    // Whether model, bit count, size and palette make a writable image.
    bool attributesAgree() const;
    int rows() const { return height_; }
    int columns() const { return width_; }
    // The bit count of the stored rows. Pixels of 2 bits are stored as 4-bit
    // rows: few readers know 2-bit files (this codec's reader among those that
    // do not), every one knows 4-bit files.
    int bitCount() const { return bitCount_ == 2 ? 4 : bitCount_; }
    int coloursUsed() const { return coloursUsed_; }
    int pixelsPerMetreX() const { return pixelsPerMetreX_; }
    int pixelsPerMetreY() const { return pixelsPerMetreY_; }
    // Four bytes an entry: blue, green, red, 255.
    const unsigned char* palette() const { return palette_; }
    const Imbra::FormatCodecPropertySetIterator& correlationsToWrite() const { return toWrite_; }

private:
    void setGrayPalette(int bits);
    void setCodecPalette(const unsigned char* levels, int count);
    [[noreturn]] static void invalidBits();

    int width_, height_;
    int bitCount_;
    int pixelsPerMetreX_, pixelsPerMetreY_;
    int coloursUsed_;
    unsigned char palette_[256 * 4];
    int bitsPerPixel_;
    int paletteSize_;
    int dataModelType_;
    std::unique_ptr<CorrelationPropertySetIterator> templates_;
    Imbra::FormatCodecPropertySetIterator toWrite_;
};

#endif
