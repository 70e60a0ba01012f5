/*
 * Delivers DEM profiles as rows of cells, either as floats or as grey bytes. The base class keeps
 * the cursor and works out where a profile starts in its row and how many elevations fit; the
 * getRow overrides ask it for that placement, fill the cells around the elevations and convert the
 * rest. The ground extent and resolution are read once, in the constructor, so later changes to
 * them in the data set do not move the profiles.
 */
#include "codecs/geo/dem/DemRowIterator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

constexpr unsigned char kVoidGrey = 0;
constexpr int kLowestGrey = 50;
constexpr int kHighestGrey = 255;

} // namespace

// --- the common part

DemProfileRowIterator::DemProfileRowIterator(DEMDataSet* dataSet, int rows, int columns, int bytesPerCell)
    : dataSet_(dataSet), cursor_(0), rows_(rows), columns_(columns), bytesPerCell_(bytesPerCell),
      empty_(rows < 1 || columns < 1 || !dataSet), yMin_(0), yResolution_(0)
{
    // An empty iterator returns before the data set is used, since the pointer may be null here.
    if (empty_) {
        rows_ = columns_ = 1;
        return;
    }
    double xMin = 0, xMax = 0, yMax = 0;
    dataSet_->groundExtent(xMin, yMin_, xMax, yMax);
    if (dataSet_->header())
        yResolution_ = dataSet_->header()->fields().yResolution;
}

int DemProfileRowIterator::rowBytes() { return bytesPerCell_ * columns_; }

// Does not test for the end: callers count rows with numberOfRows. Past the last row placedProfile
// gives null.
bool DemProfileRowIterator::nextRow()
{
    ++cursor_;
    return true;
}

int DemProfileRowIterator::numberOfRows() { return rows_; }
int DemProfileRowIterator::numberOfColumns() { return columns_; }
void DemProfileRowIterator::firstRow() { cursor_ = 0; }
void DemProfileRowIterator::finish() {}

const DEMProfile* DemProfileRowIterator::placedProfile(int row, int& lead, int& count) const
{
    lead = count = 0;
    if (empty_ || row < 0 || row >= rows_)
        return nullptr;
    const DEMProfile* profile = dataSet_->profile(row);
    if (!profile || !profile->isValid())
        return nullptr;
    // A first northing of 4200 over a minimum of 4000 at resolution 30 gives 200 / 30 = 6.67, so
    // the profile starts at cell 6. Without a header the resolution stays 0, the quotient is not
    // finite and the start falls back to 0.
    const double cells = std::trunc((profile->firstPosition().y - yMin_) / yResolution_);
    // Profiles whose northing falls off the grid keep only what lies on it.
    const double clamped = std::isfinite(cells) ? std::clamp(cells, 0.0, double(columns_)) : 0.0;
    // The clamp keeps lead within 0 to columns_, so count cannot go negative through it. At lead
    // equal to columns_ the profile is still returned, with a count of 0.
    lead = static_cast<int>(clamped);
    count = std::min(profile->length(), columns_ - lead);
    return profile;
}

const DEMProfile* DemProfileRowIterator::profileForRow(DataBuffer& row, int& lead, int& count)
{
    lead = count = 0;
    if (!row.data())
        return nullptr;
    if (empty_) {
        std::memset(row.data(), 0, static_cast<size_t>(std::min(row.length(), rowBytes())));
        return nullptr;
    }
    return placedProfile(cursor_, lead, count);
}

// --- elevations

DemRowIteratorData32::DemRowIteratorData32(DEMDataSet* dataSet, int rows, int columns)
    : DemProfileRowIterator(dataSet, rows, columns, 4)
{}

void DemRowIteratorData32::getRow(DataBuffer& row)
{
    int lead = 0, count = 0;
    const DEMProfile* profile = profileForRow(row, lead, count);
    if (!profile)
        return;
    const int cells = std::min(numberOfColumns(), row.length() / 4);
    // Starting from void markers covers the cells before and after the profile in one go. The
    // floats are built in their own array and copied as bytes, so the row buffer needs no float
    // alignment.
    std::vector<float> samples(static_cast<size_t>(cells), DEMProfile::VoidMarker);
    for (int i = 0; i < count && lead + i < cells; ++i)
        samples[static_cast<size_t>(lead + i)] = profile->values()[i];
    std::memcpy(row.data(), samples.data(), samples.size() * sizeof(float));
}

// --- the thumbnail

DemRowIteratorThumb::DemRowIteratorThumb(DEMDataSet* dataSet, int rows, int columns)
    : DemProfileRowIterator(dataSet, rows, columns, 1), minimum_(0), step_(0)
{
    if (dataSet && dataSet->header()) {
        const DemHeaderFields& f = dataSet->header()->fields();
        minimum_ = f.minimumElevation;
        // The 205 steps between grey 50 and 255 share the elevation range; a range of 100 to 510
        // gives a step of 2.
        step_ = (f.maximumElevation - f.minimumElevation) / float(kHighestGrey - kLowestGrey);
    }
}

unsigned char DemRowIteratorThumb::greyOf(float elevation) const
{
    if (!(step_ > 0) || !std::isfinite(step_))
        return kLowestGrey;
    // With minimum 100 and step 2, elevation 305 gives floor(102.5) = 102 and grey 152. Both ends
    // are tested before the cast, and the negated comparison also sends NaN to the lowest grey.
    const float steps = std::floor((elevation - minimum_) / step_);
    if (!(steps > 0))
        return kLowestGrey;
    if (steps >= float(kHighestGrey - kLowestGrey))
        return kHighestGrey;
    return static_cast<unsigned char>(kLowestGrey + static_cast<int>(steps));
}

void DemRowIteratorThumb::getRow(DataBuffer& row)
{
    int lead = 0, count = 0;
    const DEMProfile* profile = profileForRow(row, lead, count);
    if (!profile)
        return;
    const int cells = std::min(numberOfColumns(), row.length());
    unsigned char* out = row.data();
    std::memset(out, kVoidGrey, static_cast<size_t>(cells));
    for (int i = 0; i < count && lead + i < cells; ++i)
        if (!profile->isVoid(i))
            out[lead + i] = greyOf(profile->values()[i]);
}
