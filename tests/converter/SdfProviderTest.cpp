// The SDF provider stand-in over SQLite: a scripted session that persists,
// refusals of foreign files, schema and value checks, and FGF that outside
// readers decode.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "SdfTestFiles.h"
#include "SdfTestStore.h"
#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoFgfGeometryFactory.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

std::u16string U16(const std::string& s) { return FdoStringUtility::Utf8ToUtf16(s); }
std::string U8(const FdoString* s) { return FdoStringUtility::Utf16ToUtf8(s); }

// The message of the FdoException that body throws, or "" when none.
template <class Body>
std::string FdoFailure(Body body, bool* command = nullptr)
{
    // When nothing is thrown, the flag behind command is left as it was, so callers set it to
    // false first. When an FdoException is caught, it tells whether that was an
    // FdoCommandException.
    try {
        body();
    } catch (FdoException* e) {
        std::string message = U8(e->GetExceptionMessage());
        if (command)
            *command = dynamic_cast<FdoCommandException*>(e) != nullptr;
        e->Release();
        // An empty message is replaced, so that "" as a result can only mean that nothing was
        // thrown.
        return message.empty() ? "(empty)" : message;
    }
    return "";
}

// Returns a connection that is not open yet and whose reference belongs to the caller, who should
// put it straight into an FdoPtr.
FdoIConnection* NewConnection()
{
    FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
    return manager->CreateConnection(u"OSGeo.SDF");
}

// The command that creates a file runs on a connection that is never opened. Tests open the new
// file afterwards with Open.
void CreateDataStore(const std::string& path)
{
    FdoPtr<FdoIConnection> connection = NewConnection();
    FdoPtr<FdoICreateDataStore> create =
        static_cast<FdoICreateDataStore*>(connection->CreateCommand(FdoCommandType_CreateDataStore));
    FdoPtr<FdoIDataStorePropertyDictionary> properties = create->GetDataStoreProperties();
    properties->SetProperty(u"File", U16(path).c_str());
    create->Execute();
}

// Hands its reference to the caller through Detach. Until then the FdoPtr owns the connection, so
// it is released if opening throws.
FdoIConnection* Open(const std::string& path)
{
    FdoPtr<FdoIConnection> connection = NewConnection();
    connection->SetConnectionString((u"File=" + U16(path)).c_str());
    connection->Open();
    return connection.Detach();
}

void AddSpatialContext(FdoIConnection* connection, const FdoString* name, const FdoString* wkt)
{
    FdoPtr<FdoICreateSpatialContext> create =
        static_cast<FdoICreateSpatialContext*>(connection->CreateCommand(FdoCommandType_CreateSpatialContext));
    create->SetName(name);
    create->SetDescription(u"test context");
    create->SetCoordinateSystemWkt(wkt);
    create->Execute();
}

// Class "Parcels": geometry "Geom" (points, curves, surfaces), identity
// "Key" (a string), "Name" (string, 40), "Area" (double), "Count" (Int32),
// "Flag" (boolean).
FdoFeatureSchema* ParcelSchema(const FdoString* className = u"Parcels")
{
    FdoPtr<FdoFeatureSchema> schema = FdoFeatureSchema::Create(u"TestSchema", u"schema for tests");
    FdoPtr<FdoFeatureClass> cls = FdoFeatureClass::Create(className, u"");
    FdoPtr<FdoPropertyDefinitionCollection> props = cls->GetProperties();
    FdoPtr<FdoGeometricPropertyDefinition> geom = FdoGeometricPropertyDefinition::Create(u"Geom", u"geometry");
    // Multi-part geometries fall under the same three flags: the multipoint, multi line string and
    // multipolygon of kParcels are all stored in this class.
    geom->SetGeometryTypes(FdoGeometricType_Point | FdoGeometricType_Curve | FdoGeometricType_Surface);
    props->Add(geom);
    cls->SetGeometryProperty(geom);
    FdoPtr<FdoDataPropertyDefinition> key = FdoDataPropertyDefinition::Create(u"Key", u"");
    key->SetDataType(FdoDataType_String);
    key->SetLength(100);
    props->Add(key);
    // The identity collection receives the same definition object that was added to the
    // properties, so Key is one property in two lists.
    FdoPtr<FdoDataPropertyDefinitionCollection> identity = cls->GetIdentityProperties();
    identity->Add(key);
    // No data type is set here, so the property keeps the default, a string. The limit of 40
    // matters to the test that tries a name of 41 characters.
    FdoPtr<FdoDataPropertyDefinition> name = FdoDataPropertyDefinition::Create(u"Name", u"");
    name->SetLength(40);
    props->Add(name);
    FdoPtr<FdoDataPropertyDefinition> area = FdoDataPropertyDefinition::Create(u"Area", u"");
    area->SetDataType(FdoDataType_Double);
    props->Add(area);
    FdoPtr<FdoDataPropertyDefinition> count = FdoDataPropertyDefinition::Create(u"Count", u"");
    count->SetDataType(FdoDataType_Int32);
    props->Add(count);
    FdoPtr<FdoDataPropertyDefinition> flag = FdoDataPropertyDefinition::Create(u"Flag", u"");
    flag->SetDataType(FdoDataType_Boolean);
    props->Add(flag);
    FdoPtr<FdoClassCollection> classes = schema->GetClasses();
    classes->Add(cls);
    return schema.Detach();
}

