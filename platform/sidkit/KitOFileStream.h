#ifndef PLATFORM_SIDKIT_KITOFILESTREAM_H
#define PLATFORM_SIDKIT_KITOFILESTREAM_H

// A kit stream over a regular file, named by a UTF-8 path. Reading goes
// through a buffer of 64 KiB, so that the many small reads of packet and
// record headers cost no system call each.

#include <vector>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class KitOFileStream : public KitOStreamInf {
public:
    enum Mode { ReadOnly, WriteOnly };

    // Nothing is opened until open. A write-only stream creates the file or
    // truncates it on its first open; later opens keep what was written.
    explicit KitOFileStream(const std::string& path, Mode mode = ReadOnly);
    ~KitOFileStream() override;
    KitOFileStream(const KitOFileStream&) = delete;
    KitOFileStream& operator=(const KitOFileStream&) = delete;

    int open() override;
    int close() override;
    bool isOpen() const override;
    size_t read(void* buffer, size_t count) override;
    size_t write(const void* data, size_t count) override;
    int seek(int64_t offset, SeekOrigin origin) override;
    int64_t tell() override;
    bool isEOF() override;
    int64_t size() override;
    // A read-only stream duplicates; a write-only one does not (null).
    std::unique_ptr<KitOStreamInf> duplicate() override;
    int lastError() const override;
    std::string uri() const override;

private:
    int fail(int status);

    std::string path_;
    Mode mode_;
    int descriptor_ = -1;
    bool created_ = false;
    int64_t position_ = 0;
    int lastError_ = 0;
    std::vector<unsigned char> buffer_;
    int64_t bufferStart_ = 0;
    size_t buffered_ = 0;
};

} // namespace Sidkit

#endif
