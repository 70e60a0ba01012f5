/*
 * Paints each profile as a row of 4-byte pixels by turning a cell's elevation, slope or aspect
 * into a colour, dimmed or blended by a light factor. getRow takes the placement from the base
 * class, then passes rampValue and shade to colour for each cell that has an elevation. Slope,
 * aspect and shading read neighbouring cells through lookup, which reaches into adjacent profiles
 * without moving the cursor. The setters for mode, ramp and palette all recompute the shared step,
 * so they can be called in any order.
 */
#include "codecs/geo/dem/DemVizRowIterator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kVoid = DEMProfile::VoidMarker;
const unsigned char kDefaultPalette[12] = {0, 0, 0, 0, 50, 50, 50, 255, 255, 255, 255, 255};

// The clamp comes first because casting a double outside the byte range is undefined.
unsigned char channel(double value) { return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0)); }

} // namespace

DemVizRowIterator::DemVizRowIterator(DEMDataSet* dataSet, int rows, int columns)
    : DemProfileRowIterator(dataSet, rows, columns, 4), minimum_(0), maximum_(0), step_(0), xSpacing_(0), ySpacing_(0),
      palette_(kDefaultPalette, kDefaultPalette + sizeof kDefaultPalette), mode_(ElevationMode),
      rampMode_(InterpolatedRamp), lightAngle_(0), light_{0, 0, 0}, exaggeration_(1.0f), shading_(false)
{
    if (dataSet && dataSet->header()) {
        xSpacing_ = dataSet->header()->fields().xResolution;
        ySpacing_ = dataSet->header()->fields().yResolution;
    }
    setMode(ElevationMode);
    setLightAngle(0);
}

void DemVizRowIterator::setMode(int mode)
{
    // The minimum and maximum belong to the mode, so they change together with it, and the step
    // derived from them is refreshed at the end.
    if (mode == SlopeMode) {
        minimum_ = 0;
        maximum_ = 90;
    } else if (mode == AspectMode) {
        minimum_ = 0;
        maximum_ = 360;
    } else {
        mode = ElevationMode;
        const DEMHeader* header = dataSet() ? dataSet()->header() : nullptr;
        minimum_ = header ? header->fields().minimumElevation : 0;
        maximum_ = header ? header->fields().maximumElevation : 0;
    }
    mode_ = mode;
    computeStep();
}

void DemVizRowIterator::setPalette(int count, const unsigned char* entries)
{
    // Entry 0 is kept for cells without an elevation and a ramp needs two more. The blend in
    // colour reads entries 1 and 2 directly and relies on this minimum.
    if (count < 3 || !entries)
        return;
    palette_.assign(entries, entries + 4 * static_cast<size_t>(count));
    computeStep();
}

void DemVizRowIterator::getPalette(int count, unsigned char* entries) const
{
    if (!entries)
        return;
    const int copied = std::clamp(count, 0, paletteCount());
    std::memcpy(entries, palette_.data(), 4 * static_cast<size_t>(copied));
}

void DemVizRowIterator::setRampMode(int rampMode)
{
    rampMode_ = rampMode;
    computeStep();
}

void DemVizRowIterator::setExaggeration(float exaggeration) { exaggeration_ = std::fabs(exaggeration); }

void DemVizRowIterator::setLightAngle(double radians)
{
    lightAngle_ = radians;
    const double a = radians - kPi / 4;
    // The horizontal part has length 1 and the vertical part is about -0.81, so the vector points
    // downward, along the light's travel. Dividing by the length of about 1.29 makes it a unit
    // vector, as the dot product in shade expects.
    const double v[3] = {std::cos(a), std::sin(a), std::sin(-0.3 * kPi)};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        light_[i] = v[i] / length;
}

