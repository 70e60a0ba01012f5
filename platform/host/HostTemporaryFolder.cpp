/*
 * Keeps one process-wide choice of temporary folder behind a mutex and creates uniquely named
 * files and folders. Path returns a copy made under the lock, so callers hold no reference to the
 * shared value. NewTemporaryFile starts from Path, while NewPrivateFolder goes straight to the
 * environment's folder and is unaffected by SetPath.
 */
#include "platform/host/HostTemporaryFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Lumora {

namespace {

std::mutex& folderLock()
{
    static std::mutex lock;
    return lock;
}

// Read or change the result only while holding folderLock.
std::filesystem::path& chosenFolder()
{
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path environmentFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp");
}

} // namespace

std::filesystem::path HostTemporaryFolder::Path()
{
    std::lock_guard<std::mutex> hold(folderLock());
    return chosenFolder().empty() ? environmentFolder() : chosenFolder();
}

void HostTemporaryFolder::SetPath(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> hold(folderLock());
    chosenFolder() = folder;
}

std::filesystem::path HostTemporaryFolder::NewTemporaryFile(const std::string& prefix, const std::string& suffix)
{
    // Path takes the non-recursive lock itself, so this must not run with folderLock already held.
    const std::string pattern = (Path() / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::runtime_error("Cannot create a temporary file in " + Path().string() + ": " + std::strerror(errno));
    ::close(fd);
    return std::filesystem::path(name.data());
}

bool HostTemporaryFolder::CreateExclusively(const std::filesystem::path& file)
{
    // O_EXCL makes the existence test and the creation one step, so of two processes racing for a
    // name only one gets true.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::filesystem::path HostTemporaryFolder::NewPrivateFolder(const std::string& prefix)
{
    const std::string pattern = (environmentFolder() / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("Cannot create a private folder in " + environmentFolder().string() + ": " +
                                 std::strerror(errno));
    return std::filesystem::path(name.data());
}

} // namespace Lumora
