#ifndef CODECS_PICTURE_GIF_GIFFORMATCODEC_H
#define CODECS_PICTURE_GIF_GIFFORMATCODEC_H

// GIF87a and GIF89a files: the first image, read as 8-bit palette data with
// the transparent entry of its graphic control extension. Read only; the
// library registry creates the codec only while patented decoding is enabled.

#include <memory>

#include "codecs/picture/gif/GifDecoder.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/image/DataBuffer.h"

class GifFormatCodec : public Imbra::ImageFormatCodec {
public:
    GifFormatCodec() = default;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // A read file over the caller's stream, which it does not own. Throws
    // IMBRAException "Bad File name. Cannot open file." when the stream is
    // not seekable.
    Imbra::ReadImageFileInterface* newReadImageFileOnStream(Imbra::DataStreamInterface* stream) const;

    static const char* const versionText;
};

class GifFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

class GifReadFile : public Imbra::ReadImageFileInterface {
public:
    // Opens its own stream on the file (throwing the stream's exception when
    // it cannot); the correlations may be null.
    GifReadFile(const GifFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Reads the caller's stream, which it does not own.
    GifReadFile(const GifFormatCodec* codec, Imbra::DataStreamInterface* stream);
    GifReadFile(const GifReadFile&) = delete;
    GifReadFile& operator=(const GifReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Throws FormatCodecException "Corrupt image file" (8) when the file
    // holds no readable image.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const GifFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

// Sub-regions come out of whole decoded rows.
class GifReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Parses the headers from the stream; neither argument is owned.
    GifReadFileFrame(Imbra::SeekableDataStreamInterface* stream, CorrelationPropertySetIterator* correlations);

    bool supportsReadMode(int mode) override;
    int frameIndex() override;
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
    bool decodesWholeRows() override { return true; }
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    GifDecoder decoder_;
    Imbra::SeekableDataStreamInterface* stream_;
    CorrelationPropertySetIterator* correlations_;
};

class GifRowIterator : public Imbra::RowIteratorInterface {
public:
    // Parses the headers again with a decoder of its own; the stream is not owned.
    explicit GifRowIterator(Imbra::SeekableDataStreamInterface* stream);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    GifDecoder decoder_;
    int rows_;
    int columns_;
    int row_;
    Imbra::DataBuffer buffer_;
};

#endif
