// The vecturo host program: its commands, outputs and exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <shapefil.h>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"

namespace {

// Runs the built vecturo program as a separate process and checks its exit status, its two output
// streams and the files it leaves behind. The fixture writes a version-2 and a version-1 SDF file
// into a temporary folder, RunVecturo sends a command line through the shell with both streams
// redirected into that folder, and the result comes back as a CommandRun. Status 0 stands for
// success, 1 for a failed operation and 2 for a wrong command line. Converted files are then
// opened with SQL queries or compared byte for byte. The test that kills a conversion starts the
// program without the shell, because it needs the program's own process id.
struct CommandRun {
    // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one; it stays when the command
    // did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// The program sits beside the test program in the build's bin folder.
std::string Program()
{
    // The link holds the absolute path of the running test program, so the result does not depend
    // on the current folder, which ctest or a developer may set differently.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vecturo").string();
}

std::string Slurp(const std::string& path)
{
    // A file that cannot be opened yields an empty string, not an error, so a test that expects
    // empty output also passes when the file is absent.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The arguments reach the shell exactly as given, so callers must quote paths and values
// themselves. Each run truncates the same two stream files, so earlier output survives only in the
// CommandRun already returned.
CommandRun RunVecturo(const SdfTestFolder& folder, const std::string& arguments)
{
    const std::string out = folder.path("stdout.txt"), err = folder.path("stderr.txt");
    const int raw = std::system((Program() + " " + arguments + " >'" + out + "' 2>'" + err + "'").c_str());
    CommandRun run;
    // std::system returns a wait status, not the exit status: an exit with 2 arrives as 512 on
    // Linux, and WEXITSTATUS turns it back into 2.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

// Single quotes stop the shell from expanding anything inside the path; the path itself must
// therefore contain no single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

class VecturoCommand : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so an unbuilt program gives
        // this one message instead of a failure for each command.
        if (!std::filesystem::exists(Program()))
            GTEST_FAIL() << Program() << " is not built (target vecturo-cli)";
        // The first argument is the SDF version that the version command later reports for these
        // files: 2 for v2.sdf and 1 for v1.sdf.
        SdfEveryKindFixture(2, 64).save(folder.path("v2.sdf"));
        SdfEveryKindFixture(1, 32).save(folder.path("v1.sdf"));
    }
    // GoogleTest builds a new fixture object for each test, so no test sees files written by
    // another.
    SdfTestFolder folder;
};

// The steps build on each other: out.sdf from the first conversion is the version-3 input for the
// refused conversion, the bounds query and the first version case.
TEST_F(VecturoCommand, ConvertThenAskVersionAndBounds)
{
    const CommandRun convert = RunVecturo(folder, "convert " + Quoted(folder.path("v2.sdf")) + " " + Quoted(folder.path("out.sdf")) +
                                            " --use-key --merge-duplicates");
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.out, "");
    EXPECT_EQ(convert.err, "");  // no progress line into a file

