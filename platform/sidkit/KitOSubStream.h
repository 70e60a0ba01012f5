#ifndef PLATFORM_SIDKIT_KITOSUBSTREAM_H
#define PLATFORM_SIDKIT_KITOSUBSTREAM_H

// A kit stream over the byte range [start, end) of another stream, which it
// owns: position 0 is the parent's start, and nothing outside the range can
// be read.

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class KitOSubStream : public KitOStreamInf {
public:
    KitOSubStream() = default;
    KitOSubStream(const KitOSubStream&) = delete;
    KitOSubStream& operator=(const KitOSubStream&) = delete;

    // Takes the parent over. A range with start < 0 or end < start is
    // refused (and the parent dropped).
    int initialize(std::unique_ptr<KitOStreamInf> parent, int64_t start, int64_t end);

    int open() override;
    int close() override;
    bool isOpen() const override;
    size_t read(void* buffer, size_t count) override;
    // Writing is refused: a sub-stream is a window to read through.
    size_t write(const void* data, size_t count) override;
    int seek(int64_t offset, SeekOrigin origin) override;
    int64_t tell() override;
    bool isEOF() override;
    int64_t size() override;
    std::unique_ptr<KitOStreamInf> duplicate() override;
    int lastError() const override;
    std::string uri() const override;

    int64_t start() const { return start_; }
    int64_t end() const { return end_; }

private:
    int fail(int status);

    std::unique_ptr<KitOStreamInf> parent_;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t position_ = 0;
    int lastError_ = 0;
};

} // namespace Sidkit

#endif
