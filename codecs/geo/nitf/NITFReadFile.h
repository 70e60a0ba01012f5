#ifndef CODECS_GEO_NITF_NITFREADFILE_H
#define CODECS_GEO_NITF_NITFREADFILE_H

// Reading NITF files: one frame for every readable image segment, or band
// of one; a three-colour image is one frame of RGB pixels.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class NITFDataSet;
class NITFFormatCodec;
class NITFImageHeader;
class NITFJ2K;

class NITFReadFile : public Imbra::ReadImageFileInterface {
public:
    // Parses the file; a file that cannot be opened or parsed has no frames.
    // The side-file correlations may be null.
    NITFReadFile(const NITFFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    NITFReadFile(const NITFReadFile&) = delete;
    NITFReadFile& operator=(const NITFReadFile&) = delete;
    ~NITFReadFile() override;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null for an index out of range. The frame must not outlive the file.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const NITFFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<NITFDataSet> dataSet_;
    int frameCount_;
};

class NITFReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::DirectTileReadInterface {
public:
    // Borrows the data set. Takes a copy of the side-file correlations (may
    // be null) and reads their files for the frame's size. A JPEG 2000
    // frame opens its own view of the code stream. Throws
    // IMBRAException "This frame can't be opened." for a frame without an
    // image header.
    NITFReadFileFrame(NITFDataSet& dataSet, int frameIndex, const CorrelationPropertySetIterator* correlations);
    NITFReadFileFrame(const NITFReadFileFrame&) = delete;
    NITFReadFileFrame& operator=(const NITFReadFileFrame&) = delete;
    ~NITFReadFileFrame() override;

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
    // Null for a compression or pixel layout the readers do not decode. The
    // iterator borrows the data set.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // NPPBH when the blocks are square, else 0.
    int tileSize(int requested) override;
    // One whole block in the frame's pixel layout.
    bool readTile(int tileRow, int tileColumn, char* buffer) override;

private:
    bool isComposite() const { return band_ == -1; }
    template <class Iterator>
    Imbra::RowIteratorInterface* newIterator();
    bool readUncompressedTile(int tileRow, int tileColumn, unsigned char* buffer);
    bool readJpegTile(int tileRow, int tileColumn, unsigned char* buffer);
    bool readJpeg2000Tile(int tileRow, int tileColumn, unsigned char* buffer);

    NITFDataSet& dataSet_;
    const NITFImageHeader& header_;
    int band_;
    int frameIndex_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    int dataModelType_;
    int dataType_;
    // The kit's view of a JPEG 2000 segment; null for other segments, and
    // when the code stream does not open.
    std::unique_ptr<NITFJ2K> view_;
};

#endif
