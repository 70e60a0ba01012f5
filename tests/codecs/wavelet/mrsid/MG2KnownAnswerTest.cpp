// MG2 files of the test-side writer against the decoder: every code-block
// decodes to the writer's quantised coefficients, whole or in two pieces;
// every level of an image lies within the bound its quantiser steps give;
// strips of any height and any sub-rectangle give the same pixels.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg2/MG2CodeBlockDecoder.h"
#include "codecs/wavelet/mrsid/mg2/MG2HuffmanDecoder.h"
#include "tests/codecs/wavelet/mrsid/MG2TestSupport.h"

using namespace Sidkit;
using namespace mg2writer;
using mg2test::Decoded;
using mg2test::LoadedDatabase;

namespace {

// Decodes code-block j in one or two pieces and puts them together in one array of the whole
// code-block, so that both ways can be compared with the same expected coefficients. For a decode
// in one piece, pass an empty second rectangle.
std::vector<int32_t> decodeCodeBlock(MG2SubbandInfo& subband, const MG2Band& band, size_t j, const MG2Rect& first,
                                     const MG2Rect& second)
{
    const MG2HuffmanDecoder huffman(band.codeCounts(), band.symbols());
    MG2CodeBlockDecoder decoder(huffman);
    const MG2Rect whole = band.codeBlockRect(j);
    std::vector<int32_t> values(size_t(whole.width() * whole.height()), 0);
    // Carries the decoder's place from the first piece to the second. The pieces must therefore be
    // given from top to bottom.
    MG2ResumeState state;
    bool resuming = false;
    for (const MG2Rect& piece : {first, second}) {
        // An empty piece neither decodes nor touches the state, so a piece after it still starts
        // from the beginning of the code-block.
        if (piece.empty())
            continue;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        // A fresh decode reads from position 0, a resumed one from where the piece before it
        // stopped.
        EXPECT_EQ(subband.readCodeBlock(band, j, resuming ? state.position : 0, bytes, size), 0);
        std::vector<int32_t> out(size_t(piece.width() * piece.height()), 0);
        // The return value tells whether rows of the code-block are still to come, and so whether
        // the next piece resumes from the state.
        resuming = decoder.decode(bytes, size, whole, piece, out.data(), state, resuming);
        // The piece is packed without gaps from its own corner, so each value moves by the piece's
        // offset within the code-block and to the wider row length. For a lower half that starts
        // four rows down, row 0 of the piece becomes row 4 of the whole.
        for (int64_t y = 0; y < piece.height(); ++y)
            for (int64_t x = 0; x < piece.width(); ++x)
                values[size_t((piece.y0 - whole.y0 + y) * whole.width() + piece.x0 - whole.x0 + x)] =
                    out[size_t(y * piece.width() + x)];
    }
    EXPECT_FALSE(resuming) << "a code-block decoded to its end keeps no state";
    return values;
}

// Every code-block of the file, decoded whole and in two pieces (rows above
// and from its middle row), equals the writer's coefficients.
void expectCodeBlocksDecode(const Mg2File& file)
{
    // A failed ASSERT here leaves this helper but not the test that called it, so the remaining
    // cases still run.
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    size_t checked = 0;
    for (size_t i = 0; i < file.subbands.size(); ++i) {
        const Subband& written = file.subbands[i];
        MG2SubbandInfo* subband = loaded.database.subband(i);
        // A subband that is absent or has no blocks must come back as null. Asserting that the two
        // sides agree makes the skip below valid for both.
        ASSERT_EQ(subband != nullptr, written.present && !written.blocks.empty()) << "subband " << i;
        if (!subband)
            continue;
        ASSERT_EQ(loaded.database.openStream(), 0);
        EXPECT_EQ(subband->ditherX(), written.ditherX);
        EXPECT_EQ(subband->ditherY(), written.ditherY);
        ASSERT_EQ(subband->blockCount(), written.blocks.size());
        for (uint32_t k = 0; k < subband->blockCount(); ++k) {
            std::unique_ptr<MG2Block> holder;
            const MG2Block* block = nullptr;
            ASSERT_EQ(subband->getBlock(k, holder, block), 0);
            for (size_t b = 0; b < block->bands.size(); ++b) {
                const BandTable& table = written.blocks[k].bands[b];
                // Presence is compared before the band is dereferenced, since a block may lack
                // some of its bands.
                ASSERT_EQ(block->bands[b] != nullptr, table.present);
                if (!table.present)
                    continue;
                const MG2Band& band = *block->bands[b];
                // An exact comparison, because the step has to come through the file unchanged.
                EXPECT_EQ(band.step(), table.step);
                ASSERT_EQ(band.codeBlockCount(), table.codeBlocks.size());
                for (size_t j = 0; j < band.codeBlockCount(); ++j) {
                    SCOPED_TRACE("subband " + std::to_string(i) + " block " + std::to_string(k) + " band " +
                                 std::to_string(b) + " code-block " + std::to_string(j));
                    const MG2Rect whole = band.codeBlockRect(j);
                    ASSERT_EQ(whole.x0, table.codeBlocks[j].rect.x0);
                    ASSERT_EQ(whole.y1, table.codeBlocks[j].rect.y1);
                    const std::vector<int32_t> expected = file.codeBlockCoefficients(int(i), k, int(b), j);
                    // Comparing the vectors also compares their sizes, so a rectangle of the wrong
                    // area fails here as well.
                    ASSERT_EQ(decodeCodeBlock(*subband, band, j, whole, MG2Rect()), expected);
                    // Rows 0 to 7 split at 4 into rows 0 to 3 and 4 to 7. With a single row, say
                    // 5, the middle is 5 and the top piece is empty, so the bottom piece decodes
                    // the whole code-block from its start.
                    const int64_t middle = (whole.y0 + whole.y1 + 1) / 2;
                    const MG2Rect top{whole.x0, whole.y0, whole.x1, middle - 1};
                    const MG2Rect bottom{whole.x0, middle, whole.x1, whole.y1};
                    ASSERT_EQ(decodeCodeBlock(*subband, band, j, top, bottom), expected);
                    ++checked;
                }
            }
        }
    }
    // Without this, a file whose subbands were skipped throughout would pass with nothing
    // compared.
    EXPECT_GT(checked, 0u);
}

TEST(MG2KnownAnswers, CodeBlocksDecodeToTheWritersCoefficients)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        ColourModel model;
        int levels;
        Tiling tiling;
        float step;
        SymbolPolicy symbols;
        // When false, the writer codes out code-blocks that hold nothing but zeros, which gives
        // the decoder long runs to read.
        bool emptyCodeBlocks;
    };
    // Each policy takes away the compact symbol forms, so that the writer must use the ones that
    // ordinary pictures seldom need: 16-bit values in the first, long runs for anything above 3
    // zeros in the second.
    SymbolPolicy words, runs;
    words.shortValues = words.byteValues = false;
    words.mirroredWords = true;
    runs.maxShortRun = 3;
    runs.byteRuns = false;
    // A tiling gives block width and height, then code-block width and height, with 0 for no
    // division. The sizes are chosen to leave remainders: blocks 3 wide with code-blocks 2 wide
    // end in a column of 1.
    const std::vector<Case> cases = {
        {"one block, one code-block", 64, 64, ColourModel::Gray, 2, Tiling{0, 0, 0, 0}, 1.0f, {}, true},
        {"1 x 1 code-blocks", 12, 9, ColourModel::Gray, 1, Tiling{5, 4, 1, 1}, 1.0f, {}, true},
        {"tall thin blocks", 90, 40, ColourModel::Gray, 3, Tiling{3, 50, 2, 17}, 0.7f, {}, true},
        {"code-blocks wider than blocks", 50, 50, ColourModel::RGB, 2, Tiling{8, 8, 64, 64}, 3.0f, {}, true},
        {"16-bit forms only", 40, 30, ColourModel::Gray, 2, Tiling{16, 16, 8, 8}, 0.05f, words, true},
        {"long runs by 106", 40, 30, ColourModel::Gray, 2, Tiling{0, 0, 32, 32}, 40.0f, runs, false},
        {"coarse step, empty code-blocks coded", 64, 48, ColourModel::CMYK, 4, Tiling{0, 0, 16, 16}, 200.0f, {}, false},
        {"odd sizes", 33, 17, ColourModel::RGB, 3, Tiling{0, 0, 5, 3}, 1.5f, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterOptions options;
        options.levels = c.levels;
        options.tiling = c.tiling;
        options.step = c.step;
        options.symbols = c.symbols;
        options.emptyCodeBlocks = c.emptyCodeBlocks;
        expectCodeBlocksDecode(
            writeMg2(mg2test::picture(c.width, c.height, c.model, SampleType::U8, c.width), options));
    }
}

