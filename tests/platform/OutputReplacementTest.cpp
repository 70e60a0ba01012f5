// An output put in the place of what its path names only once it is whole:
// the files a writer leaves beside the temporary file go with it, links are
// followed or replaced as asked, and nothing is left after a discard.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/OutputReplacement.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

using Lumora::OutputReplacement;
using lumora_test::readText;
using lumora_test::writeText;

namespace {

// Puts new files in the place of old ones through OutputReplacement inside a scratch folder, then
// checks contents, names, modes and links on disk. A typical test makes the files that stand
// beforehand, constructs the output on a path, writes to temporary() and then either commits or
// lets the object go out of scope. The inner braces around an output matter: its destructor has
// run by the time the folder is listed, so a temporary file left behind would show up as an extra
// name.
class OutputReplacementTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.made()); }
    std::string path(const std::string& name) const { return folder_.path(name); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            found.push_back(entry.path().filename().string());
        // The order of a directory iterator is unspecified, so the names are sorted for comparison
        // with lists written in alphabetical order.
        std::sort(found.begin(), found.end());
        return found;
    }
    static mode_t modeOf(const std::string& file)
    {
        // Zeroed first, so that a failed stat gives mode 0, which matches none of the modes the
        // tests expect.
        struct stat status {};
        ::stat(file.c_str(), &status);
        // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
        return status.st_mode & 07777;
    }

    lumora_test::ScratchFolder folder_{"output-replacement"};
};

} // namespace

TEST_F(OutputReplacementTest, FilesWrittenBesideTheTemporaryOneReplaceTheirNamesakes)
{
    writeText(path("out.tif"), "old image");
    writeText(path("out.tfw"), "old world");
    {
        OutputReplacement output(path("out.tif"));
        ASSERT_EQ(output.problem(), "");
        const std::filesystem::path temporary = output.temporary();
        EXPECT_EQ(temporary.parent_path(), std::filesystem::path(folder_.path()));
        EXPECT_EQ(temporary.extension(), ".tif");
        // The name is searched for a part of it, not compared whole, as the rest of it is not
        // fixed here.
        EXPECT_NE(temporary.filename().string().find("out-partial-"), std::string::npos);
        writeText(temporary.string(), "new image");
        // A copy, because replace_extension changes the path it is called on. The world file gets
        // the temporary file's stem, and that shared stem is what ties it to the output.
        std::filesystem::path world = temporary;
        writeText(world.replace_extension(".tfw").string(), "new world");
        // Up to the commit the target still holds its old bytes, although both new files are
        // already complete beside it.
        EXPECT_EQ(readText(path("out.tif")), "old image");
        ASSERT_TRUE(output.commit()) << output.problem();
    }
    EXPECT_EQ(readText(path("out.tif")), "new image");
    EXPECT_EQ(readText(path("out.tfw")), "new world");
    EXPECT_EQ(names(), (std::vector<std::string>{"out.tfw", "out.tif"}));
}

TEST_F(OutputReplacementTest, ADiscardedOutputLeavesEverythingAsItWas)
{
    writeText(path("out.tif"), "old image");
    {
        OutputReplacement output(path("out.tif"));
        writeText(output.temporary().string(), "half an image");
        // No commit follows, so the end of the block is the discard. It has to remove this sibling
        // as well as the temporary file.
        std::filesystem::path world = output.temporary();
        writeText(world.replace_extension(".tfw").string(), "a world");
    }
    EXPECT_EQ(readText(path("out.tif")), "old image");
    EXPECT_EQ(names(), (std::vector<std::string>{"out.tif"}));
}

TEST_F(OutputReplacementTest, NewFilesTakeTheUmasksModeAndReplacedOnesKeepTheirs)
{
    writeText(path("kept.tif"), "old");
    ::chmod(path("kept.tif").c_str(), 0640);
    // The umask belongs to the whole process, so the former one is kept and put back below. With
    // 022 a new file gets 0666 less 022, which is 0644, while kept.tif stays at the 0640 set
    // above.
    const mode_t mask = ::umask(022);
    for (const char* name : {"kept.tif", "new.tif"}) {
        OutputReplacement output(path(name));
        writeText(output.temporary().string(), "new");
        ASSERT_TRUE(output.commit()) << output.problem();
    }
    OutputReplacement privateOne(path("private.tif"));
    // The mode asked for wins over the 0644 that the umask would give. Nothing is written to this
    // output, and its commit is still expected to succeed and leave a file.
    privateOne.setNewFileMode(0600);
    ASSERT_TRUE(privateOne.commit());
    ::umask(mask);
    EXPECT_EQ(modeOf(path("kept.tif")), 0640u);
    EXPECT_EQ(modeOf(path("new.tif")), 0644u);
    EXPECT_EQ(modeOf(path("private.tif")), 0600u);
}

