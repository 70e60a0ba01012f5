#ifndef CODECS_PICTURE_DDS_DDSREADFILE_H
#define CODECS_PICTURE_DDS_DDSREADFILE_H

// Reading DirectDraw Surface files: one frame per mip level, cube faces and
// volume slices stacked from top to bottom.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class DDSFormatCodec;
class DDSReader;

class DDSReadFile : public Imbra::ReadImageFileInterface {
public:
    // The side-file correlations may be null. Throws
    // FormatCodecException "Corrupt image file" (8) when the header is not
    // usable; the stream's exception when the file cannot be opened.
    DDSReadFile(const DDSFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~DDSReadFile() override;
    DDSReadFile(const DDSReadFile&) = delete;
    DDSReadFile& operator=(const DDSReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null when the index is not a level of the file.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    DDSReader& reader() { return *reader_; }

private:
    const DDSFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<DDSReader> reader_;
};

class DDSReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::SubSamplingInterface {
public:
    // Borrows the reader and the correlations (may be null), which are
    // given the frame's size and read from their side files.
    DDSReadFileFrame(DDSReader& reader, int level, CorrelationPropertySetIterator* correlations);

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
    // The iterator borrows the reader: it must not outlive the read file.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // Picks the mip level nearest the wanted size; always true.
    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& nearest) override;

private:
    struct ModelValues {
        int model, dataType, bits, sampleFormat;
    };
    ModelValues modelValues() const;

    DDSReader& reader_;
    int level_;
};

#endif