// Every level from -1 (magnified) to L, in every colour model and sample
// type; dithered with the decoder's own table, so that dither leaves the
// bound as it is.
TEST(MG2KnownAnswers, EveryLevelDecodesWithinTheQuantiserBound)
{
    struct Case {
        ColourModel model;
        SampleType type;
        uint32_t width, height;
        int levels;
        Tiling tiling;
        float step;
    };
    // The step scales with the sample range: 0.5 to 2 for 8-bit samples, 32 to 64 for 16-bit ones
    // and fractions for floating point.
    const std::vector<Case> cases = {
        {ColourModel::Gray, SampleType::U8, 75, 50, 3, Tiling{20, 16, 7, 5}, 2.0f},
        {ColourModel::RGB, SampleType::U8, 48, 40, 3, Tiling{24, 0, 12, 10}, 0.5f},
        {ColourModel::CMYK, SampleType::U8, 37, 29, 2, Tiling{0, 0, 8, 8}, 1.0f},
        {ColourModel::Gray, SampleType::U16, 40, 33, 3, Tiling{16, 16, 16, 16}, 64.0f},
        {ColourModel::RGB, SampleType::U16, 32, 32, 2, Tiling{}, 64.0f},
        {ColourModel::CMYK, SampleType::U16, 24, 30, 2, Tiling{12, 12, 4, 4}, 32.0f},
        {ColourModel::Gray, SampleType::F32, 41, 23, 3, Tiling{}, 0.25f},
        {ColourModel::RGB, SampleType::F32, 30, 34, 2, Tiling{16, 16, 8, 8}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.model)) + "/" + std::to_string(int(c.type)));
        WriterOptions options;
        options.levels = c.levels;
        options.tiling = c.tiling;
        options.step = c.step;
        // With the same table on both sides, the offset added in writing is the one removed in
        // decoding, so the bound needs no allowance for dither.
        options.ditherTable = mg2test::decoderDitherTable();
        const Mg2File file = writeMg2(mg2test::picture(c.width, c.height, c.model, c.type, 3), options);
        LoadedDatabase loaded(file);
        ASSERT_EQ(loaded.status, 0);
        // Level -1 has no stored data of its own and is magnified from the full-size image.
        for (int level = -1; level <= c.levels; ++level) {
            const Decoded decoded = mg2test::decodeLevel(loaded.database, level, 64, mg2test::kitType(c.type));
            // Two separate checks: the distance that the quantiser steps allow, and then agreement
            // with the exact decoder of the test support, which can catch an error small enough to
            // stay within the bound.
            mg2test::expectWithinBound(file, decoded, level);
            mg2test::expectLikeExactDecoder(file, decoded, level);
        }
    }
}

