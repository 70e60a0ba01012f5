// The picture interpreter on opcode streams built from the format
// description: the copies it records and the canvas it draws, the skip rule
// of every opcode, the row layouts of bitmaps and pixel maps, the transfer
// modes, and the pictures it refuses.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/picture/pict/PictDecoder.h"
#include "codecs/picture/pict/PictTransferMode.h"
#include "imbra/core/IMBRASession.h"
#include "tests/codecs/picture/PictTestSupport.h"

using namespace PictTesting;

namespace {

const Rgb16 kBlack{0, 0, 0};
const Rgb16 kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// A 32-bit row of component planes: alpha first when there are four.
Bytes planeRow(const std::vector<Bytes>& pixels, int components)
{
    // The planes follow one another within the row: pixels (1,2,3) and (4,5,6) become 1 4 2 5 3 6.
    // With four components an alpha plane of 0x7F bytes comes first, and p is then indexed by
    // plane - 1.
    Bytes row;
    for (int plane = 0; plane < components; ++plane)
        for (const Bytes& p : pixels)
            row.push_back(components == 4 ? (plane == 0 ? 0x7F : p[plane - 1]) : p[plane]);
    return row;
}

Bytes repeated(const Bytes& rgb, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), rgb.begin(), rgb.end());
    return all;
}

class PictDecoderTest : public PictTest {
};

TEST_F(PictDecoderTest, OneIndexedPixMapGivesIndexesAndItsColorTable)
{
    // Components are 16 bits wide and the palette keeps their high bytes without rounding: 0x8081
    // gives 0x80 and 0x00FF gives 0.
    const std::vector<Rgb16> table = {{0x1234, 0x5678, 0x9ABC}, {0xFF01, 0x0102, 0x8081}, {0, 0x00FF, 0xFFFF}};
    const std::vector<Bytes> rows = {{0, 1, 2, 2, 2, 2, 1, 0, 1, 0}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 1}};
    for (bool device : {true, false}) {
        // Rectangles are given as top, left, bottom, right, so {0, 0, 2, 10} is two rows of ten
        // columns.
        Picture p({0, 0, 2, 10});
        p.headerOpcode().indexedPixMap({0, 0, 2, 10}, {0, 0, 2, 10}, {0, 0, 2, 10}, 0, 8, table, rows, 0x98, device);
        const Decoded d = decode(p.end().bytes());
        ASSERT_TRUE(d.success) << device;
        EXPECT_EQ(d.bits, 8);
        EXPECT_EQ(d.rows, 2);
        EXPECT_EQ(d.columns, 10);
        ASSERT_EQ(d.paletteEntries, 3);
        EXPECT_EQ(Bytes(d.palette.begin(), d.palette.begin() + 9), (Bytes{0x12, 0x56, 0x9A, 0xFF, 0x01, 0x80, 0, 0, 0xFF}));
        Bytes expected = rows[0];
        expected.insert(expected.end(), rows[1].begin(), rows[1].end());
        EXPECT_EQ(d.pixels, expected) << device;
    }
}

TEST_F(PictDecoderTest, TwoBandsGiveRgb)
{
    // One table serves both bands, yet two copies already make the picture RGB: the indexed result
    // with a palette is kept for a lone copy.
    const std::vector<Rgb16> table = {{0xFF00, 0, 0}, {0, 0x8000, 0}};
    Picture p({0, 0, 2, 4});
    p.headerOpcode()
        .indexedPixMap({0, 0, 1, 4}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, 8, table, {{0, 1, 0, 1}})
        .indexedPixMap({1, 0, 2, 4}, {1, 0, 2, 4}, {1, 0, 2, 4}, 0, 8, table, {{1, 1, 0, 0}});
    const Decoded d = decode(p.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.bits, 24);
    EXPECT_EQ(d.paletteEntries, 0);
    const Bytes red = {0xFF, 0, 0}, green = {0, 0x80, 0};
    Bytes expected;
    // Indexes 0 1 0 1 of the first band, then 1 1 0 0 of the second, with 0 as red and 1 as green.
    for (const Bytes* c : {&red, &green, &red, &green, &green, &green, &red, &red})
        expected.insert(expected.end(), c->begin(), c->end());
    EXPECT_EQ(d.rgb(), expected);
    // Decoded pixels take four bytes although 24 bits are reported. The fourth byte is 255.
    EXPECT_EQ(d.pixels[3], 255);
}

// Bitmaps draw index 0 (white) for clear bits and 1 (black) for set bits,
// in version 1 and 2 pictures, plain and packed; bits past the bounds' width
// are dropped.
TEST_F(PictDecoderTest, BitmapsGiveTwoEntryPalette)
{
    // Row sizes lie on both sides of 8 bytes, the limit below which even the packed opcodes 0x98
    // and 0x99 store rows plain. Opcodes 0x91 and 0x99 are the variants that carry a mask region.
    const struct {
        int version;
        unsigned op;
        int rowBytes;
    } cases[] = {{2, 0x98, 2}, {2, 0x98, 8}, {2, 0x90, 8}, {2, 0x90, 2}, {2, 0x99, 8}, {2, 0x91, 2},
                 {1, 0x98, 2}, {1, 0x98, 8}, {1, 0x90, 8}};
    for (const auto& c : cases) {
        // Twelve pixels use the first byte and the high half of the second. 0xA5 0x0F gives 1 0 1
        // 0 0 1 0 1 and 0 0 0 0, and the set low bits of 0x0F must not appear. In the second row
        // 0x3C adds 0 0 1 1 after eight set bits.
        Bytes row0(static_cast<size_t>(c.rowBytes), 0), row1(static_cast<size_t>(c.rowBytes), 0xFF);
        row0[0] = 0xA5;
        row0[1] = 0x0F;
        row1[1] = 0x3C;
        Picture p({0, 0, 2, 12}, c.version);
        p.bitmap({0, 0, 2, 12}, {0, 0, 2, 12}, {0, 0, 2, 12}, 0, {row0, row1}, c.rowBytes, c.op);
        const Decoded d = decode(p.end().bytes());
        const std::string label = "version " + std::to_string(c.version) + " opcode " + std::to_string(c.op) + " rows " +
            std::to_string(c.rowBytes);
        ASSERT_TRUE(d.success) << label;
        EXPECT_EQ(d.bits, 8) << label;
        ASSERT_EQ(d.paletteEntries, 2) << label;
        EXPECT_EQ(Bytes(d.palette.begin(), d.palette.begin() + 6), (Bytes{255, 255, 255, 0, 0, 0})) << label;
        EXPECT_EQ(d.pixels, (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1}))
            << label;
    }
}

