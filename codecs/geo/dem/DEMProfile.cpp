/*
 * Turns the records of one elevation profile into floats, or only measures the profile and steps
 * over its elevations. parse() takes the fixed fields, checks the stated size against the bytes
 * left, and then walks the six-character counts across continuation records. Each count is scaled
 * by the header's resolution and raised by the profile's local datum, unless it marks a void. The
 * accessors rest on two separate states: valid_ tells that parsing succeeded, and values_ tells
 * that elevations are held.
 */
#include "codecs/geo/dem/DEMProfile.h"

#include <algorithm>
#include <cmath>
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

// Tested on the stored count, before scaling: with a scale of 0.1, -9999 would become -999.9 plus
// the datum and no longer be recognised.
bool isVoidCount(int count) { return count == -32767 || count == -9999; }

// A count field as demIntegerField reads it (white space, a sign, digits up
// to the first other character), without a call per character.
inline int countAt(const char* field)
{
    // Each loop stops at the field width, because the next count follows without a separator. A
    // blank field gives 0, " -9999" gives -9999, and six digits cannot overflow an int.
    int at = 0;
    while (at < kCountWidth && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < kCountWidth && (field[at] == '+' || field[at] == '-'))
        negative = field[at++] == '-';
    int value = 0;
    while (at < kCountWidth && field[at] >= '0' && field[at] <= '9')
        value = value * 10 + (field[at++] - '0');
    return negative ? -value : value;
}

// The count's elevation, as demFloat rounds it.
inline float elevationOf(int count, double scale, double datum)
{
    // With scale 0.1 and datum 100, a count of 1234 becomes 223.4. A NaN fails the comparison
    // below and so goes to demFloat, like a value too large for a float.
    const double value = scale * count + datum;
    return std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value) : demFloat(value);
}

} // namespace

// Keeps a reference to the header, not a copy, so the header must outlive the profile.
DEMProfile::DEMProfile(const DEMHeader& header)
    : header_(header), valid_(false), rowIdentifier_(0), columnIdentifier_(0), m_(0), n_(0), localDatum_(0),
      minimum_(0), maximum_(0), hasFillValue_(false), fillValue_(VoidMarker), length_(0), count_(0)
{}

DEMProfile::~DEMProfile() = default;

bool DEMProfile::allocateValues(int count)
{
    // A count of 0 still yields a non-null array, so an empty profile is not mistaken for
    // exhausted memory.
    values_.reset(new (std::nothrow) float[static_cast<size_t>(std::max(count, 0))]);
    if (!values_) {
        length_ = count_ = 0;
        return false;
    }
    length_ = count_ = count;
    // Fills with VoidMarker, not with fillValue_. A subclass that sets a fill value must store it
    // in the void cells itself, or isVoid() will not recognise them.
    std::fill(values_.get(), values_.get() + count, VoidMarker);
    return true;
}

bool DEMProfile::parse(DemRecordReader& records, int64_t fileBytesLeft, bool withValues)
{
    valid_ = false;
    values_.reset();
    length_ = count_ = 0;
    DemRecord record;
    if (!records.next(record))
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
    // Computed in 64 bits, since m and n may each have six digits. The size check must precede
    // allocation, so that a damaged count cannot request memory the file could never fill.
    const int64_t count = int64_t(m_) * n_;
    if (count > std::numeric_limits<int>::max() || count * kCountWidth > fileBytesLeft)
        return false;
    if (!withValues) {
        // The first record holds the counts up to its last count offset, each
        // continuation record those of a whole record.
        const int64_t first = (kLastCountOffset - kFirstCountOffset) / kCountWidth + 1;
        const int64_t perRecord = kLastCountOffset / kCountWidth + 1;
        // Rounds up to whole records. The first holds 146 counts and each later one 170, so 1201
        // counts need (1201 - 146 + 169) / 170 = 7 continuations. This must match the number the
        // loop with values reads, or the reader would stop at a different record.
        const int64_t continuations = count > first ? (count - first + perRecord - 1) / perRecord : 0;
        for (int64_t k = 0; k < continuations; ++k)
            if (!records.next(record))
                return false;
        // values_ stays null here, so elevationCount() reports the size while length() remains 0.
        count_ = static_cast<int>(count);
        valid_ = true;
        return true;
    }
    if (!allocateValues(static_cast<int>(count)))
        return false;
    const double scale = header_.fields().zResolution;
    const double datum = localDatum_;
    float* values = values_.get();
    int offset = kFirstCountOffset;
    for (int64_t i = 0; i < count; ++i) {
        // The next record is fetched only when another count is due, so a profile that exactly
        // fills its record does not consume the one after it.
        if (offset > kLastCountOffset) {
            if (!records.next(record)) {
                // Drops the elevations read so far, so that a truncated profile never shows part
                // of its data. elevationCount() is 0 too, because valid_ is still false.
                values_.reset();
                length_ = 0;
                return false;
            }
            offset = 0;
        }
        const int stored = countAt(record.data() + offset);
        values[i] = isVoidCount(stored) ? VoidMarker : elevationOf(stored, scale, datum);
        offset += kCountWidth;
    }
    count_ = static_cast<int>(count);
    valid_ = true;
    return true;
}

float DEMProfile::value(int index) const
{
    if (!values_ || index < 0 || index >= length_)
        return voidValue();
    return values_[static_cast<size_t>(index)];
}

// Also true for an index outside the profile, since value() returns the marker there. Exact
// comparison works because the marker is stored unchanged, never calculated.
bool DEMProfile::isVoid(int index) const { return value(index) == voidValue(); }

Point2d DEMProfile::position(int index) const
{
    // Tests length(), so a profile parsed without values has no positions either.
    if (index < 0 || index >= length())
        return Point2d(kUnknown, kUnknown);
    const Vector2d& step = header_.profileStep();
    // Multiplying by the index avoids the rounding error of repeated addition. From y = 4000000
    // with a step of 30, index 2 lies at 4000060.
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
            // Clamping keeps the count within the range of int, because converting a larger double
            // is undefined. A scale of 0 prints the count as 0.
            std::snprintf(line, sizeof line, "%.2f (%d)  ", values_[static_cast<size_t>(i)],
                          static_cast<int>(std::clamp(count, -1e9, 1e9)));
            text += line;
        }
        text += "\n";
    }
    return text;
}
