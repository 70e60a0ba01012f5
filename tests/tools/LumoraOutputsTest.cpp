// Outputs of lumora that never destroy what their path names: a failed
// conversion leaves the old output byte for byte, a symbolic link is written
// through, devices, FIFOs and sockets are refused and stay, an output that
// is one of the input's own files is refused, and a catalogue with a
// damaged entry writes the others and names the damaged one.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Used unquoted in the commands, so the build folder's path must hold no spaces.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Single quotes stop the shell from expanding anything inside, which holds as long as the path has
// no single quote of its own.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Counts line ends, so a last line without one is not counted. The tests use it to require one
// message for each failure.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class LumoraOutputsTest : public ::testing::Test {
protected:
    // Runs before each test, so each starts with a new folder and its own in.tif of 60 x 40 pixels
    // in three bands.
    void SetUp() override
    {
        if (!lumora_test::haveTool("gdal_create") || !lumora_test::haveTool("tiffinfo"))
            GTEST_SKIP() << "gdal_create or tiffinfo is not installed (gdal-bin, libtiff-tools)";
        ASSERT_TRUE(folder_.made());
        lumora_test::commandOutput("gdal_create -q -of GTiff -outsize 60 40 -bands 3 -burn 10 -burn 20 -burn 30 " +
                                   quoted(path("in.tif")));
    }
    std::string path(const std::string& name) const { return folder_.path(name); }
    // The caller quotes the paths in the arguments; they reach the shell as they are.
    HostRun lumora(const std::string& arguments) const
    {
        return runHostCommand(kLumora + " " + arguments, folder_.path());
    }
    // A 2048 x 2048 one-strip TIFF cut to its first 400 bytes: it opens, and
    // its rows fail while the output is written.
    std::string cutTiff()
    {
        const std::string file = path("cut.tif");
        lumora_test::commandOutput("gdal_create -q -of GTiff -outsize 2048 2048 -bands 1 -burn 7 -co BLOCKYSIZE=2048 " +
                                   quoted(file));
        // The single strip would need 2048 * 2048 = 4194304 bytes, so almost none of its pixels
        // are left to read.
        std::filesystem::resize_file(file, 400);
        return file;
    }
    // Files a conversion left beside its outputs.
    std::vector<std::string> partialFiles() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
            if (entry.path().filename().string().find("-partial-") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
    // Judges by the exit status of tiffinfo alone and throws its output away.
    bool isTiff(const std::string& file) const
    {
        int status = -1;
        lumora_test::commandText("tiffinfo " + quoted(file) + " >/dev/null 2>&1", &status);
        return status == 0;
    }

    lumora_test::ScratchFolder folder_{"lumora-outputs"};
};

} // namespace

TEST_F(LumoraOutputsTest, AFailedConversionLeavesTheOldOutputByteForByte)
{
    const std::string cut = cutTiff();
    // Plain text that is no TIFF, so an output that was replaced or partly written cannot equal
    // it.
    const lumora_test::Bytes old = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't', '\n'};
    struct Case {
        const char* name;
        std::string arguments;
        std::string message;
    };
    const std::string out = path("out.tif");
    // Each message is the expected start of the error line. Failures of the input name the input,
    // while a refused tile size names the output; TIFF tile sides must be multiples of 16, and 100
    // is not. The last input is never created, so it fails as a missing file.
    const Case cases[] = {
        {"rows that fail while tiles are written", "tiled " + quoted(cut) + " " + quoted(out),
         "lumora tiled: " + cut + ": "},
        {"rows that fail while strips are written", "thumbnail " + quoted(cut) + " " + quoted(out),
         "lumora thumbnail: " + cut + ": "},
        {"a refused tile size", "tiled --tile 100 100 " + quoted(path("in.tif")) + " " + quoted(out),
         "lumora tiled: " + out + ": "},
        {"an input that is no image", "tiled " + quoted(path("out.tif.txt")) + " " + quoted(out),
         "lumora tiled: " + path("out.tif.txt") + ": no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the old bytes and the mode 0640, so one case cannot hide
        // damage done by another.
        lumora_test::writeBytes(out, old);
        ::chmod(out.c_str(), 0640);
        const HostRun run = lumora(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lines(run.err), 1) << run.err;
        // rfind with position 0 matches only at the very start, so this asks whether the error
        // begins with the message.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(lumora_test::readBytes(out), old);
        struct stat status;
        ASSERT_EQ(::stat(out.c_str(), &status), 0);
        // The mask keeps the permission bits together with the set-id and sticky bits, and drops
        // the file type.
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(partialFiles(), std::vector<std::string>());
    }
}

