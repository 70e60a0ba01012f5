#ifndef CODECS_PICTURE_PSD_PSDREADFILE_H
#define CODECS_PICTURE_PSD_PSDREADFILE_H

// Reading PSD files: frame 0 shows the composite, frame k the layer record
// k - 1. The read file, its frames and their row iterators share the parsed
// document, so that none of them reads through a document that is gone.

#include <memory>

#include "codecs/picture/psd/PsdPixelLayout.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class PsdDocument;
class PsdFormatCodec;
class PsdLayerRecord;

class PsdReadFile : public Imbra::ReadImageFileInterface {
public:
    // Throws FormatCodecException "Corrupt image file" (8) when the
    // document cannot be parsed; the stream's exception when the file
    // cannot be opened.
    PsdReadFile(const PsdFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~PsdReadFile() override;
    PsdReadFile(const PsdReadFile&) = delete;
    PsdReadFile& operator=(const PsdReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    // The layer count and the composite.
    int numberOfFrames() const override;
    // Null when the index is not a frame of the file.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const PsdFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::shared_ptr<PsdDocument> document_;
};

class PsdReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Frame 0 shows the composite, frame k layer record k - 1; a layer whose
    // record was not read shows nothing at the document's size. The
    // correlations (may be null) are given the frame's size and read.
    PsdReadFileFrame(std::shared_ptr<PsdDocument> document, int index, CorrelationPropertySetIterator* correlations);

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
    // Null for a document whose colour mode, depth or channels cannot be shown.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    std::shared_ptr<PsdDocument> document_;
    int index_;
    // Null for the composite and for a layer whose record was not read.
    const PsdLayerRecord* layer_;
    int rows_, columns_;
    PsdPixelLayout layout_;
};

#endif