// Borrows the schema, so the caller keeps its own reference and has to release it. Errors surface
// from Execute as exceptions.
void ApplySchema(FdoIConnection* connection, FdoFeatureSchema* schema)
{
    FdoPtr<FdoIApplySchema> apply = static_cast<FdoIApplySchema*>(connection->CreateCommand(FdoCommandType_ApplySchema));
    apply->SetFeatureSchema(schema);
    apply->Execute();
}

// One feature in plain values, used both as input for Insert and as the result of SelectParcels. A
// missing name stands for a null, which differs from an empty string. The defaults let a test
// leave out the values it does not care about.
struct Parcel {
    std::string key;
    std::optional<std::string> name;
    std::string wkt;
    double area = 0;
    int count = 0;
    bool flag = false;
};

// Stores one parcel and checks the reader that the insert returns: exactly one row, carrying the
// key. A failed ASSERT leaves only this helper, so the calling test goes on. An FDO exception
// passes through to the caller, which tests of refusals rely on.
void Insert(FdoIConnection* connection, const Parcel& p)
{
    FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
    insert->SetFeatureClassName(u"Parcels");
    FdoPtr<FdoPropertyValueCollection> values = insert->GetPropertyValues();
    FdoPtr<FdoByteArray> fgf = FgfFromText(p.wkt);
    // Each Create returns a reference of its own. The temporary FdoPtr objects drop these at the
    // end of the statement, when the containing objects hold theirs.
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Geom", FdoPtr<FdoGeometryValue>(FdoGeometryValue::Create(fgf)))));
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Key", FdoPtr<FdoStringValue>(FdoStringValue::Create(U16(p.key).c_str())))));
    // A string value made without text is null until SetString is called. This is how a missing
    // name gets stored as null while "" is stored as an empty string.
    FdoPtr<FdoStringValue> name = FdoStringValue::Create();
    if (p.name)
        name->SetString(U16(*p.name));
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Name", name)));
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Area", FdoPtr<FdoDoubleValue>(FdoDoubleValue::Create(p.area)))));
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Count", FdoPtr<FdoInt32Value>(FdoInt32Value::Create(p.count)))));
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Flag", FdoPtr<FdoBooleanValue>(FdoBooleanValue::Create(p.flag)))));
    FdoPtr<FdoIFeatureReader> reader = insert->Execute();
    ASSERT_TRUE(reader->ReadNext());
    EXPECT_EQ(U8(reader->GetString(u"Key")), p.key);
    EXPECT_FALSE(reader->ReadNext());
}

// An empty filter selects all parcels. Geometries come back as the text DescribeFgf makes, which
// is the same form kParcels is written in, so both sides can be compared directly.
std::vector<Parcel> SelectParcels(FdoIConnection* connection, const std::u16string& filter)
{
    FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
    select->SetFeatureClassName(u"Parcels");
    select->SetFilter(filter.c_str());
    FdoPtr<FdoIFeatureReader> reader = select->Execute();
    std::vector<Parcel> parcels;
    while (reader->ReadNext()) {
        Parcel p;
        p.key = U8(reader->GetString(u"Key"));
        // Null is tested before reading, so that p.name stays without a value for a null and does
        // not become an empty string.
        if (!reader->IsNull(u"Name"))
            p.name = U8(reader->GetString(u"Name"));
        FdoPtr<FdoByteArray> fgf = reader->GetGeometry(u"Geom");
        p.wkt = DescribeFgf(fgf);
        p.area = reader->GetDouble(u"Area");
        p.count = reader->GetInt32(u"Count");
        p.flag = reader->GetBoolean(u"Flag");
        parcels.push_back(p);
    }
    return parcels;
}

// hasExtent is false when the reader returns no extent at all, which the provider does as long as
// no geometry is stored.
struct ContextSeen {
    std::string name, wkt;
    bool hasExtent = false;
    std::string extent;
};

std::vector<ContextSeen> SpatialContexts(FdoIConnection* connection)
{
    FdoPtr<FdoIGetSpatialContexts> get =
        static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
    FdoPtr<FdoISpatialContextReader> reader = get->Execute();
    std::vector<ContextSeen> seen;
    while (reader->ReadNext()) {
        ContextSeen c;
        c.name = U8(reader->GetName());
        c.wkt = U8(reader->GetCoordinateSystemWkt());
        FdoPtr<FdoByteArray> extent = reader->GetExtent();
        c.hasExtent = extent != nullptr;
        if (extent)
            c.extent = DescribeFgf(extent);
        seen.push_back(c);
    }
    return seen;
}

// Covers the six geometry kinds and the awkward values: a key with a quote, an empty name, a null
// name and a polygon with a hole. Tests use some rows by index and rely on the order and on
// distinct keys. Together the geometries span x -5 to 41 and y -3 to 41, and the expected extents
// below follow from that.
const std::vector<Parcel> kParcels = {
    {"a", std::string("first"), "POINT (1 2)", 1.5, 1, true},
    {"O'Brien", std::string(""), "LINESTRING (0 0,10 5,20 -3)", 2.5, 2, false},
    {"c", std::nullopt, "POLYGON ((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))", 16, 3, true},
    {"d", std::string("multi"), "MULTIPOLYGON (((30 30,31 30,31 31,30 30)),((40 40,41 40,41 41,40 40)))", 1, 4, false},
    {"e", std::string("mp"), "MULTIPOINT ((-5 7),(6 8))", 0, 5, true},
    {"f", std::string("ml"), "MULTILINESTRING ((0 0,1 1),(2 2,3 3))", 0, 6, false},
};

// Carries no AUTHORITY clause, so the provider has to give it a number of its own; the names test
// expects 1000000.
const char* const kWkt = "LOCAL_CS[\"Non-Earth (Meter)\",LOCAL_DATUM[\"Local Datum\",0],UNIT[\"Meter\", 1]]";

