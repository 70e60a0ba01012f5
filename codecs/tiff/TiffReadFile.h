#ifndef CODECS_TIFF_TIFFREADFILE_H
#define CODECS_TIFF_TIFFREADFILE_H

// Reading TIFF files: the read file numbers the decodable images of a file,
// a frame decodes one of them (a directory, or one sample of a directory
// whose samples are separate grey images).

#include <vector>

#include <tiffio.h>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class CorrelationPropertySetIterator;
class TiffFormatCodec;

class TiffReadFile : public Imbra::ReadImageFileInterface {
public:
    // Owns the correlations (may be null). A file libtiff cannot open has no image.
    TiffReadFile(const TiffFormatCodec* codec, const Imbra::FileSpecifier& file,
                 CorrelationPropertySetIterator* correlations);
    // Throws IMBRAException "Non-seekable streaming interface used" for a
    // stream that cannot seek. The stream is not owned.
    TiffReadFile(const TiffFormatCodec* codec, Imbra::DataStreamInterface* stream);
    ~TiffReadFile() override;
    TiffReadFile(const TiffReadFile&) = delete;
    TiffReadFile& operator=(const TiffReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    // The directory and the sample within it of an image number.
    bool locateImage(int image, int& directory, int& sample) const;
    CorrelationPropertySetIterator* correlations() const { return correlations_; }

private:
    void countImages(TIFF* handle);

    const TiffFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::SeekableDataStreamInterface* stream_;
    CorrelationPropertySetIterator* correlations_;
    std::vector<int> directories_;
    std::vector<int> imagesInDirectory_;
    int imageCount_;
};

class TiffReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::DirectTileReadInterface {
public:
    // A frame opens its own handle; one that cannot be opened has no rows.
    TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, const Imbra::FileSpecifier& spec,
                      CorrelationPropertySetIterator* correlations, int index, int directory, int sample);
    TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, Imbra::DataStreamInterface* stream,
                      int index, int directory, int sample);
    ~TiffReadFileFrame() override;
    TiffReadFileFrame(const TiffReadFileFrame&) = delete;
    TiffReadFileFrame& operator=(const TiffReadFileFrame&) = delete;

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

    int tileSize(int requested) override;
    bool readTile(int tileRow, int tileColumn, char* buffer) override;

    // What the row iterators need of the frame.
    TIFF* handle() const { return handle_; }
    int directory() const { return directory_; }
    int sample() const { return sample_; }
    int compression() const { return compression_; }
    int photometric() const { return photometric_; }
    bool isTiled() const { return tiled_; }
    bool isBigStrip() const { return bigStrip_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    int storedSampleFormat() const { return storedSampleFormat_; }
    int fileOrientationTag() const { return orientationTag_; }

private:
    void setUp();
    bool directTilesFit() const;
    int computeOrientation();
    bool readRgbaTile(int tileRow, int tileColumn, char* buffer);
    Imbra::FormatCodecPropertyInterface* readIstCorrelation();
    void closeHandle();

    TiffReadFile* file_;
    const TiffFormatCodec* codec_;
    Imbra::FileSpecifier spec_;
    Imbra::SeekableDataStreamInterface* stream_;
    CorrelationPropertySetIterator* correlations_;
    TIFF* handle_;
    int index_, directory_, sample_;
    bool patentedDecoding_;
    int rows_, columns_, samplesPerPixel_, bitsPerSample_, storedSampleFormat_, extraSamples_, compression_;
    int photometric_, orientationTag_;
    int bitsPerPixel_, dataModelType_, dataType_, sampleFormatCode_, paletteSize_;
    // Copies of the colour maps: libtiff's arrays live only as long as the
    // directory stays selected.
    std::vector<uint16_t> red_, green_, blue_;
    bool minIsWhite_, tiled_;
    int tileWidth_, tileLength_, tilesAcross_, tilesDown_, lastTileRowStart_;
    int64_t lastRowTileBytes_, fullTileBytes_;
    bool invertTile_, bigStrip_;
    // Computed on first use: the GeoTIFF look-up behind it is not cheap.
    int orientation_;
};

#endif
