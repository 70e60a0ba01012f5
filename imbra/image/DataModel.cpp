/*
 * Describes how a pixel is stored and answers the layout questions that follow from it: row
 * stride, bits per pixel, and default and permitted tile sizes. The usable constructors all end in
 * the four-argument one, which derives the container width and default tile size from the data
 * type, so the three agree. The free functions at the end answer similar questions from plain
 * ints, for callers without a model at hand. Errors are thrown as pointers to IMBRAException, so a
 * handler has to catch the pointer type.
 */
#include "imbra/image/DataModel.h"

#include <climits>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/StringBuffer.h"

namespace Imbra {

namespace {

// Wider pixels get smaller tiles, which bounds the bytes per tile: 512 x 512 at 1 bit is 32 KB,
// 256 x 256 at 32 bits is 256 KB, and 64 x 64 at 128 bits is 64 KB.
int defaultTileSizeOf(int dataType)
{
    switch (dataType) {
    case DataModel::OneBit: return DataModel::Tile512;
    case DataModel::EightBit:
    case DataModel::SixteenBit:
    case DataModel::ThirtyTwoBit: return DataModel::Tile256;
    case DataModel::SixtyFourBit: return DataModel::Tile128;
    case DataModel::OneTwentyEightBit: return DataModel::Tile64;
    default: return DataModel::Tile256;
    }
}

[[noreturn]] void refuseConstruction()
{
    throw new IMBRAException(AsciiStringBuffer("Unsupported Constructor"));
}

} // namespace

DataModel::DataModel(DataModelType modelType, SampleFormat sampleFormat, DataType dataType,
                     int bitsUsed)
    : dataModelType_(modelType), dataType_(dataType), sampleFormat_(sampleFormat),
      bitsPerPixel_(bitsPerPixelOf(dataType)), bitsUsedPerPixel_(bitsUsed),
      defaultTileSize_(defaultTileSizeOf(dataType))
{
}

DataModel::DataModel(DataModelType modelType, SampleFormat sampleFormat, DataType dataType)
    : DataModel(modelType, sampleFormat, dataType, bitsPerPixelOf(dataType))
{
}

DataModel::DataModel(SampleFormat sampleFormat, DataType dataType, int bitsUsed)
    : DataModel(KindGeneric, sampleFormat, dataType, bitsUsed)
{
}

DataModel::DataModel()
    : dataModelType_(0), dataType_(0), sampleFormat_(0), bitsPerPixel_(0),
      bitsUsedPerPixel_(0), defaultTileSize_(0)
{
    refuseConstruction();
}

DataModel::DataModel(const DataModel&)
    : DataModelAttributes(), dataModelType_(0), dataType_(0), sampleFormat_(0),
      bitsPerPixel_(0), bitsUsedPerPixel_(0), defaultTileSize_(0)
{
    refuseConstruction();
}

// Needs no return statement because refuseConstruction() is [[noreturn]].
DataModel& DataModel::operator=(const DataModel&)
{
    refuseConstruction();
}

DataModel::~DataModel() = default;

int DataModel::dataType() const { return dataType_; }
int DataModel::bitsUsedPerPixel() const { return bitsUsedPerPixel_; }
int DataModel::dataModelType() const { return dataModelType_; }

int DataModel::pixelType() const
{
    if (dataType_ >= OneBit && dataType_ <= OneTwentyEightBit)
        return dataType_; // Data1 .. Data128 share the data types' values
    return Data8;
}

int DataModel::sampleFormat() const { return sampleFormat_; }
int DataModel::packing() const { return 0; }
int DataModel::channelOrder() const { return NoChannelOrder; }

// Builds a plain DataModel that keeps the kind number, so a derived model has to override this or
// its clone loses the derived type and its overrides.
DataModel* DataModel::clone() const
{
    return new DataModel(static_cast<DataModelType>(dataModelType_),
                         static_cast<SampleFormat>(sampleFormat_), static_cast<DataType>(dataType_),
                         bitsUsedPerPixel_);
}

int DataModel::defaultTileSize() const { return defaultTileSize_; }

bool DataModel::isValidTileSize(int tileSize) const
{
    // The range tests rely on the TileSize values ascending with the side length.
    // TileChosenByImage and its alternate lie above Tile1024 and so fail in every case.
    switch (dataType_) {
    case OneBit: return tileSize == Tile512 || tileSize == Tile1024;
    case EightBit: return tileSize >= Tile128 && tileSize <= Tile1024;
    case SixteenBit: return tileSize >= Tile128 && tileSize <= Tile512;
    case ThirtyTwoBit: return tileSize >= Tile64 && tileSize <= Tile1024;
    case SixtyFourBit: return tileSize >= Tile64 && tileSize <= Tile256;
    case OneTwentyEightBit: return tileSize == Tile64 || tileSize == Tile128;
    default: return false;
    }
}

bool DataModel::isDataType(int type) const { return type == dataType_; }

// Compares through the virtual accessors, so overrides in derived models count. The sample format
// takes no part: two generic 32-bit models using 32 bits are equal even if one is Float and the
// other UnsignedInteger.
bool DataModel::operator==(const DataModel& other) const
{
    return dataModelType() == other.dataModelType() && dataType() == other.dataType()
        && bitsUsedPerPixel() == other.bitsUsedPerPixel();
}

bool DataModel::operator!=(const DataModel& other) const { return !(*this == other); }

int rowBytes(int width, int dataType)
{
    if (width < 0)
        throw new IMBRAException(AsciiStringBuffer("Negative row width"));
    // Widened before multiplying: 200,000,000 pixels of 16 bytes make 3.2 billion bytes, which
    // would overflow an int before the limit check below could see it.
    const int64_t w = width;
    int64_t bytes;
    switch (dataType) {
    case DataModel::OneBit: bytes = (w + 7) / 8; break;
    case DataModel::EightBit: bytes = w; break;
    case DataModel::SixteenBit: bytes = 2 * w; break;
    case DataModel::ThirtyTwoBit: bytes = 4 * w; break;
    case DataModel::SixtyFourBit: bytes = 8 * w; break;
    case DataModel::OneTwentyEightBit: bytes = 16 * w; break;
    default: return 0;
    }
    // Rounds up to the next multiple of 8. A 1-bit row of 65 pixels needs 9 bytes and becomes 16;
    // a width of 0 stays 0.
    bytes = (bytes + 7) & ~int64_t(7);
    if (bytes > INT_MAX)
        throw new IMBRAException(AsciiStringBuffer("Row too wide"));
    return static_cast<int>(bytes);
}

int bitsPerPixelOf(int dataType)
{
    switch (dataType) {
    case DataModel::OneBit: return 1;
    case DataModel::SixteenBit: return 16;
    case DataModel::ThirtyTwoBit: return 32;
    case DataModel::SixtyFourBit: return 64;
    case DataModel::OneTwentyEightBit: return 128;
    default: return 8;
    }
}

void tileSizePixels(int tileSize, int& width, int& height)
{
    if (tileSize < DataModel::Tile64 || tileSize > DataModel::Tile1024)
        return;
    // Each step doubles the side: Tile64 gives 64 << 0 = 64, Tile256 gives 64 << 2 = 256.
    width = height = 64 << tileSize;
}

bool isRgbModelType(int modelType)
{
    switch (modelType) {
    case DataModel::KindRgb:
    case DataModel::KindRgb5:
    case DataModel::KindRgb16i:
    case DataModel::KindRgb16f:
    case DataModel::KindRgb32f: return true;
    default: return false;
    }
}

} // namespace Imbra
