// The relief view of a DEM: the colour ramp over elevations, slopes and
// aspects, the shading, and the settings a frame hands it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DemVizRowIterator.h"
#include "tests/codecs/geo/dem/DemTestFiles.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace lumora_test;

namespace {

using Pixel = std::vector<unsigned char>;

// The pixel of a cell from a row of 4-byte pixels.
Pixel pixelAt(const std::vector<unsigned char>& row, int cell)
{
    // Cell n takes bytes 4n to 4n + 3, so cell 2 is bytes 8 to 11. The row must reach that far, as
    // nothing here checks it.
    return Pixel(row.begin() + 4 * cell, row.begin() + 4 * cell + 4);
}

// Builds data sets from profiles written to scratch files and opens relief views on them. The
// fixture owns the data sets, and a view gets a bare pointer to one. Views are locals of the test
// body, so they are gone before the sets are destroyed.
class DemVizRowIteratorTest : public ScratchSessionTest {
protected:
    // A data set of the profiles (south first) over a header with the given elevation range.
    DEMDataSet& dataSet(const std::vector<std::vector<int>>& columns, float minimum, float maximum,
                        int elevationUnits = 2)
    {
        // The row count comes from the first profile, so the profiles of a set should be equally
        // long. Otherwise the corners in the header disagree with the data.
        DemRecordText a = demHeaderRecord(static_cast<int>(columns.size()), 300000, 4200000,
                                          static_cast<int>(columns[0].size()), minimum, maximum);
        a.integer(534, 6, elevationUnits);
        // The number of sets made so far goes into the name, so a second set in one test gets a
        // file of its own: view0.dem, then view1.dem.
        const std::string file = fixture("view" + std::to_string(sets_.size()) + ".dem",
                                         demFileBytes(demRecords(a, demGridProfiles(columns))));
        // Held by pointer, so a reference handed out earlier stays good when the vector grows.
        sets_.emplace_back(new DEMDataSet(fileSpec(file)));
        return *sets_.back();
    }
    std::unique_ptr<DemVizRowIterator> view(DEMDataSet& set)
    {
        int rows = 0, columns = 0;
        // gridSize gives rows first, while the view's constructor takes columns first.
        set.gridSize(rows, columns);
        return std::unique_ptr<DemVizRowIterator>(new DemVizRowIterator(&set, columns, rows));
    }

private:
    std::vector<std::unique_ptr<DEMDataSet>> sets_;
};

// Three entries of four bytes: 0 is the void colour, here wholly transparent, 1 the low end of the
// ramp and 2 the high end.
const unsigned char kGreyRamp[] = {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255};

} // namespace

TEST_F(DemVizRowIteratorTest, TheDefaultRampRunsFromGreyFiftyToWhite)
{
    // A profile becomes one row of the view, its cells running from south to north. One profile of
    // four counts is therefore a single row of 4 * 4 = 16 bytes.
    std::vector<std::vector<int>> columns = {{0, 50, 100, -9999}};
    std::unique_ptr<DemVizRowIterator> v = view(dataSet(columns, 0, 100));
    EXPECT_EQ(v->rowBytes(), 16);
    EXPECT_EQ(v->rampMode(), DemVizRowIterator::InterpolatedRamp);
    EXPECT_EQ(v->paletteCount(), 3);
    const Rows rows = readRows(*v);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(pixelAt(rows[0], 0), (Pixel{50, 50, 50, 255}));
    // Half way up the range: 50 + 0.5 * (255 - 50) = 152.5, cut to 152.
    EXPECT_EQ(pixelAt(rows[0], 1), (Pixel{152, 152, 152, 255}));
    EXPECT_EQ(pixelAt(rows[0], 2), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(rows[0], 3), (Pixel{0, 0, 0, 0})); // void: entry 0

    // Stepped: entry 1 below the first step (half the range), entry 2 from it on.
    v->setRampMode(DemVizRowIterator::SteppedRamp);
    const Rows stepped = readRows(*v);
    EXPECT_EQ(pixelAt(stepped[0], 0), (Pixel{50, 50, 50, 255}));
    // 50 is exactly half of 0 to 100 and so already counts as being on the step.
    EXPECT_EQ(pixelAt(stepped[0], 1), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(stepped[0], 2), (Pixel{255, 255, 255, 255}));
}

