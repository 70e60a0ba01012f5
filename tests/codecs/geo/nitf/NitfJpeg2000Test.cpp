// JPEG 2000 (C8) image segments: code streams that opj_compress makes,
// placed in files of the test-side writer, read by rows, sub-regions and
// tiles against their planes; files gdal_translate writes with IC=C8 against
// gdal_translate -of GTiff of them; code streams that are cut short or do
// not match their subheader; and the kit state the codecs share.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"
#include "imbra/core/WorkerPool.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/support/DamagedFiles.h"

using namespace nitf_test;
using lumora_test::jp2::opjCompress;
using lumora_test::jp2::Planes;
using lumora_test::jp2::testPattern;

namespace {

// A C8 image of the code stream, its bands marked with the letters given.
NitfImage c8Image(const Bytes& codeStream, int rows, int columns, const std::string& irep,
                  const std::vector<std::string>& letters, int blockWidth, int blockHeight)
{
    // The block grid is worked out here from the image and block sizes, while the code stream is
    // taken as it comes. Nothing checks that the two agree, which lets the damage tests pair a
    // stream with a subheader that contradicts it.
    NitfImage image;
    image.rows = rows;
    image.columns = columns;
    image.irep = irep;
    image.ic = "C8";
    image.comrat = "N001";
    // The bands an image starts with are dropped first, so that the band count equals the number
    // of letters. One letter makes a grey image, three make a colour one.
    image.bands.clear();
    for (const std::string& letter : letters)
        image.bands.push_back(NitfBand{letter, "", {}, -1});
    image.nppbh = blockWidth;
    image.nppbv = blockHeight;
    // Both counts round up, so a partial block at the right or bottom edge still counts. For 200
    // columns in blocks of 64 this is (200 + 63) / 64 = 4, and for 150 rows (150 + 63) / 64 = 3.
    image.nbpr = (columns + blockWidth - 1) / blockWidth;
    image.nbpc = (rows + blockHeight - 1) / blockHeight;
    image.data = codeStream;
    return image;
}

// Row r of the planes' window as a single band's bytes or composite pixels.
Bytes planeRow(const Planes& planes, int r, int first, int last, const std::vector<int>& rgb)
{
    // Both ends of the window count: columns 100 to 199 give 100 bytes for a single band, and
    // columns 40 to 70 give 31 pixels of 4 bytes. An empty rgb selects the single-band form, which
    // takes component 0 alone. Note that Planes::at takes the column before the row.
    Bytes row;
    for (int c = first; c <= last; ++c) {
        if (rgb.empty()) {
            row.push_back(uint8_t(planes.at(0, c, r)));
            continue;
        }
        for (int component : rgb)
            row.push_back(uint8_t(planes.at(component, c, r)));
        // The fourth byte of a composite pixel is opaque alpha. It comes from the reader, not from
        // a component of the code stream.
        row.push_back(255);
    }
    return row;
}

class NitfJpeg2000Test : public NitfTest {
protected:
    void SetUp() override
    {
        NitfTest::SetUp();
        // A skip raised in SetUp keeps the test body from running, so the tests may call
        // codeStream without asking for the tools again.
        if (!lumora_test::jp2::haveOpenJpegTools())
            GTEST_SKIP() << "opj_compress and opj_decompress (libopenjp2-tools) are not installed";
    }

    // A lossless code stream of the planes.
    Bytes codeStream(const Planes& planes, const std::string& options = "")
    {
        // Each call writes to the same path, so the bytes are read back before returning and a
        // test can hold several streams at once. A failed run is recorded by EXPECT_TRUE but does
        // not stop the caller.
        const std::string target = path("stream.j2k");
        EXPECT_TRUE(opjCompress(planes, folder(), target, options));
        return lumora_test::readBytes(target);
    }

    std::string single(const NitfImage& image, const std::string& name = "c8.ntf")
    {
        NitfFile file;
        file.images.push_back(image);
        return fixture(name, file);
    }