class SdfProvider : public ::testing::Test {
protected:
    // The folder has to be declared before file, because members are initialized in order of
    // declaration and file takes its path from the folder.
    SdfTestFolder folder;
    std::string file = folder.path("parcels.sdf");
};

}  // namespace

TEST_F(SdfProvider, ScriptedSessionPersistsAndReadsBackAfterReopening)
{
    CreateDataStore(file);
    {
        // The inner scope ends this connection, so what the second one reads must have come from
        // the file.
        FdoPtr<FdoIConnection> connection = Open(file);
        AddSpatialContext(connection, u"Local", U16(kWkt).c_str());
        FdoPtr<FdoFeatureSchema> schema = ParcelSchema();
        ApplySchema(connection, schema);
        Insert(connection, kParcels[0]);
        Insert(connection, kParcels[1]);
        // A duplicate identity fails alone; the next insert on the same connection works.
        bool command = false;
        // Key "a" already belongs to kParcels[0]. The point at 100 100 lies far outside the
        // others, so it would show in the extent if any part of the failed insert were kept.
        EXPECT_NE(FdoFailure([&] { Insert(connection, {"a", std::string("again"), "POINT (100 100)"}); }, &command), "");
        EXPECT_TRUE(command);
        for (size_t i = 2; i < kParcels.size(); ++i)
            Insert(connection, kParcels[i]);
        connection->Close();
    }
    FdoPtr<FdoIConnection> connection = Open(file);
    std::vector<Parcel> all = SelectParcels(connection, u"");
    ASSERT_EQ(all.size(), kParcels.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(kParcels[i].key);
        EXPECT_EQ(all[i].key, kParcels[i].key);
        EXPECT_EQ(all[i].name, kParcels[i].name);  // null and empty stay apart
        EXPECT_EQ(all[i].wkt, kParcels[i].wkt);
        EXPECT_EQ(all[i].area, kParcels[i].area);
        EXPECT_EQ(all[i].count, kParcels[i].count);
        EXPECT_EQ(all[i].flag, kParcels[i].flag);
    }
    // The extent covers every stored geometry (the failed duplicate at 100 100 is not in it).
    std::vector<ContextSeen> contexts = SpatialContexts(connection);
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0].name, "Local");
    EXPECT_EQ(contexts[0].wkt, kWkt);
    // The limits come from different parcels: x -5 from the multipoint, y -3 from the line string,
    // and both 41s from the multipolygon.
    EXPECT_EQ(contexts[0].extent, "POLYGON ((-5 -3,41 -3,41 41,-5 41,-5 -3))");

    // Update on a quoted key changes that feature only and widens the extent.
    FdoPtr<FdoIUpdate> update = static_cast<FdoIUpdate*>(connection->CreateCommand(FdoCommandType_Update));
    update->SetFeatureClassName(u"Parcels");
    // Two quotes inside the literal stand for one, so this matches the key O'Brien.
    update->SetFilter(u"Key = 'O''Brien'");
    FdoPtr<FdoPropertyValueCollection> values = update->GetPropertyValues();
    FdoPtr<FdoByteArray> fgf = FgfFromText("LINESTRING (0 0,50 60)");
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Geom", FdoPtr<FdoGeometryValue>(FdoGeometryValue::Create(fgf)))));
    // Execute returns the number of features changed.
    EXPECT_EQ(update->Execute(), 1);
    connection->Close();

    // Opening the file once more makes the checks below read the saved update and not the state of
    // the old connection.
    connection = Open(file);
    std::vector<Parcel> quoted = SelectParcels(connection, u"Key = 'O''Brien'");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].wkt, "LINESTRING (0 0,50 60)");
    EXPECT_EQ(SelectParcels(connection, u"Key = 'a'")[0].wkt, "POINT (1 2)");
    // The updated line no longer reaches y -3 and no other parcel does, yet -3 stays in the
    // extent. An update widens the stored extent to 50 and 60 but does not shrink it.
    EXPECT_EQ(SpatialContexts(connection)[0].extent, "POLYGON ((-5 -3,50 -3,50 60,-5 60,-5 -3))");
}

TEST_F(SdfProvider, FilterValuesAreComparedWholeNeverAsSql)
{
    CreateDataStore(file);
    FdoPtr<FdoIConnection> connection = Open(file);
    ApplySchema(connection, FdoPtr<FdoFeatureSchema>(ParcelSchema()));
    for (const Parcel& p : kParcels)
        Insert(connection, p);
    // With its doubled quotes this is a single literal, x' OR '1'='1, and no parcel has that key.
    // Were the text pasted into SQL unescaped, the condition would hold for every row.
    EXPECT_TRUE(SelectParcels(connection, u"Key = 'x'' OR ''1''=''1'").empty());
    // "O" is only the beginning of O'Brien, so a comparison that stopped at the quote would find a
    // row here.
    EXPECT_TRUE(SelectParcels(connection, u"Key = 'O'").empty());
    EXPECT_EQ(SelectParcels(connection, u"Count = 3").size(), 1u);
    EXPECT_EQ(SelectParcels(connection, u"\"Key\" = 'e'").size(), 1u);
    // Outside the accepted form are text after the value, a literal without its closing quote, an
    // operator other than =, an unknown property, a comparison with a geometry, and a bare word as
    // value. Each must raise a command exception.
    for (const char16_t* bad : {u"Key = 'a' OR 1=1", u"Key = 'a", u"Key LIKE 'a'", u"Nope = 'a'", u"Geom = 'a'",
                                u"Key = a; DROP TABLE sdf_marker"}) {
        SCOPED_TRACE(U8(bad));
        bool command = false;
        EXPECT_NE(FdoFailure([&] { SelectParcels(connection, bad); }, &command), "");
        EXPECT_TRUE(command);
    }
    // The connection still works after the refusals, and all parcels are in place.
    EXPECT_EQ(SelectParcels(connection, u"").size(), kParcels.size());
}

