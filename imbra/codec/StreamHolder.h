#ifndef IMBRA_CODEC_STREAMHOLDER_H
#define IMBRA_CODEC_STREAMHOLDER_H

// The stream a read or write file works through: a file stream it opened
// itself and owns, or a caller's stream it only borrows. One member takes
// the place of a pointer and an ownership flag:
//
//     BmpReadFile(..., const FileSpecifier& file, ...)
//         : stream_(std::make_unique<FormatStreamIo>(file, false)) {}   // owned, deleted with the file
//     BmpReadFile(..., SeekableDataStreamInterface* stream)
//         : stream_(stream) {}                                         // the caller's, never deleted
//     stream_->read(count, buffer, got);

#include <memory>
#include <utility>

namespace Imbra {

template <class Stream>
class StreamHolder {
public:
    StreamHolder() = default;
    explicit StreamHolder(Stream* borrowed) : stream_(borrowed) {}
    template <class Owned>
    explicit StreamHolder(std::unique_ptr<Owned> owned) : owned_(std::move(owned)), stream_(owned_.get())
    {
    }
    StreamHolder(StreamHolder&&) = default;
    StreamHolder& operator=(StreamHolder&&) = default;

    Stream* get() const { return stream_; }
    Stream* operator->() const { return stream_; }
    Stream& operator*() const { return *stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    bool owned() const { return owned_ != nullptr; }
    // Deletes an owned stream; no stream afterwards.
    void reset()
    {
        owned_.reset();
        stream_ = nullptr;
    }

private:
    std::unique_ptr<Stream> owned_;
    Stream* stream_ = nullptr;
};

} // namespace Imbra

#endif
