#include "platform/host/OutputReplacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/host/OutputFolder.h"

namespace Lumora {

namespace {

constexpr int kLinkHops = 40;

// The temporary files of the outputs still open, for the signal handlers:
// fixed slots that a handler can read without locking or allocating.
struct TemporarySlot {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};
TemporarySlot temporarySlots[16];
std::mutex slotsLock;

int takeSlot(const std::filesystem::path& file)
{
    const std::string text = file.string();
    if (text.size() >= PATH_MAX)
        return -1;
    std::lock_guard<std::mutex> hold(slotsLock);
    for (int i = 0; i < static_cast<int>(sizeof temporarySlots / sizeof temporarySlots[0]); ++i)
        if (!temporarySlots[i].used) {
            std::memcpy(temporarySlots[i].path, text.c_str(), text.size() + 1);
            temporarySlots[i].used = 1;
            return i;
        }
    return -1;
}

void releaseSlot(int& slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> hold(slotsLock);
    temporarySlots[slot].used = 0;
    slot = -1;
}

void removeTemporariesAndEnd(int signalNumber)
{
    for (TemporarySlot& slot : temporarySlots)
        if (slot.used)
            ::unlink(slot.path);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

const char* kindOf(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return "a folder";
    if (S_ISCHR(status.st_mode))
        return "a character device";
    if (S_ISBLK(status.st_mode))
        return "a block device";
    if (S_ISFIFO(status.st_mode))
        return "a FIFO";
    if (S_ISSOCK(status.st_mode))
        return "a socket";
    return "a special file";
}

struct Resolved {
    std::filesystem::path file;
    bool exists = false;
    struct stat status {};
};

// A name taken as a new file (a link to be replaced itself among them):
// the name in its folder's real path.
bool resolveAsNewName(const std::filesystem::path& named, Resolved& out, std::string& problem)
{
    const std::filesystem::path parent = named.parent_path().empty() ? std::filesystem::path(".") : named.parent_path();
    char* real = ::realpath(parent.c_str(), nullptr);
    if (!real) {
        problem = std::strerror(errno);
        return false;
    }
    out.file = std::filesystem::path(real) / named.filename();
    std::free(real);
    return true;
}

// The file a path ends at once every symbolic link is followed: an existing
// regular file, or a name that does not exist yet in an existing folder
// (the end of a dangling link among them); with links not followed, a link
// counts as a name to be taken. Anything else is a problem.
bool resolvePath(const std::filesystem::path& named, OutputReplacement::LinkRule links, Resolved& out,
                 std::string& problem)
{
    struct stat status;
    if (links == OutputReplacement::ReplaceLinks && ::lstat(named.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return resolveAsNewName(named, out, problem);
    if (::stat(named.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            problem = std::string("exists and cannot be replaced (it is ") + kindOf(status) + ")";
            return false;
        }
        char* real = ::realpath(named.c_str(), nullptr);
        struct stat resolved;
        const bool same = real && ::stat(real, &resolved) == 0 && resolved.st_dev == status.st_dev &&
                          resolved.st_ino == status.st_ino;
        if (same)
            out.file = real;
        std::free(real);
        if (!same) {
            problem = "cannot be resolved to the file it names";
            return false;
        }
        out.exists = true;
        out.status = status;
        return true;
    }
    const int error = errno;
    if (error != ENOENT) {
        const std::filesystem::path parent = named.parent_path();
        problem = folderProblem(parent.empty() ? std::string(".") : parent.string());
        if (problem.empty())
            problem = std::strerror(error);
        return false;
    }
    // Nothing at the end of the path: follow the dangling links to the name
    // the new file takes.
    std::filesystem::path end = named;
    for (int hop = 0; hop < kLinkHops; ++hop) {
        struct stat link;
        if (::lstat(end.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        std::error_code failed;
        const std::filesystem::path next = std::filesystem::read_symlink(end, failed);
        if (failed) {
            problem = failed.message();
            return false;
        }
        end = next.is_absolute() ? next : end.parent_path() / next;
    }
    if (end.filename().empty()) {
        problem = "names a folder, not a file";
        return false;
    }
    const std::filesystem::path parent = end.parent_path().empty() ? std::filesystem::path(".") : end.parent_path();
    problem = folderProblem(parent.string());
    if (!problem.empty())
        return false;
    return resolveAsNewName(end, out, problem);
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file's mode and owner (as far as this process may set them) on the
// file that takes its place; for a new file the mode the umask gives.
void takeOverPermissions(const std::filesystem::path& file, const Resolved& replaced, int newMode)
{
    struct stat current;
    if (replaced.exists && ::stat(replaced.file.c_str(), &current) == 0) {
        ::chmod(file.c_str(), current.st_mode & 07777);
        if (::chown(file.c_str(), current.st_uid, current.st_gid) != 0) {
            // Another owner is kept only where the process may give files away.
        }
        return;
    }
    ::chmod(file.c_str(), newMode >= 0 ? static_cast<mode_t>(newMode) : newFileMode());
}

bool syncFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

} // namespace

OutputReplacement::OutputReplacement(const std::filesystem::path& named, LinkRule links) : links_(links)
{
    if (resolve(named, links))
        makeTemporary();
}

OutputReplacement::~OutputReplacement() { discard(); }

bool OutputReplacement::resolve(const std::filesystem::path& named, LinkRule links)
{
    Resolved resolved;
    if (!resolvePath(named, links, resolved, problem_))
        return false;
    target_ = resolved.file;
    targetExists_ = resolved.exists;
    targetIdentity_ = {resolved.status.st_dev, resolved.status.st_ino};
    return true;
}

bool OutputReplacement::makeTemporary()
{
    targetStem_ = target_.stem().string();
    const std::string extension = target_.extension().string();
    const std::string pattern = (target_.parent_path() / (targetStem_ + "-partial-XXXXXX" + extension)).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        problem_ =
            "the folder '" + target_.parent_path().string() + "' cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    temporary_ = name.data();
    temporaryStem_ = temporary_.filename().string().substr(0, temporary_.filename().string().size() - extension.size());
    signalSlot_ = takeSlot(temporary_);
    return true;
}

bool OutputReplacement::replacesAnyOf(const std::vector<std::filesystem::path>& files)
{
    bool replaces = false;
    for (const std::filesystem::path& file : files) {
        struct stat status;
        if (::stat(file.c_str(), &status) != 0)
            continue;
        kept_.push_back({status.st_dev, status.st_ino});
        replaces = replaces ||
                   (targetExists_ && status.st_dev == targetIdentity_.device && status.st_ino == targetIdentity_.inode);
    }
    return replaces;
}

std::vector<OutputReplacement::SideFile> OutputReplacement::sideFiles() const
{
    std::vector<SideFile> files;
    if (temporary_.empty())
        return files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name == temporary_.filename().string() || name.compare(0, temporaryStem_.size(), temporaryStem_) != 0)
            continue;
        files.push_back({entry.path(), target_.parent_path() / (targetStem_ + name.substr(temporaryStem_.size()))});
    }
    return files;
}

bool OutputReplacement::commit()
{
    if (temporary_.empty()) {
        if (problem_.empty())
            problem_ = "was already written";
        return false;
    }
    // Every file is checked before any is replaced.
    struct Replacement {
        std::filesystem::path written;
        Resolved replaced;
    };
    std::vector<Replacement> replacements;
    Resolved main;
    main.file = target_;
    main.exists = targetExists_;
    replacements.push_back({temporary_, main});
    for (const SideFile& side : sideFiles()) {
        Resolved replaced;
        std::string problem;
        if (!resolvePath(side.target, links_, replaced, problem)) {
            problem_ = side.target.string() + " " + problem;
            return false;
        }
        const bool kept = replaced.exists && std::any_of(kept_.begin(), kept_.end(), [&](const FileIdentity& k) {
                              return k.device == replaced.status.st_dev && k.inode == replaced.status.st_ino;
                          });
        if (kept) {
            problem_ = side.target.string() + " is one of the input's files and is left as it is";
            return false;
        }
        replacements.push_back({side.written, replaced});
    }
    for (const Replacement& r : replacements) {
        takeOverPermissions(r.written, r.replaced, newFileMode_);
        // A file that replaces another is on the disk before its name is,
        // so that a crash cannot leave the name with neither file; a new
        // name has nothing to lose, and its data goes out as the system's
        // write-back takes it (a conversion of hundreds of MB would wait
        // a second or more for it).
        if (r.replaced.exists && !syncFile(r.written)) {
            problem_ = "cannot be written (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
    }
    for (const Replacement& r : replacements)
        if (::rename(r.written.c_str(), r.replaced.file.c_str()) != 0) {
            problem_ = r.replaced.file.string() + " cannot be replaced (" + std::strerror(errno) + ")";
            discard();
            return false;
        }
    releaseSlot(signalSlot_);
    temporary_.clear();
    return true;
}

void OutputReplacement::discard()
{
    if (temporary_.empty())
        return;
    std::error_code ignored;
    for (const SideFile& side : sideFiles())
        std::filesystem::remove(side.written, ignored);
    std::filesystem::remove(temporary_, ignored);
    releaseSlot(signalSlot_);
    temporary_.clear();
}

void OutputReplacement::removeTemporaryFilesOnSignals()
{
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace Lumora
