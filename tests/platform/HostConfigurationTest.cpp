// The host stand-ins the raster catalogue writes: numbers that read back
// exactly whatever the locale, geo-reference texts, coordinate-system names
// and codes taken from WKT, and the configuration document.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "imbra/core/Xml.h"
#include "platform/host/GeoReference.h"
#include "platform/host/KspConfiguration.h"
#include "platform/host/MapCoordinateSystem.h"
#include "platform/host/NumberText.h"

using namespace Lumora;

namespace {

// A locale whose decimal separator is a comma, as many hosts have.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits make a stream under this locale write 5000 as 5.000, so grouping can
    // spoil a number just as the comma can.
    std::string do_grouping() const override { return "\3"; }
};

// Holds the global locale for one scope. The destructor puts the former one back even when an
// ASSERT leaves the test early, so later tests are not affected.
class CommaLocale {
public:
    // std::locale::global returns the locale it replaces, which is what gets stored. The new facet
    // needs no delete, because the locale it is given to manages its lifetime.
    CommaLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaDecimals))) {}
    ~CommaLocale() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

} // namespace

TEST(HostNumberText, NumbersReadBackExactlyUnderAnyLocale)
{
    CommaLocale comma;
    // The list includes both ends of the finite range, the smallest subnormal value, and fractions
    // such as 0.1 that have no exact binary form. The comparison is exact, so one lost digit
    // fails.
    for (double value : {0.0, -0.5, 0.1, 1.0 / 3.0, 5000.25, -1.7976931348623157e+308, 1.7976931348623157e+308,
                         4.9406564584124654e-324, 123456789012345678.0}) {
        SCOPED_TRACE(value);
        const std::string text = numberText(value);
        EXPECT_EQ(text.find(','), std::string::npos);
        double back = 0;
        ASSERT_TRUE(parseNumberText(text, back));
        EXPECT_EQ(back, value);
    }
    // The text is the shortest that reads back to the same double. 123456789012345678 prints with
    // 680 at its end because doubles of that size lie 16 apart and this is the one actually
    // stored.
    const std::pair<double, const char*> shortest[] = {
        {1.7976931348623157e+308, "1.7976931348623157e+308"}, {500000, "500000"}, {2.35, "2.35"},
        {48.85, "48.85"}, {-0.000001, "-0.000001"}, {1e-7, "1e-07"}, {1e21, "1e+21"}, {123456789012345678.0,
        "123456789012345680"}, {0.0, "0"}, {-4.5, "-4.5"}};
    for (const auto& [value, text] : shortest)
        EXPECT_EQ(numberText(value), text);
    // The 7 is a marker: a refused text must leave the output argument alone. The refused texts
    // include empty and blank ones, a decimal comma, and anything following a complete number.
    double unchanged = 7;
    for (const char* bad : {"", " ", "1,5", "12x", "x", "1 2"})
        EXPECT_FALSE(parseNumberText(bad, unchanged)) << bad;
    EXPECT_EQ(unchanged, 7);
}

TEST(HostGeoReference, TheTextFormReadsBackAndBadTextsAreRefused)
{
    CommaLocale comma;
    // The text lists X, Y, both scales and the rotation, in that order. Exact equality after the
    // round trip requires the full precision to be written even with the comma locale active.
    const GeoReference original(5000.5, 90000.125, 0.1, -30, 0.5);
    const GeoReference copy(original.GeoRefString());
    EXPECT_EQ(copy.X(), 5000.5);
    EXPECT_EQ(copy.Y(), 90000.125);
    EXPECT_EQ(copy.ScaleX(), 0.1);
    EXPECT_EQ(copy.ScaleY(), -30);
    EXPECT_EQ(copy.Rotation(), 0.5);

    const GeoReference defaults;
    EXPECT_EQ(defaults.GeoRefString(), "0 0 1 1 0");
    // Exactly five numbers are required, so four and six are both refused, as are a word and a
    // decimal comma.
    for (const char* bad : {"", "1 2 3 4", "1 2 3 4 5 6", "1 2 3 4 five", "1,5 2 3 4 5"})
        EXPECT_THROW(GeoReference{std::string(bad)}, std::runtime_error) << bad;
}