void DemVizRowIterator::applySettings(const DemViewSettings& settings)
{
    setRampMode(settings.rampMode == InterpolatedRamp || settings.rampMode == ShadedBlendRamp ? settings.rampMode
                                                                                              : SteppedRamp);
    setMode(settings.visualisationMode == SlopeMode || settings.visualisationMode == AspectMode
                ? settings.visualisationMode
                : ElevationMode);
    setExaggeration(settings.exaggeration);
    setShading(settings.shading);
    // An empty palette gives a count of 0, which setPalette ignores, leaving the current ramp in
    // place.
    setPalette(static_cast<int>(settings.palette.size() / 4), settings.palette.data());
    const DEMHeader* header = dataSet() ? dataSet()->header() : nullptr;
    if (!header)
        return;
    setLightAngle(header->fields().angle);
    const int planimetric = header->fields().planimetricUnits;
    if (planimetric != header->fields().elevationUnits) {
        // Code 2 turns metres into feet and code 1 feet into metres, so a spacing of 30 under code
        // 2 becomes about 98.4. Gradients divide heights by spacings and need both in one unit.
        // The factor multiplies the spacings as they stand, so a repeated call scales them again.
        const double factor = planimetric == 2 ? 3.28084 : planimetric == 1 ? 0.3048 : 1.0;
        xSpacing_ *= factor;
        ySpacing_ *= factor;
    }
}

void DemVizRowIterator::computeStep()
{
    const int count = paletteCount();
    // Stepped ramps cut the range into one band per usable entry, the others into intervals
    // between entries. For slope with 3 entries the step is 90 / 2 = 45 when stepped and 90 / 1 =
    // 90 otherwise.
    const int divisor = rampMode_ == SteppedRamp ? count - 1 : count - 2;
    step_ = divisor > 0 ? (maximum_ - minimum_) / float(divisor) : 0.0f;
}

// Here column selects a profile and row a cell along it, so column - 1 is the western neighbour
// and row + 1 the northern one.
float DemVizRowIterator::lookup(int column, int row, float fallback) const
{
    int lead = 0, count = 0;
    const DEMProfile* profile = placedProfile(column, lead, count);
    if (!profile || row < lead || row >= lead + count)
        return fallback;
    // A void neighbour counts as a missing one: its marker would swamp the gradient.
    return profile->isVoid(row - lead) ? fallback : profile->values()[row - lead];
}

float DemVizRowIterator::rampValue(int c, int r) const
{
    const float centre = lookup(c, r, kVoid);
    if (mode_ == ElevationMode)
        return centre;
    const float z = centre == kVoid ? 0.0f : centre;
    const float west = lookup(c - 1, r, z), east = lookup(c + 1, r, z);
    // Fallbacks are passed in unscaled because the result is multiplied afterwards. A missing
    // corner takes its west or east neighbour, which itself falls back to the centre, so edges of
    // the grid add no false cliff.
    const double e = exaggeration_;
    // Each neighbour exaggerated; a missing one takes the value beside it.
    auto at = [&](int dc, int dr, float fallback) { return lookup(c + dc, r + dr, fallback) * e; };
    const double n = at(0, 1, z), s = at(0, -1, z), w = west * e, ea = east * e;
    const double nw = at(-1, 1, west), sw = at(-1, -1, west), ne = at(1, 1, east), se = at(1, -1, east);
    // Weighted differences over the 3 by 3 block, the middle row counting double. Ground rising 3
    // per column at spacing 30 and exaggeration 1 gives 24 / 240 = 0.1, a slope of about 5.7
    // degrees.
    const double gx = (2 * ea + ne + se - nw - 2 * w - sw) / (8 * xSpacing_);
    const double gy = (ne + nw + 2 * n - sw - 2 * s - se) / (8 * ySpacing_);
    if (mode_ == SlopeMode)
        return static_cast<float>(std::fabs(std::atan(std::sqrt(gx * gx + gy * gy))) * 180 / kPi);
    // The negated gradient points downhill, and the angle runs counterclockwise from east. Ground
    // rising to the east therefore gives 180; negative angles are shifted by a full turn into 0 to
    // 360.
    double aspect = std::atan2(-gy, -gx);
    if (aspect < 0)
        aspect += 2 * kPi;
    return static_cast<float>(aspect * 180 / kPi);
}

