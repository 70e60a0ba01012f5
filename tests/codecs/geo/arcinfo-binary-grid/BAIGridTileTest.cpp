// The tile decoders on hand-made data, and the tile rows of a dataset:
// cells a tile does not write read as the no-data value, never as another
// tile row's cells, and damaged or hostile tiles and sizes stay inside
// their data.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "codecs/geo/arcinfo-binary-grid/BAIGridTileDecoder.h"
#include "codecs/tiff/CCITTCoder.h"
#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridTestSupport.h"
#include "tests/support/DamagedFiles.h"

using namespace lumora_test;
using namespace baigrid_test;

namespace {

// A marker that none of the expected cells below equals, and that differs from kNoData, so a cell
// the decoder skipped can be told from one it set to no data.
constexpr int32_t kUnwritten = 0x5A5A5A5A;

// The cells a tile of width x height decodes to from the data, cells it
// does not write left at kUnwritten.
std::vector<int32_t> decoded(int type, int32_t minimum, const Bytes& data, int width = 8, int height = 2)
{
    // The buffer is filled before the call because the tile decoder has no other way here to show
    // which cells it left alone.
    std::vector<int32_t> cells(size_t(width) * size_t(height), kUnwritten);
    decodeBAIGridIntegerTile(type, minimum, data.data(), static_cast<int64_t>(data.size()),
                             BAIGridTileCells{cells.data(), width, height, width, width, height});
    return cells;
}

// Pads the expected front cells with the marker to the tile's full size, so a comparison also
// fails when the decoder writes past the cells its data covers.
std::vector<int32_t> withFront(std::vector<int32_t> front, size_t total)
{
    front.resize(total, kUnwritten);
    return front;
}

} // namespace

