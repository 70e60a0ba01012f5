#ifndef CODECS_TIFF_TIFFREADFILE_H
#define CODECS_TIFF_TIFFREADFILE_H

// Reading TIFF files: the read file numbers the decodable images of a file,
// a frame decodes one of them (a directory, or one sample of a directory
// whose samples are separate grey images). The read file reads each
// directory's fields once; its frames and their row iterators take them
// from there.

#include <memory>
#include <vector>

#include <tiffio.h>

#include "codecs/tiff/TiffBandReader.h"
#include "codecs/tiff/TiffDirectory.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowBands.h"
#include "imbra/core/FileSpecifier.h"

class TiffFormatCodec;

class TiffReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null. A file libtiff cannot open has no image.
    TiffReadFile(const TiffFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Throws IMBRAException "Non-seekable streaming interface used" for a
    // stream that cannot seek. The stream is not owned.
    TiffReadFile(const TiffFormatCodec* codec, Imbra::DataStreamInterface* stream);
    TiffReadFile(const TiffReadFile&) = delete;
    TiffReadFile& operator=(const TiffReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    CorrelationPropertySetIterator* correlations() const { return correlations_.get(); }

    // The sizes of the reduced-resolution pages that follow a directory
    // (pages of the same samples, before the next full page), largest first.
    std::vector<Imbra::Size> reducedSizesOf(int directory) const;
    // The image number of the reduced page of that size; -1 for none.
    int reducedImageOf(int directory, const Imbra::Size& size) const;

private:
    // A directory that holds images, and how many.
    struct ImageDirectory {
        TiffDirectory fields;
        int images;
    };

    void countImages(TIFF* handle);
    // Calls take(image number, fields) for each reduced page of the directory.
    template <class Take>
    void forEachReducedPage(int directory, Take take) const;
    // The directory and the sample within it of an image number; null when out of range.
    const ImageDirectory* locateImage(int image, int& sample) const;

    const TiffFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::SeekableDataStreamInterface* stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::vector<ImageDirectory> directories_;
    int imageCount_;
};

// Reduced sizes are the reduced-resolution pages that follow the frame's
// directory.
class TiffReadFileFrame : public Imbra::ReadImageFileFrameInterface,
                          public Imbra::DirectTileReadInterface,
                          public Imbra::RegionReadCostInterface,
                          public Imbra::RowBandSourceInterface,
                          public Imbra::SubSamplingInterface {
public:
    // A frame opens its own handle; one that cannot be opened has no rows.
    TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, const Imbra::FileSpecifier& spec,
                      CorrelationPropertySetIterator* correlations, int index, const TiffDirectory& fields,
                      int sample);
    TiffReadFileFrame(TiffReadFile* file, const TiffFormatCodec* codec, Imbra::DataStreamInterface* stream,
                      int index, const TiffDirectory& fields, int sample);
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

    // Sub-regions of any other layout come out of whole decoded rows.
    bool decodesWholeRows() override;

    // exact: the page of the wanted size; larger: the smallest page at or
    // above it; the full size where there is none. False without pages.
    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& larger) override;

    // Bands of strips or rows of tiles, each reader on a handle of its own;
    // none for frames on streams, strips read by scanline and the layouts
    // the row iterators rework.
    int bandUnitRows() override;
    int64_t bandReaderBytes() override;
    // Tiled frames decode column windows of whole tiles.
    int bandUnitColumns() override;
    int64_t bandWindowReaderBytes(int columns) override;
    Imbra::RowBandReaderInterface* newBandReader() override;

    // What the row iterators need of the frame.
    TIFF* handle() const { return handle_.get(); }
    const TiffDirectory& fields() const { return fields_; }
    int sample() const { return sample_; }
    bool isTiled() const { return tiled_; }
    bool isBigStrip() const { return bigStrip_; }
    int bitsPerPixel() const { return bitsPerPixel_; }

private:
    void setUp();
    bool directTilesFit() const;
    // Uncompressed strips read only the region's scanlines and columns.
    bool rawRegions();
    bool hasRowIterator() const;
    bool hasReducedPages() const;
    // The frame's own rows with sub-regions.
    Imbra::RowIteratorInterface* newRegionIterator();
    // How band readers deliver the frame's rows: lineBytes is a decoded
    // line of the whole width, pixelBits a stored pixel.
    struct BandLayout {
        TiffBandReader::Pixels pixels = TiffBandReader::Pixels::AsStored;
        int rowBytes = 0;
        int64_t lineBytes = 0;
        int pixelBits = 0;
    };
    bool bandLayout(BandLayout& layout);
    // The largest strip or tile the directory stores.
    int64_t largestStrileBytes();
    bool readRgbaTile(int tileRow, int tileColumn, char* buffer);
    Imbra::FormatCodecPropertyInterface* readIstCorrelation();

    TiffReadFile* file_;
    const TiffFormatCodec* codec_;
    Imbra::FileSpecifier spec_;
    Imbra::SeekableDataStreamInterface* stream_ = nullptr;
    CorrelationPropertySetIterator* correlations_ = nullptr;
    TiffHandle handle_;
    int index_;
    TiffDirectory fields_;
    int sample_;
    bool patentedDecoding_ = false;
    int rows_ = 0, columns_ = 0;
    int bitsPerPixel_ = 0;
    int dataModelType_;
    int dataType_;
    int sampleFormatCode_;
    int paletteSize_ = 0;
    // Copies of the colour maps: libtiff's arrays live only as long as the
    // directory stays selected.
    std::vector<uint16_t> red_, green_, blue_;
    bool tiled_ = false;
    int tileWidth_ = 0, tileLength_ = 0, tilesAcross_ = 0, tilesDown_ = 0, lastTileRowStart_ = 0;
    int64_t lastRowTileBytes_ = 0, fullTileBytes_ = 0;
    bool invertTile_ = false, bigStrip_ = false;
    // Whether the file's bytes can decode to the strips or tiles its directory claims.
    bool imageFitsFile_ = false;
    // Computed on first use: the GeoTIFF look-up behind it is not cheap.
    int orientation_ = -1;
};

#endif
