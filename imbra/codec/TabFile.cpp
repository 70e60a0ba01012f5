/*
 * Turns the control points of a text companion into the position and pixel size of an image. Each
 * line that parses as a point is collected, a scale per axis is derived from the points, and the
 * world position of the first pixel is moved to the image's lower-left corner. The object turns
 * valid only after every step has succeeded.
 */
#include "imbra/codec/TabFile.h"

#include <cctype>
#include <cmath>
#include <climits>
#include <string>

#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/CompanionText.h"

using namespace Imbra;

namespace {

constexpr int kNameText = 15119;
constexpr int kDescriptionText = 15120;
constexpr long kMaximumTabFileBytes = 1048575;
constexpr int kMaximumControlPoints = 100;
constexpr int kLineRoom = 4096;

struct ControlPoint {
    double x;
    double y;
    int column;
    int row;
};

// Skips white space and consumes the wanted character; on a mismatch p stays on the character that
// did not fit.
bool expect(const char*& p, char wanted)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    if (*p != wanted)
        return false;
    ++p;
    return true;
}

// A pixel coordinate: a number truncated toward zero that fits an int.
bool readPixelCoordinate(const char*& p, int& out)
{
    double value = 0;
    if (!readTextDouble(p, value))
        return false;
    // 12.9 becomes 12 and -0.5 becomes 0. The range is tested before the cast because converting a
    // double outside int's range is undefined.
    value = std::trunc(value);
    if (value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

// "( x , y ) ( column , row )", white space anywhere between the items.
bool parseControlPoint(const char* line, ControlPoint& point)
{
    const char* p = line;
    // The chain stops at the first item that does not fit, which may leave the point partly
    // filled, so callers use it only on true. Text after the last parenthesis is ignored.
    return expect(p, '(') && readTextDouble(p, point.x) && expect(p, ',') && readTextDouble(p, point.y) &&
           expect(p, ')') && expect(p, '(') && readPixelCoordinate(p, point.column) && expect(p, ',') &&
           readPixelCoordinate(p, point.row) && expect(p, ')');
}

bool startsWithTypeWord(const char* line)
{
    const char* word = "type";
    for (int i = 0; i < 4; ++i) {
        // The terminator of a short line matches no letter, so the loop ends there and reads
        // nothing behind it.
        if (std::tolower(static_cast<unsigned char>(line[i])) != word[i])
            return false;
    }
    return true;
}

// Pixels per world unit along one axis: the pixel difference over the world
// difference, taken from the last pair of points for which both sums are
// not zero. False when no pair determines it.
bool scaleOf(const ControlPoint* points, int count, bool alongX, double& scale)
{
    double pixelSum = 0, worldSum = 0;
    bool found = false;
    for (int i = 1; i < count; ++i) {
        if (alongX) {
            pixelSum += static_cast<double>(points[i].column) - points[i - 1].column;
            worldSum += points[i].x - points[i - 1].x;
        } else {
            pixelSum += static_cast<double>(points[i].row) - points[i - 1].row;
            worldSum += points[i].y - points[i - 1].y;
        }
        // The sums run from the first point, so they amount to point i minus point 0. Columns 0,
        // 100, 300 at x 10, 20, 40 end with 300 / 30, a scale of 10. A later point that brings a
        // sum back to zero leaves the earlier scale standing.
        if (pixelSum != 0 && worldSum != 0) {
            scale = pixelSum / worldSum;
            found = true;
        }
    }
    return found && std::isfinite(scale);
}

} // namespace

FormatCodecTabCorrelation::FormatCodecTabCorrelation(const ImageFormatCodec* codec, const FileSpecifier& image,
                                                     CompanionFileResolverInterface* resolver)
{
    loadNameAndDescription(kNameText, kDescriptionText);
    findCompanionForReading(codec, image, resolver, ".tab");
}

FormatCodecTabCorrelation* FormatCodecTabCorrelation::clone() const
{
    return new FormatCodecTabCorrelation(*this);
}

void FormatCodecTabCorrelation::read()
{
    if (!isValid())
        return;
    // Invalid from here on, so that each early return below leaves no geo-reference.
    setValid(false);
    std::string text;
    if (!CompanionFileReader(companionPath()).readWhole(kMaximumTabFileBytes, text))
        return;

    ControlPoint points[kMaximumControlPoints];
    int count = 0;
    char line[kLineRoom];
    const char* cursor = text.c_str();
    while (readTextLine(cursor, line, kLineRoom)) {
        const char* p = line;
        while (*p == ' ')
            ++p;
        // Once the array is full, further lines are passed over without an error.
        if (*p == '!' || startsWithTypeWord(p) || count >= kMaximumControlPoints)
            continue;
        ControlPoint point;
        if (parseControlPoint(p, point))
            points[count++] = point;
    }

    // A scale the points leave open (one point, or all of them on one row
    // or column) gives no geo-reference.
    double sx = 0, sy = 0;
    // Fewer than two points also fail here, which keeps points[0] below from being used when
    // nothing was parsed.
    if (!scaleOf(points, count, true, sx) || !scaleOf(points, count, false, sy))
        return;

    // Extrapolates to column 0 and row 0: x 500 at column 100 with 2 pixels per unit gives 450.
    // The first point that lies on column 0 or row 0 replaces the result with its own coordinate.
    double x = points[0].x - points[0].column / sx;
    double y = points[0].y - points[0].row / sy;
    for (int i = 0; i < count; ++i) {
        if (points[i].column == 0) {
            x = points[i].x;
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (points[i].row == 0) {
            y = points[i].y;
            break;
        }
    }
    // Moves from the centre of the upper-left pixel to the lower-left corner of the image. The row
    // scale is negative when y grows upward: with sy -2, 100 rows and y 1000, 99.5 / -2 gives
    // 950.25.
    x -= 0.5 / sx;
    y += (rows() - 0.5) / sy;
    sy = -sy;
    const Vector2d pixelSize(1.0 / std::fabs(sx), 1.0 / std::fabs(sy));
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(pixelSize.x) || !std::isfinite(pixelSize.y))
        return;

    setPosition(Point3d(x, y, 0.0));
    setPixelSize(pixelSize);
    setRotation(0.0);
    setScale(Vector2d(1.0, 1.0));
    setUnits(UnknownUnit);
    setValid(true);
}
