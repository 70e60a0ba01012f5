// Converting version-1 and version-2 SDF files into SDF 3 files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <sstream>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"
#include "SdfTestStore.h"
#include "converter/SdfConversion.h"
#include "converter/SdfVersionProbe.h"
#include "platform/coordsys/QzCoordinateSystemFactory.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

// What ReadConverted takes out of a finished destination file. The two context fields stay empty
// when the store lists no spatial context.
struct Converted {
    std::vector<StoredFeature> features;
    std::string contextName;
    std::u16string contextWkt;
};

// Copies everything into plain values and closes the connection before returning, so a test can
// compare results with no FDO object alive. The class name has to be the one the conversion made;
// in these tests that is the source file's name without its extension.
Converted ReadConverted(const std::string& path, const std::u16string& className)
{
    Converted out;
    FdoPtr<FdoIConnection> connection = OpenTestStore(path);
    out.features = ReadFeatures(connection, className, {u"Name", u"Key", u"Url"}, u"Data");
    FdoPtr<FdoIGetSpatialContexts> command =
        static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
    FdoPtr<FdoISpatialContextReader> contexts = command->Execute();
    // Reads just the first context, so a second one in the store would go unnoticed here.
    if (contexts->ReadNext()) {
        out.contextName = FdoStringUtility::Utf16ToUtf8(contexts->GetName());
        out.contextWkt = contexts->GetCoordinateSystemWkt();
    }
    connection->Close();
    return out;
}

// Turns a stored string into something EXPECT_EQ can compare. A null becomes "<null>", so an
// expected "" proves an empty string and not a null. The name must be one of those ReadConverted
// asks for, because at() throws for a key that is not in the map.
std::string Field(const StoredFeature& f, const char* name)
{
    const auto& v = f.strings.at(name);
    return v ? *v : "<null>";
}

// Whether an insert of the geometry into the converted class is accepted.
bool Accepts(const std::string& path, const std::u16string& className, const std::string& wkt)
{
    FdoPtr<FdoIConnection> connection = OpenTestStore(path);
    bool accepted = true;
    try {
        // An accepted probe is a real insert and stays in the store. Each probe carries the same
        // key, so several can succeed on one store only where Key is not the identity, which is
        // why the mask test converts with useKey false.
        InsertSdfFeature(connection, className, "probe", "probe-key", "", wkt);
    } catch (FdoException* e) {
        // FDO throws reference-counted pointers, so the handler has to release what it caught. Any
        // FdoException counts as a refusal here, whatever its cause.
        e->Release();
        accepted = false;
    }
    connection->Close();
    return accepted;
}

// The geometries of SdfEveryKindFixture in file order, without its point list, so a change to the
// fixture must be repeated here. The ordinates, such as 1.5 and -2.25, have exact 32-bit forms,
// which lets one list serve both precisions.
const std::vector<std::string> kEveryKindGeometries = {
    "POINT (1.5 -2.25)",
    "LINESTRING (0 0,10 5,20 0)",
    "MULTILINESTRING ((0 0,1 1),(2 2,3 3,4 5))",
    "POLYGON ((0 0,4 0,4 4,0 0))",
    "MULTIPOLYGON (((0 0,9 0,9 9,0 0)),((1 1,2 1,2 2,1 1)))",
};

}  // namespace

