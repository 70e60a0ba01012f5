// The MG2 header, its sections and the subband database: header forms and
// versions, absent parts, where bands and code-blocks end, crops and their
// mapping, the block grid, cached band tables, and the layout checks that
// keep a damaged file from reading outside itself.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg2/MG2BlockGrid.h"
#include "codecs/wavelet/mrsid/mg2/MG2Header.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"
#include "tests/codecs/wavelet/mrsid/MG2TestSupport.h"

using namespace Sidkit;
using namespace mg2writer;
using mg2test::LoadedDatabase;

namespace {

// Overwrites four bytes at offset, most significant first, the byte order the tests patch header
// and table fields in: 200 goes in as 00 00 00 C8. The vector does not grow, so offset + 4 must
// not pass its end.
void put32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Parses the header alone, without building a database, so a test can tell what the header parse
// accepts from what the later load refuses.
int headerStatus(const Bytes& bytes, MG2Header& header)
{
    auto stream = mg2test::memoryStream(bytes);
    stream->open();
    return readMG2Header(*stream, header);
}

// Writes the 40 x 30 picture most of these tests share. A negative levels counts as unset and
// becomes 2; a level count the caller set is kept.
Mg2File smallFile(WriterOptions options = {}, ColourModel model = ColourModel::Gray)
{
    if (options.levels < 0)
        options.levels = 2;
    // Replaces whatever table the caller gave: writer and decoder have to use the same dither
    // values for their pixels to be comparable.
    options.ditherTable = mg2test::decoderDitherTable();
    return writeMg2(mg2test::picture(40, 30, model), options);
}

TEST(MG2Header, SectionsAfterTheOffsetTable)
{
    MG2Header header;
    // The fixed fields take 23 bytes, then come four-byte offsets for 3 x 2 + 1 = 7 subbands, so
    // the first marker stands at byte 51. Changing smallFile's default of 2 levels changes this
    // number.
    const size_t table = 23 + 4 * 7;
    // FF D3 straight after the table: no metadata, no crop.
    const Mg2File bare = smallFile();
    ASSERT_EQ(headerStatus(bare.bytes, header), 0);
    EXPECT_EQ(header.bands, 1u);
    EXPECT_EQ(header.levels, 2u);
    EXPECT_EQ(header.width, 40u);
    EXPECT_EQ(header.height, 30u);
    ASSERT_EQ(header.subbandOffsets.size(), 7u);
    EXPECT_EQ(header.subbandOffsets[0], bare.subbands[0].offset);
    EXPECT_EQ(header.metadataOffset, 0u);
    EXPECT_FALSE(header.cropped);
    // Coded data starts right after the two marker bytes: 51 + 2 = 53.
    EXPECT_EQ(header.dataPosition, int64_t(table + 2));
    EXPECT_EQ(header.dataPosition, int64_t(bare.dataOffset));

    // FF D0, FF D2 and FF D3.
    WriterOptions cropped;
    // Level 1 of a 40 x 30 image is 20 x 15, so column 30 lies beyond it. The header parse still
    // answers 0, since it records the crop's fields without comparing them with the image.
    cropped.crop = Crop{3, 4, 30, 25, 1};
    // Turning dither off is what makes the writer add metadata, and with it the FF D0 section.
    cropped.dither = false;
    const Mg2File both = smallFile(cropped);
    ASSERT_EQ(headerStatus(both.bytes, header), 0);
    EXPECT_EQ(header.metadataOffset, both.metadataOffset);
    ASSERT_TRUE(header.cropped);
    EXPECT_EQ(header.crop.x0, 3u);
    EXPECT_EQ(header.crop.y1, 25u);
    EXPECT_EQ(header.crop.level, 1u);
    EXPECT_EQ(header.dataPosition, int64_t(both.dataOffset));

    // Another marker ends the header without a data position.
    Bytes other = bare.bytes;
    // Changes only the marker's second byte; the FF before it stays, so this is still read as a
    // marker.
    other[table + 1] = 0xD9;
    ASSERT_EQ(headerStatus(other, header), 0);
    EXPECT_EQ(header.dataPosition, -1);
    // The database loads even with a data position of -1, so nothing in the load may depend on
    // that field being set.
    LoadedDatabase loaded(other);
    EXPECT_EQ(loaded.status, 0);
}

TEST(MG2Header, VersionsAndMagic)
{
    struct Case {
        uint8_t major, minor;
        int status;
    };
    Bytes bytes = smallFile().bytes;
    // The major number is compared first and the minor one only within major 1: 0.7 is accepted
    // although 7 is above 1, while 1.2 is refused.
    for (const Case& c : {Case{1, 1, 0}, Case{1, 0, 0}, Case{0, 7, 0}, Case{1, 2, MG2StatusUnsupportedVersion},
                          Case{2, 0, MG2StatusUnsupportedVersion}, Case{3, 0, MG2StatusUnsupportedVersion}}) {
        bytes[4] = c.major;
        bytes[5] = c.minor;
        bytes[6] = 0xEE; // the third byte is not checked
        MG2Header header;
        EXPECT_EQ(headerStatus(bytes, header), c.status) << int(c.major) << "." << int(c.minor);
        if (c.status == 0) {
            LoadedDatabase loaded(bytes);
            ASSERT_EQ(loaded.status, 0);
            EXPECT_EQ(loaded.database.version()[1], c.minor);
            // Unchecked does not mean dropped: the third byte has to reach the caller of version()
            // as it stands in the file.
            EXPECT_EQ(loaded.database.version()[2], 0xEE);
        }
    }
    // The version bytes still hold 3.0 from the last case, which is unsupported too. Getting the
    // bad-magic status therefore also shows that the magic is checked before the version.
    bytes[3] = 'D';
    MG2Header header;
    EXPECT_EQ(headerStatus(bytes, header), MG2StatusBadMagic);
}

// Values no image can have, and tables the stream cannot hold.
TEST(MG2Header, ImpossibleSizesAndCountsAreRefused)
{
    const Bytes good = smallFile().bytes;
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    // The level count stands at byte 11, the width at 15 and the height at 19. A count of 200
    // passes as a number but calls for 3 x 200 + 1 = 601 offsets, 2404 bytes, so it has to be held
    // against the stream's length before the table is read.
    for (const Case& c : {Case{"no bands' room: 2^32 - 1 levels", 11, 0xFFFFFFFFu}, Case{"256 levels", 11, 256},
                          Case{"levels past the stream", 11, 200}, Case{"width 0", 15, 0},
                          Case{"width past 31 bits", 15, 0x80000000u}, Case{"height 0", 19, 0}}) {
        Bytes bytes = good;
        put32(bytes, c.offset, c.value);
        MG2Header header;
        EXPECT_EQ(headerStatus(bytes, header), MG2StatusReadFailed) << c.name;
    }
    // The header ends at byte 53, so these are all the prefixes that cut into it. The longest, 52
    // bytes, still has the marker's FF but not its second byte.
    for (size_t cut = 0; cut < 23 + 4 * 7 + 2; ++cut) {
        MG2Header header;
        EXPECT_EQ(headerStatus(Bytes(good.begin(), good.begin() + long(cut)), header), MG2StatusReadFailed)
            << cut << " bytes";
    }
}

TEST(MG2Database, AbsentAndEmptyPartsDecodeAsZeros)
{
    WriterOptions options;
    options.levels = 2;
    options.tiling = Tiling{16, 16, 8, 8};
    options.absentSubbands = {2};
    options.emptySubbands = {5};
    // Two kinds of gap: subband 6 lacks its band 1 in every block, while block 1 of subband 4 has
    // no bands at all though the block itself is still listed.
    options.bandPresent = [](const SubbandShape& s, size_t block, int band) {
        return !(s.index == 6 && band == 1) && !(s.index == 4 && block == 1);
    };
    options.ditherTable = mg2test::decoderDitherTable();
    const Mg2File file = writeMg2(mg2test::picture(64, 48, ColourModel::RGB), options);
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.database.subband(2), nullptr);
    EXPECT_EQ(loaded.database.subband(5), nullptr) << "a subband without blocks holds no coefficients";
    ASSERT_NE(loaded.database.subband(4), nullptr);
    ASSERT_EQ(loaded.database.openStream(), 0);
    std::unique_ptr<MG2Block> holder;
    const MG2Block* block = nullptr;
    // A block without bands is not an error: getBlock answers 0 and the block's band pointers are
    // null, so code that walks the bands must test each one.
    ASSERT_EQ(loaded.database.subband(4)->getBlock(1, holder, block), 0);
    for (const auto& band : block->bands)
        EXPECT_EQ(band, nullptr);
    // Level 2 needs only subband 0, level 1 adds subbands 1 to 3 and level 0 adds 4 to 6, so the
    // three passes together cross every gap set up above.
    for (int level = 0; level <= 2; ++level)
        mg2test::expectLikeExactDecoder(file, mg2test::decodeLevel(loaded.database, level, 16, KitDataTypeUint8),
                                        level);
}

