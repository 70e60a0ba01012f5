/*
 * Gives libtiff a file to write through callbacks over one descriptor that outlasts the handles
 * made on it. open() obtains the descriptor; newHandle() empties the file and passes this object
 * to libtiff as client data, from which the callbacks recover it. The first failing read, write or
 * seek is stored in error_, and writeFailureText() turns such a value into a message. Closing a
 * handle leaves the descriptor open, so newHandle() can be called again to start the file over.
 */
#include "codecs/tiff/TiffOutputFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <geotiff/xtiffio.h>

TiffOutputFile::~TiffOutputFile() { close(); }

bool TiffOutputFile::open(const std::string& path)
{
    close();
    path_ = path;
    error_ = 0;
    struct stat existing;
    // Asked before O_CREAT can make the file, after which old and new look alike. lstat does not
    // follow links, so a dangling link counts as existing.
    created_ = lstat(path.c_str(), &existing) != 0;
    // Emptied by newHandle, and only where it holds bytes: some file systems
    // take a truncation as a file rewritten in place and write all of it
    // out when it is closed.
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor_ < 0) {
        created_ = false;
        return false;
    }
    return true;
}

void TiffOutputFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

TiffHandle TiffOutputFile::newHandle(bool bigTiff)
{
    if (descriptor_ < 0)
        return nullptr;
    // A device (a test's /dev/full) is written where it stands.
    struct stat status;
    const bool regular = fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
    // Truncation does not move the file offset, so a second handle needs the seek to begin again
    // at byte 0.
    if ((regular && status.st_size > 0 && ftruncate(descriptor_, 0) != 0) || lseek(descriptor_, 0, SEEK_SET) != 0) {
        remember(errno);
        return nullptr;
    }
    error_ = 0;
    return TiffHandle(XTIFFClientOpen(path_.c_str(), bigTiff ? "w8" : "w", static_cast<thandle_t>(this), read, write,
                                      seek, closeNothing, size, mapNothing, unmapNothing));
}

void TiffOutputFile::remember(int error)
{
    // Later failures may only follow from the first, so that one is kept. EIO replaces 0, which
    // would read as no error.
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

tmsize_t TiffOutputFile::read(thandle_t file, void* buffer, tmsize_t size)
{
    auto* self = static_cast<TiffOutputFile*>(file);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(self->descriptor_, static_cast<char*>(buffer) + done, static_cast<size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            self->remember(errno);
            return -1;
        }
        // End of file gives a short count and is not remembered as an error.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

tmsize_t TiffOutputFile::write(thandle_t file, void* buffer, tmsize_t size)
{
    auto* self = static_cast<TiffOutputFile*>(file);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t put =
            ::write(self->descriptor_, static_cast<const char*>(buffer) + done, static_cast<size_t>(size - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that makes no progress is a full disk.
            self->remember(put < 0 ? errno : ENOSPC);
            // Bytes already written are reported as a short count, which libtiff treats as a
            // failed write.
            return done > 0 ? done : -1;
        }
        done += put;
    }
    return done;
}

toff_t TiffOutputFile::seek(thandle_t file, toff_t offset, int whence)
{
    auto* self = static_cast<TiffOutputFile*>(file);
    const off_t at = lseek(self->descriptor_, static_cast<off_t>(offset), whence);
    if (at < 0) {
        self->remember(errno);
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(at);
}

int TiffOutputFile::closeNothing(thandle_t) { return 0; }

toff_t TiffOutputFile::size(thandle_t file)
{
    struct stat status;
    return fstat(static_cast<TiffOutputFile*>(file)->descriptor_, &status) == 0 ? static_cast<toff_t>(status.st_size)
                                                                                 : 0;
}

// 0 tells libtiff that the file cannot be mapped, so it uses the read callback instead.
int TiffOutputFile::mapNothing(thandle_t, void**, toff_t*) { return 0; }

void TiffOutputFile::unmapNothing(thandle_t, void*, toff_t) {}

std::string writeFailureText(int error)
{
    if (error == ENOSPC)
        return "no space left on device";
    return std::strerror(error != 0 ? error : EIO);
}
