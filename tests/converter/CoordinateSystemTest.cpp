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

std::u16string U16(const std::string& s) { return FdoStringUtility::Utf8ToUtf16(s); }
std::string U8(const std::u16string& s) { return FdoStringUtility::Utf16ToUtf8(s); }

const char* const kNad83 =
    "GEOGCS[\"NAD83 lat-long\",DATUM[\"NAD83\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4269\"]]";
const char* const kUserUtm =
    "PROJCS[\"My Grid\", GEOGCS[\"WGS 84\", DATUM[\"WGS_1984\", SPHEROID[\"WGS 84\", 6378137, 298.257223563]],"
    " PRIMEM[\"Greenwich\", 0], UNIT[\"degree\", 0.0174532925199433]], PROJECTION[\"Transverse_Mercator\"],"
    " PARAMETER[\"central_meridian\", 15], UNIT[\"metre\", 1]]";

struct Holder {
    QzCoordinateSystem* cs;
    ~Holder()
    {
        if (cs)
            cs->Release();
    }
};

}  // namespace

TEST(CoordinateSystemFactory, ValidityNeverThrows)
{
    QzCoordinateSystemFactory factory;
    for (const char* valid : {kNad83, kUserUtm,
                              "LOCAL_CS[\"Non-Earth (Meter)\",LOCAL_DATUM[\"Local Datum\",0],UNIT[\"Meter\", 1]]",
                              "geogcs(\"x\",datum(\"d\",spheroid(\"s\",6378137,298.3)),primem(\"g\",0),unit(\"deg\",0.01745))"}) {
        SCOPED_TRACE(valid);
        EXPECT_TRUE(factory.IsValid(U16(valid).c_str()));
    }
    EXPECT_TRUE(factory.IsValid(ARBITRARY_XY));
    const std::string deep = std::string(1000, 'A') + std::string(2000, '[');
    for (const std::string& invalid :
         {std::string(), std::string("not a coordinate system"), std::string("GEOGCS[\"x\""),
          std::string("GEOGCS[\"x\",PRIMEM[\"g\",0],UNIT[\"d\",1]]"),              // no datum
          std::string("LOCAL_CS[\"x\",LOCAL_DATUM[\"d\",0],UNIT[\"m\",0]]"),       // unit factor 0
          std::string("LOCAL_CS[\"\",LOCAL_DATUM[\"d\",0],UNIT[\"m\",1]]"),        // no name
          std::string("FOO[\"x\"]"), std::string(kNad83) + "]", deep,
          std::string("PROJCS[\"p\",PROJECTION[\"t\"],UNIT[\"m\",1]]")}) {         // no GEOGCS
        SCOPED_TRACE(invalid.substr(0, 60));
        EXPECT_FALSE(factory.IsValid(U16(invalid).c_str()));
    }
    EXPECT_FALSE(factory.IsValid(nullptr));
    EXPECT_THROW(factory.Create(u"GEOGCS[\"x\""), QzException);
}

TEST(CoordinateSystemFactory, BuildsCatalogueAndOutsideSystemsWithCodesThatTurnBackIntoWkt)
{
    QzCoordinateSystemFactory factory;
    // Known by its EPSG authority although its name differs from the catalogue's.
    Holder nad83{factory.Create(U16(kNad83).c_str())};
    EXPECT_EQ(U8(nad83.cs->GetCode()), "LL83");
    EXPECT_NE(U8(factory.ConvertCoordinateSystemCodeToWkt(u"ll83")).find("GEOGCS[\"LL83\""), std::string::npos);
    Holder xy{factory.Create(ARBITRARY_XY)};
    EXPECT_EQ(U8(xy.cs->GetCode()), "XY-M");
    EXPECT_EQ(factory.ConvertCoordinateSystemCodeToWkt(u"XY-M"), std::u16string(ARBITRARY_XY));

    // A system outside the catalogue is named by its WKT and keeps its text.
    Holder user{factory.Create(U16(kUserUtm).c_str())};
    EXPECT_EQ(U8(user.cs->GetCode()), "My Grid");
    const std::string wkt = U8(factory.ConvertCoordinateSystemCodeToWkt(u"My Grid"));
    EXPECT_EQ(wkt.rfind("PROJCS[\"My Grid\",GEOGCS[\"WGS 84\"", 0), 0u) << wkt;
    EXPECT_TRUE(factory.IsValid(U16(wkt).c_str()));

    EXPECT_THROW(factory.ConvertCoordinateSystemCodeToWkt(u"NO-SUCH-CODE"), QzException);
    EXPECT_THROW(factory.ConvertCoordinateSystemCodeToWkt(u""), QzException);
}

TEST(CoordinateSystemResolution, FirstValidCandidateWins)
{
    struct Case {
        const char* what;
        const char* primary;
        const char* secondary;
        const char* code;
    };
    const Case cases[] = {
        {"primary wins", kNad83, kUserUtm, "LL83"},
        {"invalid primary", "garbage", kNad83, "LL83"},
        {"no primary", nullptr, kUserUtm, "My Grid"},
        {"nothing valid", "garbage", "", "XY-M"},
        {"nothing given", nullptr, nullptr, "XY-M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string primary = c.primary ? U16(c.primary) : u"";
        std::u16string secondary = c.secondary ? U16(c.secondary) : u"";
        Holder cs{GetResolvedCoordintateSystem(c.primary ? primary.c_str() : nullptr,
                                               c.secondary ? secondary.c_str() : nullptr)};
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
        SdfFixtureWriter w(key ? 2 : 1);
        w.info();
        w.record(SdfFixtureWriter::MajorVersion, w.body().u16(key ? 2 : 1));
        if (key) {
            w.record(SdfFixtureWriter::MinorVersion, w.body().u16(1));
            w.coordinateSystem(key, "test system");
        }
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
        std::uint32_t status = 1;
        SpatialDataFile file(write(c.file, c.key).c_str(), 1, status);
        ASSERT_EQ(status, 0u);
        std::u16string sdfWkt = WktFromSdf(file);
        EXPECT_EQ(sdfWkt.empty(), std::string(c.expectedCode) != "LL84");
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
        connection->SetConnectionString((u"File=" + U16(store)).c_str());
        connection->Open();
        FdoPtr<FdoICreateSpatialContext> context =
            static_cast<FdoICreateSpatialContext*>(connection->CreateCommand(FdoCommandType_CreateSpatialContext));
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
    context->Execute();
    FdoPtr<FdoIGetSpatialContexts> get =
        static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
    FdoPtr<FdoISpatialContextReader> reader = get->Execute();
    ASSERT_TRUE(reader->ReadNext());
    EXPECT_EQ(U8(reader->GetName()), "");
    EXPECT_EQ(U8(reader->GetCoordinateSystemWkt()), "");
    EXPECT_EQ(U8(reader->GetDescription()), "");
}
