/*
 * Tests a folder for existence, kind and write permission, in that order, and returns the first
 * failure as a phrase.
 */
#include "platform/host/OutputFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Lumora {

std::string folderProblem(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status))
        return "the folder '" + folder + "' does not exist";
    if (!std::filesystem::is_directory(status))
        return "'" + folder + "' is not a folder";
    // Making an entry in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder '" + folder + "' cannot be written (" + std::strerror(errno) + ")";
    return std::string();
}

std::string outputFolderProblem(const std::string& outputFile)
{
    const std::filesystem::path parent = std::filesystem::path(outputFile).parent_path();
    // A bare name such as "out.tif" has no parent, so the current folder is tested;
    // "/data/out.tif" tests "/data".
    return folderProblem(parent.empty() ? std::string(".") : parent.string());
}

} // namespace Lumora