TEST_F(PictDecoderTest, IndexedPixelSizesUnpackHighBitsFirst)
{
    for (int bits : {1, 2, 4}) {
        // A full table for the pixel size: 2, 4 or 16 entries. The largest red, 15 * 0x1100 =
        // 0xFF00, still fits 16 bits.
        std::vector<Rgb16> table;
        for (int i = 0; i < (1 << bits); ++i)
            table.push_back({static_cast<unsigned>(i * 0x1100), 0, 0});
        Bytes row;
        // 7 shares no factor with the table size, so the indexes run through the whole table: at 4
        // bits they go 0, 7, 14, 5 and meet all 16 values before repeating. At 1 bit the 20 pixels
        // end halfway through a byte.
        for (int i = 0; i < 20; ++i)
            row.push_back(static_cast<unsigned char>((i * 7) % (1 << bits)));
        Picture p({0, 0, 1, 20});
        p.indexedPixMap({0, 0, 1, 20}, {0, 0, 1, 20}, {0, 0, 1, 20}, 0, bits, table, {row});
        const Decoded d = decode(p.end().bytes());
        ASSERT_TRUE(d.success) << bits;
        EXPECT_EQ(d.bits, 8);
        EXPECT_EQ(d.paletteEntries, 1 << bits);
        EXPECT_EQ(d.pixels, row) << bits;
    }
}

// Direct 32-bit rows hold red, green and blue planes (after an alpha plane
// with four components); rows of up to 250 bytes count their packed bytes
// in one byte, longer rows in two.
TEST_F(PictDecoderTest, DirectPixMapsOf32BitPixels)
{
    for (int components : {3, 4})
        for (int width : {9, 70}) {
            std::vector<Bytes> pixels;
            // Red and green change with each pixel and the blue plane is two constant runs, so a
            // packed row mixes literals with repeats. The largest red is 69 * 3 = 207, so the
            // casts lose nothing.
            for (int x = 0; x < width; ++x)
                pixels.push_back({static_cast<unsigned char>(x * 3), static_cast<unsigned char>(255 - x),
                                  static_cast<unsigned char>(x < 5 ? 7 : 9)});
            Picture p({0, 0, 2, width});
            const Rect r{0, 0, 2, width};
            p.headerOpcode().directPixMap(r, r, r, 0x40, 32, components, 4,
                                           {planeRow(pixels, components), planeRow(pixels, components)});
            const Decoded d = decode(p.end().bytes());
            ASSERT_TRUE(d.success) << components << " " << width;
            // The alpha plane leaves no trace in the result: three and four components give the
            // same 24-bit pixels.
            EXPECT_EQ(d.bits, 24);
            Bytes expected;
            for (int row = 0; row < 2; ++row)
                for (const Bytes& px : pixels)
                    expected.insert(expected.end(), px.begin(), px.end());
            EXPECT_EQ(d.rgb(), expected) << components << " " << width;
        }
}

TEST_F(PictDecoderTest, DirectPixMapsOf16BitPixels)
{
    // x-5-5-5 words; each component lands in the high bits of its byte.
    const Bytes words = {0x7F, 0xFF, 0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x00, 0x00, 0x2A, 0x95};
    // Each 5-bit value is shifted left by 3 and not stretched to 255, so 31 gives 248. The last
    // word, 0x2A95, holds 10, 20 and 21, which become 80, 160 and 168.
    const Bytes expected = {248, 248, 248, 248, 0, 0, 0, 248, 0, 0, 0, 248, 0, 0, 0, 80, 160, 168};
    // The row is 12 bytes long, so the pack type decides how it is stored: 1 means unpacked, the
    // others packed.
    for (int packType : {0, 3, 1}) {
        Picture p({0, 0, 1, 6});
        p.directPixMap({0, 0, 1, 6}, {0, 0, 1, 6}, {0, 0, 1, 6}, 0, 16, 3, packType, {words});
        const Decoded d = decode(p.end().bytes());
        ASSERT_TRUE(d.success) << packType;
        EXPECT_EQ(d.bits, 24);
        EXPECT_EQ(d.rgb(), expected) << packType;
    }
    // Rows under 8 bytes are plain whatever the pack type.
    Picture narrow({0, 0, 2, 3});
    narrow.directPixMap({0, 0, 2, 3}, {0, 0, 2, 3}, {0, 0, 2, 3}, 0, 16, 3, 0,
                        {Bytes(words.begin(), words.begin() + 6), Bytes(words.begin() + 6, words.begin() + 12)});
    // The same six pixels now fill two rows of three, 6 bytes each, so the expected bytes stay the
    // same.
    EXPECT_EQ(decode(narrow.end().bytes()).rgb(), expected);
}

