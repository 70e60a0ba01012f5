// The GeoSPOT codec: its answers, detection and companion files (the
// resolver it keeps, extensions in any letter case), the read file, the
// composite and band frames with their models and properties, the three row
// iterators over every layout, sub-regions, and the correlation.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/geo/geospot/SpotGeoCorrelation.h"
#include "codecs/geo/geospot/SpotProperty.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "platform/messages/MessageStrings.h"
#include "tests/codecs/geo/geospot/GeospotTestSupport.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/DamagedFiles.h"

using namespace Imbra;
using namespace spot_test;
using lumora_test::pathOf;
using lumora_test::Rows;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string utf8(const StringBuffer& text) { return utf8Text(text); }

// Supplies the companions it was given, by extension.
class MapResolver : public CompanionFileResolverInterface {
public:
    // The extension is compared exactly, with its dot and letter case, and the first entry wins
    // when one is supplied twice. The path is handed out unchecked, so a test can supply a file
    // that does not exist.
    void supply(const std::string& extension, const std::string& path) { files_.push_back({extension, path}); }
    bool resolveByExtension(const ImageFormatCodec*, const FileSpecifier&, const StringBuffer& extension,
                            FileSpecifier& out) override
    {
        // Counted before the search, so requests that find nothing count too.
        ++asked;
        for (const auto& file : files_)
            if (file.first == utf8(extension)) {
                out = fileSpec(file.second);
                return true;
            }
        return false;
    }
    // Never answers, so a companion can come from this resolver by its extension only.
    bool resolveByName(const ImageFormatCodec*, const FileSpecifier&, const FileSpecifier&, FileSpecifier&) override
    {
        return false;
    }
    // Atomic because the thread test calls one resolver from several threads at once; files_ needs
    // no lock there, as it is filled before the threads start and only read afterwards.
    std::atomic<int> asked{0};

private:
    std::vector<std::pair<std::string, std::string>> files_;
};

// Adds to the shared fixture two shortcuts used throughout: a frame together with its file, and a
// property fetched by its resource name and checked for its class.
class GeospotCodecTest : public GeospotTest {
protected:
    // Keeps the file beside its frame. Members are destroyed in reverse order, so the frame goes
    // first and never outlives the file it came from.
    struct Opened {
        std::unique_ptr<ReadImageFileInterface> file;
        std::unique_ptr<ReadImageFileFrameInterface> frame;
    };
    // The frame stays null when the file does not open or has no frame at that index.
    Opened frameOf(const std::string& image, int index)
    {
        Opened opened{open(image), nullptr};
        if (opened.file)
            opened.frame.reset(opened.file->newFrame(index));
        return opened;
    }
    // Looks the property up by the text of a string resource. Null means either that the frame has
    // no property of that name or that it has one of another class.
    template <class Property>
    static std::unique_ptr<Property> property(ReadImageFileFrameInterface& frame, int textId)
    {
        StringBuffer name;
        loadResourceString(textId, name);
        return std::unique_ptr<Property>(dynamic_cast<Property*>(frame.getProperty(name)));
    }
};

} // namespace

TEST_F(GeospotCodecTest, AnswersAsAReadOnlyCompanionFileCodecWithAWeakSignature)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 106);
    codec_.apiVersion(major, minor);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_TRUE(codec_.hasWeakSignature());
    EXPECT_TRUE(codec_.usesCompanionFiles());
    EXPECT_FALSE(codec_.reservedQuery());
    EXPECT_TRUE(codec_.supportsAccess(0));
    EXPECT_FALSE(codec_.supportsAccess(ImageFormatCodec::StreamAccess));
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    EXPECT_FALSE(codec_.isCompatibleDataModel(RgbGrayModel(), Size(4, 4)));

    // Asserted, not just expected, since the loop below asks for exactly these three indexes.
    ASSERT_EQ(codec_.numberOfExtensions(), 3);
    std::vector<std::string> extensions;
    for (int i = 0; i < 3; ++i) {
        StringBuffer text;
        codec_.extension(i, text);
        extensions.push_back(utf8(text));
    }
    EXPECT_EQ(extensions, (std::vector<std::string>{"bil", "bip", "bsq"}));
    // Index 3 is one past the last extension; the text given in must come back unchanged.
    StringBuffer untouched = utf16Buffer("kept");
    codec_.extension(3, untouched);
    EXPECT_EQ(utf8(untouched), "kept");
    StringBuffer name;
    EXPECT_TRUE(codec_.formatName(name));
    EXPECT_EQ(utf8(name), "GeoSPOT");

    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::SampleFormatProperty, nullptr));
    // These names count only together with the codec-specific identifier; the same name under the
    // compression identifier is refused.
    for (int id : {SpotCorrelationNameText, SpotTableLookupNameText, SpotPlanarMappingNameText}) {
        StringBuffer text;
        loadResourceString(id, text);
        EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &text)) << id;
        EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CompressionProperty, &text)) << id;
    }
    // The sample format has a name of its own, yet is not offered as a codec-specific property.
    StringBuffer other;
    loadResourceString(SpotSampleFormatNameText, other);
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &other));

    StringBuffer custom;
    EXPECT_TRUE(codec_.customPropertyName(0, custom));
    EXPECT_EQ(utf8(custom), "Spot table lookup");
    EXPECT_TRUE(codec_.customPropertyName(1, custom));
    EXPECT_EQ(utf8(custom), "Spot planar mapping");
    // Past the last name the call answers false and leaves the text of the call before.
    EXPECT_FALSE(codec_.customPropertyName(2, custom));
    EXPECT_EQ(utf8(custom), "Spot planar mapping");
}

