#ifndef PLATFORM_HOST_HOSTTEMPORARYFOLDER_H
#define PLATFORM_HOST_HOSTTEMPORARYFOLDER_H

// The host's folder for temporary files: TMPDIR (else /tmp) unless the host
// program names another one. New temporary files are created exclusively,
// readable by their owner only.

#include <filesystem>
#include <string>

namespace Lumora {

class HostTemporaryFolder {
public:
    static std::filesystem::path Path();
    // An empty path returns to TMPDIR.
    static void SetPath(const std::filesystem::path& folder);
    // A new, empty file "<prefix>XXXXXX<suffix>" in the folder;
    // std::runtime_error when it cannot be created.
    static std::filesystem::path NewTemporaryFile(const std::string& prefix, const std::string& suffix);
    // Creates the file, which must not exist (a link is not followed);
    // false when it cannot.
    static bool CreateExclusively(const std::filesystem::path& file);
    // A new folder "<prefix>XXXXXX" under TMPDIR, private to the user.
    static std::filesystem::path NewPrivateFolder(const std::string& prefix);
};

} // namespace Lumora

#endif
