// The MG2 image reader over files of the test-side writer: what it tells the
// kit (size, pixel, levels, magnifications, version, metadata, geo-reference,
// special pixels), scenes read through the kit at every magnification,
// crops, dither from the metadata, files and world files, memory modes, and
// an MG2 image inside an MG3 container.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "codecs/wavelet/mrsid/MrSIDWorldFile.h"
#include "codecs/wavelet/mrsid/mg2/MG2ImageReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/KitStatusData.h"
#include "tests/codecs/wavelet/mg3writer/Mg3ContainerWriter.h"
#include "tests/codecs/wavelet/mg3writer/MrsidMetadataWriter.h"
#include "tests/codecs/wavelet/mrsid/MG2TestSupport.h"

using namespace Sidkit;
using namespace mg2writer;
using mg2test::Decoded;
using mg2test::LoadedDatabase;

namespace {

using Reader = KitReference<MG2ImageReader>;

// Opens the stream in the constructor and keeps the result instead of asserting it, so a test can
// expect a refusal as well as a good open, even on a temporary. A status of -1 means the open has
// not run.
struct OpenedReader {
    explicit OpenedReader(const Bytes& bytes, int memoryMode = 1, int option = 3) : reader(MG2ImageReader::create())
    {
        status = reader->openStream(mg2test::memoryStream(bytes), nullptr, memoryMode, option);
    }
    Reader reader;
    int status = -1;
};

// A scene read through the kit into 8-bit samples.
std::vector<double> readScene(MG2ImageReader& reader, const KitScene& scene, int& status)
{
    int64_t x0, y0, x1, y1;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
    // macros, which return nothing on failure.
    EXPECT_TRUE(scene.pixelRect(x0, y0, x1, y1));
    // The corners are inclusive, hence the + 1: columns 0 to 49 make a buffer 50 wide.
    KitSceneBuffer buffer(reader.pixelProps(), uint32_t(x1 - x0 + 1), uint32_t(y1 - y0 + 1));
    // The samples are returned whether or not the read succeeds, so a caller must look at status
    // before it relies on them.
    status = reader.read(scene, buffer);
    return mg2test::interleavedSamples(buffer, buffer.columns(), buffer.rows());
}

// Qualified so that KitImage's own metadata() is called, whatever MG2ImageReader declares under
// the same name.
const KitMetadataDatabase& metadataOf(const MG2ImageReader& reader) { return reader.KitImage::metadata(); }

// Owns a fresh folder for the life of a test and removes it with its contents. If the folder
// cannot be made, path() stays empty, which the test must check before it writes files there.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a
        // writable string and not a constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "mg2-reader-XXXXXX").string();
        if (::mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        // With an error_code, remove_all reports a file system failure there instead of throwing,
        // which would end the program if it left a destructor.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(MG2ImageReader, DescribesTheImage)
{
    WriterOptions options;
    options.levels = 3;
    options.version = {1, 0, 7};
    const Mg2File file = writeMg2(mg2test::picture(50, 36, ColourModel::RGB), options);
    OpenedReader opened(file.bytes);
    ASSERT_EQ(opened.status, 0);
    MG2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.width(), 50u);
    EXPECT_EQ(reader.height(), 36u);
    EXPECT_EQ(reader.pixelProps(), KitPixel(KitColorSpaceRGB, 3, KitDataTypeUint8));
    EXPECT_EQ(reader.resolutionLevels(), 3);
    // The smallest magnification follows from the levels: three halvings give 2^-3 = 0.125. The
    // largest, 1048576, is 2^20 and lies far beyond the stored levels.
    EXPECT_EQ(reader.minMagnification(), 0.125);
    EXPECT_EQ(reader.maxMagnification(), 1048576.0);
    // Filled with 9 so that a byte the reader fails to set shows up. The file gives three version
    // numbers, and the fourth byte must come back as 0.
    uint8_t version[4] = {9, 9, 9, 9};
    reader.versionBytes(version[0], version[1], version[2], version[3]);
    EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{1, 0, 7, 0}));
    EXPECT_TRUE(reader.dithered());
    EXPECT_EQ(reader.sizeOnDisk(), int64_t(file.bytes.size()));
    EXPECT_EQ(metadataOf(reader).count(), 0u) << "no FF D0 section, no metadata; a memory stream has no name";
    EXPECT_TRUE(reader.geoCoord().isImplicitDefault());
    uint32_t width = 0, height = 0;
    // A side that does not divide evenly keeps its partial pixel: 50 / 4 = 12.5 gives 13, while 36
    // / 4 = 9 is exact.
    EXPECT_EQ(reader.dimensionsAtMagnification(0.25, width, height), 0);
    EXPECT_EQ(width, 13u);
    EXPECT_EQ(height, 9u);
    // log2(1 / 0.3) is about 1.74, nearest to 2, so the size is the one of magnification 0.25.
    EXPECT_EQ(reader.dimensionsAtMagnification(0.3, width, height), 0) << "rounded to level 2";
    EXPECT_EQ(width, 13u);
    EXPECT_EQ(reader.dimensionsAtMagnification(4, width, height), 0);
    EXPECT_EQ(width, 200u);
    // 0.0625 is 2^-4, one level below the last of the three, and is refused rather than clamped.
    EXPECT_EQ(reader.dimensionsAtMagnification(0.0625, width, height), KitStatusMagnificationOutOfRange);
}

