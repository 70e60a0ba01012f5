#ifndef CODECS_PICTURE_JFIF_JFIFWRITEFILE_H
#define CODECS_PICTURE_JFIF_JFIFWRITEFILE_H

// Writing JPEG images through libjpeg: grey frames from rows of one byte per
// pixel, RGB frames from rows of four bytes per pixel (the fourth is left out).

#include <memory>

#include "codecs/picture/jfif/JfifLibjpeg.h"
#include "codecs/picture/jfif/JfifProperty.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class JfifFormatCodec;

class JfifWriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit JfifWriteFile(const JfifFormatCodec* codec);
    // Writes to the caller's stream, which it does not own.
    JfifWriteFile(const JfifFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    JfifWriteFile(const JfifWriteFile&) = delete;
    JfifWriteFile& operator=(const JfifWriteFile&) = delete;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Throws IMBRAException "Bad File name. Cannot open file." when the file
    // cannot be opened.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // 1 when the image was written; 0 when nothing was written (a second
    // call, a frame of another codec, no rows or no output). Throws
    // FormatCodecException "Corrupt image file" (8) when libjpeg fails; a
    // file this write file opened is then removed.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    void discardOwnedOutput();

    const JfifFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    // The caller's stream, or the file's once a path is set.
    Imbra::StreamHolder<Imbra::DataStreamInterface> output_;
    bool written_;
};

class JfifWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    enum Colour { NoColour = 0, Grey = 1, Rgb = 2 };

    // The side-file set may be null.
    explicit JfifWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations);
    JfifWriteFileFrame(const JfifWriteFileFrame&) = delete;
    JfifWriteFileFrame& operator=(const JfifWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    // Also discards every property set so far.
    void setDataModelType(int dataModelType) override;
    // Throw FormatCodecException "Invalid bits used per pixel" (7) for a
    // depth the colour does not allow.
    void setBitsPerPixel(int bits) override;
    void setBitsUsedPerPixel(int bits) override;
    // Throw FormatCodecException "Invalid parameter" (6): JPEG has no palette.
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    // Size, colour space and the settings of the properties; companion
    // files of the correlation properties are written now.
    void applySettings(j_compress_ptr compressor);
    // One COM marker for each comment property, in order.
    void writeComments(j_compress_ptr compressor);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int colour() const { return colour_; }

private:
    int columns_;
    int rows_;
    int colour_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<JfifPropertySetIterator> properties_;
};

#endif
