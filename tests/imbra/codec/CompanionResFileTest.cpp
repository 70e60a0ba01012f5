/*
 * Writes .res companion files through FormatCodecResourceCorrelation, reads them back and compares
 * position, scale, pixel size, rotation and colour. A one-bit image gets the record form, a
 * scrambled record behind a short header; the deeper images tried here get the tag form. Tests
 * start from writeRes, may then patch the bytes on disk, directly or through rewriteRecord, and
 * finish with readRes, so the file in the test's own scratch folder is the state that passes
 * between writer and reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imbra/codec/ByteOrder.h"
#include "imbra/codec/ResFile.h"
#include "tests/imbra/codec/CompanionTestSupport.h"

using namespace Imbra;
using namespace companion_test;

namespace {

// A single quarter turn is compared with kPi / 2 exactly, without a tolerance.
constexpr double kPi = 3.14159265358979323846;
// File offset of the scrambled record in the record form: 56 bytes before it plus its 208 bytes
// make the 264-byte file the tests expect.
constexpr int kRecordAt = 56;

// Position, scale and pixel size are fixed here, so the tests can state expected numbers directly.
// The scale differs between x and y on purpose: it shows which form keeps both values.
// bitsPerPixel picks the form: 1 gives the record, 8, 24 and 32 give tags, and 0 makes write()
// throw.
void writeRes(const std::string& image, int bitsPerPixel, int rows, int columns, const ImagePixel& color)
{
    FormatCodecResourceCorrelation res(fileSpec(image));
    res.setImageSize(rows, columns);
    res.setBitsPerPixel(bitsPerPixel);
    res.setPosition(Point3d(4500.25, -1200.5, 0.0));
    res.setScale(Vector2d(2.0, 3.0));
    res.setPixelSize(Vector2d(0.25, 0.25));
    res.setColor(color);
    res.write();
}

// The companion is found from the image's name alone; no test creates the image. Variant and image
// size are set before read() because the corner shift for quarter turns depends on both: variant 4
// applies the turns, variant 0 ignores them.
FormatCodecResourceCorrelation readRes(const std::string& image, int rows, int columns, int variant = 4)
{
    FormatCodecResourceCorrelation res(nullptr, fileSpec(image), nullptr);
    res.setVariant(variant);
    res.setImageSize(rows, columns);
    res.read();
    return res;
}

TEST(CompanionResFile, RecordFormRoundTrip)
{
    ScratchFolder folder;
    ImagePixel color(8);
    color.value()[0] = 0x5A;
    writeRes(folder / "b.tif", 1, 400, 300, color);

    // Checks the raw bytes first, since a round trip alone would not notice a layout that writer
    // and reader both changed.
    const std::string bytes = readText(folder / "b.res");
    ASSERT_EQ(bytes.size(), 264u);
    EXPECT_EQ(bytes.substr(0, 20), std::string("IST RESOURCE FILE\r\x1A\r"));
    EXPECT_EQ(bytes.substr(26, 2), "II");
    EXPECT_EQ(bytes[28], 1);  // record form

    FormatCodecResourceCorrelation back = readRes(folder / "b.tif", 400, 300);
    ASSERT_TRUE(back.isValid());
    Point3d position;
    Vector2d scale, pixelSize;
    // Starts at a wrong value so that a getter which leaves its argument alone is noticed.
    double rotation = 1;
    back.getPosition(position);
    back.getScale(scale);
    back.getPixelSize(pixelSize);
    back.getRotation(rotation);
    EXPECT_EQ(position, Point3d(4500.25, -1200.5, 0.0));
    EXPECT_EQ(scale, Vector2d(2, 2));  // the record keeps one scale
    EXPECT_EQ(pixelSize, Vector2d(0.25, 0.25));
    EXPECT_EQ(rotation, 0.0);
    // Begins with pixel type 0, so type 8 below can only come from the file.
    ImagePixel got(0);
    back.getColor(got);
    EXPECT_EQ(got.pixelType(), 8);
    EXPECT_EQ(got.value()[0], 0x5A);

    // The record is stored scrambled: its plain fields are not in the file.
    unsigned char plain[8];
    // The bytes of this double, as they would stand in an unscrambled record, are searched for in
    // the whole file.
    const double x = 4500.25;
    std::memcpy(plain, &x, 8);
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<char*>(plain), 8)), std::string::npos);
}

// Uses 70000 by 80000 pixels, more than the 65535 the record form can hold, to show that the tag
// form has no such limit. It also keeps both scales, where the record form returns (2, 2) for (2,
// 3).
TEST(CompanionResFile, TagFormRoundTrip)
{
    ScratchFolder folder;
    struct Case {
        int bits;
        unsigned char alpha;
        unsigned char alphaBack;
    };
    // The tag holds whether the colour's fourth byte is 0; a set tag reads
    // back as alpha 255.
    for (const Case& c : {Case{8, 0, 255}, Case{24, 255, 0}, Case{32, 7, 0}}) {
        ImagePixel color(9);
        color.value()[0] = 10;
        color.value()[1] = 20;
        color.value()[2] = 30;
        color.value()[3] = c.alpha;
        writeRes(folder / "c.png", c.bits, 70000, 80000, color);
        // The tag form has the same size, 174 bytes, at each of the three depths.
        ASSERT_EQ(readText(folder / "c.res").size(), 174u) << c.bits;

        FormatCodecResourceCorrelation back = readRes(folder / "c.png", 70000, 80000);
        ASSERT_TRUE(back.isValid()) << c.bits;
        Point3d position;
        Vector2d scale;
        back.getPosition(position);
        back.getScale(scale);
        EXPECT_EQ(position, Point3d(4500.25, -1200.5, 0.0));
        EXPECT_EQ(scale, Vector2d(2, 3));
        ImagePixel got(0);
        back.getColor(got);
        EXPECT_EQ(got.pixelType(), 9);
        EXPECT_EQ(got.value()[0], 10);
        EXPECT_EQ(got.value()[1], 20);
        EXPECT_EQ(got.value()[2], 30);
        // Alpha 0 sets the tag and comes back as 255, while 255 and 7 leave it clear and both come
        // back as 0, so the exact alpha is lost.
        EXPECT_EQ(got.value()[3], c.alphaBack) << c.bits;
    }
}

// Rewrites the record of a record-form file through edit (on the plain
// record) and, when bigEndian, stores it in the other byte order.
template <typename Edit>
void rewriteRecord(const std::string& path, Edit edit, bool bigEndian)
{
    std::string bytes = readText(path);
    unsigned char record[FormatCodecResourceCorrelation::RecordBytes];
    // The edit must see plain fields, so the record is unscrambled into a separate copy and goes
    // back into the file's bytes only at the end.
    FormatCodecResourceCorrelation::unscrambleRecord(reinterpret_cast<unsigned char*>(&bytes[kRecordAt]), record);
    edit(record);
    if (bigEndian) {
        // Swapping comes after the edit, so edits can use the same byte offsets and order in both
        // cases. A failed assertion returns from this helper only, before anything is written; the
        // calling test goes on.
        ASSERT_TRUE(swapRecordByType(reinterpret_cast<char*>(record), sizeof record, 2));
        // The mark at offsets 44 and 45 must agree with the record's order, because it tells the
        // reader to swap. The mark at offset 26 stays "II".
        bytes[44] = 'M';
        bytes[45] = 'M';
    }
    // Scrambling is the last step, as the reader unscrambles before it swaps.
    FormatCodecResourceCorrelation::scrambleRecord(record, reinterpret_cast<unsigned char*>(&bytes[kRecordAt]));
    writeText(path, bytes);
}

TEST(CompanionResFile, RecordInTheOtherByteOrderIsSwappedBeforeUse)
{
    ScratchFolder folder;
    writeRes(folder / "d.tif", 1, 10, 10, ImagePixel(0));
    // The empty edit leaves the values alone, so only the byte order differs from what writeRes
    // stored.
    rewriteRecord(folder / "d.res", [](unsigned char*) {}, true);
    FormatCodecResourceCorrelation back = readRes(folder / "d.tif", 10, 10);
    ASSERT_TRUE(back.isValid());
    Point3d position;
    back.getPosition(position);
    EXPECT_EQ(position, Point3d(4500.25, -1200.5, 0.0));
    Vector2d pixelSize;
    back.getPixelSize(pixelSize);
    EXPECT_EQ(pixelSize, Vector2d(0.25, 0.25));
}

TEST(CompanionResFile, QuarterTurnsMoveTheCornerUnderTheirVariant)
{
    ScratchFolder folder;
    // With 10 rows, 20 columns, pixel size 0.25 and scale 2, the image is 10 units wide and 5
    // high, which gives the shifts expected below.
    writeRes(folder / "e.tif", 1, 10, 20, ImagePixel(0));
    // One quarter turn.
    rewriteRecord(folder / "e.res", [](unsigned char* r) { r[52] = 1; }, false);

    FormatCodecResourceCorrelation turned = readRes(folder / "e.tif", 10, 20);
    ASSERT_TRUE(turned.isValid());
    double rotation = 0;
    Point3d position;
    turned.getRotation(rotation);
    turned.getPosition(position);
    EXPECT_EQ(rotation, kPi / 2);
    // h = rows x pixel size x scale = 10 x 0.25 x 2
    EXPECT_DOUBLE_EQ(position.x, 4500.25 + 5.0);

    // The same file read under variant 0 reports no rotation and the stored corner.
    FormatCodecResourceCorrelation ignored = readRes(folder / "e.tif", 10, 20, 0);
    ASSERT_TRUE(ignored.isValid());
    ignored.getRotation(rotation);
    ignored.getPosition(position);
    EXPECT_EQ(rotation, 0.0);
    EXPECT_DOUBLE_EQ(position.x, 4500.25);

    // Two quarter turns: the corner moves by the width and the height.
    rewriteRecord(folder / "e.res", [](unsigned char* r) { r[52] = 2; }, false);
    // The second edit replaces the count of 1 with 2 in the same file; turns do not add up over
    // rewrites.
    FormatCodecResourceCorrelation half = readRes(folder / "e.tif", 10, 20);
    half.getPosition(position);
    EXPECT_DOUBLE_EQ(position.x, 4500.25 + 10.0);
    EXPECT_DOUBLE_EQ(position.y, -1200.5 + 5.0);
}

TEST(CompanionResFile, DamagedFilesAreNotUsed)
{
    ScratchFolder folder;
    writeRes(folder / "f.tif", 1, 10, 10, ImagePixel(0));
    const std::string record = readText(folder / "f.res");
    writeRes(folder / "g.png", 8, 10, 10, ImagePixel(0));
    const std::string tagged = readText(folder / "g.res");

    // Overwrites bytes in place, so the length stays the same and only the named field is damaged.
    // It takes its text by value, which leaves the good originals intact for the next case.
    auto patched = [](std::string bytes, std::size_t at, std::string with) {
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Patched numbers are little-endian, as the "II" mark says: FF FF 00 00 is offset 65535 and 00
    // 10 00 00 is 4096, both past the 264 bytes of the file. Patches that contain zero bytes give
    // their length explicitly, or the string would end at the first zero.
    const Case cases[] = {
        {"other header text", patched(record, 0, "IST RESOURCE FILF")},
        {"header only", record.substr(0, 40)},
        {"record cut short", record.substr(0, 200)},
        {"empty", ""},
        {"unknown form", patched(record, 28, std::string("\x03\x00", 2))},
        {"directory beyond the end", patched(record, 32, std::string("\xFF\xFF\x00\x00", 4))},
        {"entry of another kind", patched(record, 40, std::string("\x03\x01", 2))},
        {"record offset beyond the end", patched(record, 48, std::string("\x00\x10\x00\x00", 4))},
        {"tag count not 8", patched(tagged, 44, std::string("\x07\x00", 2))},
        {"tag value beyond the end", patched(tagged, 46 + 8, std::string("\xF0\xFF\x00\x00", 4))},
        {"tags cut short", tagged.substr(0, 150)},
    };
    for (const Case& c : cases) {
        writeText(folder / "h.res", c.bytes);
        EXPECT_FALSE(readRes(folder / "h.tif", 10, 10).isValid()) << c.what;
    }

    // A directory that claims more entries than the file holds: the walk
    // stops at the end of the file and keeps the record it found.
    writeText(folder / "h.res", patched(record, 30, std::string("\xFF\xFF", 2)));
    // Still valid because the real entry comes before the claimed 65535 entries run out of file.
    EXPECT_TRUE(readRes(folder / "h.tif", 10, 10).isValid());
}

TEST(CompanionResFile, WriterRefusesWhatItCannotWrite)
{
    ScratchFolder folder;
    std::string message;

    // The record form's sizes are 16-bit: a larger bitonal image is refused
    // and an existing file stays as it was.
    writeText(folder / "big.res", "old");
    // 65536 is one more than 16 bits can hold; rows and columns are tried separately, then 65535
    // for both as the largest accepted size.
    EXPECT_EQ(fileIOErrorOf([&] { writeRes(folder / "big.tif", 1, 65536, 10, ImagePixel(0)); }, message), 5);
    // Both kinds of failure carry code 5, so the message tells a refused image from a file that
    // could not be created.
    EXPECT_EQ(message, "Write file error");
    EXPECT_EQ(readText(folder / "big.res"), "old");
    EXPECT_EQ(fileIOErrorOf([&] { writeRes(folder / "big.tif", 1, 10, 65536, ImagePixel(0)); }, message), 5);
    // Here -1 means that nothing was thrown, which the new file size confirms.
    EXPECT_EQ(fileIOErrorOf([&] { writeRes(folder / "big.tif", 1, 65535, 65535, ImagePixel(0)); }, message), -1);
    EXPECT_EQ(readText(folder / "big.res").size(), 264u);

    // No bits per pixel: nothing to write.
    EXPECT_EQ(fileIOErrorOf([&] { writeRes(folder / "none.tif", 0, 10, 10, ImagePixel(0)); }, message), 5);
    EXPECT_EQ(message, "Write file error");
    EXPECT_FALSE(fileExists(folder / "none.res"));

    // No folder to create it in.
    EXPECT_EQ(fileIOErrorOf([&] { writeRes(folder / "no/where.tif", 8, 10, 10, ImagePixel(0)); }, message), 5);
    EXPECT_EQ(message, "File Create Error");

    // An image name without extension gives no companion name.
    FormatCodecResourceCorrelation bare(fileSpec(folder / "bare"));
    EXPECT_EQ(companionOf(bare), "");
    // With a depth set, the missing companion name is the only reason left for write() to fail.
    bare.setBitsPerPixel(8);
    EXPECT_EQ(fileIOErrorOf([&] { bare.write(); }, message), 5);
    EXPECT_EQ(message, "File Create Error");
}

// Goes from 1000 bytes to 174 and then up to 264, so leftover bytes of an earlier, longer file
// would show in the size.
TEST(CompanionResFile, WritingTruncatesALongerFile)
{
    ScratchFolder folder;
    writeText(folder / "t.res", std::string(1000, 'x'));
    writeRes(folder / "t.tif", 24, 10, 10, ImagePixel(0));
    EXPECT_EQ(readText(folder / "t.res").size(), 174u);
    writeRes(folder / "t.tif", 1, 10, 10, ImagePixel(0));
    EXPECT_EQ(readText(folder / "t.res").size(), 264u);
}

} // namespace