TEST(MG2ImageReader, BandCountsWithoutAKitPixelAreRefused)
{
    WriterOptions options;
    options.levels = 1;
    // With these subbands left out, the file holds no coefficients of theirs that a changed band
    // count could contradict.
    options.absentSubbands = {0, 1, 2, 3};
    Bytes bytes = writeMg2(mg2test::picture(8, 8, ColourModel::Gray), options).bytes;
    for (uint8_t bands : {2, 5}) {
        // The band count is patched straight into the header at byte 10, so a count the kit has no
        // pixel for reaches the reader.
        bytes[10] = bands;
        EXPECT_EQ(OpenedReader(bytes).status, MrSIDReaderStatusUnsupportedColorSpace) << int(bands) << " bands";
    }
    // The same patch with a usable count opens, which shows that the refusals above come from the
    // count and not from altering the file.
    bytes[10] = 4;
    EXPECT_EQ(OpenedReader(bytes).status, 0);
}

// Scenes read through the kit, at every magnification and in strips of the
// reader's height, have the pixels the decoder gives the same rectangle.
TEST(MG2ImageReader, ScenesAtEveryMagnification)
{
    WriterOptions options;
    options.levels = 3;
    options.tiling = Tiling{16, 16, 8, 8};
    const Mg2File file = writeMg2(mg2test::picture(90, 70, ColourModel::Gray), options);
    OpenedReader opened(file.bytes);
    ASSERT_EQ(opened.status, 0);
    // Seven rows divide neither the 8-row code-blocks nor the 16-row blocks, so strips end inside
    // them and decoding must carry on across the cut. The reference below uses strips of 64
    // instead.
    opened.reader->setStripHeight(7);
    LoadedDatabase loaded(file);
    // Negative levels magnify: level -2 is magnification 4, level 0 is 1 and level 3 is 0.125.
    for (int level = -2; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const double magnification = std::ldexp(1.0, -level);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(opened.reader->dimensionsAtMagnification(magnification, width, height), 0);
        // The whole image, then a part that touches no edge. At level 0 the size is 90 x 70, so
        // the part runs from column 30 to 88 and row 1 to 35, which is 59 x 35 pixels.
        for (const MG2Rect& rect :
             {MG2Rect{0, 0, width - 1, height - 1}, MG2Rect{width / 3, 1, width - 2, height / 2}}) {
            int status = -1;
            const std::vector<double> samples = readScene(
                *opened.reader,
                KitScene(double(rect.x0), double(rect.y0), double(rect.width()), double(rect.height()), magnification),
                status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(samples, mg2test::decode(loaded.database, rect, level, 64, KitDataTypeUint8).samples);
        }
    }
    int status = -1;
    // Columns 80 to 99 run past the last column, 89. The scene is refused as a whole, not cut to
    // the image.
    readScene(*opened.reader, KitScene(80, 0, 20, 5, 1), status);
    EXPECT_EQ(status, KitStatusSceneOutsideImage);
}

// A cropped file presents its crop, with the file's levels less the crop's,
// and its scenes are the crop's cut of the image at level + crop level.
TEST(MG2ImageReader, CroppedFilesPresentTheirCrop)
{
    WriterOptions options;
    options.levels = 3;
    // The corners are inclusive and count pixels of level 1, where the 100 x 70 image is 50 x 35.
    // The crop is 39 - 10 + 1 = 30 wide and 29 - 5 + 1 = 25 high, and 3 - 1 = 2 levels remain
    // below it.
    options.crop = Crop{10, 5, 39, 29, 1};
    const Mg2File file = writeMg2(mg2test::picture(100, 70, ColourModel::RGB), options);
    OpenedReader opened(file.bytes);
    ASSERT_EQ(opened.status, 0);
    MG2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.width(), 30u);
    EXPECT_EQ(reader.height(), 25u);
    EXPECT_EQ(reader.resolutionLevels(), 2);
    EXPECT_EQ(reader.minMagnification(), 0.25);
    LoadedDatabase loaded(file);
    for (int level = 0; level <= 2; ++level) {
        const double magnification = std::ldexp(1.0, -level);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(reader.dimensionsAtMagnification(magnification, width, height), 0);
        // The reader's scenes start at 0, 0 of the crop, but the decoder works in coordinates of
        // the uncropped image. This rectangle translates between them, and the crop's own level is
        // added as level + 1 in the comparison.
        const Rect presented = file.presented(level);
        EXPECT_EQ(width, uint32_t(presented.width()));
        int status = -1;
        const std::vector<double> samples = readScene(reader, KitScene(0, 0, width, height, magnification), status);
        ASSERT_EQ(status, 0);
        const MG2Rect rect{presented.x0, presented.y0, presented.x1, presented.y1};
        EXPECT_EQ(samples, mg2test::decode(loaded.database, rect, level + 1, 64, KitDataTypeUint8).samples)
            << "level " << level;
    }
}