TEST_F(SdfProvider, RefusesFilesThatAreNotItsOwnAndPathsItCannotUse)
{
    // A valid SQLite database that the provider did not create. Opening it must fail although
    // SQLite itself can read it.
    const std::string foreign = folder.path("foreign.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string text = folder.path("notes.txt");
    std::ofstream(text) << "just some text that is long enough to look like a file header\n";
    CreateDataStore(file);

    EXPECT_NE(FdoFailure([&] { FdoPtr<FdoIConnection>(Open(foreign)); }), "");
    EXPECT_NE(FdoFailure([&] { FdoPtr<FdoIConnection>(Open(text)); }), "");
    EXPECT_NE(FdoFailure([&] { FdoPtr<FdoIConnection>(Open(folder.path("missing.sdf"))); }), "");
    EXPECT_NE(FdoFailure([&] { CreateDataStore(file); }), "") << "an existing file is never overwritten";
    EXPECT_NE(FdoFailure([&] { CreateDataStore(folder.path("no/such/dir/x.sdf")); }), "");
    EXPECT_NE(FdoFailure([&] {
        FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
        FdoPtr<FdoIConnection>(manager->CreateConnection(u"OSGeo.SHP"));
    }), "");
    // The connection string has no File entry, so there is no store to open.
    EXPECT_NE(FdoFailure([&] {
        FdoPtr<FdoIConnection> c = NewConnection();
        c->SetConnectionString(u"Path=/tmp/x.sdf");
        c->Open();
    }), "");
    // The foreign database is untouched by the refused open.
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Table t must still be the only entry in the schema. A refused open that had added tables of
    // its own would raise this count.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(SdfProvider, RefusedSchemasLeaveNothingBehind)
{
    CreateDataStore(file);
    FdoPtr<FdoIConnection> connection = Open(file);
    // The valid schema goes in first, which gives the "existing class" case something to collide
    // with.
    ApplySchema(connection, FdoPtr<FdoFeatureSchema>(ParcelSchema()));

    struct Case {
        const char* what;
        // Returns a new schema whose reference passes to the caller. The loop below takes it into
        // an FdoPtr.
        std::function<FdoFeatureSchema*()> make;
    };
    const std::vector<Case> cases = {
        {"existing class", [] { return ParcelSchema(); }},
        {"dot in name", [] { return ParcelSchema(u"a.b"); }},
        {"brace in name", [] { return ParcelSchema(u"a{1}"); }},
        {"colon in name", [] { return ParcelSchema(u"s:c"); }},
        {"auto-generated non-identity", [] {
             // The cases that add a property start from an unused, valid class name, so the added
             // property is the only reason left for a refusal.
             FdoFeatureSchema* s = ParcelSchema(u"Other");
             FdoPtr<FdoClassCollection> classes = s->GetClasses();
             FdoPtr<FdoFeatureClass> cls = classes->GetItem(0);
             FdoPtr<FdoPropertyDefinitionCollection> props = cls->GetProperties();
             FdoPtr<FdoDataPropertyDefinition> id = FdoDataPropertyDefinition::Create(u"Id", u"");
             id->SetDataType(FdoDataType_Int32);
             // The identity of the class is still Key, so Id is generated without being part of
             // the identity.
             id->SetIsAutoGenerated(true);
             props->Add(id);
             return s;
         }},
        {"duplicate property", [] {
             FdoFeatureSchema* s = ParcelSchema(u"Other");
             FdoPtr<FdoClassCollection> classes = s->GetClasses();
             FdoPtr<FdoFeatureClass> cls = classes->GetItem(0);
             FdoPtr<FdoPropertyDefinitionCollection> props = cls->GetProperties();
             // Building the schema runs outside FdoFailure, so adding the second "Name" must
             // succeed here and the refusal has to come from applying the schema.
             props->Add(FdoPtr<FdoDataPropertyDefinition>(FdoDataPropertyDefinition::Create(u"Name", u"")));
             return s;
         }},
        {"unsupported type", [] {
             FdoFeatureSchema* s = ParcelSchema(u"Other");
             FdoPtr<FdoClassCollection> classes = s->GetClasses();
             FdoPtr<FdoFeatureClass> cls = classes->GetItem(0);
             FdoPtr<FdoPropertyDefinitionCollection> props = cls->GetProperties();
             FdoPtr<FdoDataPropertyDefinition> p = FdoDataPropertyDefinition::Create(u"Blob", u"");
             p->SetDataType(FdoDataType_BLOB);
             props->Add(p);
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FdoPtr<FdoFeatureSchema> schema = c.make();
        bool command = false;
        EXPECT_NE(FdoFailure([&] { ApplySchema(connection, schema); }, &command), "");
        EXPECT_TRUE(command);
    }
    // The insert shows that the refusals damaged neither the connection nor the class applied
    // first.
    Insert(connection, kParcels[0]);
    connection->Close();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // Reads the file directly with SQLite. One class may be registered and one feature table may
    // exist, once the provider's own sdf_ tables and the two tables for outside readers are left
    // out. A refused schema that was half applied would raise one of the two numbers.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM sdf_classes), (SELECT count(*) FROM sqlite_master"
                                     " WHERE type = 'table' AND name NOT LIKE 'sdf_%' AND name NOT IN"
                                     " ('geometry_columns', 'spatial_ref_sys'))", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(SdfProvider, RefusedValuesFailTheirInsertOnly)
{
    CreateDataStore(file);
    FdoPtr<FdoIConnection> connection = Open(file);
    ApplySchema(connection, FdoPtr<FdoFeatureSchema>(ParcelSchema()));

    // Inserts a parcel with key "k" and one more property, the one under test. The value is
    // borrowed; its owner is the case list. Since each of these inserts must fail, the repeated
    // key cannot cause a conflict.
    auto insertWith = [&](const FdoString* property, FdoValueExpression* value) {
        FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
        insert->SetFeatureClassName(u"Parcels");
        FdoPtr<FdoPropertyValueCollection> values = insert->GetPropertyValues();
        values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"Key", FdoPtr<FdoStringValue>(FdoStringValue::Create(u"k")))));
        values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(property, value)));
        FdoPtr<FdoIFeatureReader>(insert->Execute());
    };
    const FdoByte garbage[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    const FdoByte hugeCount[] = {2, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
    struct Case {
        const char* what;
        const FdoString* property;
        // The FdoPtr takes over the reference that Create returns, so the values live as long as
        // the list of cases.
        FdoPtr<FdoValueExpression> value;
    };
    std::vector<Case> cases;
    cases.push_back({"unknown property", u"Nope", FdoStringValue::Create(u"x")});
    // The text is a number, but it is not converted: an Int32 property takes no string value.
    cases.push_back({"wrong type", u"Count", FdoStringValue::Create(u"3")});
    // 41 characters, one more than the length ParcelSchema gives to Name.
    cases.push_back({"too long", u"Name", FdoStringValue::Create(std::u16string(41, u'n').c_str())});
    cases.push_back({"truncated FGF", u"Geom", FdoGeometryValue::Create(FdoPtr<FdoByteArray>(FdoByteArray::Create(garbage, sizeof garbage)))});
    cases.push_back({"hostile count", u"Geom", FdoGeometryValue::Create(FdoPtr<FdoByteArray>(FdoByteArray::Create(hugeCount, sizeof hugeCount)))});
    cases.push_back({"data value for geometry", u"Geom", FdoInt32Value::Create(1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool command = false;
        EXPECT_NE(FdoFailure([&] { insertWith(c.property, c.value); }, &command), "");
        EXPECT_TRUE(command);
    }
    // A class that takes points only refuses a line.
    FdoPtr<FdoFeatureSchema> points = FdoFeatureSchema::Create(u"P", u"");
    FdoPtr<FdoFeatureClass> cls = FdoFeatureClass::Create(u"Points", u"");
    FdoPtr<FdoGeometricPropertyDefinition> geom = FdoGeometricPropertyDefinition::Create(u"G", u"");
    // This mask names points alone. It refuses the line below but accepts the multipoint, since
    // that counts as a point geometry.
    geom->SetGeometryTypes(FdoGeometricType_Point);
    FdoPtr<FdoPropertyDefinitionCollection>(cls->GetProperties())->Add(geom);
    FdoPtr<FdoClassCollection>(points->GetClasses())->Add(cls);
    ApplySchema(connection, points);
    auto insertGeometry = [&](const std::string& wkt) {
        FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
        insert->SetFeatureClassName(u"Points");
        FdoPtr<FdoPropertyValueCollection> values = insert->GetPropertyValues();
        FdoPtr<FdoByteArray> fgf = FgfFromText(wkt);
        values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"G", FdoPtr<FdoGeometryValue>(FdoGeometryValue::Create(fgf)))));
        FdoPtr<FdoIFeatureReader>(insert->Execute());
    };
    EXPECT_NE(FdoFailure([&] { insertGeometry("LINESTRING (0 0,1 1)"); }), "");
    EXPECT_EQ(FdoFailure([&] { insertGeometry("MULTIPOINT ((0 0),(1 1))"); }), "");

    // Nothing of the refused inserts was stored; the connection still works.
    Insert(connection, kParcels[0]);
    // A single parcel means that neither a refused insert nor a part of one was stored under key
    // "k".
    EXPECT_EQ(SelectParcels(connection, u"").size(), 1u);
}

TEST_F(SdfProvider, ReleasingAnOpenConnectionCommitsItsTransaction)
{
    CreateDataStore(file);
    {
        FdoPtr<FdoIConnection> connection = Open(file);
        AddSpatialContext(connection, u"", u"");
        // A context exists before any geometry does, and until then it reports no extent.
        EXPECT_FALSE(SpatialContexts(connection)[0].hasExtent) << "no geometry stored yet";
        ApplySchema(connection, FdoPtr<FdoFeatureSchema>(ParcelSchema()));
        Insert(connection, kParcels[2]);
    }  // released without Close
    FdoPtr<FdoIConnection> connection = Open(file);
    ASSERT_EQ(SelectParcels(connection, u"").size(), 1u);
    // Only the polygon kParcels[2] is stored, so its outer ring gives the extent and the hole has
    // no effect. That it reads back at all proves that the release saved the work.
    EXPECT_EQ(SpatialContexts(connection)[0].extent, "POLYGON ((0 0,4 0,4 4,0 4,0 0))");
    bool command = false;
    // The context with the empty name came from the earlier connection, so the name is checked
    // against what the file holds.
    EXPECT_NE(FdoFailure([&] { AddSpatialContext(connection, u"", u""); }, &command), "") << "names are unique";
    EXPECT_TRUE(command);
}

namespace {

// A class with a geometry, properties whose names SQLite takes for one
// ("Name" and "NAME"), one named like the key column, one with a quote, and a
// date; no auto-generated identity.
FdoFeatureSchema* AwkwardSchema(const FdoString* className)
{
    FdoPtr<FdoFeatureSchema> schema = FdoFeatureSchema::Create(u"Awkward", u"");
    FdoPtr<FdoFeatureClass> cls = FdoFeatureClass::Create(className, u"");
    FdoPtr<FdoPropertyDefinitionCollection> props = cls->GetProperties();
    FdoPtr<FdoGeometricPropertyDefinition> geom = FdoGeometricPropertyDefinition::Create(u"Geom", u"");
    // SetGeometryProperty is not called for this class, unlike in ParcelSchema. The test still
    // expects Geom to be registered as the geometry column.
    geom->SetGeometryTypes(FdoGeometricType_Point);
    props->Add(geom);
    // SQLite ignores case in column names, so "Name" and "NAME" would clash as columns. The quote
    // in the last name has to be escaped wherever the name enters SQL.
    for (const FdoString* name : {u"Name", u"NAME", u"fid", u"we\"ird"})
        props->Add(FdoPtr<FdoDataPropertyDefinition>(FdoDataPropertyDefinition::Create(name, u"")));
    FdoPtr<FdoDataPropertyDefinition> when = FdoDataPropertyDefinition::Create(u"When", u"");
    when->SetDataType(FdoDataType_DateTime);
    props->Add(when);
    FdoPtr<FdoClassCollection>(schema->GetClasses())->Add(cls);
    return schema.Detach();
}

// The final AUTHORITY clause names EPSG 4326, and the test expects that number as the srid.
const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]";

} // namespace

