/*
 * Turns rows of 32-bit float elevations and a geo-reference into an in-memory data set ready for
 * writing. build runs four stages in order: headerFromCorrelation fills the header, createProfiles
 * lays out one void profile per image column from the header's first corner and resolution,
 * fillProfiles pours the rows in, and finish derives ranges, void counts and local datums before
 * marking the set valid. Each stage reads what the earlier ones stored, so they cannot be
 * reordered. The first stage to fail ends the build with false.
 */
#include "codecs/geo/dem/DEMBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "codecs/geo/dem/DemDatums.h"
#include "codecs/geo/dem/DemFields.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

// The largest finite double stands for a coordinate that is not known; setPosition compares with
// it exactly.
constexpr double kUnknown = 1.7976931348623157e308;
// Stored counts lie within these bounds; -9999 and below mark voids.
constexpr double kLowestCount = -9998;
// Both bounds count steps of the z resolution: at 0.5 they span elevations from -4999 to 499999.5.
constexpr double kHighestCount = 999999;

} // namespace

// --- the header

DEMHeaderBuilder::DEMHeaderBuilder(int imageColumns)
    : hasFileName_(false), hasReferenceSystem_(false), hasPlanimetricUnits_(false),
      hasElevationUnits_(false), hasCorner_{false, false, false, false}, hasElevationRange_(false),
      hasResolution_(false), hasZResolution_(false)
{
    DemHeaderFields& f = mutableFields();
    f.elevationPattern = 1;
    // Defaults do not raise the presence flags, so isComplete() still wants both units set
    // explicitly.
    f.planimetricUnits = 3;
    f.elevationUnits = 2;
    f.sides = 4;
    f.minimumElevation = DEMProfile::VoidMarker;
    f.maximumElevation = DEMProfile::VoidMarker;
    f.profileRows = 1;
    f.profileColumns = imageColumns;
    // The step follows resolution and angle, so setResolution and setAngle compute it again.
    computeProfileStep();
}

void DEMHeaderBuilder::setCitation(const std::string& text)
{
    DemHeaderFields& f = mutableFields();
    // A text of 120 characters gives 40 for the name and 69 of free text, and the last 11 are
    // dropped. The size test below matters because substr throws when its start lies past the end.
    // Even an empty text counts as a file name.
    f.fileName = text.substr(0, 40);
    f.freeText = text.size() > 40 ? text.substr(40, 69) : std::string();
    hasFileName_ = true;
}

void DEMHeaderBuilder::setLevel(int level)
{
    if (level >= 1 && level <= 4)
        mutableFields().level = level;
}

void DEMHeaderBuilder::setReferenceSystem(int system, int zone)
{
    // Geographic with any zone but 0 is turned down, including the -1 that headerFromCorrelation
    // starts from. The presence flag then stays down and the header incomplete.
    if (system != 1 && system != 2 && !(system == 0 && zone == 0))
        return;
    mutableFields().referenceSystem = system;
    mutableFields().zone = zone;
    hasReferenceSystem_ = true;
}

void DEMHeaderBuilder::setProjectionParameter(int index, double value)
{
    if (index >= 0 && index < 15)
        mutableFields().projection[index] = value;
}

void DEMHeaderBuilder::setPlanimetricUnits(int units)
{
    if (units < 0 || units > 3)
        return;
    mutableFields().planimetricUnits = units;
    hasPlanimetricUnits_ = true;
}

void DEMHeaderBuilder::setElevationUnits(int units)
{
    if (units != 1 && units != 2)
        return;
    mutableFields().elevationUnits = units;
    hasElevationUnits_ = true;
}

void DEMHeaderBuilder::setCorner(int index, double x, double y)
{
    if (index < 0 || index > 3)
        return;
    mutableFields().corners[index] = Point2d(x, y);
    hasCorner_[index] = true;
}

void DEMHeaderBuilder::setElevationRange(float minimum, float maximum)
{
    mutableFields().minimumElevation = minimum;
    mutableFields().maximumElevation = maximum;
    hasElevationRange_ = true;
}