// The last code-block of a file without metadata ends 2 bytes before the
// stream's end, with metadata at the metadata; a band before a block record
// without bands ends at the next record that has one.
TEST(MG2Database, WhereBandsAndCodeBlocksEnd)
{
    for (bool metadata : {false, true}) {
        SCOPED_TRACE(metadata ? "with metadata" : "without metadata");
        WriterOptions options;
        options.levels = 1;
        // At one level the 40 x 30 image has 20 x 15 subbands. Blocks 10 wide and 30 high cut them
        // into two columns and one row, hence the two blocks expected below.
        options.tiling = Tiling{10, 30, 4, 4};
        options.dither = !metadata;
        // With the last block of the last subband left without bands, the file's final code-block
        // belongs to block 0, band 2, and its end cannot be taken from a following band.
        options.bandPresent = [](const SubbandShape& s, size_t block, int) { return !(s.index == 3 && block == 1); };
        const Mg2File file = smallFile(options, ColourModel::RGB);
        LoadedDatabase loaded(file);
        ASSERT_EQ(loaded.status, 0);
        ASSERT_EQ(loaded.database.openStream(), 0);
        MG2SubbandInfo& last = *loaded.database.subband(3);
        ASSERT_EQ(last.blockCount(), 2u);
        // The one holder serves every getBlock call in this pass. Block is set anew by each call,
        // so what an earlier call gave is used up before the next one.
        std::unique_ptr<MG2Block> holder;
        const MG2Block* block = nullptr;
        ASSERT_EQ(last.getBlock(1, holder, block), 0);
        ASSERT_EQ(block->bands[2], nullptr);
        ASSERT_EQ(last.getBlock(0, holder, block), 0);
        const MG2Band& band = *block->bands[2];
        const size_t j = band.codeBlockCount() - 1;
        const uint64_t end = band.codeBlockOffset(j) + band.codeBlockLength(j);
        EXPECT_EQ(end, metadata ? file.metadataOffset : file.bytes.size() - 2);
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        ASSERT_EQ(last.readCodeBlock(band, j, 0, bytes, size), 0);
        // The size handed out is two more than the code-block's length, so bytes[size - 2] is the
        // first byte after the coded data. It has to be FF here, with or without metadata.
        EXPECT_EQ(size, band.codeBlockLength(j) + 2);
        EXPECT_EQ(bytes[size - 2], 0xFF);

        // Subband 1's second block has no bands: its first block's last band
        // ends where the third block's first band starts.
        WriterOptions gap = options;
        gap.bandPresent = [](const SubbandShape& s, size_t block, int) { return !(s.index == 1 && block == 1); };
        // Width 20 in steps of 7 gives blocks of 7, 7 and 6 columns: three blocks, with the empty
        // one in the middle.
        gap.tiling = Tiling{7, 30, 4, 4};
        const Mg2File gapped = smallFile(gap, ColourModel::RGB);
        LoadedDatabase gappedLoaded(gapped);
        ASSERT_EQ(gappedLoaded.status, 0);
        ASSERT_EQ(gappedLoaded.database.openStream(), 0);
        MG2SubbandInfo& subband = *gappedLoaded.database.subband(1);
        ASSERT_EQ(subband.getBlock(0, holder, block), 0);
        const MG2Band& before = *block->bands[2];
        const uint64_t beforeEnd =
            before.codeBlockOffset(before.codeBlockCount() - 1) + before.codeBlockLength(before.codeBlockCount() - 1);
        // A search that looked only at the very next record would find no offset there; it has to
        // go on to block 2.
        EXPECT_EQ(beforeEnd, gapped.subbands[1].blocks[2].bands[0].offset);
        for (int level = 0; level <= 1; ++level)
            mg2test::expectLikeExactDecoder(
                gapped, mg2test::decodeLevel(gappedLoaded.database, level, 8, KitDataTypeUint8), level);
    }
}