// Unpacked 32-bit pixels: interleaved with a pad or alpha byte first (pack
// type 1, and every row under 8 bytes), or as RGB triples (pack type 2).
TEST_F(PictDecoderTest, PackTypesOf32BitPixels)
{
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The first byte of each four is 0xAA, a value missing from the expected colours, so reading
    // it as a component would be noticed.
    const Bytes interleaved = {0xAA, 10, 20, 30, 0xAA, 40, 50, 60, 0xAA, 70, 80, 90};
    // The two cases of width 1 have 4-byte rows, which are read as interleaved even where the pack
    // type is 4. Their first byte, 0, is dropped and 1 2 3 remains.
    const struct {
        int packType;
        int components;
        int width;
        Bytes row;
    } cases[] = {
        {1, 3, 3, interleaved},
        {1, 4, 3, interleaved},
        {2, 3, 3, rgb},
        {0, 3, 1, {0, 1, 2, 3}},
        {4, 4, 1, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        const Rect r{0, 0, 1, c.width};
        Picture p({0, 0, 1, c.width});
        p.directPixMap(r, r, r, 0, 32, c.components, c.packType, {c.row});
        const Decoded d = decode(p.end().bytes());
        ASSERT_TRUE(d.success) << c.packType << " " << c.components;
        EXPECT_EQ(d.rgb(), c.width == 1 ? (Bytes{1, 2, 3}) : rgb) << c.packType << " " << c.components;
    }
}

// PackBits as the rows store it: a flag below 0x80 takes flag + 1 literal
// bytes, one from 0x80 repeats the next byte 257 - flag times; a row never
// passes its width or its byte count.
TEST_F(PictDecoderTest, PackBitsRowsRepeatAndStopAtTheirEnds)
{
    // Worked out by the rule above: 0xFE repeats 257 - 254 = 3 times, 0x80 repeats 129 times and
    // 0xF9 repeats 8 times. In the over-long row three runs of 3 would make 9 pixels, so the last
    // is cut. Pixels that no run reaches stay 0. The second rows show that the reader resumes at
    // the next byte count after a row that is too long or too short.
    const struct {
        const char* label;
        int width;
        std::vector<Bytes> packedRows;   // byte count included
        Bytes expected;
    } cases[] = {
        {"0xFE repeats 3 times", 8, {{6, 0xFE, 5, 2, 1, 2, 3}}, {5, 5, 5, 1, 2, 3, 0, 0}},
        {"0x80 repeats 129 times", 130, {{4, 0x80, 7, 0, 9}}, [] {
             Bytes b(129, 7);
             b.push_back(9);
             return b;
         }()},
        {"an over-long row is cut at its width", 8, {{6, 0xFE, 1, 0xFE, 2, 0xFE, 3}, {2, 0xF9, 4}},
         {1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"a literal run stops at the byte count", 8, {{3, 5, 1, 2}, {2, 0xF9, 6}},
         {1, 2, 0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6}},
        {"a repeat without its byte is dropped", 8, {{1, 0xFE}, {2, 0xF9, 6}},
         {0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6}},
    };
    for (const auto& c : cases) {
        const int rows = static_cast<int>(c.packedRows.size());
        const Rect r{0, 0, rows, c.width};
        Picture p({0, 0, rows, c.width});
        // The copy is written field by field so that the row bytes can break the packing rules.
        // The high bit of the row size word marks a pixel map, as opposed to a one-bit bitmap.
        p.opcode(0x98).word(0x8000 | static_cast<unsigned>(c.width));
        p.pixMap(r, 0, 0, 8, 1, 8);
        // Two entries are enough although the rows use values up to 9: an indexed picture keeps
        // indexes that lie beyond its table.
        p.colorTable({kWhite, kBlack}, true);
        // Source rectangle, destination rectangle and transfer mode 0, after which the rows
        // follow.
        p.rect(r).rect(r).word(0);
        for (const Bytes& row : c.packedRows)
            p.raw(row);
        const Decoded d = decode(p.end().bytes());
        ASSERT_TRUE(d.success) << c.label;
        EXPECT_EQ(d.pixels, c.expected) << c.label;
    }
}

// Every opcode the interpreter passes over, put before a copy: the copy is
// read as without it. The data is filled with 0x00 0xFF, so that a skip one
// byte short or long misreads the rest of the picture.
TEST_F(PictDecoderTest, EveryOpcodeIsPassedOverByItsLength)
{
    using Write = std::function<void(Picture&)>;
    auto filler = [](size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = i % 2 ? 0xFF : 0x00;
        return b;
    };
    // The returned writers capture by value, because they run after the helper has returned and
    // its parameters are gone.
    auto fixed = [&](unsigned op, size_t n) -> Write { return [=](Picture& p) { p.opcode(op).raw(filler(n)); }; };
    // The count leaves out its own two bytes, so 3 means three more bytes. The odd total also
    // makes the reader step to an even offset, as version 2 opcodes are word aligned.
    auto length16 = [&](unsigned op) -> Write { return [=](Picture& p) { p.opcode(op).word(3).raw(filler(3)); }; };
    // As above, with a four-byte count that leaves itself out.
    auto length32 = [&](unsigned op) -> Write { return [=](Picture& p) { p.opcode(op).longWord(5).raw(filler(5)); }; };
    // Here the size word counts itself: a size of 10 is followed by 8 bytes. The sizes 15 and 17
    // end on an odd offset.
    auto sized = [&](unsigned op, unsigned size) -> Write {
        return [=](Picture& p) { p.opcode(op).word(size).raw(filler(size - 2)); };
    };
    // A fixed number of bytes, then a one-byte text length and the text. For 0x28 that is 4 + 1 +
    // 3 = 8 bytes.
    auto counted = [&](unsigned op, size_t before) -> Write {
        return [=](Picture& p) { p.opcode(op).raw(filler(before)).byte(3).raw({'a', 'b', 'c'}); };
    };
    // A pattern of type 1 embeds a whole pixel map, so its length has to be worked out by reading
    // it: the 8-byte pattern, the map, its colour table and eight packed rows of 0xF9 and one
    // value. No rectangles or mode follow, unlike in a copy.
    const Write patternPixMap = [](Picture& p) {
        p.opcode(0x12).word(1).raw(Bytes(8, 0x55)).word(0x8008);
        p.pixMap({0, 0, 8, 8}, 0, 0, 8, 1, 8);
        p.colorTable({kWhite, kBlack}, true);
        for (int row = 0; row < 8; ++row)
            p.raw({2, 0xF9, static_cast<unsigned char>(row & 1)});
    };
    // Many entries are the two ends of a range that shares one length. From 0x0100 to 0x7FFF the
    // length is twice the high byte: 0x01FF takes 2 bytes, 0x0200 takes 4 and 0x7F00 takes 254.
    // From 0x8100 on a four-byte count is stored, while 0x8000 to 0x80FF carry no data.
    const std::vector<std::pair<std::string, Write>> skips = {
        {"0000", fixed(0x0000, 0)},   {"0017", fixed(0x0017, 0)},   {"001C", fixed(0x001C, 0)},
        {"001E", fixed(0x001E, 0)},   {"0038", fixed(0x0038, 0)},   {"004F", fixed(0x004F, 0)},
        {"0058", fixed(0x0058, 0)},   {"007F", fixed(0x007F, 0)},   {"0088", fixed(0x0088, 0)},
        {"00B0", fixed(0x00B0, 0)},   {"00CF", fixed(0x00CF, 0)},   {"8000", fixed(0x8000, 0)},
        {"80FF", fixed(0x80FF, 0)},   {"0004", fixed(0x0004, 1)},   {"0011", fixed(0x0011, 1)},
        {"0003", fixed(0x0003, 2)},   {"0005", fixed(0x0005, 2)},   {"0008", fixed(0x0008, 2)},
        {"000D", fixed(0x000D, 2)},   {"0015", fixed(0x0015, 2)},   {"0016", fixed(0x0016, 2)},
        {"0023", fixed(0x0023, 2)},   {"0006", fixed(0x0006, 4)},   {"0007", fixed(0x0007, 4)},
        {"000B", fixed(0x000B, 4)},   {"000C", fixed(0x000C, 4)},   {"000E", fixed(0x000E, 4)},
        {"000F", fixed(0x000F, 4)},   {"0021", fixed(0x0021, 4)},   {"0068", fixed(0x0068, 4)},
        {"006F", fixed(0x006F, 4)},   {"001D", fixed(0x001D, 6)},   {"0022", fixed(0x0022, 6)},
        {"0002", fixed(0x0002, 8)},   {"0009", fixed(0x0009, 8)},   {"000A", fixed(0x000A, 8)},
        {"0010", fixed(0x0010, 8)},   {"0020", fixed(0x0020, 8)},   {"0032", fixed(0x0032, 8)},
        {"0037", fixed(0x0037, 8)},   {"0040", fixed(0x0040, 8)},   {"0047", fixed(0x0047, 8)},
        {"0050", fixed(0x0050, 8)},   {"0057", fixed(0x0057, 8)},   {"0060", fixed(0x0060, 12)},
        {"0067", fixed(0x0067, 12)},  {"0C00", fixed(0x0C00, 24)},  {"001A", fixed(0x001A, 6)},
        {"001B", fixed(0x001B, 6)},   {"001F", fixed(0x001F, 6)},   {"0030", fixed(0x0030, 8)},
        {"0031", fixed(0x0031, 8)},   {"0100", fixed(0x0100, 2)},   {"01FF", fixed(0x01FF, 2)},
        {"0200", fixed(0x0200, 4)},   {"7F00", fixed(0x7F00, 254)}, {"0024", length16(0x0024)},
        {"0027", length16(0x0027)},   {"002C", length16(0x002C)},   {"002F", length16(0x002F)},
        {"0092", length16(0x0092)},   {"0097", length16(0x0097)},   {"009B", length16(0x009B)},
        {"009F", length16(0x009F)},   {"00A2", length16(0x00A2)},   {"00AF", length16(0x00AF)},
        {"00D0", length32(0x00D0)},   {"00FE", length32(0x00FE)},   {"8100", length32(0x8100)},
        {"FFFF", length32(0xFFFF)},   {"0070", sized(0x0070, 10)},  {"0077", sized(0x0077, 14)},
        {"0080", sized(0x0080, 10)},  {"0087", sized(0x0087, 15)},  {"0001 rect", sized(0x0001, 10)},
        {"0001 region", sized(0x0001, 17)}, {"0028", counted(0x0028, 4)}, {"0029", counted(0x0029, 1)},
        {"002A", counted(0x002A, 1)}, {"002B", counted(0x002B, 2)}, {"00A0", fixed(0x00A0, 2)},
        {"00A1 text begin", [](Picture& p) { p.opcode(0xA1).word(150).word(5).raw({0, 0xFF, 0, 0xFF, 0}); }},
        {"00A1 text centre", [](Picture& p) { p.opcode(0xA1).word(154).word(8).raw(Bytes(8, 0xFF)); }},
        {"0012 type 2", [](Picture& p) { p.opcode(0x12).word(2).raw(Bytes(8, 0xFF)).rgb(kWhite); }},
        {"0014 type 2", [](Picture& p) { p.opcode(0x14).word(2).raw(Bytes(8, 0)).rgb(kBlack); }},
        {"0012 type 1", patternPixMap},
    };
    const std::vector<Rgb16> table = {{0x1100, 0x2200, 0x3300}, {0x4400, 0x5500, 0x6600}};
    const std::vector<Bytes> rows = {{0, 1, 1, 0, 1, 0, 0, 1, 1, 1}};
    auto picture = [&](const Write& skip) {
        Picture p({0, 0, 1, 10});
        p.headerOpcode();
        // nullptr makes an empty function, which gives the plain picture that the others are
        // compared with.
        if (skip)
            skip(p);
        p.indexedPixMap({0, 0, 1, 10}, {0, 0, 1, 10}, {0, 0, 1, 10}, 0, 8, table, rows);
        return p.end().bytes();
    };
    const Decoded plain = decode(picture(nullptr));
    ASSERT_TRUE(plain.success);
    // Expectations and not assertions, so one run names all the opcodes that were skipped wrongly.
    // The palette is compared too, since a skip that is off by a little may still yield plausible
    // pixels.
    for (const auto& s : skips) {
        const Decoded d = decode(picture(s.second));
        EXPECT_TRUE(d.success) << s.first;
        EXPECT_EQ(d.pixels, plain.pixels) << s.first;
        EXPECT_EQ(d.palette, plain.palette) << s.first;
    }

    // Version 1: one-byte opcodes, no alignment.
    const std::vector<std::pair<std::string, Write>> version1 = {
        {"00", fixed(0x00, 0)}, {"11", fixed(0x11, 1)}, {"03", fixed(0x03, 2)},   {"0C", fixed(0x0C, 4)},
        {"1D", fixed(0x1D, 6)}, {"0A", fixed(0x0A, 8)}, {"A0", fixed(0xA0, 2)},   {"01", sized(0x01, 10)},
        {"70", sized(0x70, 13)}, {"28", counted(0x28, 4)}, {"2B", counted(0x2B, 2)},
        {"A1", [](Picture& p) { p.opcode(0xA1).word(100).word(3).raw({0xFF, 0xFF, 0xFF}); }},
    };
    // The bitmap row 0x6B 0x40 is 01101011 01 in bits, which gives the ten indexes expected below.
    auto bitmapPicture = [&](const Write& skip) {
        Picture p({0, 0, 1, 10}, 1);
        if (skip)
            skip(p);
        p.bitmap({0, 0, 1, 10}, {0, 0, 1, 10}, {0, 0, 1, 10}, 0, {{0x6B, 0x40}}, 2);
        return p.end().bytes();
    };
    const Decoded bitmap = decode(bitmapPicture(nullptr));
    ASSERT_TRUE(bitmap.success);
    EXPECT_EQ(bitmap.pixels, (Bytes{0, 1, 1, 0, 1, 0, 1, 1, 0, 1}));
    for (const auto& s : version1) {
        const Decoded d = decode(bitmapPicture(s.second));
        EXPECT_TRUE(d.success) << "version 1 " << s.first;
        EXPECT_EQ(d.pixels, bitmap.pixels) << "version 1 " << s.first;
    }
}

// d = (0x4000, 0x8000, 0xC000), op colour o = (0x2000, 0x9000, 0xFFFF); the
// sources black, white and s = (0x3000, 0x9000, 0x9000).
struct ModeCase {
    int mode;
    // The results of drawing black, white and s over d, worked out to the full 16 bits.
    Rgb16 onBlack, onWhite, onOther;
};
const Rgb16 kDestination{0x4000, 0x8000, 0xC000};
const Rgb16 kOpColor{0x2000, 0x9000, 0xFFFF};
const Rgb16 kOther{0x3000, 0x9000, 0x9000};
// Some rows worked out for red, with d = 0x4000 and s = 0x3000. Mode 2 is the inverted XOR:
// ~(0x3000 ^ 0x4000) = 0x8FFF. Mode 32 weighs by the op colour 0x2000, an eighth: 0x3000 / 8 +
// 0x4000 * 7 / 8 = 0x3E00. Modes 33 and 35 add and subtract but stop at the op colour: 0x7000 is
// held down to 0x2000, and 0x1000 is raised to 0x2000. Modes 34 and 38 wrap at 16 bits, so 0x4000
// - 0xFFFF gives 0x4001. Adding 0x40 to modes 0 and 1 changes nothing.
const ModeCase kModes[] = {
    {0, kBlack, kWhite, kOther},
    {0x40, kBlack, kWhite, kOther},
    {1, kBlack, kDestination, kDestination},
    {2, {0xBFFF, 0x7FFF, 0x3FFF}, kDestination, {0x8FFF, 0xEFFF, 0xAFFF}},
    {3, kWhite, kDestination, kDestination},
    {4, kWhite, kBlack, kDestination},
    {5, kDestination, kBlack, kDestination},
    {6, kDestination, {0xBFFF, 0x7FFF, 0x3FFF}, {0x7000, 0x1000, 0x5000}},
    {7, kDestination, kWhite, kDestination},
    {0x41, kBlack, kDestination, kDestination},
    {32, {0x3800, 0x3800, 0}, {0x57FF, 0xC7FF, 0xFFFE}, {0x3E00, 0x8900, 0x8FFF}},
    {33, {0x2000, 0x8000, 0xC000}, {0x2000, 0x9000, 0xFFFF}, {0x2000, 0x9000, 0xFFFF}},
    {34, kDestination, {0x3FFF, 0x7FFF, 0xBFFF}, {0x7000, 0x1000, 0x5000}},
    {35, {0x4000, 0x9000, 0xFFFF}, kOpColor, kOpColor},
    {36, kBlack, kDestination, kOther},
    {37, kDestination, kWhite, {0x4000, 0x9000, 0xC000}},
    {38, kDestination, {0x4001, 0x8001, 0xC001}, {0x1000, 0xF000, 0x3000}},
    {39, kBlack, kDestination, {0x3000, 0x8000, 0x9000}},
    {8, kBlack, kWhite, kWhite},
    {50, kBlack, kWhite, kWhite},
};

// Compares all 16 bits, so results such as 0x4001 and 0x4000 are told apart here. The picture test
// below sees only their high bytes.
bool sameColor(const PictRgb& a, const Rgb16& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

TEST(PictTransferModeTest, EveryModeCombinesSourceAndDestination)
{
    // The same values as kDestination and kOpColor, repeated because the mode takes the decoder's
    // own colour type. They must change together, or the table no longer fits.
    const PictRgb d{0x4000, 0x8000, 0xC000}, o{0x2000, 0x9000, 0xFFFF};
    for (const ModeCase& c : kModes) {
        const PictTransferMode mode(c.mode, o);
        EXPECT_TRUE(sameColor(mode.apply(PictRgb::black(), d), c.onBlack)) << "mode " << c.mode << " black";
        EXPECT_TRUE(sameColor(mode.apply(PictRgb::white(), d), c.onWhite)) << "mode " << c.mode << " white";
        EXPECT_TRUE(sameColor(mode.apply({0x3000, 0x9000, 0x9000}, d), c.onOther)) << "mode " << c.mode << " other";
    }
}

// The same modes in a picture: a direct copy paints the destination, the op
// colour opcode sets o, and an indexed copy of black, white and s draws
// over it with the mode.
TEST_F(PictDecoderTest, TransferModesDrawOverWhatIsOnTheCanvas)
{
    // The high bytes of kDestination, as the direct copy stores 8-bit components.
    const std::vector<Bytes> under = {{0x40, 0x80, 0xC0}, {0x40, 0x80, 0xC0}, {0x40, 0x80, 0xC0}};
    for (const ModeCase& c : kModes) {
        // The order matters: the direct copy puts the destination on the canvas, and the op colour
        // has to be set before the copy that uses it. The pixels 0, 1 and 2 then pick black, white
        // and s.
        Picture p({0, 0, 1, 3});
        p.directPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 0, 32, 3, 4, {planeRow(under, 3)})
            .opColor(kOpColor)
            .indexedPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, c.mode, 8, {kBlack, kWhite, kOther}, {{0, 1, 2}});
        const Decoded d = decode(p.end().bytes());
        ASSERT_TRUE(d.success) << c.mode;
        Bytes expected;
        // The canvas is compared in 8-bit components, so the 16-bit results are cut to their high
        // bytes: 0x57FF becomes 0x57.
        for (const Rgb16& e : {c.onBlack, c.onWhite, c.onOther})
            expected.insert(expected.end(), {static_cast<unsigned char>(e.red >> 8),
                                             static_cast<unsigned char>(e.green >> 8),
                                             static_cast<unsigned char>(e.blue >> 8)});
        EXPECT_EQ(d.rgb(), expected) << "mode " << c.mode;
    }
}

// A lone indexed copy drawn with a mode other than copy needs the colours
// under it: the picture is RGB, the copy drawn on white.
TEST_F(PictDecoderTest, ALoneIndexedCopyInAnotherModeGivesRgb)
{
    Picture p({0, 0, 1, 3});
    // Mode 3 turns a black source into white and keeps the destination for the other two. As the
    // blank canvas is white, all three pixels come out white.
    p.indexedPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 3, 8, {kBlack, kWhite, kOther}, {{0, 1, 2}});
    const Decoded d = decode(p.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.bits, 24);
    EXPECT_EQ(d.rgb(), repeated({255, 255, 255}, 3));
}

