#ifndef PLATFORM_ECWKIT_ECWJPCIOSTREAM_H
#define PLATFORM_ECWKIT_ECWJPCIOSTREAM_H

// The byte streams the kit reads JPEG 2000 data from and writes it to.
//
// CEcwJPCFileIOStream reads a file, or a byte range of a file as though the
// range were a file of its own (a code stream inside a container file):
//
//     auto stream = std::make_unique<CEcwJPCFileIOStream>();
//     if (!stream->openRange(path, segmentOffset, segmentLength))
//         ...;                              // missing file, or a range the file does not hold
//     CEcwFile file;
//     int status = file.open(std::move(stream));   // position 0 is file byte segmentOffset;
//                                                  // nothing past segmentLength is ever read
//
// Positions and sizes are those of the range. A failed seek or read records
// status 48 (EcwFileReadError) in error() until a later seek succeeds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EcwKitFile;

class CEcwJPCIOStream {
public:
    enum Origin { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

    CEcwJPCIOStream() = default;
    CEcwJPCIOStream(const CEcwJPCIOStream&) = delete;
    CEcwJPCIOStream& operator=(const CEcwJPCIOStream&) = delete;
    virtual ~CEcwJPCIOStream() = default;

    // Reads up to count bytes at the position and moves past them; the
    // number read, 0 at the end or on a failure.
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
    // False (and nothing written) for a stream that only reads.
    virtual bool write(const void* data, uint64_t count) = 0;
    // A position before 0 or, when reading, past the end fails and leaves
    // the position as it was.
    virtual bool seek(int64_t offset, Origin origin) = 0;
    virtual int64_t tell() const = 0;
    virtual int64_t size() const = 0;
    // A stream of its own over the same bytes, at position 0, so that
    // another decoder can read them at the same time; null when the stream
    // cannot be read twice.
    virtual std::unique_ptr<CEcwJPCIOStream> reopen() const { return nullptr; }

    // 0, or the kit's status of the last failure.
    int error() const { return error_; }

protected:
    void setError(int status) { error_ = status; }

private:
    int error_ = 0;
};

// A read-only stream over a file or a range of it, read through a buffer.
class CEcwJPCFileIOStream : public CEcwJPCIOStream {
public:
    CEcwJPCFileIOStream();
    ~CEcwJPCFileIOStream() override;

    // The whole of an existing regular file.
    bool open(const std::u16string& path);
    // Bytes offset .. offset + length - 1 of an existing regular file; false
    // when the file does not hold all of them.
    bool openRange(const std::u16string& path, int64_t offset, int64_t length);
    void close();

    uint64_t read(void* buffer, uint64_t count) override;
    bool write(const void* data, uint64_t count) override;
    bool seek(int64_t offset, Origin origin) override;
    int64_t tell() const override { return position_; }
    int64_t size() const override { return length_; }
    // The same range of the same open file.
    std::unique_ptr<CEcwJPCIOStream> reopen() const override;

private:
    static constexpr uint64_t kBufferBytes = 65536;
    static constexpr uint64_t kFirstFillBytes = 4096;

    bool fill();

    std::unique_ptr<EcwKitFile> file_;
    int64_t base_ = 0;
    int64_t length_ = 0;
    int64_t position_ = 0;
    // The bytes of the range from bufferStart_ on.
    std::vector<unsigned char> buffer_;
    int64_t bufferStart_ = 0;
    uint64_t fillBytes_ = kFirstFillBytes;
};

#endif