TEST_F(LumoraOutputsTest, ASucceedingConversionReplacesTheOutputAndKeepsItsPermissions)
{
    const std::string out = path("out.tif");
    // The old content is no TIFF, so isTiff below can only hold once the file has been replaced.
    lumora_test::writeBytes(out, {'o', 'l', 'd'});
    ::chmod(out.c_str(), 0604);
    const HostRun run = lumora("thumbnail " + quoted(path("in.tif")) + " " + quoted(out));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isTiff(out));
    struct stat status;
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    // 0604 is a mode that a newly created file would hardly get from the usual umask, so finding
    // it again shows that it was carried over from the old output.
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(partialFiles(), std::vector<std::string>());
}

TEST_F(LumoraOutputsTest, SymbolicLinkOutputsAreWrittenThroughToTheirTargets)
{
    std::filesystem::create_directory(path("real"));
    const std::string target = path("real/target.tif");
    lumora_test::writeBytes(target, {'o', 'l', 'd'});
    ::chmod(target.c_str(), 0600);
    // A relative target is resolved from the folder of the link. The links cover one step, two
    // steps, and a target that does not exist yet and has to be created in real/.
    std::filesystem::create_symlink("real/target.tif", path("link.tif"));
    std::filesystem::create_symlink("link.tif", path("link-to-link.tif"));
    std::filesystem::create_symlink("real/new.tif", path("dangling.tif"));
    for (const char* link : {"link.tif", "link-to-link.tif", "dangling.tif"}) {
        SCOPED_TRACE(link);
        const HostRun run = lumora("tiled " + quoted(path("in.tif")) + " " + quoted(path(link)));
        EXPECT_EQ(run.status, 0) << run.err;
        // Replacing the path itself would have put a regular file where the link was.
        EXPECT_TRUE(std::filesystem::is_symlink(path(link)));
    }
    EXPECT_TRUE(isTiff(target));
    struct stat status;
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_TRUE(isTiff(path("real/new.tif")));
    EXPECT_EQ(partialFiles(), std::vector<std::string>());
}