// A file dithered with a table that differs from the decoder's away from
// the twelve entries both hold: band 0 moves by up to a quarter of a step
// more per coefficient.
TEST(MG2KnownAnswers, AnotherDitherTableStaysWithinAQuarterStepMore)
{
    WriterOptions options;
    options.levels = 2;
    options.step = 4.0f;
    const Mg2File file = writeMg2(mg2test::picture(48, 48, ColourModel::RGB, SampleType::U8, 5), options);
    // If the file were not dithered, the two tables would never meet and the wider bound would
    // prove nothing.
    ASSERT_TRUE(file.dithered);
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    // The last argument, 0.25, is the extra allowance in steps. With a step of 4 it lets each
    // coefficient of band 0 move by up to 1 more.
    for (int level = 0; level <= 2; ++level)
        mg2test::expectWithinBound(file, mg2test::decodeLevel(loaded.database, level, 16, KitDataTypeUint8), level,
                                   0.25);
}

TEST(MG2KnownAnswers, StripsOfAnyHeightGiveIdenticalPixels)
{
    WriterOptions options;
    options.levels = 3;
    options.tiling = Tiling{32, 24, 8, 16};
    options.step = 1.5f;
    for (ColourModel model : {ColourModel::Gray, ColourModel::RGB}) {
        const Mg2File file = writeMg2(mg2test::picture(70, 131, model, SampleType::U8, 8), options);
        LoadedDatabase loaded(file);
        ASSERT_EQ(loaded.status, 0);
        for (int level : {-1, 0, 1, 3}) {
            SCOPED_TRACE("level " + std::to_string(level));
            // A strip height of 2^20 exceeds even the magnified image of 262 rows, so this
            // reference is decoded in a single strip. Floating-point output keeps small
            // differences that rounding to 8 bits could hide.
            const Decoded whole = mg2test::decodeLevel(loaded.database, level, 1u << 20, KitDataTypeFloat32);
            ASSERT_EQ(whole.status, 0);
            // 131 is prime, so at level 0 each height above 1 leaves a short last strip: 64 goes
            // twice with 3 rows left, 17 goes seven times with 12 left.
            for (uint32_t height : {1u, 2u, 3u, 5u, 8u, 17u, 64u}) {
                const Decoded strips = mg2test::decodeLevel(loaded.database, level, height, KitDataTypeFloat32);
                ASSERT_EQ(strips.status, 0);
                // Equality is exact: cutting into strips may not change even the last bit of a
                // sample.
                ASSERT_EQ(strips.samples, whole.samples) << "strips of " << height << " rows";
            }
        }
    }
}