    // A version-3 file has nothing to convert, and says so.
    const CommandRun again = RunVecturo(folder, "convert " + Quoted(folder.path("out.sdf")) + " " + Quoted(folder.path("again.sdf")));
    EXPECT_EQ(again.status, 1);
    // The path is expected twice because the program puts the command and the file in front, and
    // the conversion's own message names the file again.
    EXPECT_EQ(again.err, "vecturo convert: " + folder.path("out.sdf") + ": the SDF file '" + folder.path("out.sdf") +
                             "' is already a version-3 SDF file: there is nothing to convert\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path("again.sdf")));

    const CommandRun bounds = RunVecturo(folder, "bounds " + Quoted(folder.path("out.sdf")));
    EXPECT_EQ(bounds.status, 0) << bounds.err;
    // The order is smallest x, smallest y, largest x, largest y, separated by single spaces and
    // without padding zeros.
    EXPECT_EQ(bounds.out, "0 -2.25 20 9\n");

    // The unnamed stream is destroyed at the end of the statement, which closes the file, so its
    // text is on disk before the program reads it.
    std::ofstream(folder.path("text.txt")) << "plain text\n";
    SdfFixtureWriter damaged(2, 32);
    damaged.info();
    damaged.save(folder.path("damaged.sdf"));   // starts like an SDF file, has no end of header
    struct Case { std::string file; std::string printed; int status; };
    // The printed number separates three kinds of file: 1 to 3 is a version, 0 is a file that
    // starts like SDF but has no complete header, and -1 is anything else. Text and absent files
    // both print -1, so only the exit status tells them apart: 0 when the file could be examined,
    // 1 when it could not.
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

// Covers missing sources, a source of the wrong format, a destination equal to the source, and
// bounds asked of a version-2 file, which only gets an answer after conversion.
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
        // Counting newlines proves that the message is one complete line: a second line, or a
        // missing line end, would change the count from 1.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // A refused source must not leave an empty or partial destination behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path("a.sdf")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("b.sdf")));
}

// Wrong command lines end with status 2, which lets a script tell them from failed operations with
// status 1. The operands a, b and c are never created here, so getting 2 also shows that arguments
// are checked before the source is opened.
TEST_F(VecturoCommand, UsageErrorsAndHelp)
{
    struct Case { std::string arguments; int status; std::string says; };
    // An empty value differs from a missing one: "--wkt" at the end of the line needs a value,
    // while "--wkt=" has one, the empty text, which is then rejected as a coordinate system. A
    // flag such as --use-key accepts no value at all, not even "yes".
    const Case cases[] = {
        // The help says how the code page of attribute text is chosen.
        {"--help", 0, "otherwise as Windows-1252"}, {"convert --help", 0, "otherwise as Windows-1252"},
        {"version --help", 0, "usage: vecturo version"}, {"bounds --help", 0, "usage: vecturo bounds"},
        {"convert onlyone", 2, "vecturo convert: expects SRC and DST\n"},
        {"convert a b c", 2, "vecturo convert: expects SRC and DST\n"},
        {"convert a b --wkt", 2, "vecturo convert: --wkt needs a value\n"},
        {"convert a b --frob", 2, "vecturo convert: unknown option '--frob'\n"},
        {"convert -x a b", 2, "vecturo convert: unknown option '-x'\n"},
        {"convert a b --use-key=yes", 2, "vecturo convert: --use-key takes no value\n"},
        {"convert a b --wkt junk", 2, "vecturo convert: --wkt 'junk' is not a coordinate system PROJ reads\n"},
        {"convert a b --wkt=", 2, "vecturo convert: --wkt '' is not a coordinate system PROJ reads\n"},
        {"convert a b --encoding NO-SUCH-PAGE", 2,
         "vecturo convert: --encoding 'NO-SUCH-PAGE' is not a code page iconv knows\n"},
        {"--frob", 2, "vecturo: unknown option '--frob'\n"},
        {"version", 2, "vecturo version: expects one FILE\n"},
        {"version a b", 2, "vecturo version: expects one FILE\n"},
        {"bounds", 2, "vecturo bounds: expects one FILE\n"},
        {"bounds --frob x", 2, "vecturo bounds: unknown option '--frob'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = RunVecturo(folder, c.arguments);
        EXPECT_EQ(run.status, c.status);
        // Help that was asked for goes to standard output; an error and the usage after it go to
        // standard error.
        const std::string& shown = c.status == 0 ? run.out : run.err;
        // Help only has to contain the text somewhere, but an error has to begin with its message:
        // rfind with start position 0 can match at the front only, so a result of 0 means a
        // prefix.
        if (c.status == 0)
            EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
        else
            EXPECT_EQ(shown.rfind(c.says, 0), 0u) << shown;  // then the usage
        EXPECT_NE(shown.find("usage: vecturo"), std::string::npos) << shown;
    }
}

// The program's version, then one line for each library it is built with.
TEST_F(VecturoCommand, VersionNamesTheLibraries)
{
    const CommandRun run = RunVecturo(folder, "--version");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines;
    // Each pass takes the text up to the next newline and continues one character after it. Text
    // behind the last newline would be dropped, so a final line without its line end does not
    // count.
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    // The program's own line and at least two libraries; this check also guards the access to
    // lines[0] below.
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("vecturo [0-9]+\\.[0-9]+.*"))) << lines[0];
    // The loop includes the program's line, so that one too must be a single word, a space and
    // dotted digits, with nothing after them.
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex("[A-Za-z]+ [0-9]+\\.[0-9.]+"))) << line;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PROJ ", 0) == 0; }),
              lines.end());
    if (HasTool("sqlite3")) {
        // The tool prints its version first and more details after a space, so the text before the
        // first space is the number. The check expects the installed tool and the library in the
        // program to have the same version.
        const std::string tool = RunCommand("sqlite3 --version");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "SQLite " + tool.substr(0, tool.find(' '))), lines.end())
            << tool;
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
    // The null argument leaves out the z values. Index -1 appends a new record, and the caller
    // still owns the shape object after writing, so each one is destroyed here.
    for (const auto& [x, y] : {std::pair<double, double>{2.35, 48.85}, {13.4, 52.52}}) {
        SHPObject* point = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
        SHPWriteObject(shp, -1, point);
        SHPDestroyObject(point);
    }
    // Closing completes the file headers, so it has to happen before the program opens the
    // shapefile.
    SHPClose(shp);
    std::ofstream(base + ".PRJ") << "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                                    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]\n";

    const std::string out = folder.path("cities.sdf");
    CommandRun run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    // The .PRJ text carries no EPSG number, so 4326 can only come from recognising the definition
    // itself.
    EXPECT_EQ(SqliteRows(out, "SELECT name, srid FROM sdf_spatial_contexts"), std::vector<std::string>{"LL84|4326"});
    run = RunVecturo(folder, "bounds " + Quoted(out));
    // A fixed 17 significant digits would show 2.35 as 2.3500000000000001; the shortest form that
    // reads back to the same double is 2.35.
    EXPECT_EQ(run.out, "2.35 48.85 13.4 52.52\n");

    const std::string utm = folder.path("utm.sdf");
    // The .PRJ file is still in place with its geographic system, so finding zone 32N in the
    // output proves that the option takes precedence.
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

    // Any form PROJ reads, as GDAL then sees it; --name=value is --name value.
    if (!HasTool("gdalsrsinfo"))
        GTEST_SKIP() << "gdalsrsinfo (gdal-bin) is not installed";
    // An EPSG code, a URN and a PROJ string, with both ways of attaching the value; the second
    // member is the code GDAL must find in the output.
    const std::pair<std::string, std::string> forms[] = {
        {"--wkt EPSG:3857", "EPSG:3857"},
        {"--wkt=urn:ogc:def:crs:EPSG::32632", "EPSG:32632"},
        {"--wkt '+proj=longlat +datum=WGS84 +type=crs'", "EPSG:4326"},
    };
    for (const auto& [option, seen] : forms) {
        SCOPED_TRACE(option);
        const std::string out = folder.path("form.sdf");
        // All forms write to the same form.sdf, so from the second pass on the conversion would be
        // refused without --overwrite.
        run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(out) + " --overwrite " + option);
        ASSERT_EQ(run.status, 0) << run.err;
        // grep keeps just the line with the code, because gdalsrsinfo may surround it with blank
        // lines.
        EXPECT_EQ(RunCommand("gdalsrsinfo -o epsg " + Quoted(out) + " 2>&1 | grep EPSG"), seen + "\n");
    }
}