TEST(MG2ImageReader, MetadataDitherAndSpecialPixels)
{
    WriterOptions options;
    options.levels = 2;
    options.dither = false;
    options.metadataRecords = [](mg3writer::MrsidMetadataWriter& w) {
        mg3writer::GeoCoordinates geo;
        geo.originX = 1000.5;
        geo.originY = 2000.5;
        geo.resolutionX = 2;
        // Negative because y falls as the rows go down the image.
        geo.resolutionY = -2;
        w.geoCoordinates(geo);
        w.projectedEpsg(32631);
        // The two special values differ so that a mix-up between them shows in the checks below.
        w.u8("IMAGE::NO_DATA_VALUE", {7});
        w.u8("IMAGE::TRANSPARENT_DATA_VALUE", {9});
        w.text("IMAGE::DESCRIPTION", {"a test image"});
    };
    const Mg2File file = writeMg2(mg2test::picture(40, 32, ColourModel::Gray), options);
    OpenedReader opened(file.bytes);
    ASSERT_EQ(opened.status, 0);
    MG2ImageReader& reader = *opened.reader;
    EXPECT_FALSE(reader.dithered()) << "IMAGE::NO_DITHER";
    EXPECT_TRUE(metadataOf(reader).has("IMAGE::DESCRIPTION"));
    // The projection is written as the number 32631 and comes back as the text "EPSG:32631".
    EXPECT_EQ(reader.geoCoord(), KitGeoCoord(1000.5, 2000.5, 2, -2, 0, 0, "EPSG:32631"));
    ASSERT_NE(reader.backgroundPixel(), nullptr) << "an 8-bit image takes its no-data value as background";
    EXPECT_EQ(reader.backgroundPixel()->sample(0).value(), 7);
    // The names cross over here: the transparent value, 9, becomes the no-data pixel, while the
    // no-data value, 7, has become the background.
    ASSERT_NE(reader.noDataPixel(), nullptr);
    EXPECT_EQ(reader.noDataPixel()->sample(0).value(), 9);
    // Undithered, the file decodes as the exact decoder of an undithered file.
    int status = -1;
    // Filled in by hand, since readScene returns bare samples and the comparison also needs the
    // status, size and band count.
    Decoded decoded;
    decoded.samples = readScene(reader, KitScene(0, 0, 40, 32, 1), status);
    decoded.status = status;
    decoded.width = 40;
    decoded.height = 32;
    decoded.bands = 1;
    mg2test::expectLikeExactDecoder(file, decoded, 0);

    // A metadata offset that finds no FF D1 reads no metadata, and the image opens.
    Bytes noMarker = file.bytes;
    noMarker[file.metadataOffset + 1] = 0xD9;
    OpenedReader withoutMetadata(noMarker);
    ASSERT_EQ(withoutMetadata.status, 0);
    // Dither is on again because the record that switched it off is no longer read.
    EXPECT_TRUE(withoutMetadata.reader->dithered());
    EXPECT_EQ(metadataOf(*withoutMetadata.reader).count(), 0u);
    // One past the stream cannot be read.
    Bytes pastTheEnd = file.bytes;
    const size_t field = 23 + 4 * 7 + 2;
    // Unlike a missing marker, which merely leaves the metadata out, an offset beyond the stream
    // makes the open fail.
    pastTheEnd[field] = 0x7F;
    EXPECT_EQ(OpenedReader(pastTheEnd).status, MrSIDReaderStatusMetadataUnreadable);
}