void DEMHeaderBuilder::setResolution(double x, double y)
{
    // Written as negated comparisons so that NaN is rejected along with negative numbers; zero
    // passes.
    if (!(x >= 0) || !(y >= 0))
        return;
    mutableFields().xResolution = x;
    mutableFields().yResolution = y;
    hasResolution_ = true;
    computeProfileStep();
}

void DEMHeaderBuilder::setZResolution(float z)
{
    // Zero is accepted here, but DEMProfileBuilder::finish needs a resolution above zero and fails
    // without it.
    if (!(z >= 0))
        return;
    mutableFields().zResolution = z;
    hasZResolution_ = true;
}

void DEMHeaderBuilder::setAngle(double radians)
{
    mutableFields().angle = radians;
    computeProfileStep();
}

void DEMHeaderBuilder::setContourInterval(bool largest, int interval, int units)
{
    if (interval < 0 || (units != 1 && units != 2))
        return;
    (largest ? mutableFields().largestContour : mutableFields().smallestContour) = DemContourInterval{interval, units};
}

void DEMHeaderBuilder::setSourceYear(int year)
{
    if (year >= 0)
        mutableFields().sourceYear = year;
}

void DEMHeaderBuilder::setRevisionYear(int year)
{
    if (year >= 0)
        mutableFields().revisionYear = year;
}

void DEMHeaderBuilder::setValidationFlag(int flag)
{
    if (flag >= 0 && flag <= 9)
        mutableFields().validationFlag = flag;
}

void DEMHeaderBuilder::setSuspectAndVoid(int flag)
{
    if (flag >= 0 && flag <= 3)
        mutableFields().suspectAndVoid = flag;
}

void DEMHeaderBuilder::setVerticalDatum(int datum)
{
    // An index of 0, the starting value in headerFromCorrelation, falls outside the range and
    // leaves the field unset.
    if (datum >= 1 && datum <= 3)
        mutableFields().verticalDatum = datum;
}

void DEMHeaderBuilder::setHorizontalDatum(int datum)
{
    if (datum >= 1 && datum <= 6)
        mutableFields().horizontalDatum = datum;
}

void DEMHeaderBuilder::setPercentVoid(int percent)
{
    if (percent > 100)
        return;
    DemHeaderFields& f = mutableFields();
    f.percentVoid = percent;
    // Adds the void bit without losing what is there: a flag of 1 becomes 3, an absent one 2.
    f.suspectAndVoid = f.suspectAndVoid.value_or(0) | 2;
}

void DEMHeaderBuilder::setAccuracyGroup(int group, int xError, int yError, int zError, int sampleSize)
{
    if (group < 0 || group > 1 || sampleSize < 0)
        return;
    mutableFields().accuracyGroups[group] = DemAccuracyGroup{true, xError, yError, zError, sampleSize};
}

// The elevation range is not asked for, because DEMBuilder::finish stores it only after this test
// has passed.
bool DEMHeaderBuilder::isComplete() const
{
    return hasFileName_ && hasReferenceSystem_ && hasPlanimetricUnits_ && hasElevationUnits_ && hasCorner_[0] &&
           hasCorner_[1] && hasCorner_[2] && hasCorner_[3] && hasResolution_ && hasZResolution_;
}

// --- a profile

DEMProfileBuilder::DEMProfileBuilder(const DEMHeader& header, int columnIndex, int imageRows)
    : DEMProfile(header), voidCells_(0)
{
    rowIdentifier_ = 1;
    columnIdentifier_ = columnIndex + 1;
    m_ = imageRows;
    n_ = 1;
    // A failed allocation shows only through hasValues(), which createProfiles checks before going
    // on.
    allocateValues(imageRows);
}

void DEMProfileBuilder::setPosition(double x, double y)
{
    if (x == kUnknown || y == kUnknown)
        return;
    first_ = Point2d(x, y);
}

