#ifndef IMBRA_IMAGE_DATAMODEL_H
#define IMBRA_IMAGE_DATAMODEL_H

#include <cstdint>

namespace Imbra {

// The questions every pixel description answers. No data of its own.
class DataModelAttributes {
public:
    virtual int dataType() const = 0;
    virtual int bitsUsedPerPixel() const = 0;
    virtual int dataModelType() const = 0;
    virtual int pixelType() const = 0;
    virtual int sampleFormat() const = 0;
    virtual int packing() const = 0;
    virtual int channelOrder() const = 0;
    virtual ~DataModelAttributes() = default;
};

// How one pixel is stored: container width, model kind, sample format and
// bits used. A plain DataModel describes generic data; colour models derive
// from it. Models are duplicated with clone() only.
class DataModel : public DataModelAttributes {
public:
    // Width of the sample container of one pixel.
    enum DataType : int {
        OneBit = 0,
        EightBit = 1,
        SixteenBit = 2,
        ThirtyTwoBit = 3,
        SixtyFourBit = 4,
        OneTwentyEightBit = 5
    };

    // The model kind that dataModelType() answers.
    enum DataModelType : int {
        KindGeneric = 0,
        KindRgb = 1,
        KindPalette = 2,
        KindGray = 3,
        KindBitonal = 4,
        KindRgb5 = 5,
        KindRgb10 = 6,
        KindRgb16i = 7,
        KindRgb16f = 8,
        KindRgb32f = 9,
        KindGray16i = 10,
        KindGray16f = 11,
        KindGray32f = 12
    };

    // The kind of value an ImagePixel holds for a model. 10 is unused.
    enum PixelType : int {
        Data1 = 0,
        Data8 = 1,
        Data16 = 2,
        Data32 = 3,
        Data64 = 4,
        Data128 = 5,
        Bitonal = 6,
        Gray = 7,
        PalettedRgb = 8,
        Rgba = 9,
        Gray16 = 11,
        GrayHalf = 12,
        GrayFloat = 13
    };

    enum SampleFormat : int {
        UnsignedInteger = 3,
        SignedInteger = 4,
        HalfFloat = 5,
        Float = 6,
        PackedFields = 7
    };

    // Square tiles of 64 .. 1024 pixels; the last two ask the image to
    // choose a size itself and are never a valid size of a model.
    enum TileSize : int {
        Tile64 = 0,
        Tile128 = 1,
        Tile256 = 2,
        Tile512 = 3,
        Tile1024 = 4,
        TileChosenByImage = 5,
        TileChosenByImageAlternate = 6
    };

    // Channel order of the RGB kinds (0: the model has none).
    enum ChannelOrder : int { NoChannelOrder = 0, RedFirst = 1, BlueFirst = 2 };

    // The enum types tell the three-argument forms apart; callers holding
    // plain ints cast them.
    DataModel(DataModelType modelType, SampleFormat sampleFormat, DataType dataType, int bitsUsed);
    DataModel(DataModelType modelType, SampleFormat sampleFormat, DataType dataType);
    // Generic data (model kind 0).
    DataModel(SampleFormat sampleFormat, DataType dataType, int bitsUsed);

    // Refused: both throw IMBRAException "Unsupported Constructor".
    DataModel();
    DataModel(const DataModel&);
    DataModel& operator=(const DataModel&);

    int dataType() const override;
    int bitsUsedPerPixel() const override;
    int dataModelType() const override;
    int pixelType() const override;
    int sampleFormat() const override;
    int packing() const override;
    int channelOrder() const override;
    ~DataModel() override;

    virtual DataModel* clone() const;
    virtual int defaultTileSize() const;
    virtual bool isValidTileSize(int tileSize) const;
    virtual bool isDataType(int type) const;
    virtual bool operator==(const DataModel& other) const;
    virtual bool operator!=(const DataModel& other) const;

    int bitsPerPixel() const { return bitsPerPixel_; }

protected:
    int dataModelType_;
    int dataType_;
    int sampleFormat_;
    int bitsPerPixel_;
    int bitsUsedPerPixel_;
    int defaultTileSize_;
};

// Bytes of one row of width pixels, padded to a multiple of 8 bytes; 0 for
// a data type outside 0 .. 5. Computed in 64 bits: a negative width or a
// row that does not fit in an int throws IMBRAException.
int rowBytes(int width, int dataType);

// 1, 8, 16, 32, 64 or 128; 8 for any unknown type.
int bitsPerPixelOf(int dataType);

// Sets width and height to the side of the tile size; leaves them as they
// were for a size outside 0 .. 4.
void tileSizePixels(int tileSize, int& width, int& height);

// True for the RGB kinds 1, 5, 7, 8 and 9.
bool isRgbModelType(int modelType);

} // namespace Imbra

#endif