TEST(MG2ImageReader, FilesWorldFilesAndMemoryModes)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    WriterOptions options;
    options.levels = 2;
    const Mg2File file = writeMg2(mg2test::picture(33, 21, ColourModel::CMYK), options);
    const std::string path = folder.path() + "/image.sid";
    file.save(path);
    EXPECT_EQ(mrsidWorldFilePath(path), folder.path() + "/image.sdw");
    EXPECT_EQ(mrsidWorldFilePath("/a/B.SID"), "/a/B.SDW");
    // The world file's extension is built from the image's extension and keeps its case. One
    // letter is too short for that and gives .xxx, and the dot in the folder name is not taken for
    // the start of an extension.
    EXPECT_EQ(mrsidWorldFilePath("/a.b/c.s"), "/a.b/c.xxx");
    // World file order is x scale, two rotation terms, y scale, then the x and y position, whereas
    // KitGeoCoord below takes the position first. The temporary stream closes at the end of this
    // statement, so the file is complete before it is opened.
    std::ofstream(folder.path() + "/image.sdw") << "0.5\n0\n0\n-0.5\n100.25\n200.25\n";

    Reader plain(MG2ImageReader::create());
    ASSERT_EQ(plain->openFile(path, true, 1, 3), 0);
    EXPECT_EQ(plain->geoCoord(), KitGeoCoord(100.25, 200.25, 0.5, -0.5, 0, 0));
    // Opening by path records the name as metadata, which a memory stream cannot supply.
    ASSERT_NE(metadataOf(*plain).record("IMAGE::INPUT_NAME"), nullptr);
    EXPECT_EQ(metadataOf(*plain).record("IMAGE::INPUT_NAME")->textValue(0), path);
    EXPECT_EQ(plain->pixelProps().colorSpace(), KitColorSpaceCMYK);
    int status = -1;
    const std::vector<double> expected = readScene(*plain, KitScene(0, 0, 33, 21, 1), status);
    ASSERT_EQ(status, 0);

    Reader noWorldFile(MG2ImageReader::create());
    // The world file is still in the folder, so an implicit default geo-reference shows that the
    // false argument keeps it from being used. The pixels must not depend on the memory mode.
    ASSERT_EQ(noWorldFile->openFile(path, false, 4, 2), 0) << "band tables kept, stream kept open";
    EXPECT_TRUE(noWorldFile->geoCoord().isImplicitDefault());
    EXPECT_EQ(readScene(*noWorldFile, KitScene(0, 0, 33, 21, 1), status), expected);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readScene(*noWorldFile, KitScene(0, 0, 33, 21, 1), status), expected) << "cached band tables";

    Reader missing(MG2ImageReader::create());
    // Cleared first, so that the status and detail checked below come from this open and not from
    // an earlier failure.
    KitStatusData::clear();
    EXPECT_EQ(missing->openFile(folder.path() + "/none.sid", false, 1, 3), MrSIDReaderStatusCannotOpen);
    EXPECT_EQ(KitStatusData::lastStatus(), MrSIDReaderStatusCannotOpen);
    EXPECT_EQ(KitStatusData::lastDetail(), folder.path() + "/none.sid");
    EXPECT_EQ(missing->sizeOnDisk(), -1);
}

// An MG2 image inside an MG3 container reads through a sub-stream over its
// packet's payload like the same bytes as a file.
TEST(MG2ImageReader, AnImageInsideAnMg3Container)
{
    WriterOptions options;
    options.levels = 2;
    options.dither = false;
    options.crop = Crop{2, 3, 27, 17, 0};
    const Mg2File file = writeMg2(mg2test::picture(30, 20, ColourModel::RGB), options);
    mg3writer::Mg3ContainerWriter writer;
    writer.classicalMetadataPacket(0, mg3writer::MrsidMetadataWriter().endOfMetadata());
    // The packet number must match the one given to embeddedMG2Stream below.
    writer.mg2ImagePacket(5, file.mg2ImagePayload());
    MG3FileSimpleContainer container(mg2test::memoryStream(writer.bytes()), 0);
    ASSERT_EQ(container.open(), 0);
    std::unique_ptr<KitOSubStream> payload;
    ASSERT_EQ(container.embeddedMG2Stream(5, payload), 0);
    Reader embedded(MG2ImageReader::create());
    ASSERT_EQ(embedded->openStream(std::move(payload), nullptr, 1, 3), 0);
    // The flag has to come from the image's own metadata inside the payload, since the container's
    // metadata packet holds nothing but its end.
    EXPECT_FALSE(embedded->dithered());
    EXPECT_EQ(embedded->width(), 26u);
    // The size is that of the MG2 data alone, not of the container around it.
    EXPECT_EQ(embedded->sizeOnDisk(), int64_t(file.bytes.size()));
    OpenedReader whole(file.bytes);
    ASSERT_EQ(whole.status, 0);
    for (double magnification : {1.0, 0.5, 0.25, 2.0}) {
        uint32_t width = 0, height = 0;
        ASSERT_EQ(embedded->dimensionsAtMagnification(magnification, width, height), 0);
        // Two reads share one comparison below, so each reports into its own status.
        int first = -1, second = -1;
        EXPECT_EQ(readScene(*embedded, KitScene(0, 0, width, height, magnification), first),
                  readScene(*whole.reader, KitScene(0, 0, width, height, magnification), second));
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
    }
}

} // namespace
