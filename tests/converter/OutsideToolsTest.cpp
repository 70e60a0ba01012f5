// Converted files as the field's own tools see them: ogrinfo shows the class
// as the layer, its properties by name and type, the values of the source and
// its coordinate system by EPSG code; the features survive a trip through a
// GeoPackage and back to a shapefile; sqlite3 shows the table and columns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"
#include "ShapefileFixture.h"
#include "converter/Vecturo.h"

namespace {

// Converts generated shapefiles and SDF files with Vecturo::Convert and compares the results with
// what ogrinfo, ogr2ogr and sqlite3 report. Ogrinfo parses the tool's listing into an OgrLayer of
// field types and features, with values passed through Normalized so that differences in notation
// do not count. Source, converted file, GeoPackage and returned shapefile all go through that same
// parser, so their feature lists can be compared directly. The raw listing is kept for layer
// names, EPSG codes and failure messages.
struct OgrFeature {
    std::map<std::string, std::string> values;
    std::string geometry;
    bool operator==(const OgrFeature& other) const { return values == other.values && geometry == other.geometry; }
};

// Lets the test library print readable features when two lists differ.
std::ostream& operator<<(std::ostream& out, const OgrFeature& feature)
{
    out << "{";
    for (const auto& [name, value] : feature.values)
        out << name << "=" << value << "; ";
    return out << feature.geometry << "}";
}

struct OgrLayer {
    std::string listing; // ogrinfo's whole text
    std::map<std::string, std::string> fieldTypes;
    std::vector<OgrFeature> features;
};

// One value as a comparable text: numbers by their value (ogrinfo writes a
// shapefile's reals with the field's decimals), logical letters as 1 and 0,
// the unknown logical '?' as null.
std::string Normalized(const std::string& value)
{
    if (value == "?")
        return "(null)";
    // Applies to every field whatever its type, so a text value of just N becomes 0 as well. Test
    // data should not rely on telling the two apart.
    if (value == "T" || value == "Y")
        return "1";
    if (value == "F" || value == "N")
        return "0";
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // The whole text must be a number: 87.880 becomes 87.88, while a date with separators stays as
    // it is. The empty string needs its own check, because strtod then stops at the terminator
    // too.
    if (!value.empty() && end && *end == '\0') {
        std::ostringstream text;
        // The default of six digits would write 1234567 as 1.23457e+06 and make different numbers
        // compare equal.
        text.precision(15);
        text << number;
        return text.str();
    }
    return value;
}

// The single layer of a file as ogrinfo -al lists it.
OgrLayer Ogrinfo(const std::string& file)
{
    OgrLayer layer;
    // Error output is merged into the listing, so a tool that fails explains itself in the
    // assertion message.
    layer.listing = RunCommand("ogrinfo -ro -al " + ShellQuoted(file) + " 2>&1");
    std::istringstream lines(layer.listing);
    std::string line;
    bool inFeature = false;
    while (std::getline(lines, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            layer.features.emplace_back();
            inFeature = true;
            continue;
        }
        // Until the first OGRFeature line the listing describes the layer, and only there are
        // field declarations looked for.
        if (!inFeature) {
            // "NAME: String (40.0)"
            static const std::regex field(
                "^([^ :]+): (String|Integer|Integer64|Real|Date|DateTime|Integer\\(Boolean\\)) \\(");
            std::smatch match;
            // The pattern demands a space and a bracket after the type, so "Integer" cannot match
            // the start of Integer64 or Integer(Boolean).
            if (std::regex_search(line, match, field))
                layer.fieldTypes[match[1]] = match[2];
            continue;
        }
        // "  NAME (String) = Zürich", or the geometry's text
        const std::size_t equals = line.find(") = ");
        if (line.rfind("  ", 0) == 0 && equals != std::string::npos) {
            // In "  NAME (String) = x" the first " (" is at 6, and 6 - 2 gives the four letters of
            // NAME. The value begins four characters after the start of ") = ".
            const std::string name = line.substr(2, line.find(" (") - 2);
            layer.features.back().values[name] = Normalized(line.substr(equals + 4));
        } else if (line.rfind("  ", 0) == 0) {
            // An indented line without ") = " is taken as the geometry, less its two leading
            // spaces.
            layer.features.back().geometry = line.substr(2);
        }
    }
    return layer;
}

const char* const kEsriWgs84 =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
// Neither this text nor the geographic one above holds an EPSG code, so a code in a converted
// file's listing cannot have been copied from the .prj.
const char* const kEsriUtm32 =
    "PROJCS[\"WGS_1984_UTM_Zone_32N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"]"
    ","
    "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",9.0],"
    "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";

class OutsideTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so one missing tool is enough to leave
        // out the test.
        for (const char* tool : {"ogrinfo", "ogr2ogr", "sqlite3"})
            if (!HasTool(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
    SdfTestFolder folder;
};

} // namespace

TEST_F(OutsideTools, ShapefilesOfEveryTypeReadAsTheirSourceAndSurviveAGeoPackage)
{
    // Text in CP1252, as the .cpg says, in values and in a field name.
    const std::vector<TestField> fields = {{"NAME", FTString, 40, 0}, {"POP", FTInteger, 9, 0},
                                           {"AREA", FTDouble, 12, 3}, {"CAPITAL", FTLogical, 1, 0},
                                           {"FOUNDED", FTDate, 8, 0}, {"R\xC9GION", FTString, 20, 0}};
    // Three records, to match the three shapes of every case. The last is null in every field,
    // which checks that nulls survive each step.
    const std::vector<TestRecord> records = {
        {std::string("Z\xFCrich"), std::string("421878"), std::string("87.880"), std::string("T"),
         std::string("18480912"), std::string("Z\xFCrich")},
        {std::string("Gen\xE8ve"), std::string("203856"), std::string("15.930"), std::string("F"),
         std::string("18150519"), std::string("L\xE9man")},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    struct Case {
        const char* name;
        int type;
        std::vector<TestShape> shapes;
        const char* prj;
        const char* epsg;
    };
    // The part lists give the first vertex of each part. In the polygons, {0, 5} is a ring of five
    // vertices followed by a hole wound the other way, while {0, 4} is two rings wound alike, that
    // is, two separate polygons.
    const std::vector<Case> cases = {
        {"points",
         SHPT_POINT,
         {{SHPT_POINT, {}, {8.55, 47.37}}, {SHPT_POINT, {}, {6.15, 46.2}}, {SHPT_POINT, {}, {7, 46}}},
         kEsriWgs84,
         "ID[\"EPSG\",4326]"},
        {"multipoints",
         SHPT_MULTIPOINT,
         {{SHPT_MULTIPOINT, {}, {8.5, 47.3, 8.6, 47.4}},
          {SHPT_MULTIPOINT, {}, {6.1, 46.2}},
          {SHPT_MULTIPOINT, {}, {7, 46, 7.5, 46.5}}},
         kEsriWgs84,
         "ID[\"EPSG\",4326]"},
        {"lines",
         SHPT_ARC,
         {{SHPT_ARC, {}, {500000, 5200000, 501000, 5201000}},
          {SHPT_ARC, {0, 2}, {0, 0, 10, 10, 20, 20, 30, 25}},
          {SHPT_ARC, {}, {1, 1, 2, 2, 3, 1}}},
         kEsriUtm32,
         "ID[\"EPSG\",32632]"},
        {"polygons",
         SHPT_POLYGON,
         {{SHPT_POLYGON, {0, 5}, {0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 2, 2, 4, 2, 4, 4, 2, 4, 2, 2}},
          {SHPT_POLYGON, {}, {20, 20, 20, 30, 30, 30, 20, 20}},
          {SHPT_POLYGON, {0, 4}, {0, 0, 0, 1, 1, 1, 0, 0, 5, 5, 5, 6, 6, 6, 5, 5}}},
         kEsriUtm32,
         "ID[\"EPSG\",32632]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = folder.path(c.name);
        WriteShapefile(base, c.type, c.shapes, fields, records);
        std::ofstream(base + ".cpg") << "1252\n";
        // Both side files must be complete before the conversion and before ogrinfo reads the
        // source. The temporary streams close at the end of their statements, which writes them
        // out.
        std::ofstream(base + ".prj") << c.prj;
        const std::string sdf = base + ".sdf";
        Vecturo::Convert(base + ".shp", sdf, std::string(c.prj), false);

        const OgrLayer source = Ogrinfo(base + ".shp");
        const OgrLayer converted = Ogrinfo(sdf);
        // Without this count, two failed listings would give two empty feature lists that compare
        // as equal.
        ASSERT_EQ(source.features.size(), c.shapes.size()) << source.listing;
        EXPECT_NE(converted.listing.find(std::string("Layer name: ") + c.name + "\n"), std::string::npos)
            << converted.listing;
        EXPECT_NE(converted.listing.find(c.epsg), std::string::npos) << converted.listing;
        // The field name written as R\xC9GION in CP1252 is expected in UTF-8, where that letter
        // takes the two bytes C3 89.
        const std::map<std::string, std::string> types = {{"NAME", "String"},  {"POP", "Integer"},
                                                          {"AREA", "Real"},    {"CAPITAL", "Integer(Boolean)"},
                                                          {"FOUNDED", "Date"}, {"R\xC3\x89GION", "String"}};
        EXPECT_EQ(converted.fieldTypes, types) << converted.listing;
        EXPECT_EQ(converted.features, source.features) << converted.listing << source.listing;
        // Checked in the raw text, since comparing with the source would also pass if both sides
        // had garbled the name in the same way.
        EXPECT_NE(converted.listing.find("NAME (String) = Z\xC3\xBCrich"), std::string::npos);

        // Through a GeoPackage and back into a shapefile, the features stay.
        const std::string gpkg = base + ".gpkg";
        // Names a directory, in which ogr2ogr writes a shapefile called after the layer; it is
        // read from there below.
        const std::string back = folder.path(std::string(c.name) + "-back");
        RunCommand("ogr2ogr -f GPKG " + ShellQuoted(gpkg) + " " + ShellQuoted(sdf) + " 2>&1");
        RunCommand("ogr2ogr -f 'ESRI Shapefile' " + ShellQuoted(back) + " " + ShellQuoted(gpkg) + " 2>&1");
        const OgrLayer packaged = Ogrinfo(gpkg);
        EXPECT_EQ(packaged.features, converted.features) << packaged.listing;
        EXPECT_NE(packaged.listing.find(c.epsg), std::string::npos) << packaged.listing;
        EXPECT_EQ(Ogrinfo(back + "/" + c.name + ".shp").features, source.features);

        // sqlite3 shows the class's table and the properties' columns.
        const std::string columns = RunCommand(
            "sqlite3 " + ShellQuoted(sdf) + " \"SELECT name || ' ' || type FROM pragma_table_info('" + c.name + "')\"");
        // The order counts too: the generated id, then the geometry, then the fields in the order
        // of the source table.
        EXPECT_EQ(columns,
                  "Autogenerated_SDF_ID INTEGER\nSHPGEOM BLOB\nNAME TEXT\nPOP INTEGER\nAREA REAL\n"
                  "CAPITAL BOOLEAN\nFOUNDED DATE\nR\xC3\x89GION TEXT\n");
    }
}

TEST_F(OutsideTools, SdfKeyNamesGiveTheirEpsgCodes)
{
    struct Case {
        const char* key;
        const char* epsg;
    };
    for (const Case& c : {Case{"LL84", "ID[\"EPSG\",4326]"}, Case{"UTM84-32N", "ID[\"EPSG\",32632]"},
                          Case{"SP83-0402", "ID[\"EPSG\",26942]"}, Case{"SP27-0402", "ID[\"EPSG\",26742]"},
                          Case{"LL27", "ID[\"EPSG\",4267]"}}) {
        SCOPED_TRACE(c.key);
        SdfFixtureWriter w(2, 64);
        w.info();
        w.record(SdfFixtureWriter::MajorVersion, w.body().u16(2));
        w.record(SdfFixtureWriter::MinorVersion, w.body().u16(1));
        w.record(SdfFixtureWriter::Precision, w.body().u16(64));
        w.coordinateSystem(c.key, "a system of the file");
        w.endOfHeader();
        w.point({"a point", "k1", ""}, 1000, 2000);
        w.finish();
        const std::string source = folder.path(std::string(c.key) + ".sdf");
        w.save(source);
        const std::string out = folder.path(std::string(c.key) + "-3.sdf");
        // No WKT is passed in, so the coordinate system can only come from the key in the file's
        // own record.
        Vecturo::Convert(source, out, std::nullopt, false);
        const std::string listing = RunCommand("ogrinfo -ro -al -so " + ShellQuoted(out) + " 2>&1");
        EXPECT_NE(listing.find(c.epsg), std::string::npos) << listing;
        // The store must hold exactly one context, named by the key itself and not by the EPSG
        // code that ogrinfo shows.
        EXPECT_EQ(SqliteRows(out, "SELECT name FROM sdf_spatial_contexts"), std::vector<std::string>{c.key});
    }
}
