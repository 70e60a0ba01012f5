// The NITF codec's answers, the registry entry, and what a frame reports:
// data models, palettes, read modes, direct tiles and side-file
// geo-references.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFFormatCodec.h"
#include "codecs/geo/nitf/NITFReadFile.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"
#include "tests/support/CodecRegistries.h"

using namespace nitf_test;
using Imbra::DataModel;
using Imbra::ImageFormatCodec;
using Imbra::ReadImageFileFrameInterface;

namespace {

// Writes small synthetic NITF files, opens them through the codec and checks what the codec, the
// registry and the frames report. imageOf makes an image with 8 by 8 pattern samples at the wanted
// bit depth; a test that then changes bands or blocks must rebuild the data, since it was laid out
// for the earlier settings. frameOf writes the image to disk and opens one frame. Expected pixels
// come from calling patternSamples again with the same arguments.
NitfImage imageOf(int nbpp, const std::string& pvtype = "INT", int abpp = 0)
{
    NitfImage image;
    image.nbpp = nbpp;
    image.abpp = abpp;
    image.pvtype = pvtype;
    image.data = layoutSamples(image, {patternSamples(8, 8, nbpp, 0)});
    return image;
}

std::string text(const Imbra::StringBuffer& buffer) { return Imbra::utf8Text(buffer); }

class NitfFrameTest : public NitfTest {
protected:
    // Members are destroyed in reverse order, so when an Opened goes out of scope the frame is
    // gone before the reader that made it.
    struct Opened {
        std::unique_ptr<Imbra::ReadImageFileInterface> file;
        std::unique_ptr<ReadImageFileFrameInterface> frame;
    };
    // The index picks the frame, not the image, as the file holds just one image. The frame is
    // null if opening fails or the index has no frame, so callers check it. The default name is
    // overwritten by the next call; a test that keeps an earlier Opened alive passes another name.
    Opened frameOf(const NitfImage& image, int index = 0, const std::string& name = "frame.ntf")
    {
        NitfFile file;
        file.images.push_back(image);
        Opened opened;
        opened.file = open(fixture(name, file));
        opened.frame.reset(opened.file ? opened.file->newFrame(index) : nullptr);
        return opened;
    }
};

TEST_F(NitfFrameTest, CodecAnswers)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 106);
    // The text repeats numbers the methods return: 6,0 from apiVersion and 1,0,106 from
    // codecVersion. A version change has to touch both places.
    EXPECT_STREQ(NITFFormatCodec::versionText, ",6,0,1,0,106,27,NITFFormatCodec,IMBRAFORGEBILD");
    codec_.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(codec_.capabilities(), 1);
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.usesCompanionFiles());
    EXPECT_FALSE(codec_.reservedQuery());
    // Access kinds 0 to 4 are supported, while 5 and 6 are refused.
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(codec_.supportsAccess(kind), kind <= 4) << kind;
    EXPECT_EQ(codec_.numberOfExtensions(), 1);
    Imbra::StringBuffer extension;
    codec_.extension(0, extension);
    EXPECT_EQ(text(extension), "ntf");
    // Index 1 is past the single extension, yet the same text comes back, so callers must take the
    // count from numberOfExtensions.
    codec_.extension(1, extension);
    EXPECT_EQ(text(extension), "ntf");
    Imbra::StringBuffer name;
    EXPECT_TRUE(codec_.formatName(name));
    EXPECT_FALSE(text(name).empty());
    // The codec only reads: it accepts not even a plain 8-bit data model for writing and hands out
    // no writer.
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::UnsignedInteger, DataModel::EightBit, 8), {8, 8}));
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);

    using Property = Imbra::FormatCodecPropertyInterface;
    for (Property::PropertyIdentifier id : {Property::CorrelationProperty, Property::SampleFormatProperty,
                                            Property::VoidDataProperty})
        EXPECT_TRUE(codec_.supportsProperty(id, nullptr)) << id;
    EXPECT_FALSE(codec_.supportsProperty(Property::DensityProperty, nullptr));
    Imbra::StringBuffer propertyName;
    ASSERT_TRUE(codec_.propertyName(1, propertyName));
    EXPECT_TRUE(codec_.supportsProperty(Property::CodecSpecificProperty, &propertyName));
    // Having a name and being supported are separate answers: property 10 has a name, but asking
    // for it by that name is refused.
    ASSERT_TRUE(codec_.propertyName(10, propertyName));
    EXPECT_EQ(text(propertyName), "NITF band representation");
    EXPECT_FALSE(codec_.supportsProperty(Property::CodecSpecificProperty, &propertyName));
    ASSERT_TRUE(codec_.propertyName(44, propertyName));
    EXPECT_EQ(text(propertyName), "NITF text segment");
    // Ids 0 and 45 lie just outside the named range, and the other four are gaps within it. The
    // buffer starts as "keep" to show that a failed lookup leaves the caller's text alone.
    for (int id : {9, 11, 22, 33, 0, 45}) {
        Imbra::StringBuffer untouched(Imbra::utf16Buffer("keep"));
        EXPECT_FALSE(codec_.propertyName(id, untouched)) << id;
        EXPECT_EQ(text(untouched), "keep");
    }

    NitfFile file;
    file.images.push_back(imageOf(8));
    const std::string good = fixture("good.ntf", file);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(good), nullptr), ImageFormatCodec::Decodable);
    // The same path is refused when the specifier is marked as a storage description, so the kind
    // of specifier counts as well as the file's content.
    EXPECT_EQ(codec_.isDecodableFile(Imbra::FileSpecifier(Imbra::utf16Buffer(good), Imbra::FileSpecifier::StorageDescription),
                                     nullptr),
              ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("missing.ntf")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(path("missing.ntf"))));
    // Clearing the images leaves a file with only a text segment. It is not enough for
    // canCreateFile, which needs something to show as a frame.
    file.images.clear();
    file.texts.push_back(NitfText());
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(fixture("text-only.ntf", file))));

    std::unique_ptr<Imbra::ReadImageFileInterface> read = open(good);
    EXPECT_EQ(read->formatCodec(), &codec_);
    EXPECT_EQ(read->numberOfFiles(), 1);
    EXPECT_EQ(read->numberOfFrames(), 1);
    // Frame indices run from 0 to numberOfFrames() - 1; either side of that gives null.
    EXPECT_EQ(read->newFrame(1), nullptr);
    EXPECT_EQ(read->newFrame(-1), nullptr);
    std::unique_ptr<Imbra::ReadImageFileInterface> again(codec_.reopenReadImageFile(*read));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->numberOfFrames(), 1);
    // A missing file still yields a reader, but one with no frames. Callers therefore have to look
    // at the frame count, not just test the pointer.
    EXPECT_EQ(open(path("missing.ntf"))->numberOfFrames(), 0);
}

