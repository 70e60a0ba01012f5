#ifndef CODECS_PICTURE_PNG_PNGREADFILE_H
#define CODECS_PICTURE_PNG_PNGREADFILE_H

// Reading PNG files: the read file owns libpng's read structures and reads
// the header when it is built; its single frame and the row iterators share
// those structures and the stream, so they are used only while the read file
// exists. libpng decodes the image front to back; a read file on its own
// file starts it again for a decoder that needs rows above the last one.

#include <png.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/picture/png/PngLibraryCalls.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/image/DataBuffer.h"

class PngFormatCodec;

// libpng's read structures (owned here) and what the read file knows of its
// stream, shared by the read file, its frames and their row iterators.
struct PngReadState : PngReadStructures {
    // The stream's size in bytes, -1 when it cannot be told.
    int64_t streamBytes = -1;
    // libpng takes its transformations only once, before the first row.
    bool transformationsSet = false;
    // Set once a decoder read its first row: the next decoder needs new
    // structures.
    bool rowsStarted = false;
};

class PngReadFile : public Imbra::ReadImageFileInterface {
public:
    // Opens its own stream on the path (its IMBRAException leaves the call);
    // the correlations may be null. Throws FormatCodecException "Corrupt
    // image file" (8) when libpng rejects the header.
    PngReadFile(const PngFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Reads the caller's stream where it stands; the stream is not owned.
    PngReadFile(const PngFormatCodec* codec, Imbra::DataStreamInterface* stream);
    // Closes the stream, the caller's too.
    ~PngReadFile() override;
    PngReadFile(const PngReadFile&) = delete;
    PngReadFile& operator=(const PngReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    // Whether decoding can start again from the stream's start: a read file
    // on its own file; a caller's stream is read once.
    bool canRestart() const { return stream_.owned(); }
    // Reads the header again into new structures, for a new decoder.
    void restart();

private:
    void readHeader(Imbra::DataStreamInterface* stream);

    const PngFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    int frames_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    // Null until the header was read from it.
    Imbra::StreamHolder<Imbra::DataStreamInterface> stream_;
    // Destroyed before the stream.
    PngReadState state_;
};

// On its own file, sub-regions come out of whole decoded rows.
class PngReadFileFrame0 : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Neither the read file, its read state nor the correlations are owned.
    PngReadFileFrame0(PngReadFile* file, PngReadState* state, CorrelationPropertySetIterator* correlations);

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
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    bool decodesWholeRows() override { return file_->canRestart(); }

    // The data model type of a PNG colour type and bit depth.
    static int dataModelTypeOf(int colorType, int bitDepth);

private:
    // A decoder of the whole image from its first row.
    Imbra::RowIteratorInterface* newDecoder();
    // Bits a pixel of the rows: 1, 8 or 32.
    int regionBits() const;

    PngReadFile* file_;
    PngReadState* state_;
    int width_;
    int height_;
    int bitDepth_;
    int colorType_;
    int interlaceType_;
    int channels_;
    int dataModelType_;
    unsigned char palette_[256 * 3];
    int paletteEntries_;
    CorrelationPropertySetIterator* correlations_;
};

// Rows of a non-interlaced image, decoded one at a time.
class PngRowIterator : public Imbra::RowIteratorInterface {
public:
    // libpng's transformations for the data model are chosen at firstRow.
    PngRowIterator(PngReadState* state, int dataModelType);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Throws FormatCodecException "Corrupt image file" (8) when libpng fails.
    void firstRow() override;
    void finish() override;

protected:
    // Throws "Corrupt image file" when libpng refuses them.
    void setTransformations();
    void checkClaimedSize() const;
    void copyRow(const unsigned char* source, Imbra::DataBuffer& row) const;

    PngReadState* state_;
    int dataModelType_;
    int rows_;
    int columns_;
    int row_;
    int outputRowBytes_;

private:
    Imbra::DataBuffer buffer_;
};

// Rows of an interlaced image: firstRow decodes the whole image at once.
class PngInterlacedRowIterator : public PngRowIterator {
public:
    PngInterlacedRowIterator(PngReadState* state, int dataModelType);

    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    // Throws FormatCodecException "Corrupt image file" (8) when libpng fails
    // or the image is larger than its compressed data can describe.
    void firstRow() override;
    void finish() override;

private:
    std::vector<unsigned char> image_;
    std::vector<png_bytep> rowPointers_;
};

#endif
