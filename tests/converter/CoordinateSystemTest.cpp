// The coordinate-system stand-in (validity, building, codes) and the choice
// of a converted file's spatial context.

#include <gtest/gtest.h>

#include <string>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"
#include "converter/CoordinateSystemResolution.h"
#include "converter/SpatialDataFile.h"
#include "platform/coordsys/QzCoordinateSystemFactory.h"
#include "platform/coordsys/QzException.h"
#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

// Checks the coordinate-system factory, the choice between two candidate WKTs and the spatial
// context that is filled from the winner. WKT constants are widened by U16, go through the
// factory's Create or through GetResolvedCoordintateSystem, and come back as codes that are
// compared as UTF-8. The first two factory tests take their expectations from projinfo and skip
// when it is not installed. The last two tests go further: they execute the filled command on a
// real SDF store and read the context back.
std::u16string U16(const std::string& s) { return FdoStringUtility::Utf8ToUtf16(s); }
std::string U8(const std::u16string& s) { return FdoStringUtility::Utf16ToUtf8(s); }

// Ends with authority EPSG 4269, for which the tests expect the key name LL83. It also serves as
// the second candidate in the resolution tests, where a result of LL83 instead of LL84 shows which
// candidate was taken.
const char* const kNad83 =
    "GEOGCS[\"NAD83 lat-long\",DATUM[\"NAD83\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4269\"]]";
// Has no AUTHORITY, so the tests expect its own name, My Grid, as the code. The first "15" in the
// text must stay the central meridian, because a later test finds and replaces it there.
const char* const kUserUtm =
    "PROJCS[\"My Grid\", GEOGCS[\"WGS 84\", DATUM[\"WGS_1984\", SPHEROID[\"WGS 84\", 6378137, 298.257223563]],"
    " PRIMEM[\"Greenwich\", 0], UNIT[\"degree\", 0.0174532925199433]], PROJECTION[\"Transverse_Mercator\"],"
    " PARAMETER[\"central_meridian\", 15], UNIT[\"metre\", 1]]";

// Owns the reference that Create or GetResolvedCoordintateSystem hands out and releases it at the
// end of the scope. Initialise it directly from the call and do not copy it, since every copy
// would call Release once more.
struct Holder {
    QzCoordinateSystem* cs;
    ~Holder()
    {
        // A failed ASSERT_NE on a null pointer leaves the test while the holder still exists, so
        // the destructor has to cope with null.
        if (cs)
            cs->Release();
    }
};

// What projinfo makes of a coordinate system: its WKT1 on one line, or
// nothing when it refuses the text.
std::string ProjinfoWkt(const std::string& definition)
{
    int status = 0;
    // Quoting keeps the brackets and quotation marks of the WKT away from the shell, and dropping
    // stderr leaves only the WKT in the captured text.
    std::string wkt = RunCommand("projinfo -q -o WKT1_GDAL --single-line " + ShellQuoted(definition) + " 2>/dev/null",
                                 status);
    // The trailing newline has to go because the key-name test compares this text with the
    // factory's WKT character by character.
    while (!wkt.empty() && (wkt.back() == '\n' || wkt.back() == ' '))
        wkt.pop_back();
    // The exit status decides, not the output, so callers can read an empty string as a refusal.
    return status == 0 ? wkt : std::string();
}

// Contains no EPSG code, so the expected LL84 can only come from recognising the system by its
// content.
const char* const kEsriWgs84 =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
// Also without a code. Both the expected code UTM84-32N and the expected description "WGS 84 / UTM
// zone 32N" are absent from this text.
const char* const kEsriUtm32 =
    "PROJCS[\"WGS_1984_UTM_Zone_32N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",9.0],"
    "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
