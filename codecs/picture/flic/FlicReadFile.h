#ifndef CODECS_PICTURE_FLIC_FLICREADFILE_H
#define CODECS_PICTURE_FLIC_FLICREADFILE_H

// The read file of an FLI or FLC animation, its single readable frame (the
// first), that frame's row iterator and its empty property set.

#include <memory>

#include "codecs/picture/flic/FlicFrameDecoder.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"

class FlicFormatCodec;

class FlicReadFile : public Imbra::ReadImageFileInterface {
public:
    // Reads the header for the frame count. Throws IMBRAException "Bad File
    // name. Cannot open file." when the file cannot be opened.
    FlicReadFile(const FlicFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    FlicReadFile(const FlicReadFile&) = delete;
    FlicReadFile& operator=(const FlicReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    // The header's frame count (0 when the header is short); only frame 0 opens.
    int numberOfFrames() const override;
    // Throws FormatCodecException "Corrupt image file" (8) for a frame that
    // cannot be built.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const FlicFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    int frameCount_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

// Sub-regions come out of whole decoded rows.
class FlicReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Decodes the first frame on a stream of its own, closed again once the
    // image is in memory. Throws IMBRAException "Bad File name. Cannot open
    // file." when the file cannot be opened.
    explicit FlicReadFileFrame(const Imbra::FileSpecifier& file);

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
    // The iterator borrows the frame's image and must not outlive the frame.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool decodesWholeRows() override { return true; }
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    static FlicFrameDecoder decode(const Imbra::FileSpecifier& file);

    FlicFrameDecoder decoder_;
};

class FlicRowIterator : public Imbra::RowIteratorInterface {
public:
    FlicRowIterator(const unsigned char* image, int rows, int columns);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    const unsigned char* image_;
    int rows_;
    int columns_;
    int row_;
};

class FlicPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
};

#endif