TEST_F(GeospotCodecTest, StandsFourthInTheLibraryRegistry)
{
    ImbraFormatCodecLibrary::numberOfCodecs();
    // Indexes count from zero, so the fourth place is 3.
    EXPECT_EQ(ImbraFormatCodecLibrary::indexOfCodec(ImbraFormatCodecLibrary::GeospotKey), 3);
    EXPECT_NE(
        dynamic_cast<GeospotFormatCodec*>(ImbraFormatCodecLibrary::codecByKey(ImbraFormatCodecLibrary::GeospotKey)),
        nullptr);
    EXPECT_NE(ImbraFormatCodecLibrary::codecApiVersion(ImbraFormatCodecLibrary::GeospotKey), nullptr);
}

// Three answers are told apart: a usable set, an image that cannot be tied to this format, and a
// set that is recognised but cannot be decoded.
TEST_F(GeospotCodecTest, DetectionNeedsAHeaderBesideTheImage)
{
    SpotLayout layout;
    const std::string image = writePatternSet("image", layout);
    EXPECT_EQ(detect(image), ImageFormatCodec::Decodable);

    // Twelve bytes of image data with no header of the same name.
    const std::string alone = fixture("alone.bil", Bytes(12, 1));
    EXPECT_EQ(detect(alone), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(detect(path("missing.bil")), ImageFormatCodec::NotThisFormat);
    // Here the header is complete and the image has no bytes, so the header alone is not enough.
    fixture("empty.hdr", text(headerText(layout)));
    EXPECT_EQ(detect(fixture("empty.bil", Bytes())), ImageFormatCodec::NotThisFormat);
    // The path is the one accepted at the start of the test; only the specifier's type differs.
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(utf16Buffer(image), FileSpecifier::StorageDescription), nullptr),
              ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(), nullptr), ImageFormatCodec::NotThisFormat);

    // The header's extension in any letter case; a file without an extension.
    fixture("upper.HDR", text(headerText(layout)));
    EXPECT_EQ(detect(fixture("upper.bil", rawImage(layout, pattern(layout)))), ImageFormatCodec::Decodable);
    fixture("plain.hdr", text(headerText(layout)));
    EXPECT_EQ(detect(fixture("plain", rawImage(layout, pattern(layout)))), ImageFormatCodec::Decodable);

    // "BYTEORDER I" is 11 characters long, so only that value is exchanged and the rest of the
    // header stays. Were the text missing, replace would throw at npos and the test would fail
    // instead of checking an unchanged header. The answer is NotDecodable, not NotThisFormat,
    // because the header is understood.
    std::string bigEndian = headerText(layout);
    bigEndian.replace(bigEndian.find("BYTEORDER I"), 11, "BYTEORDER MOTOROLA");
    fixture("motorola.hdr", text(bigEndian));
    EXPECT_EQ(detect(fixture("motorola.bil", rawImage(layout, pattern(layout)))), ImageFormatCodec::NotDecodable);
}