TEST_F(PictDecoderTest, CopiesAreClippedToTheFrameAndTheRestIsBlank)
{
    const std::vector<Bytes> band = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // A destination partly below the frame draws only the rows inside; rows
    // no copy covers stay white.
    Picture below({0, 0, 3, 3});
    // The frame has rows 0 to 2. The first copy fills row 0, the second is aimed at rows 2 and 3,
    // and its last row falls outside. Row 1 stays white.
    below.directPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 0, 32, 3, 4, {planeRow(band, 3)})
        .directPixMap({0, 0, 2, 3}, {0, 0, 2, 3}, {2, 0, 4, 3}, 0, 32, 3, 4,
                      {planeRow(band, 3), planeRow({band[2], band[1], band[0]}, 3)});
    Decoded d = decode(below.end().bytes());
    ASSERT_TRUE(d.success);
    ASSERT_EQ(d.rows, 3);
    EXPECT_EQ(d.rgb(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 255, 255, 255, 255, 255, 255, 255, 255, 1, 2, 3, 4, 5, 6,
                              7, 8, 9}));

    // One starting above the frame keeps its rows where they belong.
    Picture above({0, 0, 2, 3});
    // The destination starts at row -1, so the first source row is dropped and the second, all (7,
    // 8, 9), lands on row 0. Clipping without skipping source rows would put the first band there.
    above.directPixMap({0, 0, 3, 3}, {0, 0, 3, 3}, {-1, 0, 2, 3}, 0, 32, 3, 4,
                       {planeRow(band, 3), planeRow({band[2], band[2], band[2]}, 3), planeRow(band, 3)});
    d = decode(above.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.rgb(), (Bytes{7, 8, 9, 7, 8, 9, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // A palette picture is blank at index 0; a frame away from the origin
    // places its copies relative to its corner.
    Picture offset({100, 200, 103, 202}, 2);
    // The frame's corner is (100, 200), so a destination starting at row 101 lands on row 1 of the
    // result. Row 0 is uncovered and holds index 0.
    offset.indexedPixMap({100, 200, 102, 202}, {100, 200, 102, 202}, {101, 200, 103, 202}, 0, 8,
                         {kWhite, kBlack, kOther}, {{1, 2}, {2, 1}});
    d = decode(offset.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.bits, 8);
    EXPECT_EQ(d.pixels, (Bytes{0, 0, 1, 2, 2, 1}));

    // A copy drawn sideways of its source cannot be drawn.
    Picture sideways({0, 0, 1, 4});
    // The source covers columns 0 to 2 and the destination columns 1 to 3. The sizes match, but
    // the shift alone makes the decoder refuse the picture, and it then reports no rows or
    // columns.
    sideways.indexedPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 1, 1, 4}, 0, 8, {kWhite, kBlack}, {{1, 1, 1}});
    d = decode(sideways.end().bytes());
    EXPECT_FALSE(d.success);
    EXPECT_EQ(d.rows, 0);
    EXPECT_EQ(d.columns, 0);
}

