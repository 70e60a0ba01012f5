#ifndef CODECS_TIFF_CALSFORMATCODEC_H
#define CODECS_TIFF_CALSFORMATCODEC_H

// CALS Type 1 raster files: the 2048-byte text header followed by one
// bitonal image coded with CCITT Group 4, first pixel in the most
// significant bit. Read and written on files and on a caller's streams.

#include <memory>

#include "codecs/tiff/CCITTCoder.h"
#include "codecs/tiff/CalsHeader.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class CalsFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    CalsFormatCodec() = default;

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

    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    static const char* const versionText;
};

class CalsFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

class CalsReadFile : public Imbra::ReadImageFileInterface {
public:
    // Opens its own stream on the file (throwing the stream's exception when
    // it cannot); the correlations may be null.
    CalsReadFile(const CalsFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Reads the caller's stream where it stands; the stream is not owned.
    CalsReadFile(const CalsFormatCodec* codec, Imbra::DataStreamInterface* stream);
    CalsReadFile(const CalsReadFile&) = delete;
    CalsReadFile& operator=(const CalsReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Throws FormatCodecException "Corrupt image file" (8) when the header's
    // pel counts are not 1 to 999999.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const CalsFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::StreamHolder<Imbra::DataStreamInterface> stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

// Sub-regions come out of whole decoded rows.
class CalsReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Reads the header from the stream; neither is owned.
    CalsReadFileFrame(Imbra::DataStreamInterface* stream, CorrelationPropertySetIterator* correlations);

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

    // The frame orientation of a pel path and line progression.
    static int orientationOf(int pelPath, int lineProgression);
    // Whether the header's pel counts describe an image that can be read.
    bool hasPlausibleSize() const;

private:
    bool pixelsAreSeekable() const;

    Imbra::DataStreamInterface* stream_;
    CorrelationPropertySetIterator* correlations_;
    CalsHeader header_;
    int rows_;
    int columns_;
    int rowBytes_;
};

class CalsRowIterator : public Imbra::RowIteratorInterface {
public:
    CalsRowIterator(Imbra::DataStreamInterface* stream, int rows, int columns);
    CalsRowIterator(const CalsRowIterator&) = delete;
    CalsRowIterator& operator=(const CalsRowIterator&) = delete;

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    // Decodes the next row; false only when its data is not Group 4 code.
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    bool decodeCurrentRow();

    Imbra::DataStreamInterface* stream_;
    int rows_;
    int columns_;
    int row_;
    int rowBytes_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::unique_ptr<CCITTDecoder> decoder_;
};

class CalsWriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit CalsWriteFile(const CalsFormatCodec* codec);
    // Writes to the caller's stream, which it neither opens nor owns.
    CalsWriteFile(const CalsFormatCodec* codec, Imbra::DataStreamInterface* stream);

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFrames() override;
    Imbra::FileSpecifier getFileSpecifier(int index) override;
    // 1 when header and rows were written; 0 when a write failed (a file
    // this call created is then removed).
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    bool writeImage(Imbra::DataStreamInterface* stream, const class CalsWriteFileFrame& frame,
                    Imbra::RowIteratorInterface* rows);

    const CalsFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::DataStreamInterface* stream_;
    bool frameWritten_;
    bool streamMode_;
};

class CalsWriteFileFrame : public Imbra::WriteImageFileFrameInterface {
public:
    explicit CalsWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates);
    CalsWriteFileFrame(const CalsWriteFileFrame&) = delete;
    CalsWriteFileFrame& operator=(const CalsWriteFileFrame&) = delete;

    void setDimensions(int rows, int columns) override;
    // 4 (bitonal) only; else FormatCodecException "Invalid Color Model" (6).
    void setDataModelType(int dataModelType) override;
    // 1 only; else FormatCodecException "Invalid Bits Per Pixel" (7).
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

    const CalsHeader& header() const { return header_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const Imbra::FormatCodecPropertySetIterator& correlationsToWrite() const { return toWrite_; }

private:
    CalsHeader header_;
    int rows_;
    int columns_;
    std::unique_ptr<CorrelationPropertySetIterator> templates_;
    Imbra::FormatCodecPropertySetIterator toWrite_;
    bool compatibility_;
};

#endif