TEST_F(GeospotCodecTest, TheResolverSuppliesCompanionsAndIsKeptForLaterCalls)
{
    SpotLayout layout;
    ASSERT_EQ(0, ::mkdir(path("elsewhere").c_str(), 0700));
    // Header and image differ in both folder and base name, so no search beside the image can find
    // it.
    const std::string header = fixture("elsewhere/far.hdr", text(headerText(layout, "MAPUNITS feet\n")));
    fixture("elsewhere/far.clr", text("1 1 1 1\n")); // a grey table beside the supplied header
    const std::string image = fixture("near.bil", rawImage(layout, pattern(layout)));

    MapResolver resolver;
    resolver.supply(".hdr", header);
    // No resolver and no header beside the image; the next line differs by the resolver alone.
    EXPECT_EQ(detect(image), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(detect(image, &resolver), ImageFormatCodec::Decodable);
    // Compared by address: the codec holds the caller's object, not a copy.
    EXPECT_EQ(codec_.resolver(), &resolver);

    // An open without a resolver uses the one kept; the side files are the header's.
    std::unique_ptr<ReadImageFileInterface> file = open(image);
    // The image comes first and the header second. The colour table is in use, as the frame count
    // below shows, but is not listed.
    ASSERT_EQ(file->numberOfFiles(), 2);
    EXPECT_EQ(pathOf(file->getFile(0)), image);
    EXPECT_EQ(pathOf(file->getFile(1)), header);
    // A single 8-bit band has one frame without a table and two with one, so the second frame
    // proves that far.clr was found in the header's folder.
    EXPECT_EQ(file->numberOfFrames(), 2);

    // A supplied file that cannot be read is passed over for the one beside the image.
    MapResolver broken;
    broken.supply(".hdr", path("nowhere.hdr"));
    // near.hdr does not exist yet, so neither the resolver's path nor the image's folder gives a
    // header.
    EXPECT_EQ(detect(image, &broken), ImageFormatCodec::NotThisFormat);
    fixture("near.hdr", text(headerText(layout)));
    EXPECT_EQ(detect(image, &broken), ImageFormatCodec::Decodable);
    // Shows that the resolver was really consulted, and that the answer above did not come from
    // skipping it.
    EXPECT_GT(broken.asked.load(), 0);

    // A detection without a resolver drops the one kept.
    EXPECT_EQ(detect(image), ImageFormatCodec::Decodable);
    EXPECT_EQ(codec_.resolver(), nullptr);
    // near.hdr now lies beside the image as well, and the supplied header still comes first.
    std::unique_ptr<ReadImageFileInterface> withResolver(codec_.newReadImageFile(fileSpec(image), &resolver));
    EXPECT_EQ(pathOf(withResolver->getFile(1)), header);
    EXPECT_EQ(codec_.resolver(), &resolver);
}

// Detection stores the resolver in the codec, so calls running at once could pick up each other's.
// Every answer here depends on the resolver passed, which makes such a mix-up visible.
TEST_F(GeospotCodecTest, CallsOnSeveralThreadsEachUseTheirOwnResolver)
{
    SpotLayout layout;
    const std::string header = fixture("supplied.hdr", text(headerText(layout)));
    // The header has another base name, so the image is decodable only through the supplying
    // resolver.
    const std::string image = fixture("bare.bil", rawImage(layout, pattern(layout)));
    MapResolver supplying;
    supplying.supply(".hdr", header);
    MapResolver empty;

    // The threads only count wrong answers; the one expectation is checked after all of them have
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Eight threads of 200 calls each. In the same round even and odd threads use opposite
    // resolvers: at i = 0, thread 0 supplies the header and thread 1 does not. The thread number
    // is captured by value because the loop goes on changing it; the rest is captured by reference
    // and lives until the join.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool supplied = (t + i) % 2 == 0;
                const auto answer = codec_.isDecodableFile(fileSpec(image), supplied ? &supplying : &empty);
                if (answer != (supplied ? ImageFormatCodec::Decodable : ImageFormatCodec::NotThisFormat))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Opening does not fail: the caller gets a file object that still names its codec but is empty,
// and must look at the frame count before using a frame.
TEST_F(GeospotCodecTest, AReadFileWithoutAHeaderHasNoFilesAndNoFrames)
{
    const std::string alone = fixture("alone.bil", Bytes(12, 1));
    std::unique_ptr<ReadImageFileInterface> file = open(alone);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->numberOfFiles(), 0);
    EXPECT_EQ(file->numberOfFrames(), 0);
    EXPECT_EQ(file->newFrame(0), nullptr);
    EXPECT_EQ(file->formatCodec(), &codec_);

    // Ten by ten samples of one byte need 100 bytes; the image is one byte short, and the set is
    // treated as if it had no header.
    fixture("short.hdr", text("NCOLS 10\nNROWS 10\n"));
    file = open(fixture("short.bil", Bytes(99, 1)));
    EXPECT_EQ(file->numberOfFiles(), 0);
    EXPECT_EQ(file->newFrame(0), nullptr);
}

TEST_F(GeospotCodecTest, FramesAndModelsFollowTheBitsBandsAndColourTable)
{
    // Expected values for the first and the last frame. Where there is only one frame, both halves
    // describe the same one.
    struct Case {
        const char* name;
        SpotLayout layout;
        const char* table; // colour table, or null
        const char* more;  // more header lines
        int frames;
        int frame0Model, frame0DataType, frame0Bits;
        int lastModel, lastDataType, lastBits, lastSampleFormat;
    };
    SpotLayout gray;
    SpotLayout rgb;
    rgb.bands = 3;
    SpotLayout wide;
    wide.bands = 3;
    wide.bits = 16;
    wide.layout = "BIP";
    // Two layouts of equal size; the PIXELTYPE line given in the table below is what makes one of
    // them float.
    SpotLayout floats;
    floats.bits = 32;
    SpotLayout words;
    words.bits = 32;
    // An 8-bit set of three bands has a composite and three band frames, four in all. One 8-bit
    // band gains a second frame only with a colour table: equal columns (200 200 200) keep frame 0
    // grey, differing ones (200 0 0) make it a palette. Wider samples have band frames only, so
    // three 16-bit bands make three frames. The RGB composite uses 24 bits of a 32-bit pixel.
    const Case cases[] = {
        {"gray", gray, nullptr, "", 1, DataModel::KindGray, DataModel::EightBit, 8, DataModel::KindGray,
         DataModel::EightBit, 8, DataModel::UnsignedInteger},
        {"grey table", gray, "1 200 200 200\n", "", 2, DataModel::KindGray, DataModel::EightBit, 8, DataModel::KindGray,
         DataModel::EightBit, 8, DataModel::UnsignedInteger},
        {"palette", gray, "1 200 0 0\n", "", 2, DataModel::KindPalette, DataModel::EightBit, 8, DataModel::KindGray,
         DataModel::EightBit, 8, DataModel::UnsignedInteger},
        {"rgb", rgb, nullptr, "", 4, DataModel::KindRgb, DataModel::ThirtyTwoBit, 24, DataModel::KindGray,
         DataModel::EightBit, 8, DataModel::UnsignedInteger},
        {"signed 16-bit pixels", wide, nullptr, "PIXELTYPE SIGNEDINT\n", 3, DataModel::KindGeneric,
         DataModel::SixteenBit, 16, DataModel::KindGeneric, DataModel::SixteenBit, 16, DataModel::SignedInteger},
        {"float", floats, nullptr, "PIXELTYPE FLOAT\n", 1, DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32,
         DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, DataModel::Float},
        {"unsigned 32-bit", words, nullptr, "", 1, DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32,
         DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, DataModel::UnsignedInteger},
    };
    // The case name is also the file name, so a colour table written for one case does not reach
    // the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.table)
            fixture(std::string(c.name) + ".clr", text(c.table));
        std::unique_ptr<ReadImageFileInterface> file = open(writePatternSet(c.name, c.layout, c.more));
        ASSERT_EQ(file->numberOfFrames(), c.frames);
        // One past the last index and a negative index both give null.
        EXPECT_EQ(file->newFrame(c.frames), nullptr);
        EXPECT_EQ(file->newFrame(-1), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> first(file->newFrame(0));
        std::unique_ptr<ReadImageFileFrameInterface> last(file->newFrame(c.frames - 1));
        // Both frames are needed by everything that follows, so the test stops here if one is
        // missing.
        ASSERT_TRUE(first && last);
        EXPECT_EQ(first->dataModelType(), c.frame0Model);
        EXPECT_EQ(first->dataType(), c.frame0DataType);
        EXPECT_EQ(first->bitsUsedPerPixel(), c.frame0Bits);
        EXPECT_EQ(first->frameIndex(), 0);
        EXPECT_EQ(last->dataModelType(), c.lastModel);
        EXPECT_EQ(last->dataType(), c.lastDataType);
        EXPECT_EQ(last->bitsUsedPerPixel(), c.lastBits);
        EXPECT_EQ(last->sampleFormat(), c.lastSampleFormat);
        EXPECT_EQ(last->frameIndex(), c.frames - 1);
        int rows = 0, columns = 0;
        last->dimensions(rows, columns);
        EXPECT_EQ(rows, c.layout.rows);
        EXPECT_EQ(columns, c.layout.columns);
        EXPECT_TRUE(first->supportsReadMode(ReadImageFileFrameInterface::SequentialRows));
        EXPECT_TRUE(first->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows));
        EXPECT_FALSE(first->supportsReadMode(ReadImageFileFrameInterface::DirectTiles));
        EXPECT_EQ(first->orientation(), ReadImageFileFrameInterface::TopLeft);
        EXPECT_FALSE(first->hasSquareTiles(256, 256));
        // Every row of every frame is as long as its iterator says, in a buffer of that size.
        lumora_test::readEveryFrame(*file);
    }
}

