// The MrSID image reader and its stage manager on files of the test-side
// writers: the file head's generations, one image or a mosaic of several
// (placed by their geo coordinates, later over earlier, uncovered places the
// background pixel or 0), the large-file switch of the memory mode, and the
// statuses of files the readers refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/wavelet/mrsid/MG3SingleImageReader.h"
#include "codecs/wavelet/mrsid/MrSIDGeneration.h"
#include "codecs/wavelet/mrsid/MrSIDImageReader.h"
#include "codecs/wavelet/mrsid/MrSIDImageStageManager.h"
#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "platform/sidkit/KitOMemStream.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/KitStatusData.h"
#include "tests/codecs/wavelet/mrsid/MrSIDFixtures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

using namespace Sidkit;
using namespace mrsidtest;

namespace {

using Bytes = mg3writer::Bytes;

// Copies the bytes into a stream of its own and leaves it unopened: readers take it as it is,
// while the probe by stream below is given one that was opened first.
KitOMemStream memory(const Bytes& bytes)
{
    return KitOMemStream(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// A reader on the bytes (status in status); the stream lives as long as it.
struct OpenedReader {
    // The status replaces the -1 the member starts with, so a test sees what the reader returned.
    // A failure is not asserted here, because several tests expect one.
    explicit OpenedReader(const Bytes& bytes, int memoryMode = 1, int option = 3)
        : stream(memory(bytes)), reader(MrSIDImageReader::create())
    {
        status = reader->initializeFromStream(stream, nullptr, memoryMode, option);
    }
    // Declared ahead of the reader on purpose: members are built in this order and destroyed in
    // reverse, so the reader is gone before the stream it was given.
    KitOMemStream stream;
    KitReference<MrSIDImageReader> reader;
    int status = -1;
};

// Samples of one band (8-bit) of a band-interleaved scene cut to a rectangle.
Bytes cut(const Bytes& samples, uint32_t width, const mg3encoder::PixelRect& rect)
{
    Bytes out;
    // The rectangle's edges are inclusive, hence the + 1 on the end iterator. With a width of 128
    // and the rectangle x 64 to 127, row 0 takes samples 64 to 127 and row 1 takes 192 to 255. One
    // sample is one byte here, so this does not fit RGB or 16-bit scenes.
    for (int64_t y = rect.y0; y <= rect.y1; ++y)
        out.insert(out.end(), samples.begin() + long(y * width + rect.x0),
                   samples.begin() + long(y * width + rect.x1 + 1));
    return out;
}

// Gives the expected samples of an MG2 tile by decoding the file alone, with no mosaic in between.
// The expectations do not stop the helper, so a failed open still goes on to the read.
Bytes mg2Decoded(const mg2writer::Mg2File& file, int level)
{
    KitOMemStream stream = memory(file.bytes);
    KitReference<MG2ImageReader> reader(MG2ImageReader::create());
    EXPECT_EQ(reader->openStream(stream, nullptr, 1, 3), 0);
    int status = -1;
    Bytes samples = readScene(*reader, wholeAt(*reader, level), level, status);
    EXPECT_EQ(status, 0);
    return samples;
}

TEST(MrSIDImageReaderTest, TheFileHeadTellsTheGenerations)
{
    const mg2writer::Mg2File mg2 = mg2Fixture(40, 30, mg2writer::ColourModel::Gray);
    const Bytes mg3 = mg3Fixture(Mg3Request()).file;
    Bytes version2 = mg2.bytes, version0 = mg2.bytes, version4 = mg3, otherMagic = mg3;
    // Byte 4 holds the major version in both generations, so changing that single byte is enough
    // to make the neighbouring versions out of valid files.
    version2[4] = 2;
    version0[4] = 0;
    version4[4] = 4;
    otherMagic[0] = 'M';
    // The reader and the probe are checked apart because they can disagree: version byte 2 is
    // still told as generation 2, yet the reader refuses the file with 8105. For the other refused
    // heads both return 50607 and the generation is 0. The five-byte case does include the version
    // byte, so a head that stops right after it is not enough.
    const struct {
        const char* name;
        Bytes bytes;
        int status;
        int generation;
    } cases[] = {
        {"MG2 1.1", mg2.bytes, 0, 2},
        {"MG2 version byte 2", version2, 8105, 2},
        {"MG3", mg3, 0, 3},
        {"version byte 0", version0, 50607, 0},
        {"version byte 4", version4, 50607, 0},
        {"five bytes", Bytes(mg2.bytes.begin(), mg2.bytes.begin() + 5), 50607, 0},
        {"another magic", otherMagic, 50607, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedReader opened(c.bytes);
        EXPECT_EQ(opened.status, c.status);
        // The probe gets a fresh stream, so its result does not depend on where the reader above
        // left its own.
        KitOMemStream stream = memory(c.bytes);
        stream.open();
        // Starting at -1 shows that the probe writes the generation even when it fails, as the
        // refused cases expect 0.
        int generation = -1;
        EXPECT_EQ(probeMrSIDGeneration(stream, generation), c.generation ? 0 : 50607);
        EXPECT_EQ(generation, c.generation);
    }
    OpenedReader opened(mg2.bytes);
    ASSERT_NE(opened.reader->mg2ImageReader(), nullptr);
    // The nines make sure that the two trailing zeros are written by the call and not left over.
    uint8_t version[4] = {9, 9, 9, 9};
    opened.reader->versionBytes(version[0], version[1], version[2], version[3]);
    EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
    // An MG2 file has a stage manager like any other, but no MG3 container behind it, so callers
    // must expect null here.
    EXPECT_EQ(opened.reader->stageManager()->container(), nullptr);
}

TEST(MrSIDImageReaderTest, AMissingFileIsRecordedInTheStatusData)
{
    lumora_test::ScratchFolder folder;
    const std::string path = folder.path("absent.sid");
    // The status data is reached through static calls and outlasts a single reader, so it is
    // emptied first; otherwise a record left by earlier work could satisfy the checks below.
    KitStatusData::clear();
    KitReference<MrSIDImageReader> reader(MrSIDImageReader::create());
    EXPECT_EQ(reader->initializeFromFile(path, false, 1, 3), 50613);
    EXPECT_EQ(KitStatusData::lastStatus(), 50613);
    EXPECT_EQ(KitStatusData::lastDetail(), path);
    int generation = -1;
    // By path, the probe does not tell a missing file from an unknown head: both are 50607, while
    // the reader reports 50613 for the missing one.
    EXPECT_EQ(probeMrSIDGeneration(path, generation), 50607);
}

TEST(MrSIDImageReaderTest, OneImageIsTheSourceAndSeveralMakeAMosaic)
{
    OpenedReader single(mg3Fixture(Mg3Request()).file);
    ASSERT_EQ(single.status, 0);
    // The single-image reader and the mosaic filter exclude each other: one is null whenever the
    // other is the source, here and in the mosaic below.
    EXPECT_NE(single.reader->mg3SingleImageReader(), nullptr);
    EXPECT_EQ(single.reader->mosaicFilter(), nullptr);
    EXPECT_EQ(single.reader->resolutionLevels(), 2);
    EXPECT_EQ(single.reader->stripHeight(), 64u);
    uint8_t version[4] = {};
    single.reader->versionBytes(version[0], version[1], version[2], version[3]);
    EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{3, 0, 26, 't'}));

    const MosaicFixture fixture = mosaicFixture();
    OpenedReader mosaic(fixture.file);
    ASSERT_EQ(mosaic.status, 0);
    ASSERT_NE(mosaic.reader->mosaicFilter(), nullptr);
    EXPECT_EQ(mosaic.reader->mg3SingleImageReader(), nullptr);
    EXPECT_EQ(mosaic.reader->mosaicFilter()->numberOfStages(), 4u);
    MrSIDImageStageManager& manager = *mosaic.reader->stageManager();
    ASSERT_EQ(manager.numberOfImages(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(manager.entry(i)->kind, i < 3 ? MrSIDImageEntry::MG3Image : MrSIDImageEntry::MG2Image);
        // Looks up an image id, not a position. The fixture numbers its images 0 to 3 in the order
        // it writes them, so the two agree here.
        EXPECT_EQ(manager.indexOfImage(i), int(i));
    }
    EXPECT_TRUE(manager.hasMG2Images() && manager.hasMG3Images());
    // Index 4 is the first past the end and gives null, while an id that no image has gives -1.
    EXPECT_EQ(manager.entry(4), nullptr);
    EXPECT_EQ(manager.indexOfImage(9), -1);
    // Images 0 to 2 are made with the same level count, so entry 0 stands for the MG3 tiles and
    // entry 3 for the MG2 one. The mosaic offers the larger of the two counts.
    const uint8_t deepest = std::max<uint8_t>(manager.entry(0)->levels, manager.entry(3)->levels);
    EXPECT_EQ(mosaic.reader->resolutionLevels(), deepest);
    // A non-null start value, never dereferenced, shows that a failing createStage sets the
    // caller's pointer to null.
    KitImageStage* stage = reinterpret_cast<KitImageStage*>(1);
    EXPECT_EQ(manager.createStage(4, stage), 3);
    EXPECT_EQ(stage, nullptr);
}

// The mosaic shows each tile at its geo position: the MG3 tiles exactly, the
// MG2 tile as its own reader decodes it, at full size and at half size.
TEST(MrSIDImageReaderTest, TheMosaicPlacesEveryImageByItsGeoCoordinates)
{
    const MosaicFixture fixture = mosaicFixture();
    OpenedReader opened(fixture.file);
    ASSERT_EQ(opened.status, 0);
    MrSIDImageReader& reader = *opened.reader;
    // With the default tiles of 64 x 48 the mosaic is 128 x 96 pixels.
    const uint32_t width = 2 * fixture.tileWidth, height = 2 * fixture.tileHeight;
    EXPECT_EQ(reader.width(), width);
    EXPECT_EQ(reader.height(), height);
    EXPECT_EQ(reader.pixelProps().colorSpace(), KitColorSpaceGrayscale);
    EXPECT_FALSE(reader.geoCoord().isImplicitDefault());
    EXPECT_DOUBLE_EQ(reader.geoCoord().x(), MosaicFixture::OriginX);
    EXPECT_DOUBLE_EQ(reader.geoCoord().y(), MosaicFixture::OriginY);
    EXPECT_DOUBLE_EQ(reader.geoCoord().xResolution(), MosaicFixture::Resolution);
    // Negative because rows go south: the map's y falls as the row number grows.
    EXPECT_DOUBLE_EQ(reader.geoCoord().yResolution(), -MosaicFixture::Resolution);

    // Column and row of the tiles in image id order. Index 3 has to stay the MG2 tile, since the
    // expected samples below are chosen by tile < 3.
    const int cells[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        int status = -1;
        const mg3encoder::PixelRect whole = wholeAt(reader, level);
        const Bytes samples = readScene(reader, whole, level, status);
        ASSERT_EQ(status, 0);
        // Both tile sides are even, so half size is exact: 64 x 48 becomes 32 x 24 and the tiles
        // still meet without a shared pixel.
        const uint32_t tileWidth = fixture.tileWidth >> level, tileHeight = fixture.tileHeight >> level;
        for (int tile = 0; tile < 4; ++tile) {
            // Inclusive edges, as cut() wants them. Tile 3 covers x 64 to 127 and y 48 to 95 at
            // level 0, and x 32 to 63 and y 24 to 47 at level 1.
            const mg3encoder::PixelRect rect{cells[tile][0] * tileWidth, cells[tile][1] * tileHeight,
                                             (cells[tile][0] + 1) * tileWidth - 1,
                                             (cells[tile][1] + 1) * tileHeight - 1};
            // MG3 tiles are compared with the samples the encoder recorded for this level, the MG2
            // tile with a separate decode at the same level.
            const Bytes expected =
                tile < 3 ? mg3encoder::interleavedSamples(fixture.mg3Images[size_t(tile)].expected[size_t(level)],
                                                          mg3encoder::SampleType::U8,
                                                          mg3encoder::PixelRect{0, 0, tileWidth - 1, tileHeight - 1})
                         : mg2Decoded(fixture.mg2Image, level);
            EXPECT_EQ(cut(samples, uint32_t(whole.width()), rect), expected) << "tile " << tile;
        }
    }
}

TEST(MrSIDImageReaderTest, PlacesNoImageCoversShowTheBackgroundAndLaterImagesLieOverEarlierOnes)
{
    const uint32_t w = 48, h = 40;
    for (bool withBackground : {false, true}) {
        SCOPED_TRACE(withBackground ? "background 77" : "no background");
        mg3writer::Mg3ContainerWriter writer;
        std::vector<mg3encoder::EncodedImage> images;
        // Images 1 and 2 lie at the same place, so only one of them can be seen there.
        const Placement places[3] = {{0, 0, 1}, {double(w), 0, 1}, {double(w), 0, 1}};
        for (uint32_t id = 0; id < 3; ++id) {
            Mg3Request request;
            request.width = w;
            request.height = h;
            request.imageId = id;
            // Different seeds give the overlapping images different patterns; with equal ones the
            // check for the later image could not tell which of them was shown.
            request.seed = id + 7;
            request.geoRecord = places[id];
            // Only the first image carries the background value, and the mosaic is expected to use
            // it for the whole picture.
            if (id == 0 && withBackground)
                request.metadata =
                    mg3writer::MrsidMetadataWriter().u8("IMAGE::DEFAULT_DATA_VALUE", {77}).endOfMetadata();
            images.push_back(addMg3Image(writer, request));
        }
        // A fourth image below the first, leaving the lower right uncovered.
        Mg3Request low;
        low.width = w;
        low.height = h;
        low.imageId = 3;
        // A map y of -40 lies south of the first image, which at resolution 1 puts this one at row
        // 40. The picture becomes 96 x 80, with nothing over its lower right quarter.
        low.geoRecord = Placement{0, -double(h), 1};
        images.push_back(addMg3Image(writer, low));
        OpenedReader opened(writer.bytes());
        ASSERT_EQ(opened.status, 0);
        ASSERT_EQ(opened.reader->width(), 2 * w);
        ASSERT_EQ(opened.reader->height(), 2 * h);
        int status = -1;
        const Bytes samples = readScene(*opened.reader, wholeAt(*opened.reader, 0), 0, status);
        ASSERT_EQ(status, 0);
        // The source samples themselves are the expected ones, because these MG3 images are
        // lossless and read at full size.
        const auto tile = [&](size_t image) {
            return mg3encoder::interleavedSamples(images[image].source.bands, mg3encoder::SampleType::U8,
                                                  mg3encoder::PixelRect{0, 0, w - 1, h - 1});
        };
        EXPECT_EQ(cut(samples, 2 * w, {0, 0, w - 1, h - 1}), tile(0));
        // Image 2 is expected and image 1 is not, as the later image lies on top.
        EXPECT_EQ(cut(samples, 2 * w, {w, 0, 2 * w - 1, h - 1}), tile(2));
        EXPECT_EQ(cut(samples, 2 * w, {0, h, w - 1, 2 * h - 1}), tile(3));
        // The uncovered quarter has 48 x 40 = 1920 one-byte samples, all 77 when the metadata
        // names that value and 0 when it names none.
        EXPECT_EQ(cut(samples, 2 * w, {w, h, 2 * w - 1, 2 * h - 1}), Bytes(size_t(w) * h, withBackground ? 77 : 0));
    }
}

TEST(MrSIDImageReaderTest, MosaicsOfImagesThatCannotShareAPictureAreRefused)
{
    struct Tile {
        Placement place;
        uint16_t bands;
    };
    // The tiles in a case differ in one respect besides their place, so the status can be put down
    // to it. In the last case the second tile starts at pixel 2147483600 and is 64 wide, which
    // makes the mosaic 2147483664 pixels wide, past the 31-bit limit of 2147483647.
    const struct {
        const char* name;
        std::vector<Tile> tiles;
        int status;
    } cases[] = {
        {"different resolutions", {{{0, 0, 1}, 1}, {{64, 0, 2}, 1}}, 50406},
        {"different pixel layouts", {{{0, 0, 1}, 1}, {{64, 0, 1}, 3}}, 50404},
        {"a mosaic past 31 bits", {{{0, 0, 1}, 1}, {{2147483600.0, 0, 1}, 1}}, 50405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mg3writer::Mg3ContainerWriter writer;
        for (size_t i = 0; i < c.tiles.size(); ++i) {
            Mg3Request request;
            request.width = 64;
            request.height = 40;
            request.bands = c.tiles[i].bands;
            request.imageId = uint32_t(i);
            request.geoRecord = c.tiles[i].place;
            addMg3Image(writer, request);
        }
        // The temporary reader lives until the end of the full expression, so its status is still
        // there to compare.
        EXPECT_EQ(OpenedReader(writer.bytes()).status, c.status);
    }
}

// An image whose estimate is as given: five bands (so that every byte count
// can be reached) and a declared plane data size found by bisection.
Bytes estimatedImage(uint64_t estimate)
{
    // Only the declared size changes between calls. It stands in the planeset's description, so
    // large estimates are reached without building that much plane data.
    const auto container = [](uint64_t planeDataSize) {
        mg3writer::Mg3ContainerWriter writer;
        mg3writer::ImageDescription description = mg3writer::ImageDescription::of(64, 64, 5, 2);
        mg3writer::Planeset planeset;
        planeset.planeDataSize = planeDataSize;
        writer.image(0, description, planeset);
        return writer.bytes();
    };
    const auto estimateOf = [&](uint64_t planeDataSize) {
        MG3FileSimpleContainer opened(std::make_unique<KitOMemStream>(memory(container(planeDataSize))), 0);
        uint64_t bytes = 0;
        EXPECT_EQ(opened.open(), 0);
        EXPECT_EQ(opened.memoryEstimate(0, bytes), 0);
        return bytes;
    };
    // Finds the smallest declared size whose estimate reaches the target, which relies on the
    // estimate never falling as the size grows. Sizes below low are known to fall short. For a
    // target near 256 MiB the range starts at about 2^29, so some 29 containers are written and
    // opened.
    uint64_t low = 0, high = estimate * 2;
    while (low < high) {
        const uint64_t middle = (low + high) / 2;
        if (estimateOf(middle) < estimate)
            low = middle + 1;
        else
            high = middle;
    }
    // The search alone proves only "at least": the estimate could step over the target, or the
    // starting upper bound could be too small. Either would spoil the one-byte difference the test
    // below depends on.
    EXPECT_EQ(estimateOf(low), estimate);
    return container(low);
}

TEST(MrSIDImageReaderTest, ContainersNeedingMoreThan256MiBSwitchToMemoryMode2)
{
    // The limit is 256 x 1024 x 1024 = 268435456 bytes. Exactly that much keeps mode 1 and one
    // byte more turns it into 2, while a requested mode 3 stays as it is above the limit too.
    const struct {
        uint64_t estimate;
        int memoryMode, expected;
    } cases[] = {
        {268435456, 1, 1},
        {268435457, 1, 2},
        {268435457, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.estimate) + " bytes, mode " + std::to_string(c.memoryMode));
        const Bytes file = estimatedImage(c.estimate);
        KitOMemStream stream = memory(file);
        KitReference<MrSIDImageStageManager> manager(MrSIDImageStageManager::create());
        ASSERT_EQ(manager->openStream(stream, c.memoryMode, 3), 0);
        EXPECT_EQ(manager->memoryMode(), c.expected);
        MG3SingleImageReader* reader = nullptr;
        ASSERT_EQ(manager->createMG3Reader(0, reader), 0);
        // Takes charge of the raw pointer as is done with the result of create(). Being declared
        // after the manager, it is let go first.
        KitReference<MG3SingleImageReader> held(reader);
        // The reader has to get the manager's mode after the switch, not the one the caller asked
        // for.
        EXPECT_EQ(reader->memoryMode(), c.expected);
    }
}

// Readers made by the manager keep reading after the manager is released.
TEST(MrSIDImageReaderTest, StagesOutliveTheirManager)
{
    const Mg3Fixture fixture = mg3Fixture(Mg3Request());
    // Kept outside the inner block because the stage goes on reading from it once the manager is
    // gone.
    KitOMemStream stream = memory(fixture.file);
    KitImageStage* stage = nullptr;
    {
        // This reference ends with the block, so the scene below is read with only the stage still
        // held.
        KitReference<MrSIDImageStageManager> manager(MrSIDImageStageManager::create());
        ASSERT_EQ(manager->openStream(stream, 1, 3), 0);
        ASSERT_EQ(manager->createStage(0, stage), 0);
    }
    // Declared after the stream, so the stage is released while the stream still exists.
    KitReference<KitImageStage> held(stage);
    int status = -1;
    const Bytes samples = readScene(*stage, wholeAt(*stage, 0), 0, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(samples, mg3encoder::interleavedSamples(fixture.image.source.bands, mg3encoder::SampleType::U8,
                                                      wholeAt(*stage, 0)));
}

TEST(MrSIDImageReaderTest, AWorldFileReplacesTheGeoReferenceWhenAsked)
{
    lumora_test::ScratchFolder folder;
    Mg3Request request;
    request.geoRecord = Placement{10, 20, 1};
    const std::string path = folder.path("image.sid");
    lumora_test::writeBytes(path, mg3Fixture(request).file);
    // The world file has the image's base name and lies beside it. Its six lines are the pixel
    // width, two rotation terms, the negative pixel height, and the x and y of the upper-left
    // pixel's centre.
    lumora_test::writeText(folder.path("image.sdw"), "0.5\n0\n0\n-0.5\n300.25\n400.25\n");
    // The world file is present in both passes; without the flag the geo record must still win,
    // with x 10 and a y resolution of -1.
    for (bool useWorldFile : {false, true}) {
        KitReference<MrSIDImageReader> reader(MrSIDImageReader::create());
        ASSERT_EQ(reader->initializeFromFile(path, useWorldFile, 1, 3), 0);
        EXPECT_DOUBLE_EQ(reader->geoCoord().x(), useWorldFile ? 300.25 : 10);
        EXPECT_DOUBLE_EQ(reader->geoCoord().yResolution(), useWorldFile ? -0.5 : -1);
    }
}

} // namespace