// The WKT2 form of a southern zone: the false northing is 10000000 and the identifier is EPSG
// 32733, which should become UTM84-33S.
const char* const kWkt2Utm33S =
    "PROJCRS[\"WGS 84 / UTM zone 33S\",BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\","
    "ELLIPSOID[\"WGS 84\",6378137,298.257223563,LENGTHUNIT[\"metre\",1]]],PRIMEM[\"Greenwich\",0,"
    "ANGLEUNIT[\"degree\",0.0174532925199433]]],CONVERSION[\"UTM zone 33S\",METHOD[\"Transverse Mercator\","
    "ID[\"EPSG\",9807]],PARAMETER[\"Latitude of natural origin\",0,ANGLEUNIT[\"degree\",0.0174532925199433]],"
    "PARAMETER[\"Longitude of natural origin\",15,ANGLEUNIT[\"degree\",0.0174532925199433]],"
    "PARAMETER[\"Scale factor at natural origin\",0.9996,SCALEUNIT[\"unity\",1]],"
    "PARAMETER[\"False easting\",500000,LENGTHUNIT[\"metre\",1]],"
    "PARAMETER[\"False northing\",10000000,LENGTHUNIT[\"metre\",1]]],CS[Cartesian,2],"
    "AXIS[\"easting\",east,ORDER[1],LENGTHUNIT[\"metre\",1]],AXIS[\"northing\",north,ORDER[2],"
    "LENGTHUNIT[\"metre\",1]],ID[\"EPSG\",32733]]";
// The version of the zone in US survey feet, EPSG 2226. The key SP83-0402 stands for EPSG 26942,
// which is in metres, so this system has no key and must be named by its EPSG code.
const char* const kNad83FeetCalifornia2 =
    "PROJCS[\"NAD83 / California zone 2 (ftUS)\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\","
    "SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
    "PROJECTION[\"Lambert_Conformal_Conic_2SP\"],PARAMETER[\"latitude_of_origin\",37.6666666666667],"
    "PARAMETER[\"central_meridian\",-122],PARAMETER[\"standard_parallel_1\",39.8333333333333],"
    "PARAMETER[\"standard_parallel_2\",38.3333333333333],PARAMETER[\"false_easting\",6561666.667],"
    "PARAMETER[\"false_northing\",1640416.667],UNIT[\"US survey foot\",0.304800609601219],"
    "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"2226\"]]";

} // namespace

// Validity follows PROJ's reading of WKT in every form; the code of a built
// system is its key name, its EPSG code, or its own name.
TEST(CoordinateSystemFactory, AcceptsWhatProjAcceptsAndNamesItByItsCode)
{
    if (!HasTool("projinfo"))
        GTEST_SKIP() << "projinfo is not installed";
    struct Case {
        const char* what;
        std::string wkt;
        const char* code;   // null: refused
    };
    // Accepted texts come first, each with the code it must get, then the refused ones with a null
    // code. The deep nesting row is 1000 letters followed by 2000 opening brackets that are never
    // closed, so refusal is checked for long and deep input as well.
    const Case cases[] = {
        {"ESRI geographic", kEsriWgs84, "LL84"},
        {"WKT1 with its authority", kNad83, "LL83"},
        {"ESRI projected", kEsriUtm32, "UTM84-32N"},
        {"WKT2", kWkt2Utm33S, "UTM84-33S"},
        {"EPSG system without a key name", kNad83FeetCalifornia2, "EPSG:2226"},
        {"system outside the registry", kUserUtm, "My Grid"},
        {"non-earth", FdoStringUtility::Utf16ToUtf8(ARBITRARY_XY), "Non-Earth (Meter)"},
        {"round brackets, lower case",
         "geogcs(\"odd\",datum(\"d\",spheroid(\"s\",6378137,298.3)),primem(\"g\",0),unit(\"deg\",0.01745))", "odd"},
        {"empty", "", nullptr},
        {"prose", "not a coordinate system", nullptr},
        {"unterminated", "GEOGCS[\"x\"", nullptr},
        {"no datum", "GEOGCS[\"x\",PRIMEM[\"g\",0],UNIT[\"d\",1]]", nullptr},
        {"unknown keyword", "FOO[\"x\"]", nullptr},
        {"projected without a base", "PROJCS[\"p\",PROJECTION[\"t\"],UNIT[\"m\",1]]", nullptr},
        {"deep nesting", std::string(1000, 'A') + std::string(2000, '['), nullptr},
    };
    QzCoordinateSystemFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string wkt = U16(c.wkt);
        // The first check compares with the installed projinfo, the second with the table. If
        // another PROJ release reads one of the forms differently, the pair shows whether the
        // factory or the table is out of step.
        EXPECT_EQ(factory.IsValid(wkt.c_str()), !ProjinfoWkt(c.wkt).empty());
        EXPECT_EQ(factory.IsValid(wkt.c_str()), c.code != nullptr);
        if (!c.code) {
            // Create has to report a refused text by throwing, and there is then no system whose
            // code could be checked.
            EXPECT_THROW(factory.Create(wkt.c_str()), QzException);
            continue;
        }
        Holder cs{factory.Create(wkt.c_str())};
        EXPECT_EQ(U8(cs.cs->GetCode()), c.code);
        // The code turns back into a WKT of the same system.
        Holder again{factory.Create(factory.ConvertCoordinateSystemCodeToWkt(cs.cs->GetCode().c_str()).c_str())};
        // Codes are compared and not WKT, because the text may change on the way: the ESRI form of
        // LL84 goes in, while the code gives back projinfo's wording for EPSG:4326.
        EXPECT_EQ(again.cs->GetCode(), cs.cs->GetCode());
    }
    // The description is the registry's name, not the WGS_1984_UTM_Zone_32N of the input. The
    // temporary holder lives to the end of the statement, so the system is still there when the
    // description is read.
    EXPECT_EQ(U8(Holder{factory.Create(U16(kEsriUtm32).c_str())}.cs->GetDescription()), "WGS 84 / UTM zone 32N");
    // Not WKT, although PROJ reads them elsewhere.
    for (const char16_t* other : {u"EPSG:4326", u"+proj=longlat +datum=WGS84", static_cast<const char16_t*>(nullptr)})
        EXPECT_FALSE(factory.IsValid(other));
}

