// Merging the geometry of a duplicate object into the feature stored under its key.
#include <gtest/gtest.h>

#include "SdfTestFiles.h"
#include "SdfTestStore.h"
#include "converter/FeatureGeometryMerge.h"
#include "converter/SdfConversion.h"

namespace {

// Runs MergeFeatureGeometry against a real SDF store and checks what is stored afterwards. Each
// test inserts features, merges further geometry under a key and reads the whole class back as a
// map from key to geometry text. Features under other keys sit beside the target, so a filter that
// selects too much shows up as a changed neighbour.
const std::u16string kClass = u"objects";

class MergeStore {
public:
    MergeStore()
    {
        FdoPtr<FdoFeatureSchema> schema = CreateSdfSchema(7, kClass.c_str(), true);
        connection = CreateTestStore(folder.path("merge.sdf"), schema);
    }
    // Runs before the members are destroyed, so the file is closed while its folder still exists.
    ~MergeStore() { connection->Close(); }

    void Merge(const std::string& key, const std::string& wkt)
    {
        FdoPtr<FdoByteArray> fgf = FgfFromText(wkt);
        MergeFeatureGeometry(connection, kClass.c_str(), key.c_str(), fgf);
    }
    std::map<std::string, std::string> GeometryByKey()
    {
        std::map<std::string, std::string> out;
        // The key is dereferenced, so every feature needs one, and features with equal keys would
        // collapse into one entry. The tests therefore insert distinct keys.
        for (const auto& f : ReadFeatures(connection, kClass, {u"Key", u"Name"}, u"Data"))
            out[*f.strings.at("Key")] = f.geometry;
        return out;
    }

    // Must stay declared before the connection: the constructor needs the folder's path to create
    // the store, and members are destroyed in reverse order.
    SdfTestFolder folder;
    FdoPtr<FdoIConnection> connection;
};

}  // namespace

TEST(FeatureGeometryMerge, KindsMergeIntoTheirMultiFormStoredPartsFirst)
{
    struct Case { const char* stored; std::vector<const char*> added; const char* result; };
    // Like kinds are joined, stored parts first, and holes stay with their polygon. Unlike kinds,
    // such as a point added to a polygon, leave the stored geometry as it was.
    const Case cases[] = {
        {"POINT (1 2)", {"POINT (3 4)"}, "MULTIPOINT ((1 2),(3 4))"},
        {"MULTILINESTRING ((0 0,1 1),(2 2,3 3))", {"LINESTRING (4 4,5 5)"},
         "MULTILINESTRING ((0 0,1 1),(2 2,3 3),(4 4,5 5))"},
        {"POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))", {"POLYGON ((20 20,30 20,30 30,20 20))"},
         "MULTIPOLYGON (((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1)),((20 20,30 20,30 30,20 20)))"},
        {"POLYGON ((0 0,10 0,10 10,0 0))", {"POINT (5 5)"}, "POLYGON ((0 0,10 0,10 10,0 0))"},
        {"LINESTRING (0 0,1 1)", {"MULTIPOINT ((1 1),(2 2))"}, "LINESTRING (0 0,1 1)"},
        {"POINT (1 1)", {"POINT (2 2)", "MULTIPOINT ((3 3),(4 4))"}, "MULTIPOINT ((1 1),(2 2),(3 3),(4 4))"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", {"POLYGON ((5 5,6 5,6 6,5 5))", "POLYGON ((7 7,8 7,8 8,7 7))"},
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)),((7 7,8 7,8 8,7 7)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MergeStore store;
        InsertSdfFeature(store.connection, kClass, "n", "K", "u", c.stored);
        InsertSdfFeature(store.connection, kClass, "other", "L", "u", "POINT (9 9)");
        for (const char* added : c.added)
            store.Merge("K", added);
        const auto geometries = store.GeometryByKey();
        EXPECT_EQ(geometries.at("K"), c.result);
        EXPECT_EQ(geometries.at("L"), "POINT (9 9)");
    }
}

TEST(FeatureGeometryMerge, KeysWithQuotesSelectExactlyTheirFeature)
{
    EXPECT_EQ(SetFilterForKey("O'Brien"), u"Key = 'O''Brien'");
    MergeStore store;
    // "O" and "Brien'" are the pieces left if the quote in O'Brien ended the literal, and the last
    // key would match every feature if it were read as part of the filter.
    for (const char* key : {"O'Brien", "O", "Brien'", "' OR 1=1 --"})
        InsertSdfFeature(store.connection, kClass, "n", key, "", "POINT (0 0)");
    store.Merge("O'Brien", "POINT (1 1)");
    store.Merge("' OR 1=1 --", "POINT (2 2)");
    store.Merge("absent", "POINT (3 3)");   // no stored feature: nothing changes
    const auto geometries = store.GeometryByKey();
    // Still four features: merging under an absent key must not insert one.
    ASSERT_EQ(geometries.size(), 4u);
    EXPECT_EQ(geometries.at("O'Brien"), "MULTIPOINT ((0 0),(1 1))");
    EXPECT_EQ(geometries.at("' OR 1=1 --"), "MULTIPOINT ((0 0),(2 2))");
    EXPECT_EQ(geometries.at("O"), "POINT (0 0)");
    EXPECT_EQ(geometries.at("Brien'"), "POINT (0 0)");
}