// Tables and columns carry the names of classes and properties, made distinct
// where SQLite would not tell them apart; geometry columns and coordinate
// systems are registered for outside readers.
TEST_F(SdfProvider, ClassesAndPropertiesKeepTheirNamesInTheDatabase)
{
    // Each name strains the mapping to tables in its own way: two differ only in case, one equals
    // a metadata table, one starts with the prefix SQLite reserves, one holds quotes and a
    // semicolon, and one has a letter outside ASCII.
    const std::vector<std::u16string> classes = {u"Roads", u"roads", u"geometry_columns", u"sqlite_stuff",
                                                 u"He said \"hi\"; DROP TABLE Roads", u"Stra\u00dfe"};
    CreateDataStore(file);
    {
        FdoPtr<FdoIConnection> connection = Open(file);
        AddSpatialContext(connection, u"World", U16(kWgs84).c_str());
        AddSpatialContext(connection, u"Local", U16(kWkt).c_str());
        // Has the same coordinate system as "World", so both must share one row of
        // spatial_ref_sys.
        AddSpatialContext(connection, u"Again", U16(kWgs84).c_str());
        for (const std::u16string& name : classes) {
            ApplySchema(connection, FdoPtr<FdoFeatureSchema>(AwkwardSchema(name.c_str())));
            FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
            insert->SetFeatureClassName(name.c_str());
            FdoPtr<FdoPropertyValueCollection> values = insert->GetPropertyValues();
            FdoPtr<FdoByteArray> fgf = FgfFromText("POINT (7 8)");
            values->Add(FdoPtr<FdoPropertyValue>(
                FdoPropertyValue::Create(u"Geom", FdoPtr<FdoGeometryValue>(FdoGeometryValue::Create(fgf)))));
            // Each property stores its own name as its value, so a mix-up of columns, above all of
            // Name and NAME, shows when the values are read back.
            for (const FdoString* property : {u"Name", u"NAME", u"fid", u"we\"ird"})
                values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(
                    property, FdoPtr<FdoStringValue>(FdoStringValue::Create(property)))));
            values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(
                u"When", FdoPtr<FdoDateTimeValue>(FdoDateTimeValue::Create(FdoDateTime(2024, 2, 29))))));
            FdoPtr<FdoIFeatureReader>(insert->Execute());
        }
        // A date that does not exist is refused.
        FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
        insert->SetFeatureClassName(u"Roads");
        // 2023 is no leap year, so February 29 does not exist in it, while the same day of 2024
        // was accepted above.
        FdoPtr<FdoPropertyValueCollection>(insert->GetPropertyValues())
            ->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(
                u"When", FdoPtr<FdoDateTimeValue>(FdoDateTimeValue::Create(FdoDateTime(2023, 2, 29))))));
        EXPECT_NE(FdoFailure([&] { FdoPtr<FdoIFeatureReader>(insert->Execute()); }), "");
        connection->Close();
    }
    // The class names stay as given and only the table names change: a taken name gets the suffix
    // _2, and the reserved prefix is avoided with a leading underscore. The key column is fid_2
    // throughout, because each class has a property called fid.
    EXPECT_EQ(SqliteRows(file, "SELECT name, table_name, key_column FROM sdf_classes ORDER BY id"),
              (std::vector<std::string>{"Roads|Roads|fid_2", "roads|roads_2|fid_2",
                                        "geometry_columns|geometry_columns_2|fid_2", "sqlite_stuff|_sqlite_stuff|fid_2",
                                        "He said \"hi\"; DROP TABLE Roads|He said \"hi\"; DROP TABLE Roads|fid_2",
                                        "Stra\u00dfe|Stra\u00dfe|fid_2"}));
    // The property that came second, NAME, is the one that receives a new column name. The
    // property fid keeps its name and the key column gives way.
    EXPECT_EQ(SqliteRows(file, "SELECT name, type FROM pragma_table_info('roads_2')"),
              (std::vector<std::string>{"fid_2|INTEGER", "Geom|BLOB", "Name|TEXT", "NAME_2|TEXT", "fid|TEXT",
                                        "we\"ird|TEXT", "When|DATE"}));
    EXPECT_EQ(SqliteRows(file, "SELECT \"NAME_2\", \"When\" FROM \"He said \"\"hi\"\"; DROP TABLE Roads\""),
              (std::vector<std::string>{"NAME|2024-02-29"}));
    EXPECT_EQ(SqliteRows(file, "SELECT f_table_name, f_geometry_column, srid, geometry_format FROM geometry_columns"
                               " WHERE f_table_name LIKE 'Stra%'"),
              (std::vector<std::string>{"Stra\u00dfe|Geom|4326|FGF"}));
    // Three contexts lead to two rows. The last column compares the stored text with kWgs84 and
    // gives 1 for a match; the local system has no authority and shows nulls.
    EXPECT_EQ(SqliteRows(file, "SELECT srid, auth_name, auth_srid, srtext = '" + std::string(kWgs84) +
                                   "' FROM spatial_ref_sys ORDER BY srid"),
              (std::vector<std::string>{"4326|EPSG|4326|1", "1000000|NULL|NULL|0"}));
    EXPECT_EQ(SqliteRows(file, "SELECT name, srid FROM sdf_spatial_contexts ORDER BY id"),
              (std::vector<std::string>{"World|4326", "Local|1000000", "Again|4326"}));

    // Everything reads back through the provider by the names given.
    FdoPtr<FdoIConnection> connection = Open(file);
    for (const std::u16string& name : classes) {
        SCOPED_TRACE(U8(name.c_str()));
        FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
        select->SetFeatureClassName(name.c_str());
        // Property names in a filter are matched with their case. The column for Name holds
        // "Name", so taking it by mistake would select nothing.
        select->SetFilter(u"NAME = 'NAME'");
        FdoPtr<FdoIFeatureReader> reader = select->Execute();
        ASSERT_TRUE(reader->ReadNext());
        EXPECT_EQ(U8(reader->GetString(u"Name")), "Name");
        EXPECT_EQ(U8(reader->GetString(u"we\"ird")), "we\"ird");
        EXPECT_EQ(reader->GetDateTime(u"When"), FdoDateTime(2024, 2, 29));
        EXPECT_FALSE(reader->ReadNext());
    }

    // The checks against the database have run by now, so a missing tool skips only the part that
    // follows, although the test is then reported as skipped.
    if (!HasTool("ogrinfo"))
        GTEST_SKIP() << "ogrinfo is not installed";
    const std::string info = RunCommand("ogrinfo -ro -al " + ShellQuoted(file) + " 2>&1");
    for (const char* seen : {"Layer name: roads_2", "Layer name: geometry_columns_2", "FID Column = fid_2",
                             "NAME_2 (String) = NAME", "When (Date) = 2024/02/29", "ID[\"EPSG\",4326]"})
        EXPECT_NE(info.find(seen), std::string::npos) << seen << "\n" << info;
}