TEST(SdfConversion, EveryKindConvertsWithItsStringsAndGeometry)
{
    struct Case { int major; int precision; bool useKey; };
    // Four runs stand for the eight combinations: each pairing of version with precision, version
    // with key mode, and precision with key mode occurs once.
    for (const Case c : {Case{2, 32, false}, Case{2, 64, true}, Case{1, 32, true}, Case{1, 64, false}}) {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " precision " << c.precision << " key " << c.useKey);
        SdfTestFolder folder;
        const std::string source = folder.path("all.sdf"), destination = folder.path("out.sdf");
        SdfEveryKindFixture(c.major, c.precision).save(source);
        ConvertSdfToSdf(source.c_str(), destination.c_str(), nullptr, c.useKey, false);

        const Converted out = ReadConverted(destination, u"all");
        ASSERT_EQ(out.features.size(), kEveryKindGeometries.size());   // the point list and free blocks give none
        // The arrays run parallel to kEveryKindGeometries. They pass over "pl", "k1" and "u1", the
        // strings of the point list.
        const char* const names[] = {"p", "line", "multi", "poly", "mpoly"};
        const char* const keys[] = {"k0", "k2", "k3", "k4", "k5"};
        const char* const urls[] = {"u0", "u2", "", "u4", "u5"};
        for (std::size_t i = 0; i < out.features.size(); ++i) {
            EXPECT_EQ(out.features[i].geometry, kEveryKindGeometries[i]);
            EXPECT_EQ(Field(out.features[i], "Name"), names[i]);
            EXPECT_EQ(Field(out.features[i], "Key"), keys[i]);
            // The fixture writes a URL only from version 2 on. Converted version-1 objects are
            // therefore expected to hold an empty string, which Field tells apart from a null.
            EXPECT_EQ(Field(out.features[i], "Url"), c.major >= 2 ? urls[i] : "");
        }
        EXPECT_EQ(GetSdfVersion(FdoStringUtility::Utf8ToUtf16(destination).c_str()), 3);
        double b[4] = {};
        ASSERT_EQ(GetSdfBounds(FdoStringUtility::Utf8ToUtf16(destination).c_str(), b[0], b[1], b[2], b[3]), 1);
        // The bounds come from different objects: x 0 and x 20 from the line string, y -2.25 from
        // the point and y 9 from the multipolygon. The skipped point list lies inside them and has
        // no influence.
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], -2.25);
        EXPECT_EQ(b[2], 20);
        EXPECT_EQ(b[3], 9);
    }
}

TEST(SdfConversion, IndependentReaderSeesTheSameFeatures)
{
    if (!HasTool("ogrinfo"))
        GTEST_SKIP() << "ogrinfo is not installed";
    SdfTestFolder folder;
    const std::string source = folder.path("all.sdf"), destination = folder.path("out.sdf");
    SdfEveryKindFixture(2, 64).save(source);
    ConvertSdfToSdf(source.c_str(), destination.c_str(), nullptr, false, false);

    // Error output is folded into the listing, so the failure messages below also show why the
    // tool failed.
    const std::string listing = RunCommand("ogrinfo -ro -al -q '" + destination + "' 2>&1");
    std::vector<std::string> geometries;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        const std::string text = line.substr(start);
        // A line counts as a geometry when its trimmed text starts with one of these words;
        // "MULTI" covers the multi-part kinds. Since the results are compared as a vector, order
        // and number matter as well.
        for (const char* kind : {"POINT", "LINESTRING", "POLYGON", "MULTI"})
            if (text.rfind(kind, 0) == 0) {
                geometries.push_back(text);
                break;
            }
    }
    EXPECT_EQ(geometries, kEveryKindGeometries) << listing;
    for (const char* value : {"= line", "= u4", "= k5", "= mpoly"})
        EXPECT_NE(listing.find(value), std::string::npos) << value << "\n" << listing;
}