void DEMProfileBuilder::setValue(int index, float value)
{
    if (!hasValues() || index < 0 || index >= length())
        return;
    // An elevation that is no number is no elevation: it is written as a void cell.
    mutableValues()[index] = std::isfinite(value) ? value : voidValue();
}

void DEMProfileBuilder::setFillValue(float value)
{
    if (!std::isfinite(value))
        return;
    // Cells are rewritten before the new marker is stored, since voidValue() must still give the
    // old one while they are compared with it. A profile without cells skips the loop but still
    // takes the marker.
    float* values = mutableValues();
    for (int i = 0; values && i < length(); ++i)
        if (values[i] == voidValue())
            values[i] = value;
    hasFillValue_ = true;
    fillValue_ = value;
}

bool DEMProfileBuilder::finish(double zResolution)
{
    // Cleared first, so that each failing return below leaves the profile invalid.
    valid_ = false;
    if (!hasValues() || !(zResolution > 0) || !std::isfinite(zResolution))
        return false;
    const float marker = voidValue();
    const float* values = this->values();
    voidCells_ = 0;
    bool anyElevation = false;
    float lowest = 0, highest = 0;
    for (int i = 0; i < length(); ++i) {
        const float v = values[i];
        // Exact comparison is intended: setValue stores a cell holding the image's void value
        // unchanged, and here it is recognised as void.
        if (v == marker) {
            ++voidCells_;
            continue;
        }
        lowest = anyElevation ? std::min(lowest, v) : v;
        highest = anyElevation ? std::max(highest, v) : v;
        anyElevation = true;
    }
    // An all-void profile reports the marker as both ends, which DEMBuilder::finish looks for when
    // it merges ranges.
    if (!anyElevation)
        lowest = highest = marker;
    minimum_ = lowest;
    maximum_ = highest;
    const double low = lowest, high = highest;
    // The bounds are 1009997 counts apart. At a z resolution of 1, elevations from 0 to 1009998
    // fail, because no shift could bring both ends inside.
    if (std::trunc((high - low) / zResolution) > kHighestCount - kLowestCount)
        return false;
    // No datum is needed when both ends fit, nor for an all-void profile. Otherwise the end that
    // sticks out is moved onto its bound: at a z resolution of 1, a highest elevation of 1000499
    // gives a datum of 500 and a lowest of -10098 gives -100. The span test above guarantees that
    // the other end then fits as well.
    if (std::trunc(low / zResolution) >= kLowestCount && std::trunc(high / zResolution) <= kHighestCount)
        localDatum_ = 0;
    else if (lowest == marker || highest == marker)
        localDatum_ = 0;
    else if (std::trunc(high / zResolution) > kHighestCount)
        localDatum_ = static_cast<float>(high - kHighestCount * zResolution);
    else
        localDatum_ = static_cast<float>(low - kLowestCount * zResolution);
    valid_ = true;
    return true;
}

// --- the data set

DEMBuilder::DEMBuilder(int imageColumns) : columns_(std::max(imageColumns, 0)), headerBuilder_(nullptr)
{
    std::unique_ptr<DEMHeaderBuilder> header(new DEMHeaderBuilder(columns_));
    // The base class owns the header through header_; this pointer only keeps its builder type at
    // hand and must not be deleted.
    headerBuilder_ = header.get();
    header_ = std::move(header);
}

DEMProfileBuilder* DEMBuilder::profileBuilder(int column)
{
    if (column < 0 || column >= static_cast<int>(profiles_.size()))
        return nullptr;
    // The cast holds because createProfiles puts only DEMProfileBuilder objects into the list.
    return static_cast<DEMProfileBuilder*>(profiles_[static_cast<size_t>(column)].get());
}