    // Rows of a sub-region of a frame, pixelBytes a pixel.
    Rows regionRows(const std::string& file, int index, int pixelBytes, int firstRow, int firstColumn, int lastRow,
                    int lastColumn)
    {
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(file);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(index));
        // The frame has to announce the mode as well as hand out an iterator with the region
        // interface. The first is a recorded failure; without the second there is nothing to read
        // and the empty result fails the row count in the callers.
        EXPECT_TRUE(frame->supportsReadMode(Imbra::ReadImageFileFrameInterface::SubRegionRows));
        std::unique_ptr<Imbra::RowIteratorInterface> iterator(frame->newRowIterator());
        auto* region = dynamic_cast<Imbra::SubRegionRowIteratorInterface*>(iterator.get());
        if (!region)
            return Rows();
        // Start and end are both inclusive and are given row first, so 10, 100 to 19, 199 is a
        // region of 10 rows and 100 columns.
        region->setRegionStart(firstRow, firstColumn);
        region->setRegionEnd(lastRow, lastColumn);
        // A row buffer may be longer than the pixels of the region, so each row is trimmed to
        // their size before it is compared. Taking the minimum keeps a row that is too short at
        // its own length; a plain resize would pad it with zeros and blur the mismatch.
        Rows rows = readRows(*region);
        for (Bytes& row : rows)
            row.resize(std::min(row.size(), size_t(lastColumn - firstColumn + 1) * size_t(pixelBytes)));
        return rows;
    }
};

TEST_F(NitfJpeg2000Test, CodeStreamAtAnOffsetOfAMegabyteReadsByRowsRegionsAndTiles)
{
    const Planes planes = testPattern(200, 150, 1);
    NitfFile file;
    // The uncompressed first image takes 1000 x 1000 x 1 = 1,000,000 bytes, which pushes the code
    // stream of the second segment beyond that offset. A decoder that counted positions from the
    // start of the file instead of the segment would read pattern samples.
    file.images.push_back(patternImage(1000, 1000, 1, 8, 'B', 1000, 1000));
    file.images.push_back(c8Image(codeStream(planes, "-t 64,64"), 150, 200, "MONO", {"M"}, 64, 64));
    const NitfWritten written = file.write();
    ASSERT_GT(written.imageData[1], 1000000u);
    const std::string name = fixture("offset.ntf", written.bytes);

    NITFDataSet dataSet(fileSpec(name));
    // Each segment gives one frame, so index 1 below is the JPEG 2000 image.
    ASSERT_EQ(dataSet.frameCount(), 2);
    const Rows rows = frameRows(name, 1);
    ASSERT_EQ(rows.size(), 150u);
    for (int r = 0; r < 150; ++r)
        ASSERT_EQ(rows[size_t(r)], planeRow(planes, r, 0, 199, {})) << "row " << r;

    // Rows 10-19 of columns 100-199, and a region whose rows are asked for
    // out of turn: a row passed over with next row is never read.
    const Rows region = regionRows(name, 1, 1, 10, 100, 19, 199);
    ASSERT_EQ(region.size(), 10u);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(region[size_t(r)], planeRow(planes, 10 + r, 100, 199, {})) << "region row " << r;
    {
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(name);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(1));
        std::unique_ptr<Imbra::RowIteratorInterface> iterator(frame->newRowIterator());
        Imbra::DataBuffer buffer(iterator->rowBytes());
        iterator->firstRow();
        // The rows fetched are 5, 42, 79 and 116: two in the first row of tiles and two in the
        // second. The iterator moves on for each row, fetched or not, so its position must follow
        // nextRow and not the number of getRow calls.
        for (int r = 0; r < 150; ++r, iterator->nextRow())
            if (r % 37 == 5) {
                iterator->getRow(buffer);
                ASSERT_EQ(Bytes(buffer.data(), buffer.data() + 200), planeRow(planes, r, 0, 199, {})) << "row " << r;
            }
    }

    // Tiles of 64 x 64, the ones at the edges filled with 0 beyond the image.
    std::unique_ptr<Imbra::ReadImageFileInterface> read = open(name);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(1));
    auto* tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(frame.get());
    ASSERT_TRUE(frame->supportsReadMode(Imbra::ReadImageFileFrameInterface::DirectTiles));
    ASSERT_EQ(tiles->tileSize(0), 64);
    // Three rows of four tiles cover 192 x 256 pixels around an image of 150 x 200. The last tile
    // row holds 150 - 128 = 22 image rows and the last tile column 200 - 192 = 8 image columns;
    // the rest is fill.
    for (int tileRow = 0; tileRow < 3; ++tileRow)
        for (int tileColumn = 0; tileColumn < 4; ++tileColumn) {
            // The buffer starts as 0xEE so that a pixel the reader leaves untouched differs from
            // the 0 expected beyond the image.
            Bytes tile(64 * 64, 0xEE);
            ASSERT_TRUE(tiles->readTile(tileRow, tileColumn, reinterpret_cast<char*>(tile.data())));
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const int r = tileRow * 64 + y, c = tileColumn * 64 + x;
                    const int expected = r < 150 && c < 200 ? planes.at(0, c, r) : 0;
                    ASSERT_EQ(tile[size_t(y * 64 + x)], expected)
                        << tileRow << " " << tileColumn << " " << y << " " << x;
                }
        }
}