double DemVizRowIterator::shade(int c, int r) const
{
    if (!shading_)
        return 1.0;
    const float centre = lookup(c, r, kVoid);
    const float z = centre == kVoid ? 0.0f : centre;
    const double south = lookup(c, r - 1, z), north = lookup(c, r + 1, z);
    const double west = lookup(c - 1, r, z), east = lookup(c + 1, r, z);
    const double dzx = (east - west) * exaggeration_, dzy = (north - south) * exaggeration_;
    // This is the cross product of the west-east and south-north tangents, each spanning two
    // cells, so it points upward for positive spacings. Zero spacings give length 0 and return
    // full light.
    const double n[3] = {-2 * ySpacing_ * dzx, -2 * xSpacing_ * dzy, 4 * xSpacing_ * ySpacing_};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || !std::isfinite(length))
        return 1.0;
    const double dot = (n[0] * light_[0] + n[1] * light_[1] + n[2] * light_[2]) / length;
    // Maps the dot product from -1 to 1 onto 1 to 0, brightest where the surface faces the light.
    // Flat ground has a dot product of about -0.63 and gets about 0.81.
    return (1 - dot) / 2;
}

void DemVizRowIterator::colour(float value, double light, unsigned char* pixel) const
{
    const int last = paletteCount() - 1;
    const unsigned char* entry = palette_.data();
    if (rampMode_ == InterpolatedRamp) {
        // Positions below entry 1 or past the last entry stay on the ramp's ends.
        const double b = step_ > 0 ? (value - minimum_) / step_ + 1 : 1.0;
        const double position = std::isfinite(b) ? std::clamp(b, 1.0, double(last)) : 1.0;
        const int low = static_cast<int>(std::floor(position)), high = static_cast<int>(std::ceil(position));
        for (int k = 0; k < 4; ++k) {
            const int from = entry[4 * low + k], to = entry[4 * high + k];
            pixel[k] = channel(from + std::trunc((position - low) * (to - from)));
        }
        // Light scales the three colour channels and leaves alpha as the ramp gave it.
        if (shading_)
            for (int k = 0; k < 3; ++k)
                pixel[k] = channel(std::trunc(pixel[k] * light));
        return;
    }
    // The value plays no part here: light alone moves the colour between entries 1 and 2, and
    // alpha comes from entry 1. Light 0.5 on the default palette gives 50 + 102 = 152.
    if (rampMode_ == ShadedBlendRamp && shading_) {
        for (int k = 0; k < 3; ++k) {
            const int from = entry[4 + k], to = entry[8 + k];
            pixel[k] = channel(std::min<double>(from + std::trunc(light * (to - from)), to));
        }
        pixel[3] = entry[7];
        return;
    }
    // Also reached by the blended ramp when shading is off. A value at the maximum would step one
    // past the end, as with slope 90 at step 45 giving 3, and the clamp brings it back to the last
    // entry.
    const double steps = step_ > 0 ? std::floor((value - minimum_) / step_) + 1 : 1.0;
    const int index = static_cast<int>(std::isfinite(steps) ? std::clamp(steps, 1.0, double(last)) : 1.0);
    std::memcpy(pixel, entry + 4 * index, 4);
    if (shading_)
        for (int k = 0; k < 3; ++k)
            pixel[k] = channel(std::trunc(pixel[k] * light));
}

void DemVizRowIterator::getRow(DataBuffer& row)
{
    const int c = cursor();
    int lead = 0, count = 0;
    // This pointer stays in use while lookup fetches neighbouring profiles, so the data set has to
    // keep the profile alive across those calls.
    const DEMProfile* profile = profileForRow(row, lead, count);
    if (!profile)
        return;
    const int cells = std::min(numberOfColumns(), row.length() / 4);
    unsigned char* out = row.data();
    for (int r = 0; r < cells; ++r) {
        unsigned char* pixel = out + 4 * r;
        // These cells take entry 0 with its alpha, untouched by light. Testing the bounds first
        // keeps the index passed to isVoid inside the profile.
        if (r < lead || r >= lead + count || profile->isVoid(r - lead)) {
            std::memcpy(pixel, palette_.data(), 4);
            continue;
        }
        colour(rampValue(c, r), shade(c, r), pixel);
    }
}