TEST_F(GeospotCodecTest, AGreyTableIsAppliedInFrameZeroAndOfferedByTheBandFrame)
{
    SpotLayout layout;
    // Only entries 1 and 2 are listed; the others keep their own index as value, as table[9] shows
    // further down.
    fixture("curve.clr", text("1 101 101 101\n2 102 102 102\n"));
    // The samples run through 0, 1 and 2, so both the unlisted entry 0 and the two listed ones are
    // met.
    const SampleFunction sample = [](int, int r, int c) { return uint32_t((r * 4 + c) % 3); };
    const std::string image = writeSet("curve", layout, sample);
    Opened composite = frameOf(image, 0);
    const Rows rows = regionRows(*composite.frame, static_cast<size_t>(layout.columns));
    for (int r = 0; r < layout.rows; ++r)
        for (int c = 0; c < layout.columns; ++c) {
            const int stored = int(sample(0, r, c));
            // Stored 0 stays 0, 1 becomes 101 and 2 becomes 102.
            EXPECT_EQ(rows[size_t(r)][size_t(c)], stored == 0 ? 0 : 100 + stored) << r << "," << c;
        }
    // The samples have already gone through the table, so no palette is offered that a caller
    // could apply a second time.
    EXPECT_EQ(composite.frame->paletteSize(), 0);

    Opened band = frameOf(image, 1);
    // The band frame gives the stored samples and leaves the table to the caller as a property.
    EXPECT_EQ(regionRows(*band.frame, size_t(layout.columns))[1], bandRow(layout, sample, 0, 1));
    std::unique_ptr<SpotTableLookup> lookup = property<SpotTableLookup>(*band.frame, SpotTableLookupNameText);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->kind(), GeospotCustomProperty::TableLookup);
    EXPECT_EQ(lookup->entryCount(), 256);
    unsigned char table[256] = {};
    lookup->getTable(256, table);
    EXPECT_EQ(table[2], 102);
    EXPECT_EQ(table[9], 9);
    // One band: no planar mapping.
    EXPECT_EQ(property<SpotPlanarMapping>(*band.frame, SpotPlanarMappingNameText), nullptr);
}

TEST_F(GeospotCodecTest, AColouredTableIsThePaletteOfRawIndexes)
{
    SpotLayout layout;
    // The three columns differ, which makes the table a palette; its entries are not applied to
    // the samples.
    fixture("indexed.clr", text("1 250 10 20\n2 5 6 7\n"));
    const std::string image = writePatternSet("indexed", layout);
    Opened composite = frameOf(image, 0);
    ASSERT_EQ(composite.frame->paletteSize(), 256);
    unsigned char palette[3 * 256];
    // A filler value that shows which bytes getPalette writes.
    std::memset(palette, 0xEE, sizeof palette);
    // Two entries are six bytes: entry 1 fills bytes 3 to 5, and byte 6, the first of entry 2,
    // must keep the filler.
    composite.frame->getPalette(2, palette);
    EXPECT_EQ(palette[3], 250);
    EXPECT_EQ(palette[5], 20);
    EXPECT_EQ(palette[6], 0xEE); // only the two asked for
    composite.frame->getPalette(256, palette);
    // Entry 200 is not in the file and so holds its own index.
    EXPECT_EQ(palette[3 * 200], 200);
    const Rows rows = regionRows(*composite.frame, size_t(layout.columns));
    EXPECT_EQ(rows[2], bandRow(layout, pattern(layout), 0, 2));
    EXPECT_EQ(frameOf(image, 1).frame->dataModelType(), DataModel::KindGray);
}