TEST_F(NitfJpeg2000Test, ColourCodeStreamsReadAsRgbPixels)
{
    const Planes planes = testPattern(90, 70, 3);
    struct Case {
        const char* name;
        std::string irep;
        std::vector<std::string> letters;
        std::vector<int> rgb; // the components shown as R, G and B
        const char* options;
    };
    // An empty rgb marks the case whose planes hold Y, Cb and Cr and need converting before they
    // can be compared. There -mct 0 turns off the colour transform of opj_compress, so the
    // components are stored as the planes give them.
    const Case cases[] = {
        {"RGB", "RGB", {"R", "G", "B"}, {0, 1, 2}, ""},
        {"RGB in tiles", "RGB", {"R", "G", "B"}, {0, 1, 2}, "-t 32,32"},
        {"YCbCr601", "YCbCr601", {"Y", "Cb", "Cr"}, {}, "-mct 0"},
    };
    for (const Case& c : cases) {
        // The subheader states blocks of 32 x 32 in all three cases, though only the second asks
        // opj_compress for such tiles. The tile read further down therefore has to follow the
        // subheader's blocks whatever the tiling of the code stream.
        const std::string name = single(c8Image(codeStream(planes, c.options), 70, 90, c.irep, c.letters, 32, 32));
        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(name);
        ASSERT_EQ(read->numberOfFrames(), 1) << c.name;
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
        // 24 bits are in use although a pixel takes 4 bytes in a row, the alpha byte not being
        // counted.
        EXPECT_EQ(frame->bitsUsedPerPixel(), 24);
        const Rows rows = readRows(*frame);
        ASSERT_EQ(rows.size(), 70u) << c.name;
        for (int r = 0; r < 70; ++r) {
            Bytes expected;
            if (c.rgb.empty()) {
                for (int col = 0; col < 90; ++col) {
                    int red = 0, green = 0, blue = 0;
                    ycbcrToRGB(planes.at(0, col, r), planes.at(1, col, r), planes.at(2, col, r), red, green, blue);
                    // The conversion works in int, so each channel is clamped before the cast;
                    // without it 256 would wrap to 0 in a uint8_t.
                    for (int v : {red, green, blue})
                        expected.push_back(uint8_t(std::clamp(v, 0, 255)));
                    expected.push_back(255);
                }
            } else {
                expected = planeRow(planes, r, 0, 89, c.rgb);
            }
            ASSERT_EQ(rows[size_t(r)], expected) << c.name << ", row " << r;
        }
        // Rows 5 to 9 and columns 40 to 70 make 5 rows of 31 pixels. planeRow does no colour
        // conversion, so the pixels are compared in the RGB cases and the YCbCr case is held to
        // its row count.
        const Rows region = regionRows(name, 0, 4, 5, 40, 9, 70);
        ASSERT_EQ(region.size(), 5u);
        if (!c.rgb.empty()) {
            EXPECT_EQ(region[0], planeRow(planes, 5, 40, 70, c.rgb)) << c.name;
        }
        auto* tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(frame.get());
        Bytes tile(32 * 32 * 4, 0xEE);
        // Tile (2, 2) begins at row 64, column 64 and holds 70 - 64 = 6 image rows of 90 - 64 = 26
        // columns. Its first line must equal the end of row 64; byte 4 * 26 is the first one past
        // the right edge, and byte 4 * 32 * 6 begins the first line below the image.
        ASSERT_TRUE(tiles->readTile(2, 2, reinterpret_cast<char*>(tile.data())));
        EXPECT_EQ(Bytes(tile.begin(), tile.begin() + 4 * 26), Bytes(rows[64].begin() + 4 * 64, rows[64].end()))
            << c.name;
        EXPECT_EQ(tile[4 * 26], 0) << c.name;
        EXPECT_EQ(tile[4 * 32 * 6], 0) << c.name;
    }
}