// A rectangle decoded on its own has the pixels of the same rectangle of the
// whole image, wherever it lies (edges, a single pixel, a single column).
TEST(MG2KnownAnswers, SubRectanglesEqualTheirCutOfTheWholeImage)
{
    WriterOptions options;
    options.levels = 3;
    options.tiling = Tiling{16, 16, 8, 8};
    const Mg2File file = writeMg2(mg2test::picture(67, 45, ColourModel::RGB, SampleType::U8, 4), options);
    LoadedDatabase loaded(file);
    ASSERT_EQ(loaded.status, 0);
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Decoded whole = mg2test::decodeLevel(loaded.database, level, 64, KitDataTypeFloat32);
        ASSERT_EQ(whole.status, 0);
        const int64_t w = whole.width, h = whole.height;
        // At level 0, with 67 x 45 pixels, these are the first and last pixel, an inner part,
        // column 33 alone, rows 15 and 16 in full width, and the last 6 x 5 pixels. The fixed
        // inner part ends at column 9 and row 7, so it also fits the smallest level tested, about
        // a quarter of that size.
        for (const MG2Rect& rect : {MG2Rect{0, 0, 0, 0}, MG2Rect{w - 1, h - 1, w - 1, h - 1}, MG2Rect{3, 2, 9, 7},
                                    MG2Rect{w / 2, 0, w / 2, h - 1}, MG2Rect{0, h / 3, w - 1, h / 3 + 1},
                                    MG2Rect{w - 6, h - 5, w - 1, h - 1}}) {
            // Strips of 3 rows against 64 for the whole image, so the rectangle and the strip cuts
            // are tested together: rows 2 to 7 of the inner part take two strips.
            const Decoded part = mg2test::decode(loaded.database, rect, level, 3, KitDataTypeFloat32);
            ASSERT_EQ(part.status, 0);
            for (uint32_t y = 0; y < part.height; ++y)
                for (uint32_t x = 0; x < part.width; ++x)
                    for (int b = 0; b < 3; ++b)
                        ASSERT_EQ(part.at(x, y, b), whole.at(uint32_t(rect.x0) + x, uint32_t(rect.y0) + y, b))
                            << "rect " << rect.x0 << "," << rect.y0 << " pixel " << x << "," << y;
        }
    }
}

} // namespace