// A .prj file that PROJ cannot read leaves the output without the source's
// coordinate system: the conversion goes on and says so.
TEST_F(VecturoCommand, AnUnreadablePrjFileIsAWarning)
{
    const std::string base = folder.path("lost");
    SHPHandle shp = SHPCreate((base + ".shp").c_str(), SHPT_POINT);
    ASSERT_NE(shp, nullptr);
    const double x = 1, y = 2;
    SHPObject* point = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
    SHPWriteObject(shp, -1, point);
    SHPDestroyObject(point);
    SHPClose(shp);
    // The text breaks off inside an open bracket, so it cannot be parsed as a coordinate system.
    std::ofstream(base + ".prj") << "GEOGCS[\"cut short\",DATUM[";

    const CommandRun run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(base + ".sdf"));
    // A warning does not change the exit status: the output is complete except for its coordinate
    // system.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "vecturo convert: " + base + ".shp: warning: the .prj file " + base +
                           ".prj is not a coordinate system PROJ reads: the output takes the arbitrary XY system\n");
    EXPECT_EQ(SqliteRows(base + ".sdf", "SELECT description FROM sdf_spatial_contexts"),
              std::vector<std::string>{"Non-Earth (Meter)"});
}

// A table that shapelib's own dump reads only in part is refused as shapelib
// reports it, rather than converted with the missing records' attributes null.
TEST_F(VecturoCommand, AnAttributeTableCutShortFailsAsShapelibReadsIt)
{
    for (const char* tool : {"shpcreate", "shpadd", "dbfcreate", "dbfadd", "dbfdump"})
        if (!HasTool(tool))
            GTEST_SKIP() << tool << " (shapelib's tools) is not installed";
    const std::string base = folder.path("towns");
    // A record is 30 bytes long: 1 for the deletion mark, 20 for NAME and 9 for POP. Five records
    // take 150 bytes, and the cut below removes the end mark and 70 bytes of them. The remaining
    // 80 bytes hold two whole records and 20 bytes of the third. Changing a field width here means
    // changing the cut as well.
    std::string make = "shpcreate " + Quoted(base) + " point && dbfcreate " + Quoted(base) + " -s NAME 20 -n POP 9 0";
    for (int i = 1; i <= 5; ++i)
        make += " && shpadd " + Quoted(base) + " " + std::to_string(i) + " " + std::to_string(i) + " && dbfadd " +
                Quoted(base) + " town" + std::to_string(i) + " " + std::to_string(100 * i);
    int status = 0;
    RunCommand(make + " >/dev/null", status);
    ASSERT_EQ(status, 0);
    // Two records and a third of a record short.
    std::filesystem::resize_file(base + ".dbf", std::filesystem::file_size(base + ".dbf") - 1 - 2 * 30 - 10);

    // The order of the redirections matters: standard error is first joined to the captured
    // stream, then standard output alone is discarded, so only the error text is returned.
    const std::string dumped = RunCommand("dbfdump " + Quoted(base + ".dbf") + " 2>&1 >/dev/null");
    const std::string shapelibSays = dumped.substr(0, dumped.find('\n'));
    // An empty line would be found in any text, so without this check the later search for
    // shapelib's message could pass without proving anything.
    ASSERT_NE(shapelibSays.find("failed"), std::string::npos) << dumped;

    const CommandRun run = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(folder.path("t.sdf")));
    EXPECT_EQ(run.status, 1);
    // The declared count comes from the table's header and the held count from its size: 80 bytes
    // at 30 per record make 2.
    EXPECT_NE(run.err.find(base + ".dbf is cut short: it declares 5 records, holds 2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(shapelibSays), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("t.sdf")));
}

namespace {

// The temporary folders the program leaves in a folder.
std::vector<std::string> Leftovers(const std::filesystem::path& dir)
{
    // Only the folder's direct entries are examined, and their bare names are returned; callers
    // join them with the folder again.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".vecturo-", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Points fill a grid of 1000 columns, so all positions differ: record 2345 lies at x 345, y 2.
// Shape and attribute records are written with the same index, which is what ties them together.
// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
// calling test.
void WritePoints(const std::string& base, int count)
{
    SHPHandle shp = SHPCreate((base + ".shp").c_str(), SHPT_POINT);
    DBFHandle dbf = DBFCreate((base + ".dbf").c_str());
    ASSERT_TRUE(shp && dbf);
    DBFAddField(dbf, "ID", FTInteger, 9, 0);
    for (int i = 0; i < count; ++i) {
        const double x = i % 1000, y = i / 1000;
        SHPObject* point = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
        SHPWriteObject(shp, -1, point);
        SHPDestroyObject(point);
        DBFWriteIntegerAttribute(dbf, i, 0, i);
    }
    SHPClose(shp);
    DBFClose(dbf);
}

// Binary mode keeps each byte as stored, which the comparisons of files before and after a run
// rely on.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// An output appears only once it is complete: an existing one is replaced
// only when asked, keeping its permissions, and stays byte for byte when the
// conversion fails; a link is written through; no special file and none of
// the source's own files is ever replaced.
TEST_F(VecturoCommand, OutputsAreReplacedOnlyWhenAskedAndComplete)
{
    const std::string v2 = Quoted(folder.path("v2.sdf"));
    const std::string out = folder.path("out.sdf");
    std::ofstream(out) << "an older output";
    // This is mode 0640. A new file would commonly get 0644, so finding 0640 after the replacement
    // shows that the permissions were carried over.
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);

    CommandRun run = RunVecturo(folder, "convert " + v2 + " " + Quoted(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vecturo convert: " + out + ": already exists (--overwrite replaces it)\n");
    EXPECT_EQ(Bytes(out), "an older output");

    std::ofstream(folder.path("text.sdf")) << "plain text, not an SDF file\n";
    // Permission to overwrite is given but the source is unusable, so the old output must survive:
    // it may be replaced only after a conversion has succeeded.
    run = RunVecturo(folder, "convert " + Quoted(folder.path("text.sdf")) + " " + Quoted(out) + " --overwrite");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Bytes(out), "an older output");

    // The option stands before the operands here and after them elsewhere; both places are
    // accepted.
    run = RunVecturo(folder, "convert --overwrite " + v2 + " " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SqliteRows(out, "SELECT count(*) FROM v2"), std::vector<std::string>{"5"});
    EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);

    // Written through a link whose target does not exist yet; the link stays.
    std::filesystem::create_directory(folder.path("elsewhere"));
    // A relative link target is resolved from the folder of the link, not from the current folder
    // of the process.
    std::filesystem::create_symlink("elsewhere/target.sdf", folder.path("link.sdf"));
    // No --overwrite is needed, because the link's target does not exist and so nothing would be
    // replaced.
    run = RunVecturo(folder, "convert " + v2 + " " + Quoted(folder.path("link.sdf")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link.sdf")));
    EXPECT_EQ(SqliteRows(folder.path("elsewhere/target.sdf"), "SELECT count(*) FROM v2"),
              std::vector<std::string>{"5"});

    ASSERT_EQ(::mkfifo(folder.path("fifo.sdf").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo.sdf", folder.path("to-fifo.sdf"));
    WritePoints(folder.path("pts"), 3);
    struct Refusal { std::string source, output, says; };
    // Every case is run with --overwrite, so these refusals hold even when replacing was asked
    // for. A link to a FIFO is judged by what it points to, while the message names the link as
    // given.
    const Refusal refusals[] = {
        {"v2.sdf", "fifo.sdf", "exists and is a FIFO: it is never replaced"},
        {"v2.sdf", "to-fifo.sdf", "exists and is a FIFO: it is never replaced"},
        {"v2.sdf", "elsewhere", "exists and is a folder: it is never replaced"},
        {"v2.sdf", "v2.sdf", "is one of the source's own files: it is never replaced"},
        {"pts.shp", "pts.dbf", "is one of the source's own files: it is never replaced"},
        {"pts.shp", "pts.SHX", "is one of the source's own files: it is never replaced"},
    };
    // Must come before the loop: the last case needs the index under its upper-case name, to show
    // that the source's own files are recognised whatever the case of their extension.
    std::filesystem::rename(folder.path("pts.shx"), folder.path("pts.SHX"));
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.output);
        // Only regular files are read, because opening a FIFO that has no writer would block the
        // test forever.
        const std::string before = std::filesystem::is_regular_file(folder.path(r.output)) ? Bytes(folder.path(r.output)) : "";
        run = RunVecturo(folder, "convert --overwrite " + Quoted(folder.path(r.source)) + " " + Quoted(folder.path(r.output)));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vecturo convert: " + folder.path(r.output) + ": " + r.says + "\n");
        if (std::filesystem::is_regular_file(folder.path(r.output))) {
            EXPECT_EQ(Bytes(folder.path(r.output)), before);
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(folder.path("fifo.sdf")));
    // Checked after successes, failed conversions and refusals alike, so none of these endings may
    // leave a temporary folder behind.
    EXPECT_EQ(Leftovers(folder.dir()), std::vector<std::string>{});
}

// A conversion killed while it writes leaves no file that could pass for its
// output, nor its temporary folder; the same command then succeeds.
TEST_F(VecturoCommand, AKilledConversionLeavesNoSdfFile)
{
    const std::string base = folder.path("many");
    // The count has to be large enough for the conversion to be still running when the signal
    // arrives.
    WritePoints(base, 100000);
    const std::string out = folder.path("many.sdf");
    const std::string program = Program();
    std::vector<std::string> words{program, "convert", base + ".shp", out};
    // posix_spawn takes pointers to mutable characters. They point into the strings of words,
    // which must stay alive and unchanged until the program has started.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    // The argument array has to end with a null pointer, since no count is passed.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Errors come back as the return value, not through errno, so 0 is the only success. Starting
    // the program directly makes pid its own id, not that of a shell in between.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);

    // Killed once its temporary file has begun to fill.
    const auto started = std::chrono::steady_clock::now();
    bool writing = false;
    // The time limit ends the wait even when the program never writes; a steady clock is not
    // disturbed by changes of the system time.
    while (!writing && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        for (const std::string& name : Leftovers(folder.dir())) {
            std::error_code ec;
            writing = writing || std::filesystem::file_size(folder.dir() / name / "many.sdf", ec) > 65536;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A non-fatal check, so that the kill and the wait below still happen and no child process is
    // left running.
    EXPECT_TRUE(writing) << "the conversion never began to write";
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that finished first would report a normal exit here. The test then stops, since
    // nothing about an interrupted conversion would have been shown.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion ended before it could be killed: give it more points";

    EXPECT_FALSE(std::filesystem::exists(out));
    // SIGKILL cannot be caught, so the killed process cannot clean up after itself and the folder
    // may vanish a little later. Up to 500 waits of 10 ms allow about 5 seconds for that.
    for (int wait = 0; wait < 500 && !Leftovers(folder.dir()).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Leftovers(folder.dir()), std::vector<std::string>{});

    // Run without --overwrite, so it also fails if the killed run left anything under the output's
    // name.
    const CommandRun retry = RunVecturo(folder, "convert " + Quoted(base + ".shp") + " " + Quoted(out));
    EXPECT_EQ(retry.status, 0) << retry.err;
    EXPECT_EQ(SqliteRows(out, "SELECT count(*) FROM many"), std::vector<std::string>{"100000"});
}
