#pragma once
// A private temporary folder for one test, removed with everything in it,
// and the running of the outside tools (ogrinfo, projinfo, sqlite3...) that
// check what the converter writes.

#include <filesystem>
#include <string>
#include <vector>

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

// The text in single quotes for the shell.
std::string ShellQuoted(const std::string& text);
// Whether the tool is on the PATH.
bool HasTool(const std::string& tool);
// What the shell command writes on standard output.
std::string RunCommand(const std::string& command);
// The same, with the command's exit status.
std::string RunCommand(const std::string& command, int& exitStatus);
// The rows of a query on an SQLite file, each row's columns joined by '|'
// (NULL for a null).
std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql);
