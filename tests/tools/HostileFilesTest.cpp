// Hostile files through the host program, as a user would meet them: every
// command ends with status 0 or 1 and at most one line on stderr, never a
// signal, a sanitizer report or a message over several lines. The fixtures of
// tests/data/hostile rebuild each class of fault that fuzzing found; the
// files of ../shared/fuzz are taken too where they are present; and every
// input of the conversion entry point's fuzz corpus (fuzz/corpus/tiled, the
// inputs that once ended a conversion) goes through info, tiled and
// thumbnail under the default budget and small ones, within 256 MB
// resident in a build without sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "HostProgramRun.h"
#include "fuzz/FuzzInput.h"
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

namespace {

// What a hostile input may take resident, in kilobytes, in a build without
// sanitizers; their shadow memory, quarantine and allocator make the
// figure no measure of the library, so there only the ends are checked.
constexpr long kMostResidentKilobytes = 256 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeMeasured = false;
#else
constexpr bool kResidentSizeMeasured = true;
#endif
#else
constexpr bool kResidentSizeMeasured = true;
#endif

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<LumoraFuzz::NamedBytes> bundleOf(const std::filesystem::path& input)
{
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LumoraFuzz::splitBundle(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Exit 0 with nothing on stderr but warnings, or exit 1 with exactly one
// line and no output left behind; within the resident limit where it is
// measured.
void expectCleanEnd(const HostRun& run, const std::string& command, const std::filesystem::path& output)
{
    if (kResidentSizeMeasured) {
        EXPECT_LE(run.peakKilobytes, kMostResidentKilobytes) << command;
    }
    std::error_code error;
    if (run.status == 0) {
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find(": warning: "), std::string::npos) << command << ":\n" << run.err;
        return;
    }
    EXPECT_EQ(run.status, 1) << command << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << command << ":\n" << run.err;
    EXPECT_FALSE(std::filesystem::exists(output, error)) << command << " left " << output;
}

} // namespace

// Every input under the program's default budget and under budgets small
// enough to refuse strips and windows (some valid inputs once ended a
// conversion under them).
TEST(HostileFiles, EveryInputOfTheConversionFuzzCorpusEndsWithOneLineOrSuccess)
{
    if (!kResidentSizeMeasured)
        std::cout << "[ NOTE     ] resident sizes are not checked under sanitizers\n";
    const std::filesystem::path corpus = std::filesystem::path(LUMORA_TEST_DATA) / "../../fuzz/corpus/tiled";
    const std::vector<std::filesystem::path> inputs = hostileFiles(corpus);
    ASSERT_GE(inputs.size(), 18u) << corpus;
    for (const std::filesystem::path& input : inputs) {
        const std::vector<LumoraFuzz::NamedBytes> files = bundleOf(input);
        const LumoraFuzz::FuzzFolder bundle(files);
        lumora_test::ScratchFolder folder;
        ASSERT_TRUE(bundle.made() && folder.made());
        const std::string in = quoted(bundle.path(files.front().name));
        int runs = 0;
        for (const std::string budget : {"", "--memory 4 ", "--memory 64 "}) {
            const std::string tiled = folder.path("tiled-" + std::to_string(runs) + ".tif");
            const std::string thumbnail = folder.path("thumbnail-" + std::to_string(runs) + ".tif");
            ++runs;
            const std::pair<std::string, std::string> commands[] = {
                {budget + "info " + in, ""},
                {budget + "tiled " + in + " " + quoted(tiled), tiled},
                {budget + "thumbnail " + in + " " + quoted(thumbnail) + " --factor 0.1", thumbnail},
            };
            for (const auto& [command, output] : commands) {
                const HostRun run = runHostCommand(kLumora + " " + command, folder.path());
                expectCleanEnd(run, input.filename().string() + ": lumora " + command, output);
            }
            std::error_code ignored;
            std::filesystem::remove(tiled, ignored);
            std::filesystem::remove(thumbnail, ignored);
        }
    }
}
