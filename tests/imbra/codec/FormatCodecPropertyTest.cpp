/*
 * Checks the contract of the codec property classes: what a fresh object reports, which values its
 * setters refuse and what a clone takes along. Identity and cloning are tested through the common
 * interface P, values through the concrete classes. Since clone() returns a P pointer that the
 * caller owns, copies go straight into a unique_ptr and are cast back where typed getters are
 * needed. The tests share no objects with each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imbra/codec/FormatCodecProperty.h"

using namespace Imbra;
using P = FormatCodecPropertyInterface;

namespace {

// Supplies clone() and unitCapability() on top of FormatCodecDensity, with fixed defaults. The two
// densities differ, so swapped axes would show where x is expected as 72 and y as 96.
class TestDensity : public FormatCodecDensity {
public:
    TestDensity() : FormatCodecDensity(72.0, 96.0, 2) {}
    P* clone() const override { return new TestDensity(*this); }
    int unitCapability() const override { return 3; }
};

// Adds only clone(). The members are copied by the copy constructor of the base, since nothing
// here does it.
class TestChoice : public FormatCodecExclusivePropertySetInterface {
public:
    P* clone() const override { return new TestChoice(*this); }
};

// A property with a name, as codecs build them.
class NamedInt : public FormatCodecIntProperty {
public:
    // The tests tell these objects apart by name and leave the value alone. The buffer is a
    // temporary, so this relies on setName() keeping the text beyond the statement.
    explicit NamedInt(const char* name) : FormatCodecIntProperty(0, 100, 0) { setName(AsciiStringBuffer(name)); }
    P* clone() const override { return new NamedInt(*this); }
};

// Reads the name as a C string, so it relies on a terminating null byte. A property that was never
// named comes out as the empty string.
std::string nameOf(const P* p)
{
    return reinterpret_cast<const char*>(p->name()->data());
}

} // namespace

// Holds a table of fresh objects against their expected identity, then checks what the rows have
// in common: second attribute 1, both flags false, and a clone at another address with the same
// identifier and value type. Identifier 0 stands in several rows, so it cannot tell those classes
// apart.
TEST(FormatCodecProperty, FrameworkClassesCarryTheirIdentifierValueTypeAndAttributes)
{
    struct Expect {
        std::unique_ptr<P> property;
        int identifier, valueType, firstAttribute;
    };
    // Filled row by row because each row owns its property through a unique_ptr: a braced list of
    // rows would have to copy them, which a unique_ptr forbids.
    std::vector<Expect> table;
    table.push_back({std::make_unique<TestDensity>(), 3, 9, -1});
    table.push_back({std::make_unique<FormatCodecTransparency>(FormatCodecTransparency::KeyValues), 6, 9, -1});
    table.push_back({std::make_unique<FormatCodecColorProperty>(1), 8, 9, -1});
    table.push_back({std::make_unique<TestChoice>(), 0, 7, -1});
    table.push_back({std::make_unique<FormatCodecIntProperty>(0, 1, 0), 0, 3, -1});
    table.push_back({std::make_unique<FormatCodecDoubleProperty>(0.0, 1.0, 0.0), 0, 4, -1});
    table.push_back({std::make_unique<FormatCodecStringProperty>(AsciiStringBuffer("d"), 8), 0, 5, -1});
    table.push_back({std::make_unique<FormatCodecBooleanProperty>(true), 0, 2, -1});
    table.push_back({std::make_unique<FormatCodecChannelOrderProperty>(1), 17, 9, -1});
    table.push_back({std::make_unique<FormatCodecDataOrganization>(1), 4, 9, -1});
    table.push_back({std::make_unique<FormatCodecAssociation>(1, 2), 5, 9, -1});
    table.push_back({std::make_unique<FormatCodecSampleFormatProperty>(2), 14, 9, -1});
    // The one row with value type 0 and first attribute 2. This class reports the type of its
    // stored value separately, through dataValueType().
    table.push_back({std::make_unique<FormatCodecVoidDataProperty>(), 15, 0, 2});
    table.push_back({std::make_unique<FormatCodecDateProperty>(2005), 0, 8, -1});
    table.push_back({std::make_unique<FormatCodecPointProperty>(), 13, 9, -1});
    table.push_back({std::make_unique<FormatCodecLatLonProperty>(), 12, 9, -1});
    for (const Expect& e : table) {
        // Folds both numbers into one for the failure message: the channel order row shows as 17 *
        // 100 + 9 = 1709.
        SCOPED_TRACE(e.identifier * 100 + e.valueType);
        EXPECT_EQ(e.property->identifier(), e.identifier);
        EXPECT_EQ(e.property->valueType(), e.valueType);
        EXPECT_EQ(e.property->firstAttribute(), e.firstAttribute);
        EXPECT_EQ(e.property->secondAttribute(), 1);
        EXPECT_FALSE(e.property->firstFlag());
        EXPECT_FALSE(e.property->secondFlag());
        std::unique_ptr<P> copy(e.property->clone());
        EXPECT_NE(copy.get(), e.property.get());
        EXPECT_EQ(copy->identifier(), e.identifier);
        EXPECT_EQ(copy->valueType(), e.valueType);
    }
}

// Adds 25 named members and an unnamed one, then walks, searches and copies the set. The set has
// one built-in position, which start(), next(), current() and isDone() share.
TEST(FormatCodecPropertySet, KeepsClonesAndWalksInOrder)
{
    FormatCodecPropertySetIterator set;
    // An empty set is done even before start(), and current() answers null there. Adding null is
    // refused and does not count, as the total of 26 below confirms.
    EXPECT_TRUE(set.isDone());
    EXPECT_EQ(set.current(), nullptr);
    EXPECT_EQ(set.add(nullptr), nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) {     // grows past its first two allocations
        NamedInt p(("p" + std::to_string(i)).c_str());
        P* kept = set.add(&p);
        // add() answers with the set's own clone. That is what lets p go out of scope at the end
        // of each pass without leaving a dangling member behind.
        ASSERT_NE(kept, &p);
        EXPECT_EQ(nameOf(kept), nameOf(&p));
        names.push_back(nameOf(&p));
    }
    FormatCodecDataOrganization organization(1);
    set.add(&organization);
    organization.setOrganization(0);   // the set's clone is independent
    EXPECT_EQ(set.count(), 26);

    std::vector<std::string> walked;
    for (set.start(); !set.isDone(); set.next()) {
        walked.push_back(nameOf(set.current()));
        // Releasing the current member does not remove it: the walk still delivers all names, and
        // find() succeeds afterwards.
        set.releaseCurrent();
    }
    // The organization property was added last and has no name, so the walk ends with an empty
    // string.
    names.push_back("");
    EXPECT_EQ(walked, names);
    // The position at the end equals the count; a further next() neither passes it nor wraps round
    // to the first member.
    EXPECT_EQ(set.next(), 26);          // stays at the end
    EXPECT_EQ(set.current(), nullptr);

    // The search goes by identifier and does not depend on the position, which stands at the end
    // here.
    auto* found = dynamic_cast<FormatCodecDataOrganization*>(set.find(P::DataOrganizationProperty));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->organization(), 1);
    EXPECT_EQ(set.find(P::CorrelationProperty), nullptr);

    // Copying the set clones its members: the count is the same, the addresses differ. With shared
    // members, both sets would free the same objects.
    FormatCodecPropertySetIterator copy(set);
    EXPECT_EQ(copy.count(), 26);
    EXPECT_NE(copy.find(P::DataOrganizationProperty), found);
}

// A position below the count replaces, a position equal to the count appends, and anything else is
// ignored without an error. Traced: a goes to 0, b to 1, then c takes the place of a, which leaves
// c and b.
TEST(FormatCodecPropertySet, SetAtReplacesOrAppendsOnlyWithinItsRoom)
{
    FormatCodecPropertySetIterator set(3);
    NamedInt a("a"), b("b"), c("c");
    set.setAt(1, &a);                   // beyond the count: refused
    EXPECT_EQ(set.count(), 0);
    set.setAt(0, &a);
    set.setAt(1, &b);
    set.setAt(0, &c);                   // replaces (and frees) the old member
    set.setAt(3, &a);                   // beyond the room
    set.setAt(-1, &a);
    // Position 2 equals the count and lies within the room of 3, so it is the null alone that gets
    // this call refused.
    set.setAt(2, nullptr);
    ASSERT_EQ(set.count(), 2);
    set.start();
    EXPECT_EQ(nameOf(set.current()), "c");
    set.next();
    EXPECT_EQ(nameOf(set.current()), "b");
}

// member() checks its index at both ends: with two members, -1, 2 and 1000 all answer null. The
// clone gets its own members but the same choice.
TEST(FormatCodecInclusiveSet, MemberOutsideTheSetIsNull)
{
    TestChoice choice;
    NamedInt a("a"), b("b");
    choice.addMember(&a);
    choice.addMember(&b);
    ASSERT_EQ(choice.count(), 2);
    EXPECT_EQ(nameOf(choice.member(1)), "b");
    EXPECT_EQ(choice.member(2), nullptr);
    EXPECT_EQ(choice.member(-1), nullptr);
    EXPECT_EQ(choice.member(1000), nullptr);
    // With 7 stored and only members 0 and 1 present, member(choice()) would be null, so users of
    // a choice have to check for that.
    choice.setChoice(7);                // stored without a range check
    std::unique_ptr<P> copy(choice.clone());
    auto* c = static_cast<TestChoice*>(copy.get());
    EXPECT_EQ(c->choice(), 7);
    EXPECT_EQ(c->defaultChoice(), 0);
    EXPECT_NE(c->member(0), choice.member(0));
    EXPECT_EQ(nameOf(c->member(0)), "a");
}

// A refused value makes the setter return false and leaves the old value in place. The ends of the
// range belong to it: 10 passes for 0 to 10, and -1.0 for -1.0 to 1.0.
TEST(FormatCodecScalarProperties, SettersRefuseValuesOutsideTheirRange)
{
    FormatCodecIntProperty i(0, 10, 5);
    EXPECT_FALSE(i.setValue(11));
    EXPECT_FALSE(i.setValue(-1));
    EXPECT_EQ(i.value(), 5);
    EXPECT_TRUE(i.setValue(10));
    EXPECT_EQ(i.value(), 10);
    int lo, hi, def;
    i.getRange(lo, hi);
    i.getDefault(def);
    // The weights fold the three answers into one number, 105. The default is still 5 although the
    // value is 10 by now.
    EXPECT_EQ(lo * 100 + hi * 10 + def, 0 * 100 + 10 * 10 + 5);

    FormatCodecDoubleProperty d(-1.0, 1.0, 0.5);
    EXPECT_FALSE(d.setValue(1.5));
    // NaN compares false with everything, so a check for "below the low end or above the high end"
    // would let it through. The range check must be one that NaN fails.
    EXPECT_FALSE(d.setValue(std::numeric_limits<double>::quiet_NaN()));
    double v;
    d.getValue(v);
    EXPECT_EQ(v, 0.5);
    // Moves the value off its default of 0.5, so that a clone built only from range and default
    // would be noticed.
    EXPECT_TRUE(d.setValue(-1.0));
    std::unique_ptr<P> dc(d.clone());
    static_cast<FormatCodecDoubleProperty*>(dc.get())->getValue(v);
    EXPECT_EQ(v, -1.0);

    FormatCodecStringProperty s(AsciiStringBuffer("default"), 4);
    EXPECT_TRUE(s.setValue(AsciiStringBuffer("longer than four")));   // the codec enforces the length
    // A default-constructed buffer is refused, whereas text beyond the limit of 4 was accepted.
    // The default text has seven characters and is kept whole too.
    EXPECT_FALSE(s.setValue(StringBuffer()));
    StringBuffer out;
    s.getDefault(out);
    EXPECT_EQ(out, AsciiStringBuffer("default"));

    FormatCodecBooleanProperty b(true);
    b.setValue(false);
    // Both variables start as the opposite of the expected answer, so a getter that left them
    // untouched would fail the test.
    bool value = true, byDefault = false;
    b.getValue(value);
    EXPECT_TRUE(b.getDefault(byDefault));
    EXPECT_FALSE(value);
    EXPECT_TRUE(byDefault);
}

// Getters return true even for sizes that were never set, so a caller has to recognize -1 in the
// value itself. Zero is refused by the setters.
TEST(FormatCodecDataOrganization, UnsetSizesAnswerTheirDefaults)
{
    FormatCodecDataOrganization o(1);
    int w = 0, h = 0, rows = 0;
    EXPECT_TRUE(o.getTileSize(w, h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(o.getStripRows(rows));
    EXPECT_EQ(rows, -1);
    // One bad side refuses the whole pair, here the width.
    EXPECT_FALSE(o.setTileSize(0, 256));
    EXPECT_FALSE(o.setStripRows(0));
    // Tile size and strip rows are kept side by side: setting one does not reset the other, and
    // the clone carries both.
    EXPECT_TRUE(o.setTileSize(256, 128));
    EXPECT_TRUE(o.setStripRows(16));
    std::unique_ptr<P> copy(o.clone());
    auto* c = static_cast<FormatCodecDataOrganization*>(copy.get());
    c->getTileSize(w, h);
    c->getStripRows(rows);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(rows, 16);
    EXPECT_EQ(c->organization(), 1);
}

// The type given to the constructor decides which tables an object accepts: setters for another
// type do nothing, getters for it return false. Keys also have a width, which the latest key
// setter determines.
TEST(FormatCodecTransparency, KeysTablesAndCopiesFollowTheType)
{
    FormatCodecTransparency keys(FormatCodecTransparency::KeyValues);
    const uint16_t k16[3] = {1, 2, 0xFFFF};
    keys.setKeys16(3, k16);
    EXPECT_EQ(keys.numberOfKeys(), 3);
    EXPECT_EQ(keys.keyBits(), 16);
    uint16_t got16[3] = {};
    EXPECT_TRUE(keys.getKeys16(got16));
    EXPECT_EQ(std::memcmp(got16, k16, sizeof k16), 0);
    uint32_t got32[3];
    // Keys of 16 bits are not widened on request; the getter has to match the stored width.
    EXPECT_FALSE(keys.getKeys32(got32));
    unsigned char alpha[256];
    EXPECT_FALSE(keys.getPaletteAlpha(alpha));

    const unsigned char k24[6] = {1, 2, 3, 4, 5, 6};
    keys.setKeys24(2, k24);
    unsigned char wide[8];
    // Widening appends a zero byte to each three-byte key and keeps the byte order, so two keys
    // grow from 6 bytes to 8.
    EXPECT_TRUE(keys.getKeys24As32(wide));
    const unsigned char expectWide[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(wide, expectWide, 8), 0);
    // With zero keys the two getters part ways: the widening one still succeeds because the width
    // is 24, the plain one returns false.
    keys.setKeys24(0, k24);             // no keys, but still 24-bit keys
    EXPECT_EQ(keys.numberOfKeys(), 0);
    EXPECT_TRUE(keys.getKeys24As32(wide));
    EXPECT_FALSE(keys.getKeys24(wide));

    FormatCodecTransparency palette(FormatCodecTransparency::PaletteAlpha);
    palette.setKeys16(3, k16);          // not for this type
    EXPECT_EQ(palette.numberOfKeys(), 0);
    EXPECT_FALSE(palette.getPaletteAlpha(alpha));   // nothing set yet
    // Falling values, from table[0] = 255 to table[255] = 0, make a shifted or shortened copy show
    // up in the comparison.
    unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(255 - i);
    palette.setGrayAlpha(table);        // wrong type: ignored
    EXPECT_FALSE(palette.getGrayAlpha(alpha));
    palette.setPaletteAlpha(table);
    std::unique_ptr<P> copy(palette.clone());
    palette.setPaletteAlpha(alpha);     // the copy keeps its own bytes
    auto* c = static_cast<FormatCodecTransparency*>(copy.get());
    // For a palette this is the length of the alpha table, although no keys were ever set.
    EXPECT_EQ(c->numberOfKeys(), 256);
    ASSERT_TRUE(c->getPaletteAlpha(alpha));
    EXPECT_EQ(std::memcmp(alpha, table, 256), 0);
}

// A point is integer or real, and has two or three coordinates. The first values given, by
// constructor or setter, settle both; accessors for another form then return false and convert
// nothing.
TEST(FormatCodecPointProperty, FormIsFixedByTheFirstValues)
{
    FormatCodecPointProperty p(3, 4);
    int x = 0, y = 0, z = 0;
    double dx = 0, dy = 0;
    EXPECT_TRUE(p.getIntegerPoint2(x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_FALSE(p.getPoint2(dx, dy));
    EXPECT_FALSE(p.getIntegerPoint3(x, y, z));
    EXPECT_FALSE(p.setPoint2(1.0, 2.0));
    EXPECT_TRUE(p.setIntegerPoint2(5, 6));
    EXPECT_EQ(p.isInteger(), 1);
    EXPECT_EQ(p.is3D(), 0);

    // Without values the form is still open. The first successful setter makes it real with three
    // coordinates, which then shuts out integers even in three coordinates.
    FormatCodecPointProperty unset;
    EXPECT_FALSE(unset.getPoint2(dx, dy));
    EXPECT_TRUE(unset.setPoint3(-1.5, 2.5, 3.5));
    double dz;
    EXPECT_TRUE(unset.getPoint3(dx, dy, dz));
    EXPECT_EQ(dx, -1.5);
    EXPECT_FALSE(unset.setIntegerPoint3(1, 2, 3));

    // Fractions show that the clone keeps doubles: 9.9 passed through an integer would come back
    // as 9.
    FormatCodecPointProperty real(-2.7, 9.9, 1.0);
    std::unique_ptr<P> copy(real.clone());
    EXPECT_TRUE(static_cast<FormatCodecPointProperty*>(copy.get())->getPoint3(dx, dy, dz));
    EXPECT_EQ(dy, 9.9);
}

// One stored pair of angles is set and read in three notations, so a value set in one can be read
// in another.
TEST(FormatCodecLatLonProperty, ConvertsBetweenDegreesMinutesSecondsAndArcSeconds)
{
    FormatCodecLatLonProperty p;
    double a, b;
    EXPECT_FALSE(p.getArcSeconds(a, b));
    ASSERT_TRUE(p.setDMS(-10, 30, 0, 45, 15, 30.5));
    ASSERT_TRUE(p.getArcSeconds(a, b));
    // The sign on the degrees covers the whole angle: -(10 * 3600 + 30 * 60) = -37800. Applied to
    // the degrees alone it would give -34200.
    EXPECT_EQ(a, -37800.0);
    EXPECT_EQ(b, 45 * 3600 + 15 * 60 + 30.5);
    int d1, m1, d2, m2;
    double s1, s2;
    ASSERT_TRUE(p.getDMS(d1, m1, s1, d2, m2, s2));
    EXPECT_EQ(d1, -10);
    EXPECT_EQ(m1, 30);
    // Seconds get a tolerance because they are what remains after degrees and minutes are taken
    // out, where rounding can creep in.
    EXPECT_NEAR(s1, 0.0, 1e-9);
    EXPECT_EQ(d2, 45);
    EXPECT_EQ(m2, 15);
    EXPECT_NEAR(s2, 30.5, 1e-9);

    // Limits are exclusive: minutes and seconds stay below 60, degrees below 360 in size. The
    // refused -1296000 arc seconds are exactly -360 * 3600.
    EXPECT_FALSE(p.setDMS(0, 60, 0, 0, 0, 0));
    EXPECT_FALSE(p.setDMS(0, 0, 0, 360, 0, 0));
    EXPECT_FALSE(p.setDMS(0, 0, 60.0, 0, 0, 0));
    EXPECT_FALSE(p.setDegrees(360.0, 0));
    EXPECT_FALSE(p.setArcSeconds(0, -1296000.0));
    p.getArcSeconds(a, b);
    EXPECT_EQ(a, -37800.0);             // refusals change nothing

    EXPECT_TRUE(p.setDegrees(-12.5, 100.25));
    p.getDegrees(a, b);
    EXPECT_EQ(a, -12.5);
    EXPECT_EQ(b, 100.25);
}

// An integer zero cannot hold a minus sign, so the first part that is not zero carries it. Each
// case is split into parts and joined again to show that nothing is lost.
TEST(FormatCodecLatLonProperty, KeepsTheSignOfAnglesBetweenMinusOneAndZeroDegrees)
{
    struct Case {
        double arcSeconds;
        int d, m;
        double s;
    };
    const Case cases[] = {
        {-1800.0, 0, -30, 0.0},   // -0.5 degrees: the sign moves to the minutes
        {-15.0, 0, 0, -15.0},     // under a minute: the sign moves to the seconds
        {-1815.0, 0, -30, 15.0},
        {-3600.0, -1, 0, 0.0},    // whole degrees keep it on the degrees
        {1800.0, 0, 30, 0.0},
    };
    for (const Case& c : cases) {
        FormatCodecLatLonProperty p;
        ASSERT_TRUE(p.setArcSeconds(c.arcSeconds, 0));
        int d1, m1, d2, m2;
        double s1, s2;
        ASSERT_TRUE(p.getDMS(d1, m1, s1, d2, m2, s2));
        EXPECT_EQ(d1, c.d) << c.arcSeconds;
        EXPECT_EQ(m1, c.m) << c.arcSeconds;
        EXPECT_NEAR(s1, c.s, 1e-9) << c.arcSeconds;

        FormatCodecLatLonProperty back;
        // setDMS() must apply the sign of the leading part to the rest: 0, -30, 15 means -(1800 +
        // 15) = -1815, not -1785.
        ASSERT_TRUE(back.setDMS(d1, m1, s1, 0, 0, 0)) << c.arcSeconds;
        double a, b;
        back.getArcSeconds(a, b);
        EXPECT_NEAR(a, c.arcSeconds, 1e-9);
    }
    FormatCodecLatLonProperty p;
    EXPECT_FALSE(p.setDMS(-1, -30, 0, 0, 0, 0));   // one sign only, on the degrees
    // With zero degrees the minutes carry the sign, so negative seconds beside them are refused as
    // well.
    EXPECT_FALSE(p.setDMS(0, -30, -1, 0, 0, 0));
}

// Kind 0 is a full date, 1 a year with month, 2 a year alone; zero and negative parts count as not
// given. The day is decisive: {2005, 0, 7} is kind 0, and hasMonth() follows the kind, not the
// month.
TEST(FormatCodecDateProperty, KindFollowsWhichPartsAreGiven)
{
    struct Case {
        int year, month, day, kind;
    } cases[] = {{2005, 0, 0, 2}, {2005, 6, 0, 1}, {2005, 0, 7, 0}, {2005, 6, 7, 0}, {2005, -1, -1, 2}};
    for (const Case& c : cases) {
        FormatCodecDateProperty d(c.year, c.month, c.day);
        EXPECT_EQ(d.dateKind(), c.kind) << c.month << "/" << c.day;
        EXPECT_EQ(d.isFullDate(), c.kind == 0);
        EXPECT_EQ(d.hasMonth(), c.kind != 2);
    }
    EXPECT_EQ(FormatCodecDateProperty(2005, 3).dateKind(), 1);
    // Parts left out of the constructor call read back as -1.
    EXPECT_EQ(FormatCodecDateProperty(2005, 3).day(), -1);
    EXPECT_EQ(FormatCodecDateProperty(2005, 0).dateKind(), 2);
    EXPECT_EQ(FormatCodecDateProperty(2005).month(), -1);
}

// A value type has to be chosen before anything can be stored; until then the setter returns
// false.
TEST(FormatCodecVoidDataProperty, AccessorsWorkOnlyForTheStoredValueType)
{
    FormatCodecVoidDataProperty v;
    short s = 0;
    EXPECT_FALSE(v.setInt16Value(5));
    EXPECT_TRUE(v.setValueType(FormatCodecVoidDataProperty::Int32Value));
    EXPECT_EQ(v.dataValueType(), 2);
    // valueType() stays untyped whatever is stored; only dataValueType() tells that the content is
    // a 32-bit integer.
    EXPECT_EQ(v.valueType(), P::NoTypedValue);
    EXPECT_FALSE(v.setDoubleValue(1.0));
    EXPECT_FALSE(v.getInt16Value(s));
    EXPECT_TRUE(v.setInt32Value(-9999));
    std::unique_ptr<P> copy(v.clone());
    int i = 0;
    EXPECT_TRUE(static_cast<FormatCodecVoidDataProperty*>(copy.get())->getInt32Value(i));
    EXPECT_EQ(i, -9999);
    // The type may change after a value was stored. The double accessors, refused above, work from
    // here on.
    v.setValueType(FormatCodecVoidDataProperty::DoubleValueType);
    EXPECT_TRUE(v.setDoubleValue(-3.25));
    double d = 0;
    EXPECT_TRUE(v.getDoubleValue(d));
    EXPECT_EQ(d, -3.25);
}

// Moves current values away from their defaults before cloning, so a clone that started afresh
// would be caught.
TEST(FormatCodecStructuredProperties, ValuesSurviveAClone)
{
    TestDensity density;
    double x, y;
    int unit;
    density.getDensity(x, y);
    EXPECT_EQ(x, 72.0);                 // the current values start at the defaults
    density.setDensity(300.0, 600.0);
    density.setUnit(3);
    std::unique_ptr<P> dc(density.clone());
    auto* d = static_cast<TestDensity*>(dc.get());
    d->getDensity(x, y);
    d->getUnit(unit);
    EXPECT_EQ(x, 300.0);
    EXPECT_EQ(y, 600.0);
    EXPECT_EQ(unit, 3);
    // Defaults are stored apart from the current values: after setDensity() and setUnit() the
    // clone still answers 96 and 2.
    d->getDefaultDensity(x, y);
    d->getDefaultUnit(unit);
    EXPECT_EQ(y, 96.0);
    EXPECT_EQ(unit, 2);

    FormatCodecColorProperty color(FormatCodecColorProperty::ForegroundColor);
    ImagePixel pixel(DataModel::Rgba);
    pixel.value()[0] = 10;
    pixel.value()[3] = 255;
    // setColor() also replaces the usage given to the constructor, so the clone reports the
    // background value, 2.
    EXPECT_TRUE(color.setColor(pixel, 42, FormatCodecColorProperty::BackgroundColor));
    std::unique_ptr<P> cc(color.clone());
    ImagePixel back(0);
    int extra = 0;
    static_cast<FormatCodecColorProperty*>(cc.get())->getColor(back, extra);
    EXPECT_EQ(back, pixel);
    EXPECT_EQ(extra, 42);
    EXPECT_EQ(static_cast<FormatCodecColorProperty*>(cc.get())->usage(), 2);

    // The first argument is the default and the second the current order, which the clone must not
    // mix up.
    FormatCodecChannelOrderProperty order(0, 1);
    FormatCodecSampleFormatProperty format(FormatCodecSampleFormatProperty::FloatingPoint);
    FormatCodecAssociation association(2, 7);
    std::unique_ptr<P> oc(order.clone()), fc(format.clone()), ac(association.clone());
    int def = -1;
    static_cast<FormatCodecChannelOrderProperty*>(oc.get())->getDefault(def);
    EXPECT_EQ(def, 0);
    EXPECT_EQ(static_cast<FormatCodecChannelOrderProperty*>(oc.get())->channelOrder(), 1);
    EXPECT_EQ(static_cast<FormatCodecSampleFormatProperty*>(fc.get())->sampleFormat(), 2);
    EXPECT_EQ(static_cast<FormatCodecAssociation*>(ac.get())->associationType(), 2);
    EXPECT_EQ(static_cast<FormatCodecAssociation*>(ac.get())->associatedFrame(), 7);
}
