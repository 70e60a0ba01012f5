// The eight orientations against pamflip, through the plain buffer and the
// tiled copy, and the split of frames into orientation and angle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "imbra/filters/Orientation.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

namespace {

// Checks Orient against an outside program and against small results worked by hand, then checks
// how axes and matrices are split into one of eight codes and a remaining angle. For the
// comparison a gray pattern is written as a PGM file, pamflip turns it, and the file read back
// must equal what Orient yields for the same code. Codes 4 to 7 exchange width and height, so
// output sizes are taken from the filter and not from the source. Both halves use the same
// numbering, which the pamflip table and the axis tables must keep.
class OrientationTest : public WithSession {};

// Pixels are one byte each, row after row from the top with no padding, so pixel x, y is at y *
// width + x.
struct Gray {
    int width = 0;
    int height = 0;
    Bytes pixels;
};

std::string scratchPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps test runs at the same time from overwriting each other's files. An
    // empty TMPDIR counts as unset.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/orientation-" + std::to_string(getpid()) + "-" + name;
}

void writePgm(const std::string& path, const Gray& image)
{
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
}

bool readPgm(const std::string& path, Gray& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow a first pixel whose value happens to be 10 or 32.
    in.get();
    if (magic != "P5" || maxValue != 255)
        return false;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    in.read(reinterpret_cast<char*>(image.pixels.data()), image.pixels.size());
    // The stream has failed if fewer bytes than width * height were there, so a short file gives
    // false.
    return static_cast<bool>(in);
}

// The result of the first command is ignored because of the semicolon; the exit status of the
// lookup decides, and 0 means the program was found.
bool havePamflip() { return std::system("pamflip -lr </dev/null >/dev/null 2>&1; command -v pamflip >/dev/null") == 0; }

// The pamflip operation that puts an image into each orientation.
const char* const pamflipOf[8] = {"-null", "-lr", "-tb", "-r180", "-xy", "-ccw", "-cw",
                                  "-xform=transpose,leftright,topbottom"};

// Runs the source through Orient and gathers all output rows into one image. The row callback
// refers to source directly, so every row must be pulled before this returns, as pullAll does.
Gray oriented(const Gray& source, int code)
{
    Orient orient(new GeneratedRows(RgbGrayModel(), source.width, source.height,
                                    [&](int y, uint8_t* row) {
                                        std::memcpy(row, &source.pixels[static_cast<size_t>(y) * source.width],
                                                    source.width);
                                    }),
                  code);
    Gray result;
    EXPECT_TRUE(orient.isValid());
    result.width = orient.size().width;
    result.height = orient.size().height;
    for (const Bytes& row : pullAll(orient, result.width))
        result.pixels.insert(result.pixels.end(), row.begin(), row.end());
    return result;
}

} // namespace

