/*
 * Reads regular files through a POSIX descriptor that each object owns and closes. The position is
 * kept in the object and passed to pread, so a duplicate, whose descriptor shares the kernel's
 * file offset, still reads independently of the original.
 */
#include "platform/ecwkit/EcwKitFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imbra/core/TextConversion.h"

std::unique_ptr<EcwKitFile> EcwKitFile::open(const std::u16string& name)
{
    const std::string path = Imbra::utf16ToUtf8(name);
    if (path.empty())
        return nullptr;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    // No object owns the descriptor yet, so a failure here has to close it by hand.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<EcwKitFile>(new EcwKitFile(descriptor, status.st_size));
}

std::unique_ptr<EcwKitFile> EcwKitFile::duplicate() const
{
    const int descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<EcwKitFile>(new EcwKitFile(descriptor, size_));
}

EcwKitFile::~EcwKitFile() { ::close(descriptor_); }

bool EcwKitFile::read(void* buffer, uint64_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // Caps one call at 1 GiB: a 2.5 GiB request takes three calls when each fills its chunk.
        const size_t chunk = count > (uint64_t(1) << 30) ? (size_t(1) << 30) : size_t(count);
        const ssize_t got = ::pread(descriptor_, bytes, chunk, position_);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            lastError_ = errno;
            return false;
        }
        // End of file before count bytes: code 0 tells it from a system error, and position_ stays
        // past what was read.
        if (got == 0) {
            lastError_ = 0;
            return false;
        }
        bytes += got;
        position_ += got;
        count -= uint64_t(got);
    }
    return true;
}

bool EcwKitFile::setPosition(int64_t offset)
{
    if (offset < 0) {
        lastError_ = EINVAL;
        return false;
    }
    position_ = offset;
    return true;
}