TEST_F(NitfFrameTest, TheBuiltInRegistryDetectsNitfFilesAfterTheMultiBandTiffCodec)
{
    using Imbra::InternalFormatCodecLibrary;
    InternalFormatCodecLibrary::numberOfCodecs();
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::NITFKey);
    ASSERT_GE(index, 0);
    // The position is checked, not merely the presence: NITF comes directly after the QBTiff entry
    // and somewhere before EXR. Putting another codec between the first two breaks this test.
    EXPECT_EQ(index, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::QBTiffKey) + 1);
    EXPECT_LT(index, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::EXRKey));
    EXPECT_NE(dynamic_cast<NITFFormatCodec*>(InternalFormatCodecLibrary::loadFormatCodec(index)), nullptr);
    const Imbra::FormatCodecApiVersionInterface* version =
        InternalFormatCodecLibrary::codecApiVersion(InternalFormatCodecLibrary::NITFKey);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->majorVersion(), 6);

    // The second half goes through general detection, where the file is offered without naming a
    // codec, and the codec found must be the NITF one.
    lumora_test::registerAllCodecs();
    NitfFile file;
    file.images.push_back(imageOf(8));
    const ImageFormatCodec* found = nullptr;
    EXPECT_EQ(Imbra::FileReadDescriptor::isDecodableFile(fileSpec(fixture("detected.ntf", file)), found),
              ImageFormatCodec::Decodable);
    EXPECT_NE(dynamic_cast<const NITFFormatCodec*>(found), nullptr);
}