TEST_F(DemVizRowIteratorTest, ValuesBeyondTheRangeStayOnThePalette)
{
    std::unique_ptr<DemVizRowIterator> v = view(dataSet({{-500, 5000}}, 0, 100));
    for (int ramp : {0, 1, 2}) {
        v->setRampMode(ramp);
        const Rows rows = readRows(*v);
        EXPECT_EQ(pixelAt(rows[0], 0), (Pixel{50, 50, 50, 255})) << ramp;
        EXPECT_EQ(pixelAt(rows[0], 1), (Pixel{255, 255, 255, 255})) << ramp;
    }
    // A header with no range at all.
    std::unique_ptr<DemVizRowIterator> flat = view(dataSet({{7, 7}}, 7, 7));
    // With minimum equal to maximum there is no range to divide by. The cell takes the low end of
    // the ramp.
    EXPECT_EQ(pixelAt(readRows(*flat)[0], 1), (Pixel{50, 50, 50, 255}));
}

TEST_F(DemVizRowIteratorTest, AFlatAreaHasNoSlopeAndTheShadeOfTheLightAlone)
{
    std::unique_ptr<DemVizRowIterator> v = view(dataSet({{5, 5, 5}, {5, 5, 5}}, 0, 10));
    v->setMode(DemVizRowIterator::SlopeMode);
    v->setPalette(3, kGreyRamp);
    EXPECT_EQ(pixelAt(readRows(*v)[0], 1), (Pixel{0, 0, 0, 255})); // slope 0: the ramp's start

    // Entries 1 and 2 are both white, so the stepped choice between them cannot matter and the
    // pixel shows the shade alone.
    const unsigned char white[] = {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255};
    v->setMode(DemVizRowIterator::ElevationMode);
    v->setPalette(3, white);
    v->setRampMode(DemVizRowIterator::SteppedRamp);
    v->setShading(true);
    v->setLightAngle(0);
    // The cosine between the upright normal of flat ground and the light, moved from -1..1 to
    // 0..1. The divisor is the length of a light vector with height 0.809017 and a horizontal part
    // of 1. The lit white is 255 * 0.81448 = 207.
    const double shade = (1 + 0.809017 / 1.286277) / 2; // about 0.81448
    const int lit = static_cast<int>(255 * shade);
    EXPECT_EQ(pixelAt(readRows(*v)[1], 1), (Pixel{static_cast<unsigned char>(lit), static_cast<unsigned char>(lit),
                                                  static_cast<unsigned char>(lit), 255}));
    // The blend of entries 1 and 2 by the shade.
    const unsigned char blend[] = {0, 0, 0, 0, 0, 100, 0, 200, 255, 200, 0, 255};
    v->setPalette(3, blend);
    v->setRampMode(DemVizRowIterator::ShadedBlendRamp);
    // Red is 207 and green 100 + 81 = 181. The opacity is not blended: 200 is that of entry 1,
    // where entry 2 has 255.
    EXPECT_EQ(pixelAt(readRows(*v)[1], 1), (Pixel{static_cast<unsigned char>(255 * shade),
                                                  static_cast<unsigned char>(100 + int(100 * shade)), 0, 200}));
}

TEST_F(DemVizRowIteratorTest, ANeighbourOutsideTheGridIsTheCellItself)
{
    // West profile at 0, east profile at 10, 30 m apart.
    std::unique_ptr<DemVizRowIterator> v = view(dataSet({{0, 0, 0}, {10, 10, 10}}, 0, 10));
    v->setPalette(3, kGreyRamp);
    v->setMode(DemVizRowIterator::SlopeMode);
    const Rows rows = readRows(*v);
    // At the east column: west neighbours 0, east ones (outside) the cell's own 10.
    const double slope = std::atan(40.0 / (8 * 30)) * 180 / 3.14159265358979323846;
    // The neighbours on a side weigh 1, 2 and 1, which gives 4 * 10 - 4 * 0 = 40 over 8 * 30 m.
    // That is a gradient of 1/6 or about 9.46 degrees, and 9.46 / 90 * 255 is cut to 26.
    EXPECT_EQ(pixelAt(rows[1], 1)[0], static_cast<int>(slope / 90 * 255));
    // Downhill to the west: aspect 180 degrees.
    v->setMode(DemVizRowIterator::AspectMode);
    // Aspects spread over the full circle: 180 / 360 * 255 = 127.5, cut to 127.
    EXPECT_EQ(pixelAt(readRows(*v)[1], 1)[0], 127);
}

