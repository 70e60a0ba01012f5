#ifndef CODECS_GEO_DOQ_DOQREADFILE_H
#define CODECS_GEO_DOQ_DOQREADFILE_H

// Reading a keyword-format DOQ file: the read file keeps the file open and
// offers its one image as frame 0; the frame reads the keyword header for
// the image's size, pixel layout and data offset.

#include <cstdint>
#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class DoqFormatCodec;

class DoqReadFile : public Imbra::ReadImageFileInterface {
public:
    // The side-file correlations may be null. A file that cannot be opened
    // has no frames.
    DoqReadFile(const DoqFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~DoqReadFile() override;
    DoqReadFile(const DoqReadFile&) = delete;
    DoqReadFile& operator=(const DoqReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    // A copy of the specifier, whatever the index.
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null outside the frames and when the codec no longer finds the file
    // decodable. The frame borrows the stream and the correlations.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const DoqFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<FormatStreamIo> stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

class DoqReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Reads the header from the stream; a header that does not validate, or
    // whose size cannot be read, gives a frame of no rows and no data model.
    // The side-file correlations (may be null) are given the image's size
    // and read from their files.
    DoqReadFileFrame(Imbra::SeekableDataStreamInterface& stream, int index,
                     CorrelationPropertySetIterator* correlations);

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
    // Grey and pixel-interleaved RGB images; null for any other layout. The
    // iterator borrows the read file's stream.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    void readHeader();

    Imbra::SeekableDataStreamInterface& stream_;
    int index_;
    int rows_;
    int columns_;
    int bitsPerPixel_;
    int64_t dataOffset_;
    int organization_;
    int dataModelType_;
    int dataType_;
    CorrelationPropertySetIterator* correlations_;
};

#endif