TEST_F(LumoraOutputsTest, DevicesFifosAndSocketsAreRefusedAndStayAsTheyWere)
{
    // The type is what stat must still report afterwards, and the kind is the wording expected in
    // lumora's message.
    struct Special {
        std::string name;
        mode_t type;
        const char* kind;
    };
    std::vector<Special> specials;
    // A plain open of a FIFO for writing waits until a reader comes. No reader exists here, so
    // lumora has to refuse by the file's type before it opens the path, or the test would hang.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    specials.push_back({"fifo", S_IFIFO, "a FIFO"});
    // Making a device node takes a privilege many test runs lack, so a failure only leaves this
    // kind out. Numbers 1 and 3 are those of /dev/null on Linux.
    const bool device = ::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (device)
        specials.push_back({"null", S_IFCHR, "a character device"});
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket");
    // sun_path is a short fixed array. The strict comparison leaves room for the terminating zero
    // that strcpy writes, and a longer folder path leaves the socket out.
    if (server >= 0 && socketPath.size() < sizeof address.sun_path) {
        std::strcpy(address.sun_path, socketPath.c_str());
        // It is bind that creates the socket's file in the folder.
        if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            specials.push_back({"socket", S_IFSOCK, "a socket"});
    }
    // Adds a link to each special file, so three entries become six. The count is taken first
    // because the loop lengthens the list it walks, and the new entry is built as a separate
    // object before push_back may move the elements.
    for (size_t i = 0, count = specials.size(); i < count; ++i) {
        const Special linked = {"link-to-" + specials[i].name, specials[i].type, specials[i].kind};
        std::filesystem::create_symlink(specials[i].name, path(linked.name));
        specials.push_back(linked);
    }
    for (const Special& special : specials) {
        SCOPED_TRACE(special.name);
        for (const char* command : {"tiled", "thumbnail"}) {
            const HostRun run =
                lumora(std::string(command) + " " + quoted(path("in.tif")) + " " + quoted(path(special.name)));
            EXPECT_EQ(run.status, 1);
            // The whole message is compared. For a link it names the link's path but the kind of
            // its target.
            EXPECT_EQ(run.err, "lumora " + std::string(command) + ": " + path(special.name) +
                                   ": exists and cannot be replaced (it is " + special.kind + ")\n");
            struct stat status;
            // stat follows links, so for a link this checks that the target is still there with
            // its type.
            ASSERT_EQ(::stat(path(special.name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IFMT, special.type);
            if (special.type == S_IFCHR) {
                // A device of the same type could still be another one, so its number is compared
                // as well.
                EXPECT_EQ(status.st_rdev, makedev(1, 3));
            }
        }
    }
    if (server >= 0)
        ::close(server);
    EXPECT_EQ(partialFiles(), std::vector<std::string>());
    // Stands at the end so that the checks of FIFOs and sockets have already run when the test is
    // marked as skipped.
    if (!device)
        GTEST_SKIP() << "device nodes cannot be made here (no CAP_MKNOD); FIFOs and sockets were tested";
}

TEST_F(LumoraOutputsTest, StandardOutputIsWrittenWhereItIsAFileAndRefusedOnAPipe)
{
    const std::string in = quoted(path("in.tif"));
    // /dev/stdout leads to whatever standard output is open on, here the regular file x.tif, so
    // writing through the link is allowed. The parentheses bind the redirection to this run of
    // lumora.
    HostRun run = runHostCommand("(" + kLumora + " tiled " + in + " /dev/stdout > " + quoted(path("x.tif")) + ")",
                                 folder_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isTiff(path("x.tif")));
    // A conversion that replaced the path instead of writing through it would have destroyed the
    // system's own link.
    EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));

    // The status of a pipeline is that of its last command, cat, so lumora's own status is saved
    // to a file inside the left side.
    run = runHostCommand("((" + kLumora + " tiled " + in + " /dev/stdout; echo $? > " + quoted(path("status")) +
                             ") | cat > " + quoted(path("piped")) + ")",
                         folder_.path());
    EXPECT_EQ(run.err, "lumora tiled: /dev/stdout: exists and cannot be replaced (it is a FIFO)\n");
    EXPECT_EQ(lumora_test::readText(path("status")), "1\n");
    // The echo goes to the status file, so a byte in here could only have come from lumora.
    EXPECT_EQ(std::filesystem::file_size(path("piped")), 0u);
}

TEST_F(LumoraOutputsTest, AnOutputThatIsOneOfTheInputsFilesIsRefused)
{
    const std::string samples = std::string(LUMORA_TEST_DATA) + "/codec-samples";
    std::filesystem::copy(samples + "/library-5", path("spot"));
    std::filesystem::copy(samples + "/internal-10", path("landsat"));
    std::filesystem::copy_file(path("in.tif"), path("world.tif"));
    {
        // The six lines are the pixel width, two rotations, the negative pixel height and the
        // centre of the upper-left pixel. The temporary stream closes at the end of the statement,
        // so the file is complete before lumora reads it.
        std::ofstream(path("world.tfw")) << "10\n0\n0\n-10\n500005\n4600005\n";
    }
    // A hard link is the same file under another name, with no link to follow. Comparing paths,
    // even resolved ones, would miss it, so this case calls for comparing the files themselves.
    std::filesystem::create_hard_link(path("in.tif"), path("hard-link.tif"));
    std::filesystem::create_symlink("in.tif", path("soft-link.tif"));
    struct Case {
        std::string in, out;
    };
    // The first two outputs are side files that lumora reads along with the image, so checking the
    // output against the input path alone would not be enough. The others reach the image itself
    // by its own name, a hard link and a symbolic link.
    const Case cases[] = {
        {"spot/sample.bil", "spot/sample.hdr"}, // the raw image's header
        {"world.tif", "world.tfw"},             // the world file that places it
        {"in.tif", "in.tif"},
        {"in.tif", "hard-link.tif"},
        {"in.tif", "soft-link.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        // Read before the run, since for the last three cases the output is the input's own data.
        const lumora_test::Bytes before = lumora_test::readBytes(path(c.out));
        const HostRun run = lumora("tiled " + quoted(path(c.in)) + " " + quoted(path(c.out)));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "lumora tiled: " + path(c.out) + ": is one of the input's own files and is left as it is\n");
        EXPECT_EQ(lumora_test::readBytes(path(c.out)), before);
    }
    EXPECT_EQ(partialFiles(), std::vector<std::string>());
}

