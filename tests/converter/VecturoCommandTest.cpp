// The vecturo host program: its commands, outputs and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>

#include <shapefil.h>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"

namespace {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The program sits beside the test program in the build's bin folder.
std::string Program()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vecturo").string();
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandRun RunVecturo(const SdfTestFolder& folder, const std::string& arguments)
{
    const std::string out = folder.path("stdout.txt"), err = folder.path("stderr.txt");
    const int raw = std::system((Program() + " " + arguments + " >'" + out + "' 2>'" + err + "'").c_str());
    CommandRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

class VecturoCommand : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(Program()))
            GTEST_FAIL() << Program() << " is not built (target vecturo-cli)";
        SdfEveryKindFixture(2, 64).save(folder.path("v2.sdf"));
        SdfEveryKindFixture(1, 32).save(folder.path("v1.sdf"));
    }
    SdfTestFolder folder;
};

TEST_F(VecturoCommand, ConvertThenAskVersionAndBounds)
{
    const CommandRun convert = RunVecturo(folder, "convert " + Quoted(folder.path("v2.sdf")) + " " + Quoted(folder.path("out.sdf")) +
                                            " --use-key --merge-duplicates");
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.out, "");

    const CommandRun bounds = RunVecturo(folder, "bounds " + Quoted(folder.path("out.sdf")));
    EXPECT_EQ(bounds.status, 0) << bounds.err;
    EXPECT_EQ(bounds.out, "0 -2.25 20 9\n");

    std::ofstream(folder.path("text.txt")) << "plain text\n";
    SdfFixtureWriter damaged(2, 32);
    damaged.info();
    damaged.save(folder.path("damaged.sdf"));   // starts like an SDF file, has no end of header
    struct Case { std::string file; std::string printed; int status; };
    const Case cases[] = {
        {"out.sdf", "3\n", 0}, {"v2.sdf", "2\n", 0}, {"v1.sdf", "1\n", 0},
        {"damaged.sdf", "0\n", 0}, {"text.txt", "-1\n", 0}, {"absent.sdf", "-1\n", 1},
    };
    for (const Case& c : cases) {
        const CommandRun version = RunVecturo(folder, "version " + Quoted(folder.path(c.file)));
        EXPECT_EQ(version.out, c.printed) << c.file;
        EXPECT_EQ(version.status, c.status) << c.file;
    }
}

TEST_F(VecturoCommand, FailuresExitOneWithOneLineNamingTheFile)
{
    std::ofstream(folder.path("text.sdf")) << "plain text, not an SDF file\n";
    struct Case { std::string arguments; std::string named; };
    const Case cases[] = {
        {"convert " + Quoted(folder.path("absent.sdf")) + " " + Quoted(folder.path("a.sdf")), "absent.sdf"},
        {"convert " + Quoted(folder.path("text.sdf")) + " " + Quoted(folder.path("b.sdf")), "text.sdf"},
        {"convert " + Quoted(folder.path("v1.sdf")) + " " + Quoted(folder.path("v1.sdf")), "v1.sdf"},
        {"bounds " + Quoted(folder.path("v2.sdf")), "v2.sdf"},
        {"bounds " + Quoted(folder.path("absent.sdf")), "absent.sdf"},
    };
    for (const Case& c : cases) {
        const CommandRun run = RunVecturo(folder, c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path("a.sdf")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("b.sdf")));
}

TEST_F(VecturoCommand, UsageErrorsAndHelp)
{
    struct Case { std::string arguments; int status; };
    const Case cases[] = {
        {"convert --help", 0}, {"version --help", 0}, {"bounds --help", 0}, {"--help", 0},
        {"convert onlyone", 2}, {"convert a b c", 2}, {"convert a b --wkt", 2}, {"convert a b --frob", 2},
        {"version", 2}, {"version a b", 2}, {"bounds", 2}, {"bounds --frob x", 2},
    };
    for (const Case& c : cases) {
        const CommandRun run = RunVecturo(folder, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE((c.status == 0 ? run.out : run.err).find("usage: vecturo"), std::string::npos) << c.arguments;
    }
}

// A shapefile converted without --wkt takes the coordinate system of its .prj
// file, whatever the letter case of its extension; --wkt still wins. Numbers
// print as the shortest decimals that read back exactly.
TEST_F(VecturoCommand, ShapefilesTakeTheirPrjAndBoundsPrintShortestDecimals)
{
    const std::string base = folder.path("cities");
    SHPHandle shp = SHPCreate((base + ".shp").c_str(), SHPT_POINT);
    ASSERT_NE(shp, nullptr);
    for (const auto& [x, y] : {std::pair<double, double>{2.35, 48.85}, {13.4, 52.52}}) {
        SHPObject* point = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
        SHPWriteObject(shp, -1, point);
        SHPDestroyObject(point);
    }
    SHPClose(shp);
    std::ofstream(base + ".PRJ") << "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                                    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]\n";

    const std::string out = folder.path("cities.sdf");
    CommandRun run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SqliteRows(out, "SELECT name, srid FROM sdf_spatial_contexts"), std::vector<std::string>{"LL84|4326"});
    run = RunVecturo(folder, "bounds " + Quoted(out));
    EXPECT_EQ(run.out, "2.35 48.85 13.4 52.52\n");

    const std::string utm = folder.path("utm.sdf");
    run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(utm) +
                                 " --wkt 'PROJCS[\"WGS_1984_UTM_Zone_32N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
                                 "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
                                 "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                                 "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
                                 "PARAMETER[\"Central_Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],"
                                 "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SqliteRows(utm, "SELECT name, srid FROM sdf_spatial_contexts"),
              std::vector<std::string>{"UTM84-32N|32632"});
}

// A table that shapelib's own dump reads only in part is refused as shapelib
// reports it, rather than converted with the missing records' attributes null.
TEST_F(VecturoCommand, AnAttributeTableCutShortFailsAsShapelibReadsIt)
{
    for (const char* tool : {"shpcreate", "shpadd", "dbfcreate", "dbfadd", "dbfdump"})
        if (!HasTool(tool))
            GTEST_SKIP() << tool << " (shapelib's tools) is not installed";
    const std::string base = folder.path("towns");
    std::string make = "shpcreate " + Quoted(base) + " point && dbfcreate " + Quoted(base) + " -s NAME 20 -n POP 9 0";
    for (int i = 1; i <= 5; ++i)
        make += " && shpadd " + Quoted(base) + " " + std::to_string(i) + " " + std::to_string(i) + " && dbfadd " +
                Quoted(base) + " town" + std::to_string(i) + " " + std::to_string(100 * i);
    int status = 0;
    RunCommand(make + " >/dev/null", status);
    ASSERT_EQ(status, 0);
    // Two records and a third of a record short.
    std::filesystem::resize_file(base + ".dbf", std::filesystem::file_size(base + ".dbf") - 1 - 2 * 30 - 10);

    const std::string dumped = RunCommand("dbfdump " + Quoted(base + ".dbf") + " 2>&1 >/dev/null");
    const std::string shapelibSays = dumped.substr(0, dumped.find('\n'));
    ASSERT_NE(shapelibSays.find("failed"), std::string::npos) << dumped;

    const CommandRun run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(folder.path("t.sdf")));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(base + ".dbf is cut short: it declares 5 records, holds 2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(shapelibSays), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("t.sdf")));
}
