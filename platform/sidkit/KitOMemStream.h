#ifndef PLATFORM_SIDKIT_KITOMEMSTREAM_H
#define PLATFORM_SIDKIT_KITOMEMSTREAM_H

// A kit stream in memory: it reads the bytes it was given or has been
// written, and grows as it is written (from 4,096 bytes, by a factor of
// 1.6). Writing may extend the bytes only from within them or at their end.

#include <vector>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class KitOMemStream : public KitOStreamInf {
public:
    KitOMemStream() = default;
    explicit KitOMemStream(std::vector<unsigned char> bytes);

    int open() override;
    int close() override;
    bool isOpen() const override;
    size_t read(void* buffer, size_t count) override;
    size_t write(const void* data, size_t count) override;
    int seek(int64_t offset, SeekOrigin origin) override;
    int64_t tell() override;
    bool isEOF() override;
    int64_t size() override;
    // A copy of the bytes, closed.
    std::unique_ptr<KitOStreamInf> duplicate() override;
    int lastError() const override;
    std::string uri() const override;

    // The bytes held, open or closed.
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    int fail(int status);

    std::vector<unsigned char> bytes_;
    bool open_ = false;
    int64_t position_ = 0;
    int lastError_ = 0;
};

} // namespace Sidkit

#endif