TEST_F(LumoraOutputsTest, AnInterruptedConversionRemovesItsTemporaryFileAndLeavesTheOutput)
{
    const std::string large = path("large.tif");
    // 3000 x 3000 pixels in three bands are 27 million samples, meant to keep the conversion
    // running until the signal arrives.
    lumora_test::commandOutput("gdal_create -q -of GTiff -outsize 3000 3000 -bands 3 -burn 1 -burn 2 -burn 3 " +
                               quoted(large));
    const std::string out = path("out.tif");
    const lumora_test::Bytes old = {'k', 'e', 'e', 'p'};
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        lumora_test::writeBytes(out, old);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string program = kLumora;
            // Started directly and not through a shell, so that the child's process number is
            // lumora's own: the signal reaches lumora, and waitpid reports how lumora itself
            // ended.
            execl(program.c_str(), program.c_str(), "thumbnail", "--factor", "0.7", large.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves out the exit handlers and buffered
            // output the child inherited from the test program.
            _exit(127);
        }
        // The temporary file is made before the image is read.
        for (int wait = 0; wait < 1000 && partialFiles().empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Not a fatal check, so that the child is still signalled and waited for when no file
        // appeared within 1000 * 10 ms, about ten seconds.
        EXPECT_FALSE(partialFiles().empty());
        ::kill(child, signalNumber);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Removing the temporary file must not turn the end into an ordinary exit: the process
        // still has to die of the signal, so that a calling shell can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(lumora_test::readBytes(out), old);
        EXPECT_EQ(partialFiles(), std::vector<std::string>());
    }
}

TEST_F(LumoraOutputsTest, TwoConversionsToOneOutputEachEndWithAWholeFile)
{
    const std::string out = quoted(path("out.tif"));
    const std::string in = quoted(path("in.tif"));
    // The first run goes to the background and the second follows at once, so the two can overlap;
    // wait holds the shell until the background run is over. Either may finish last, so the test
    // asks only for a whole TIFF, with no message and no temporary file left.
    const HostRun run = runHostCommand("(" + kLumora + " tiled " + in + " " + out + " & " + kLumora + " thumbnail " +
                                           in + " " + out + " & wait)",
                                       folder_.path());
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(isTiff(path("out.tif")));
    EXPECT_EQ(partialFiles(), std::vector<std::string>());
}

TEST_F(LumoraOutputsTest, ACatalogueWritesTheEntriesThatCanBeReadAndNamesTheOthers)
{
    {
        std::ofstream(path("broken.tif")) << "II*\0not a TIFF at all";
    }
    const std::string dir = path("catalog");
    std::filesystem::create_directory(dir);
    HostRun run = lumora("catalog --dir " + quoted(dir) + " " + quoted(path("in.tif")) + " " +
                         quoted(path("broken.tif")) + " " + quoted(path("missing.tif")));
    // One failed entry is enough for status 1, even though the catalogue is written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err), 2) << run.err;
    EXPECT_NE(run.err.find("lumora catalog: " + path("broken.tif") + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("lumora catalog: " + path("missing.tif") + ": no such file\n"), std::string::npos)
        << run.err;
    // This entry is a copy that lumora made in the catalogue folder, not the path of in.tif
    // itself.
    EXPECT_EQ(run.out.rfind("raster: " + dir + "/ImageCatalogTempFile", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("config: " + dir + "/config.xml\n"), std::string::npos) << run.out;
    // These are the lines of the one good entry and of the configuration; the failed entries add
    // nothing to standard output.
    EXPECT_EQ(lines(run.out), 3) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/config.xml"));

    // An entry that opens but fails while it is copied is named too.
    const std::string cut = cutTiff();
    // Removes the result of the first run, so that the check below speaks of the second run alone.
    std::filesystem::remove(dir + "/config.xml");
    run = lumora("catalog --dir " + quoted(dir) + " " + quoted(path("in.tif")) + " " + quoted(cut));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("lumora catalog: " + cut + ": ", 0), 0u) << run.err;
    // Here no configuration is written although in.tif can be read. An entry that fails during
    // copying ends differently from the two above, which left the rest of the catalogue to be
    // written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/config.xml"));
    EXPECT_EQ(partialFiles(), std::vector<std::string>());
}
