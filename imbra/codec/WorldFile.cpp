/*
 * Converts between the six numbers of a world file and a position, pixel size and rotation.
 * Reading parses the numbers as column step, row step and upper-left pixel centre, then moves that
 * centre to the image's lower-left corner; writing does the reverse. Both directions depend on the
 * row count, so it must be that of the image. The companion's name is derived from the image's
 * extension or supplied by a resolver.
 */
#include "imbra/codec/WorldFile.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/CompanionText.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

constexpr int kNameText = 15121;
constexpr int kDescriptionText = 15122;
constexpr long kMaximumWorldFileBytes = 32767;
constexpr double kPi = 3.14159265358979323846;

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // casts.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

// "%37.14lf" with "." as the decimal mark whatever the locale.
void appendWorldNumber(std::string& out, double value)
{
    // The largest double has 309 digits before the point; with sign, point and 14 decimals that
    // makes 325, so the buffer suffices.
    char digits[400];
    std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 14);
    std::string number(digits, result.ec == std::errc() ? result.ptr : digits);
    // Aligned right: 0.5 gives 16 characters after 21 spaces. Longer numbers are written in full.
    if (number.size() < 37)
        out.append(37 - number.size(), ' ');
    out += number;
    out += "\r\n";
}

} // namespace

bool readWorldFileGeoReference(const char* text, int rows, WorldFileGeoReference& out)
{
    // A, D, B, E, C, F: a column step moves a map point by (A, D), a row step
    // by (B, E), and (C, F) is the centre of the upper-left pixel.
    double v[6];
    const char* line = text;
    // Takes the number at the start of each line and ignores what follows it. A missing line or
    // one without a number fails the whole read.
    for (double& value : v) {
        const char* cursor = line;
        if (!line || !readTextDouble(cursor, value))
            return false;
        line = nextTextLine(line);
    }
    return geoReferenceOfSteps(v[0], v[1], v[2], v[3], v[4], v[5], rows, out);
}

bool geoReferenceOfSteps(double a, double d, double b, double e, double c, double f, int rows,
                         WorldFileGeoReference& out)
{
    // Gives b the sign of d, as write() produces them for positive sizes: both are the sine of the
    // rotation times a size.
    if ((b < 0 && d > 0) || (b > 0 && d < 0))
        b = -b;

    const Vector2d bottomEdge(a, d);
    const Vector2d leftEdge(b, e);
    if (bottomEdge.length() == 0 || leftEdge.length() == 0)
        return false;  // no pixel size: not a usable geo-reference

    const double lastRow = rows - 0.5;
    // Goes rows - 0.5 row steps down from the pixel centre and half a column step back. With a 2,
    // e -2, b and d 0, centre (100, 500) and 100 rows, the corner is (99, 301).
    out.lowerLeft = Point3d(c + b * lastRow - a / 2, f + e * lastRow - d / 2, 0.0);
    // The length of a step is the pixel size even when rotated: a 3 and d 4 give 5.
    out.pixelSize = Vector2d(bottomEdge.length(), leftEdge.length());
    out.rotation = bottomEdge.angleBetween(Vector2d(1.0, 0.0));
    // A column step that descends is a clockwise turn, expressed here as the rest of the full
    // circle: an angle of pi/6 becomes 11 pi/6.
    if (d < 0)
        out.rotation = 2 * kPi - out.rotation;
    return true;
}

int FormatCodecWorldCorrelation::worldFileExtensions(const std::string& imageExtension, std::string candidates[2])
{
    std::string e = imageExtension;
    if (e.empty() || e[0] != '.')
        e.insert(e.begin(), '.');
    std::string tried[2];
    int n = 0;
    // ".tif" gives ".tfw" and then ".tiw", while ".jpeg" gives only ".jpegw". The order matters,
    // as callers prefer the first.
    if (imageExtension.size() == 4) {
        tried[n++] = std::string(".") + e[1] + e[3] + "w";
        tried[n++] = e.substr(0, 3) + "w";
    } else {
        tried[n++] = e + "w";
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // Drops a candidate equal to the image's own extension, so that an image ending in ".tfw"
        // is not taken for its own companion.
        if (!sameIgnoringAsciiCase(tried[i], imageExtension))
            candidates[count++] = tried[i];
    }
    return count;
}

FormatCodecWorldCorrelation::FormatCodecWorldCorrelation(const FileSpecifier& image)
{
    loadNameAndDescription(kNameText, kDescriptionText);
    setValid(false);
    std::string candidates[2];
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    // Only the first candidate is used here; the reading constructor below tries them all.
    if (worldFileExtensions(parts.extension, candidates) > 0)
        nameAfterImage(image, candidates[0]);
}

