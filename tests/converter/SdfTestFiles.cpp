/*
 * Gives tests a throwaway folder on disk, and runs shell commands and read-only SQLite queries
 * whose results come back as plain strings. A folder exists as long as its object does, so a test
 * keeps the object alive while it uses paths inside. A folder that cannot be created throws, while
 * a command or query that fails shows as an empty or short result.
 */
#include "SdfTestFiles.h"

#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

SdfTestFolder::SdfTestFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vecturo-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable copy that ends in a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_dir = buffer.data();
}

SdfTestFolder::~SdfTestFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool HasTool(const std::string& tool)
{
    return std::system(("command -v " + ShellQuoted(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunCommand(const std::string& command, int& exitStatus)
{
    std::string out;
    exitStatus = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1, as a failed popen does.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string RunCommand(const std::string& command)
{
    int ignored = 0;
    return RunCommand(command, ignored);
}

std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const unsigned char* text = sqlite3_column_text(stmt, i);
                    row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
                }
                rows.push_back(row);
            }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}