TEST_F(OrientationTest, EveryOrientationEqualsPamflip)
{
    if (!havePamflip())
        GTEST_SKIP() << "pamflip (netpbm) is not installed";
    // 7 x 5 goes through a plain buffer, 2100 x 3 through a tiled image.
    for (Size size : {Size(7, 5), Size(2100, 3)}) {
        // The pattern needs the x / 256 term because x * 31 repeats every 256 columns. Column 0
        // then gives 0 and column 256 gives 1, so a tile copied to the wrong place is noticed.
        Gray source;
        source.width = size.width;
        source.height = size.height;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                source.pixels.push_back(static_cast<uint8_t>((x * 31 + y * 17 + x / 256) % 256));
        const std::string in = scratchPath("in.pgm"), out = scratchPath("out.pgm");
        writePgm(in, source);
        // Code 0 is left out here, since it changes nothing and has a test of its own.
        for (int code = 1; code < 8; ++code) {
            const std::string command = std::string("pamflip ") + pamflipOf[code] + " " + in + " > " + out;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            Gray expected;
            ASSERT_TRUE(readPgm(out, expected));
            const Gray actual = oriented(source, code);
            EXPECT_EQ(actual.width, expected.width) << "code " << code;
            EXPECT_EQ(actual.height, expected.height) << "code " << code;
            EXPECT_TRUE(actual.pixels == expected.pixels) << "code " << code << " size " << size.width;
        }
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

TEST_F(OrientationTest, CodeZeroPassesRowsThroughAndFiveUndoesSix)
{
    bool deleted = false;
    auto* input = rowsOf(RgbModel(), 2, {Bytes{1, 2, 3, 4, 5, 6, 7, 8}}, &deleted);
    {
        Orient same(input, 0);
        // For code 0 the input is connected as it is, with no buffer between.
        EXPECT_EQ(same.input(0), input);
        EXPECT_EQ(pullAll(same, 8)[0], (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    // Even when it just passes rows on, the filter owns its input and deletes it.
    EXPECT_TRUE(deleted);

    // 3 x 2 gray in code 5 gives 2 x 3; row 0 is column 2 top to bottom.
    Orient five(rowsOf(RgbGrayModel(), 3, {{1, 2, 3}, {4, 5, 6}}), 5);
    ASSERT_EQ(five.size().width, 2);
    ASSERT_EQ(five.size().height, 3);
    // A quarter turn counterclockwise: the last column, 3 and 6, becomes the top row, and the
    // first, 1 and 4, the bottom one.
    EXPECT_EQ(pullAll(five, 2), (std::vector<Bytes>{{3, 6}, {2, 5}, {1, 4}}));
    // Code 6 turns the other way, so the two filters in a row must give the source back.
    Orient back(new Orient(rowsOf(RgbGrayModel(), 3, {{1, 2, 3}, {4, 5, 6}}), 5), 6);
    EXPECT_EQ(pullAll(back, 3), (std::vector<Bytes>{{1, 2, 3}, {4, 5, 6}}));
}

TEST_F(OrientationTest, FramesSplitIntoOrientationAndAngle)
{
    // For each code, the direction in which the source's x axis runs in the result; yAxes holds
    // the same for y. For code 5, x runs along 0, -1, so going right in the source means going up
    // in the result.
    const Vector2d xAxes[8] = {{1, 0}, {-1, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0, 1}, {0, -1}};
    const Vector2d yAxes[8] = {{0, 1}, {0, 1}, {0, -1}, {0, -1}, {1, 0}, {1, 0}, {-1, 0}, {-1, 0}};
    for (int code = 0; code < 8; ++code)
        for (double turn : {0.0, 0.3, -0.3, 0.7, -0.0997}) {
            // The lengths 10 and 4 differ on purpose: neither the code nor the angle may depend on
            // scale. The turns stay below a quarter of pi, about 0.785, beyond which another
            // orientation would be nearer.
            Vector2d x = xAxes[code] * 10, y = yAxes[code] * 4;
            x.rotate(turn);
            y.rotate(turn);
            // Neither start value is a possible result, so an output that was not written fails
            // the checks.
            int orientation = -1;
            double angle = 99;
            orientationFromAxes(x, y, orientation, angle);
            EXPECT_EQ(orientation, code) << "turn " << turn;
            EXPECT_NEAR(angle, turn, 1e-9) << "code " << code;
        }
    int orientation = -1;
    double angle = 99;
    orientationFromAxes(Vector2d(0, 5), Vector2d(-5, 0), orientation, angle);
    EXPECT_EQ(orientation, 6);
    EXPECT_EQ(angle, 0.0);
    // These axes are not perpendicular: x is tilted by atan(0.1), about 0.0997, and y is straight.
    // The expected angle is the full tilt, so it follows the x axis and is not averaged with y.
    orientationFromAxes(Vector2d(10, 1), Vector2d(0, 1), orientation, angle);
    EXPECT_EQ(orientation, 0);
    EXPECT_NEAR(angle, std::atan(0.1), 1e-12);
    orientationFromAxes(Vector2d(10, -1), Vector2d(0, 1), orientation, angle);
    EXPECT_NEAR(angle, -std::atan(0.1), 1e-12);

    Matrix2d mirror;
    mirror.m[0] = -2;  // x to -x, scaled; the translation is ignored
    mirror.m[2] = 50;
    // The x axis becomes -2, 0 and y keeps its direction, which is code 1 with no angle left over.
    orientationFromMatrix(mirror, orientation, angle);
    EXPECT_EQ(orientation, 1);
    EXPECT_EQ(angle, 0.0);
}
