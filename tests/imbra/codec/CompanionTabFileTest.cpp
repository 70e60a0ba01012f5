/*
 * Reads .tab companion files through FormatCodecTabCorrelation and checks the corner and pixel
 * size worked out from their control points, each a ground position followed by a pixel position.
 * The tests hand a text to readTab, which stores it beside an image name and reads it back. The
 * remaining cases cover texts whose points do not settle both scales, the size limits and the
 * search for the file by extension.
 */
#include <gtest/gtest.h>

#include <string>

#include "imbra/codec/TabFile.h"
#include "tests/imbra/codec/CompanionTestSupport.h"

using namespace Imbra;
using namespace companion_test;

namespace {

// Two points count here: ground (100,200) at pixel (0,0) and (300,0) at (100,100). The pairs on
// the Type line look like a point too but must be skipped, and the second point has blanks inside
// its brackets.
const char* const kExampleTab = "!table\n"
                                "!version 300\n"
                                "!charset WindowsLatin1\n"
                                "\n"
                                "Definition Table\n"
                                "  File \"a.tif\"\n"
                                "  Type \"RASTER\" (7,7) (1,1)\n"
                                "  (100,200) (0,0) Label \"Pt 1\",\n"
                                "  ( 300 , 0 ) ( 100 , 100 ) Label \"Pt 2\"\n"
                                "  CoordSys Earth Projection 1, 0\n"
                                "  Units \"degree\"\n";

// The text is stored before the correlation is built, because the constructor already looks for
// the file. The row count matters, since points count rows from the top while the position is the
// lower left corner.
FormatCodecTabCorrelation readTab(const ScratchFolder& folder, const std::string& text, int rows)
{
    writeText(folder / "a.tab", text);
    FormatCodecTabCorrelation tab(nullptr, fileSpec(folder / "a.tif"), nullptr);
    tab.setImageSize(rows, 100);
    tab.read();
    return tab;
}

TEST(CompanionTabFile, ControlPointsGiveCornerAndPixelSize)
{
    ScratchFolder folder;
    FormatCodecTabCorrelation tab = readTab(folder, kExampleTab, 100);
    ASSERT_TRUE(tab.isValid());
    Point3d position;
    Vector2d pixelSize, scale;
    double rotation = 1;
    tab.getPosition(position);
    tab.getPixelSize(pixelSize);
    tab.getScale(scale);
    tab.getRotation(rotation);
    // Points refer to pixel centres. At 2 units per pixel the left edge is half a pixel before
    // 100, so 99, and the bottom edge is 99.5 rows below 200, so 200 - 199 = 1.
    EXPECT_DOUBLE_EQ(position.x, 99.0);
    EXPECT_DOUBLE_EQ(position.y, 1.0);
    EXPECT_DOUBLE_EQ(pixelSize.x, 2.0);
    EXPECT_DOUBLE_EQ(pixelSize.y, 2.0);
    EXPECT_EQ(scale, Vector2d(1, 1));
    EXPECT_EQ(rotation, 0.0);
    EXPECT_EQ(companionOf(tab), folder / "a.tab");
}

TEST(CompanionTabFile, PointsAwayFromTheImageOrigin)
{
    ScratchFolder folder;
    // Neither point lies on column 0 or row 0: the corner is extrapolated.
    // Pixel columns given with decimals are truncated.
    FormatCodecTabCorrelation tab = readTab(folder, "(510, 980) (10.9, 20)\n(530, 940) (20, 40)\n", 50);
    ASSERT_TRUE(tab.isValid());
    Point3d position;
    Vector2d pixelSize;
    tab.getPosition(position);
    tab.getPixelSize(pixelSize);
    // 0.5 pixels per unit in x, -0.5 in y: x0 = 510 - 10 / 0.5 - 0.5 / 0.5,
    // y0 = 980 - 20 / -0.5 + 49.5 / -0.5.
    EXPECT_DOUBLE_EQ(position.x, 489.0);
    EXPECT_DOUBLE_EQ(position.y, 921.0);
    // 20 units over 20 - 10 = 10 columns give 2; with 10.9 kept, the span would be 9.1 columns and
    // the result about 2.2.
    EXPECT_DOUBLE_EQ(pixelSize.x, 2.0);
    EXPECT_DOUBLE_EQ(pixelSize.y, 2.0);
}

TEST(CompanionTabFile, PointsThatLeaveAScaleOpenGiveNoGeoReference)
{
    ScratchFolder folder;
    struct Case {
        const char* what;
        const char* text;
    };
    // The comment and type cases hold two points that would be enough on other lines, so they fail
    // only because those lines are skipped.
    const Case cases[] = {
        {"no point", "!table\nType \"RASTER\"\n"},
        {"one point", "(100,200) (0,0)\n"},
        {"all on one row", "(100,200) (0,0)\n(300,200) (100,0)\n(500,200) (200,0)\n"},
        {"all on one column", "(100,200) (0,0)\n(100,0) (0,100)\n"},
        {"points only in comments", "!(100,200) (0,0)\n! (300,0) (100,100)\n"},
        {"points only on type lines", "TYPE (100,200) (0,0)\ntype(300,0) (100,100)\n"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(readTab(folder, c.text, 100).isValid()) << c.what;
}

TEST(CompanionTabFile, LongLinesAndLargeFilesAreBounded)
{
    ScratchFolder folder;
    const std::string longComment = "!" + std::string(100000, 'c') + "\n";
    // This line must still yield a point, as the one on the last line alone would leave the scale
    // open.
    const std::string longPoint = "(100,200) (0,0)" + std::string(10000, ' ') + "(9,9) (9,9)\n";
    EXPECT_TRUE(readTab(folder, longComment + longPoint + "(300,0) (100,100)\n", 100).isValid());

    std::string large = "(100,200) (0,0)\n(300,0) (100,100)\n";
    // Padding with line ends adds size but no content. A file of exactly 1048576 bytes is refused,
    // and one byte less is read.
    large += std::string(1048576 - large.size(), '\n');
    EXPECT_FALSE(readTab(folder, large, 100).isValid());
    large.pop_back();
    EXPECT_TRUE(readTab(folder, large, 100).isValid());
}

TEST(CompanionTabFile, FoundWhateverTheCaseOfItsExtension)
{
    ScratchFolder folder;
    writeText(folder / "b.TAB", kExampleTab);
    // No read() is needed for the checks below: construction finds the file and keeps the name as
    // it is spelled on disk.
    FormatCodecTabCorrelation tab(nullptr, fileSpec(folder / "b.jpg"), nullptr);
    EXPECT_TRUE(tab.isValid());
    EXPECT_EQ(companionOf(tab), folder / "b.TAB");
    StringBuffer extension;
    tab.getExtension(extension);
    EXPECT_EQ(utf8Text(extension), ".TAB");

    FormatCodecTabCorrelation none(nullptr, fileSpec(folder / "c.jpg"), nullptr);
    EXPECT_FALSE(none.isValid());
    // Without a file the lower-case name is reported, and read() leaves the correlation invalid
    // without throwing.
    EXPECT_EQ(companionOf(none), folder / "c.tab");
    none.read();
    EXPECT_FALSE(none.isValid());
}

} // namespace
