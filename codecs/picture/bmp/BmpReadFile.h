#ifndef CODECS_PICTURE_BMP_BMPREADFILE_H
#define CODECS_PICTURE_BMP_BMPREADFILE_H

// A BMP file opened for reading and its one frame. The frame reads the file
// and info headers and the palette once, when it is made, and hands its
// stream to the row iterators it creates.

#include <memory>
#include <vector>

#include "codecs/picture/bmp/BmpRowIterator.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/core/FileSpecifier.h"

class BmpFormatCodec;

class BmpReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null.
    BmpReadFile(const BmpFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Reads the caller's stream, which it does not own.
    BmpReadFile(const BmpFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    BmpReadFile(const BmpReadFile&) = delete;
    BmpReadFile& operator=(const BmpReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // The frame of the one image, whatever the index. On a file the frame
    // opens a stream of its own (the stream's exception passes when it
    // cannot); null when the caller's stream does not open for reading.
    // Throws FormatCodecException "Corrupt image file" (8) when the headers
    // describe no image the file can hold.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const BmpFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    Imbra::SeekableDataStreamInterface* stream_;
};

// Run-length and top-down frames, which decode rows in file order, cut
// their sub-regions out of whole decoded rows.
class BmpReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Reads the headers from the stream; the correlations may be null.
    BmpReadFileFrame(Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream,
                     std::unique_ptr<CorrelationPropertySetIterator> correlations, const Imbra::FileSpecifier& file);
    BmpReadFileFrame(const BmpReadFileFrame&) = delete;
    BmpReadFileFrame& operator=(const BmpReadFileFrame&) = delete;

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
    // Null for a bit count without an iterator.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool decodesWholeRows() override { return runLength_ || topDown_; }
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // Whether the headers describe an image of at least one pixel whose rows
    // can be held and whose pixel data starts inside the file.
    bool isReadable() const { return readable_; }

private:
    // A decoder of the whole frame in file order.
    Imbra::RowIteratorInterface* newDecoder();
    void readHeaders();
    void readPalette(int64_t offset, int entries, int entryBytes);
    void readSideFiles();
    bool hasDensity() const { return densityX_ > 0; }

    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    Imbra::FileSpecifier file_;
    BmpImageLayout layout_;
    int bitCount_;
    int bitsUsed_;
    int compression_;
    std::vector<unsigned char> palette_;   // RGB triples
    int densityX_, densityY_;              // pixels per metre, -1 when absent
    int dataModelType_, dataType_, sampleFormat_, packing_;
    bool topDown_, runLength_;
    bool readable_;
};

#endif
