/*
 * Exercises the correlation properties from the single object up to the iterator that gathers them
 * for an image file. The first tests set fields, clone through the base class and read the clone
 * back, since callers hold these objects by base pointer. A small set subclass then checks how
 * members are handed out by index. The last tests use an image path, in part inside a scratch
 * folder, and follow how companion names such as a.tfw and a.res are derived from it and how the
 * iterator's contents differ between reading and writing.
 */
#include <gtest/gtest.h>

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/ResFile.h"
#include "imbra/codec/TabFile.h"
#include "imbra/codec/WorldFile.h"
#include "tests/imbra/codec/CompanionTestSupport.h"

using namespace Imbra;
using lumora_test::fileSpec;
using lumora_test::ScratchFolder;

namespace {

TEST(Correlation, FreshCorrelationIsValidWithDefaults)
{
    FormatCodecCorrelation c;
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(c.identifier(), FormatCodecPropertyInterface::CorrelationProperty);
    EXPECT_EQ(c.valueType(), FormatCodecPropertyInterface::StructuredValue);
    EXPECT_FALSE(c.firstFlag());
    EXPECT_EQ(c.firstAttribute(), 1);
    EXPECT_EQ(c.secondAttribute(), 1);

    // The outputs start at 9 or "x", values that are not the defaults, so a getter that leaves its
    // argument untouched fails the comparison.
    Point3d position(9.0, 9.0, 9.0);
    Vector2d scale, pixelSize;
    double rotation = 9;
    int unit = 9;
    c.getPosition(position);
    c.getScale(scale);
    c.getPixelSize(pixelSize);
    c.getRotation(rotation);
    c.getUnits(unit);
    EXPECT_EQ(position, Point3d(0.0, 0.0, 0.0));
    EXPECT_EQ(scale, Vector2d(1, 1));
    EXPECT_EQ(pixelSize, Vector2d(1, 1));
    EXPECT_EQ(rotation, 0.0);
    EXPECT_EQ(unit, 0);
    EXPECT_FALSE(c.hasCoordinateSystemText());
    AsciiStringBuffer text("x");
    c.getCoordinateSystemText(text);
    EXPECT_TRUE(text.isEmpty());
}

TEST(Correlation, CloneCopiesEveryField)
{
    FormatCodecCorrelation c;
    c.setPosition(Point3d(1.5, -2.5, 3.0));
    c.setScale(Vector2d(2, 4));
    c.setRotation(0.25);
    c.setPixelSize(Vector2d(0.5, 0.75));
    c.setUnits(FormatCodecCorrelation::Metre);
    // clone() hands back a raw pointer that the caller owns, hence the unique_ptr. The cast then
    // proves that the copy kept its concrete type and was not cut down to the base.
    std::unique_ptr<FormatCodecPropertyInterface> copy(c.clone());
    auto* clone = dynamic_cast<FormatCodecCorrelation*>(copy.get());
    ASSERT_NE(clone, nullptr);
    Point3d position;
    Vector2d scale, pixelSize;
    double rotation = 0;
    int unit = 0;
    clone->getPosition(position);
    clone->getScale(scale);
    clone->getPixelSize(pixelSize);
    clone->getRotation(rotation);
    clone->getUnits(unit);
    EXPECT_EQ(position, Point3d(1.5, -2.5, 3.0));
    EXPECT_EQ(scale, Vector2d(2, 4));
    EXPECT_EQ(pixelSize, Vector2d(0.5, 0.75));
    EXPECT_EQ(rotation, 0.25);
    // Metre is expected to read back as the number 4, so this line also pins the numeric value of
    // the enumerator.
    EXPECT_EQ(unit, 4);
    EXPECT_TRUE(clone->isValid());
}

TEST(GeoCorrelation, CopiesKeepEveryFieldIncludingVerticalResolution)
{
    FormatCodecGeoCorrelation geo;
    EXPECT_FALSE(geo.hasHorizontalCoordinateSystem());
    EXPECT_FALSE(geo.hasVerticalCoordinateSystem());
    EXPECT_FALSE(geo.hasVerticalUnits());
    EXPECT_FALSE(geo.hasVerticalResolution());
    EXPECT_FALSE(geo.hasCitation());
    int rasterType = 0;
    geo.getRasterType(rasterType);
    EXPECT_EQ(rasterType, 1);
    // A value can be read although hasVerticalResolution() is false: the getter delivers the
    // default 1.0, and the flag alone tells whether the value was set.
    double resolution = 0;
    geo.getVerticalResolution(resolution);
    EXPECT_EQ(resolution, 1.0);

    geo.setPosition(Point3d(10.0, 20.0, 0.0));
    geo.setRasterType(FormatCodecGeoCorrelation::PixelIsPoint);
    geo.setHorizontalCoordinateSystem(32633);
    geo.setVerticalCoordinateSystem(5773);
    const int size[2] = {300, 200};
    geo.setRasterSize(size);
    geo.setVerticalUnits(FormatCodecCorrelation::UsSurveyFoot);
    geo.setVerticalResolution(0.5);
    geo.setCitation(AsciiStringBuffer("UTM 33 north"));

    std::unique_ptr<FormatCodecPropertyInterface> copy(geo.clone());
    auto* clone = dynamic_cast<FormatCodecGeoCorrelation*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->hasVerticalResolution());
    // resolution still holds 1.0 from the query above, so 0.5 can come only from the clone.
    clone->getVerticalResolution(resolution);
    EXPECT_EQ(resolution, 0.5);
    // code is reused for three different getters. The expected values 32633, 5773 and 8 all
    // differ, so a getter that wrote nothing would leave the previous number and fail.
    int code = 0;
    clone->getHorizontalCoordinateSystem(code);
    EXPECT_EQ(code, 32633);
    clone->getVerticalCoordinateSystem(code);
    EXPECT_EQ(code, 5773);
    clone->getVerticalUnits(code);
    EXPECT_EQ(code, 8);
    clone->getRasterType(rasterType);
    EXPECT_EQ(rasterType, 2);
    int gotSize[2] = {0, 0};
    clone->getRasterSize(gotSize);
    EXPECT_EQ(gotSize[0], 300);
    EXPECT_EQ(gotSize[1], 200);
    ASSERT_TRUE(clone->hasCitation());
    StringBuffer citation;
    clone->getCitation(citation);
    EXPECT_EQ(citation, AsciiStringBuffer("UTM 33 north"));
    Point3d position;
    clone->getPosition(position);
    EXPECT_EQ(position, Point3d(10.0, 20.0, 0.0));

