#ifndef CODECS_PICTURE_DDS_DDSWRITEFILE_H
#define CODECS_PICTURE_DDS_DDSWRITEFILE_H

// Writing DDS files: one image as a single-level texture, uncompressed in
// the format of its data model, or the block data of a DXT file read by the
// DDS reader passed through unchanged.

#include <memory>

#include "codecs/picture/dds/DdsProperty.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class DDSFormatCodec;

class DDSWriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit DDSWriteFile(const DDSFormatCodec* codec);
    DDSWriteFile(const DDSWriteFile&) = delete;
    DDSWriteFile& operator=(const DDSWriteFile&) = delete;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // False for a specifier that is not a file path.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // Throws FormatCodecException for arguments that do not fit (a cube map
    // from rows needs six stacked faces; generic data needs the block data of
    // an encoded-data property) and the stream's exception for a
    // path that cannot be opened. 0 when a write fails; the partial file is
    // then removed when this write created it.
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

    // The format code written for a data model type (0 for types with none).
    static int formatCodeOf(int dataModelType);

private:
    const DDSFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    bool written_;
};

class DDSWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    DDSWriteFileFrame();

    // Sizes, bits and palettes are taken from the rows written.
    void setDimensions(int rows, int columns) override;
    void setDataModelType(int dataModelType) override;
    void setBitsPerPixel(int bits) override;
    void setBitsUsedPerPixel(int bits) override;
    void setPaletteSize(int count) override;
    void setPalette(const unsigned char* rgb) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* newProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    // Keeps a copy; the block data of an encoded-data property are copied
    // at once, so that the frame does not depend on the file they came from.
    bool setProperty(const Imbra::FormatCodecPropertyInterface* property) override;
    void clearProperties() override;
    bool requiredPropertiesSet() override;

    int dataModelType() const { return dataModelType_; }
    // The texture type of the last DDSImageTypeProperty set, else 0.
    int textureType() const;
    // The first encoded-data property, or null.
    DDSEncodedDataProperty* encodedData() const;

private:
    int dataModelType_;
    DDSFormatCodecPropertySetIterator properties_;
};

#endif
