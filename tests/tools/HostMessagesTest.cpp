// What the host programs say when something is wrong, and the progress line
// they draw on a terminal (and only there).

#include <fcntl.h>
#include <linux/capability.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"

namespace {

// Runs the built lumora and vecturo programs as child processes and holds their exit status,
// standard output and standard error to expected texts. Every test starts with a private folder
// holding a generated 300 x 200 rgb.tif and loses both at its end. Most runs go through a command
// line, so paths are quoted for it; the progress test adds runs on a terminal, and the permission
// test forks a child with fewer privileges. Throughout, status 0 is success, 1 a failure at work
// and 2 a usage error.
const std::string kBin = LUMORA_BIN_DIR;

class HostMessages : public ::testing::Test {
protected:
    // The order matters: folder_ is set before the first possible skip, and GoogleTest runs
    // TearDown after a skipped SetUp too, so the folder goes even when gdal_create is absent.
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the X's in place, so the pattern must be a writable string and
        // afterwards holds the real folder name.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/host-messages-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        if (std::system("command -v gdal_create >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "gdal_create is not installed";
        // 300 x 200 RGB in strips: 200 rows of progress.
        ASSERT_EQ(
            std::system(
                ("gdal_create -q -of GTiff -outsize 300 200 -bands 3 -burn 10 '" + path("rgb.tif") + "'").c_str()),
            0);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Write permission comes back first, since entries of a folder without it cannot be
        // deleted. In tests that never made "locked" the call merely sets the ignored error.
        std::filesystem::permissions(folder_ / "locked", std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // The single quotes make the path one word for the shell, spaces included; this holds as long
    // as the path itself has no single quote.
    std::string quoted(const std::string& name) const { return "'" + path(name) + "'"; }

    // A folder this process cannot write into.
    std::string lockedFolder()
    {
        // Mode bits do not stop root, so the read-only folder made below would still be open to
        // it.
        if (geteuid() == 0)
            return "/proc/1"; // even root cannot make files there
        // Read and execute without write: the folder can be listed and entered, but no file can be
        // made in it.
        std::filesystem::create_directory(folder_ / "locked");
        std::filesystem::permissions(folder_ / "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        return path("locked");
    }

    std::filesystem::path folder_;
};

// Owner and group handed to files when the tests run as root, so that they belong to another user.
constexpr uid_t kNobody = 65534;

// The program run without the privilege to pass over file permissions, its
// standard error kept; status -1 when privileges cannot be dropped. Root
// keeps its user but loses the capabilities that pass over permissions (from
// the bounding set, so that the program does not get them back): files of
// another owner with owner-only modes are closed to it, while the program
// itself stays open to it wherever the build lies (a private folder
// included, as a fresh clone in a mktemp folder is).
HostRun runUnprivileged(const std::vector<std::string>& words, const std::filesystem::path& folder)
{
    HostRun r;
    // The child's standard error goes through this file, which each run truncates, so the text
    // read back is from the latest run alone.
    const std::string err = (folder / "unprivileged-err.txt").string();
    const pid_t child = fork();
    if (child < 0)
        return r;
    if (child == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // The exit codes 125 to 127 mark a child that never became the program: 126 for the
        // redirection, 125 for the privileges, 127 for a failed execv.
        if (fd < 0 || ::dup2(fd, 2) < 0)
            _exit(126);
        // An ordinary user has no such privileges to drop. For root the drop takes effect at
        // execv, where the new program's capabilities are limited by the bounding set. The kernel
        // may refuse it, for instance in a container, and the caller then skips.
        if (geteuid() == 0)
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
                    _exit(125);
        std::vector<char*> argv;
        // execv takes pointers to non-const characters but does not change them; the strings live
        // in words, which outlasts the call.
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without the exit handlers and buffered
        // output inherited from the test process, which belong to the parent.
        _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only for a child that exited by itself; one ended by a signal is
    // given -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r.status == 125)
        r.status = -1;
    // Read only after waitpid, when the child has finished writing.
    r.err = lumora_test::readText(err);
    return r;
}

} // namespace

TEST_F(HostMessages, FailuresNameTheirCause)
{
    // The space in the name also shows that a quoted path arrives as one word and is printed back
    // whole.
    std::filesystem::create_directory(folder_ / "a folder");
    const std::string locked = lockedFolder();
    if (::access(locked.c_str(), W_OK) == 0)
        GTEST_SKIP() << "no folder here is closed to this process";
    struct Case {
        std::string command;
        int status;
        std::string message;
    };
    const std::string lumora = kBin + "/lumora ";
    const std::string vecturo = kBin + "/vecturo ";
    // A message ending in a newline pins the whole first line. The others stop early and leave the
    // rest open: after "cannot be written (" comes the system's reason, which need not be the same
    // for /proc/1 as for a folder closed by its mode.
    const std::vector<Case> cases = {
        {lumora + "tiled " + quoted("rgb.tif") + " " + quoted("missing/out.tif"), 1,
         "lumora tiled: " + path("missing/out.tif") + ": the folder '" + path("missing") + "' does not exist\n"},
        {lumora + "thumbnail " + quoted("rgb.tif") + " '" + locked + "/out.tif'", 1,
         "lumora thumbnail: " + locked + "/out.tif: the folder '" + locked + "' cannot be written ("},
        {lumora + "tiled " + quoted("rgb.tif") + " " + quoted("rgb.tif/out.tif"), 1,
         "lumora tiled: " + path("rgb.tif/out.tif") + ": '" + path("rgb.tif") + "' is not a folder\n"},
        {lumora + "tiled " + quoted("rgb.tif") + " " + quoted("a folder"), 1,
         "lumora tiled: " + path("a folder") + ": exists and cannot be replaced (it is a folder)\n"},
        {lumora + "worldfile 1 2 3 4 5 6 " + quoted("missing/a.tfw"), 1,
         "lumora worldfile: " + path("missing/a.tfw") + ": the folder '" + path("missing") + "' does not exist\n"},
        {lumora + "catalog --dir " + quoted("missing") + " " + quoted("rgb.tif"), 1,
         "lumora catalog: the folder '" + path("missing") + "' does not exist\n"},
        {vecturo + "convert " + quoted("rgb.tif") + " " + quoted("missing/out.sdf"), 1,
         "vecturo convert: " + path("missing/out.sdf") + ": the folder '" + path("missing") + "' does not exist\n"},
        {lumora + "--memory abc info " + quoted("rgb.tif"), 2,
         "lumora: the memory budget must be a whole number of megabytes"},
        {lumora + "--memory 0 info " + quoted("rgb.tif"), 2,
         "lumora: the memory budget must be a whole number of megabytes"},
        {lumora + "tiled --tile 0 5 " + quoted("rgb.tif") + " " + quoted("o.tif"), 2,
         "lumora tiled: the tile size must be two whole numbers of pixels from 1 to 1000000\n"},
        {lumora + "thumbnail --factor x " + quoted("rgb.tif") + " " + quoted("o.tif"), 2,
         "lumora thumbnail: the factor must be a positive number\n"},
        {lumora + "tiled --frob " + quoted("rgb.tif") + " " + quoted("o.tif"), 2,
         "lumora tiled: unknown option '--frob'\n"},
        {lumora + "tiled " + quoted("rgb.tif"), 2, "lumora tiled: expects IN and OUT\n"},
        {lumora + "worldfile 1 2 3 4 5 six", 2, "lumora worldfile: HEIGHT must be a number, not 'six'\n"},
        {lumora + "catalog --overlap sometimes " + quoted("rgb.tif"), 2,
         "lumora catalog: the overlap must be none, on or off\n"},
        {lumora + "catalog --subsample -1 " + quoted("rgb.tif"), 2,
         "lumora catalog: the subsample factor must be a positive number\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const HostRun r = runHostCommand(c.command, folder_);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // A failure is one line; a usage error goes on with the usage.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        if (c.status == 1) {
            // The first newline is also the last character, hence exactly one line.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
    // The rows naming o.tif are all usage errors, which must be found before any output is
    // created.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "o.tif"));
}

TEST_F(HostMessages, ProgressIsALineRedrawnOnATerminalAndNothingElsewhere)
{
    // The words are passed as a list here, so the paths go in without quotes.
    const HostRun tiled = runOnTerminal(kBin + "/lumora", {"tiled", path("rgb.tif"), path("tiled.tif")});
    EXPECT_EQ(tiled.status, 0) << tiled.out;
    // Every redraw starts at the line's beginning; the percentages grow to
    // 100, and the line ends once the command is done.
    const std::vector<int> shown = percentagesShown(tiled.out, "lumora tiled: ");
    // With three or more values the comparison below has real steps to check; a lone 100 would
    // pass it unseen.
    ASSERT_GE(shown.size(), 3u) << tiled.out;
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.back(), 100);
    // "100%\r\n" is six characters. The percentages asserted above guarantee that the output is
    // long enough for the subtraction.
    EXPECT_EQ(tiled.out.substr(tiled.out.size() - 6), "100%\r\n"); // the terminal turns \n into \r\n

    const HostRun catalog = runOnTerminal(kBin + "/lumora", {"catalog", "--dir", folder_.string(), path("rgb.tif")});
    EXPECT_EQ(catalog.status, 0) << catalog.out;
    EXPECT_NE(catalog.out.find("\rlumora catalog: 100%\r\n"), std::string::npos) << catalog.out;

    // Into a file, nothing but the command's own output.
    HostRun quiet =
        runHostCommand(kBin + "/lumora thumbnail " + quoted("rgb.tif") + " " + quoted("thumb.tif"), folder_);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // An empty name joined to the folder gives the folder itself with a trailing slash, so the
    // catalog goes into the test's own folder.
    quiet = runHostCommand(kBin + "/lumora catalog --dir " + quoted("") + " " + quoted("rgb.tif"), folder_);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(HostMessages, AnUnreadableFileSaysPermissionDenied)
{
    // The image and the folder of an image are closed to the program: as
    // root, another user's with owner-only modes; otherwise of no mode at all.
    std::filesystem::create_directory(folder_ / "grid");
    for (const char* name : {"rgb.tif", "grid"}) {
        // The owner changes first, then the mode: root gets 0600 for the image and 0700 for the
        // folder, which needs the execute bit to be entered by its owner. This process still has
        // its full privileges; only the forked child loses them.
        if (geteuid() == 0) {
            ASSERT_EQ(::chown(path(name).c_str(), kNobody, kNobody), 0) << name;
        }
        ::chmod(path(name).c_str(), geteuid() == 0 ? (std::string(name) == "grid" ? 0700 : 0600) : 0);
    }
    for (const char* file : {"rgb.tif", "grid"}) {
        SCOPED_TRACE(file);
        const HostRun r = runUnprivileged({kBin + "/lumora", "info", path(file)}, folder_);
        if (r.status == -1)
            GTEST_SKIP() << "root's privileges cannot be dropped here";
        EXPECT_EQ(r.status, 1);
        // The whole text is compared, so a second line or an added usage would fail.
        EXPECT_EQ(r.err, "lumora info: " + path(file) + ": Permission denied\n");
    }
    ::chmod(path("grid").c_str(), 0700);
}

TEST_F(HostMessages, DataWarningsAreShownOnceAndTheConversionGoesOn)
{
    if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdal_translate is not installed";
    // A small JPEG (read whole when opened) and one of more than a million
    // pixels (read while it is converted), each cut within its scan:
    // libjpeg reads them with a warning, and GDAL warns as it converts them.
    struct Case {
        const char* name;
        int width, height;
    };
    // 300 x 200 is 60,000 pixels and 1300 x 1000 is 1,300,000, one on each side of the million
    // that separates the two ways of reading.
    for (const Case& c : {Case{"small", 300, 200}, Case{"large", 1300, 1000}}) {
        SCOPED_TRACE(c.name);
        const std::string ppm = path(std::string(c.name) + ".ppm");
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << c.width << " " << c.height << "\n255\n";
            // A varied pattern that differs by channel: row 10, column 20, third channel gives 70
            // + 260 + 120 = 450, stored as 450 % 256 = 194.
            for (int r = 0; r < c.height; ++r)
                for (int col = 0; col < c.width; ++col)
                    for (int k = 0; k < 3; ++k)
                        out.put(char((r * 7 + col * 13 + k * 60) % 256));
        }
        const std::string jpeg = path(std::string(c.name) + ".jpg");
        ASSERT_EQ(std::system(("gdal_translate -q -of JPEG '" + ppm + "' '" + jpeg + "'").c_str()), 0);
        // Keeps the first two thirds, so 9,000 bytes would become 6,000: the header survives and
        // the scan breaks off.
        std::filesystem::resize_file(jpeg, std::filesystem::file_size(jpeg) * 2 / 3);
        // GDAL's own run confirms that the cut file does provoke the warning, which tells a poor
        // fixture from a silent program.
        const HostRun gdal =
            runHostCommand("gdal_translate -q '" + jpeg + "' " + quoted(std::string(c.name) + "-gdal.tif"), folder_);
        EXPECT_NE(gdal.err.find("Premature end of JPEG file"), std::string::npos) << gdal.err;

        for (const std::string command : {"tiled", "thumbnail"}) {
            const HostRun r =
                runHostCommand(kBin + "/lumora " + command + " '" + jpeg + "' " + quoted("out.tif"), folder_);
            EXPECT_EQ(r.status, 0);
            // Equality with a single line is what proves that the warning is shown once and not
            // repeated.
            EXPECT_EQ(r.err, "lumora " + command + ": " + jpeg + ": warning: Premature end of JPEG file\n");
            EXPECT_TRUE(std::filesystem::exists(folder_ / "out.tif"));
            // Removed so that the next command's existence check cannot be met by this one's
            // output.
            std::filesystem::remove(folder_ / "out.tif");
        }
    }
}

TEST_F(HostMessages, AConversionThatIsNotWrittenSaysWhyInOneLine)
{
    // 100 lies within the range the option accepts, so this is no usage error, but TIFF wants tile
    // sides in multiples of 16. The refusal therefore comes with status 1.
    const HostRun r =
        runHostCommand(kBin + "/lumora tiled --tile 100 100 " + quoted("rgb.tif") + " " + quoted("o.tif"), folder_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("lumora tiled: " + path("o.tif") + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // The cause is the library's, no longer one text for every cause.
    EXPECT_EQ(r.err.find("the image cannot be written at this size or tile size"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "o.tif"));
}

TEST_F(HostMessages, CommandWordsKeepOneRule)
{
    std::filesystem::create_directory(folder_ / "out");
    struct Case {
        std::string words;
        int status;
        std::string message; // the start of stderr
    };
    const std::string rgb = quoted("rgb.tif");
    // The rows cover options before and after the operands, values joined by "=" or given as the
    // next word, and both at once in "--tile=128 64". A dash before a number, as in -1.5, is a
    // value, while -x and -out.tif are taken for options. The bad memory budget is reported as
    // "lumora info:" here because it follows the command word; placed before it, the message
    // begins with "lumora:".
    const std::vector<Case> cases = {
        {"info -x " + rgb, 2, "lumora info: unknown option '-x'\n"},
        {"tiled " + rgb + " -out.tif", 2, "lumora tiled: unknown option '-out.tif'\n"},
        {"thumbnail --tile 16 16 " + rgb + " " + quoted("out/a.tif"), 2, "lumora thumbnail: unknown option '--tile'\n"},
        {"info --help=yes", 2, "lumora info: --help takes no value\n"},
        {"tiled --factor", 2, "lumora tiled: --factor needs a value\n"},
        {"tiled --tile 16", 2, "lumora tiled: --tile needs 2 values\n"},
        {"info --memory=0 " + rgb, 2, "lumora info: the memory budget must be a whole number of megabytes"},
        {"--frob info " + rgb, 2, "lumora: unknown option '--frob'\n"},
        {"info --memory 64 " + rgb, 0, ""},
        {"tiled " + rgb + " " + quoted("out/b.tif") + " --memory=32 --factor=0.5 --tile=128 64", 0, ""},
        {"thumbnail -- " + rgb + " " + quoted("out/-c.tif"), 0, ""},
        {"worldfile -1.5 2 3 -4 0 6 " + quoted("out/d.tif"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const HostRun r = runHostCommand(kBin + "/lumora " + c.words, folder_);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // An empty message is a prefix of any text, so the rows that succeed need this separate
        // check for silence.
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
    const std::string b = lumora_test::readText(path("out/b.tif"));
    EXPECT_FALSE(b.empty());
    const HostRun info = runHostCommand(kBin + "/lumora info " + quoted("out/b.tif"), folder_);
    // The factor 0.5 given after the operands was applied: 300 x 200 became 150 x 100.
    EXPECT_NE(info.out.find("width: 150\nheight: 100\n"), std::string::npos) << info.out;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / "-c.tif"));
    // The command was given d.tif; the world file takes that name with the extension tfw.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / "d.tfw"));
    // a.tif belongs to the row refused for its unknown option.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out" / "a.tif"));
}

TEST_F(HostMessages, VersionNamesTheProgramAndItsLibraries)
{
    const HostRun r = runHostCommand(kBin + "/lumora --version", folder_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names;
    size_t start = 0;
    // Takes one newline-ended line at a time; each must be a name, a space and a version that
    // starts with a digit.
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.out.substr(start, end - start);
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[space + 1]))) << line;
        names.push_back(line.substr(0, space));
    }
    // The vectors are compared whole, so the order counts, and an added or dropped library fails
    // as well.
    EXPECT_EQ(names,
              (std::vector<std::string>{"lumora", "libtiff", "libjpeg", "libpng", "OpenJPEG", "PROJ", "SQLite"}));
    // The versions are those of the libraries the build found.
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        // Both output streams are joined, so the version is found whichever one tiffinfo prints it
        // on.
        const std::string tiff = lumora_test::commandText("tiffinfo -v 2>&1 | head -1");
        // Steps over the eight characters of "libtiff " to the version, which runs to the end of
        // its line and must appear within tiffinfo's first line.
        const size_t at = r.out.find("libtiff ") + 8;
        EXPECT_NE(tiff.find(r.out.substr(at, r.out.find('\n', at) - at)), std::string::npos) << tiff;
    }
}