    geo.setCitation(AsciiStringBuffer(""));
    EXPECT_FALSE(geo.hasCitation());
}

// A set with a correlation at index 0 and an integer property at index 1. The foreign member lets
// the test tell a wrong type apart from an index out of range.
class TwoCorrelations : public FormatCodecCorrelationSet {
public:
    TwoCorrelations()
    {
        FormatCodecCorrelation c;
        // Both members are locals that end with the constructor, while the test reads the set
        // afterwards. This works as long as the set does not depend on the objects passed in.
        addMember(&c);
        FormatCodecIntProperty notACorrelation(0, 10, 5);
        addMember(&notACorrelation);
    }
    // Copies through the copy constructor, so the constructor body above does not run again and
    // the clone does not gain two further members.
    FormatCodecPropertyInterface* clone() const override { return new TwoCorrelations(*this); }
};

TEST(CorrelationSet, GivesOnlyCorrelationMembersInRange)
{
    TwoCorrelations set;
    EXPECT_EQ(set.identifier(), FormatCodecPropertyInterface::CorrelationSetProperty);
    EXPECT_EQ(set.valueType(), FormatCodecPropertyInterface::SetValue);
    // The count covers both members. A caller that loops up to count() must therefore expect null
    // from correlation() for members of another type.
    EXPECT_EQ(set.count(), 2);
    EXPECT_NE(set.correlation(0), nullptr);
    EXPECT_EQ(set.correlation(1), nullptr);  // not a correlation
    EXPECT_EQ(set.correlation(2), nullptr);  // the count
    EXPECT_EQ(set.correlation(-1), nullptr);
}

