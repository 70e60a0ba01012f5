#include "converter/ShapelibReadHooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "converter/CompanionFiles.h"

namespace {

// The last message shapelib gave on this thread, as one line (shapelib ends
// some of its messages with a line break, or puts one inside).
thread_local std::string t_shapelibMessage;

void KeepMessage(const char* message)
{
    try {
        std::string line;
        for (const char* c = message ? message : ""; *c; ++c) {
            const bool lineBreak = *c == '\n' || *c == '\r';
            if (!lineBreak)
                line += *c;
            else if (!line.empty() && line.back() != ' ')
                line += ' ';
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        t_shapelibMessage = line;
    } catch (...) {
        // nothing may leave through shapelib's frames
    }
}

// A file read through a window of its bytes. shapelib seeks before each
// record it reads; a seek here only moves the position, and the window is
// refilled (with one pread) only when a read leaves it.
struct BufferedFile {
    static constexpr std::size_t kWindow = 256 * 1024;

    int fd = -1;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;
    std::vector<char> window;

    // Bytes copied into out from the current position, and moved past.
    std::size_t read(char* out, std::size_t wanted)
    {
        std::size_t done = 0;
        while (done < wanted && position < size) {
            if (position < windowStart || position >= windowStart + windowLength) {
                // A read larger than the window goes straight to the file.
                if (wanted - done >= kWindow)
                    return done + direct(out + done, wanted - done);
                if (!refill())
                    return done;
            }
            const std::size_t offset = static_cast<std::size_t>(position - windowStart);
            const std::size_t count = std::min(wanted - done, windowLength - offset);
            std::memcpy(out + done, window.data() + offset, count);
            done += count;
            position += count;
        }
        return done;
    }

private:
    bool refill()
    {
        window.resize(kWindow);
        windowStart = position;
        windowLength = 0;
        for (;;) {
            const ssize_t got = ::pread(fd, window.data(), kWindow, static_cast<off_t>(position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            windowLength = static_cast<std::size_t>(got);
            return true;
        }
    }

    std::size_t direct(char* out, std::size_t wanted)
    {
        std::size_t done = 0;
        while (done < wanted) {
            const ssize_t got = ::pread(fd, out + done, wanted - done, static_cast<off_t>(position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
            position += static_cast<std::uint64_t>(got);
        }
        return done;
    }
};

BufferedFile* File(SAFile file) { return reinterpret_cast<BufferedFile*>(file); }

// A regular file opened for reading; a FIFO or device is never opened so
// that it cannot stop the conversion.
SAFile OpenRegularFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    BufferedFile* file = new (std::nothrow) BufferedFile;
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->size = static_cast<std::uint64_t>(status.st_size);
    return reinterpret_cast<SAFile>(file);
}

// shapelib looks for the files of a shapefile with a lower-case and an
// upper-case extension; these opens find them in any letter case. Only
// reading is offered.
SAFile Open(const char* filename, const char* access)
{
    if (std::strpbrk(access, "wa+"))
        return nullptr;
    if (SAFile file = OpenRegularFile(filename))
        return file;
    try {
        const std::string name(filename);
        const std::size_t dot = name.find_last_of('.');
        if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
            return nullptr;
        if (std::optional<std::string> found = FindCompanionFile(name, name.substr(dot + 1)))
            return OpenRegularFile(found->c_str());
    } catch (...) {
        // nothing may leave through shapelib's frames
    }
    return nullptr;
}

SAOffset Read(void* p, SAOffset size, SAOffset count, SAFile file)
{
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    return File(file)->read(static_cast<char*>(p), size * count) / size;
}

SAOffset Write(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset Seek(SAFile file, SAOffset offset, int whence)
{
    BufferedFile* f = File(file);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = f->size;
    else if (whence != SEEK_SET)
        return static_cast<SAOffset>(-1);
    f->position = base + offset;
    return 0;
}

SAOffset Tell(SAFile file) { return static_cast<SAOffset>(File(file)->position); }

int Flush(SAFile) { return 0; }

int Close(SAFile file)
{
    BufferedFile* f = File(file);
    const int result = ::close(f->fd);
    delete f;
    return result;
}

int Remove(const char*) { return -1; }

double Atof(const char* text) { return std::atof(text); }

} // namespace

SAHooks* ShapelibReadHooks()
{
    static SAHooks hooks = {Open, Read, Write, Seek, Tell, Flush, Close, Remove, KeepMessage, Atof};
    return &hooks;
}

void ClearShapelibMessage() { t_shapelibMessage.clear(); }

std::string ShapelibReason()
{
    std::string reason = t_shapelibMessage.empty() ? std::string() : " (" + t_shapelibMessage + ")";
    t_shapelibMessage.clear();
    return reason;
}