void DEMBuilder::headerFromCorrelation(const FormatCodecGeoCorrelation& correlation, int imageRows)
{
    DEMHeaderBuilder& header = *headerBuilder_;
    int units = 0;
    correlation.getUnits(units);
    double factor = 1.0;
    switch (units) {
    case FormatCodecCorrelation::Metre: header.setPlanimetricUnits(2); break;
    case FormatCodecCorrelation::UsSurveyFoot: header.setPlanimetricUnits(1); break;
    case FormatCodecCorrelation::Radian: header.setPlanimetricUnits(0); break;
    case FormatCodecCorrelation::ArcSecond: header.setPlanimetricUnits(3); break;
    // Degrees are written as arc-seconds, so sizes and positions are scaled as well: a cell of
    // 0.01 degrees becomes 36.
    case FormatCodecCorrelation::Degree:
        header.setPlanimetricUnits(3);
        factor = 3600.0;
        break;
    // Other units set nothing, so unless the caller has set them through headerBuilder(),
    // isComplete() later fails the build.
    default: break;
    }
    Vector2d pixelSize, scale;
    correlation.getPixelSize(pixelSize);
    correlation.getScale(scale);
    header.setResolution(pixelSize.x * scale.x * factor, pixelSize.y * scale.y * factor);
    Point3d position;
    correlation.getPosition(position);
    // The corners are the outermost elevation posts, the centres of the
    // corner cells: where readers of the format place the grid's edge posts.
    const double xResolution = header.fields().xResolution, yResolution = header.fields().yResolution;
    // The position is the outer south-west corner of the grid, so half a cell leads to the first
    // post. At position 100 with cells of 10 and five columns, west is 105 and east 105 + 4 * 10 =
    // 145. The resolution already includes the factor, the position does not.
    const double west = position.x * factor + xResolution / 2, south = position.y * factor + yResolution / 2;
    const double east = west + (columns_ - 1) * xResolution, north = south + (imageRows - 1) * yResolution;
    // Corners run clockwise from the south-west; createProfiles takes its starting point from
    // corner 0.
    header.setCorner(0, west, south);
    header.setCorner(1, west, north);
    header.setCorner(2, east, north);
    header.setCorner(3, east, south);
    // Without a citation the file name stays missing, which leaves the header incomplete.
    if (correlation.hasCitation()) {
        StringBuffer citation;
        correlation.getCitation(citation);
        header.setCitation(demSingleByteText(citation));
    }
    if (correlation.hasHorizontalCoordinateSystem()) {
        int epsg = 0, datum = 0, kind = 0, zone = -1;
        correlation.getHorizontalCoordinateSystem(epsg);
        describeEpsgCode(epsg, datum, kind, zone);
        header.setHorizontalDatum(demHorizontalDatumOf(datum));
        // Kind 2 maps to system 1 and kind 3 to system 2; anything else is tried as system 0,
        // which is accepted only with zone 0.
        header.setReferenceSystem(kind == 2 ? 1 : kind == 3 ? 2 : 0, zone);
    }
    if (correlation.hasVerticalCoordinateSystem()) {
        int epsg = 0, index = 0;
        correlation.getVerticalCoordinateSystem(epsg);
        verticalDatumIndex(epsg, index);
        header.setVerticalDatum(index);
    }
    int verticalUnits = 0;
    correlation.getVerticalUnits(verticalUnits);
    if (verticalUnits == FormatCodecCorrelation::Metre)
        header.setElevationUnits(2);
    else if (verticalUnits == FormatCodecCorrelation::UsSurveyFoot)
        header.setElevationUnits(1);
    // One count equals one elevation unit, so fractions of a unit do not survive as counts.
    header.setZResolution(1.0f);
}

bool DEMBuilder::createProfiles(int imageRows, std::optional<float> voidValue)
{
    const DemHeaderFields& f = headerBuilder_->fields();
    // Profiles start at the south-west post, one resolution apart.
    const double x0 = f.corners[0].x, y0 = f.corners[0].y;
    profiles_.reserve(static_cast<size_t>(columns_));
    for (int i = 0; i < columns_; ++i) {
        std::unique_ptr<DEMProfileBuilder> profile(new DEMProfileBuilder(*headerBuilder_, i, imageRows));
        if (!profile->hasValues())
            return false;
        // Only x moves from profile to profile; all of them start at the same southern y.
        profile->setPosition(x0 + i * f.xResolution, y0);
        // The marker must be in place before the rows arrive, so that image cells holding this
        // value count as void in finish.
        if (voidValue)
            profile->setFillValue(*voidValue);
        profiles_.push_back(std::move(profile));
    }
    return true;
}