TEST(CorrelationPropertySet, ReadingHoldsThreeMembersWritingTwo)
{
    ScratchFolder folder;
    const FileSpecifier image = fileSpec(folder / "a.tif");
    // The companion must exist before the iterator is built, because the validity checked below is
    // already decided without a call to read. No a.tfw or a.res is written, which is why those two
    // members stay invalid.
    companion_test::writeText(folder / "a.tab", "(1,2) (0,0)\n");

    // The first argument chooses the direction: false builds the reading set of three, true the
    // writing set of two, which has no tab member.
    CorrelationPropertySetIterator reading(false, nullptr, image, nullptr);
    ASSERT_EQ(reading.count(), 3);
    reading.start();
    // The members are reached by position, so the order world, resource, tab is part of what is
    // checked.
    auto* world = dynamic_cast<FormatCodecWorldCorrelation*>(reading.current());
    reading.next();
    auto* resource = dynamic_cast<FormatCodecResourceCorrelation*>(reading.current());
    reading.next();
    auto* tab = dynamic_cast<FormatCodecTabCorrelation*>(reading.current());
    ASSERT_NE(world, nullptr);
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(world->isValid());
    EXPECT_FALSE(resource->isValid());
    EXPECT_TRUE(tab->isValid());  // found; its values come with read

    CorrelationPropertySetIterator copy(reading);
    EXPECT_EQ(copy.count(), 3);
    copy.start();
    // Different addresses at the same position show that the copied iterator has members of its
    // own.
    EXPECT_NE(copy.current(), reading.current());

    CorrelationPropertySetIterator writing(true, nullptr, image, nullptr);
    ASSERT_EQ(writing.count(), 2);
    writing.start();
    auto* worldOut = dynamic_cast<FormatCodecWorldCorrelation*>(writing.current());
    writing.next();
    auto* resourceOut = dynamic_cast<FormatCodecResourceCorrelation*>(writing.current());
    ASSERT_NE(worldOut, nullptr);
    ASSERT_NE(resourceOut, nullptr);
    // The name for the world file depends on the image extension: a.tif gives a.tfw here, and
    // b.jpg gives b.jgw in the next test.
    EXPECT_EQ(companion_test::companionOf(*worldOut), folder / "a.tfw");
    EXPECT_EQ(companion_test::companionOf(*resourceOut), folder / "a.res");
}

TEST(CorrelationPropertySet, ExternalCorrelationsCloneThroughEitherBase)
{
    ScratchFolder folder;
    FormatCodecWorldCorrelation world(fileSpec(folder / "b.jpg"));
    world.setPixelSize(Vector2d(3, 3));
    // clone() is called through the second base class here. The result must still be the full
    // world correlation, with its companion path and its pixel size.
    FormatCodecExternalCorrelationInterface& external = world;
    std::unique_ptr<FormatCodecExternalCorrelationInterface> copy(external.clone());
    auto* asWorld = dynamic_cast<FormatCodecWorldCorrelation*>(copy.get());
    ASSERT_NE(asWorld, nullptr);
    EXPECT_EQ(companion_test::companionOf(*asWorld), folder / "b.jgw");
    Vector2d size;
    asWorld->getPixelSize(size);
    EXPECT_EQ(size, Vector2d(3, 3));
    EXPECT_TRUE(asWorld->isValid());
}

TEST(CorrelationPropertySet, CompanionNameIsComposedFromItsParts)
{
    FormatCodecResourceCorrelation res(fileSpec("/maps/old/ortho.2020.tif"));
    // Just the last extension is replaced. The earlier dot belongs to the name, so ortho.2020.tif
    // becomes ortho.2020.res and not ortho.res.
    EXPECT_EQ(companion_test::companionOf(res), "/maps/old/ortho.2020.res");
    StringBuffer text;
    res.getFileName(text);
    EXPECT_EQ(utf8Text(text), "ortho.2020");
    FileSpecifier directory;
    res.getDirectory(directory);
    EXPECT_EQ(companion_test::pathOf(directory), "/maps/old/");

    // The folder of the path given is taken; a folder in a name is dropped.
    res.setDirectory(fileSpec("/data/new/any.tif"));
    EXPECT_EQ(companion_test::companionOf(res), "/data/new/ortho.2020.res");
    res.setFileName(utf16Buffer("elsewhere/scan"));
    EXPECT_EQ(companion_test::companionOf(res), "/data/new/scan.res");
    res.getFileName(text);
    EXPECT_EQ(utf8Text(text), "scan");

    // An empty name composes nothing.
    res.setFileName(utf16Buffer(""));
    EXPECT_EQ(companion_test::companionOf(res), "/data/new/scan.res");
}

} // namespace
