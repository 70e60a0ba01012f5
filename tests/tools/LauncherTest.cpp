// The host programs answer --help and refuse unknown commands with usage status 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

int run(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kBin = LUMORA_BIN_DIR;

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