// Each damage must cost the segment its frame, never a read outside a row.
TEST_F(NitfJpeg2000Test, CodeStreamsCutShortOrUnlikeTheirSubheaderGiveNoFrame)
{
    const Planes grey = testPattern(100, 80, 1);
    const Planes colour = testPattern(100, 80, 3);
    const Bytes tiled = codeStream(grey, "-t 32,32");
    const Bytes oneTile = codeStream(grey);
    const Bytes three = codeStream(colour);
    struct Case {
        const char* name;
        NitfImage image;
    };
    std::vector<Case> cases;
    // Copies the first size bytes, so the three source streams stay whole for the cases that
    // follow.
    auto cut = [](const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + long(size)); };
    cases.push_back({"tiled, cut in half", c8Image(cut(tiled, tiled.size() / 2), 80, 100, "MONO", {"M"}, 32, 32)});
    // The main header and the earlier tiles are intact here and only the last 40 bytes are gone,
    // so the end of the stream has to be checked before a frame is given, not just its beginning.
    cases.push_back({"tiled, last tile cut", c8Image(cut(tiled, tiled.size() - 40), 80, 100, "MONO", {"M"}, 32, 32)});
    cases.push_back({"one tile, cut", c8Image(cut(oneTile, oneTile.size() - 100), 80, 100, "MONO", {"M"}, 100, 80)});
    cases.push_back({"header only", c8Image(cut(oneTile, 60), 80, 100, "MONO", {"M"}, 100, 80)});
    // The stream is 100 columns by 80 rows. This case states 90 columns and the next one 81 rows,
    // so a mismatch has to be refused whether the subheader is smaller or larger than the stream.
    cases.push_back({"wider than the subheader", c8Image(oneTile, 80, 90, "MONO", {"M"}, 90, 80)});
    cases.push_back({"taller than the subheader", c8Image(oneTile, 81, 100, "MONO", {"M"}, 100, 81)});
    // The number of components must equal the number of bands in both directions: too many here,
    // too few in the next case.
    cases.push_back({"three bands for one", c8Image(three, 80, 100, "MONO", {"M"}, 100, 80)});
    cases.push_back({"one band for three", c8Image(oneTile, 80, 100, "RGB", {"R", "G", "B"}, 100, 80)});
    cases.push_back({"not a code stream", c8Image(Bytes(4000, 0x5A), 80, 100, "MONO", {"M"}, 100, 80)});
    for (const Case& c : cases) {
        const std::string name = single(c.image, "damaged.ntf");
        // The damaged segment is the only one in the file, so losing its frame leaves nothing to
        // show and the codec must disown the file as well.
        EXPECT_EQ(NITFDataSet(fileSpec(name)).frameCount(), 0) << c.name;
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(name), nullptr), Imbra::ImageFormatCodec::NotThisFormat) << c.name;
    }

    // The segment ends where its length says, even when the bytes that
    // would complete its code stream follow in the next segment.
    NitfFile split;
    split.images.push_back(c8Image(cut(tiled, tiled.size() - 300), 80, 100, "MONO", {"M"}, 32, 32));
    split.images.push_back(patternImage(8, 8, 1, 8, 'B', 8, 8));
    // The tail is stored as the samples of an uncompressed image: 10 rows x 30 columns x 1 byte =
    // 300 bytes. The sizes are changed to match so that this segment stays valid, with a single
    // block as before.
    split.images[1].data = Bytes(tiled.end() - 300, tiled.end());
    split.images[1].rows = 10;
    split.images[1].columns = 30;
    split.images[1].nppbh = 30;
    split.images[1].nppbv = 10;
    const std::string name = fixture("split.ntf", split);
    NITFDataSet dataSet(fileSpec(name));
    // The one frame left must be the uncompressed image, which isJpeg2000 confirms. Two frames, or
    // a JPEG 2000 one, would mean the first segment had been read past its stated length.
    ASSERT_EQ(dataSet.frameCount(), 1);
    EXPECT_FALSE(dataSet.imageHeader(0)->isJpeg2000());

    // Damaged tile data still opens (the code stream is whole) and reads
    // rows without a fault.
    for (size_t at = 200; at < tiled.size(); at += 97) {
        Bytes damaged = tiled;
        // XOR with a value other than 0 changes the byte whatever it held. The outcome depends on
        // what was hit, so no rows and the full 80 are both accepted, while a count in between is
        // not.
        damaged[at] = uint8_t(damaged[at] ^ 0x5B);
        const std::string file = single(c8Image(damaged, 80, 100, "MONO", {"M"}, 32, 32), "flipped.ntf");
        const Rows rows = frameRows(file);
        EXPECT_TRUE(rows.empty() || rows.size() == 80u) << at;
    }
}