TEST_F(GeospotCodecTest, ThreeBandsAreRgbAndTheirBandFramesCarryTheirPlanes)
{
    SpotLayout layout;
    layout.bands = 3;
    layout.columns = 5;
    struct Order {
        const char* line;
        bool blueFirst;
    };
    // A single digit gives the same order as the full form that starts with it: "1" as "123" and
    // "3" as "321". Without the line the first band is red.
    for (const Order& o : {Order{"", false}, Order{"BAND_RGB 123\n", false}, Order{"BAND_RGB 1\n", false},
                           Order{"BAND_RGB 321\n", true}, Order{"BAND_RGB 3\n", true}}) {
        SCOPED_TRACE(o.line);
        const char* order = o.line;
        const bool blueFirst = o.blueFirst;
        fixture("rgb.clr", text("1 11 12 13\n2 21 22 23\n"));
        // Band 0 holds 0 and 1, band 1 holds 2 and 3, band 2 holds 4 and 5, so a value alone tells
        // which band it was taken from.
        const std::string image = writeSet(
            "rgb", layout, [](int b, int r, int c) { return uint32_t(b * 2 + (r + c) % 2); }, order);
        Opened composite = frameOf(image, 0);
        const Rows rows = regionRows(*composite.frame, size_t(layout.columns) * 4);
        // Stored values 0 .. 5 through the table columns (entries above 2 are the ramp).
        auto through = [](int column, int value) {
            const int table[3][3] = {{0, 11, 21}, {0, 12, 22}, {0, 13, 23}};
            return value <= 2 ? table[column][value] : value;
        };
        for (int r = 0; r < layout.rows; ++r)
            for (int c = 0; c < layout.columns; ++c) {
                // Where r + c is odd the three bands hold 1, 3 and 5. In the plain order the pixel
                // is 11, 3, 5, since only the 1 is listed in the table; with blue first it is 5,
                // 3, 13, the 1 now going through the third column.
                const int first = (r + c) % 2, second = 2 + first, third = 4 + first;
                const unsigned char* pixel = &rows[size_t(r)][size_t(c) * 4];
                EXPECT_EQ(pixel[0], through(0, blueFirst ? third : first));
                EXPECT_EQ(pixel[1], through(1, second));
                EXPECT_EQ(pixel[2], through(2, blueFirst ? first : third));
                // The fourth byte of each pixel is constant.
                EXPECT_EQ(pixel[3], 255);
            }
        for (int band = 0; band < 3; ++band) {
            // Frame 0 is the composite, so band n is frame n + 1.
            Opened plane = frameOf(image, band + 1);
            std::unique_ptr<SpotPlanarMapping> mapping =
                property<SpotPlanarMapping>(*plane.frame, SpotPlanarMappingNameText);
            ASSERT_NE(mapping, nullptr);
            // The mapping names the band's place in the file and does not turn round with
            // BAND_RGB; only the table column below does.
            EXPECT_EQ(mapping->value(), band);
            EXPECT_EQ(mapping->kind(), GeospotCustomProperty::PlanarMapping);
            std::unique_ptr<SpotTableLookup> lookup = property<SpotTableLookup>(*plane.frame, SpotTableLookupNameText);
            ASSERT_NE(lookup, nullptr);
            unsigned char table[256];
            lookup->getTable(256, table);
            // With blue first, band 0 takes the third column (entry 1 is 13) and band 2 the first
            // (entry 1 is 11).
            const int column = blueFirst ? 2 - band : band;
            EXPECT_EQ(table[1], 11 + column);
            // The band frame delivers the stored samples.
            EXPECT_EQ(regionRows(*plane.frame, size_t(layout.columns))[1][0], band * 2 + 1);
        }
    }
}

// Three layouts, one or three bands and three sample sizes make 18 cases, each read band by band
// and, for 8 bits, once more as a composite.
TEST_F(GeospotCodecTest, EveryLayoutPlacesItsSamples)
{
    struct Case {
        const char* name;
        SpotLayout layout;
    };
    std::vector<Case> cases;
    for (const char* name : {"BIL", "BIP", "BSQ"})
        for (int bands : {1, 3})
            for (int bits : {8, 16, 32}) {
                SpotLayout l;
                l.layout = name;
                l.bands = bands;
                l.bits = bits;
                l.columns = 7;
                l.rows = 4;
                // Within a layout every gap has a different size, so a reader that leaves one out
                // or takes one for another lands on the wrong sample.
                l.skipBytes = 5;
                if (l.isBsq()) {
                    l.bandGapBytes = 10;
                    l.bandRowPadding = 3;
                } else if (l.isBip()) {
                    l.rowPadding = 2;
                } else {
                    l.recordSkipBytes = 2;
                    l.bandRowPadding = 1;
                    l.rowPadding = 3;
                }
                cases.push_back({name, l});
            }
    for (const Case& c : cases) {
        const SpotLayout& l = c.layout;
        SCOPED_TRACE(std::string(c.name) + " bands " + std::to_string(l.bands) + " bits " + std::to_string(l.bits));
        const SampleFunction sample = pattern(l);
        const std::string image = writeSet("layout", l, sample);
        ASSERT_EQ(detect(image), ImageFormatCodec::Decodable);
        std::unique_ptr<ReadImageFileInterface> file = open(image);
        // Only three 8-bit bands have a composite in front of their band frames. A single 8-bit
        // band has no colour table here, so its one frame is both composite and band.
        const int firstBand = l.bits == 8 && (l.bands == 3) ? 1 : 0;
        for (int band = 0; band < l.bands; ++band) {
            SCOPED_TRACE(band);
            std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(firstBand + band));
            ASSERT_NE(frame, nullptr);
            // Rows are compared without any padding: seven columns of 32-bit samples are 28 bytes.
            const Rows rows = regionRows(*frame, size_t(l.columns * l.sampleBytes()));
            ASSERT_EQ(rows.size(), size_t(l.rows));
            for (int r = 0; r < l.rows; ++r)
                EXPECT_EQ(rows[size_t(r)], bandRow(l, sample, band, r)) << "row " << r;
        }
        if (l.bits == 8) {
            std::unique_ptr<ReadImageFileFrameInterface> composite(file->newFrame(0));
            // Without a colour table the composite holds the stored samples unchanged: one byte
            // per pixel for one band, four for three bands, with band b at byte column * 4 + b.
            const Rows rows = regionRows(*composite, size_t(l.columns) * (l.bands == 3 ? 4 : 1));
            for (int r = 0; r < l.rows; ++r)
                for (int col = 0; col < l.columns; ++col)
                    for (int band = 0; band < l.bands; ++band)
                        EXPECT_EQ(rows[size_t(r)][size_t(col * (l.bands == 3 ? 4 : 1) + band)], sample(band, r, col))
                            << r << "," << col;
        }
    }
}

TEST_F(GeospotCodecTest, ABandGapSeparatesBandSequentialBands)
{
    // Band 1 of row 0 lies at skip bytes + band row bytes x rows + gap.
    SpotLayout l;
    l.layout = "BSQ";
    l.bands = 3;
    l.columns = 4;
    l.rows = 2;
    l.skipBytes = 3;
    l.bandGapBytes = 10;
    // Hundreds give the band, tens the row and units the column; the largest value, 213, still
    // fits a byte.
    const std::string image = writeSet("gap", l, [](int b, int r, int c) { return uint32_t(b * 100 + r * 10 + c); });
    Bytes raw = lumora_test::readBytes(image);
    // Checks the written file first: 3 skipped bytes, 4 * 2 bytes of band 0 and the gap of 10 put
    // band 1 at byte 21. A failure here lies in the test's own file, not in the codec.
    ASSERT_EQ(raw[size_t(3 + 4 * 2 + 10)], 100);
    // Frame 2 is band 1, as frame 0 is the composite.
    Opened band1 = frameOf(image, 2);
    EXPECT_EQ(regionRows(*band1.frame, 4)[0], (Bytes{100, 101, 102, 103}));
}

