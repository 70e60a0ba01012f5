// Shapefiles of every shape kind become SDF 3 files that an outside reader
// sees with the same features, attributes and geometry as the source.

#include <gtest/gtest.h>
#include <shapefil.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "SdfTestFiles.h"
#include "SdfTestStore.h"
#include "ShapefileFixture.h"
#include "converter/ShapefileConversion.h"
#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

std::u16string U16(const std::string& s) { return FdoStringUtility::Utf8ToUtf16(s); }
std::string U8(const FdoString* s) { return FdoStringUtility::Utf16ToUtf8(s); }

// The features of a file as GDAL sees them, one GeoJSON line each with x
// and y only; dates as YYYYMMDD and the logical field FLAG as a flag.
std::vector<std::string> GdalFeatures(const std::string& file)
{
    // Both inputs are given the same reference system by assignment, which moves no coordinates,
    // so the source and the converted file can be compared line by line. Z and M are dropped. The
    // error output is discarded, so a failing ogr2ogr gives an empty list; callers should check
    // the number of lines, not just that two lists are equal.
    std::string json = RunCommand("ogr2ogr -f GeoJSONSeq -dim XY -a_srs EPSG:4326 /vsistdout/ '" + file + "' 2>/dev/null");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < json.size()) {
        size_t end = json.find('\n', start);
        // The last line may lack a newline; the end of the text then closes it, and start passes
        // the size to stop the loop.
        if (end == std::string::npos)
            end = json.size();
        std::string line = json.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line == "\x1e")
            continue;
        // A GeoJSON text sequence may put a record separator byte before each feature; it is no
        // part of the JSON.
        if (line[0] == '\x1e')
            line.erase(0, 1);
        // The feature id comes from the driver's own numbering and not from the data, so it may
        // differ between the formats while the features agree.
        line = std::regex_replace(line, std::regex("\"id\": *[0-9]+, *"), "");
        // Brings dates to one spelling, so "2020-01-15" becomes "20200115" whichever way a driver
        // writes them.
        line = std::regex_replace(line, std::regex("\"(\\d{4})-(\\d{2})-(\\d{2})\""), "\"$1$2$3\"");
        // GDAL reads a logical field as its letter; the conversion carries it as a flag.
        line = std::regex_replace(line, std::regex("\"FLAG\": \"[TtYy]\""), "\"FLAG\": true");
        line = std::regex_replace(line, std::regex("\"FLAG\": \"[FfNn]\""), "\"FLAG\": false");
        // A question mark is how a DBF table marks a logical value that was never set, so it
        // counts as null.
        line = std::regex_replace(line, std::regex("\"FLAG\": \"\\?\""), "\"FLAG\": null");
        lines.push_back(line);
    }
    return lines;
}

FdoIConnection* OpenSdf(const std::string& path)
{
    FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
    FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
    // The path goes to the provider inside a connection string, which is why it is converted to
    // UTF-16 and given the File= prefix.
    connection->SetConnectionString((u"File=" + U16(path)).c_str());
    connection->Open();
    return connection.Detach();
}

void Convert(const std::string& shp, const std::string& sdf, const FdoString* wkt = nullptr)
{
    // ConvertShpToSdf takes the source path as a writable array, so a string's c_str() will not
    // do. A path that is too long ends this helper through ASSERT_LT, but the calling test goes
    // on.
    char buffer[260];
    ASSERT_LT(shp.size(), sizeof buffer);
    std::strcpy(buffer, shp.c_str());
    ConvertShpToSdf(buffer, sdf.c_str(), wkt);
    // The path must come back with its .shp ending, so that a caller can go on using the same
    // buffer after the conversion.
    EXPECT_EQ(std::string(buffer).substr(std::string(buffer).size() - 4), ".shp");
}

