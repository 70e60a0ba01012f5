#ifndef CODECS_PICTURE_JFIF_JFIFREADFILE_H
#define CODECS_PICTURE_JFIF_JFIFREADFILE_H

// Reading JPEG images: the read file, its single frame and the row iterator
// that decodes rows through libjpeg.

#include <memory>

#include "codecs/picture/jfif/JfifLibjpeg.h"
#include "codecs/picture/jfif/JfifProperty.h"
#include "codecs/picture/jfif/JfifReducedColourConverter.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/ReducedRegionRowIterator.h"
#include "imbra/codec/RowBands.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/image/DataBuffer.h"

class JfifFormatCodec;

class JfifReadFile : public Imbra::ReadImageFileInterface {
public:
    // On a path; the side-file set may be null.
    JfifReadFile(const JfifFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // On a caller's stream, which is not owned.
    JfifReadFile(const JfifFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    JfifReadFile(const JfifReadFile&) = delete;
    JfifReadFile& operator=(const JfifReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Throws IMBRAException "Bad File name. Cannot open file." when the path
    // does not open and FormatCodecException "Corrupt image file" (8) when
    // libjpeg rejects the header.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const JfifFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    Imbra::SeekableDataStreamInterface* stream_;
    bool onStream_;
};

class JfifRowIterator;

// Sub-regions come out of whole decoded rows; reduced sizes are libjpeg's
// scalings by 1/2, 1/4 and 1/8. A frame on a file of RGB or grey hands out
// band readers of its full size, so that a writer takes the rows as libjpeg
// decodes them (the whole image is one unit: libjpeg decodes from the top).
class JfifReadFileFrame : public Imbra::ReadImageFileFrameInterface,
                          public Imbra::SubSamplingInterface,
                          public Imbra::RegionReadCostInterface,
                          public Imbra::RowBandSourceInterface {
public:
    // Opens its own stream on the path; the side-file set is not owned.
    JfifReadFileFrame(const Imbra::StringBuffer& path, CorrelationPropertySetIterator* correlations);
    // Reads the caller's stream, which it does not own.
    explicit JfifReadFileFrame(Imbra::SeekableDataStreamInterface* stream);
    JfifReadFileFrame(const JfifReadFileFrame&) = delete;
    JfifReadFileFrame& operator=(const JfifReadFileFrame&) = delete;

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
    // Null when the header could not be read. Every decoder after the
    // first reads the stream again from its start; one reads at a time.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // exact is the scaled size equal to wanted, larger the smallest scaled
    // size at or above it (both full when none is).
    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& larger) override;
    bool decodesWholeRows() override { return true; }

    // A decoder of the whole frame scaled by 1 / denominator (1, 2, 4 or 8).
    JfifRowIterator* newDecoder(int denominator);

    int bandUnitRows() override;
    int64_t bandReaderBytes() override;
    Imbra::RowBandReaderInterface* newBandReader() override;

private:
    // A decompressor on the stream whose header has been read; throws
    // "Corrupt image file" when libjpeg fails.
    JfifDecompressor newDecompressor();
    void takeHeader(jpeg_decompress_struct* decompressor);

    Imbra::StringBuffer path_;
    CorrelationPropertySetIterator* correlations_;
    int rows_;
    int columns_;
    int dataModelType_;
    int dataType_;
    int bitsUsed_;
    // The largest scaling denominator selectSubSampling offers.
    int largestDenominator_;
    // Components of the rows band readers deliver (3 RGB, 1 grey); 0 when
    // the frame offers none. libjpeg's own buffers for them.
    int bandComponents_ = 0;
    int64_t decoderBytes_ = 0;
    JfifPropertySetIterator properties_;
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    // Destroyed before the stream it reads.
    JfifDecompressor decompressor_;
    JfifErrorManager errors_;
};

// The rows of a region of the frame, at full size or at one of the scaled
// sizes selectSubSampling reports (set as the output size before the
// region, which stays in full-size coordinates); any other output size
// leaves the full size.
class JfifRegionRowIterator : public Imbra::ReducedRegionRowIterator {
public:
    JfifRegionRowIterator(JfifReadFileFrame& frame, int rows, int columns, int bitsPerPixel);
    JfifRegionRowIterator(const JfifRegionRowIterator&) = delete;
    JfifRegionRowIterator& operator=(const JfifRegionRowIterator&) = delete;

    void setOutputSize(const Imbra::Size& size) override;
    void clearOutputSize() override;

private:
    Imbra::SubRegionRowIteratorInterface& current() override { return *scaled_; }
    // The region in the scaled rows.
    void applyRegion() override;
    void useDenominator(int denominator);

    JfifReadFileFrame& frame_;
    int rows_, columns_, bitsPerPixel_;
    int denominator_;
    std::unique_ptr<Imbra::WholeRowRegionIterator> scaled_;
};

// The rows of the whole frame, as libjpeg decodes them from the top.
class JfifRowIterator : public Imbra::RowIteratorInterface {
public:
    // Takes the decompressor, whose header has been read; rows are scaled by
    // 1 / denominator.
    JfifRowIterator(JfifDecompressor decompressor, JfifErrorManager* errors, int denominator);
    JfifRowIterator(const JfifRowIterator&) = delete;
    JfifRowIterator& operator=(const JfifRowIterator&) = delete;

    int rowBytes() override;
    // Past the last row the whole buffer is filled with zero bytes.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // These throw "Corrupt image file" when libjpeg fails to start or end;
    // finish() stops a decoder left before its last row without decoding
    // the rest.
    void firstRow() override;
    void finish() override;

private:
    void fillRows();
    void convertRows();

    int columns_;
    int rows_;
    int row_;
    int rowBytes_;
    int decodedStride_;
    int index_;
    int buffered_;
    Imbra::DataBuffer buffer_;
    JfifDecompressor decompressor_;
    JfifErrorManager* errors_;
    std::unique_ptr<JfifReducedColourConverter> reducedColour_;
    bool singleRow_;
    bool started_;
    bool finished_;
};

#endif
