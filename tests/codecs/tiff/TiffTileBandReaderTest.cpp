// Rows of tiled frames decoded by band readers, each on its own libtiff
// handle: the same bytes as the frame's row iterator for every layout the
// readers take, edge tiles included, on several threads at once; the other
// layouts offer no bands.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/tiff/TiffReadFile.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowBands.h"
#include "tests/codecs/tiff/TiffTestSupport.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

// Each test writes a tiled TIFF, opens it through TiffReadFile and compares what its band readers
// deliver with the rows of the frame's ordinary row iterator. The path is the same throughout:
// tiled() describes the layout, frameOf() writes the file and opens a frame on it, a dynamic_cast
// finds the frame's band interface, and newBandReader() gives readers whose rows are copied out
// and checked. The fixture holds the open file, so it outlives the frame a test works with. Where
// no bands are offered, the interface is still there, but with a unit of 0 rows and no reader.
class TiffTileBandReaderTest : public TiffSessionTest {
protected:
    // A tiled layout of 70 x 45 pixels in 32 x 16 tiles: the right column
    // and the bottom row of tiles are partial.
    static Layout tiled(uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression)
    {
        Layout l = withBlankColormap(layout(70, 45, bits, samples, photometric, compression));
        // 70 = 2 x 32 + 6 and 45 = 2 x 16 + 13, so the image takes 3 x 3 tiles, with 6 columns
        // used in the last column of tiles and 13 rows in the last row.
        l.tileWidth = 32;
        l.tileLength = 16;
        return l;
    }

    std::unique_ptr<ReadImageFileFrameInterface> frameOf(const std::string& name, const Layout& l)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(writeTiff(path(name), l, patternData(l)));
        file_.reset(new TiffReadFile(&codec(), fileSpec(path(name)), nullptr));
        return std::unique_ptr<ReadImageFileFrameInterface>(file_->newFrame(0));
    }

    // The rows first .. first + count - 1 through the reader, rowBytes each.
    static lumora_test::Rows bandRows(RowBandReaderInterface& reader, int first, int count, size_t rowBytes,
                                      bool packed = false)
    {
        lumora_test::Rows rows;
        // Counts up from first inside the callback, so a row that is skipped, repeated or out of
        // order shows at once.
        int expected = first;
        const bool ok = reader.readRows(first, count, packed, [&](int row, const unsigned char* pixels) {
            EXPECT_EQ(row, expected++);
            // Copies the pixels during the callback, so the result does not depend on how long the
            // reader keeps its buffer.
            rows.emplace_back(pixels, pixels + rowBytes);
        });
        EXPECT_TRUE(ok);
        return rows;
    }

    // The range must lie inside rows, as nothing here checks it.
    static lumora_test::Rows slice(const lumora_test::Rows& rows, int first, int count)
    {
        return lumora_test::Rows(rows.begin() + first, rows.begin() + first + count);
    }

    std::unique_ptr<TiffReadFile> file_;
};

} // namespace

