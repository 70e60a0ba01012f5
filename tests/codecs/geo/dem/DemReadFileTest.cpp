// The DEM read file: its two frames, their rows in stored and displayed
// order, their properties and geo-reference, and damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/dem/DemFormatCodec.h"
#include "codecs/geo/dem/DemProperty.h"
#include "codecs/geo/dem/DemReadFile.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/Image.h"
#include "imbra/image/RowProvider.h"
#include "tests/codecs/geo/dem/DemTestFiles.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// Writes small DEM files from header and profile records, opens them with the codec, and checks
// the frames, rows and properties that come out. A profile runs from south to north and is stored
// as one row, so the frame tests see the grid lying on its side, while the descriptor and image
// tests see it upright with north at the top. Properties are reached through a set that the
// helpers below walk from its start at every search. The last test damages the numeric fields one
// byte at a time and expects a full read or a refusal.
constexpr float kVoid = 3.4028235e38f;

// Bytes left over after the last whole group of four are dropped. The copy avoids reading floats
// from a byte buffer through a cast.
std::vector<float> floatsOf(const std::vector<unsigned char>& row)
{
    std::vector<float> values(row.size() / 4);
    std::memcpy(values.data(), row.data(), values.size() * 4);
    return values;
}

// The DEM numbers of a property set, in order.
std::vector<int> demNumbersOf(FormatCodecPropertySetIterator& set)
{
    std::vector<int> numbers;
    for (set.start(); !set.isDone(); set.next())
        numbers.push_back(demIdentifierOf(set.current()));
    return numbers;
}

// Gives the first property with the number, or null when there is none or when it is of another
// type, so a null check covers both. The search restarts the set, which lets the tests look
// properties up in any order. The result still belongs to the set, which has to stay alive while
// it is used.
template <class Property>
const Property* findDem(FormatCodecPropertySetIterator& set, int demIdentifier)
{
    for (set.start(); !set.isDone(); set.next())
        if (demIdentifierOf(set.current()) == demIdentifier)
            return dynamic_cast<const Property*>(set.current());
    return nullptr;
}

class DemReadFileTest : public RegisteredCodecSessionTest {
protected:
    // With the default name, a second call in the same test goes to the same path. The world file
    // test relies on this name for the file it puts beside the DEM.
    std::string demFile(const DemRecordText& header, const std::vector<DemProfileText>& profiles,
                        const std::string& name = "grid.dem")
    {
        return fixture(name, demFileBytes(demRecords(header, profiles)));
    }
    std::unique_ptr<ReadImageFileInterface> open(const std::string& file)
    {
        return std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(file), nullptr));
    }
    std::unique_ptr<ReadImageFileFrameInterface> frame(ReadImageFileInterface& file, int index)
    {
        return std::unique_ptr<ReadImageFileFrameInterface>(file.newFrame(index));
    }
    std::unique_ptr<FormatCodecPropertySetIterator> properties(ReadImageFileFrameInterface& frame)
    {
        return std::unique_ptr<FormatCodecPropertySetIterator>(frame.newPropertySetIterator());
    }

    // A member of the fixture, so it outlives the readers and frames that a test body makes from
    // it.
    DemFormatCodec codec_;
};

// Three profiles at northings 0, 30 and 60 rows above the first, 5 elevations each.
std::vector<DemProfileText> stairProfiles()
{
    // With 30 metres between rows, the profiles start at grid rows 0, 1 and 2, so five elevations
    // need 5 + 2 = 7 rows. The -9999 is a void inside a profile, while the 0 that starts the third
    // is a real elevation.
    std::vector<DemProfileText> p =
        demGridProfiles({{10, 20, 30, 40, 50}, {11, -9999, 31, 41, 51}, {0, 100, 200, 300, 400}});
    p[1].y += 30;
    p[2].y += 60;
    return p;
}

} // namespace