namespace {

// Rows of a query through the spatialite extension, or nothing when the
// extension cannot be loaded.
std::optional<std::vector<std::string>> SpatialiteRows(const std::string& file, const std::string& sql)
{
    // No value as a result means that the file could not be opened or the extension could not be
    // loaded, and the caller then skips. A query that fails to compile gives an empty list
    // instead, which the caller's comparison reports as a failure.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return std::nullopt;
    // SQLite refuses to load extensions until this is switched on for the connection.
    sqlite3_enable_load_extension(db, 1);
    char* error = nullptr;
    if (sqlite3_load_extension(db, "mod_spatialite", nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the error text, so it has to be freed with SQLite's own function.
        sqlite3_free(error);
        sqlite3_close(db);
        return std::nullopt;
    }
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Only the first column is read. SQLite returns a null pointer for an SQL null, and
            // that must not reach the string constructor.
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            rows.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

}  // namespace

TEST_F(SdfProvider, OutsideReadersDecodeTheStoredGeometry)
{
    CreateDataStore(file);
    {
        FdoPtr<FdoIConnection> connection = Open(file);
        AddSpatialContext(connection, u"Local", U16(kWkt).c_str());
        ApplySchema(connection, FdoPtr<FdoFeatureSchema>(ParcelSchema()));
        for (const Parcel& p : kParcels)
            Insert(connection, p);
        connection->Close();
    }
    // Spatialite decodes the FGF column. Its FGF reader refuses multipoints,
    // even those of its own FGF writer, so GDAL checks those below.
    auto rows = SpatialiteRows(file, "SELECT AsText(GeomFromFGF(Geom)) FROM Parcels WHERE Key <> 'e' ORDER BY fid");
    // The skip leaves the whole test, so the GDAL checks below run only where the extension is
    // installed.
    if (!rows)
        GTEST_SKIP() << "mod_spatialite is not installed";
    // These are the kParcels geometries in stored order without the multipoint of key "e".
    // Spatialite writes a space after each comma and none before a parenthesis, so the texts
    // cannot be taken from kParcels itself.
    const std::vector<std::string> expected = {
        "POINT(1 2)",
        "LINESTRING(0 0, 10 5, 20 -3)",
        "POLYGON((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 2 1, 2 2, 1 1))",
        "MULTIPOLYGON(((30 30, 31 30, 31 31, 30 30)), ((40 40, 41 40, 41 41, 40 40)))",
        "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))",
    };
    EXPECT_EQ(*rows, expected);

    // GDAL's SQLite driver finds the geometry column, the identity and the
    // coordinate system through geometry_columns and spatial_ref_sys.
    std::string info = RunCommand("ogrinfo -ro -al '" + file + "' 2>&1");
    // The count of 6 includes the multipoint that the query above left out, and the extent equals
    // the one the scripted session expects from the provider.
    for (const char* seen : {"Feature Count: 6", "Extent: (-5.000000, -3.000000) - (41.000000, 41.000000)",
                             "FID Column = fid", "Non-Earth (Meter)", "MULTIPOINT ((-5 7),(6 8))",
                             "POLYGON ((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))", "Key (String) = O'Brien",
                             "Layer name: Parcels", "Geometry Column = Geom", "Area: Real", "Count: Integer",
                             "Flag: Integer(Boolean)"})
        EXPECT_NE(info.find(seen), std::string::npos) << seen << "\n" << info;
}

TEST(FgfGeometryFactory, RoundTripsEveryKindAndRefusesDamagedStreams)
{
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    for (const Parcel& p : kParcels) {
        SCOPED_TRACE(p.wkt);
        FdoPtr<FdoByteArray> fgf = FgfFromText(p.wkt);
        FdoPtr<FdoIGeometry> geometry = factory->CreateGeometryFromFgf(fgf);
        FdoPtr<FdoByteArray> again = factory->GetFgf(geometry);
        // Bytes and not texts are compared, so the factory must write back exactly the stream it
        // read.
        EXPECT_EQ(again->Bytes(), fgf->Bytes());
        // Every shorter prefix is refused, and so is a trailing byte.
        for (FdoInt32 n = 0; n < fgf->GetCount(); ++n)
            EXPECT_NE(FdoFailure([&] { FdoPtr<FdoIGeometry>(factory->CreateGeometryFromFgf(fgf->GetData(), n)); }), "");
        // The extra byte leaves a complete geometry followed by data that belongs to nothing. The
        // factory must therefore check that it used up the whole stream.
        std::vector<FdoByte> longer = fgf->Bytes();
        longer.push_back(0);
        EXPECT_NE(FdoFailure([&] {
            FdoPtr<FdoIGeometry>(factory->CreateGeometryFromFgf(longer.data(), static_cast<FdoInt32>(longer.size())));
        }), "");
    }
    // Each stream has one fault, named beside it. A refusal must come as an FdoException, since
    // FdoFailure catches nothing else.
    const std::vector<std::vector<FdoByte>> damaged = {
        {9, 0, 0, 0},                                        // unknown type
        {1, 0, 0, 0, 1, 0, 0, 0},                            // XYZ point
        {4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0},    // multipoint inside a multipoint
        {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                // polygon without rings
        {6, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},                // negative count
    };
    for (const auto& bytes : damaged)
        EXPECT_NE(FdoFailure([&] {
            FdoPtr<FdoIGeometry>(factory->CreateGeometryFromFgf(bytes.data(), static_cast<FdoInt32>(bytes.size())));
        }), "");
}

TEST_F(SdfProvider, ClosingWithAReaderOpenCommitsAndDamagedMetadataIsRefused)
{
    CreateDataStore(file);
    {
        FdoPtr<FdoIConnection> connection = Open(file);
        ApplySchema(connection, FdoPtr<FdoFeatureSchema>(ParcelSchema()));
        for (const Parcel& p : kParcels)
            Insert(connection, p);
        FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
        select->SetFeatureClassName(u"Parcels");
        FdoPtr<FdoIFeatureReader> reader = select->Execute();
        // One row is read, which leaves the query unfinished when the connection closes.
        ASSERT_TRUE(reader->ReadNext());
        connection->Close();
        // Only the absence of an exception is checked here. Whether the reader still delivers rows
        // is left open.
        EXPECT_EQ(FdoFailure([&] { reader->ReadNext(); }), "") << "a reader outlives its connection's close";
    }
    {
        FdoPtr<FdoIConnection> connection = Open(file);
        // Finding all parcels proves that the close saved the inserts although a reader was still
        // open.
        EXPECT_EQ(SelectParcels(connection, u"").size(), kParcels.size());
    }

    // Metadata that no longer fits the feature tables makes a clear failure.
    // A stored name reaches SQL only as a quoted identifier, whatever it holds.
    const std::vector<const char*> damages = {
        "UPDATE sdf_properties SET column_name = '' WHERE name = 'Name'",
        "UPDATE sdf_properties SET data_type = 99 WHERE name = 'Area'",
        "UPDATE sdf_properties SET column_name = 'Nowhere' WHERE name = 'Count'",
        "UPDATE sdf_properties SET column_name = 'Key\" FROM sqlite_master; --' WHERE name = 'Name'",
        "UPDATE sdf_classes SET table_name = 'sdf_marker'",
        "DROP TABLE Parcels",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        const std::string copy = folder.path("damaged.sdf");
        // Each damage starts from a new copy of the intact file, so the faults do not add up. No
        // connection has the file open while it is copied.
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Opening takes place outside FdoFailure and so has to succeed even on damaged metadata.
        // The refusal is expected when the class is used, both for reading and for inserting.
        FdoPtr<FdoIConnection> connection = Open(copy);
        EXPECT_NE(FdoFailure([&] { SelectParcels(connection, u""); }), "");
        // The key "z" is not used by any parcel, so a duplicate identity cannot be what makes this
        // insert fail.
        EXPECT_NE(FdoFailure([&] { Insert(connection, {"z", std::nullopt, "POINT (0 0)"}); }), "");
    }
}