TEST_F(TiffTileBandReaderTest, BandsGiveTheRowIteratorsBytesForEveryLayoutTheyTake)
{
    struct Case {
        const char* name;
        Layout layout;
    } cases[] = {
        {"grey LZW", tiled(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)},
        {"grey white-is-zero deflate", tiled(8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE)},
        {"palette LZW", tiled(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW)},
        {"RGB LZW", tiled(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW)},
        {"RGB deflate", tiled(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE)},
        {"RGB uncompressed", tiled(8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE)},
        {"bitonal LZW", tiled(1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)},
        {"bitonal white-is-zero packbits", tiled(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = frameOf("t.tif", c.layout);
        ASSERT_NE(frame, nullptr);
        auto* bands = dynamic_cast<RowBandSourceInterface*>(frame.get());
        ASSERT_NE(bands, nullptr);
        ASSERT_EQ(bands->bandUnitRows(), 16);
        // A reader must hold at least one row of three whole tiles, edge tiles at full size: 3 x
        // 32 x 16 x 24 / 8 = 4608 bytes for RGB, 192 for one bit a pixel.
        EXPECT_GE(bands->bandReaderBytes(), 3 * 32 * 16 * (c.layout.bits * c.layout.samples) / 8);
        const lumora_test::Rows expected = lumora_test::readRows(*frame);
        ASSERT_EQ(expected.size(), 45u);
        const size_t rowBytes = expected[0].size();

        std::unique_ptr<RowBandReaderInterface> reader(bands->newBandReader());
        ASSERT_NE(reader, nullptr);
        // A single call for all 45 rows crosses both boundaries between rows of tiles.
        EXPECT_EQ(bandRows(*reader, 0, 45, rowBytes), expected);
        // Out of order and within a row of tiles: the bottom row of tiles,
        // then back up into the middle of the first.
        EXPECT_EQ(bandRows(*reader, 40, 5, rowBytes), slice(expected, 40, 5));
        // Rows 5 to 24 start inside the first row of tiles and end inside the second, which begins
        // at row 16.
        EXPECT_EQ(bandRows(*reader, 5, 20, rowBytes), slice(expected, 5, 20));
        // Rows 40 to 45 run one past the last row, 44: the whole request is refused, not cut
        // short.
        EXPECT_FALSE(reader->readRows(40, 6, false, [](int, const unsigned char*) {}));

        if (c.layout.samples == 3) {
            // Packed rows are the stored three bytes a pixel.
            lumora_test::Rows stored;
            for (const auto& row : expected) {
                stored.emplace_back();
                // Unpacked rows have four bytes a pixel. Dropping each fourth byte turns 280 bytes
                // into the 210 of a packed row.
                for (size_t p = 0; p < row.size(); p += 4)
                    stored.back().insert(stored.back().end(), row.begin() + p, row.begin() + p + 3);
            }
            EXPECT_EQ(bandRows(*reader, 0, 45, 3 * 70, true), stored);
        }
    }
}

TEST_F(TiffTileBandReaderTest, ReadersOnSeveralThreadsDecodeTheirOwnRowsOfTiles)
{
    Layout l = tiled(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    // The tiles stay 32 x 16, so there are 13 rows of tiles, the last with only 8 image rows.
    l.width = 300;
    l.height = 200;
    auto frame = frameOf("threads.tif", l);
    ASSERT_NE(frame, nullptr);
    auto* bands = dynamic_cast<RowBandSourceInterface*>(frame.get());
    ASSERT_NE(bands, nullptr);
    ASSERT_EQ(bands->bandUnitRows(), 16);
    const lumora_test::Rows expected = lumora_test::readRows(*frame);
    const size_t rowBytes = expected[0].size();

    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<RowBandReaderInterface>> readers;
    for (int i = 0; i < kThreads; ++i) {
        // The readers are made here, before a thread starts, so that the threads share only the
        // finished vector and each uses its own reader.
        readers.emplace_back(bands->newBandReader());
        ASSERT_NE(readers.back(), nullptr);
    }
    // Each thread takes every fourth row of tiles.
    std::vector<lumora_test::Rows> decoded(200);
    // One flag a thread (not vector<bool>: its bits share words).
    std::vector<char> ok(kThreads, 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Thread 0 takes the bands at rows 0, 64, 128 and 192, thread 3 those at 48, 112 and
            // 176; no band goes to two threads.
            for (int first = 16 * i; first < 200; first += 16 * kThreads) {
                const int count = std::min(16, 200 - first);
                // readRows stands before ok[i] in the condition, so later bands are still decoded
                // after a failure, and the failure is kept.
                ok[i] = readers[i]->readRows(first, count, false, [&](int row, const unsigned char* pixels) {
                    // No lock is needed: the outer vector keeps its size, and each row belongs to
                    // one thread's bands. Appending, not assigning, keeps a second delivery of a
                    // row visible.
                    decoded[row].push_back(std::vector<unsigned char>(pixels, pixels + rowBytes));
                }) && ok[i];
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(ok[i]);
    for (int row = 0; row < 200; ++row) {
        // Exactly one delivery: 0 would be a missed row, 2 a repeated one. The fatal check also
        // guards the index 0 below.
        ASSERT_EQ(decoded[row].size(), 1u) << row;
        EXPECT_EQ(decoded[row][0], expected[row]) << row;
    }
}

TEST_F(TiffTileBandReaderTest, LayoutsTheRowIteratorsReworkOfferNoBands)
{
    // Each layout here starts from the RGB LZW tiles that the first test accepts and changes one
    // trait: the orientation, an alpha sample or separate planes.
    Layout flipped = tiled(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    flipped.orientation = ORIENTATION_BOTLEFT;
    Layout rgba = tiled(8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    rgba.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    Layout planar = tiled(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    planar.planar = PLANARCONFIG_SEPARATE;
    struct Case {
        const char* name;
        Layout layout;
    } cases[] = {
        {"RGB LZW bottom-up", flipped},
        {"RGBA LZW", rgba},
        {"RGB planes", planar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = frameOf("other.tif", c.layout);
        ASSERT_NE(frame, nullptr);
        auto* bands = dynamic_cast<RowBandSourceInterface*>(frame.get());
        ASSERT_NE(bands, nullptr);
        EXPECT_EQ(bands->bandUnitRows(), 0);
        // The unique_ptr frees the reader if one comes back after all.
        EXPECT_EQ(std::unique_ptr<RowBandReaderInterface>(bands->newBandReader()), nullptr);
    }
}
