#ifndef CODECS_PICTURE_PICT_PICTREADFILE_H
#define CODECS_PICTURE_PICT_PICTREADFILE_H

// The read file of a picture and its one frame. The frame interprets the
// picture when it is made and draws it when its first row is read; the
// image's side-file geo-references are its only properties.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class PictDecoder;
class PictFormatCodec;

class PictReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null.
    PictReadFile(const PictFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    PictReadFile(const PictReadFile&) = delete;
    PictReadFile& operator=(const PictReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Frame 0, whether or not the picture could be interpreted (a picture
    // that cannot is 0 x 0); null for any other index. The frame borrows the
    // side-file set and must not outlive the read file.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const PictFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

// Sub-regions come out of whole decoded rows.
class PictReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Gives the side files the picture's size and reads them; the set may be null.
    PictReadFileFrame(std::unique_ptr<PictDecoder> decoder, CorrelationPropertySetIterator* correlations);
    ~PictReadFileFrame() override;
    PictReadFileFrame(const PictReadFileFrame&) = delete;
    PictReadFileFrame& operator=(const PictReadFileFrame&) = delete;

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
    // The iterator borrows the frame's decoder and must not outlive the frame.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool decodesWholeRows() override { return true; }
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    bool isIndexed() const;

    std::unique_ptr<PictDecoder> decoder_;
    CorrelationPropertySetIterator* correlations_;
};

#endif