// A small tiled code stream cut at every length and damaged byte by byte:
// each file reads to its last row or gives no frame; the sanitizers watch
// for the rest.
TEST_F(NitfJpeg2000Test, EveryPrefixAndByteOfASmallCodeStream)
{
    // Tiles of 16 x 16 over 40 x 30 pixels give 3 x 2 tiles, four of them partial, in a stream
    // short enough to be damaged step by step.
    const Bytes stream = codeStream(testPattern(40, 30, 3), "-t 16,16 -n 2");
    NitfFile file;
    file.images.push_back(c8Image(stream, 30, 40, "RGB", {"R", "G", "B"}, 16, 16));
    const NitfWritten written = file.write();
    const size_t start = written.imageData[0];
    // The code stream must be the last thing in the file: then cutting the file at a position cuts
    // just the stream, and the headers before it go on stating the full length.
    ASSERT_EQ(written.bytes.size(), start + stream.size());
    // The first 200 lengths, starting with an empty stream, are tried one by one, since that is
    // where the stream's headers begin; after that each step drops 5 bytes more.
    for (size_t cut = start; cut < written.bytes.size(); cut += cut < start + 200 ? 1 : 5)
        lumora_test::readOrRefuse(codec_,
                                  fixture("cut.ntf", Bytes(written.bytes.begin(), written.bytes.begin() + long(cut))),
                                  "cut at " + std::to_string(cut - start));
    // One byte in four is set to the lowest and then the highest value, each time in a fresh copy
    // so that damages do not add up. A byte that already had the value leaves the file intact,
    // which must read as well.
    for (size_t at = start; at < written.bytes.size(); at += 4)
        for (int value : {0x00, 0xFF}) {
            Bytes damaged = written.bytes;
            damaged[at] = static_cast<unsigned char>(value);
            lumora_test::readOrRefuse(codec_, fixture("damaged.ntf", damaged), "byte " + std::to_string(at - start));
        }
}

// The NITF, ECW and JPEG 2000 codecs share the kit's state: destroying one
// of them leaves what the others opened readable.
TEST_F(NitfJpeg2000Test, TheKitStateOutlivesTheFirstCodecDestroyed)
{
    const std::string sample = std::string(LUMORA_TEST_DATA) + "/codec-samples/internal-3.ecw";
    EcwFormatCodec ecw;
    std::unique_ptr<Imbra::ReadImageFileInterface> read(ecw.newReadImageFile(fileSpec(sample)));
    ASSERT_NE(read, nullptr);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
    ASSERT_NE(frame, nullptr);
    // These rows are read while one codec alone has been set up by this test body, and serve as
    // the reference for the second pass at the end.
    const Rows before = readRows(*frame);
    ASSERT_FALSE(before.empty());

    const Planes planes = testPattern(40, 30, 1);
    const std::string name = single(c8Image(codeStream(planes, "-n 3"), 30, 40, "MONO", {"M"}, 40, 30));
    auto nitf = std::make_unique<NITFFormatCodec>();
    std::unique_ptr<Imbra::ReadImageFileInterface> nitfFile(nitf->newReadImageFile(fileSpec(name)));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> nitfFrame(nitfFile->newFrame(0));
    // The file goes before its frame and the codec last, so nothing opened through this codec is
    // left when it is destroyed. The ECW codec, its file and its frame stay alive across the whole
    // sequence.
    nitfFile.reset();
    nitfFrame.reset();
    nitf.reset();
    // The same ECW frame is read again from its first row, then the NITF file is opened anew. Both
    // fail if destroying the codec above tore down state that is still in use.
    EXPECT_EQ(readRows(*frame), before);
    EXPECT_EQ(frameRows(name).size(), 30u);
}

