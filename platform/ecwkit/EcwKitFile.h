#ifndef PLATFORM_ECWKIT_ECWKITFILE_H
#define PLATFORM_ECWKIT_ECWKITFILE_H

// The kit's read-only file layer: files named in UTF-16, read from an
// explicit position.

#include <cstdint>
#include <memory>
#include <string>

class EcwKitFile {
public:
    // Opens an existing regular file for reading; none when it cannot be.
    static std::unique_ptr<EcwKitFile> open(const std::u16string& name);
    // The same open file through a descriptor of its own, positioned at 0;
    // none when the system refuses another descriptor.
    std::unique_ptr<EcwKitFile> duplicate() const;
    ~EcwKitFile();
    EcwKitFile(const EcwKitFile&) = delete;
    EcwKitFile& operator=(const EcwKitFile&) = delete;

    // Reads count bytes at the position and moves it on; false unless every
    // byte was read.
    bool read(void* buffer, uint64_t count);
    bool setPosition(int64_t offset);
    int64_t position() const { return position_; }
    int64_t size() const { return size_; }
    // The operating system's code of the last failure (0 when none).
    int lastError() const { return lastError_; }

private:
    EcwKitFile(int descriptor, int64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_;
    int64_t size_;
    int64_t position_ = 0;
    int lastError_ = 0;
};

#endif