// Key names resolve by rule to the EPSG system whose WKT projinfo writes, and
// a system built from that WKT is named by the key again.
TEST(CoordinateSystemFactory, KeyNamesResolveByRuleThroughTheEpsgRegistry)
{
    if (!HasTool("projinfo"))
        GTEST_SKIP() << "projinfo is not installed";
    struct Case {
        const char* key;
        int epsg;
        const char* canonical;
    };
    // The UTM rows show the arithmetic: UTM84-32N is 32600 + 32 = 32632, utm84-60s is 32700 + 60 =
    // 32760, UTM72-5N is 32200 + 5 = 32205 and UTM83-10 is 26900 + 10 = 26910. The third column is
    // the spelling that must come back: letters in upper case, UTM27-17N without its N, and
    // SP27-402 with the zone padded to 0402.
    const Case cases[] = {
        {"LL84", 4326, "LL84"},           {"ll83", 4269, "LL83"},           {"LL27", 4267, "LL27"},
        {"LL72", 4322, "LL72"},           {"UTM84-32N", 32632, "UTM84-32N"}, {"utm84-60s", 32760, "UTM84-60S"},
        {"UTM72-5N", 32205, "UTM72-5N"},  {"UTM83-10", 26910, "UTM83-10"},   {"UTM27-17N", 26717, "UTM27-17"},
        {"SP83-0402", 26942, "SP83-0402"}, {"SP27-402", 26742, "SP27-0402"}, {"SP83-5001", 26931, "SP83-5001"},
        {"SP27-0501", 26753, "SP27-0501"}, {"EPSG:3857", 3857, "EPSG:3857"},
    };
    QzCoordinateSystemFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::u16string wkt = factory.ConvertCoordinateSystemCodeToWkt(U16(c.key).c_str());
        // The match is exact, so the factory must produce the same single-line WKT1 text that
        // projinfo writes for the EPSG code.
        EXPECT_EQ(U8(wkt), ProjinfoWkt("EPSG:" + std::to_string(c.epsg)));
        Holder cs{factory.Create(wkt.c_str())};
        EXPECT_EQ(U8(cs.cs->GetCode()), c.canonical);
    }
    // Each of these must throw instead of giving an empty or nearby WKT. Zone 61 lies past the
    // last UTM zone, X is no hemisphere, UTM83 takes no S, and EPSG:999999 has the right form but
    // no system behind it.
    for (const char16_t* unknown : {u"UTM84-61N", u"UTM84-32X", u"UTM83-10S", u"SP83-9999", u"SP27-0127", u"LL85",
                                    u"EPSG:999999", u"NO-SUCH-CODE", u""}) {
        SCOPED_TRACE(U8(unknown));
        EXPECT_THROW(factory.ConvertCoordinateSystemCodeToWkt(unknown), QzException);
    }
}

