// The host's temporary folder: its default and override, new files made
// exclusively, and planted links that must not be followed.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/HostTemporaryFolder.h"

using Lumora::HostTemporaryFolder;

namespace {

// Each test works in a new folder of its own, so files from one test cannot make an exclusive
// creation in another fail.
class HostTemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = HostTemporaryFolder::NewPrivateFolder("host-folder-test-"); }
    void TearDown() override
    {
        // The path override is static and would outlive the test, pointing at a folder that is
        // about to be deleted, so it is cleared before the removal.
        HostTemporaryFolder::SetPath("");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

} // namespace

TEST_F(HostTemporaryFolderTest, NewFilesAndFoldersArePrivateAndUnique)
{
    struct stat st;
    ASSERT_EQ(stat(folder_.c_str(), &st), 0);
    // The whole mode is compared for the folder: owner access only. For the file further down only
    // the group and other bits are checked, and they must all be clear.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HostTemporaryFolder::SetPath(folder_);
    EXPECT_EQ(HostTemporaryFolder::Path(), folder_);
    // Two calls with the same prefix and extension must still give different names. The file
    // already exists when the call returns, as the stat below relies on.
    const std::filesystem::path a = HostTemporaryFolder::NewTemporaryFile("x", ".tmp");
    const std::filesystem::path b = HostTemporaryFolder::NewTemporaryFile("x", ".tmp");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), folder_);
    EXPECT_EQ(a.extension(), ".tmp");
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // An empty path removes the override, which brings back TMPDIR or, when that is unset or
    // empty, /tmp.
    HostTemporaryFolder::SetPath("");
    const char* tmp = std::getenv("TMPDIR");
    EXPECT_EQ(HostTemporaryFolder::Path(), std::filesystem::path(tmp && *tmp ? tmp : "/tmp"));

    // A missing folder is not created on demand; making a file in it throws.
    HostTemporaryFolder::SetPath(folder_ / "missing");
    EXPECT_THROW(HostTemporaryFolder::NewTemporaryFile("x", ".tmp"), std::runtime_error);
}

TEST_F(HostTemporaryFolderTest, ExclusiveCreationRefusesExistingFilesAndLinks)
{
    const std::filesystem::path file = folder_ / "config.xml";
    EXPECT_TRUE(HostTemporaryFolder::CreateExclusively(file));
    EXPECT_FALSE(HostTemporaryFolder::CreateExclusively(file));

    const std::filesystem::path victim = folder_ / "victim";
    { std::ofstream(victim) << "keep"; }
    const std::filesystem::path link = folder_ / "planted";
    // The link leads to an existing file. Creation must fail on the link itself, and the victim's
    // text shows that it was not truncated through the link.
    std::filesystem::create_symlink(victim, link);
    EXPECT_FALSE(HostTemporaryFolder::CreateExclusively(link));
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}