TEST(BAIGridTileDecoder, eachEncodingWritesTheCellsItsDataCovers)
{
    using V = std::vector<int32_t>;
    // Stored values are unsigned offsets that the decoder adds to the minimum: nibbles 0x3A over
    // 100 give 103 and 110, high nibble first, and byte 255 over -1 gives 254. In the run types
    // with no-data runs a count above 0x80 stands for 256 - count cells without data, so 0xFE is
    // two of them. A run that would pass the end of the tile writes nothing: after 14 cells of 16,
    // 0xFC asks for four more and is dropped whole.
    const struct {
        const char* name;
        int type;
        int32_t minimum;
        Bytes data;
        V cells; // the first cells; the rest stay unwritten
    } cases[] = {
        {"constant -5", Constant, -5, {}, V(16, -5)},
        {"bits, first set",
         Bits,
         10,
         {0x80, 0x00},
         withFront({11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 16)},
        {"nibbles 0x3A", Nibbles, 100, {0x3A}, withFront({103, 110}, 16)},
        {"bytes, short data", Bytes8, -1, {0, 1, 255}, withFront({-1, 0, 254}, 16)},
        {"16-bit, odd byte dropped", Values16, 0, {0xFF, 0xFF, 0x12}, withFront({65535}, 16)},
        {"32-bit wraps", Values32, INT32_MIN, {0xFF, 0xFF, 0xFF, 0xFF}, withFront({INT32_MAX}, 16)},
        {"runs of the minimum and of no data",
         MinimumRuns,
         7,
         {3, 0xFE, 1},
         withFront({7, 7, 7, kNoData, kNoData, 7}, 16)},
        {"count 0x80 stops minimum runs", MinimumRuns, 7, {1, 0x80, 4}, withFront({7}, 16)},
        {"byte literals", Literals8, 100, {2, 4, 7, 0xFF, 1, 9}, withFront({104, 107, kNoData, 109}, 16)},
        {"literals end with the data", Literals8, 0, {5, 1, 2}, withFront({1, 2}, 16)},
        {"16-bit literals need two bytes each", Literals16, 0, {2, 0x01, 0x00, 0x02}, withFront({256}, 16)},
        {"32-bit runs", Runs32, -10, {3, 0, 0, 0, 20, 1, 0, 0, 0, 0}, withFront({10, 10, 10, -10}, 16)},
        {"a run without its value stops", Runs32, 0, {2, 0, 0, 1}, V(16, kUnwritten)},
        {"16-bit runs of any count", Runs16, 0, {0x90, 0, 5}, V(16, kUnwritten)}, // 144 cells pass the tile
        {"16-bit runs", Runs16, 0, {16, 0, 5}, V(16, 5)},
        {"8-bit runs", Runs8, 1, {10, 2, 6, 3}, withFront({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4}, 16)},
        {"8-bit runs (0xFC)", Runs8Alternative, 1, {0, 9, 4, 2}, withFront({3, 3, 3, 3}, 16)},
        {"a no-data run passing the tile stops", MinimumRuns, 0, {14, 0xFC}, withFront(V(14, 0), 16)},
        {"unknown types: no-data runs only", 0x77, 0, {0xFE, 0x81, 0x7F, 1}, withFront(V(129 - 127, kNoData), 16)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.type, c.minimum, c.data), c.cells) << c.name;

    // Floating-point tiles: four bytes a cell, as many as the data holds.
    std::vector<int32_t> cells(4, kUnwritten);
    // The big-endian bits of 1.0 and -2.0, then one stray byte that is too little for a third
    // cell. The cells are compared as bit patterns, since the buffer holds 32-bit integers.
    const Bytes floats = {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x01};
    decodeBAIGridFloatTile(floats.data(), int64_t(floats.size()), BAIGridTileCells{cells.data(), 2, 2, 2, 2, 2});
    EXPECT_EQ(cells, (std::vector<int32_t>{0x3F800000, int32_t(0xC0000000), kUnwritten, kUnwritten}));
}

TEST(BAIGridTileDecoder, ccittTilesAreOneCodedRowOfTheWholeTile)
{
    // A tile of 256 x 4: row r takes bits 256 r to 256 r + 255 of the decoded row.
    const int width = 256, height = 4;
    // One bit a cell, 1,024 cells in 128 bytes, first cell in the highest bit. The pattern mixes
    // the row number with k % 7, so neighbouring rows differ and a decoder that repeats or shifts
    // a row is caught.
    Bytes bits(size_t(width * height / 8), 0);
    for (int k = 0; k < width * height; ++k)
        if ((k / width + k % 7) % 3 == 0)
            bits[size_t(k / 8)] |= static_cast<unsigned char>(0x80 >> (k % 8));
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    // The row length given to the encoder is the whole tile, 1,024 pixels, not its width of 256;
    // the decoder is expected to split the row again.
    encoder->setup(CCITTGroup3OneD, true, 0, width * height);
    Bytes code(4096);
    int written = 0;
    ASSERT_TRUE(encoder->encodeBlock(bits.data(), int(bits.size()), code.data(), int(code.size()), written));
    code.resize(size_t(written));
    // With a minimum of -3 a set bit must read as -2 and a clear one as -3, which also shows that
    // the minimum is added to both.
    const std::vector<int32_t> cells = decoded(Ccitt, -3, code, width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            ASSERT_EQ(cells[size_t(r * width + c)], (r + (r * width + c) % 7) % 3 == 0 ? -2 : -3) << r << ", " << c;

    // A block the decoder rejects, or whose data end first, writes nothing.
    EXPECT_EQ(decoded(Ccitt, 0, Bytes(12, 0x00), width, height),
              std::vector<int32_t>(size_t(width * height), kUnwritten));
    // Three bytes of the valid code from above: it starts correctly but cannot fill the 1,024
    // cells, and even the cells it does cover must stay unwritten.
    EXPECT_EQ(decoded(Ccitt, 0, Bytes(code.begin(), code.begin() + 3), width, height),
              std::vector<int32_t>(size_t(width * height), kUnwritten));
    EXPECT_EQ(decoded(Ccitt, 0, Bytes(), width, height), std::vector<int32_t>(size_t(width * height), kUnwritten));
}

TEST_F(BAIGridTest, minimumValuesOfEveryLengthAreSigned)
{
    // The edges of each stored length: one byte to -128 and 127, two to -32768 and 32767, three to
    // -8388608 and 8388607, then four, and none for 0. INT32_MIN + 2 is the value just above
    // kNoData, so neither it nor its successor is taken for a cell without data.
    for (int32_t minimum : {-1, -128, 127, -32768, 32767, -8388608, 8388607, INT32_MIN + 2, 0}) {
        // Cells alternate between the minimum and the minimum + 1, the two values Bits can hold,
        // and 8 x 4 cells fill exactly one tile, so no padding cells are involved.
        BinaryGrid grid = integerGrid(8, 4, [minimum](int r, int c) { return int32_t(minimum + (r + c) % 2); });
        grid.tileType = [](int, int) { return Bits; };
        int kind = 0;
        const std::vector<double> cells = codecCells(writeGrid("minimum", grid), &kind);
        EXPECT_EQ(cells, expectedCells(grid, kind)) << minimum;
        std::filesystem::remove_all(path("minimum"));
    }
}

TEST_F(BAIGridTest, cellsNoTileWritesReadAsNoDataNeverAsTheTileRowBefore)
{
    // Two tile rows; in the second, tile 0 is absent, tile 1 damaged and tile 2 short.
    BinaryGrid grid = integerGrid(24, 8, [](int r, int c) { return int32_t(1000 + r * 24 + c); });
    // Values16 keeps 1000 to 1191 exactly. The grid has three tiles in each of two tile rows,
    // hence six index entries.
    grid.tileType = [](int tr, int tc) { return tr == 1 && tc == 0 ? Absent : Values16; };
    const std::string directory = writeGrid("holes", grid);

    // Index entries of tile row 1: tile 1's size disagrees with its size word,
    // tile 2's data end after four cells.
    Bytes index = readBytes(directory + "/w001001x.adf");
    Bytes tiles = readBytes(directory + "/w001001.adf");
    // Entries are 8 bytes, offset then size, after the 100-byte head. With three tiles a row, tile
    // 1 of tile row 1 is entry 1 * 3 + 1 = 4 and tile 2 is entry 5.
    const size_t tile1 = 100 + 8 * 4, tile2 = 100 + 8 * 5;
    auto big32 = [](const Bytes& b, size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    setBig32(index, tile1 + 4, big32(index, tile1 + 4) + 1);
    // Index offsets count 16-bit units, so the byte position is twice the entry.
    const size_t tile2At = 2 * size_t(big32(index, tile2));
    // Tile 2 of tile row 1 is the last one in the file, so cutting here shortens no other tile.
    tiles.resize(tile2At + 2 + 2 + 2 + 2 * 4); // size word, type, length, 2-byte minimum, 4 cells
    writeBytes(directory + "/w001001x.adf", index);
    writeBytes(directory + "/w001001.adf", tiles);

    BAIGridDataset dataset(fileSpec(directory));
    ASSERT_TRUE(dataset.isValid());
    std::vector<int16_t> row(24);
    // The second pass returns from row 7 to row 0 and then enters tile row 1 again, so the holes
    // are checked both times right after the complete tile row 0 has been read.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < 8; ++r) {
            ASSERT_EQ(dataset.readRow(r, reinterpret_cast<unsigned char*>(row.data())), 24);
            for (int c = 0; c < 24; ++c) {
                // In tile row 1, tiles 0 and 1 cover columns 0 to 15 and are missing entirely. Of
                // tile 2 only its first four cells survive, row 4 and columns 16 to 19.
                const bool unwritten = r >= 4 && (c < 16 || (c >= 16 && (r > 4 || c >= 20)));
                EXPECT_EQ(row[size_t(c)], unwritten ? -32768 : 1000 + r * 24 + c) << r << ", " << c;
            }
        }
    }
    // Upward and jumping back: each read decodes its tile row again.
    ASSERT_EQ(dataset.readRow(4, reinterpret_cast<unsigned char*>(row.data())), 24);
    ASSERT_EQ(dataset.readRow(3, reinterpret_cast<unsigned char*>(row.data())), 24);
    EXPECT_EQ(row[0], 1000 + 3 * 24);
    // Rows just outside 0 to 7 deliver nothing and answer 0.
    EXPECT_EQ(dataset.readRow(8, reinterpret_cast<unsigned char*>(row.data())), 0);
    EXPECT_EQ(dataset.readRow(-1, reinterpret_cast<unsigned char*>(row.data())), 0);
}

TEST_F(BAIGridTest, hostileSizesAndOffsetsStayInsideTheFilesAndTheBudget)
{
    const BinaryGrid grid = integerGrid(16, 8, [](int r, int c) { return int32_t(r * 100 + c); });
    auto patchHeader = [&](const std::string& directory, size_t at, uint32_t value) {
        Bytes header = readBytes(directory + "/hdr.adf");
        setBig32(header, at, value);
        writeBytes(directory + "/hdr.adf", header);
    };
    // One way to spoil a good grid, and whether the dataset must still open: damage limited to
    // tiles or index entries leaves it valid, while impossible sizes do not.
    struct Damage {
        const char* name;
        std::function<void(const std::string&)> apply;
        bool valid;
    };
    // Header offsets are those writeBinaryGrid fills: 16 the cell type, 288 the tiles in a row,
    // 296 the tile width and 304 the tile height. A tile width of 1 asks for 16 tiles in a row,
    // while the index has four entries in all.
    const Damage damages[] = {
        {"raster of 2^31 columns", [&](const std::string& d) { writeBounds(d, 0, 0, 4.0e9, 8); }, false},
        {"raster of 2^40 cells", [&](const std::string& d) { writeBounds(d, 0, 0, 2.0e9, 2.0e9); }, false},
        {"bounds that are not numbers", [&](const std::string& d) { writeBounds(d, 0, 0, NAN, 8); }, false},
        {"bounds upside down", [&](const std::string& d) { writeBounds(d, 16, 8, 0, 0); }, false},
        {"tiles of 2^31 - 1 columns", [&](const std::string& d) { patchHeader(d, 296, 0x7FFFFFFF); }, false},
        {"tiles of 2^31 - 1 rows", [&](const std::string& d) { patchHeader(d, 304, 0x7FFFFFFF); }, false},
        {"tiles of 4,096 rows, larger than the raster", [&](const std::string& d) { patchHeader(d, 304, 4096); }, true},
        {"more tiles in a row than the index holds", [&](const std::string& d) { patchHeader(d, 296, 1); }, false},
        {"tiles of no rows", [&](const std::string& d) { patchHeader(d, 304, 0); }, false},
        {"tiles of negative columns", [&](const std::string& d) { patchHeader(d, 296, 0xFFFFFFF0); }, false},
        {"cell type 3", [&](const std::string& d) { patchHeader(d, 16, 3); }, false},
        {"index stride of -1", [&](const std::string& d) { patchHeader(d, 288, 0xFFFFFFFF); }, true},
        {"index stride of 2^31 - 1", [&](const std::string& d) { patchHeader(d, 288, 0x7FFFFFFF); }, true},
        {"tiles far past the tile file",
         [&](const std::string& d) {
             Bytes index = readBytes(d + "/w001001x.adf");
             // Only the offset of each entry changes. Doubled to bytes, 0xFFFFFFF0 no longer fits
             // in 32 bits.
             for (size_t at = 100; at + 8 <= index.size(); at += 8)
                 setBig32(index, at, 0xFFFFFFF0);
             writeBytes(d + "/w001001x.adf", index);
         },
         true},
        {"minimum of 9 bytes",
         [&](const std::string& d) {
             Bytes tiles = readBytes(d + "/w001001.adf");
             // The first tile starts at byte 100 with its 2-byte size word and type byte, so byte
             // 103 is the length of the minimum, which otherwise is at most 4.
             tiles[100 + 3] = 9;
             writeBytes(d + "/w001001.adf", tiles);
         },
         true},
        {"index cut after its head", [&](const std::string& d) { writeBytes(d + "/w001001x.adf", tileFileHead()); },
         false},
        {"index cut inside its second tile row",
         [&](const std::string& d) {
             Bytes index = readBytes(d + "/w001001x.adf");
             // Three entries remain of four: both of tile row 0 and the first of tile row 1.
             index.resize(100 + 8 * 3);
             writeBytes(d + "/w001001x.adf", index);
         },
         true},
    };
    for (const Damage& damage : damages) {
        const std::string directory = writeGrid("hostile", grid);
        damage.apply(directory);
        BAIGridDataset dataset(fileSpec(directory));
        EXPECT_EQ(dataset.isValid(), damage.valid) << damage.name;
        // The codec reads the grid whatever isValid answered, so rejected grids go through this
        // path too.
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(directory)));
        readEveryFrame(*file);
        std::filesystem::remove_all(directory);
    }

    // A band buffer above the session's memory budget is refused: tiles of
    // 2^10 x 2^12 cells over a raster of 2^18 x 2^12, 4 GB a tile row.
    BinaryGrid wide = integerGrid(16, 8, [](int, int) { return int32_t(1); });
    // Only a small grid is written; the header and bounds are then enlarged, so the test needs no
    // large files.
    const std::string directory = writeGrid("wide", wide);
    patchHeader(directory, 296, 1 << 10);
    patchHeader(directory, 304, 1 << 12);
    writeBounds(directory, 0, 0, 1 << 18, 1 << 12);
    Bytes index = readBytes(directory + "/w001001x.adf");
    // 2^18 columns in tiles of 2^10 make 256 tiles in a row. The added entries are zero, like
    // those of absent tiles, and keep the index long enough that its length is no ground for
    // refusal.
    index.resize(100 + 8 * 256);
    writeBytes(directory + "/w001001x.adf", index);
    Imbra::theSession()->setMemorySize(64 * 1024);
    EXPECT_FALSE(BAIGridDataset(fileSpec(directory)).isValid());
}
