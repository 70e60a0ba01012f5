/*
 * Tries the name with the extension as given, and scans the folder when that is not a regular
 * file. Errors from the file checks and the scan count as no match and are not thrown.
 */
#include "converter/CompanionFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

std::string Folded(const std::string& text)
{
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool IsRegularFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::optional<std::string> FindCompanionFile(const std::string& path, const std::string& extension)
{
    const std::filesystem::path source(path);
    std::filesystem::path wanted = source;
    wanted.replace_extension(extension);
    if (IsRegularFile(wanted))
        return wanted.string();
    // A bare "roads.shp" has an empty parent path, which cannot be iterated, so the current folder
    // is named explicitly.
    const std::filesystem::path folder = source.has_parent_path() ? source.parent_path() : ".";
    // The whole name is folded, not just the extension, so ROADS.CPG matches roads.shp.
    const std::string name = Folded(wanted.filename().string());
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (Folded(it->path().filename().string()) == name && IsRegularFile(it->path()))
            found.push_back(it->path().string());
    if (found.empty())
        return std::nullopt;
    // Directory order is unspecified; sorting makes the choice repeatable.
    std::sort(found.begin(), found.end());
    return found.front();
}