// A system outside the registry keeps a code of its own, which turns back
// into its WKT; another system of the same name gets another code.
TEST(CoordinateSystemFactory, SystemsOutsideTheRegistryKeepDistinctCodes)
{
    QzCoordinateSystemFactory factory;
    // Changes the central meridian from 15 to 21 and nothing else, so the two systems share the
    // name My Grid but differ in content.
    const std::string other = std::string(kUserUtm).replace(std::string(kUserUtm).find("15"), 2, "21");
    Holder first{factory.Create(U16(kUserUtm).c_str())};
    Holder second{factory.Create(U16(other).c_str())};
    // The same WKT a second time must find the code it already has and not be given a further
    // number.
    Holder again{factory.Create(U16(kUserUtm).c_str())};
    EXPECT_EQ(U8(first.cs->GetCode()), "My Grid");
    EXPECT_EQ(U8(second.cs->GetCode()), "My Grid #2");
    EXPECT_EQ(again.cs->GetCode(), first.cs->GetCode());
    const std::string wkt = U8(factory.ConvertCoordinateSystemCodeToWkt(u"My Grid #2"));
    // Finding 21 proves that the numbered code leads to the second system and not to the first.
    // The input has a space before that number and the expected text has none, so the WKT is
    // written anew and not echoed.
    EXPECT_NE(wkt.find("PARAMETER[\"central_meridian\",21]"), std::string::npos) << wkt;
    // A custom system that calls itself by a key name does not take the key.
    const std::string named = "GEOGCS[\"LL84\",DATUM[\"d\",SPHEROID[\"s\",6378000,300]],PRIMEM[\"g\",0],"
                              "UNIT[\"degree\",0.0174532925199433]]";
    Holder custom{factory.Create(U16(named).c_str())};
    // LL84 already stands for EPSG:4326, and this ellipsoid has a radius of 6378000 instead of
    // 6378137. The suffix keeps the key unambiguous, even though no other custom system here is
    // called LL84.
    EXPECT_EQ(U8(custom.cs->GetCode()), "LL84 #2");
}

