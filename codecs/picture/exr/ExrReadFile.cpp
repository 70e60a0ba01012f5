/*
 * Opens an OpenEXR file and presents its channels as frames. EXRReadFile checks the header, opens
 * the file through OpenEXR and, when it is tiled, opens it a second time for access to its levels.
 * Composite frames come first and the remaining channels follow in name order; the counting
 * methods and the frame constructor must agree on this split. A frame settles its size and pixel
 * format in its constructor, then hands the shared OpenEXR objects to row iterators or asks them
 * for level sizes.
 */
#include "codecs/picture/exr/ExrReadFile.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfEnvmapAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTileDescription.h>
#include <OpenEXR/ImfVersion.h>

#include "codecs/picture/exr/ExrFormatCodec.h"
#include "codecs/picture/exr/ExrHeaderScan.h"
#include "codecs/picture/exr/ExrProperty.h"
#include "codecs/picture/exr/ExrRowIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// The match is on the whole name, so a layered channel such as "diffuse.R" is not colour and
// becomes a frame of its own.
bool isColourChannel(const std::string& name) { return name == "R" || name == "G" || name == "B" || name == "A"; }
bool isLuminanceChromaChannel(const std::string& name) { return name == "Y" || name == "RY" || name == "BY"; }

// Side of the data window, refused when it does not fit the frame's ints.
int windowSide(int minimum, int maximum)
{
    // Both corners belong to the window, so 0 to 1919 is 1920 pixels. The 64-bit sum keeps
    // -2147483648 to 2147483647 from overflowing before the range test refuses it.
    const int64_t side = int64_t(maximum) - int64_t(minimum) + 1;
    if (side < 1 || side > std::numeric_limits<int>::max())
        throwCorruptImageFile();
    return int(side);
}

} // namespace

