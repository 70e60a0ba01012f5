// The public conformance suites lie beside the project, under
// ../shared/testsuites; a lone clone has none, and the tests that read them
// skip.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace lumora_test {

// The folder of a suite, relative to the suites' root.
inline std::string testSuitePath(const std::string& relative) { return std::string(LUMORA_TESTSUITES) + "/" + relative; }

inline bool folderExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

// The names of the folder's files whose extension is one of those given, sorted.
inline std::vector<std::string> fileNamesIn(const std::string& folder, const std::vector<std::string>& extensions)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace lumora_test

// Skips the test when the suite's folder is absent.
#define LUMORA_SKIP_WITHOUT_SUITE(folder)                                                                              \
    do {                                                                                                               \
        if (!lumora_test::folderExists(folder))                                                                        \
            GTEST_SKIP() << "the conformance suite " << (folder) << " is absent";                                     \
    } while (0)