TEST(CoordinateSystemResolution, FirstValidCandidateWins)
{
    struct Case {
        const char* what;
        const char* primary;
        const char* secondary;
        const char* code;
    };
    // An invalid candidate is passed over just like a missing one, and when neither can be used
    // the non-earth system is the result.
    const Case cases[] = {
        {"primary wins", kNad83, kUserUtm, "LL83"},
        {"invalid primary", "garbage", kNad83, "LL83"},
        {"no primary", nullptr, kUserUtm, "My Grid"},
        {"nothing valid", "garbage", "", "Non-Earth (Meter)"},
        {"nothing given", nullptr, nullptr, "Non-Earth (Meter)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string primary = c.primary ? U16(c.primary) : u"";
        std::u16string secondary = c.secondary ? U16(c.secondary) : u"";
        // A null in the table is passed on as null, not as an empty string, so "not given" and
        // "given but empty" are tested as separate inputs. The two local strings keep the text
        // alive during the call.
        Holder cs{GetResolvedCoordintateSystem(c.primary ? primary.c_str() : nullptr,
                                               c.secondary ? secondary.c_str() : nullptr)};
        // Even with no usable candidate a system must come back. The next line dereferences it, so
        // the test has to stop here on null.
        ASSERT_NE(cs.cs, nullptr);
        EXPECT_EQ(U8(cs.cs->GetCode()), c.code);
    }
}

TEST(CoordinateSystemResolution, SdfSourceSystemFillsTheSpatialContext)
{
    SdfTestFolder folder;
    // A version-2 file whose coordinate-system record names LL84, one with an
    // unknown key, and a version-1 file with none.
    auto write = [&](const std::string& name, const char* key) {
        // A null key selects version 1, which gets neither a minor version nor a coordinate-system
        // record.
        SdfFixtureWriter w(key ? 2 : 1);
        w.info();
        w.record(SdfFixtureWriter::MajorVersion, w.body().u16(key ? 2 : 1));
        if (key) {
            w.record(SdfFixtureWriter::MinorVersion, w.body().u16(1));
            w.coordinateSystem(key, "test system");
        }
        // The version and coordinate-system records are header records, so they are all written
        // before this call, and the file is finished before it is saved.
        w.endOfHeader();
        w.finish();
        w.save(folder.path(name));
        return folder.path(name);
    };
    struct Case {
        const char* file;
        const char* key;
        const char* expectedCode;   // with a user WKT for NAD83 as the second candidate
    };
    const Case cases[] = {{"ll84.sdf", "LL84", "LL84"}, {"odd.sdf", "NOT-A-KEY", "LL83"}, {"v1.sdf", nullptr, "LL83"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts at a failure value, so the check below passes only if the constructor really sets
        // it to 0.
        std::uint32_t status = 1;
        SpatialDataFile file(write(c.file, c.key).c_str(), 1, status);
        ASSERT_EQ(status, 0u);
        std::u16string sdfWkt = WktFromSdf(file);
        // Only the LL84 file yields a WKT. An unknown key must give an empty string, the same as
        // no record at all, and must not throw.
        EXPECT_EQ(sdfWkt.empty(), std::string(c.expectedCode) != "LL84");
        // Empty text is turned into null so that the second candidate gets its turn; for odd.sdf
        // and v1.sdf that makes LL83 the result.
        Holder cs{GetResolvedCoordintateSystem(sdfWkt.empty() ? nullptr : sdfWkt.c_str(), U16(kNad83).c_str())};
        ASSERT_NE(cs.cs, nullptr);

        // The command receives the code as name and the library's WKT for the code.
        FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
        FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
        const std::string store = folder.path(std::string(c.file) + ".out");
        FdoPtr<FdoICreateDataStore> create =
            static_cast<FdoICreateDataStore*>(connection->CreateCommand(FdoCommandType_CreateDataStore));
        FdoPtr<FdoIDataStorePropertyDictionary>(create->GetDataStoreProperties())->SetProperty(u"File", U16(store).c_str());
        create->Execute();
        // The store has to be created before this point, because the connection is now opened on
        // that file.
        connection->SetConnectionString((u"File=" + U16(store)).c_str());
        connection->Open();
        FdoPtr<FdoICreateSpatialContext> context =
            static_cast<FdoICreateSpatialContext*>(connection->CreateCommand(FdoCommandType_CreateSpatialContext));
        // This only fills in the command's properties; the context reaches the store with Execute
        // on the next line.
        InitSpatialContextFromCoordSys(context, cs.cs);
        context->Execute();
        FdoPtr<FdoIGetSpatialContexts> get =
            static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
        FdoPtr<FdoISpatialContextReader> reader = get->Execute();
        ASSERT_TRUE(reader->ReadNext());
        EXPECT_EQ(U8(reader->GetName()), c.expectedCode);
        QzCoordinateSystemFactory factory;
        EXPECT_EQ(std::u16string(reader->GetCoordinateSystemWkt()),
                  factory.ConvertCoordinateSystemCodeToWkt(U16(c.expectedCode).c_str()));
        EXPECT_EQ(reader->GetXYTolerance(), 0.0);
    }
}

TEST(CoordinateSystemResolution, NoCoordinateSystemGivesAnEmptyContext)
{
    SdfTestFolder folder;
    FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
    FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
    FdoPtr<FdoICreateSpatialContext> context =
        static_cast<FdoICreateSpatialContext*>(connection->CreateCommand(FdoCommandType_CreateSpatialContext));
    // The values set here make the empty strings at the end meaningful: they show that a null
    // system clears the name and WKT and does not merely leave them alone.
    context->SetName(u"stale");
    context->SetCoordinateSystemWkt(u"stale");
    InitSpatialContextFromCoordSys(context, nullptr);
    const std::string store = folder.path("empty.sdf");
    FdoPtr<FdoICreateDataStore> create =
        static_cast<FdoICreateDataStore*>(connection->CreateCommand(FdoCommandType_CreateDataStore));
    FdoPtr<FdoIDataStorePropertyDictionary>(create->GetDataStoreProperties())->SetProperty(u"File", U16(store).c_str());
    create->Execute();
    connection->SetConnectionString((u"File=" + U16(store)).c_str());
    connection->Open();
    // The command was created and filled before the store existed, but it can only run once the
    // connection is open on it.
    context->Execute();
    FdoPtr<FdoIGetSpatialContexts> get =
        static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
    FdoPtr<FdoISpatialContextReader> reader = get->Execute();
    // A context must exist even though its name, WKT and description are all empty.
    ASSERT_TRUE(reader->ReadNext());
    EXPECT_EQ(U8(reader->GetName()), "");
    EXPECT_EQ(U8(reader->GetCoordinateSystemWkt()), "");
    EXPECT_EQ(U8(reader->GetDescription()), "");
}