TEST_F(GeospotCodecTest, SubRegionsAreClampedAndReadFromTheirFirstColumn)
{
    SpotLayout l;
    l.bands = 3;
    l.bits = 16;
    l.columns = 9;
    l.rows = 6;
    l.layout = "BIP";
    const SampleFunction sample = pattern(l);
    // 16-bit samples have no composite, so frame 2 is the third band.
    Opened plane = frameOf(writeSet("region", l, sample), 2);
    std::unique_ptr<SubRegionRowIteratorInterface> rows(
        dynamic_cast<SubRegionRowIteratorInterface*>(plane.frame->newRowIterator()));
    ASSERT_NE(rows, nullptr);
    // The announced size is the layout's total row, wider than the region set later, which is why
    // the rows read below are cut to 4 pixels of 2 bytes.
    EXPECT_EQ(rows->rowBytes(), l.totalRowBytes());
    // Both ends are pulled inside the image: row -5 becomes 0 and column 19 becomes 8.
    rows->setRegionStart(-5, l.columns + 10);
    int row = -1, column = -1;
    rows->getRegionStart(row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, l.columns - 1);
    // Drops the clamped start before a region inside the image is set.
    rows->resetRegion();
    rows->setRegionStart(2, 3);
    rows->setRegionEnd(4, 6);
    // The end row and column belong to the region: rows 2 to 4 are three, columns 3 to 6 are four.
    EXPECT_EQ(rows->numberOfRows(), 3);
    EXPECT_EQ(rows->numberOfColumns(), 4);
    const Rows read = lumora_test::cutRows(lumora_test::readRows(*rows), 4 * 2);
    ASSERT_EQ(read.size(), 3u);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(read[size_t(r)], bandRow(l, sample, 2, 2 + r, 3, 6));

    // The composite frame of three 8-bit bands the same way.
    SpotLayout eight;
    eight.bands = 3;
    eight.columns = 9;
    eight.rows = 6;
    Opened composite = frameOf(writePatternSet("rgb", eight), 0);
    std::unique_ptr<SubRegionRowIteratorInterface> pixels(
        dynamic_cast<SubRegionRowIteratorInterface*>(composite.frame->newRowIterator()));
    EXPECT_EQ(pixels->rowBytes(), 9 * 4);
    pixels->setRegionStart(5, 7);
    // The end is pulled back to row 5 and column 8, leaving one row of two pixels.
    pixels->setRegionEnd(99, 99);
    EXPECT_EQ(pixels->numberOfRows(), 1);
    EXPECT_EQ(pixels->numberOfColumns(), 2);
    const Rows last = lumora_test::readRows(*pixels);
    EXPECT_EQ(last[0][0], patternSample(8, 0, 5, 7));
    // Byte 6 is the third byte of the second pixel, so band 2 at column 8.
    EXPECT_EQ(last[0][6], patternSample(8, 2, 5, 8));
}

TEST_F(GeospotCodecTest, ARowIsCutToTheCallersBufferAndNotReadBeforeFirstRow)
{
    SpotLayout l;
    l.columns = 6;
    Opened frame = frameOf(writePatternSet("cut", l), 0);
    std::unique_ptr<RowIteratorInterface> rows(frame.frame->newRowIterator());
    // Half a row: 3 bytes for six pixels of one byte.
    DataBuffer small(3);
    std::memset(small.data(), 0xEE, 3);
    rows->getRow(small); // before firstRow: nothing is read
    // The filler survives, so a caller that forgets firstRow gets its buffer back unchanged.
    EXPECT_EQ(small.data()[0], 0xEE);
    rows->firstRow();
    rows->getRow(small); // three of the six pixels fit
    EXPECT_EQ(Bytes(small.data(), small.data() + 3), bandRow(l, pattern(l), 0, 0, 0, 2));
    // A buffer without room must be accepted as well; the check is that the call returns.
    DataBuffer none;
    rows->getRow(none);
}

TEST_F(GeospotCodecTest, AFileCutShortAfterDetectionReadsZerosPastItsEnd)
{
    SpotLayout l;
    l.bands = 3;
    l.bits = 16;
    const std::string image = writePatternSet("cut", l);
    // Opened while the image is still whole: a set that is too short when opened has no frames at
    // all, so the cut has to come after this line.
    std::unique_ptr<ReadImageFileInterface> file = open(image);
    Bytes raw = lumora_test::readBytes(image);
    raw.resize(raw.size() / 2);
    lumora_test::writeBytes(image, raw);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    const Rows rows = regionRows(*frame, size_t(l.columns * 2));
    // Row 0 lies in the half that was kept and is read in full; row 2 lies past the new end and
    // comes back as zeros, not as an error.
    EXPECT_EQ(rows[0], bandRow(l, pattern(l), 0, 0));
    EXPECT_EQ(rows[2], Bytes(size_t(l.columns * 2), 0));
}