TEST_F(DemReadFileTest, TwoFramesOfElevationsAndAThumbnail)
{
    // Three profiles on seven grid rows, with a lowest elevation of 0 and a highest of 400, which
    // the greys of the thumbnail are scaled by.
    const std::string file = demFile(demHeaderRecord(3, 300000, 4200000, 7, 0, 400), stairProfiles());
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
    std::unique_ptr<ReadImageFileInterface> read = open(file);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numberOfFrames(), 2);
    EXPECT_EQ(read->numberOfFiles(), 1);
    // There is one file, and an index beyond it still gives that file instead of failing.
    EXPECT_TRUE(read->getFile(5) == fileSpec(file));
    // Frame numbers outside 0 and 1 give null, on either side.
    EXPECT_EQ(frame(*read, 2), nullptr);
    EXPECT_EQ(frame(*read, -1), nullptr);

    std::unique_ptr<ReadImageFileFrameInterface> data = frame(*read, 0), thumb = frame(*read, 1);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(thumb, nullptr);
    int rows = 0, columns = 0;
    data->dimensions(rows, columns);
    EXPECT_EQ(rows, 3);    // one stored row per profile
    EXPECT_EQ(columns, 7); // one stored column per grid row
    // Tells a viewer how to turn the stored rows: they run from west to east and their columns
    // from south to north, so three rows of seven are shown three wide and seven tall.
    EXPECT_EQ(data->orientation(), ReadImageFileFrameInterface::LeftBottom);
    EXPECT_EQ(data->dataModelType(), DataModel::KindGeneric);
    EXPECT_EQ(data->dataType(), DataModel::ThirtyTwoBit);
    EXPECT_EQ(data->bitsUsedPerPixel(), 32);
    EXPECT_EQ(data->sampleFormat(), DataModel::Float);
    EXPECT_EQ(thumb->dataModelType(), DataModel::KindGray);
    EXPECT_EQ(thumb->dataType(), DataModel::EightBit);
    EXPECT_EQ(thumb->bitsUsedPerPixel(), 8);
    EXPECT_EQ(thumb->frameIndex(), 1);
    EXPECT_EQ(thumb->paletteSize(), 0);
    // Rows come one after another from the start; a reader that wants a part of the image cannot
    // ask this frame for it directly.
    EXPECT_TRUE(data->supportsReadMode(ReadImageFileFrameInterface::SequentialRows));
    EXPECT_FALSE(data->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows));
    EXPECT_FALSE(data->hasSquareTiles(64, 64));

    const Rows elevations = readRows(*data);
    ASSERT_EQ(elevations.size(), 3u);
    // Each profile is shifted by its own start and filled up with voids on both sides: two after
    // the first, one on each side of the second, two before the third.
    EXPECT_EQ(floatsOf(elevations[0]), (std::vector<float>{10, 20, 30, 40, 50, kVoid, kVoid}));
    EXPECT_EQ(floatsOf(elevations[1]), (std::vector<float>{kVoid, 11, kVoid, 31, 41, 51, kVoid}));
    EXPECT_EQ(floatsOf(elevations[2]), (std::vector<float>{kVoid, kVoid, 0, 100, 200, 300, 400}));

    // Grey 50 at the header's minimum (0), 255 at its maximum (400), 0 for voids and outside.
    const Rows greys = readRows(*thumb);
    ASSERT_EQ(greys.size(), 3u);
    // The greys follow 50 + 205 * (elevation - minimum) / (maximum - minimum), cut to a whole
    // number. An elevation of 100 gives 50 + 51.25, so 101, and 300 gives 203.75, so 203.
    EXPECT_EQ(greys[2], (std::vector<unsigned char>{0, 0, 50, 101, 152, 203, 255}));
    // Outside the profile, which starts one row up; the next check is the void inside it. Both get
    // grey 0, which the ramp itself does not reach.
    EXPECT_EQ(greys[1][0], 0);
    EXPECT_EQ(greys[1][2], 0);
    // An elevation of 10 gives 50 + 5.125, cut to 55.
    EXPECT_EQ(greys[0][0], 55);
}