EXRReadFile::EXRReadFile(const EXRFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{
    const std::string path = utf8Text(file.path());
    // This has to come before the InputFile below, whose constructor already allocates from what
    // the header claims.
    checkExrHeader(path);
    callOpenExr([&] {
        input_.reset(new Imf::InputFile(path.c_str(), Imf::globalThreadCount()));
        if (input_->version() & Imf::TILED_FLAG)
            tiled_.reset(new Imf::TiledInputFile(input_->fileName(), Imf::globalThreadCount()));
    });
}

const ImageFormatCodec* EXRReadFile::formatCodec() const { return codec_; }
const FileSpecifier& EXRReadFile::fileSpecifier() const { return file_; }
int EXRReadFile::numberOfFiles() const { return 1; }
FileSpecifier EXRReadFile::getFile(int) const { return file_; }

int EXRReadFile::numberOfCompositeFrames() const
{
    bool colour = false, luminanceChroma = false;
    const Imf::ChannelList& channels = input_->header().channels();
    for (Imf::ChannelList::ConstIterator it = channels.begin(); it != channels.end(); ++it) {
        colour = colour || isColourChannel(it.name());
        luminanceChroma = luminanceChroma || isLuminanceChromaChannel(it.name());
    }
    // One channel of a group is enough to count it: R, G, B and Z give 1, while R, G, B and Y give
    // 2.
    return int(colour) + int(luminanceChroma);
}

int EXRReadFile::numberOfFrames() const
{
    int others = 0;
    const Imf::ChannelList& channels = input_->header().channels();
    for (Imf::ChannelList::ConstIterator it = channels.begin(); it != channels.end(); ++it)
        if (!isColourChannel(it.name()) && !isLuminanceChromaChannel(it.name()))
            ++others;
    return numberOfCompositeFrames() + others;
}

ReadImageFileFrameInterface* EXRReadFile::newFrame(int index)
{
    if (index < 0 || index >= numberOfFrames())
        return nullptr;
    return new EXRReadFileFrame(this, index);
}

EXRReadFileFrame::EXRReadFileFrame(EXRReadFile* file, int index)
    : file_(file), index_(index), rows_(0), columns_(0), tiled_(false), hasComposite_(false), compositeFrame_(false),
      channel_{Imf::HALF, 1, 1}, dataModelType_(DataModel::KindGeneric), dataType_(DataModel::ThirtyTwoBit),
      bitsUsed_(32), sampleFormat_(DataModel::UnsignedInteger)
{
    const Imf::Header& header = file->inputFile().header();
    const Imath::Box2i& window = header.dataWindow();
    columns_ = windowSide(window.min.x, window.max.x);
    rows_ = windowSide(window.min.y, window.max.y);
    tiled_ = (file->inputFile().version() & Imf::TILED_FLAG) != 0;

    for (Imf::ChannelList::ConstIterator it = header.channels().begin(); it != header.channels().end(); ++it) {
        const std::string name = it.name();
        if (isColourChannel(name) || isLuminanceChromaChannel(name))
            hasComposite_ = true;
        else
            channels_[name] = Channel{it.channel().type, it.channel().xSampling, it.channel().ySampling};
    }

    // Every composite frame (colour, or luminance-chroma converted) is
    // delivered as RGBA through OpenEXR's RGBA interface.
    const int compositeFrames = file->numberOfCompositeFrames();
    if (index < compositeFrames) {
        compositeFrame_ = true;
        // Four half-float samples of 16 bits make the 64 bits of a pixel, whichever of the colour
        // channels the file holds.
        dataModelType_ = DataModel::KindRgb16f;
        dataType_ = DataModel::SixtyFourBit;
        bitsUsed_ = 64;
        sampleFormat_ = DataModel::HalfFloat;
    } else {
        auto it = channels_.begin();
        // newFrame only passes an index below numberOfFrames, so the advance stays inside the map.
        // With one composite frame and channels N and Z, index 1 advances by 0 to N and index 2 by
        // 1 to Z.
        std::advance(it, index - compositeFrames);
        channelName_ = it->first;
        channel_ = it->second;
        switch (channel_.type) {
        case Imf::UINT:
            dataType_ = DataModel::ThirtyTwoBit;
            bitsUsed_ = 32;
            sampleFormat_ = DataModel::UnsignedInteger;
            break;
        case Imf::HALF:
            dataType_ = DataModel::SixteenBit;
            bitsUsed_ = 16;
            sampleFormat_ = DataModel::HalfFloat;
            break;
        case Imf::FLOAT:
            dataType_ = DataModel::ThirtyTwoBit;
            bitsUsed_ = 32;
            sampleFormat_ = DataModel::Float;
            break;
        default:
            throwCorruptImageFile();
        }
    }

    // No density is known, so side files see unit pixels.
    if (CorrelationPropertySetIterator* correlations = file->correlations())
        correlations->readCompanionFiles(rows_, columns_, Vector2d(1.0, 1.0), FormatCodecCorrelation::UnknownUnit);
}

bool EXRReadFileFrame::supportsReadMode(int mode)
{
    if (mode == SequentialRows)
        return true;
    if (mode != SubSampledRows || !compositeFrame_ || !file_->tiledInputFile())
        return false;
    const Imf::TiledInputFile& tiled = *file_->tiledInputFile();
    if (!tiled.header().hasTileDescription())
        return false;
    // A tiled file with one level holds just the full-size image, so it has nothing smaller to
    // offer.
    const Imf::LevelMode levels = tiled.header().tileDescription().mode;
    return levels == Imf::MIPMAP_LEVELS || levels == Imf::RIPMAP_LEVELS;
}

int EXRReadFileFrame::frameIndex() { return index_; }

void EXRReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int EXRReadFileFrame::dataModelType() { return dataModelType_; }
int EXRReadFileFrame::dataType() { return dataType_; }
int EXRReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }
int EXRReadFileFrame::sampleFormat() { return sampleFormat_; }
int EXRReadFileFrame::packing() { return 0; }
int EXRReadFileFrame::orientation() { return TopLeft; }
int EXRReadFileFrame::paletteSize() { return 0; }
// With a palette size of 0 there is nothing to write, and the caller's buffer is left as it was.
void EXRReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* EXRReadFileFrame::newRowIterator()
{
    if (compositeFrame_)
        return new EXRRowIteratorRGBA(file_->inputFile(), file_->tiledInputFile(), rows_, columns_);
    Imf::InputFile& input = file_->inputFile();
    // The template argument must be the C++ type that matches the channel's OpenEXR pixel type, as
    // both describe the same samples.
    switch (channel_.type) {
    case Imf::UINT:
        return new EXRChannelRowIterator<unsigned int>(input, channelName_, channel_.type, rows_, columns_,
                                                       channel_.xSampling, channel_.ySampling);
    case Imf::HALF:
        return new EXRChannelRowIterator<half>(input, channelName_, channel_.type, rows_, columns_, channel_.xSampling,
                                               channel_.ySampling);
    case Imf::FLOAT:
        return new EXRChannelRowIterator<float>(input, channelName_, channel_.type, rows_, columns_,
                                                channel_.xSampling, channel_.ySampling);
    default:
        // The constructor refuses other pixel types, so a frame that exists does not get here.
        throwCorruptImageFile();
    }
}

