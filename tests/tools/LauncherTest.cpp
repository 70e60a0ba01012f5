// The host programs answer --help and refuse unknown commands with usage
// status 2; their launchers run an up-to-date build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostProgramRun.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace {

int run(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kBin = LUMORA_BIN_DIR;
const std::filesystem::path kSources = std::filesystem::path(LUMORA_TEST_DATA) / ".." / "..";

// A program whose --help prints the text.
std::string programPrinting(const std::string& text)
{
    return "#include <cstdio>\nint main() { std::puts(\"" + text + "\"); return 0; }\n";
}

// Moves the file's time past every build so far, as an edit or a pull does.
void touchLater(const std::string& file)
{
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
}

} // namespace

TEST(HostPrograms, HelpAndUsageErrors)
{
    struct Case {
        std::string command;
        int status;
    };
    const Case cases[] = {
        {kBin + "/lumora --help", 0},  {kBin + "/lumora", 2},  {kBin + "/lumora frobnicate", 2},
        {kBin + "/vecturo --help", 0}, {kBin + "/vecturo", 2}, {kBin + "/vecturo frobnicate", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.command), c.status) << c.command;
}

// The launcher and its build script over a project of one small program
// named as lumora's, so that the test builds in seconds.
TEST(Launchers, RunTheProgramBuiltFromTheSourcesAsTheyAreNow)
{
    if (!lumora_test::haveTool("cmake") || !lumora_test::haveTool("flock"))
        GTEST_SKIP() << "cmake or flock is not installed";
    lumora_test::ScratchFolder tree("lumora-launcher");
    ASSERT_TRUE(tree.made());
    std::filesystem::create_directory(tree.path("scripts"));
    std::filesystem::copy_file(kSources / "lumora", tree.path("lumora"));
    std::filesystem::copy_file(kSources / "scripts" / "launch", tree.path("scripts/launch"));
    lumora_test::writeText(tree.path("scripts/install-deps"), "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(tree.path("scripts/install-deps"), std::filesystem::perms::owner_all);
    lumora_test::writeText(tree.path("CMakeLists.txt"),
                           "cmake_minimum_required(VERSION 3.20)\nproject(Launched CXX)\n"
                           "set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)\n"
                           "add_executable(lumora-cli main.cpp)\n"
                           "set_target_properties(lumora-cli PROPERTIES OUTPUT_NAME lumora)\n");
    lumora_test::writeText(tree.path("main.cpp"), programPrinting("first help"));
    const std::string launcher = "'" + tree.path("lumora") + "' --help";

    HostRun r = runHostCommand(launcher, tree.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first help\n");
    EXPECT_EQ(r.err, "building lumora...\n");

    r = runHostCommand(launcher, tree.path());
    EXPECT_EQ(r.out, "first help\n");
    EXPECT_EQ(r.err, "") << "an up-to-date build starts at once";

    lumora_test::writeText(tree.path("main.cpp"), programPrinting("edited help"));
    touchLater(tree.path("main.cpp"));
    r = runHostCommand(launcher, tree.path());
    EXPECT_EQ(r.out, "edited help\n");
    EXPECT_EQ(r.err, "building lumora...\n");

    // A build that fails says so and runs no old program.
    lumora_test::writeText(tree.path("main.cpp"), "this is no C++\n");
    touchLater(tree.path("main.cpp"));
    r = runHostCommand(launcher, tree.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("building lumora...\nbuilding lumora failed", 0), 0u) << r.err;
}
