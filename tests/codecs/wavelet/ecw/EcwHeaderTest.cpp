/*
 * Writes small ECW files built byte by byte, reads their headers back with EcwHeaderRead and
 * checks the chain of levels, from the smallest up to full resolution. ReadHeader ties one file on
 * disk to one parsed chain for the length of a scope. Good headers are checked field by field; bad
 * ones come from overwriting or cutting bytes of a good file and must give a null level. The patch
 * offsets follow the layout that buildFile writes, so a change there has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/wavelet/ecw/EcwLevel.h"
#include "tests/codecs/wavelet/ecw/EcwTestFiles.h"

using namespace EcwDecoderTest;

namespace {

// Owns both the file and the levels read from it. Two readers alive at once need different names,
// or the second would overwrite the file of the first.
struct ReadHeader {
    explicit ReadHeader(const std::vector<uint8_t>& bytes, const char* name = "header.ecw")
    {
        path = writeFile(name, bytes);
        level0 = EcwHeaderRead(path.c_str(), nullptr, 0, true, true);
    }
    ~ReadHeader()
    {
        // Also runs with a null level0 after a refused header, so EcwLevelsFree has to accept
        // null.
        EcwLevelsFree(level0);
        std::remove(path.c_str());
    }
    std::string path;
    EcwLevel* level0 = nullptr;
};

// Offsets of the header fields.
constexpr size_t kVersion = 1, kLevels = 4, kBands = 14, kRate = 16, kBlockWidth = 18, kBlockHeight = 20;

// Both versions share the first 22 bytes; version 2 adds 67 for ratio, units, four doubles and two
// 16-byte texts. A level record has 1 byte for its number, 8 for its size and 4 per band, so 3
// levels of 4 bands end at 89 + 75 = 164.
size_t levelRecordsEnd(const TestImage& image)
{
    const size_t header = image.version == 2 ? 89 : 22;
    return header + image.levels.size() * (9 + 4 * image.bands);
}

// Overwrites four bytes in place, most significant first, as the header stores its integers. The
// caller keeps at + 3 inside the vector.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

} // namespace

// A version 1 header goes straight from the block size to the level records, so the reader has to
// supply the geographic fields and work out the ratio itself.
TEST(EcwHeader, VersionOneFileGetsTheDefaultGeoReference)
{
    TestImage image = TestImage::make(100, 60, 1, 2);
    image.version = 1;
    image.rate = 4;
    // Level 1 is the larger of the two stored levels; 90 / 4 = 22.5 is cut to the ratio 22.
    image.levels[1].binSizes = {90};
    ReadHeader read(buildFile(image));
    ASSERT_NE(read.level0, nullptr);
    const EcwFileInfo& info = read.level0->file->info;
    EXPECT_EQ(info.width, 100u);
    EXPECT_EQ(info.height, 60u);
    EXPECT_EQ(info.cellIncrementX, 1.0);
    EXPECT_EQ(info.cellIncrementY, 1.0);
    EXPECT_EQ(info.originX, 0.0);
    EXPECT_EQ(info.originY, 0.0);
    EXPECT_EQ(info.datum, "RAW");
    EXPECT_EQ(info.projection, "RAW");
    EXPECT_EQ(info.cellUnits, 1);
    EXPECT_EQ(info.compressionRatio, 22) << "bin size of the largest level over the rate";
    EXPECT_EQ(info.colorSpace, 1);
    ASSERT_EQ(info.bandInfo.size(), 1u);
    EXPECT_EQ(info.bandInfo[0].name, "Grayscale");
}

TEST(EcwHeader, VersionTwoFieldsAndLevelsAreRead)
{
    TestImage image = TestImage::make(300, 200, 4, 3);
    image.compressFormat = 2;
    image.compressionRatio = 17;
    image.cellUnits = 2;
    image.cellIncrementX = 0.25;
    image.cellIncrementY = -0.5;
    image.originX = 1234.5;
    image.originY = -98.25;
    image.datum = "WGS84";
    image.projection = "ABCDEFGHIJKLMNOP";  // 16 characters, no terminator
    image.rate = 2;
    image.blockWidth = 32;
    image.blockHeight = 16;
    image.levels[2].binSizes = {7, 8, 9, 10};
    ReadHeader read(buildFile(image));
    ASSERT_NE(read.level0, nullptr);
    const EcwFileInfo& info = read.level0->file->info;
    EXPECT_EQ(info.compressionRatio, 17);
    EXPECT_EQ(info.cellUnits, 2);
    EXPECT_EQ(info.cellIncrementX, 0.25);
    EXPECT_EQ(info.cellIncrementY, -0.5);
    EXPECT_EQ(info.originX, 1234.5);
    EXPECT_EQ(info.originY, -98.25);
    EXPECT_EQ(info.datum, "WGS84");
    // The sixteenth character is dropped: a text field gives at most 15.
    EXPECT_EQ(info.projection, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(info.colorSpace, 4);
    ASSERT_EQ(info.bandInfo.size(), 4u);
    EXPECT_EQ(info.bandInfo[0].name, "Red");
    EXPECT_EQ(info.bandInfo[1].name, "Green");
    EXPECT_EQ(info.bandInfo[2].name, "Blue");
    EXPECT_EQ(info.bandInfo[3].name, "Band #3");
    EXPECT_EQ(info.bandInfo[3].bits, 8);

    // Each level is half the next larger one, rounded up: 300 x 200 gives 150 x 100, 75 x 50 and
    // 38 x 25. Blocks of 32 x 16 cover the smallest in 2 x 2.
    const EcwLevel* level = read.level0;
    EXPECT_EQ(level->width, 38u);
    EXPECT_EQ(level->height, 25u);
    EXPECT_EQ(level->blocksAcross, 2u);
    EXPECT_EQ(level->blocksDown, 2u);
    // The smallest level stores the approximation beside its three detail sidebands; larger levels
    // store the details alone.
    EXPECT_EQ(level->sidebandsPerBand(), 4u);
    EXPECT_EQ(level->larger->firstBlock, 4u);
    EXPECT_EQ(level->larger->sidebandsPerBand(), 3u);
    const EcwLevel* largest = level->larger->larger;
    EXPECT_EQ(largest->binSizes, (std::vector<uint32_t>{7, 8, 9, 10}));
    EXPECT_EQ(largest->rate, 2.0f);
    // The chain ends in a level without a record in the file: its number 3 follows the stored 0 to
    // 2, and its bin sizes are 1.
    EXPECT_EQ(largest->larger, level->fullResolution);
    EXPECT_EQ(level->fullResolution->levelNumber, 3u);
    EXPECT_EQ(level->fullResolution->binSizes[0], 1u);
    // The levels have 2 x 2, 3 x 4 and 5 x 7 blocks. The last 1 is the closing index entry, which
    // marks where the final block ends.
    EXPECT_EQ(EcwBlockCount(read.level0), 4u + 12 + 35 + 1);
    EXPECT_EQ(read.level0->file->header.size(), levelRecordsEnd(image));
}

TEST(EcwHeader, OneLevelFileIsOneStepBelowFullResolution)
{
    ReadHeader read(buildFile(TestImage::make(10, 10, 1, 1)));
    ASSERT_NE(read.level0, nullptr);
    // With a single stored level, level 0 is smallest and largest at once, so its larger neighbour
    // is already the full resolution.
    EXPECT_EQ(read.level0->larger, read.level0->fullResolution);
    EXPECT_EQ(read.level0->sidebandsPerBand(), 4u);
    EXPECT_EQ(read.level0->width, 5u);
}

TEST(EcwHeader, IndexOfExactLengthIsAcceptedAndOneByteMoreIsRefused)
{
    const TestImage image = TestImage::make(40, 40, 1, 2);
    const std::vector<uint8_t> bytes = buildFile(image);
    const size_t indexAt = levelRecordsEnd(image);
    ReadHeader exact(bytes, "exact.ecw");
    ASSERT_NE(exact.level0, nullptr);
    EXPECT_TRUE(exact.level0->file->rawIndex);
    // Eight bytes for each entry plus the leading encoding byte.
    EXPECT_EQ(exact.level0->file->indexLength, EcwBlockCount(exact.level0) * 8 + 1);
    std::vector<uint8_t> longer = bytes;
    // Block data follows the index, so the extra byte does exist in the file; what is refused is a
    // length above what the blocks need.
    put32(longer, indexAt, uint32_t(exact.level0->file->indexLength + 1));
    ReadHeader refused(longer, "longer.ecw");
    EXPECT_EQ(refused.level0, nullptr);
}

// Index entries count from the first block, not from the file start, so both encodings hold the
// same entries and the raw file can serve as the reference.
TEST(EcwHeader, RangeCodedIndexIsDecodedIntoMemory)
{
    TestImage image = TestImage::make(200, 120, 2, 3);
    image.blockWidth = 16;
    image.blockHeight = 16;
    image.indexEncoding = 3;
    ReadHeader coded(buildFile(image), "coded.ecw");
    ASSERT_NE(coded.level0, nullptr);
    image.indexEncoding = 1;
    ReadHeader raw(buildFile(image), "raw.ecw");
    ASSERT_NE(raw.level0, nullptr);
    const std::vector<uint8_t>& index = coded.level0->file->index;
    ASSERT_EQ(index.size(), EcwBlockCount(coded.level0) * 8);
    const uint64_t entries = EcwBlockCount(raw.level0);
    std::vector<uint8_t> fromFile(entries * 8);
    FILE* file = std::fopen(raw.path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Skips the four-byte index length and the encoding byte.
    std::fseek(file, long(levelRecordsEnd(image) + 5), SEEK_SET);
    ASSERT_EQ(std::fread(fromFile.data(), 1, fromFile.size(), file), fromFile.size());
    std::fclose(file);
    EXPECT_EQ(index, fromFile);
    // Level 0 is 25 x 15 and takes 2 blocks, so the entries of level 1 start at byte 16.
    EXPECT_EQ(coded.level0->larger->indexPosition, coded.level0->blockCount() * 8);
}

TEST(EcwHeader, MalformedHeadersAreRefused)
{
    const TestImage image = TestImage::make(40, 30, 1, 2);
    const std::vector<uint8_t> good = buildFile(image);
    const size_t firstLevel = 89;
    // Each case changes one byte of a good header. An offset with + 1 hits the low byte of a
    // big-endian 16-bit field.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"signature", 0, 0x66},
        {"version 3", kVersion, 3},
        {"no levels", kLevels, 0},
        {"no bands", kBands + 1, 0},
        {"rate 0", kRate + 1, 0},
        {"block width 0", kBlockWidth + 1, 0},
        {"block height 0", kBlockHeight + 1, 0},
        {"level number out of place", firstLevel, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        ReadHeader read(bytes, "bad.ecw");
        EXPECT_EQ(read.level0, nullptr) << c.what;
    }
    // Skips the 13-byte record of level 0 and the number byte of level 1: 89 + 13 + 1 = 103.
    const size_t level1Width = firstLevel + 1 + 9 + 4;
    const size_t level0Height = firstLevel + 5;
    // The levels are 20 x 15 and 10 x 8 under a 40 x 30 image. Width 19 fails because 2 * 19 = 38
    // is below 40, height 7 because 14 is below 15.
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } sizes[] = {
        {"level 1's width equals the full width", level1Width, 40},
        {"level 0's height equals the full height", level0Height, 30},
        // A level less than half the next larger one could not be synthesised.
        {"level 1 less than half as wide as the full level", level1Width, 19},
        {"level 0 less than half as tall as level 1", level0Height, 7},
    };
    for (const auto& c : sizes) {
        std::vector<uint8_t> bytes = good;
        put32(bytes, c.at, c.value);
        ReadHeader read(bytes, "sized.ecw");
        EXPECT_EQ(read.level0, nullptr) << c.what;
    }
    EXPECT_EQ(EcwHeaderRead("/nonexistent/file.ecw", nullptr, 0, true, true), nullptr);
}

TEST(EcwHeader, EveryTruncationIsRefusedOrReadWithoutHarm)
{
    TestImage image = TestImage::make(64, 48, 3, 2);
    image.indexEncoding = 3;
    const std::vector<uint8_t> bytes = buildFile(image);
    const size_t indexAt = levelRecordsEnd(image);
    // The end of the index is its start, the four length bytes and the big-endian length stored in
    // them. Each shorter prefix must give null, even one that lacks just the last index byte.
    const size_t indexEnd = indexAt + 4 +
                            ((size_t(bytes[indexAt]) << 24) | (size_t(bytes[indexAt + 1]) << 16) |
                             (size_t(bytes[indexAt + 2]) << 8) | bytes[indexAt + 3]);
    for (size_t length = 0; length < indexEnd; ++length) {
        ReadHeader read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), "cut.ecw");
        EXPECT_EQ(read.level0, nullptr) << length;
    }
}

TEST(EcwHeader, MemoryHeaderIsParsedWithoutIndex)
{
    const TestImage image = TestImage::make(64, 48, 1, 2);
    const std::vector<uint8_t> bytes = buildFile(image);
    // The buffer stops right after the level records, so no index bytes are there to read.
    EcwLevel* level0 = EcwHeaderRead(nullptr, bytes.data(), levelRecordsEnd(image), false, false);
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(level0->file->info.width, 64u);
    EXPECT_TRUE(level0->file->index.empty());
    EXPECT_FALSE(level0->file->rawIndex);
    EXPECT_EQ(level0->file->handle, nullptr);
    EcwLevelsFree(level0);
    // 30 bytes end inside cellIncrementX, which takes bytes 25 to 32.
    EXPECT_EQ(EcwHeaderRead(nullptr, bytes.data(), 30, false, false), nullptr);
}

TEST(EcwHeader, LevelCreateFillsDefaultsAndCountsBlocks)
{
    EcwLevel* level = EcwLevelCreate(64, 32, 0, 130, 33, 3, nullptr, nullptr);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->blocksAcross, 3u);
    EXPECT_EQ(level->blocksDown, 2u);
    EXPECT_EQ(level->binSizes, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(level->version, 2);
    EXPECT_EQ(level->compressFormat, 1);
    EXPECT_EQ(level->sidebandsByte, 4);
    // Blocks at the edge are clipped: the third column is 130 - 2 * 64 = 2 wide, the second row 33
    // - 32 = 1 high.
    EXPECT_EQ(level->blockWidthAt(2), 2u);
    EXPECT_EQ(level->blockHeightAt(1), 1u);
    // Passing level as the smaller neighbour links the two in both directions.
    EcwLevel* larger = EcwLevelCreate(64, 32, 1, 260, 66, 3, level, nullptr);
    EXPECT_EQ(level->larger, larger);
    EXPECT_EQ(larger->smaller, level);
    // Starts from the larger end, so this one call has to release the smaller level too.
    EcwLevelsFree(larger);
}

namespace {

// A version-2 header with one level and the given index length and encoding byte, and nothing behind it.
std::vector<uint8_t> bareHeader(uint32_t width, uint32_t height, uint32_t levelWidth, uint32_t levelHeight,
                                uint16_t blockWidth, uint16_t blockHeight, uint32_t indexLength, uint8_t encoding)
{
    // One level of one band puts the record at bytes 89 to 101, the index length at 102 and the
    // encoding at 106. The huge sizes are patched in afterwards, so no coefficients are allocated
    // for them.
    TestImage image = TestImage::make(4, 4, 1, 1);
    std::vector<uint8_t> bytes = buildFile(image);
    bytes.resize(89 + 13 + 5);
    put32(bytes, 6, width);
    put32(bytes, 10, height);
    bytes[kBlockWidth] = uint8_t(blockWidth >> 8);
    bytes[kBlockWidth + 1] = uint8_t(blockWidth);
    bytes[kBlockHeight] = uint8_t(blockHeight >> 8);
    bytes[kBlockHeight + 1] = uint8_t(blockHeight);
    put32(bytes, 90, levelWidth);
    put32(bytes, 94, levelHeight);
    put32(bytes, 102, indexLength);
    bytes[106] = encoding;
    return bytes;
}

} // namespace

TEST(EcwHeader, IndexBeyondTheMemoryBudgetIsRefusedBeforeItIsAllocated)
{
    // 2^40 blocks of one sample: the decoded index would take 8 TB.
    ReadHeader huge(bareHeader(1u << 21, 1u << 21, 1u << 20, 1u << 20, 1, 1, 2, 3), "huge.ecw");
    EXPECT_EQ(huge.level0, nullptr);
    // More blocks than 64 bits can count the bytes of.
    ReadHeader countless(bareHeader(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 1, 1, 9, 1), "countless.ecw");
    // The block count, about 2^64 - 2^34, still fits in 64 bits, but eight times that does not.
    EXPECT_EQ(countless.level0, nullptr);
    // A raw index stays in the file, whatever its size.
    ReadHeader raw(bareHeader(1u << 21, 1u << 21, 1u << 20, 1u << 20, 1, 1, 9, 1), "rawhuge.ecw");
    // Length 9 covers the encoding byte and one entry, far fewer than the blocks need, so a short
    // raw index does not refuse the header.
    EXPECT_NE(raw.level0, nullptr);
}