TEST(MG2Database, CropRectanglesAtEveryLevel)
{
    WriterOptions options;
    options.levels = 1;
    options.crop = Crop{100, 50, 899, 649, 0};
    options.tiling = Tiling{0, 0, 0, 0};
    options.step = 40.0f;
    const Mg2File file = writeMg2(mg2test::picture(1000, 700, ColourModel::Gray), options);
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    int64_t width = 0, height = 0;
    ASSERT_TRUE(loaded.database.imageSizeAtLevel(0, width, height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // Corners are inclusive. Going down a level halves them, rounding down: 899 becomes 449. Going
    // up doubles the first corner and takes twice the last plus one: 899 becomes 1799, so each
    // pixel covers two columns.
    EXPECT_EQ(loaded.database.imageRectAtLevel(1), (MG2Rect{50, 25, 449, 324}));
    EXPECT_EQ(loaded.database.imageRectAtLevel(-1), (MG2Rect{200, 100, 1799, 1299}));
    for (int level = -1; level <= 1; ++level) {
        const Rect expected = file.presented(level);
        const MG2Rect rect = loaded.database.imageRectAtLevel(level);
        EXPECT_EQ(rect, (MG2Rect{expected.x0, expected.y0, expected.x1, expected.y1})) << "level " << level;
    }

    // A crop given at level 1 of a 100 x 70 image.
    WriterOptions deeper;
    deeper.levels = 3;
    deeper.crop = Crop{10, 5, 39, 29, 1};
    const Mg2File second = writeMg2(mg2test::picture(100, 70, ColourModel::Gray), deeper);
    LoadedDatabase secondLoaded(second);
    ASSERT_EQ(secondLoaded.status, 0);
    EXPECT_EQ(secondLoaded.database.cropLevel(), 1u);
    // Level 2 is the last one tried because the crop adds its own level: 2 + 1 = 3, the deepest in
    // the file. In the same way level -1 is the file's level 0.
    for (int level = -1; level <= 2; ++level) {
        const Rect expected = second.presented(level);
        EXPECT_EQ(secondLoaded.database.imageRectAtLevel(level),
                  (MG2Rect{expected.x0, expected.y0, expected.x1, expected.y1}))
            << "level " << level;
    }
    // Scenes map into the database at level + crop level, inside the image only.
    MG2Rect rect;
    int level = 0;
    // The image is 30 x 25, so this scene is all of it. Adding the crop's corner (10, 5) turns
    // 0..29 by 0..24 into 10..39 by 5..29.
    EXPECT_EQ(secondLoaded.database.mapScene(MG2Rect{0, 0, 29, 24}, 0, rect, level), 0);
    EXPECT_EQ(rect, (MG2Rect{10, 5, 39, 29}));
    EXPECT_EQ(level, 1);
    // One column to the right ends at 30, past the last column 29. The scene is refused whole and
    // not clipped.
    EXPECT_EQ(secondLoaded.database.mapScene(MG2Rect{1, 0, 30, 24}, 0, rect, level), MG2StatusSceneOutsideImage);
    // The corner is halved before it is added: (10, 5) becomes (5, 2), so column 14 maps to 19 and
    // row 12 to 14.
    EXPECT_EQ(secondLoaded.database.mapScene(MG2Rect{0, 0, 14, 12}, 1, rect, level), 0);
    EXPECT_EQ(rect, (MG2Rect{5, 2, 19, 14}));
    EXPECT_EQ(level, 2);
}

TEST(MG2Database, CropsNoImageHasAreRefused)
{
    WriterOptions options;
    options.levels = 2;
    options.crop = Crop{2, 3, 20, 15, 1};
    const Mg2File file = smallFile(options);
    const size_t crop = 23 + 4 * 7 + 6 + 2;
    struct Case {
        const char* name;
        size_t field;
        uint32_t value;
    };
    for (const Case& c :
         {Case{"inverted", 0, 21}, Case{"past the image at its level", 2, 20}, Case{"deeper than the levels", 4, 3}}) {
        Bytes bytes = file.bytes;
        put32(bytes, crop + 4 * c.field, c.value);
        EXPECT_EQ(LoadedDatabase(bytes).status, MG2StatusReadFailed) << c.name;
    }
}

TEST(MG2BlockGrid, FindsEveryBlockUnderARectangleOnce)
{
    // A regular grid of 3 x 2 blocks of 10 x 8.
    std::vector<MG2Rect> regular;
    // Blocks are numbered in the order they are pushed, row by row: 0 to 2 on top, 3 to 5 below.
    // The indices expected further down rest on this.
    for (int64_t y = 0; y < 16; y += 8)
        for (int64_t x = 0; x < 30; x += 10)
            regular.push_back(MG2Rect{x, y, x + 9, y + 7});
    const MG2BlockGrid grid(regular);
    EXPECT_EQ(grid.columns(), 3u);
    EXPECT_EQ(grid.rows(), 2u);
    EXPECT_EQ(grid.boundingBox(), (MG2Rect{0, 0, 29, 15}));
    std::vector<uint32_t> found;
    // The smallest rectangle over a corner where four blocks meet: columns 9 and 10, rows 7 and 8.
    grid.blocksIn(MG2Rect{9, 7, 10, 8}, found);
    EXPECT_EQ(found, (std::vector<uint32_t>{0, 1, 3, 4}));
    grid.blocksIn(MG2Rect{25, 0, 40, 3}, found);
    EXPECT_EQ(found, (std::vector<uint32_t>{2}));
    // Lies wholly right of the last column, 29. The vector still holds block 2 from the call
    // before, so an empty result also shows that blocksIn clears it first.
    grid.blocksIn(MG2Rect{30, 0, 40, 3}, found);
    EXPECT_TRUE(found.empty());
    size_t row = 0, column = 0;
    grid.gridPosition(4, row, column);
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(column, 1u);
    EXPECT_EQ(grid.blockAt(1, 2), 5);

    // Rows of blocks laid like bricks: a block spans several grid columns and
    // is found from any of them, once.
    const std::vector<MG2Rect> bricks = {MG2Rect{0, 0, 9, 3}, MG2Rect{10, 0, 19, 3}, MG2Rect{0, 4, 4, 7},
                                         MG2Rect{5, 4, 14, 7}, MG2Rect{15, 4, 19, 7}};
    // The distinct left edges 0, 5, 10 and 15 make four grid columns. Block 0 covers the first two
    // and block 3 the middle two.
    const MG2BlockGrid laid(bricks);
    EXPECT_EQ(laid.columns(), 4u);
    laid.blocksIn(MG2Rect{6, 2, 7, 5}, found);
    EXPECT_EQ(found, (std::vector<uint32_t>{0, 3}));
    // Block 1 lies under both grid columns this rectangle touches, yet may be listed only once.
    // The indices come out in ascending order.
    laid.blocksIn(MG2Rect{12, 0, 19, 7}, found);
    EXPECT_EQ(found, (std::vector<uint32_t>{1, 3, 4}));
}

TEST(MG2BlockGrid, BlocksThatCannotFormAGridAreRefused)
{
    // The grid's constructor reports a bad layout by throwing, so the lambda turns the exception
    // into its code, and no exception into 0.
    auto status = [](const std::vector<MG2Rect>& blocks) {
        try {
            MG2BlockGrid grid(blocks);
        } catch (const LTUtilException& exception) {
            return exception.code();
        }
        return 0;
    };
    EXPECT_EQ(status({MG2Rect{0, 0, 9, 9}, MG2Rect{5, 5, 4, 12}}), MG2StatusReadFailed) << "inverted";
    EXPECT_EQ(status({MG2Rect{0, 0, 9, 9}, MG2Rect{5, 5, 12, 12}}), MG2StatusReadFailed) << "overlapping";
    // Every block on its own row and column: 10^10 cells, past any budget.
    std::vector<MG2Rect> diagonal;
    // A short list can ask for a huge grid: 100000 distinct columns times as many rows. The cell
    // count has to be checked before the cells are allocated.
    for (int64_t k = 0; k < 100000; ++k)
        diagonal.push_back(MG2Rect{k, k, k, k});
    EXPECT_EQ(status(diagonal), KitStatusOutOfMemory);
}

// Damaged layouts found while loading or while a block is read: each is a
// status, never a read outside the file.
TEST(MG2Database, DamagedLayoutsAreRefused)
{
    WriterOptions options;
    options.levels = 1;
    options.tiling = Tiling{10, 8, 4, 4};
    const Mg2File file = smallFile(options);
    // The cases below index blocks 1 and 3, so this stops the test first if the tiling no longer
    // gives 2 x 2 blocks.
    ASSERT_EQ(file.subbands[1].blocks.size(), 4u);
    const Subband& subband = file.subbands[1];
    const BandTable& table = subband.blocks[0].bands[0];
    // The band table's fields follow 18 bytes and the Huffman values, whose number varies. From
    // here the code-block width is at + 4, and the four-byte code-block offsets begin at + 12.
    const size_t tableFields = table.offset + 18 + table.huffman.values.size();
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        bool atLoad;
        int status;
    };
    // Byte 23 + 4 is subband 1's entry in the offset table. A block record of this one-band file
    // starts with the band table's offset, followed by the block's corners, so + 4 + 8 is its
    // right edge: 0 there inverts block 1, which starts at column 10. Block 3 is the bottom right
    // one, so stretching it overlaps no other block; the grid still forms and the excess of
    // code-blocks shows only when the block is read.
    const std::vector<Case> cases = {
        {"subband offset past the end", 23 + 4, 0x7FFFFFF0u, true, MG2StatusReadFailed},
        {"no FF AC at the subband", 23 + 4, uint32_t(subband.offset + 1), true, MG2StatusMarkerMissing},
        {"more blocks than the stream holds", subband.offset + 4, 0x10000000u, true, MG2StatusReadFailed},
        {"an inverted block", subband.blocks[1].recordOffset + 4 + 8, 0, true, MG2StatusReadFailed},
        {"no FF AA at the band", subband.blocks[0].recordOffset, uint32_t(table.offset + 2), false,
         MG2StatusMarkerMissing},
        {"code-block width 0", tableFields + 4, 0, false, MG2StatusReadFailed},
        {"more code-blocks than the stream holds", subband.blocks[3].recordOffset + 4 + 8, 0x7FFFFFF0u, false,
         MG2StatusReadFailed},
        {"code-blocks out of order", tableFields + 12 + 4, uint32_t(table.codeBlocks[0].offset - 1), false,
         MG2StatusReadFailed},
        {"a code-block past its band", tableFields + 12 + 4 * (table.codeBlocks.size() - 1),
         uint32_t(file.bytes.size()), false, MG2StatusReadFailed},
        {"a code-block without FF A3", uint32_t(table.codeBlocks[0].offset), 0xFFA4FFFFu, false,
         MG2StatusCodeBlockMarkerMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = file.bytes;
        // FAIL returns from the test, so put32 is not reached with an offset past the vector's
        // end.
        if (c.offset + 4 > bytes.size())
            FAIL() << "patch outside the file";
        put32(bytes, c.offset, c.value);
        LoadedDatabase loaded(bytes);
        if (c.atLoad) {
            EXPECT_EQ(loaded.status, c.status);
            continue;
        }
        // Band tables and code-blocks are not examined while loading, so these files must load and
        // give their status only once level 0 is decoded.
        ASSERT_EQ(loaded.status, 0);
        EXPECT_EQ(mg2test::decodeLevel(loaded.database, 0, 64, KitDataTypeUint8).status, c.status);
    }
}

// Cached band tables (memory mode 4) are read once and give the same
// pixels; a clone on a duplicate of the stream does too.
TEST(MG2Database, CachedBandTablesAndClones)
{
    WriterOptions options;
    options.levels = 2;
    options.tiling = Tiling{8, 8, 4, 4};
    const Mg2File file = smallFile(options, ColourModel::RGB);
    LoadedDatabase plain(file), cached(file, true);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(cached.status, 0);
    ASSERT_EQ(cached.database.openStream(), 0);
    std::unique_ptr<MG2Block> holder;
    const MG2Block *first = nullptr, *again = nullptr;
    ASSERT_EQ(cached.database.subband(3)->getBlock(1, holder, first), 0);
    EXPECT_EQ(holder, nullptr) << "the subband keeps a cached block";
    ASSERT_EQ(cached.database.subband(3)->getBlock(1, holder, again), 0);
    // The same address twice means the second call gave back the kept block and did not build a
    // new one.
    EXPECT_EQ(first, again);
    ASSERT_EQ(cached.database.closeStream(), 0);
    const std::unique_ptr<MG2DBInfo> clone = plain.database.clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->width(), 40u);
    for (int level = 0; level <= 2; ++level) {
        // The strip heights differ on purpose, 5 here and 7 for the clone: the samples may depend
        // neither on caching nor on how the image is cut into strips.
        const auto expected = mg2test::decodeLevel(plain.database, level, 5, KitDataTypeUint8).samples;
        EXPECT_EQ(mg2test::decodeLevel(cached.database, level, 5, KitDataTypeUint8).samples, expected);
        EXPECT_EQ(mg2test::decodeLevel(*clone, level, 7, KitDataTypeUint8).samples, expected);
    }
}

} // namespace
