// The public conformance suites lie beside the project, under
// ../shared/testsuites; a lone clone has none, and the tests that read them
// skip.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace lumora_test {

// The folder of a suite, relative to the suites' root.
inline std::string testSuitePath(const std::string& relative) { return std::string(LUMORA_TESTSUITES) + "/" + relative; }

inline bool folderExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

} // namespace lumora_test

// Skips the test when the suite's folder is absent.
#define LUMORA_SKIP_WITHOUT_SUITE(folder)                                                                              \
    do {                                                                                                               \
        if (!lumora_test::folderExists(folder))                                                                        \
            GTEST_SKIP() << "the conformance suite " << (folder) << " is absent";                                     \
    } while (0)
