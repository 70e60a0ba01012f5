#pragma once
// A private temporary folder for one test, removed with everything in it.

#include <filesystem>
#include <string>

class SdfTestFolder {
public:
    SdfTestFolder();
    ~SdfTestFolder();
    SdfTestFolder(const SdfTestFolder&) = delete;
    SdfTestFolder& operator=(const SdfTestFolder&) = delete;

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};