TEST_F(PictDecoderTest, IndexesBeyondTheColorTable)
{
    // On RGB they draw black.
    Picture rgb({0, 0, 1, 3});
    // The canvas is first filled with 0x99, so the zeros expected below show that black was drawn
    // and the pixels were not just left out. Nine equal bytes are three planes of three pixels.
    rgb.directPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 0, 32, 3, 4, {Bytes(9, 0x99)})
        .indexedPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 0, 8, {kWhite, kOther}, {{1, 2, 200}});
    Decoded d = decode(rgb.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.rgb(), (Bytes{0x30, 0x90, 0x90, 0, 0, 0, 0, 0, 0}));

    // On a palette picture the index stays, beyond the palette's entries.
    Picture indexed({0, 0, 1, 3});
    indexed.indexedPixMap({0, 0, 1, 3}, {0, 0, 1, 3}, {0, 0, 1, 3}, 0, 8, {kWhite, kOther}, {{1, 2, 200}});
    d = decode(indexed.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.paletteEntries, 2);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 200}));

    // A table of more than 256 entries gives the first 256 as the palette.
    std::vector<Rgb16> large;
    // Entries from 256 on repeat the reds of the first ones but add blue: entry 3 is (3, 0, 0) and
    // entry 259 is (3, 0, 0x80). Finding pure red at index 3 shows that the first entries were
    // kept.
    for (int i = 0; i < 300; ++i)
        large.push_back({static_cast<unsigned>(i % 256) << 8, 0, static_cast<unsigned>(i >= 256) << 15});
    Picture big({0, 0, 1, 2});
    big.indexedPixMap({0, 0, 1, 2}, {0, 0, 1, 2}, {0, 0, 1, 2}, 0, 8, large, {{255, 3}}, 0x98, false);
    d = decode(big.end().bytes());
    ASSERT_TRUE(d.success);
    ASSERT_EQ(d.paletteEntries, 256);
    EXPECT_EQ(d.rgbAt(0, 0), (Bytes{255, 0, 0}));
    EXPECT_EQ(d.rgbAt(0, 1), (Bytes{3, 0, 0}));
}