TEST_F(NitfFrameTest, DataModelsFollowTheBitsPerPixel)
{
    struct Case {
        const char* name;
        NitfImage image;
        int model, dataType, bitsUsed, sampleFormat;
    };
    NitfImage rgb = imageOf(8);
    rgb.irep = "RGB";
    rgb.bands = {NitfBand{"R", "", {}}, NitfBand{"G", "", {}}, NitfBand{"B", "", {}}};
    // The data is laid out again once the three bands are set. Each band gets a different pattern
    // number, so the bands do not hold equal samples.
    rgb.data = layoutSamples(rgb, {patternSamples(8, 8, 8, 0), patternSamples(8, 8, 8, 1), patternSamples(8, 8, 8, 2)});
    NitfImage lutless = imageOf(8);
    lutless.irep = "RGB/LUT";
    // Bits used follow abpp where it is given, 7 of 8 in the grey case, and otherwise nbpp: 12
    // bits sit in a 16-bit type. The composite uses 3 * 8 = 24 bits of its 32. An RGB/LUT image
    // without tables falls back to grey.
    const Case cases[] = {
        {"1 bit", imageOf(1, "B"), DataModel::KindBitonal, DataModel::OneBit, 1, DataModel::UnsignedInteger},
        {"8 bits", imageOf(8, "INT", 7), DataModel::KindGray, DataModel::EightBit, 7, DataModel::UnsignedInteger},
        {"composite", rgb, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, DataModel::UnsignedInteger},
        {"RGB/LUT without tables", lutless, DataModel::KindGray, DataModel::EightBit, 8, DataModel::UnsignedInteger},
        {"12 bits", imageOf(12), DataModel::KindGeneric, DataModel::SixteenBit, 12, DataModel::UnsignedInteger},
        {"16-bit signed", imageOf(16, "SI"), DataModel::KindGeneric, DataModel::SixteenBit, 16, DataModel::SignedInteger},
        {"32-bit real", imageOf(32, "R"), DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, DataModel::Float},
        {"64-bit real", imageOf(64, "R"), DataModel::KindGeneric, DataModel::SixtyFourBit, 64, DataModel::Float},
    };
    for (const Case& c : cases) {
        // Opened lives for one pass, so the file is closed before the next case overwrites it.
        Opened opened = frameOf(c.image);
        ASSERT_NE(opened.frame, nullptr) << c.name;
        ReadImageFileFrameInterface& frame = *opened.frame;
        EXPECT_EQ(frame.dataModelType(), c.model) << c.name;
        EXPECT_EQ(frame.dataType(), c.dataType) << c.name;
        EXPECT_EQ(frame.bitsUsedPerPixel(), c.bitsUsed) << c.name;
        EXPECT_EQ(frame.sampleFormat(), c.sampleFormat) << c.name;
        EXPECT_EQ(frame.paletteSize(), 0) << c.name;
        EXPECT_EQ(frame.orientation(), 0) << c.name;
        EXPECT_EQ(frame.packing(), 0) << c.name;
        int rows = 0, columns = 0;
        frame.dimensions(rows, columns);
        EXPECT_EQ(rows, 8);
        EXPECT_EQ(columns, 8);
        EXPECT_NE(std::unique_ptr<Imbra::RowIteratorInterface>(frame.newRowIterator()), nullptr) << c.name;
    }
}

TEST_F(NitfFrameTest, LookUpTablesBecomePalettes)
{
    NitfImage image = imageOf(8);
    image.irep = "RGB/LUT";
    // The three tables differ in shape, so swapped channels would show: entry 10 is red 10, green
    // 255 - 10 = 245 and blue 10 / 2 = 5.
    Bytes red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
        red[size_t(i)] = uint8_t(i);
        green[size_t(i)] = uint8_t(255 - i);
        blue[size_t(i)] = uint8_t(i / 2);
    }
    image.bands[0].luts = {red, green, blue};
    Opened opened = frameOf(image);
    ASSERT_NE(opened.frame, nullptr);
    EXPECT_EQ(opened.frame->dataModelType(), DataModel::KindPalette);
    // This stops the test before getPalette if the size is not the 256 entries the array below has
    // room for.
    ASSERT_EQ(opened.frame->paletteSize(), 256);
    unsigned char palette[3 * 256] = {};
    opened.frame->getPalette(256, palette);
    EXPECT_EQ(palette[3 * 10], 10);
    EXPECT_EQ(palette[3 * 10 + 1], 245);
    EXPECT_EQ(palette[3 * 10 + 2], 5);

    // Larger tables show their first 256 entries.
    image.bands[0].luts = {Bytes(400, 7), Bytes(400, 8), Bytes(400, 9)};
    Opened large = frameOf(image, 0, "large.ntf");
    EXPECT_EQ(large.frame->paletteSize(), 256);
}