TEST_F(DemReadFileTest, ThumbnailGreysStayOnTheRamp)
{
    // Elevations below the minimum and above the maximum, and a header whose range is empty.
    for (float maximum : {100.0f, 5.0f}) {
        // The minimum is 5 in both passes. A maximum of 5 leaves a range of zero, which must not
        // be divided by.
        const std::string file =
            demFile(demHeaderRecord(1, 300000, 4200000, 4, 5, maximum), demGridProfiles({{-50, 5, 100, 1000}}));
        std::unique_ptr<ReadImageFileInterface> read = open(file);
        std::unique_ptr<ReadImageFileFrameInterface> thumb = frame(*read, 1);
        ASSERT_NE(thumb, nullptr);
        const Rows greys = readRows(*thumb);
        ASSERT_EQ(greys.size(), 1u);
        // With a real range, -50 is held at the lower end of the ramp and 1000 at the upper. With
        // an empty range all elevations get grey 50, even those above the maximum, so they stay
        // distinct from voids.
        if (maximum > 5)
            EXPECT_EQ(greys[0], (std::vector<unsigned char>{50, 50, 255, 255}));
        else
            EXPECT_EQ(greys[0], (std::vector<unsigned char>{50, 50, 50, 50}));
    }
}

TEST_F(DemReadFileTest, ElevationsPastTheLastGridRowAreDropped)
{
    // The second profile starts one and a half rows up: the grid counts it
    // one row up, its placement two rows up, so its last elevation falls off.
    std::vector<DemProfileText> p = demGridProfiles({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    // 45 metres is one and a half rows of 30. The height counts one whole row, so the grid has 5 +
    // 1 = 6 rows, while the placement rounds up to two.
    p[1].y += 45;
    std::unique_ptr<ReadImageFileInterface> read = open(demFile(demHeaderRecord(2), p));
    std::unique_ptr<ReadImageFileFrameInterface> data = frame(*read, 0);
    ASSERT_NE(data, nullptr);
    const Rows rows = readRows(*data);
    ASSERT_EQ(rows.size(), 2u);
    // Two voids and five elevations would need seven places. The grid has six, so the 10 is
    // dropped rather than written past the end of the row.
    EXPECT_EQ(floatsOf(rows[1]), (std::vector<float>{kVoid, kVoid, 6, 7, 8, 9}));
    std::unique_ptr<ReadImageFileFrameInterface> thumb = frame(*read, 1);
    // The thumbnail places its elevations on the same grid, so it must hold to the same row
    // length.
    EXPECT_EQ(readRows(*thumb)[1].size(), 6u);
}

TEST_F(DemReadFileTest, AGridThatCannotBeKnownGivesOneCellOfZeros)
{
    DemRecordText a = demHeaderRecord(2);
    // A spacing of zero between rows leaves no way to work out how many rows the grid has.
    a.real(828, 12, 0, 'E');
    std::unique_ptr<ReadImageFileInterface> read = open(demFile(a, demGridProfiles({{1, 2}, {3, 4}})));
    // The file still counts as a DEM with both frames; only the grid falls back to a single cell.
    ASSERT_EQ(read->numberOfFrames(), 2);
    for (int index : {0, 1}) {
        std::unique_ptr<ReadImageFileFrameInterface> f = frame(*read, index);
        ASSERT_NE(f, nullptr);
        int rows = 0, columns = 0;
        f->dimensions(rows, columns);
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(columns, 1);
        const Rows cells = readRows(*f);
        ASSERT_EQ(cells.size(), 1u);
        // One cell is four bytes in the elevation frame and one in the thumbnail. The elevation is
        // a plain 0 and not the void value.
        EXPECT_EQ(cells[0], std::vector<unsigned char>(index == 0 ? 4 : 1, 0));
    }
    // The correlation of such a header sits at the origin.
    std::unique_ptr<ReadImageFileFrameInterface> data = frame(*read, 0);
    std::unique_ptr<FormatCodecPropertyInterface> property(
        data->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property.get());
    // The property is still offered for such a header, so callers need not treat its absence as a
    // special case.
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    correlation->getPosition(position);
    EXPECT_EQ(position, Point3d(0.0, 0.0, 0.0));
}

TEST_F(DemReadFileTest, FilesThatAreNoDemHaveNoFrames)
{
    DemRecordText a = demHeaderRecord(1);
    // Byte 150 starts the pattern code of record A. Zero is no pattern that the codec accepts, and
    // the rest of the record is left intact, so this field alone causes the refusal.
    a.integer(150, 6, 0);
    for (const std::string& file : {demFile(a, demGridProfiles({{1}})), path("missing.dem")}) {
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::NotThisFormat);
        std::unique_ptr<ReadImageFileInterface> read = open(file);
        // Opening does not fail for a file that is no DEM or does not exist: the reader is there
        // but has no frames. Callers have to look at the number of frames, not at the pointer.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->numberOfFrames(), 0);
        EXPECT_EQ(frame(*read, 0), nullptr);
    }
    EXPECT_EQ(
        codec_.isDecodableFile(FileSpecifier(utf16Buffer(path("x.dem")), FileSpecifier::StorageDescription), nullptr),
        ImageFormatCodec::NotThisFormat);

    // A file that stops being a DEM after it was opened gives no new frames.
    const std::string file = demFile(demHeaderRecord(1), demGridProfiles({{1}}), "changing.dem");
    // The first count is taken while the file is still a DEM. The null frame after the rewrite
    // shows that making a frame looks at the file again instead of relying on what was found on
    // opening.
    std::unique_ptr<ReadImageFileInterface> read = open(file);
    ASSERT_EQ(read->numberOfFrames(), 2);
    writeText(file, "no longer a DEM");
    EXPECT_EQ(frame(*read, 0), nullptr);
}

TEST_F(DemReadFileTest, PropertiesOfAUtmHeaderInTheirOrder)
{
    DemRecordText a = demHeaderRecord(2, 300000, 4200000, 2, 1, 4);
    // Sets the source year, the vertical datum code, the percentage of voids and the suspect area
    // flag. The checks below depend on these fields: the year property, NAVD 88 and the combined
    // choice for suspect areas and voids.
    a.integer(876, 4, 1990).integer(888, 2, 3).integer(896, 4, 25).integer(886, 2, 1);
    std::unique_ptr<ReadImageFileInterface> read = open(demFile(a, demGridProfiles({{1, 2}, {3, 4}})));
    std::unique_ptr<ReadImageFileFrameInterface> data = frame(*read, 0);
    ASSERT_NE(data, nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set = properties(*data);
    // Pins both the set and its order, which is not the numeric one. A property that is added,
    // dropped or moved in the codec has to be changed here as well.
    EXPECT_EQ(demNumbersOf(*set), (std::vector<int>{1,  8,  9,  10, 21, 11, 22, 12, 17, 18, 13, 14, 15,
                                                    16, 19, 23, 24, 26, 27, 28, 30, 33, 35, 37, 34}));

    const auto* zone = findDem<FormatCodecIntProperty>(*set, DemProperty::Zone);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->value(), 18);
    // The kind shared by properties that belong to one codec; they are told apart by their DEM
    // number or name, not by this identifier.
    EXPECT_EQ(zone->identifier(), FormatCodecPropertyInterface::CodecSpecificProperty);
    EXPECT_EQ(zone->firstAttribute(), 2);
    EXPECT_EQ(zone->secondAttribute(), 1);
    EXPECT_TRUE(zone->firstFlag());
    const auto* datum = findDem<FormatCodecExclusivePropertySetInterface>(*set, DemProperty::HorizontalDatum);
    ASSERT_NE(datum, nullptr);
    // Choices count from zero, so this is the fourth of six. It is the datum behind the NAD 83
    // coordinate system checked further down.
    EXPECT_EQ(datum->choice(), 3);
    EXPECT_EQ(datum->count(), 6);
    EXPECT_EQ(demIdentifierOf(datum->member(0)), DemProperty::SetMember);
    const auto* voids = findDem<FormatCodecExclusivePropertySetInterface>(*set, DemProperty::SuspectAndVoid);
    ASSERT_NE(voids, nullptr);
    EXPECT_EQ(voids->choice(), 3); // suspect areas, and voids since some percent is void
    const auto* units = findDem<FormatCodecExclusivePropertySetInterface>(*set, DemProperty::ElevationUnits);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->choice(), 1);
    const auto* corner = findDem<FormatCodecPointProperty>(*set, DemProperty::NorthEastCorner);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->identifier(), FormatCodecPropertyInterface::PointProperty);
    double x = 0, y = 0;
    EXPECT_TRUE(corner->getPoint2(x, y));
    // Corners are given at the elevation points, not at cell edges: the second profile lies one
    // spacing of 30 metres east of 300000.
    EXPECT_DOUBLE_EQ(x, 300030.0);
    EXPECT_DOUBLE_EQ(y, 4200030.0);
    const auto* year = findDem<FormatCodecDateProperty>(*set, DemProperty::SourceYear);
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->year(), 1990);

    const auto* key = findDem<FormatCodecTransparency>(*set, DemProperty::Transparency);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->type(), FormatCodecTransparency::KeyValues);
    uint32_t bits = 0;
    ASSERT_TRUE(key->getKeys32(&bits));
    // The bit pattern of the largest finite float, the same value as kVoid. The transparent key
    // and the void marker must agree, or voids would be drawn as enormous heights.
    EXPECT_EQ(bits, 0x7F7FFFFFu);
    const auto* voidData = findDem<FormatCodecVoidDataProperty>(*set, DemProperty::VoidData);
    ASSERT_NE(voidData, nullptr);
    float marker = 0;
    EXPECT_TRUE(voidData->getFloatValue(marker));
    EXPECT_EQ(marker, kVoid);

    const auto* correlation = findDem<DemCorrelation>(*set, DemProperty::Correlation);
    ASSERT_NE(correlation, nullptr);
    int code = 0;
    correlation->getHorizontalCoordinateSystem(code);
    // Derived from two header fields, the horizontal datum and zone 18. The variable is reused by
    // the calls that follow, so each check must come right after its own call.
    EXPECT_EQ(code, 26918); // NAD 83, UTM zone 18
    correlation->getVerticalCoordinateSystem(code);
    EXPECT_EQ(code, 5103); // NAVD 88
    correlation->getUnits(code);
    EXPECT_EQ(code, FormatCodecCorrelation::Metre);
    StringBuffer text, expected;
    correlation->getCoordinateSystemText(text);
    describeZonedCoordinateSystem(expected, 2, 2, 18);
    EXPECT_EQ(utf8Text(text), utf8Text(expected));
    // Guards the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(utf8Text(text).empty());
    Point3d position;
    correlation->getPosition(position);
    // The position is the outer corner of the lower left cell, half a spacing from the first
    // elevation point: 300000 - 15 and 4200000 - 15.
    EXPECT_EQ(position, Point3d(299985.0, 4199985.0, 0.0));
    Vector2d size;
    correlation->getPixelSize(size);
    EXPECT_EQ(size.x, 30.0);
    int raster[2] = {0, 0};
    correlation->getRasterSize(raster);
    EXPECT_EQ(raster[0], 2);
    EXPECT_EQ(raster[1], 2);

    // By name and by kind, copies of the same.
    StringBuffer name;
    // The name is asked from the codec rather than written out here, so the lookup is tested apart
    // from the wording of the name.
    ASSERT_TRUE(codec_.propertyName(DemProperty::Zone, name));
    std::unique_ptr<FormatCodecPropertyInterface> byName(data->getProperty(name));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(demIdentifierOf(byName.get()), DemProperty::Zone);
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &name));
    // The codec-specific kind covers many properties, so without a name there is nothing definite
    // to support.
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, nullptr));
    // A number without a property has no name, and the call says so by its result.
    EXPECT_FALSE(codec_.propertyName(32, name));
}