// A direct copy of 8-bit single-component pixels has no colour table: its
// values are greys.
TEST_F(PictDecoderTest, ADirectCopyOfEightBitPixelsIsGrey)
{
    Picture p({0, 0, 1, 8});
    p.directPixMap({0, 0, 1, 8}, {0, 0, 1, 8}, {0, 0, 1, 8}, 0, 8, 1, 0, {{0, 1, 2, 3, 250, 251, 252, 255}});
    const Decoded d = decode(p.end().bytes());
    ASSERT_TRUE(d.success);
    EXPECT_EQ(d.bits, 8);
    // The palette is a ramp in which entry i is the grey (i, i, i), so the pixel values pass
    // unchanged as indexes.
    ASSERT_EQ(d.paletteEntries, 256);
    EXPECT_EQ(d.rgbAt(0, 4), (Bytes{250, 250, 250}));
    EXPECT_EQ(d.pixels, (Bytes{0, 1, 2, 3, 250, 251, 252, 255}));
}

TEST_F(PictDecoderTest, RefusedPictures)
{
    const std::vector<Rgb16> table = {kWhite, kBlack};
    // Takes the picture by value and completes a copy of it with a valid pixel copy, so the
    // caller's picture is not changed.
    auto good = [&](Picture p) {
        p.indexedPixMap({0, 0, 1, 4}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, 8, table, {{0, 1, 0, 1}});
        return p.end().bytes();
    };
    // Puts the given opcodes ahead of a copy that is valid by itself, so a refusal must come from
    // what was put in front.
    auto withCopy = [&](const std::function<void(Picture&)>& before) {
        Picture p({0, 0, 1, 4});
        before(p);
        return good(p);
    };
    Bytes tooLong = good(Picture({0, 0, 1, 4}));
    // After the 512-byte preamble come the size word at 512, the frame's four words at 514, the
    // version opcode at 522 and the version number at 524. The patched offsets here and below rely
    // on this layout, and the size word becomes 0xFFFF, more than the file holds.
    tooLong[512] = 0xFF;
    tooLong[513] = 0xFF;
    Bytes version3 = good(Picture({0, 0, 1, 4}));
    version3[524] = 0x03;
    Bytes cut = good(Picture({0, 0, 1, 4}));
    // Removes the two-byte end opcode and the four pixel bytes. A row of 4 bytes is below the
    // packing limit and therefore stored plain.
    cut.resize(cut.size() - 6);
    // All the cases share a four-byte row and a valid table, so just the four fields passed in
    // make the map unacceptable.
    auto pixMapCopy = [&](int pixelType, int pixelSize, int components, int componentSize) {
        Picture p({0, 0, 1, 4});
        p.opcode(0x98).word(0x8004);
        p.pixMap({0, 0, 1, 4}, pixelType, 0, pixelSize, components, componentSize);
        p.colorTable(table, true);
        p.rect({0, 0, 1, 4}).rect({0, 0, 1, 4}).word(0).raw(Bytes(4, 1));
        return p.end().bytes();
    };
    Picture badIndex({0, 0, 1, 4});
    badIndex.opcode(0x98).word(0x8004);
    badIndex.pixMap({0, 0, 1, 4}, 0, 0, 8, 1, 8);
    // The table is written by hand to give the entries their own indexes. The size word holds the
    // number of entries less one, so 1 allows indexes 0 and 1, and the second entry claims index
    // 2.
    badIndex.longWord(0).word(0).word(1).word(0).rgb(kWhite).word(2).rgb(kBlack);
    badIndex.rect({0, 0, 1, 4}).rect({0, 0, 1, 4}).word(0).raw(Bytes(4, 1));

    const struct {
        const char* label;
        Bytes bytes;
    } cases[] = {
        {"picture size beyond the file", tooLong},
        {"unknown version", version3},
        {"no version opcode", [] {
             Bytes b = Picture({0, 0, 1, 4}).bytes();
             // Turns the low byte of the version opcode from 0x11 into 0x12, so the picture does
             // not open with a version.
             b[523] = 0x12;
             return b;
         }()},
        {"pattern of type 3", withCopy([](Picture& p) { p.opcode(0x12).word(3).raw(Bytes(8, 0)); })},
        {"region shorter than its size word", withCopy([](Picture& p) { p.opcode(0x80).word(1); })},
        {"clip shorter than its size word", withCopy([](Picture& p) { p.opcode(0x01).word(0); })},
        {"pixel map of direct type", pixMapCopy(16, 8, 1, 8)},
        {"pixel map of three components", pixMapCopy(0, 8, 3, 8)},
        {"pixel and component sizes differ", pixMapCopy(0, 8, 1, 4)},
        {"pixel size 3", pixMapCopy(0, 3, 1, 3)},
        {"indexed pixel size 16", pixMapCopy(0, 16, 1, 16)},
        {"colour table index beyond its size", badIndex.end().bytes()},
        {"data past the end", cut},
        {"a skip past the end", withCopy([](Picture& p) { p.opcode(0xA1).word(0).word(0xFFF0); })},
        {"no pixel copy", Picture({0, 0, 1, 4}).end().bytes()},
        {"empty frame", good(Picture({5, 0, 5, 4}))},
        {"inverted frame", good(Picture({5, 4, 1, 0}))},
        {"no end opcode and no data", Picture({0, 0, 1, 4}).bytes()},
        {"a file shorter than its preamble", Bytes(300, 0)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode(c.bytes).success) << c.label;
    // Positions in the list above, from the skip past the end to the short file: pictures refused
    // before a copy was drawn, which report no rows. A case inserted before them shifts these
    // numbers. Data cut inside a copy, at 12, is left out because such a picture may keep its
    // size.
    for (int k : {13, 14, 15, 16, 17, 18})
        EXPECT_EQ(decode(cases[k].bytes).rows, 0) << cases[k].label;
}

// A picture that ends early keeps what it drew: the rows of the copy the
// file still holds; the flag tells it was cut.
TEST_F(PictDecoderTest, APictureCutShortKeepsWhatWasRead)
{
    std::vector<Bytes> rows;
    // Red holds the row number, so a pixel tells which row it came from.
    for (int r = 0; r < 4; ++r)
        rows.push_back(planeRow({{static_cast<unsigned char>(r), 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, 3));
    Picture p({0, 0, 4, 4});
    p.directPixMap({0, 0, 4, 4}, {0, 0, 4, 4}, {0, 0, 4, 4}, 0, 32, 3, 4, rows);
    Bytes bytes = p.end().bytes();
    bytes.resize(bytes.size() - 2 - 12);   // the end opcode and the last row
    const Decoded d = decode(bytes);
    EXPECT_FALSE(d.success);
    // The size stays that of the whole frame although decoding failed. Row 2 was read in full,
    // while row 3 was not and keeps the white of the blank canvas.
    ASSERT_EQ(d.rows, 4);
    EXPECT_EQ(d.rgbAt(2, 0), (Bytes{2, 1, 2}));
    EXPECT_EQ(d.rgbAt(3, 0), (Bytes{255, 255, 255}));
}

TEST_F(PictDecoderTest, APictureWithoutPreambleStartsAtByteZero)
{
    for (int version : {1, 2}) {
        // The last argument leaves out the 512-byte preamble, so the size word is at offset 0. The
        // decoder has to recognise both layouts by itself.
        Picture with({0, 0, 1, 10}, version), without({0, 0, 1, 10}, version, false);
        // Goes through pointers because looping over the pictures by value would add the bitmap to
        // copies.
        for (Picture* p : {&with, &without})
            p->bitmap({0, 0, 1, 10}, {0, 0, 1, 10}, {0, 0, 1, 10}, 0, {{0x6B, 0x40}}, 2).end();
        const Decoded a = decode(with.bytes()), b = decode(without.bytes());
        ASSERT_TRUE(b.success) << version;
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_EQ(b.pixels, (Bytes{0, 1, 1, 0, 1, 0, 1, 1, 0, 1}));
    }
}

TEST_F(PictDecoderTest, RowsAreDrawnOnceWhicheverIsAskedFirst)
{
    Picture p({0, 0, 2, 2});
    p.directPixMap({0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0, 2, 2}, 0, 32, 3, 4,
                   {planeRow({{0x81, 0x82, 0x83}, {1, 2, 3}}, 3), planeRow({{9, 8, 7}, {0xFF, 0xFE, 0xFD}}, 3)});
    const std::string path = save(p.end().bytes());
    PictDecoder decoder;
    decoder.parse(fileSpec(path));
    ASSERT_TRUE(decoder.succeeded());
    Bytes last(8), first(8), again(8);
    // Row 1 is asked for before row 0, though the file stores row 0 first, and row 0 is asked for
    // twice. The answers must not depend on the order, nor may a repeated request draw again.
    decoder.getRow(1, last.data(), 8);
    decoder.getRow(0, first.data(), 8);
    decoder.getRow(0, again.data(), 8);
    EXPECT_EQ(last, (Bytes{9, 8, 7, 255, 0xFF, 0xFE, 0xFD, 255}));
    EXPECT_EQ(first, (Bytes{0x81, 0x82, 0x83, 255, 1, 2, 3, 255}));
    EXPECT_EQ(again, first);
    // Rows outside the frame and short buffers are left alone.
    Bytes untouched(8, 0x55);
    decoder.getRow(2, untouched.data(), 8);
    decoder.getRow(-1, untouched.data(), 8);
    // Five bytes hold one whole pixel of four: that pixel is written, and the fifth byte and those
    // after it keep 0x55. The two calls before, for rows 2 and -1, write nothing.
    decoder.getRow(0, untouched.data(), 5);
    EXPECT_EQ(untouched, (Bytes{0x81, 0x82, 0x83, 255, 0x55, 0x55, 0x55, 0x55}));
}

// The canvas and every copy's pixels are held within the session's memory
// budget: a frame or a copy larger than it is refused before anything is
// allocated.
TEST_F(PictDecoderTest, TheCanvasAndTheCopiesStayWithinTheMemoryBudget)
{
    Imbra::theSession()->setMemorySize(1024);
    // Makes sure the budget really took effect, as the sizes below must exceed it: 30000 * 30000
    // is 900,000,000 bytes even at one byte a pixel.
    ASSERT_LT(Imbra::theSession()->memorySize() * 1024, int64_t(30000) * 30000);

    // The copy is a single row of two pixels, so the canvas alone is what exceeds the budget.
    Picture hugeFrame({0, 0, 30000, 30000});
    hugeFrame.indexedPixMap({0, 0, 1, 2}, {0, 0, 1, 2}, {0, 0, 1, 2}, 0, 8, {kWhite, kBlack}, {{0, 1}});
    Decoded d = decode(hugeFrame.end().bytes());
    EXPECT_FALSE(d.success);
    EXPECT_EQ(d.rows, 0);

    // The other way round: the canvas is 2 by 2 and the rectangles ask for no more, but the map's
    // bounds are 30000 by 30000. The copy is judged by its bounds and not by the part that is
    // drawn.
    Picture hugeCopy({0, 0, 2, 2});
    hugeCopy.opcode(0x98).word(0x8000 | 30000);
    hugeCopy.pixMap({0, 0, 30000, 30000}, 0, 0, 8, 1, 8);
    hugeCopy.colorTable({kWhite, kBlack}, true);
    hugeCopy.rect({0, 0, 2, 2}).rect({0, 0, 2, 2}).word(0).raw(Bytes(100, 0));
    d = decode(hugeCopy.end().bytes());
    EXPECT_FALSE(d.success);
    EXPECT_EQ(d.rows, 0);
}

} // namespace