bool EXRReadFileFrame::hasSquareTiles(int, int size)
{
    const Imf::Header& header = file_->inputFile().header();
    if (!header.hasTileDescription())
        return false;
    const Imf::TileDescription& tiles = header.tileDescription();
    // xSize is unsigned; widening both sides keeps a size of -1 from comparing equal to
    // 4294967295.
    return tiles.xSize == tiles.ySize && int64_t(tiles.xSize) == int64_t(size);
}

FormatCodecPropertySetIterator* EXRReadFileFrame::newPropertySetIterator()
{
    const Imf::Header& header = file_->inputFile().header();
    // The unique_ptr frees the half-built set if an unknown envmap value throws below.
    std::unique_ptr<EXRPropertySetIterator> set(new EXRPropertySetIterator());
    if (compositeFrame_) {
        // Files without the attribute get no chromaticities property; no default primaries are
        // filled in.
        if (const Imf::ChromaticitiesAttribute* c =
                header.findTypedAttribute<Imf::ChromaticitiesAttribute>("chromaticities")) {
            const Imf::Chromaticities& v = c->value();
            const float values[8] = {v.red.x, v.red.y, v.green.x, v.green.y, v.blue.x, v.blue.y, v.white.x, v.white.y};
            const EXRChromaticities chromaticities(values);
            set->add(&chromaticities);
        }
        int type = EXRFrameType::PlainImage;
        if (const Imf::EnvmapAttribute* envmap = header.findTypedAttribute<Imf::EnvmapAttribute>("envmap")) {
            if (envmap->value() == Imf::ENVMAP_LATLONG)
                type = EXRFrameType::LatLongMap;
            else if (envmap->value() == Imf::ENVMAP_CUBE)
                type = EXRFrameType::CubeMap;
            else
                throwCorruptImageFile();
        }
        const EXRFrameType frameType(type);
        set->add(&frameType);
        const EXRFrameUsage usage(EXRFrameUsage::Colour);
        set->add(&usage);
    } else {
        const EXRFrameType frameType(EXRFrameType::SingleChannel);
        set->add(&frameType);
        // The depth test is on the exact name, so "depth" or "layer.Z" counts as any other
        // channel.
        const EXRFrameUsage usage(channelName_ == "Z" ? EXRFrameUsage::Depth : EXRFrameUsage::OtherChannel);
        set->add(&usage);
        const EXRFrameName name(channelName_);
        set->add(&name);
    }
    const Imath::Box2i& display = header.displayWindow();
    const EXRDisplayWindow window(Point2d(double(display.min.x), double(display.min.y)),
                                  Point2d(double(display.max.x), double(display.max.y)));
    set->add(&window);
    const ExrChannelOrderProperty order(0);
    set->add(&order);
    if (CorrelationPropertySetIterator* correlations = file_->correlations())
        correlations->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* EXRReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* EXRReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::ChannelOrderProperty)
        return new ExrChannelOrderProperty(1);
    CorrelationPropertySetIterator* correlations = file_->correlations();
    if (id != FormatCodecPropertyInterface::CorrelationProperty || !correlations)
        return nullptr;
    return correlations->newFirstCorrelation(true);
}

