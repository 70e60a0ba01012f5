/*
 * Finds, reads and writes files kept beside an image, directly on POSIX calls. A lookup tries the
 * exact path first and lists the folder only when that fails, comparing names split by
 * splitCompanionPath. The reader settles its descriptor and size on construction, and both of its
 * read methods check against that size. Failures come back as false or a result code.
 */
#include "imbra/codec/CompanionFileAccess.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Imbra {

namespace {

bool isReadableRegularFile(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes. The type test is needed
    // because access alone would also accept a readable folder.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded, so the bytes of other UTF-8 characters must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

CompanionPathParts splitCompanionPath(const std::string& path)
{
    CompanionPathParts parts;
    // The slash stays with the folder: "/data/ortho.2020.tif" gives "/data/", "ortho.2020" and
    // ".tif".
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    const std::string file = path.substr(nameStart);
    // Searched in the file name alone, so a dot in a folder's name is not taken for the start of
    // an extension.
    const std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

bool findReadableFile(const std::string& path, std::string& found)
{
    if (isReadableRegularFile(path)) {
        found = path;
        return true;
    }
    const CompanionPathParts wanted = splitCompanionPath(path);
    // Without an extension there is no letter case to vary.
    if (wanted.extension.empty())
        return false;
    // opendir needs a name for the current folder. The matches are still built on wanted.folder,
    // so "a.tab" can yield "a.TAB" rather than "./a.TAB".
    const std::string folder = wanted.folder.empty() ? std::string(".") : wanted.folder;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return false;
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(directory)) {
        const CompanionPathParts candidate = splitCompanionPath(entry->d_name);
        // The name must match byte for byte: for "a.tab", "a.TAB" is taken and "A.tab" is not.
        if (candidate.name == wanted.name && equalIgnoringAsciiCase(candidate.extension, wanted.extension))
            matches.push_back(wanted.folder + entry->d_name);
    }
    ::closedir(directory);
    // Several spellings of one extension: take them in a fixed order.
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
        if (isReadableRegularFile(match)) {
            found = match;
            return true;
        }
    }
    return false;
}

CompanionFileReader::CompanionFileReader(const std::string& path) : descriptor_(-1), size_(0)
{
    if (path.empty())
        return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    // Asked of the open descriptor, so type and size belong to the very file that will be read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    descriptor_ = fd;
    size_ = info.st_size;
}

CompanionFileReader::~CompanionFileReader()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool CompanionFileReader::readAt(std::int64_t offset, void* buffer, std::size_t count) const
{
    // Subtracting from size_ avoids forming offset + count, which could overflow. In a file of 100
    // bytes, offset 90 allows 10 bytes and refuses 11.
    if (descriptor_ < 0 || offset < 0 || offset > size_ || static_cast<std::int64_t>(count) > size_ - offset)
        return false;
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(descriptor_, out + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file has become shorter since its size was taken.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool CompanionFileReader::readWhole(std::int64_t maximumBytes, std::string& text) const
{
    if (descriptor_ < 0 || size_ < 1 || size_ > maximumBytes)
        return false;
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    if (!readAt(0, &bytes[0], bytes.size()))
        return false;
    // The parsers walk C strings: a zero inside the file ends the text there.
    bytes.push_back('\0');
    // The caller's text changes only once the whole read has succeeded; its length is then the
    // file's size plus one.
    text.swap(bytes);
    return true;
}

CompanionWriteResult writeCompanionFile(const std::string& path, const void* bytes, std::size_t count)
{
    if (path.empty())
        return CompanionWriteResult::CreateFailed;
    struct stat info;
    // lstat looks at the link itself, so a symbolic link without a target counts as existing and
    // is not unlinked after a failure.
    const bool existed = ::lstat(path.c_str(), &info) == 0;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return CompanionWriteResult::CreateFailed;
    const char* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    bool failed = false;
    while (done < count) {
        ssize_t put = ::write(fd, in + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            failed = true;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0)
        failed = true;
    if (failed) {
        if (!existed)
            ::unlink(path.c_str());
        return CompanionWriteResult::WriteFailed;
    }
    return CompanionWriteResult::Written;
}

} // namespace Imbra