// Hears a conversion's warnings and its last progress.
class HeardConversion : public ConversionObserver {
public:
    void Progress(std::uint64_t done, std::uint64_t total) override
    {
        // Strictly greater, with last starting at 0: the first report must be at least 1, and a
        // repeated count fails as much as a falling one.
        EXPECT_GT(done, last) << "progress goes forward";
        last = done;
        // The parameter hides the member of the same name, hence this->.
        this->total = total;
    }
    void Warning(const std::string& text) override { warnings.push_back(text); }
    std::uint64_t last = 0, total = 0;
    std::vector<std::string> warnings;
};

// The order matters: a record's values belong to these fields by position. After the name and type
// come the width and the number of decimals.
const std::vector<TestField> kFields = {
    {"NAME", FTString, 20, 0}, {"FLAG", FTLogical, 1, 0}, {"POP", FTInteger, 9, 0},
    {"AREA", FTDouble, 19, 6}, {"WHEN", FTDate, 8, 0},
};

}  // namespace

class ShapefileConversion : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder
    // that goes away with the object.
    SdfTestFolder folder;
};

TEST_F(ShapefileConversion, EveryShapeKindMatchesWhatAnOutsideReaderSeesInTheSource)
{
    // These three records serve every case below, so each case has three shapes. Each of the five
    // fields is null in one of them, which covers nulls of all the types.
    const std::vector<TestRecord> records = {
        {std::string("first"), std::string("T"), std::string("12"), std::string("1.5"), std::string("20200115")},
        {std::nullopt, std::string("F"), std::nullopt, std::nullopt, std::nullopt},
        {std::string("third"), std::nullopt, std::string("-7"), std::string("-0.25"), std::string("19991231")},
    };
    struct Case {
        const char* name;
        int type;
        std::vector<TestShape> shapes;
    };
    // A shape lists its kind, the index of the vertex at which each part starts, the flat x and y
    // values and, for some, the z values. Starts 0 and 2 over five vertices thus make lines of two
    // and three vertices. The null shape among the points checks that a feature without geometry
    // is kept in its place. In the second polygon the hole of the ring at x 20 to 30 comes before
    // the hole of the ring at 0 to 10, so holes have to be matched to outer rings by position in
    // the plane, not by order.
    const std::vector<Case> cases = {
        {"points", SHPT_POINT,
         {{SHPT_POINT, {}, {1, 2}}, {SHPT_NULL, {}, {}}, {SHPT_POINT, {}, {-3.5, 1e6}}}},
        {"multipoints", SHPT_MULTIPOINT,
         {{SHPT_MULTIPOINT, {}, {1, 2, 3, 4}}, {SHPT_MULTIPOINT, {}, {5, 6}}, {SHPT_MULTIPOINT, {}, {0, 0, 1, 1, 2, 2}}}},
        {"lines", SHPT_ARC,
         {{SHPT_ARC, {}, {0, 0, 1, 1, 2, 0}},
          {SHPT_ARC, {0, 2}, {0, 0, 1, 1, 5, 5, 6, 6, 7, 5}},
          {SHPT_ARC, {0, 3}, {0, 0, 1, 0, 2, 1, 3, 3, 4, 4}}}},
        {"polygons", SHPT_POLYGON,
         {// one clockwise ring with a counter-clockwise hole
          {SHPT_POLYGON, {0, 5}, {0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 2, 2, 4, 2, 4, 4, 2, 4, 2, 2}},
          // two outer rings, their holes listed after both and in the other order
          {SHPT_POLYGON, {0, 5, 10, 14},
           {0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 20, 0, 20, 10, 30, 10, 30, 0, 20, 0,
            22, 2, 24, 2, 24, 4, 22, 2, 2, 2, 4, 2, 4, 4, 2, 2}},
          {SHPT_POLYGON, {}, {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}}}},
        {"pointsz", SHPT_POINTZ, {{SHPT_POINTZ, {}, {1, 2}, {9}}, {SHPT_POINTZ, {}, {3, 4}, {8}}, {SHPT_POINTZ, {}, {5, 6}, {7}}}},
        {"linesz", SHPT_ARCZ,
         {{SHPT_ARCZ, {}, {0, 0, 1, 1}, {1, 2}}, {SHPT_ARCZ, {}, {2, 2, 3, 3}, {3, 4}}, {SHPT_ARCZ, {}, {4, 4, 5, 5}, {5, 6}}}},
        {"polygonsm", SHPT_POLYGONM,
         {{SHPT_POLYGONM, {}, {0, 0, 0, 1, 1, 1, 0, 0}}, {SHPT_POLYGONM, {}, {5, 5, 5, 6, 6, 6, 5, 5}},
          {SHPT_POLYGONM, {}, {8, 8, 8, 9, 9, 9, 8, 8}}}},
        {"multipointsz", SHPT_MULTIPOINTZ,
         {{SHPT_MULTIPOINTZ, {}, {1, 1, 2, 2}, {3, 4}}, {SHPT_MULTIPOINTZ, {}, {3, 3}, {1}}, {SHPT_MULTIPOINTZ, {}, {4, 4}, {2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = folder.path(c.name);
        WriteShapefile(base, c.type, c.shapes, kFields, records);
        const std::string sdf = folder.path(std::string(c.name) + ".sdf");
        Convert(base + ".shp", sdf);
        std::vector<std::string> source = GdalFeatures(base + ".shp");
        std::vector<std::string> converted = GdalFeatures(sdf);
        // Guards the comparison below: if ogr2ogr is absent or fails, both lists are empty and
        // would compare as equal.
        ASSERT_EQ(source.size(), c.shapes.size());
        EXPECT_EQ(converted, source);
    }
}

TEST_F(ShapefileConversion, SchemaValuesAndContextReadThroughTheProvider)
{
    // The dot is deliberate: the class is looked up as my_roads below, so the conversion has to
    // replace it. It also checks that the extension is taken from the last dot of the path.
    const std::string base = folder.path("my.roads");
    // The second record is null in every field, once in the form of the question mark for FLAG,
    // and all five are expected to read as null.
    WriteShapefile(base, SHPT_POINT, {{SHPT_POINT, {}, {1, 2}}, {SHPT_POINT, {}, {3, 4}}}, kFields,
                   {{std::string(""), std::string("T"), std::string("5"), std::string("2"), std::string("20010203")},
                    {std::nullopt, std::string("?"), std::nullopt, std::nullopt, std::nullopt}});
    const std::string sdf = folder.path("out.sdf");
    Convert(base + ".shp", sdf);

    FdoPtr<FdoIConnection> connection = OpenSdf(sdf);
    FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
    select->SetFeatureClassName(u"my_roads");
    FdoPtr<FdoIFeatureReader> reader = select->Execute();
    ASSERT_TRUE(reader->ReadNext());
    // The generated ids start at 1, while shapefile records are counted from 0.
    EXPECT_EQ(reader->GetInt32(u"Autogenerated_SDF_ID"), 1);
    FdoPtr<FdoByteArray> fgf = reader->GetGeometry(u"SHPGEOM");
    // An FGF point with x and y takes 24 bytes: four for the geometry type, four for the
    // dimensionality and two doubles of eight. A larger count would mean that more ordinates were
    // stored.
    EXPECT_EQ(fgf->GetCount(), 24);
    EXPECT_EQ(DescribeFgf(fgf), "POINT (1 2)");
    EXPECT_TRUE(reader->IsNull(u"NAME")) << "DBF keeps no empty text apart from null";
    EXPECT_TRUE(reader->GetBoolean(u"FLAG"));
    EXPECT_EQ(reader->GetInt32(u"POP"), 5);
    EXPECT_EQ(reader->GetDouble(u"AREA"), 2.0);
    EXPECT_EQ(reader->GetDateTime(u"WHEN"), FdoDateTime(2001, 2, 3));
    ASSERT_TRUE(reader->ReadNext());
    for (const char16_t* name : {u"NAME", u"FLAG", u"POP", u"AREA", u"WHEN"})
        EXPECT_TRUE(reader->IsNull(name)) << U8(name);
    EXPECT_FALSE(reader->ReadNext());

    // Without a WKT the context is the arbitrary XY system, named by its code.
    FdoPtr<FdoIGetSpatialContexts> get =
        static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
    FdoPtr<FdoISpatialContextReader> contexts = get->Execute();
    ASSERT_TRUE(contexts->ReadNext());
    EXPECT_EQ(U8(contexts->GetName()), "Non-Earth (Meter)");
    FdoPtr<FdoByteArray> extent = contexts->GetExtent();
    // The extent is a closed box that starts at the least x and y and runs counter-clockwise. For
    // the points (1, 2) and (3, 4) it reaches from 1 to 3 in x and from 2 to 4 in y.
    EXPECT_EQ(DescribeFgf(extent), "POLYGON ((1 2,3 2,3 4,1 4,1 2))");

    // A shapefile without a table converts with geometry only, and a user WKT names the context.
    const std::string bare = folder.path("bare");
    // Called without fields or records, the writer makes no .dbf file.
    WriteShapefile(bare, SHPT_ARC, {{SHPT_ARC, {}, {0, 0, 1, 1}}});
    const std::string sdf2 = folder.path("bare.sdf");
    Convert(bare + ".shp", sdf2,
            u"GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
            u"UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]");
    FdoPtr<FdoIConnection> second = OpenSdf(sdf2);
    FdoPtr<FdoIGetSpatialContexts> get2 =
        static_cast<FdoIGetSpatialContexts*>(second->CreateCommand(FdoCommandType_GetSpatialContexts));
    FdoPtr<FdoISpatialContextReader> contexts2 = get2->Execute();
    ASSERT_TRUE(contexts2->ReadNext());
    // LL84 does not occur in the WKT that was passed, so the conversion must work out this name
    // from the definition instead of copying the name in the text.
    EXPECT_EQ(U8(contexts2->GetName()), "LL84");
    EXPECT_EQ(GdalFeatures(sdf2), GdalFeatures(bare + ".shp"));
}

TEST_F(ShapefileConversion, UnusableSourcesFailClearlyBeforeAnythingIsCreated)
{
    const std::string patch = folder.path("patch");
    // Neither this file nor the next holds a record, so the shape type in the header is what must
    // cause the refusal.
    WriteShapefile(patch, SHPT_MULTIPATCH, {});
    const std::string nullType = folder.path("nulls");
    WriteShapefile(nullType, SHPT_NULL, {});
    const std::string text = folder.path("text.shp");
    { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not a shapefile", f); std::fclose(f); }
    // An index of its header alone that claims a gigabyte of records.
    const std::string claim = folder.path("claim");
    WriteShapefile(claim, SHPT_POINT, {{SHPT_POINT, {}, {1, 2}}});
    // The header of a .shx file is 100 bytes long, so cutting it there removes the entry of the
    // one record while the header stays whole.
    std::filesystem::resize_file(claim + ".shx", 100);
    {
        // Opened for update, because a plain write mode would empty the file first.
        std::FILE* f = std::fopen((claim + ".shx").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Byte 24 holds the file length as a big-endian count of 16-bit words. The four characters
        // 9999 are the bytes 39 39 39 39 in hexadecimal, or 960051513 words: about 1.9 GB claimed
        // by a file of 100 bytes.
        std::fseek(f, 24, SEEK_SET);
        std::fputs("9999", f);
        std::fclose(f);
    }

    for (const std::string& source :
         {patch + ".shp", nullType + ".shp", folder.path("missing.shp"), text, claim + ".shp"}) {
        SCOPED_TRACE(source);
        // All the sources share one target name; since the check at the end of each pass finds no
        // file, a file found later can only come from the pass that is running.
        const std::string sdf = folder.path("never.sdf");
        char buffer[260];
        std::strcpy(buffer, source.c_str());
        try {
            ConvertShpToSdf(buffer, sdf.c_str(), nullptr);
            ADD_FAILURE() << "no failure reported";
        } catch (const std::runtime_error& e) {
            // The message must name the source, so that a user who converts many files can tell
            // which one failed.
            EXPECT_NE(std::string(e.what()).find(source), std::string::npos) << e.what();
            if (source == claim + ".shp") {  // refused before shapelib sizes its tables
                EXPECT_NE(std::string(e.what()).find("index claims"), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(std::filesystem::exists(sdf));
    }
    // A path whose new extension would not fit the path buffer.
    std::string longName(255, 'a');
    char buffer[260];
    // The path is cut to 258 characters without an extension. It fits the buffer of 260 with its
    // null, but four more characters for .shp would need 263.
    std::strcpy(buffer, (folder.path("") + longName.substr(0, 258 - folder.path("").size())).c_str());
    EXPECT_THROW(ConvertShpToSdf(buffer, folder.path("long.sdf").c_str(), nullptr), std::runtime_error);
}

// A shapefile may come without a table; a table that is there and does not
// open (not even a regular file, so that opening it could wait forever)
// leaves the features without attributes, and the conversion says so.
TEST_F(ShapefileConversion, ATableThatDoesNotOpenIsAWarning)
{
    // The flag marks the case that needs a pipe in place of a table; the name also serves as the
    // folder of the case.
    const std::pair<const char*, bool> cases[] = {{"garbage", false}, {"fifo", true}, {"none", false}};
    for (const auto& [what, fifo] : cases) {
        SCOPED_TRACE(what);
        const std::filesystem::path dir = folder.dir() / what;
        std::filesystem::create_directory(dir);
        const std::string base = (dir / "t").string();
        // No fields are passed, so there is no .dbf yet and each case can put its own kind of file
        // under that name, or none.
        WriteShapefile(base, SHPT_POINT, {{SHPT_POINT, {}, {1, 2}}});
        // Opening a pipe for reading waits until someone writes to it, and nobody does here. The
        // conversion has to notice the kind of file before it opens it, or this test would hang.
        if (fifo)
            ASSERT_EQ(::mkfifo((base + ".dbf").c_str(), 0600), 0);
        else if (std::string(what) == "garbage")
            std::ofstream(base + ".dbf") << "not a table";
        char buffer[260];
        std::strcpy(buffer, (base + ".shp").c_str());
        HeardConversion heard;
        ConversionSettings settings;
        // The settings keep a plain pointer to the observer, so the observer must live until the
        // conversion returns.
        settings.observer = &heard;
        ConvertShpToSdf(buffer, (base + ".sdf").c_str(), nullptr, settings);
        // The one feature is still converted: a table that cannot be read costs the attributes,
        // not the geometry.
        EXPECT_EQ(heard.last, 1u);
        if (std::string(what) == "none") {
            EXPECT_EQ(heard.warnings, std::vector<std::string>{});
        } else {
            ASSERT_EQ(heard.warnings.size(), 1u);
            // rfind with position 0 tests how the text begins, so the warning may go on with a
            // reason that is not fixed here.
            EXPECT_EQ(heard.warnings[0].rfind("the attribute table " + base + ".dbf cannot be read", 0), 0u)
                << heard.warnings[0];
        }
    }
}

TEST_F(ShapefileConversion, DamagedRecordsStopTheConversionWithAClearError)
{
    const std::string base = folder.path("bad");
    // Both records are valid as written, the second with two parts over three vertices, so the
    // change made below is the only damage.
    WriteShapefile(base, SHPT_ARC, {{SHPT_ARC, {}, {0, 0, 1, 1}}, {SHPT_ARC, {0, 1}, {0, 0, 1, 1, 2, 2}}});
    // Turn the second record's second part start (offset: 100 header + 8 + 44 + 4 + 32 of the first record,
    // then 8 + 44 + 4 into the second) into a start beyond its vertices.
    const std::string shp = base + ".shp";
    std::FILE* f = std::fopen(shp.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The 8 is the record header; the 44 is the shape type, the box of four doubles and the two
    // counts, or 4 + 32 + 8. The first record adds 4 for its single part start and 32 for two
    // vertices. The sum is 100 + 88 + 52 = 240.
    const long secondStarts = 100 + (8 + 44 + 4 + 32) + 8 + 44;
    // Four bytes further, at 244, lies the second start; the first one, 0, stays valid.
    std::fseek(f, secondStarts + 4, SEEK_SET);
    // Part starts are little-endian, so these bytes mean 64, in a shape that has just three
    // vertices.
    const unsigned char huge[4] = {0x40, 0, 0, 0};
    std::fwrite(huge, 1, 4, f);
    std::fclose(f);

    const std::string sdf = folder.path("bad.sdf");
    char buffer[260];
    std::strcpy(buffer, shp.c_str());
    try {
        ConvertShpToSdf(buffer, sdf.c_str(), nullptr);
        ADD_FAILURE() << "no failure reported";
    } catch (const std::runtime_error& e) {
        // Records are counted from 0 in the message, so the damaged second one is record 1.
        EXPECT_NE(std::string(e.what()).find("shape record 1 of " + shp), std::string::npos) << e.what();
    }
    // The feature before the damaged record was kept.
    FdoPtr<FdoIConnection> connection = OpenSdf(sdf);
    FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
    select->SetFeatureClassName(u"bad");
    FdoPtr<FdoIFeatureReader> reader = select->Execute();
    ASSERT_TRUE(reader->ReadNext());
    // Exactly one feature is left. Damage found on the way leaves a usable file behind, in
    // contrast to sources that are refused at the start, which leave none.
    EXPECT_FALSE(reader->ReadNext());
}

TEST_F(ShapefileConversion, RingsAreClosedByAppendingTheirFirstVertex)
{
    // The first ring ends one coordinate away from its start; the second is
    // a hole given before its outer ring.
    const std::string base = folder.path("rings");
    WriteShapefile(base, SHPT_POLYGON,
                   {{SHPT_POLYGON, {}, {0, 0, 0, 1, 1, 1, 1, 0, 0.5, 0}},
                    {SHPT_POLYGON, {0, 4}, {2, 2, 4, 2, 4, 4, 2, 2, 0, 0, 0, 10, 10, 10, 10, 0}},
                    // an outer ring, its hole, and an island inside the hole
                    {SHPT_POLYGON, {0, 5, 10},
                     {0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 2, 2, 8, 2, 8, 8, 2, 8, 2, 2,
                      4, 4, 4, 6, 6, 6, 6, 4, 4, 4}}});
    const std::string sdf = folder.path("rings.sdf");
    Convert(base + ".shp", sdf);
    FdoPtr<FdoIConnection> connection = OpenSdf(sdf);
    FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
    select->SetFeatureClassName(u"rings");
    FdoPtr<FdoIFeatureReader> reader = select->Execute();
    std::vector<std::string> geometries;
    // GetGeometry returns a reference that the caller owns. The temporary FdoPtr holds it until
    // DescribeFgf has returned and then releases it.
    while (reader->ReadNext())
        geometries.push_back(DescribeFgf(FdoPtr<FdoByteArray>(reader->GetGeometry(u"SHPGEOM"))));
    // In the first shape (0.5 0) stays and (0 0) is added after it, so the last vertex is never
    // moved onto the first. In the second the clockwise ring becomes the exterior although it came
    // last, and gets its closing vertex, while the hole was closed already and gains none. In the
    // third the island is clockwise, so it becomes a polygon of its own and not a second hole.
    const std::vector<std::string> expected = {
        "POLYGON ((0 0,0 1,1 1,1 0,0.5 0,0 0))",
        "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 2))",
        "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,8 2,8 8,2 8,2 2)),((4 4,4 6,6 6,6 4,4 4)))",
    };
    EXPECT_EQ(geometries, expected);
}


// Attribute text and field names are decoded from the code page that the user
// names, else the .cpg file (any letter case) or else the table's language
// byte declares; a table that declares none is UTF-8 when all of its text is,
// and Windows-1252 read whole otherwise. Only a declared or named code page
// can leave bytes that are no text: they become U+FFFD, with a warning.
TEST_F(ShapefileConversion, AttributeTextIsDecodedFromTheCodePageDeclaredOrSeen)
{
    struct Case {
        const char* what;
        const char* languageDriver;
        const char* cpgName;   // null: no .cpg
        const char* cpgText;
        const char* encoding;  // the user's, or ""
        // Given as the raw bytes of the table, while fieldSeen and valuesSeen below hold the UTF-8
        // text expected after decoding.
        std::string field;
        std::vector<std::string> values;     // as the table holds them
        std::string fieldSeen;
        std::vector<std::string> valuesSeen; // as the converted file holds them
        bool warned;
    };
    // Bytes C3 B6 show the difference between the guesses: as UTF-8 they are one letter, U+00F6,
    // and as Windows-1252 they are two, U+00C3 and U+00B6. One value or field name with a byte
    // such as FF turns the whole table to the second reading. A .cpg file that names an unknown
    // code page counts as no declaration, so its text is recognised as UTF-8 without a warning.
    // Literals like "a\xFF" "b" are split because b is a hexadecimal digit and would become part
    // of the escape.
    const Case cases[] = {
        {"cpg 1252", nullptr, "t.cpg", "1252", "", "NOM\xC9", {"Z\xFCrich \x80"}, "NOM\u00C9", {"Z\u00FCrich \u20AC"}, false},
        {"upper-case CPG", nullptr, "t.CPG", "ISO-8859-1\r\n", "", "NAME", {"Gen\xE8ve"}, "NAME", {"Gen\u00E8ve"}, false},
        {"mixed-case cpg", nullptr, "t.Cpg", "UTF-8", "", "NAME", {"K\xC3\xB6ln"}, "NAME", {"K\u00F6ln"}, false},
        {"language byte 87", "LDID/87", nullptr, nullptr, "", "NAME", {"S\xE9te"}, "NAME", {"S\u00E9te"}, false},
        {"language byte 38", "LDID/38", nullptr, nullptr, "", "\x88\x8C\x9F", {"\x8C\xAE\xE1\xAA\xA2\xA0"},
         "\u0418\u041C\u042F", {"\u041C\u043E\u0441\u043A\u0432\u0430"}, false},
        {"cpg before language byte", "LDID/38", "t.cpg", "ANSI 1252", "", "NAME", {"Z\xFCrich"}, "NAME",
         {"Z\u00FCrich"}, false},
        {"neither, all UTF-8", "LDID/0", nullptr, nullptr, "", "NAME", {"K\xC3\xB6ln", "plain"}, "NAME",
         {"K\u00F6ln", "plain"}, false},
        // One text that is not UTF-8 decides for the whole file.
        {"neither, one text not UTF-8", "LDID/0", nullptr, nullptr, "", "NAME", {"K\xC3\xB6ln", "a\xFF" "b"}, "NAME",
         {"K\u00C3\u00B6ln", "a\u00FF" "b"}, false},
        {"neither, bytes Windows-1252 leaves undefined", "LDID/0", nullptr, nullptr, "", "NAME",
         {"\x81\x8D\x8F\x90\x9D\x80\x9F"}, "NAME", {"\u0081\u008D\u008F\u0090\u009D\u20AC\u0178"}, false},
        {"neither, a field name not UTF-8", "LDID/0", nullptr, nullptr, "", "NOM\xC9", {"K\xC3\xB6ln"}, "NOM\u00C9",
         {"K\u00C3\u00B6ln"}, false},
        {"unknown code page", nullptr, "t.cpg", "NO-SUCH-PAGE", "", "NAME", {"K\xC3\xB6ln"}, "NAME", {"K\u00F6ln"}, false},
        {"declared UTF-8 that is not", nullptr, "t.cpg", "UTF-8", "", "NAME", {"a\xFF" "b", "c"}, "NAME",
         {"a\uFFFD" "b", "c"}, true},
        {"the user's encoding over the cpg", nullptr, "t.cpg", "UTF-8", "CP850", "NAME", {"Z\x81rich"}, "NAME",
         {"Z\u00FCrich"}, false},
        {"the user's Windows-1252, read whole", "LDID/38", nullptr, nullptr, "windows-1252", "NAME", {"\x81\x80"},
         "NAME", {"\u0081\u20AC"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps the .cpg file of one from being found by another, as all
        // the shapefiles are called t.
        const std::filesystem::path dir = folder.dir() / c.what;
        std::filesystem::create_directory(dir);
        const std::string base = (dir / "t").string();
        std::vector<TestShape> shapes;
        std::vector<TestRecord> records;
        // One point goes with each value, so the features come back in the order of the values and
        // can be compared as a list.
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            shapes.push_back({SHPT_POINT, {}, {1.0 + i, 2}});
            records.push_back({c.values[i]});
        }
        WriteShapefile(base, SHPT_POINT, shapes, {{c.field.c_str(), FTString, 40, 0}}, records, c.languageDriver);
        // The name is written in the letter case that the table gives. Where the file system tells
        // cases apart, t.CPG and t.Cpg are found only if the conversion looks for them regardless
        // of case.
        if (c.cpgName)
            std::ofstream(dir / c.cpgName) << c.cpgText;
        const std::string sdf = base + ".sdf";
        char buffer[260];
        std::strcpy(buffer, (base + ".shp").c_str());
        HeardConversion heard;
        ConversionSettings settings;
        settings.encoding = c.encoding;
        settings.observer = &heard;
        ConvertShpToSdf(buffer, sdf.c_str(), nullptr, settings);
        // The last report must reach the full count, and the total must be that same number, so
        // progress ends at 100 percent.
        EXPECT_EQ(heard.last, c.values.size());
        EXPECT_EQ(heard.total, c.values.size());
        EXPECT_EQ(heard.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned && !heard.warnings.empty()) {
            // The number counts texts, not bytes: of the two values in this case only the first
            // holds a byte that is not UTF-8.
            EXPECT_EQ(heard.warnings[0], "1 texts of the attribute table " + base +
                                             ".dbf hold bytes that are no UTF-8 text; each such byte became U+FFFD");
        }
        FdoPtr<FdoIConnection> connection = OpenSdf(sdf);
        FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
        select->SetFeatureClassName(u"t");
        FdoPtr<FdoIFeatureReader> reader = select->Execute();
        std::vector<std::string> seen;
        // The value is asked for under the decoded field name, so the lookup checks the name as
        // well as the text.
        while (reader->ReadNext())
            seen.push_back(U8(reader->GetString(U16(c.fieldSeen).c_str())));
        EXPECT_EQ(seen, c.valuesSeen);
    }

    char buffer[260];
    // Uses the source of the first case, which was converted above without trouble, so the
    // encoding that the user names is the one thing that can make it fail.
    std::strcpy(buffer, (folder.dir() / "cpg 1252" / "t.shp").c_str());
    ConversionSettings unknown;
    // The same unknown name in a .cpg file is passed over, as a case above shows; when the user
    // asks for it, it is an error.
    unknown.encoding = "NO-SUCH-PAGE";
    EXPECT_THROW(ConvertShpToSdf(buffer, folder.path("never.sdf").c_str(), nullptr, unknown), std::runtime_error);
    // The name has to be checked before the target is created, so a mistyped encoding leaves no
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path("never.sdf")));
}