TEST_F(DemReadFileTest, AGeographicHeaderInArcSeconds)
{
    // The origin is in arc-seconds: -77.5 * 3600 = -279000 and 38.5 * 3600 = 138600.
    DemRecordText a = demHeaderRecord(1, -279000, 138600, 2);
    // The reference system and zone become 0 for geographic coordinates, the ground unit 3 for
    // arc-seconds, and the horizontal datum 3 for WGS 84. These settings belong together: the unit
    // and the code 4326 checked below follow from them.
    a.integer(156, 6, 0).integer(162, 6, 0).integer(528, 6, 3).integer(890, 2, 3);
    a.real(816, 12, 3, 'E').real(828, 12, 3, 'E');
    // The profile gets the same origin as the header, since its start is what places its
    // elevations on the grid.
    std::vector<DemProfileText> p = demGridProfiles({{1, 2}}, -279000, 138600);
    std::unique_ptr<ReadImageFileInterface> read = open(demFile(a, p));
    std::unique_ptr<ReadImageFileFrameInterface> data = frame(*read, 0);
    std::unique_ptr<FormatCodecPropertySetIterator> set = properties(*data);
    // Properties without a meaningful header field are left out of the set instead of being given
    // with a zero: there is no zone in geographic coordinates, and no source year was set.
    EXPECT_EQ(findDem<FormatCodecPropertyInterface>(*set, DemProperty::Zone), nullptr);
    EXPECT_EQ(findDem<FormatCodecPropertyInterface>(*set, DemProperty::SourceYear), nullptr);
    const auto* correlation = findDem<DemCorrelation>(*set, DemProperty::Correlation);
    ASSERT_NE(correlation, nullptr);
    int code = 0;
    correlation->getUnits(code);
    EXPECT_EQ(code, FormatCodecCorrelation::ArcSecond);
    correlation->getHorizontalCoordinateSystem(code);
    EXPECT_EQ(code, 4326);
    Point3d position;
    correlation->getPosition(position);
    // Half of the 3 arc-second spacing outwards from the first point, as with UTM: -279000 - 1.5
    // and 138600 - 1.5.
    EXPECT_EQ(position, Point3d(-279001.5, 138598.5, 0.0));
}