class NitfGdalJpeg2000Test : public NitfJpeg2000Test {
protected:
    void SetUp() override
    {
        NitfJpeg2000Test::SetUp();
        // GTEST_SKIP in the base class returns from that SetUp alone, so control comes back here.
        // IsSkipped keeps a second reason from being added to a test already skipped.
        if (!IsSkipped() && !haveTool("gdal_translate"))
            GTEST_SKIP() << "gdal_translate is not installed (gdal-bin)";
    }

    // gdal_translate -of GTiff of the file, with more options.
    Raster gdalTiff(const std::string& file, const std::string& options = "")
    {
        const std::string out = path("reference.tif");
        // The reference path is shared by all calls. Removing the old file first means a failed
        // run cannot leave an earlier raster to be taken for the new one.
        std::remove(out.c_str());
        EXPECT_TRUE(run("gdal_translate -q -of GTiff " + options + " '" + file + "' '" + out + "'"));
        return readTiff(out);
    }
};

TEST_F(NitfGdalJpeg2000Test, GdalC8FilesReadAsGdalReadsThem)
{
    struct Case {
        const char* name;
        int width, height, channels;
        const char* options;
        int block;
    };
    // None of the images is a whole number of blocks in both directions. 300 x 170 in blocks of
    // 64, for one, makes 5 x 3 blocks, the last with 44 columns and 42 rows.
    const Case cases[] = {
        {"grey in blocks of 64", 300, 170, 1, "-co BLOCKSIZE=64", 64},
        {"RGB in blocks of 128", 300, 200, 3, "-co BLOCKSIZE=128", 128},
        {"grey in blocks of 100", 250, 230, 1, "-co BLOCKSIZE=100", 100},
    };
    for (const Case& c : cases) {
        Planes planes = testPattern(c.width, c.height, c.channels);
        std::string source = path("source.pnm");
        {
            Bytes pnm;
            // A binary PNM is a short text header, P5 for grey or P6 for RGB, followed by the
            // samples. They are interleaved by pixel, hence the loops over row, column and
            // component, where Planes keeps the components apart.
            const std::string head = std::string(c.channels == 3 ? "P6\n" : "P5\n") + std::to_string(c.width) + " " +
                                     std::to_string(c.height) + "\n255\n";
            pnm.assign(head.begin(), head.end());
            for (int r = 0; r < c.height; ++r)
                for (int col = 0; col < c.width; ++col)
                    for (int k = 0; k < c.channels; ++k)
                        pnm.push_back(uint8_t(planes.at(k, col, r)));
            lumora_test::writeBytes(source, pnm);
        }
        const std::string nitf = path("gdal-c8.ntf");
        ASSERT_TRUE(
            run("gdal_translate -q -of NITF -co IC=C8 " + std::string(c.options) + " '" + source + "' '" + nitf + "'"))
            << c.name;
        const bool composite = c.channels == 3;
        // Turns a GDAL pixel into the form the reader delivers: one byte for grey, or three bytes
        // with the alpha 255 added for colour. The step is the raster's own samplesPerPixel.
        auto pixel = [&](const Raster& raster, int r, int col) {
            const unsigned char* p = raster.row(r) + size_t(col) * size_t(raster.samplesPerPixel);
            return composite ? Bytes{p[0], p[1], p[2], 255} : Bytes{p[0]};
        };
        // The reference is what GDAL reads back from the file, not the planes it was made from, so
        // the comparison holds even where the compression does not keep the samples exact.
        const Raster whole = gdalTiff(nitf);
        ASSERT_EQ(whole.width, c.width) << c.name;
        const Rows rows = frameRows(nitf);
        ASSERT_EQ(int(rows.size()), c.height) << c.name;
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col)
                ASSERT_EQ(Bytes(rows[size_t(r)].begin() + col * (composite ? 4 : 1),
                                rows[size_t(r)].begin() + (col + 1) * (composite ? 4 : 1)),
                          pixel(whole, r, col))
                    << c.name << ", row " << r << ", column " << col;

        // -srcwin takes an offset and a size, the region inclusive ends: columns 37 to 186 and
        // rows 21 to 80. With each of the three block sizes the window crosses at least one edge
        // between columns of blocks.
        const int x = 37, y = 21, w = 150, h = 60;
        const Raster window = gdalTiff(nitf, "-srcwin " + std::to_string(x) + " " + std::to_string(y) + " " +
                                                 std::to_string(w) + " " + std::to_string(h));
        const Rows region = regionRows(nitf, 0, composite ? 4 : 1, y, x, y + h - 1, x + w - 1);
        ASSERT_EQ(int(region.size()), h) << c.name;
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col)
                ASSERT_EQ(Bytes(region[size_t(r)].begin() + col * (composite ? 4 : 1),
                                region[size_t(r)].begin() + (col + 1) * (composite ? 4 : 1)),
                          pixel(window, r, col))
                    << c.name << ", region row " << r << ", column " << col;

        std::unique_ptr<Imbra::ReadImageFileInterface> read = open(nitf);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
        auto* tiles = dynamic_cast<Imbra::DirectTileReadInterface*>(frame.get());
        ASSERT_EQ(tiles->tileSize(0), c.block) << c.name;
        const int bytes = composite ? 4 : 1;
        for (int tileRow = 0; tileRow * c.block < c.height; ++tileRow)
            for (int tileColumn = 0; tileColumn * c.block < c.width; ++tileColumn) {
                Bytes tile(size_t(c.block) * size_t(c.block) * size_t(bytes), 0xEE);
                ASSERT_TRUE(tiles->readTile(tileRow, tileColumn, reinterpret_cast<char*>(tile.data())));
                for (int ty = 0; ty < c.block; ++ty)
                    for (int tx = 0; tx < c.block; ++tx) {
                        const int r = tileRow * c.block + ty, col = tileColumn * c.block + tx;
                        // Beyond the image each byte of a pixel is 0, alpha included, so the fill
                        // of a colour tile is transparent and not opaque black.
                        const Bytes expected =
                            r < c.height && col < c.width ? pixel(whole, r, col) : Bytes(size_t(bytes), 0);
                        const size_t at = (size_t(ty) * size_t(c.block) + size_t(tx)) * size_t(bytes);
                        ASSERT_EQ(Bytes(tile.begin() + long(at), tile.begin() + long(at) + bytes), expected)
                            << c.name << ", tile " << tileRow << " " << tileColumn << ", " << ty << " " << tx;
                    }
            }
    }
}