bool DEMBuilder::fillProfiles(RowIteratorInterface& rows, int imageRows)
{
    // At least four bytes per column, even if the iterator reports less, because the copy below
    // takes that many. The 64-bit type keeps the product from overflowing before the range check.
    const int64_t rowBytes = std::max<int64_t>(rows.rowBytes(), int64_t(columns_) * 4);
    if (rowBytes > std::numeric_limits<int>::max())
        return false;
    DataBuffer row(static_cast<int>(rowBytes));
    if (!row.data())
        return false;
    std::vector<float> samples(static_cast<size_t>(columns_));
    rows.firstRow();
    bool complete = true;
    for (int r = 0; r < imageRows; ++r) {
        rows.getRow(row);
        // Copying the bytes avoids reading floats through a pointer that may not be aligned for
        // them.
        std::memcpy(samples.data(), row.data(), samples.size() * sizeof(float));
        // With three image rows, row 0 fills index 2 and row 2 fills index 0.
        for (int i = 0; i < columns_; ++i) {
            // The bottom image row gives each profile its first elevation.
            profileBuilder(i)->setValue(imageRows - 1 - r, samples[static_cast<size_t>(i)]);
        }
        // A false result matters only while rows are still due; after the last row it is expected.
        if (!rows.nextRow() && r + 1 < imageRows) {
            complete = false;
            break;
        }
    }
    rows.finish();
    return complete;
}

bool DEMBuilder::finish()
{
    // Must match the marker the profiles use, or all-void profiles would enter the overall range.
    const float marker = fillValue_.value_or(DEMProfile::VoidMarker);
    const double zResolution = headerBuilder_->fields().zResolution;
    int64_t voids = 0, cells = 0;
    bool anyRange = false;
    float lowest = marker, highest = marker;
    for (int i = 0; i < columns_; ++i) {
        DEMProfileBuilder* profile = profileBuilder(i);
        if (!profile->finish(zResolution))
            return false;
        voids += profile->voidCells();
        cells += profile->length();
        // All-void profiles add to the void count but have no range to merge.
        if (profile->minimum() == marker || profile->maximum() == marker)
            continue;
        lowest = anyRange ? std::min(lowest, profile->minimum()) : profile->minimum();
        highest = anyRange ? std::max(highest, profile->maximum()) : profile->maximum();
        anyRange = true;
    }
    if (!headerBuilder_->isComplete())
        return false;
    headerBuilder_->setElevationRange(lowest, highest);
    // Rounds to the nearest percent: 1 void in 8 cells is 12.5, stored as 13. The test keeps the
    // division away from zero cells.
    if (cells > 0)
        headerBuilder_->setPercentVoid(static_cast<int>(std::trunc(double(voids) / double(cells) * 100 + 0.5)));
    headerBuilder_->markValid();
    // Set last, because write() refuses a data set that is not valid.
    valid_ = true;
    return true;
}

bool DEMBuilder::build(const FormatCodecGeoCorrelation* correlation, std::optional<float> voidValue,
                       RowIteratorInterface& rows, int imageRows)
{
    if (columns_ < 1 || imageRows < 1)
        return false;
    try {
        if (correlation)
            headerFromCorrelation(*correlation, imageRows);
        // A void value that is no number could never be matched: the largest float marks voids then.
        if (voidValue && !std::isfinite(*voidValue))
            voidValue.reset();
        fillValue_ = voidValue;
        // Stops at the first stage that returns false, so finish never runs on partly filled
        // profiles.
        return createProfiles(imageRows, voidValue) && fillProfiles(rows, imageRows) && finish();
    } catch (const std::bad_alloc&) {
        return false;
    }
}