TEST_F(DemReadFileTest, TheThumbnailShowsGreyZeroAsTransparentAndPointsAtTheElevations)
{
    std::unique_ptr<ReadImageFileInterface> read = open(demFile(demHeaderRecord(1), demGridProfiles({{1}})));
    std::unique_ptr<ReadImageFileFrameInterface> thumb = frame(*read, 1);
    std::unique_ptr<FormatCodecPropertySetIterator> set = properties(*thumb);
    const auto* alpha = findDem<FormatCodecTransparency>(*set, DemProperty::Transparency);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->type(), FormatCodecTransparency::GrayAlpha);
    unsigned char table[256];
    ASSERT_TRUE(alpha->getGrayAlpha(table));
    // Elevations start at grey 50, so grey 0 stands for voids and places outside the profiles.
    // Making it transparent hides those and no real elevation.
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 255);
    EXPECT_EQ(table[255], 255);
    const auto* association = findDem<FormatCodecAssociation>(*set, DemProperty::Association);
    ASSERT_NE(association, nullptr);
    EXPECT_EQ(association->associationType(), 0);
    // Points at frame 0, the elevations that this thumbnail was made from.
    EXPECT_EQ(association->associatedFrame(), 0);
    const auto* format = findDem<FormatCodecSampleFormatProperty>(*set, DemProperty::SampleFormat);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->sampleFormat(), FormatCodecSampleFormatProperty::UnsignedInteger);
}