TEST(HostMapCoordinateSystem, TheRootNameAndTheRootsOwnAuthority)
{
    struct Case {
        const char* wkt;
        const char* description;
        const char* code;
    };
    // Only an AUTHORITY directly under the root supplies the code. The first case must give 26910
    // and not the codes nested in its datum, GEOGCS or unit; the LOCAL_CS has only its unit's
    // authority and so has no code. Parentheses and spaces are accepted, and a doubled quote
    // stands for one. A name that was closed before the text breaks off is kept, while an
    // unterminated one is dropped.
    const Case cases[] = {
        {"PROJCS[\"NAD83 / UTM zone 10N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\","
         "AUTHORITY[\"EPSG\",\"6269\"]],AUTHORITY[\"EPSG\",\"4269\"]],PROJECTION[\"Transverse_Mercator\"],"
         "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"26910\"]]",
         "NAD83 / UTM zone 10N", "26910"},
        {" GEOGCS ( \"WGS 84\" , DATUM[\"WGS_1984\"], AUTHORITY[\"EPSG\", \"4326\"] ) ", "WGS 84", "4326"},
        {"LOCAL_CS[\"Site \"\"A\"\"\",UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]]]", "Site \"A\"", ""},
        {"GEOGCRS[\"WGS 84\",ID[\"EPSG\",4326]]", "WGS 84", ""},
        {"", "", ""},
        {"not wkt at all", "", ""},
        {"PROJCS[\"unterminated", "", ""},
        {"PROJCS[\"cut\",AUTHORITY[\"EPSG\"", "cut", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wkt);
        const MapCoordinateSystem system(c.wkt);
        EXPECT_EQ(system.Description(), c.description);
        EXPECT_EQ(system.Code(), c.code);
    }
}

TEST(HostKspConfiguration, TheDocumentIsWellFormedAndCarriesEveryValue)
{
    CommaLocale comma;
    KspConfiguration config;
    SpatialContextConfiguration context;
    context.Name = "26910";
    // The angle brackets, ampersand and quotes would break the document if written raw. Parsing it
    // again and comparing the text shows that they are escaped and restored.
    context.Description = "NAD83 / UTM <zone> & \"10N\"";
    context.CoordinateSystem = "26910";
    context.CoordinateSystemWkt = "PROJCS[\"NAD83 / UTM zone 10N\",AUTHORITY[\"EPSG\",\"26910\"]]";
    context.IsExtentStatic = true;
    // The first two arguments come back below as MinX and MinY. The largest double is used to show
    // that extents keep every digit as well.
    context.Extent = Envelope(1.7976931348623157e+308, 0.1, -1.7976931348623157e+308, 2.5);
    config.SpatialContexts().Add(context);
    config.Images().emplace_back("first.tif", GeoReference(5000, 60000, 30, 30, 0));
    // A second image is needed so that index 1 in the path below proves that the entries stay
    // separate and in order.
    config.Images().emplace_back("second.sid", GeoReference(0.1, 0.2, 0.3, 0.4, 0));

    const std::string text = config.ConfigText();
    Imbra::XmlDocument* document = Imbra::xmlParseString(text.c_str(), static_cast<int>(text.size()));
    ASSERT_NE(document, nullptr);
    // The number in each path step picks among siblings of the same name, counting from 0. The
    // nodes found are used only before xmlFree releases the document.
    const Imbra::XmlNode* sc = Imbra::xmlGetPath(document, {{"SpatialContexts", 0}, {"SpatialContext", 0}});
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(Imbra::xmlChild(sc, "Description")->text(), context.Description);
    EXPECT_EQ(Imbra::xmlChild(sc, "CoordinateSystemWkt")->text(), context.CoordinateSystemWkt);
    EXPECT_EQ(Imbra::xmlChild(sc, "ExtentType")->text(), "Static");
    EXPECT_EQ(Imbra::xmlGetPath(sc, {{"Extent", 0}, {"MinX", 0}})->text(), "1.7976931348623157e+308");
    EXPECT_EQ(Imbra::xmlGetPath(sc, {{"Extent", 0}, {"MinY", 0}})->text(), "0.1");
    const Imbra::XmlNode* second = Imbra::xmlGetPath(document, {{"Images", 0}, {"Image", 1}});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Imbra::xmlChild(second, "Name")->text(), "second.sid");
    EXPECT_EQ(Imbra::xmlGetPath(second, {{"GeoReference", 0}, {"ScaleY", 0}})->text(), "0.4");
    Imbra::xmlFree(document);

    // A TMPDIR that is set but empty counts as unset. The process id in the name keeps test runs
    // going on at the same time from overwriting each other's file.
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/host-config-" +
                             std::to_string(static_cast<long>(getpid())) + ".xml";
    {
        // The stream lives in its own block so that it is flushed and closed before xmllint opens
        // the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        config.WriteConfig(out);
        ASSERT_TRUE(out.good());
    }
    const std::string command = "xmllint --noout '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xmllint must be installed and accept the document";
    std::remove(path.c_str());
}
