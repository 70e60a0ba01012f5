/*
 * Writes and reads world files through FormatCodecWorldCorrelation and compares the geo-reference
 * on both sides. A world file holds six numbers, the last two being the centre of the upper left
 * pixel, while the correlation works with the lower left corner, so both directions need the
 * image's row count. Most tests put a text or a written file into a scratch folder, read it with
 * readWorld and collect the values with geoOf. Others cover how the file name is derived, searched
 * for or supplied by a resolver.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imbra/codec/WorldFile.h"
#include "tests/imbra/codec/CompanionTestSupport.h"

using namespace Imbra;
using namespace companion_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Scale is left out: reading a world file gives a scale of 1, with the written scale already part
// of the pixel size.
struct Geo {
    Point3d position;
    Vector2d pixelSize;
    double rotation;
};

Geo geoOf(const FormatCodecCorrelation& c)
{
    Geo g;
    c.getPosition(g.position);
    c.getPixelSize(g.pixelSize);
    c.getRotation(g.rotation);
    return g;
}

// The file must be in place before the call, because construction and reading both happen here.
// Without a resolver the file is looked for beside the image, which itself need not exist.
FormatCodecWorldCorrelation readWorld(const std::string& imagePath, int rows, int columns,
                                      CompanionFileResolverInterface* resolver = nullptr)
{
    FormatCodecWorldCorrelation world(nullptr, fileSpec(imagePath), resolver);
    world.setImageSize(rows, columns);
    world.read();
    return world;
}

TEST(CompanionWorldFile, NamesFollowTheImageExtension)
{
    ScratchFolder folder;
    struct Case {
        const char* image;
        const char* written;
    };
    // A three-letter extension keeps its first and last letter and gains a w, so .jpg gives .jgw.
    // A longer one gets the w appended, and a name without extension gets .w. The letters kept
    // from the image name retain their case.
    const Case cases[] = {{"a.tif", "a.tfw"}, {"a.jpg", "a.jgw"}, {"a.b.png", "a.b.pgw"},
                          {"a.tiff", "a.tiffw"}, {"a", "a.w"}, {"a.TIF", "a.TFw"}};
    for (const Case& c : cases) {
        FormatCodecWorldCorrelation world(fileSpec(folder / c.image));
        // Not valid, since no such file exists yet, but the name to write to is already known.
        EXPECT_FALSE(world.isValid()) << c.image;
        EXPECT_EQ(companionOf(world), folder / c.written) << c.image;
        StringBuffer text;
        world.getExtension(text);
        EXPECT_EQ(utf8Text(text), std::string(c.written).substr(std::string(c.written).find_last_of('.')));
    }

    std::string candidates[2];
    // The first candidate drops the middle letter of the extension, the second drops the last one.
    ASSERT_EQ(FormatCodecWorldCorrelation::worldFileExtensions(".tif", candidates), 2);
    EXPECT_EQ(candidates[0], ".tfw");
    EXPECT_EQ(candidates[1], ".tiw");
    // A candidate equal to the image's own extension is not tried.
    ASSERT_EQ(FormatCodecWorldCorrelation::worldFileExtensions(".tfw", candidates), 1);
    // First and last letter plus w give .tww; the second candidate would be .tfw again, the
    // image's own extension.
    EXPECT_EQ(candidates[0], ".tww");
}

TEST(CompanionWorldFile, ReaderTriesBothCandidatesWhateverTheCase)
{
    ScratchFolder folder;
    const std::string image = folder / "a.tif";
    const std::string sixNumbers = "1\n0\n0\n-1\n10.5\n20.5\n";

    EXPECT_FALSE(readWorld(image, 1, 1).isValid());

    // Only the second candidate exists at this point, so the reader has to get past the missing
    // .tfw.
    writeText(folder / "a.TIW", sixNumbers);
    FormatCodecWorldCorrelation second = readWorld(image, 1, 1);
    EXPECT_TRUE(second.isValid());
    EXPECT_EQ(companionOf(second), folder / "a.TIW");

    // With both files present the first candidate wins.
    writeText(folder / "a.Tfw", sixNumbers);
    FormatCodecWorldCorrelation first = readWorld(image, 1, 1);
    EXPECT_TRUE(first.isValid());
    EXPECT_EQ(companionOf(first), folder / "a.Tfw");

    // A folder of that name is not a world file.
    ScratchFolder other;
    ASSERT_EQ(::mkdir((other / "b.tfw").c_str(), 0700), 0);
    EXPECT_FALSE(readWorld(other / "b.tif", 1, 1).isValid());
}

TEST(CompanionWorldFile, WritesTheSpecifiedNumbersAndLineEnds)
{
    ScratchFolder folder;
    FormatCodecWorldCorrelation world(fileSpec(folder / "map.tif"));
    world.setImageSize(100, 50);
    world.setPosition(Point3d(1000.0, 5000.0, 0.0));
    world.setPixelSize(Vector2d(2, 3));
    world.write();

    // The numbers are the x step, two rotation terms, the y step and the centre of the upper left
    // pixel. That centre is half a pixel right of the corner, 1000 + 1 = 1001, and 99.5 rows of 3
    // units above it, 5000 + 298.5 = 5298.5. The y step is negative because rows run downwards.
    const std::string expected = "                     2.00000000000000\r\n"
                                 "                     0.00000000000000\r\n"
                                 "                     0.00000000000000\r\n"
                                 "                    -3.00000000000000\r\n"
                                 "                  1001.00000000000000\r\n"
                                 "                  5298.50000000000000\r\n";
    EXPECT_EQ(readText(folder / "map.tfw"), expected);

    FormatCodecWorldCorrelation back = readWorld(folder / "map.tif", 100, 50);
    ASSERT_TRUE(back.isValid());
    const Geo g = geoOf(back);
    EXPECT_DOUBLE_EQ(g.position.x, 1000.0);
    EXPECT_DOUBLE_EQ(g.position.y, 5000.0);
    EXPECT_DOUBLE_EQ(g.pixelSize.x, 2.0);
    EXPECT_DOUBLE_EQ(g.pixelSize.y, 3.0);
    EXPECT_DOUBLE_EQ(g.rotation, 0.0);
}

TEST(CompanionWorldFile, RoundTripsRotatedImages)
{
    ScratchFolder folder;
    struct Case {
        double rotation;
        double sx, sy;
        double scale;
        int rows;
    };
    // The angles fall in all four quadrants and on the quarter turn, so the signs of sine and
    // cosine must both be used to recover them. The single-row case puts the pixel centre only
    // half a pixel from the corner.
    const Case cases[] = {{0.3, 2.0, 3.0, 1.0, 100},  {kPi / 2, 1.0, 1.0, 1.0, 7},
                          {2.5, 0.25, 0.5, 2.0, 1},   {4.0, 10.0, 10.0, 1.0, 640},
                          {5.9, 0.001, 0.002, 1.0, 33}};
    for (const Case& c : cases) {
        FormatCodecWorldCorrelation world(fileSpec(folder / "r.png"));
        world.setImageSize(c.rows, 20);
        world.setPosition(Point3d(-123456.25, 7654321.5, 0.0));
        world.setRotation(c.rotation);
        world.setPixelSize(Vector2d(c.sx, c.sy));
        world.setScale(Vector2d(c.scale, c.scale));
        world.write();

        FormatCodecWorldCorrelation back = readWorld(folder / "r.png", c.rows, 20);
        ASSERT_TRUE(back.isValid()) << c.rotation;
        const Geo g = geoOf(back);
        EXPECT_NEAR(g.position.x, -123456.25, 1e-6) << c.rotation;
        EXPECT_NEAR(g.position.y, 7654321.5, 1e-6) << c.rotation;
        // Pixel size and scale are multiplied when written: 0.25 at scale 2 comes back as 0.5 with
        // a scale of 1.
        EXPECT_NEAR(g.pixelSize.x, c.sx * c.scale, 1e-12) << c.rotation;
        EXPECT_NEAR(g.pixelSize.y, c.sy * c.scale, 1e-12) << c.rotation;
        EXPECT_NEAR(g.rotation, c.rotation, 1e-9) << c.rotation;  // 14 decimals written
        Vector2d scale;
        back.getScale(scale);
        EXPECT_EQ(scale, Vector2d(1, 1));
    }
}

TEST(CompanionWorldFile, RowStepOfTheWrongSignIsTurned)
{
    ScratchFolder folder;
    // D positive and B negative describe the same rotation as B positive.
    const double r = 0.2;
    // std::to_string writes six decimals, which is why the rotation is compared within 1e-6 only.
    auto line = [](double v) { return std::to_string(v) + "\n"; };
    writeText(folder / "s.tfw", line(std::cos(r)) + line(std::sin(r)) + line(-std::sin(r)) +
                                    line(-std::cos(r)) + line(100.0) + line(200.0));
    // This result is read before the same file is overwritten, so a and b come from different
    // texts.
    FormatCodecWorldCorrelation a = readWorld(folder / "s.tif", 10, 10);
    writeText(folder / "s.tfw", line(std::cos(r)) + line(std::sin(r)) + line(std::sin(r)) +
                                    line(-std::cos(r)) + line(100.0) + line(200.0));
    FormatCodecWorldCorrelation b = readWorld(folder / "s.tif", 10, 10);
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(b.isValid());
    const Geo ga = geoOf(a), gb = geoOf(b);
    // Both texts must lead to the same corner, which also depends on the direction of the row
    // step.
    EXPECT_DOUBLE_EQ(ga.position.x, gb.position.x);
    EXPECT_DOUBLE_EQ(ga.position.y, gb.position.y);
    EXPECT_NEAR(ga.rotation, r, 1e-6);
}

TEST(CompanionWorldFile, UnusableFilesLeaveTheCorrelationInvalid)
{
    ScratchFolder folder;
    const std::string good = "1\n0\n0\n-1\n10\n20\n";
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // The good text is padded with blanks to test the size limit alone: 32,767 bytes are accepted
    // and 40,000 are refused. The last number may lack a line end, and a zero x step with zero
    // rotation terms leaves no pixel size to use.
    const Case cases[] = {
        {"six numbers", good, true},
        {"CR line ends, blank lines and spaces", "  1\r\r\n0\r\n\n0\r\n-1\r\n10\r\n20", true},
        {"five numbers", "1\n0\n0\n-1\n10\n", false},
        {"a word for a number", "1\n0\nzero\n-1\n10\n20\n", false},
        {"empty", "", false},
        {"40,000 bytes", good + std::string(40000 - good.size(), ' '), false},
        {"32,767 bytes", good + std::string(32767 - good.size(), ' '), true},
        {"no pixel size", "0\n0\n0\n-1\n10\n20\n", false},
        {"not a finite number", "1\n0\n0\n-1\nnan\n20\n", false},
        {"out of range", "1\n0\n0\n-1\n1e999\n20\n", false},
    };
    for (const Case& c : cases) {
        writeText(folder / "u.tfw", c.text);
        EXPECT_EQ(readWorld(folder / "u.tif", 5, 5).isValid(), c.valid) << c.what;
    }
}

TEST(CompanionWorldFile, WritingTruncatesAndReportsFailures)
{
    ScratchFolder folder;
    writeText(folder / "t.tfw", std::string(5000, 'x'));
    FormatCodecWorldCorrelation world(fileSpec(folder / "t.tif"));
    world.setPosition(Point3d(1.0, 2.0, 0.0));
    world.write();
    // Each line is 37 characters wide plus CR and LF, so six lines take 234 bytes and nothing of
    // the 5000 remains.
    EXPECT_EQ(readText(folder / "t.tfw").size(), 6u * 39u);

    std::string message;
    FormatCodecWorldCorrelation nowhere(fileSpec(folder / "missing/t.tif"));
    EXPECT_EQ(fileIOErrorOf([&] { nowhere.write(); }, message), 5);
    EXPECT_EQ(message, "File Create Error");
}

TEST(CompanionWorldFile, ResolverSuppliesTheFiles)
{
    ScratchFolder folder;
    writeText(folder / "elsewhere.txt", "2\n0\n0\n-2\n1\n1\n");

    // A storage description has companions only through a resolver, and
    // what it names for ".WLD" is taken as it is.
    const FileSpecifier description(AsciiStringBuffer("<storage/>"), FileSpecifier::StorageDescription);
    // With no resolver there is nowhere to look for a companion, so the correlation stays invalid.
    EXPECT_FALSE(FormatCodecWorldCorrelation(nullptr, description, nullptr).isValid());
    TableResolver resolver;
    resolver.answers[".WLD"] = folder / "gone.wld";
    FormatCodecWorldCorrelation named(nullptr, description, &resolver);
    // Valid although gone.wld does not exist: the resolver's answer is not checked until read(),
    // which then fails and makes the correlation invalid.
    EXPECT_TRUE(named.isValid());
    EXPECT_EQ(companionOf(named), folder / "gone.wld");
    named.read();
    EXPECT_FALSE(named.isValid());

    // For a plain file the resolver is asked for each candidate in turn.
    TableResolver candidates;
    // Only the second candidate has an answer, and the file it names has an unrelated extension.
    candidates.answers[".tiw"] = folder / "elsewhere.txt";
    FormatCodecWorldCorrelation world = readWorld(folder / "x.tif", 1, 1, &candidates);
    // Each candidate is asked for once and in order, and read() does not ask again.
    EXPECT_EQ(candidates.asked, ".tfw .tiw ");
    ASSERT_TRUE(world.isValid());
    Vector2d size;
    world.getPixelSize(size);
    // The file's y step of -2 is reported as a positive pixel size.
    EXPECT_EQ(size, Vector2d(2, 2));
}

} // namespace