TEST_F(GeospotCodecTest, PropertiesOfEachFrame)
{
    SpotLayout l;
    l.bits = 16;
    l.bands = 3;
    // Frame 1 is the middle band, since 16-bit samples have no composite.
    Opened plane = frameOf(writePatternSet("props", l, "PIXELTYPE SIGNEDINT\n"), 1);
    std::unique_ptr<FormatCodecPropertySetIterator> set(plane.frame->newPropertySetIterator());
    // The order matters to the steps below: the correlation comes first, the sample format second.
    ASSERT_EQ(set->count(), 2);
    EXPECT_NE(dynamic_cast<SpotPropertySetIterator*>(set.get()), nullptr);
    set->start();
    EXPECT_NE(dynamic_cast<SpotGeoCorrelation*>(set->current()), nullptr);
    set->next();
    const auto* format = dynamic_cast<SpotSampleFormat*>(set->current());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->sampleFormat(), FormatCodecSampleFormatProperty::SignedInteger);
    EXPECT_EQ(utf8(*format->name()), "Spot sample format");
    EXPECT_EQ(format->firstAttribute(), 1);
    // Each lookup hands over an object the caller owns, hence the unique_ptr.
    std::unique_ptr<FormatCodecPropertyInterface> byId(
        plane.frame->getProperty(FormatCodecPropertyInterface::SampleFormatProperty));
    EXPECT_NE(dynamic_cast<SpotSampleFormat*>(byId.get()), nullptr);
    byId.reset(plane.frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_NE(dynamic_cast<SpotGeoCorrelation*>(byId.get()), nullptr);
    byId.reset(plane.frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
    EXPECT_EQ(byId, nullptr);
    // By name: the correlation, not the sample format.
    EXPECT_NE(property<SpotGeoCorrelation>(*plane.frame, SpotCorrelationNameText), nullptr);
    // The sample format is reached by its identifier or through the set, but not by its name.
    EXPECT_EQ(property<SpotSampleFormat>(*plane.frame, SpotSampleFormatNameText), nullptr);
    // 16-bit bands carry no planar mapping.
    EXPECT_EQ(property<SpotPlanarMapping>(*plane.frame, SpotPlanarMappingNameText), nullptr);

    // The composite frame: the correlation alone, also by its literal name.
    SpotLayout eight;
    // One 8-bit band without a table has this frame only, and it carries neither a sample format
    // nor a table lookup.
    Opened composite = frameOf(writePatternSet("eight", eight), 0);
    set.reset(composite.frame->newPropertySetIterator());
    EXPECT_EQ(set->count(), 1);
    std::unique_ptr<FormatCodecPropertyInterface> named(composite.frame->getProperty(utf16Buffer("Spot correlation")));
    EXPECT_NE(dynamic_cast<SpotGeoCorrelation*>(named.get()), nullptr);
    named.reset(composite.frame->getProperty(utf16Buffer("Spot table lookup")));
    EXPECT_EQ(named, nullptr);
    EXPECT_EQ(composite.frame->getProperty(FormatCodecPropertyInterface::SampleFormatProperty), nullptr);

    // The table lookup keeps its own copy of the table.
    unsigned char ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<unsigned char>(255 - i);
    // The source array changes after construction, and the clone must still give 255 for entry 0;
    // were the pointer kept, it would give 7.
    SpotTableLookup lookup(ramp);
    ramp[0] = 7;
    std::unique_ptr<FormatCodecPropertyInterface> copy(lookup.clone());
    unsigned char out[3] = {1, 1, 1};
    // Two entries are asked for, so the third byte keeps its 1.
    dynamic_cast<SpotTableLookup&>(*copy).getTable(2, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 1);
    dynamic_cast<SpotTableLookup&>(*copy).getTable(0, out);
    EXPECT_EQ(copy->identifier(), FormatCodecPropertyInterface::CodecSpecificProperty);
    EXPECT_TRUE(copy->secondFlag());
    SpotPlanarMapping mapping(2);
    std::unique_ptr<FormatCodecPropertyInterface> mappingCopy(mapping.clone());
    EXPECT_EQ(dynamic_cast<SpotPlanarMapping&>(*mappingCopy).value(), 2);
    int minimum = 0, maximum = 0, fallback = 0;
    mapping.getRange(minimum, maximum);
    mapping.getDefault(fallback);
    // The default, -1, lies one below the first band number and is part of the range.
    EXPECT_EQ(minimum, -1);
    EXPECT_EQ(maximum, 2);
    EXPECT_EQ(fallback, -1);
}

TEST_F(GeospotCodecTest, TheCorrelationTakesTheHeadersGeoReferenceAndCoordinateSystem)
{
    struct Case {
        const char* name;
        const char* header;
        const char* text;
        int unit;
    };
    // The text is the datum followed by the system. A UTM projection without its zone counts as an
    // unknown system, while its datum and unit are still reported.
    const Case cases[] = {
        {"utm", "Projection UTM\nZone 33\nDatum WGS84\nMAPUNITS METERS\n", "WGS84 UTM zone 33",
         FormatCodecCorrelation::Metre},
        {"geographic", "Projection GEOGRAPHIC\nDatum NAD83\nMAPUNITS DD\n", "NAD83 Geographic",
         FormatCodecCorrelation::Degree},
        {"state plane", "Projection SPCS\nZone 3101\nDatum NAD27\nMAPUNITS FEET\n", "NAD27 State plane zone 3101",
         FormatCodecCorrelation::Foot},
        {"zone missing", "Projection UTM\nDatum WGS72\nMAPUNITS INCHES\n", "WGS72 Unknown coordinate system",
         FormatCodecCorrelation::Inch},
        {"nothing known", "", "Unknown datum Unknown coordinate system", FormatCodecCorrelation::UnknownUnit},
    };
    SpotLayout l;
    l.rows = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ULXMAP and ULYMAP give the centre of the upper-left pixel, 10 by 5 units in size; the
        // case's own lines are added after them.
        Opened frame = frameOf(
            writePatternSet(c.name, l, std::string("ULXMAP 1000\nULYMAP 2000\nXDIM 10\nYDIM 5\n") + c.header), 0);
        std::unique_ptr<SpotGeoCorrelation> correlation(dynamic_cast<SpotGeoCorrelation*>(
            frame.frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty)));
        ASSERT_NE(correlation, nullptr);
        EXPECT_TRUE(correlation->isValid());
        // True in every case: with nothing known the text says so instead of being absent.
        EXPECT_TRUE(correlation->hasCoordinateSystemText());
        StringBuffer words;
        correlation->getCoordinateSystemText(words);
        EXPECT_EQ(utf8(words), c.text);
        int unit = -1;
        correlation->getUnits(unit);
        EXPECT_EQ(unit, c.unit);
        Point3d position;
        correlation->getPosition(position);
        // The position is the outer lower-left corner. In x it is half a pixel left of the centre,
        // 1000 - 5 = 995; in y it is nine and a half of the ten rows below the first centre, 2000
        // - 47.5 = 1952.5.
        EXPECT_DOUBLE_EQ(position.x, 995);
        EXPECT_DOUBLE_EQ(position.y, 2000 - 9.5 * 5);
        Vector2d size, scale;
        correlation->getPixelSize(size);
        correlation->getScale(scale);
        EXPECT_DOUBLE_EQ(size.x, 10);
        EXPECT_DOUBLE_EQ(size.y, 5);
        EXPECT_DOUBLE_EQ(scale.x, 1);
        EXPECT_EQ(utf8(*correlation->name()), "Spot correlation");
        EXPECT_FALSE(correlation->firstFlag());
        EXPECT_TRUE(correlation->secondFlag());
        EXPECT_EQ(correlation->firstAttribute(), 1);
    }
}