// Converts sources with different kinds of objects, then tries to insert one geometry of each kind
// into the resulting class. What the class refuses shows the geometry types it was created with.
TEST(SdfConversion, GeometryMaskFollowsTheKindsPresent)
{
    struct Case { const char* what; std::function<void(SdfFixtureWriter&)> objects; std::vector<bool> accepts; };
    // accepts: a point, a line string, a polygon
    const Case cases[] = {
        {"points only", [](SdfFixtureWriter& w) { w.point({"a", "1", ""}, 1, 1); }, {true, false, false}},
        {"polylines and polygons",
         [](SdfFixtureWriter& w) {
             w.multiPart(SdfFixtureWriter::PolyPolyline, {"a", "1", ""}, {{{0, 0}, {1, 1}}});
             w.counted(SdfFixtureWriter::Polygon, {"b", "2", ""}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
         },
         {false, true, true}},
        {"no objects, a point list and a free block",
         [](SdfFixtureWriter& w) {
             // The writer sets the point flag in the info record for a point list too, yet points
             // must be refused afterwards. The expected mask thus reflects the objects that were
             // converted and not the flags the source declares.
             w.counted(SdfFixtureWriter::PointList, {"a", "1", ""}, {{0, 0}});
             w.freeBlock(0, 20);
         },
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdfTestFolder folder;
        SdfFixtureWriter w(2, 32);
        w.header();
        c.objects(w);
        w.finish();
        w.save(folder.path("mask.sdf"));
        ConvertSdfToSdf(folder.path("mask.sdf").c_str(), folder.path("out.sdf").c_str(), nullptr, false, false);
        const std::string out = folder.path("out.sdf");
        EXPECT_EQ(Accepts(out, u"mask", "POINT (0 0)"), c.accepts[0]);
        EXPECT_EQ(Accepts(out, u"mask", "LINESTRING (0 0,1 1)"), c.accepts[1]);
        EXPECT_EQ(Accepts(out, u"mask", "POLYGON ((0 0,1 0,1 1,0 0))"), c.accepts[2]);
    }
}

// With the key as identity, the first object of a key keeps its place and strings. Without
// merging, later objects with key K are dropped. With merging, the points at 1 1, 2 2 and 3 3
// become one multipoint under "first", while the line with key K is still dropped.
TEST(SdfConversion, DuplicateKeysAreDroppedOrMergedOnlyWhenTheKeyIsTheIdentity)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.header();
    w.point({"first", "K", "u1"}, 1, 1);
    w.point({"other", "L", ""}, 5, 5);
    w.point({"second", "K", "u2"}, 2, 2);
    w.counted(SdfFixtureWriter::Polyline, {"line", "K", ""}, {{0, 0}, {1, 1}});   // does not merge with points
    w.point({"third", "K", "u3"}, 3, 3);
    w.finish();
    const std::string source = folder.path("dups.sdf");
    w.save(source);

    struct Case {
        bool useKey, merge;
        std::vector<std::string> names;
        std::vector<std::string> geometries;
    };
    const Case cases[] = {
        {true, false, {"first", "other"}, {"POINT (1 1)", "POINT (5 5)"}},
        {true, true, {"first", "other"}, {"MULTIPOINT ((1 1),(2 2),(3 3))", "POINT (5 5)"}},
        // Without the key as identity nothing is a duplicate: every object is kept as it is.
        {false, true,
         {"first", "other", "second", "line", "third"},
         {"POINT (1 1)", "POINT (5 5)", "POINT (2 2)", "LINESTRING (0 0,1 1)", "POINT (3 3)"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "useKey " << c.useKey << " merge " << c.merge);
        // Each case needs a destination of its own, since converting onto an existing file is an
        // error.
        const std::string destination = folder.path("out" + std::to_string(i++) + ".sdf");
        ConvertSdfToSdf(source.c_str(), destination.c_str(), nullptr, c.useKey, c.merge);
        const Converted out = ReadConverted(destination, u"dups");
        std::vector<std::string> names, geometries;
        for (const auto& f : out.features) {
            names.push_back(Field(f, "Name"));
            geometries.push_back(f.geometry);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(geometries, c.geometries);
        if (c.useKey) {
            EXPECT_EQ(Field(out.features[0], "Url"), "u1");   // the stored values stay
        }
    }
}

TEST(SdfConversion, ClassNameComesFromTheFileNameMadeValid)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.header();
    w.point({"a", "1", ""}, 1, 1);
    w.finish();
    const std::string source = folder.path("a.b{1}.sdf");
    w.save(source);
    ConvertSdfToSdf(source.c_str(), folder.path("out.sdf").c_str(), nullptr, false, false);
    EXPECT_EQ(ReadConverted(folder.path("out.sdf"), u"a_b_1_").features.size(), 1u);

    std::u16string name = u"x:y.z^{w}";
    // The result tells whether the name was changed. Each of the five characters : . ^ { } becomes
    // one underscore, so "z^{w" turns into "z__w", and a second call finds nothing left to
    // replace.
    EXPECT_TRUE(FixInvalidFdoClassName(name));
    EXPECT_EQ(name, u"x_y_z__w_");
    EXPECT_FALSE(FixInvalidFdoClassName(name));
}

TEST(SdfConversion, SpatialContextPrefersTheSourceSystemThenTheUsersThenArbitraryXY)
{
    QzCoordinateSystemFactory library;
    const std::u16string utm = library.ConvertCoordinateSystemCodeToWkt(u"UTM84-32N");
    const std::u16string ll84 = library.ConvertCoordinateSystemCodeToWkt(u"LL84");
    // An absent wkt is passed to the conversion as a null pointer, which differs from text that is
    // present but cannot be used.
    struct Case { const char* what; bool sourceSystem; std::optional<std::u16string> wkt; const char* name; };
    const Case cases[] = {
        {"source system wins", true, utm, "LL84"},
        {"user's system", false, utm, "UTM84-32N"},
        {"rejected user text", false, std::u16string(u"GEOGCS[nonsense"), "Non-Earth (Meter)"},
        {"no system at all", false, std::nullopt, "Non-Earth (Meter)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdfTestFolder folder;
        SdfFixtureWriter w(2, 32);
        // The header is put together by hand because the coordinate system record has to come
        // before the end-of-header record that header() would add at once. Unlike header(), this
        // writes no major version or precision record.
        w.info();
        if (c.sourceSystem) {
            w.record(SdfFixtureWriter::MinorVersion, w.body().u16(1));
            w.coordinateSystem("LL84", "WGS84");
        }
        w.endOfHeader();
        w.point({"a", "1", ""}, 1, 1);
        w.finish();
        w.save(folder.path("cs.sdf"));
        ConvertSdfToSdf(folder.path("cs.sdf").c_str(), folder.path("out.sdf").c_str(),
                        c.wkt ? c.wkt->c_str() : nullptr, false, false);
        const Converted out = ReadConverted(folder.path("out.sdf"), u"cs");
        EXPECT_EQ(out.contextName, c.name);
        // The name is a char pointer, so it is wrapped in a string to compare the text and not the
        // addresses. For the other cases only the context's name is checked.
        if (std::string(c.name) == "LL84") {
            EXPECT_EQ(out.contextWkt, ll84);
        }
    }
}

TEST(SdfConversion, UnreadableSourcesFailWithAMessageNamingTheFile)
{
    SdfTestFolder folder;
    const std::string destination = folder.path("out.sdf");
    // destinationMade tells whether the failure is expected after the destination was created,
    // which is so only for damage found while objects are being converted.
    struct Case { const char* what; std::function<void(const std::string&)> make; bool destinationMade; };
    const Case cases[] = {
        {"missing source", [](const std::string&) {}, false},
        {"text file",
         [](const std::string& p) { std::ofstream(p) << "this is not an SDF file at all\n"; }, false},
        {"truncated in the data",
         [](const std::string& p) {
             SdfFixtureWriter w = SdfEveryKindFixture(2, 32);
             // The fixture ends with a 200-byte free block and a 2-byte end record, so the cut
             // takes the end record and 28 bytes of the block. Every object is still whole, yet
             // the conversion must fail before it creates a destination.
             w.truncate(w.bytes().size() - 30);
             w.save(p);
         },
         false},
        {"an object whose count exceeds its record",
         [](const std::string& p) {
             SdfFixtureWriter w(2, 32);
             w.header();
             w.point({"good", "1", ""}, 1, 1);
             SdfBody b = w.body();
             // Claims 500 points but supplies one pair. The record's own length is true, 18 bytes,
             // so only the count inside the body is wrong. The explicit zero byte pads the 7 bytes
             // of strings to an even size, as objectStart would.
             b.str("bad").str("2").str("").u8(0).u16(500).pairs({{1, 1}});
             w.record(SdfFixtureWriter::Polyline, b);
             w.finish();
             w.save(p);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = folder.path("src.sdf");
        // Leftovers of the previous case must go: an old source would hide a missing one, and an
        // old destination would cause a different failure.
        std::filesystem::remove(source);
        std::filesystem::remove(destination);
        c.make(source);
        try {
            ConvertSdfToSdf(source.c_str(), destination.c_str(), nullptr, false, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Faults of the source arrive as std::runtime_error, unlike the FdoException pointer
            // that an existing destination raises.
            EXPECT_NE(std::string(e.what()).find(source), std::string::npos) << e.what();
        }
        EXPECT_EQ(std::filesystem::exists(destination), c.destinationMade);
        if (c.destinationMade) {
            // The features before the damaged object stay.
            const Converted out = ReadConverted(destination, u"src");
            ASSERT_EQ(out.features.size(), 1u);
            EXPECT_EQ(Field(out.features[0], "Name"), "good");
        }
    }
}

// A source without objects still converts, to an empty class with the arbitrary XY context.
// Converting it again to the same place must then fail because the file exists.
TEST(SdfConversion, AnExistingDestinationRaisesFdosError)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.header();
    w.finish();
    w.save(folder.path("empty.sdf"));
    ConvertSdfToSdf(folder.path("empty.sdf").c_str(), folder.path("out.sdf").c_str(), nullptr, false, false);
    const Converted out = ReadConverted(folder.path("out.sdf"), u"empty");
    EXPECT_TRUE(out.features.empty());
    EXPECT_EQ(out.contextName, "Non-Earth (Meter)");
    try {
        ConvertSdfToSdf(folder.path("empty.sdf").c_str(), folder.path("out.sdf").c_str(), nullptr, false, false);
        ADD_FAILURE() << "no exception";
    } catch (FdoException* e) {
        // FDO's exception reaches the caller unwrapped. Its message is examined before Release
        // gives the exception up.
        EXPECT_NE(std::u16string(e->GetExceptionMessage()).find(u"exists"), std::u16string::npos);
        e->Release();
    }
}
