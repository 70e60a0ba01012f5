// A private folder for the files of one test: made under TMPDIR (default
// /tmp) and removed with everything in it when the folder object ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace lumora_test {

// The folder for temporary files: TMPDIR when it is set, /tmp otherwise.
inline std::string temporaryRoot()
{
    const char* root = std::getenv("TMPDIR");
    return root && *root ? root : "/tmp";
}

class ScratchFolder {
public:
    // The folder's name starts with prefix; an empty path when it cannot be made.
    explicit ScratchFolder(const std::string& prefix = "lumora-test")
    {
        std::string pattern = temporaryRoot() + "/" + prefix + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()))
            path_ = name.data();
    }
    ~ScratchFolder() { remove(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return path(name); }

    // Removes the folder and its contents now; nothing is left to remove later.
    void remove()
    {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

private:
    std::string path_;
};

} // namespace lumora_test
