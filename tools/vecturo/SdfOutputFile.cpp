/*
 * Builds an output in a private folder beside its final place and moves it there by rename, so the
 * final name goes straight from the old file to the finished one. The constructor resolves the
 * path, refuses outputs it must not touch, makes the folder and forks a watcher that waits on a
 * pipe the program holds open. The caller writes to the temporary path and then calls commit,
 * which moves the file and clears folder_. The destructor removes a folder still named there,
 * closes the pipe and reaps the watcher.
 */
#include "tools/vecturo/SdfOutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/common/OutputFolder.h"

namespace {

// The files the database may leave beside the one it writes.
const char* const kDatabaseLeftovers[] = {"", "-journal", "-wal", "-shm"};

std::string systemError(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

// The file a path names once its symbolic links are followed, whether or
// not that file exists yet.
std::string throughLinks(const std::string& output)
{
    // Renaming over a link would replace the link, not its target, so the target is found first. A
    // relative target counts from the link's own folder: /a/out.sdf pointing to ../b/x.sdf gives
    // /b/x.sdf.
    std::filesystem::path path = std::filesystem::absolute(output);
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return path.lexically_normal().string();
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec)
            throw std::runtime_error(systemError("its link cannot be read", ec.value()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw std::runtime_error("has too many levels of symbolic links");
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no regular file";
}

// Compares device and inode, so another spelling of the path or a hard link also matches. A path
// that cannot be examined matches nothing.
bool sameFile(const struct stat& a, const std::string& path)
{
    struct stat b;
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// In the watcher, after fork: only calls that are safe there.
[[noreturn]] void watch(int pipe, const std::vector<std::string>& leftovers, const std::string& folder)
{
    // A Ctrl+C reaches the whole foreground process group; the watcher must outlive it to clean up
    // after the program.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE})
        ::signal(signal, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0)
        for (int stream = 0; stream < 3; ++stream)
            ::dup2(null, stream);
    // The program never writes: the read ends when the program ends.
    char byte;
    for (;;) {
        const ssize_t got = ::read(pipe, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    for (const std::string& file : leftovers)
        ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    ::_exit(0);
}

} // namespace

SdfOutputFile::SdfOutputFile(const std::string& output, bool overwrite, const std::vector<std::string>& sourceFiles)
    : final_(throughLinks(output)), overwrite_(overwrite)
{
    const std::filesystem::path finalPath(final_);
    const std::string problem = HostTools::folderProblem(finalPath.parent_path().string());
    if (!problem.empty())
        throw std::runtime_error(problem);
    struct stat existing;
    if (::stat(final_.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            throw std::runtime_error("exists and is " + kindOf(existing.st_mode) + ": it is never replaced");
        for (const std::string& source : sourceFiles)
            if (sameFile(existing, source))
                throw std::runtime_error("is one of the source's own files: it is never replaced");
        if (!overwrite_)
            throw std::runtime_error("already exists (--overwrite replaces it)");
    }

    // mkdtemp fills in the X's in place. Being beside the output keeps the folder on the same file
    // system, which rename needs. /d/out.sdf becomes /d/.vecturo-XXXXXX/out.sdf, 16 bytes longer,
    // a number that convert's message about long paths repeats.
    std::string pattern = (finalPath.parent_path() / ".vecturo-XXXXXX").string();
    if (!::mkdtemp(&pattern[0]))
        throw std::runtime_error(systemError("no temporary folder can be made beside it", errno));
    folder_ = pattern;
    temporary_ = (std::filesystem::path(folder_) / finalPath.filename()).string();

    // Built before the fork, so that the child need not allocate memory.
    std::vector<std::string> leftovers;
    for (const char* suffix : kDatabaseLeftovers)
        leftovers.push_back(temporary_ + suffix);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return; // no watcher: a failure the program sees still removes the folder
    watcher_ = ::fork();
    // The child must close its copy of the write end, or its own read would never reach the end of
    // the pipe.
    if (watcher_ == 0) {
        ::close(ends[1]);
        watch(ends[0], leftovers, folder_);
    }
    ::close(ends[0]);
    if (watcher_ < 0)
        ::close(ends[1]);
    else
        watcherPipe_ = ends[1];
}

SdfOutputFile::~SdfOutputFile()
{
    if (!folder_.empty())
        removeTemporary();
    // Closing the pipe is what lets the watcher finish, so it has to come before the wait.
    if (watcherPipe_ >= 0)
        ::close(watcherPipe_);
    if (watcher_ > 0)
        while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
        }
}

void SdfOutputFile::removeTemporary()
{
    for (const char* suffix : kDatabaseLeftovers)
        ::unlink((temporary_ + suffix).c_str());
    ::rmdir(folder_.c_str());
    folder_.clear();
}

void SdfOutputFile::commit()
{
    struct stat existing;
    const bool replacing = ::stat(final_.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode))
        throw std::runtime_error("exists and is " + kindOf(existing.st_mode) + ": it is never replaced");
    // The mode is set before the move, so the output never appears with other permissions; the
    // mask drops the file type, 0100640 becoming 0640. Without an existing file, even --overwrite
    // takes the branch below, which refuses a file that appears after the stat.
    if (replacing && overwrite_) {
        ::chmod(temporary_.c_str(), existing.st_mode & 07777);
        if (::rename(temporary_.c_str(), final_.c_str()) != 0)
            throw std::runtime_error(systemError("cannot be replaced", errno));
    } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) != 0) {
        // Kept at once because link sets errno anew. If link fails too, its own error is reported,
        // and its EEXIST gets the same message as the rename's.
        int error = errno;
        // File systems that cannot rename without replacing can still link.
        if ((error == EINVAL || error == ENOSYS) && ::link(temporary_.c_str(), final_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
            error = 0;
        } else if (error == EINVAL || error == ENOSYS) {
            error = errno;
        }
        if (error == EEXIST)
            throw std::runtime_error("was made by another program while the conversion ran (--overwrite replaces it)");
        if (error != 0)
            throw std::runtime_error(systemError("cannot be written", error));
    }
    removeTemporary();
}
