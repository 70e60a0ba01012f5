/*
 * Gives a file, or a byte range of one, as a seekable read-only stream. Positions count from the
 * start of the range, and base_ is added only when the file itself is read. Seeking just moves
 * position_, so a seek that lands inside the buffered bytes costs no file access. The stream keeps
 * position_ between 0 and length_, which the unsigned size arithmetic in read and fill relies on.
 */
#include "platform/ecwkit/EcwJPCIOStream.h"

#include <algorithm>
#include <cstring>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwKitFile.h"

CEcwJPCFileIOStream::CEcwJPCFileIOStream() = default;
CEcwJPCFileIOStream::~CEcwJPCFileIOStream() = default;

bool CEcwJPCFileIOStream::open(const std::u16string& path)
{
    close();
    file_ = EcwKitFile::open(path);
    if (!file_)
        return false;
    length_ = file_->size();
    return true;
}

bool CEcwJPCFileIOStream::openRange(const std::u16string& path, int64_t offset, int64_t length)
{
    if (!open(path))
        return false;
    // Comparing length with what is left after offset avoids a sum that could overflow. In a file
    // of 1000 bytes, offset 900 allows length 100 but not 101, and offset 1000 allows only length
    // 0.
    if (offset < 0 || length < 0 || offset > file_->size() || length > file_->size() - offset) {
        close();
        return false;
    }
    base_ = offset;
    length_ = length;
    return true;
}

// The copy has its own file object, position and empty buffer, so reading one stream does not move
// the other.
std::unique_ptr<CEcwJPCIOStream> CEcwJPCFileIOStream::reopen() const
{
    std::unique_ptr<EcwKitFile> file = file_ ? file_->duplicate() : nullptr;
    if (!file)
        return nullptr;
    std::unique_ptr<CEcwJPCFileIOStream> copy(new CEcwJPCFileIOStream());
    copy->file_ = std::move(file);
    copy->base_ = base_;
    copy->length_ = length_;
    return copy;
}

void CEcwJPCFileIOStream::close()
{
    file_.reset();
    base_ = length_ = position_ = bufferStart_ = 0;
    buffer_.clear();
    setError(0);
}

bool CEcwJPCFileIOStream::fill()
{
    // A read that continues the last fill reads twice as much again, up to
    // the buffer's size; one after a seek elsewhere starts small, since a
    // decoder that skips from header to header reads a few bytes at each.
    const bool continues = position_ == bufferStart_ + int64_t(buffer_.size());
    // A new stream starts with an empty buffer at 0, so a first fill there counts as continuing
    // and reads 8192 bytes, then 16384, 32768 and 65536. A fill after a seek elsewhere reads 4096.
    fillBytes_ = continues ? std::min(2 * fillBytes_, kBufferBytes) : kFirstFillBytes;
    const uint64_t count = std::min<uint64_t>(fillBytes_, uint64_t(length_ - position_));
    buffer_.resize(size_t(count));
    bufferStart_ = position_;
    if (count == 0)
        return false;
    if (!file_->setPosition(base_ + position_) || !file_->read(buffer_.data(), count)) {
        buffer_.clear();
        setError(EcwFileReadError);
        return false;
    }
    return true;
}

uint64_t CEcwJPCFileIOStream::read(void* buffer, uint64_t count)
{
    if (!file_)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    // Cut to what the range still holds, so reading at the end returns 0 without an error.
    count = std::min<uint64_t>(count, uint64_t(length_ - position_));
    while (done < count) {
        const int64_t inBuffer = position_ - bufferStart_;
        if (inBuffer < 0 || inBuffer >= int64_t(buffer_.size())) {
            // Large reads go straight to the file.
            if (count - done >= kBufferBytes) {
                if (!file_->setPosition(base_ + position_) || !file_->read(out + done, count - done)) {
                    setError(EcwFileReadError);
                    return done;
                }
                position_ += int64_t(count - done);
                return count;
            }
            if (!fill())
                return done;
            continue;
        }
        const uint64_t take = std::min<uint64_t>(count - done, buffer_.size() - uint64_t(inBuffer));
        std::memcpy(out + done, buffer_.data() + inBuffer, size_t(take));
        done += take;
        position_ += int64_t(take);
    }
    return done;
}

bool CEcwJPCFileIOStream::write(const void*, uint64_t) { return false; }

bool CEcwJPCFileIOStream::seek(int64_t offset, Origin origin)
{
    const int64_t from = origin == FromStart ? 0 : origin == FromCurrent ? position_ : length_;
    // The end itself is a valid position. With length 1000 and position 400, FromCurrent accepts
    // offsets from -400 to 600.
    const bool inside = file_ && (offset >= 0 ? offset <= length_ - from : -offset <= from);
    if (!inside) {
        setError(EcwFileReadError);
        return false;
    }
    position_ = from + offset;
    setError(0);
    return true;
}