TEST_F(GeospotCodecTest, TheCorrelationNamesItsSideFileAndRecomposesIt)
{
    SpotLayout l;
    l.rows = 10;
    l.columns = 10;
    // World file order: pixel width, two rotation terms, negative pixel height, then the centre of
    // the upper-left pixel at 100, 200.
    fixture("world.blw", text("2\n0\n0\n-2\n100\n200\n"));
    // The rotation comes from this second side file as a sine: 0.5 is 30 degrees, the pi / 6
    // expected below.
    fixture("world.rep", text("PIXEL_ROTATION_SIN 0.5\n"));
    Opened frame = frameOf(writePatternSet("world", l), 0);
    std::unique_ptr<SpotGeoCorrelation> correlation(
        dynamic_cast<SpotGeoCorrelation*>(frame.frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty)));
    ASSERT_NE(correlation, nullptr);
    double rotation = 0;
    correlation->getRotation(rotation);
    EXPECT_NEAR(rotation, kPi / 6, 1e-12);
    Point3d position;
    correlation->getPosition(position);
    // Again the lower-left corner: 100 - 1 = 99, and 200 - 9.5 * 2 = 181.
    EXPECT_DOUBLE_EQ(position.x, 99);
    EXPECT_DOUBLE_EQ(position.y, 181);

    FileSpecifier side;
    correlation->getFileSpecifier(side);
    // Of the files beside the image, the correlation names the world file as its source.
    EXPECT_EQ(pathOf(side), path("world.blw"));
    StringBuffer name, extension;
    correlation->getFileName(name);
    correlation->getExtension(extension);
    EXPECT_EQ(utf8(name), "world");
    EXPECT_EQ(utf8(extension), ".blw");
    FileSpecifier directory;
    correlation->getDirectory(directory);
    EXPECT_EQ(pathOf(directory), folder() + "/");

    std::unique_ptr<SpotGeoCorrelation> copy(correlation->clone());
    // Each setter takes only its own part of the path: the file name drops "/somewhere/", the
    // directory drops "file.x", and the extension stays .blw, which gives
    // "/other/folder/renamed.blw".
    copy->setFileName(utf16Buffer("/somewhere/renamed"));
    copy->setDirectory(fileSpec("/other/folder/file.x"));
    copy->getFileSpecifier(side);
    EXPECT_EQ(pathOf(side), "/other/folder/renamed.blw");
    // Neither call creates the renamed file.
    copy->read();
    copy->write();
    EXPECT_FALSE(lumora_test::fileExists("/other/folder/renamed.blw"));
    correlation->getFileSpecifier(side);
    EXPECT_EQ(pathOf(side), path("world.blw")); // the original keeps its own
    // The clone made through the base interface has to carry the side file too, not only the one
    // made through the class itself.
    Imbra::FormatCodecExternalCorrelationInterface& external = *correlation;
    std::unique_ptr<FormatCodecExternalCorrelationInterface> externalCopy(external.clone());
    externalCopy->getFileSpecifier(side);
    EXPECT_EQ(pathOf(side), path("world.blw"));
}

TEST_F(GeospotCodecTest, DamagedSetsAreReadOrRefusedCleanly)
{
    SpotLayout l;
    l.bands = 3;
    l.columns = 5;
    l.rows = 3;
    const std::string image = writePatternSet("damaged", l);
    // Kept in memory, because the loop overwrites the header file in every round.
    const std::string header = lumora_test::readText(path("damaged.hdr"));
    // Every prefix of the header, with the image as it is.
    for (size_t length = 0; length <= header.size(); ++length) {
        fixture("damaged.hdr", text(header.substr(0, length)));
        lumora_test::readOrRefuse(codec_, image, "header of " + std::to_string(length) + " bytes");
    }
    // Every prefix of the image, with the header as it is.
    fixture("damaged.hdr", text(header));
    // Read before the loop for the same reason: each round replaces the image on disk.
    const Bytes raw = lumora_test::readBytes(image);
    for (size_t length = 0; length <= raw.size(); ++length) {
        fixture("damaged.bil", Bytes(raw.begin(), raw.begin() + long(length)));
        const int answer = lumora_test::readOrRefuse(codec_, image, "image of " + std::to_string(length) + " bytes");
        // Only the complete image is accepted; one byte less is already refused, so no frame is
        // offered that the file cannot fill.
        EXPECT_EQ(answer, length == raw.size() ? ImageFormatCodec::Decodable : ImageFormatCodec::NotThisFormat);
    }
}
