#include "codecs/geo/dem/DEMProfile.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DemFields.h"
#include "codecs/geo/dem/DemRecord.h"

using namespace Imbra;

namespace {

constexpr int kCountWidth = 6;
constexpr int kFirstCountOffset = 144;
// The last offset at which a count may begin; the record's last four characters stay blank.
constexpr int kLastCountOffset = 1014;
constexpr double kUnknown = 1.7976931348623157e308;

bool isVoidCount(int count) { return count == -32767 || count == -9999; }

} // namespace

DEMProfile::DEMProfile(const DEMHeader& header)
    : header_(header), valid_(false), rowIdentifier_(0), columnIdentifier_(0), m_(0), n_(0), localDatum_(0),
      minimum_(0), maximum_(0), hasFillValue_(false), fillValue_(VoidMarker), length_(0)
{}

DEMProfile::~DEMProfile() = default;

bool DEMProfile::allocateValues(int count)
{
    values_.reset(new (std::nothrow) float[static_cast<size_t>(std::max(count, 0))]);
    if (!values_) {
        length_ = 0;
        return false;
    }
    length_ = count;
    std::fill(values_.get(), values_.get() + count, VoidMarker);
    return true;
}

bool DEMProfile::parse(SeekableDataStreamInterface& stream, int64_t fileBytesLeft)
{
    valid_ = false;
    values_.reset();
    length_ = 0;
    DemRecord record;
    if (!readDemRecord(stream, record))
        return false;
    rowIdentifier_ = record.integer(0, 6);
    columnIdentifier_ = record.integer(6, 6);
    m_ = record.integer(12, 6);
    n_ = record.integer(18, 6);
    first_ = Point2d(record.real(24, 24), record.real(48, 24));
    localDatum_ = demFloat(record.real(72, 24));
    minimum_ = demFloat(record.real(96, 24));
    maximum_ = demFloat(record.real(120, 24));
    if (m_ < 0 || n_ < 0)
        return false;
    const int64_t count = int64_t(m_) * n_;
    if (count > std::numeric_limits<int>::max() || count * kCountWidth > fileBytesLeft)
        return false;
    if (!allocateValues(static_cast<int>(count)))
        return false;
    const double scale = header_.fields().zResolution;
    const double datum = localDatum_;
    float* values = values_.get();
    int offset = kFirstCountOffset;
    for (int64_t i = 0; i < count; ++i) {
        if (offset > kLastCountOffset) {
            if (!readDemRecord(stream, record)) {
                values_.reset();
                length_ = 0;
                return false;
            }
            offset = 0;
        }
        const int stored = record.integer(offset, kCountWidth);
        values[i] = isVoidCount(stored) ? VoidMarker : demFloat(scale * stored + datum);
        offset += kCountWidth;
    }
    valid_ = true;
    return true;
}

float DEMProfile::value(int index) const
{
    if (!values_ || index < 0 || index >= length_)
        return voidValue();
    return values_[static_cast<size_t>(index)];
}

bool DEMProfile::isVoid(int index) const { return value(index) == voidValue(); }

Point2d DEMProfile::position(int index) const
{
    if (index < 0 || index >= length())
        return Point2d(kUnknown, kUnknown);
    const Vector2d& step = header_.profileStep();
    return Point2d(first_.x + index * step.x, first_.y + index * step.y);
}

std::string DEMProfile::description(bool withElevations) const
{
    if (!valid_)
        return "DEM Profile is not valid\n";
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line, "Profile: row %d, col %d\n", rowIdentifier_, columnIdentifier_);
    text += line;
    std::snprintf(line, sizeof line, "Number of: rows %d, cols %d\n", m_, n_);
    text += line;
    std::snprintf(line, sizeof line, "First coord: %.4f, %.4f\n", first_.x, first_.y);
    text += line;
    std::snprintf(line, sizeof line, "Local datum elevation: %.2f\n", localDatum_);
    text += line;
    if (withElevations) {
        const double scale = header_.fields().zResolution;
        for (int i = 0; i < length(); ++i) {
            if (isVoid(i)) {
                text += "VOID (no data)  ";
                continue;
            }
            // The stored count of the elevation, as the file holds it.
            const double count = scale != 0 ? (values_[static_cast<size_t>(i)] - localDatum_) / scale : 0.0;
            std::snprintf(line, sizeof line, "%.2f (%d)  ", values_[static_cast<size_t>(i)],
                          static_cast<int>(std::clamp(count, -1e9, 1e9)));
            text += line;
        }
        text += "\n";
    }
    return text;
}