TEST_F(NitfGdalJpeg2000Test, BlocksDecodedOnTheConversionsWorkersReadAsGdalReadsThem)
{
    // Each block, a tile of the code stream, decodes on a worker of its own
    // with a decoder reading the segment through a stream of its own.
    const int width = 520, height = 390;
    // 520 x 390 pixels in blocks of 128 make 5 x 4 = 20 blocks, far more than the three workers,
    // with 8 columns in the last block column and 6 rows in the last block row.
    Planes planes = testPattern(width, height, 3);
    Bytes pnm;
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    pnm.assign(head.begin(), head.end());
    for (int r = 0; r < height; ++r)
        for (int col = 0; col < width; ++col)
            for (int k = 0; k < 3; ++k)
                pnm.push_back(uint8_t(planes.at(k, col, r)));
    const std::string source = path("source.pnm");
    lumora_test::writeBytes(source, pnm);
    const std::string nitf = path("gdal-c8-blocks.ntf");
    ASSERT_TRUE(run("gdal_translate -q -of NITF -co IC=C8 -co BLOCKSIZE=128 '" + source + "' '" + nitf + "'"));
    const Raster whole = gdalTiff(nitf);
    ASSERT_EQ(whole.width, width);
    // The pool is declared before the scope that refers to it, so it is destroyed after it. The
    // scope has to be alive during frameRows, which is given no pool as an argument.
    Imbra::WorkerPool pool(3);
    Imbra::WorkerPool::Scope scope(pool);
    const Rows rows = frameRows(nitf);
    ASSERT_EQ(int(rows.size()), height);
    for (int r = 0; r < height; ++r)
        for (int col = 0; col < width; ++col) {
            const unsigned char* p = whole.row(r) + size_t(col) * size_t(whole.samplesPerPixel);
            ASSERT_EQ(Bytes(rows[size_t(r)].begin() + col * 4, rows[size_t(r)].begin() + (col + 1) * 4),
                      (Bytes{p[0], p[1], p[2], 255}))
                << "row " << r << ", column " << col;
        }
}

} // namespace
