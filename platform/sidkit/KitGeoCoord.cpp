/*
 * Builds geo coordinates from explicit values, compares them and reads them from world-file text.
 * Values given explicitly do not count as the implicit default even when the numbers agree, and
 * equality respects that difference.
 */
#include "platform/sidkit/KitGeoCoord.h"

#include <vector>

#include "imbra/codec/CompanionText.h"
#include "platform/sidkit/KitOStreamInf.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

KitGeoCoord::KitGeoCoord(double x, double y, double xResolution, double yResolution, double xRotation,
                         double yRotation, std::string wkt)
    : x_(x),
      y_(y),
      xResolution_(xResolution),
      yResolution_(yResolution),
      xRotation_(xRotation),
      yRotation_(yRotation),
      wkt_(std::move(wkt)),
      implicitDefault_(false)
{
}

bool KitGeoCoord::operator==(const KitGeoCoord& other) const
{
    return x_ == other.x_ && y_ == other.y_ && xResolution_ == other.xResolution_ &&
           yResolution_ == other.yResolution_ && xRotation_ == other.xRotation_ && yRotation_ == other.yRotation_ &&
           wkt_ == other.wkt_ && implicitDefault_ == other.implicitDefault_;
}

int KitGeoCoord::readWorldFile(KitOStreamInf& stream, KitGeoCoord& geo)
{
    constexpr size_t MaximumBytes = 32767;
    std::vector<char> text(MaximumBytes + 2, '\0');
    // Asks for one byte more than allowed, so a stream that is too long shows without reading the
    // rest; the buffer has a further byte for the terminator.
    const size_t got = stream.read(text.data(), MaximumBytes + 1);
    if (stream.lastError())
        return stream.lastError();
    if (got > MaximumBytes)
        return KitStatusWorldFileInvalid;
    text[got] = '\0';
    // Lines: x resolution, x rotation (y step of a column), y rotation (x
    // step of a row), y resolution, x, y.
    double numbers[6];
    const char* cursor = text.data();
    for (double& number : numbers)
        if (!readTextDouble(cursor, number))
            return KitStatusWorldFileInvalid;
    // The file's order differs from the constructor's: "2 0 0 -2 500 900" gives x 500, y 900, x
    // resolution 2 and y resolution -2. geo is assigned only here, after all six numbers are read.
    geo = KitGeoCoord(numbers[4], numbers[5], numbers[0], numbers[3], numbers[1], numbers[2], geo.wkt());
    return KitStatusSuccess;
}

} // namespace Sidkit