TEST_F(DemVizRowIteratorTest, VoidCellsTakeEntryZeroInEveryMode)
{
    // The four bytes of entry 0 differ from each other and from the other entries, so a shaded,
    // blended or reordered void pixel would show.
    const unsigned char palette[] = {9, 8, 7, 6, 0, 0, 0, 255, 255, 255, 255, 255};
    std::unique_ptr<DemVizRowIterator> v = view(dataSet({{1, -32767, 3}, {4, 5, 6}}, 0, 10));
    v->setPalette(3, palette);
    for (int mode : {0, 1, 2})
        for (bool shading : {false, true}) {
            v->setMode(mode);
            v->setShading(shading);
            EXPECT_EQ(pixelAt(readRows(*v)[0], 1), (Pixel{9, 8, 7, 6})) << mode << shading;
        }
}

TEST_F(DemVizRowIteratorTest, TheFrameSettingsAreAppliedInTheirOrder)
{
    // The differing units matter for the spacings checked below: 30 m of ground must become
    // 98.4252 ft before it can be set against heights in feet.
    DEMDataSet& set = dataSet({{1, 2}}, 0, 10, 1); // ground in meters, elevations in feet
    std::unique_ptr<DemVizRowIterator> v = view(set);
    DemViewSettings settings;
    // Neither 7 nor 3 is a known mode. The view falls back to the stepped ramp and to elevations,
    // and it drops the sign of the exaggeration.
    settings.rampMode = 7;
    settings.visualisationMode = 3;
    settings.exaggeration = -2.5f;
    settings.palette = {1, 2, 3, 4, 5, 6, 7, 8}; // two entries: ignored
    settings.shading = true;
    v->applySettings(settings);
    EXPECT_EQ(v->rampMode(), DemVizRowIterator::SteppedRamp);
    EXPECT_EQ(v->mode(), DemVizRowIterator::ElevationMode);
    EXPECT_FLOAT_EQ(v->exaggeration(), 2.5f);
    EXPECT_TRUE(v->shading());
    EXPECT_EQ(v->paletteCount(), 3);
    EXPECT_DOUBLE_EQ(v->xSpacing(), 30 * 3.28084);
    EXPECT_DOUBLE_EQ(v->ySpacing(), 30 * 3.28084);
    EXPECT_DOUBLE_EQ(v->lightAngle(), 0.0);

    unsigned char entries[12] = {};
    // Five entries are asked for, but the palette has three and the buffer room for just those 12
    // bytes. The copy must stop at the palette's own count.
    v->getPalette(5, entries);
    // Byte 4 is the red of entry 1. Its 50 is that of the default ramp, which shows that the short
    // palette left no trace.
    EXPECT_EQ(entries[4], 50);
    EXPECT_EQ(entries[11], 255);
    // Twelve bytes make the three entries a palette needs, so this one is taken.
    settings.palette.assign(kGreyRamp, kGreyRamp + sizeof kGreyRamp);
    settings.visualisationMode = 2;
    settings.rampMode = 2;
    v->applySettings(settings);
    EXPECT_EQ(v->mode(), DemVizRowIterator::AspectMode);
    EXPECT_EQ(v->rampMode(), DemVizRowIterator::ShadedBlendRamp);
    v->getPalette(3, entries);
    EXPECT_EQ(entries[7], 255);
}

TEST_F(DemVizRowIteratorTest, AnEmptyViewDeliversOneCellOfZeros)
{
    DEMDataSet& set = dataSet({{1}}, 0, 1);
    // A width of 0 would leave nothing to deliver. The view becomes one cell by one instead of 0
    // by 5, and its pixel is four zero bytes.
    DemVizRowIterator v(&set, 0, 5);
    EXPECT_EQ(v.numberOfRows(), 1);
    EXPECT_EQ(v.numberOfColumns(), 1);
    EXPECT_EQ(readRows(v), (Rows{Pixel(4, 0)}));
}
