// Hostile files through the host program, as a user would meet them: every
// command ends with status 0 or 1 and at most one line on stderr, never a
// signal, a sanitizer report or a message over several lines. The fixtures of
// tests/data/hostile rebuild each class of fault that fuzzing found; the
// files of ../shared/fuzz are taken too where they are present.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

std::vector<std::filesystem::path> hostileFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() != ".py" && entry.path().extension() != ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void expectCleanEnds(const std::vector<std::filesystem::path>& files)
{
    lumora_test::ScratchFolder folder;
    ASSERT_TRUE(folder.made());
    for (const std::filesystem::path& file : files) {
        const std::string in = "'" + file.string() + "'";
        const std::string out = "'" + folder.path("out.tif") + "'";
        for (const std::string& command : {"info " + in, "thumbnail " + in + " " + out + " --factor 0.1",
                                           "tiled " + in + " " + out}) {
            const HostRun run = runHostCommand(kLumora + " " + command, folder.path());
            EXPECT_TRUE(run.status == 0 || run.status == 1) << command << ": status " << run.status << "\n" << run.err;
            EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << command << ":\n" << run.err;
        }
    }
}

} // namespace

TEST(HostileFiles, EveryFaultClassEndsWithStatusZeroOrOneAndOneLine)
{
    const std::vector<std::filesystem::path> files = hostileFiles(std::string(LUMORA_TEST_DATA) + "/hostile");
    ASSERT_GE(files.size(), 10u);
    expectCleanEnds(files);
}

TEST(HostileFiles, TheSharedHostileFilesEndWithStatusZeroOrOneAndOneLine)
{
    const std::filesystem::path shared = std::filesystem::path(LUMORA_TEST_DATA) / "../../../shared/fuzz";
    if (!std::filesystem::is_directory(shared))
        GTEST_SKIP() << "no " << shared << " beside the checkout";
    expectCleanEnds(hostileFiles(shared));
}