FormatCodecWorldCorrelation::FormatCodecWorldCorrelation(const ImageFormatCodec* codec, const FileSpecifier& image,
                                                         CompanionFileResolverInterface* resolver)
{
    loadNameAndDescription(kNameText, kDescriptionText);
    setValid(false);
    if (image.type() != FileSpecifier::FilePath) {
        // Only a resolver knows the companions of a storage description;
        // what it names is taken without a test.
        FileSpecifier resolved;
        if (resolver && resolver->resolveByExtension(codec, image, utf16Buffer(".WLD"), resolved)) {
            takeCompanion(resolved);
            setValid(true);
        }
        return;
    }
    if (image.path().isEmpty())
        return;
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    std::string candidates[2];
    const int count = worldFileExtensions(parts.extension, candidates);
    // The first candidate that takeCompanion accepts wins. A resolver can put another file in
    // place of the one beside the image, and its refusal skips that candidate.
    for (int i = 0; i < count; ++i) {
        FileSpecifier candidate(utf16Buffer(parts.folder + parts.name + candidates[i]), FileSpecifier::FilePath);
        if (resolver && !resolver->resolveByExtension(codec, image, utf16Buffer(candidates[i]), candidate))
            continue;
        if (takeCompanion(candidate)) {
            setValid(true);
            return;
        }
    }
}

FormatCodecWorldCorrelation* FormatCodecWorldCorrelation::clone() const
{
    return new FormatCodecWorldCorrelation(*this);
}

// Setting any one value marks the whole correlation valid, here and in the setters below.
void FormatCodecWorldCorrelation::setPosition(const Point3d& position)
{
    FormatCodecCorrelation::setPosition(position);
    setValid(true);
}

void FormatCodecWorldCorrelation::setScale(const Vector2d& scale)
{
    FormatCodecCorrelation::setScale(scale);
    setValid(true);
}

void FormatCodecWorldCorrelation::setRotation(const double& rotation)
{
    FormatCodecCorrelation::setRotation(rotation);
    setValid(true);
}

void FormatCodecWorldCorrelation::setPixelSize(const Vector2d& size)
{
    FormatCodecCorrelation::setPixelSize(size);
    setValid(true);
}

void FormatCodecWorldCorrelation::setUnits(int unit)
{
    FormatCodecCorrelation::setUnits(unit);
    setValid(true);
}

void FormatCodecWorldCorrelation::read()
{
    if (!isValid())
        return;
    // Stays invalid if the file cannot be read or its numbers give no pixel size.
    setValid(false);
    std::string text;
    if (!CompanionFileReader(companionPath()).readWhole(kMaximumWorldFileBytes, text))
        return;

    WorldFileGeoReference geoReference;
    if (!readWorldFileGeoReference(text.c_str(), rows(), geoReference))
        return;
    // The base class setters are called by name because the overrides would mark the object valid
    // before all values are in place.
    FormatCodecCorrelation::setPosition(geoReference.lowerLeft);
    FormatCodecCorrelation::setPixelSize(geoReference.pixelSize);
    FormatCodecCorrelation::setRotation(geoReference.rotation);
    FormatCodecCorrelation::setScale(Vector2d(1.0, 1.0));
    FormatCodecCorrelation::setUnits(UnknownUnit);
    setValid(true);
}

void FormatCodecWorldCorrelation::write()
{
    Point3d position;
    Vector2d scale, pixelSize;
    double rotation = 0;
    getPosition(position);
    getScale(scale);
    getPixelSize(pixelSize);
    getRotation(rotation);
    // Scale and pixel size are merged, since the file holds only their product; read() returns it
    // as pixel size with a scale of 1.
    const double sx = scale.x * pixelSize.x;
    const double sy = scale.y * pixelSize.y;
    const double rows = this->rows();
    // Rotation 0 with both sizes 2 gives a 2, d 0, b 0 and e -2, negative because rows run
    // downward.
    const double a = std::cos(rotation) * sx;
    const double d = std::sin(rotation) * sx;
    const double b = std::sin(rotation) * sy;
    const double e = -std::cos(rotation) * sy;
    // Undoes the corner shift of geoReferenceOfSteps: corner (99, 301) with 100 rows and size 2
    // returns to the centre (100, 500).
    const double c = position.x + a / 2 - b * (rows - 0.5);
    const double f = position.y + d / 2 - e * (rows - 0.5);

    std::string text;
    // The order must match the one readWorldFileGeoReference expects, with the row step before the
    // centre.
    for (double value : {a, d, b, e, c, f})
        appendWorldNumber(text, value);

    // Failures are thrown as pointers, so a handler must catch a pointer type.
    switch (writeCompanionFile(companionPath(), text.data(), text.size())) {
    case CompanionWriteResult::Written:
        return;
    case CompanionWriteResult::CreateFailed:
        throw new FileIOException(AsciiStringBuffer("File Create Error"), 5);
    case CompanionWriteResult::WriteFailed:
        throw new FileIOException(AsciiStringBuffer("Unknown Error"), 5);
    }
}
