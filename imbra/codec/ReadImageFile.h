#ifndef IMBRA_CODEC_READIMAGEFILE_H
#define IMBRA_CODEC_READIMAGEFILE_H

// What a codec hands out for reading: an opened file, its frames, and the
// mix-ins of frames that can read square tiles directly or decode reduced
// resolutions. Objects from the factory operations belong to the caller; a
// frame is deleted before the file it came from.

#include "imbra/core/Geometry.h"
#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/RowIterator.h"

namespace Imbra {

class ImageFormatCodec;
class FileSpecifier;

class ReadImageFileFrameInterface;

class ReadImageFileInterface {
public:
    virtual ~ReadImageFileInterface() = default;   // closes the file
    virtual const ImageFormatCodec* formatCodec() const = 0;
    // Type 1 when the file reads a stream.
    virtual const FileSpecifier& fileSpecifier() const = 0;
    // Files that make up the image (more than 1 for companion-file formats).
    virtual int numberOfFiles() const = 0;
    // An empty specifier for an index out of range.
    virtual FileSpecifier getFile(int index) const = 0;
    virtual int numberOfFrames() const = 0;
    // A new frame, null for an index out of range.
    virtual ReadImageFileFrameInterface* newFrame(int index) = 0;
};

class ReadImageFileFrameInterface {
public:
    enum ReadMode {
        SequentialRows = 0,   // every frame
        DirectTiles = 1,      // through DirectTileReadInterface
        SubRegionRows = 2,    // through SubRegionRowIteratorInterface
        SubSampledRows = 3    // through SubSamplingRowIteratorInterface
    };

    // Where the first stored row and column belong in the displayed image;
    // 4 to 7 transpose it.
    enum Orientation {
        TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3,
        LeftTop = 4, RightTop = 5, LeftBottom = 6, RightBottom = 7
    };

    virtual ~ReadImageFileFrameInterface() = default;
    virtual bool supportsReadMode(int mode) = 0;
    virtual int frameIndex() = 0;
    // Stored size, rows first.
    virtual void dimensions(int& rows, int& columns) = 0;
    virtual int dataModelType() = 0;
    virtual int dataType() = 0;
    virtual int bitsUsedPerPixel() = 0;
    virtual int sampleFormat() = 0;
    // Layout of packed 5-bit RGB pixels (1 or 2; 0 otherwise).
    virtual int packing() = 0;
    virtual int orientation() = 0;
    virtual int paletteSize() = 0;
    // Copies at most count entries of three bytes.
    virtual void getPalette(int count, unsigned char* rgb) = 0;
    // A new iterator over the whole frame; also a sub-region or sub-sampling
    // iterator when the frame supports those modes.
    virtual RowIteratorInterface* newRowIterator() = 0;
    virtual bool hasSquareTiles(int, int) = 0;
    // New sets and properties belong to the caller.
    virtual FormatCodecPropertySetIterator* newPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getProperty(const StringBuffer& name) = 0;
    virtual FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id) = 0;
};

// Second base of frames stored in square tiles.
class DirectTileReadInterface {
public:
    virtual ~DirectTileReadInterface() = default;
    // Side of the square tiles, 0 when the frame cannot serve direct reads.
    virtual int tileSize(int requested) = 0;
    // Decodes one tile (side x side pixels of the frame's data type).
    virtual bool readTile(int tileRow, int tileColumn, char* buffer) = 0;
};

// Second base of frames that decode reduced resolutions.
class SubSamplingInterface {
public:
    virtual ~SubSamplingInterface() = default;
    // False when the frame cannot help. Otherwise exact is the reduced size
    // delivered for wanted and larger the size to decode and resample down
    // when no level matches; both are full when wanted is not smaller.
    virtual bool selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger) = 0;
};

// Second base of frames that say what their sub-regions cost.
class RegionReadCostInterface {
public:
    virtual ~RegionReadCostInterface() = default;
    // True when a region decodes every column of its rows and every row
    // between the last region read and it (compressed strips, row-only
    // decoders; a region above the last one starts the decoder again).
    // Such a frame is best read in whole bands of rows, downwards, through
    // one sub-region iterator that is given one region after another.
    virtual bool decodesWholeRows() = 0;
};

} // namespace Imbra

#endif