TEST_F(NitfFrameTest, ReadModesAndTilesFollowTheBlocks)
{
    struct Case {
        const char* name;
        int width, height;
        bool tiles;
    };
    // The second case is square but too large for direct tiles, and the third is small enough but
    // not square, so each of the two conditions fails on its own.
    for (const Case& c : {Case{"256 x 256", 256, 256, true}, Case{"2048 x 2048", 2048, 2048, false},
                          Case{"512 x 256", 512, 256, false}}) {
        NitfImage image = imageOf(8);
        image.rows = 16;
        image.columns = 16;
        image.nppbh = c.width;
        image.nppbv = c.height;
        // A block is stored whole even when the image covers only a corner of it: 512 by 256 needs
        // 131072 bytes for 16 by 16 visible pixels.
        image.data = Bytes(size_t(c.width) * size_t(c.height), 3);
        Opened opened = frameOf(image);
        ASSERT_NE(opened.frame, nullptr) << c.name;
        EXPECT_TRUE(opened.frame->supportsReadMode(ReadImageFileFrameInterface::SequentialRows));
        EXPECT_EQ(opened.frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles), c.tiles) << c.name;
        EXPECT_TRUE(opened.frame->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows));
        EXPECT_FALSE(opened.frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
        EXPECT_EQ(opened.frame->hasSquareTiles(0, 0), c.width == c.height) << c.name;
        // The cast succeeds for each case, including those without direct tiles, so the interface
        // alone proves nothing; supportsReadMode has to be asked.
        auto* tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(opened.frame.get());
        ASSERT_NE(tiles, nullptr);
        // tileSize reports the block width for square blocks, 2048 included although that case
        // offers no direct tiles, and 0 for the others.
        EXPECT_EQ(tiles->tileSize(256), c.width == c.height ? c.width : 0) << c.name;
    }

    // Tiles of bit-packed and composite frames come in the frame's pixel layout.
    NitfImage twelve = imageOf(12);
    // Four blocks of 4 by 4 cover the 8 by 8 image. Changing the block layout makes the earlier
    // data unusable, hence the new layoutSamples call.
    twelve.nppbh = twelve.nppbv = 4;
    twelve.nbpr = twelve.nbpc = 2;
    twelve.data = layoutSamples(twelve, {patternSamples(8, 8, 12, 0)});
    Opened opened = frameOf(twelve, 0, "twelve.ntf");
    auto* tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(opened.frame.get());
    // Packed 12-bit samples come out as 16-bit values, so a tile takes 4 * 4 * 2 = 32 bytes.
    std::vector<char> tile(4 * 4 * 2);
    ASSERT_TRUE(tiles->readTile(1, 0, tile.data()));
    EXPECT_FALSE(tiles->readTile(0, 0, nullptr));
    const std::vector<uint64_t> samples = patternSamples(8, 8, 12, 0);
    uint16_t value = 0;
    // Tile (1, 0) is block row 1, column 0. Its row 2, column 3 starts at byte 2 * (4 * 2 + 3) =
    // 22 and is image row 4 + 2 = 6, column 3.
    std::memcpy(&value, tile.data() + 2 * (4 * 2 + 3), 2);
    EXPECT_EQ(value, samples[6 * 8 + 3]);

    NitfImage bits = imageOf(1, "B");
    bits.rows = bits.columns = 16;
    bits.nppbh = bits.nppbv = 8;
    bits.nbpr = bits.nbpc = 2;
    bits.data = layoutSamples(bits, {patternSamples(16, 16, 1, 0)});
    Opened bitonal = frameOf(bits, 0, "bits.ntf");
    tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(bitonal.frame.get());
    // An 8 by 8 bitonal tile takes one byte a row, with the leftmost pixel in the top bit.
    // packed[2] is tile row 2, which is image row 10, columns 8 to 15.
    std::vector<char> packed(8);
    ASSERT_TRUE(tiles->readTile(1, 1, packed.data()));
    const std::vector<uint64_t> bitSamples = patternSamples(16, 16, 1, 0);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ((packed[2] >> (7 - x)) & 1, int(bitSamples[(8 + 2) * 16 + 8 + size_t(x)])) << x;
}

TEST_F(NitfFrameTest, SideFileGeoReferencesFollowTheFramesOwnProperties)
{
    NitfFile file;
    file.images.push_back(imageOf(8));
    std::unique_ptr<Imbra::ReadImageFileInterface> plain = open(fixture("plain.ntf", file));
    std::unique_ptr<ReadImageFileFrameInterface> bare(plain->newFrame(0));
    // The count from a file without a side file is the baseline for the comparison below.
    const int own = std::unique_ptr<Imbra::FormatCodecPropertySetIterator>(bare->newPropertySetIterator())->count();
    EXPECT_EQ(own, 30);
    EXPECT_EQ(bare->getProperty(Imbra::FormatCodecPropertyInterface::CorrelationProperty), nullptr);

    const std::string name = fixture("geo.ntf", file);
    // The side file shares the image's base name and is written before the image is opened. Its
    // first and fourth lines are the pixel sizes in x and y, and the last two place the upper left
    // pixel.
    lumora_test::writeText(path("geo.nfw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    std::unique_ptr<Imbra::ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(name), nullptr));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    ASSERT_NE(set, nullptr);
    // The geo-reference adds exactly one property to the frame's own and displaces none of them.
    EXPECT_EQ(set->count(), own + 1);
    std::unique_ptr<Imbra::FormatCodecPropertyInterface> property(
        frame->getProperty(Imbra::FormatCodecPropertyInterface::CorrelationProperty));
    // The cast pointer is still owned by property and must not be deleted or outlive it.
    auto* correlation = dynamic_cast<Imbra::FormatCodecCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    Imbra::Vector2d pixelSize;
    correlation->getPixelSize(pixelSize);
    EXPECT_DOUBLE_EQ(pixelSize.x, 2.0);
    EXPECT_EQ(frame->getProperty(Imbra::FormatCodecPropertyInterface::DensityProperty), nullptr);
}

} // namespace