TEST_F(OutputReplacementTest, LinksAreFollowedOrReplacedAsAsked)
{
    writeText(path("victim"), "keep");
    // The link text is relative and so resolves from the link's own folder, which makes it lead to
    // the victim in the scratch folder whatever the working directory is.
    std::filesystem::create_symlink("victim", path("followed"));
    std::filesystem::create_symlink("victim", path("replaced"));
    {
        OutputReplacement output(path("followed"));
        // By default the target is the file at the end of the link, not the link's own path.
        EXPECT_EQ(output.target(), std::filesystem::path(path("victim")));
        writeText(output.temporary().string(), "through the link");
        ASSERT_TRUE(output.commit());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path("followed")));
    EXPECT_EQ(readText(path("victim")), "through the link");
    {
        OutputReplacement output(path("replaced"), OutputReplacement::ReplaceLinks);
        writeText(output.temporary().string(), "in the link's place");
        ASSERT_TRUE(output.commit());
    }
    EXPECT_FALSE(std::filesystem::is_symlink(path("replaced")));
    EXPECT_EQ(readText(path("replaced")), "in the link's place");
    // Still the text of the first commit: the second one took the link's name and did not write
    // through it.
    EXPECT_EQ(readText(path("victim")), "through the link");
}

TEST_F(OutputReplacementTest, RefusalsNameTheirCause)
{
    std::filesystem::create_directory(path("folder"));
    ::mkfifo(path("fifo").c_str(), 0600);
    writeText(path("file"), "x");
    // A link to itself, which fails to resolve with ELOOP. The problem expected for it below is
    // the system's own text for that error.
    std::filesystem::create_symlink("loop", path("loop"));
    struct Case {
        std::string named;
        std::string problem;
    };
    const Case cases[] = {
        {path("folder"), "exists and cannot be replaced (it is a folder)"},
        {path("fifo"), "exists and cannot be replaced (it is a FIFO)"},
        {path("missing/out.tif"), "the folder '" + path("missing") + "' does not exist"},
        {path("file/out.tif"), "'" + path("file") + "' is not a folder"},
        {path("loop"), "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        OutputReplacement output(c.named);
        EXPECT_EQ(output.problem(), c.problem);
        // After a refusal there is no temporary path to write to, so a caller has to look at
        // problem() or at this path before writing.
        EXPECT_TRUE(output.temporary().empty());
        EXPECT_FALSE(output.commit());
    }
    // The refused outputs left no temporary files, and the absent folder "missing" was not created
    // on the way.
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "file", "folder", "loop"}));
}

TEST_F(OutputReplacementTest, TheInputsFilesAreNeverReplaced)
{
    writeText(path("in.tif"), "input");
    writeText(path("in.tfw"), "input's world");
    // Both names now lead to one file, so comparing path text would miss that same.tif is the
    // input. The match has to come from the file's identity.
    std::filesystem::create_hard_link(path("in.tif"), path("same.tif"));
    {
        OutputReplacement output(path("same.tif"));
        EXPECT_TRUE(output.replacesAnyOf({path("in.tif"), path("in.tfw")}));
    }
    {
        // A world file a writer leaves beside the output must not replace the input's.
        OutputReplacement output(path("in.png"));
        // The output's own name is none of the inputs, hence false. The call still matters for the
        // commit below: the first test replaces an existing world file without trouble, having
        // named no inputs.
        EXPECT_FALSE(output.replacesAnyOf({path("in.tif"), path("in.tfw")}));
        writeText(output.temporary().string(), "output");
        std::filesystem::path world = output.temporary();
        writeText(world.replace_extension(".tfw").string(), "output's world");
        EXPECT_FALSE(output.commit());
        EXPECT_NE(output.problem().find("one of the input's files"), std::string::npos) << output.problem();
    }
    EXPECT_EQ(readText(path("in.tfw")), "input's world");
    // Neither in.png nor a temporary file is there, so the refused commit did not put the main
    // file in place before it found the clash over the world file.
    EXPECT_EQ(names(), (std::vector<std::string>{"in.tfw", "in.tif", "same.tif"}));
}