// Level n shrinks a side by 2 to the power n, so the loop doubles factor until it reaches ratio.
// With 5 levels, ratio 4 gives level 2 for both results, and ratio 3 stops at factor 4 with
// coarser 2 and finer 1. Comparing for equality works because these powers of two are exact in a
// double.
void EXRReadFileFrame::chooseExrLevel(double ratio, int count, int& coarser, int& finer)
{
    double factor = 1.0;
    for (int level = 0; level < count; ++level, factor *= 2.0) {
        if (factor == ratio) {
            coarser = finer = level;
            return;
        }
        if (factor > ratio) {
            coarser = level;
            // A ratio below 1 stops at level 0, which has no finer neighbour.
            finer = level > 0 ? level - 1 : 0;
            return;
        }
    }
    // No level reduces as much as asked, so the last one serves for both: ratio 100 with 4 levels
    // gives level 3 twice. A count of 0 gives level 0.
    coarser = finer = count > 0 ? count - 1 : 0;
}

// Turns the wanted size into sizes that the file stores. exact gets the coarser level, which can
// be smaller than wanted: a mip-mapped 1200 x 1200 image wanted at 400 x 400 has ratio 3, so exact
// is 300 x 300 and larger is 600 x 600.
bool EXRReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger)
{
    Imf::TiledInputFile* tiled = file_->tiledInputFile();
    if (!tiled || wanted.width >= full.width || wanted.height >= full.height || wanted.width < 1
        || wanted.height < 1) {
        // One side that is not reduced is enough to fall back to full size, and so is an empty
        // request.
        exact = larger = full;
        return true;
    }
    if (!tiled->header().hasTileDescription())
        return false;
    const double columnRatio = double(full.width) / double(wanted.width);
    const double rowRatio = double(full.height) / double(wanted.height);
    return callOpenExr([&] {
        switch (tiled->header().tileDescription().mode) {
        case Imf::MIPMAP_LEVELS: {
            int coarser = 0, finer = 0;
            // A mip-map level shrinks both sides alike, so the smaller ratio decides. For 4096 x
            // 2048 wanted at 1024 x 1024 the ratios are 4 and 2; taking 2 gives level 1, 2048 x
            // 1024, where 4 would leave only 512 rows.
            chooseExrLevel(std::min(columnRatio, rowRatio), tiled->numXLevels(), coarser, finer);
            exact = Size(tiled->levelWidth(coarser), tiled->levelHeight(coarser));
            larger = Size(tiled->levelWidth(finer), tiled->levelHeight(finer));
            break;
        }
        case Imf::RIPMAP_LEVELS: {
            int xCoarser = 0, xFiner = 0, yCoarser = 0, yFiner = 0;
            // Rip-map levels are chosen for each axis alone. The same request takes level 2 across
            // and level 1 down, which is 1024 x 1024 exactly.
            chooseExrLevel(columnRatio, tiled->numXLevels(), xCoarser, xFiner);
            chooseExrLevel(rowRatio, tiled->numYLevels(), yCoarser, yFiner);
            exact = Size(tiled->levelWidth(xCoarser), tiled->levelHeight(yCoarser));
            larger = Size(tiled->levelWidth(xFiner), tiled->levelHeight(yFiner));
            break;
        }
        default:
            exact = larger = full;
        }
        return true;
    });
}