TEST_F(DemReadFileTest, TheHeaderGeoReferenceComesBeforeAWorldFile)
{
    const std::string file = demFile(demHeaderRecord(1), demGridProfiles({{1, 2}}));
    // The world file lies beside the DEM under the same base name. Its cell size of 2 and its
    // position near 100, 200 differ from the header's, so the two references could not be
    // confused.
    writeText(path("grid.dmw"), "2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n");
    std::unique_ptr<ReadImageFileInterface> read = open(file);
    std::unique_ptr<ReadImageFileFrameInterface> data = frame(*read, 0);
    std::unique_ptr<FormatCodecPropertyInterface> property(
        data->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    // Asking by kind gives one property, and its type shows that it is the one made from the
    // header.
    EXPECT_NE(dynamic_cast<const DemCorrelation*>(property.get()), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set = properties(*data);
    int correlations = 0;
    // The comparison counts as 1 or 0 when added, so the sum is the number of correlations. The
    // world file's reference is still in the set, behind the header's.
    for (set->start(); !set->isDone(); set->next())
        correlations += set->current()->identifier() == FormatCodecPropertyInterface::CorrelationProperty;
    EXPECT_EQ(correlations, 2);
}

// As the library reads it: detected among every codec, shown upright, the
// image as wide as the profiles and as tall as the grid, north at the top.
TEST_F(DemReadFileTest, TheDescriptorShowsTheGridWithNorthUp)
{
    const std::string file = demFile(demHeaderRecord(3, 300000, 4200000, 7, 0, 400), stairProfiles());
    EXPECT_EQ(detected(file), InternalFormatCodecLibrary::codecByKey(InternalFormatCodecLibrary::DemKey));
    FileReadDescriptor descriptor(fileSpec(file));
    Size size;
    descriptor.size(size);
    // Width and height are exchanged against the stored frame, which has three rows of seven.
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 7);
    std::unique_ptr<RowProviderInterface> provider(descriptor.newScaledRowProvider(1.0, 0));
    ASSERT_NE(provider, nullptr);
    Rows rows = readRows(*provider);
    ASSERT_EQ(rows.size(), 7u);
    // Rows of the provider may be longer than the image is wide, so they are cut to three floats
    // before being compared as whole vectors.
    rows = cutRows(rows, 3 * sizeof(float));
    // Shown row r is stored column 6 - r of the profiles. The top row is column 6, which only the
    // third profile reaches, with 400.
    EXPECT_EQ(floatsOf(rows[0]), (std::vector<float>{kVoid, kVoid, 400}));
    // Stored column 4: the last elevation of the first profile, the fourth of the second and the
    // third of the last.
    EXPECT_EQ(floatsOf(rows[2]), (std::vector<float>{50, 41, 200}));
    EXPECT_EQ(floatsOf(rows[5]), (std::vector<float>{20, 11, kVoid}));
    EXPECT_EQ(floatsOf(rows[6]), (std::vector<float>{10, kVoid, kVoid}));
}

// An image built on the file, as the facade builds it, holds the grid north up.
TEST_F(DemReadFileTest, TheImageOfADemHasNorthUp)
{
    const std::string file = demFile(demHeaderRecord(3, 300000, 4200000, 7, 0, 400), stairProfiles());
    FileReadDescriptor descriptor(fileSpec(file));
    Image image(descriptor, DataModel::TileChosenByImage);
    ASSERT_EQ(image.size().width, 3);
    ASSERT_EQ(image.size().height, 7);
    // Reads the whole image from its top left corner. The turning has already happened by then:
    // the image's own size is the upright one, and its rows must match those of the descriptor.
    std::unique_ptr<RowProviderInterface> provider(image.read(image.size(), Offset(0, 0)));
    ASSERT_NE(provider, nullptr);
    const Rows rows = cutRows(readRows(*provider), 3 * sizeof(float));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(floatsOf(rows[0]), (std::vector<float>{kVoid, kVoid, 400}));
    // The same values as through the descriptor, so building the image neither turns the grid a
    // second time nor loses the shift between profiles.
    EXPECT_EQ(floatsOf(rows[2]), (std::vector<float>{50, 41, 200}));
    EXPECT_EQ(floatsOf(rows[6]), (std::vector<float>{10, kVoid, kVoid}));
}

// The numeric fields of record A and the first profile with each of their
// bytes changed in turn: read to the end or refused, never more.
TEST_F(DemReadFileTest, DamagedFilesAreReadOrRefused)
{
    const Bytes original = demFileBytes(demRecords(demHeaderRecord(2), demGridProfiles({{1, 2, 3}, {4, 5, 6}})));
    const std::string cut = path("damaged.dem");
    // Characters that upset a numeric field in different ways: a digit changes the value, a minus
    // or a space may split it, a line break ends a line, and D is an exponent letter of Fortran.
    const unsigned char values[] = {'9', '-', ' ', '\n', 'D'};
    // Half-open byte ranges, the last one starting at byte 1024 with the first profile, after the
    // 1024 bytes of record A. Together they give 61 + 22 + 177 + 176 = 436 damaged files.
    const std::pair<size_t, size_t> fields[] = {{109, 170}, {528, 550}, {738, 915}, {1024, 1200}};
    int refused = 0, read = 0;
    for (const auto& field : fields) {
        for (size_t at = field.first; at < field.second; ++at) {
            // A fresh copy for each position, so that a file differs from the original in one byte
            // at most.
            Bytes copy = original;
            // The position picks the character, so neighbouring bytes get different ones: byte 109
            // gets D, since 109 % 5 is 4, and byte 110 gets 9.
            copy[at] = values[at % sizeof values];
            writeBytes(cut, copy);
            (readOrRefuse(codec_, cut, "byte " + std::to_string(at)) == ImageFormatCodec::Decodable ? read : refused)++;
            // Stops at the first failure, which names its byte, instead of repeating it for
            // hundreds of files.
            if (HasFailure())
                return;
        }
    }
    // Both outcomes have to occur. Otherwise a codec that refused or accepted everything would
    // pass, and the damage would have tested one path alone.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}
