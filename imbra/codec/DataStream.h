#ifndef IMBRA_CODEC_DATASTREAM_H
#define IMBRA_CODEC_DATASTREAM_H

// Byte streams that codecs read and write through, so that one codec works
// on a file or on any stream a user of the library supplies.

#include <cstdint>

#include "imbra/core/FileSpecifier.h"

namespace Imbra {

class DataStreamInterface {
public:
    enum Mode { Closed = 0, Reading = 1, Writing = 2 };

    virtual ~DataStreamInterface() = default;
    // Reads up to count bytes; got is the number read, -1 when nothing could be read.
    virtual void read(int count, void* buffer, int& got) = 0;
    // True when all count bytes were written.
    virtual bool write(int count, const void* data) = 0;
    // Mode 1 read, 2 write.
    virtual bool open(int mode) = 0;
    // Back to the start.
    virtual bool rewind() = 0;
    virtual void close() = 0;
};

class SeekableDataStreamInterface : public DataStreamInterface {
public:
    enum Origin { FromStart = 0, FromEnd = 1, FromCurrent = 2 };

    // Returns the new position; the unchanged position when the move fails.
    virtual int64_t seek(int64_t offset, int origin) = 0;
};

} // namespace Imbra

// The library's seekable stream over a file, with a read buffer of 4,096
// bytes. A stream is opened for reading or for writing, never switched
// without closing. Opening for writing creates a missing file and truncates
// an existing one.
class FormatStreamIo : public Imbra::SeekableDataStreamInterface {
public:
    static constexpr int BufferSize = 4096;

    FormatStreamIo();
    // Throws IMBRAException "Bad File name. Cannot open file." when the file
    // cannot be opened.
    FormatStreamIo(const Imbra::FileSpecifier& file, bool forWriting);
    FormatStreamIo(const FormatStreamIo&) = delete;
    FormatStreamIo& operator=(const FormatStreamIo&) = delete;
    ~FormatStreamIo() override;

    void read(int count, void* buffer, int& got) override;
    bool write(int count, const void* data) override;
    // Gives the opened file its mode (only while the stream has none) and rewinds it.
    bool open(int mode) override;
    // Reading only: back to byte 0 with an empty buffer.
    bool rewind() override;
    void close() override;
    int64_t seek(int64_t offset, int origin) override;
    // Opens the file when the stream is closed; does nothing otherwise.
    virtual void openFile(const Imbra::FileSpecifier& file, bool forWriting);

    // The creation probe of the codecs' canCreateFile: creates the file
    // exclusively, then closes and removes it. False when it exists or
    // cannot be created.
    static bool canCreateFile(const Imbra::FileSpecifier& file);

private:
    int64_t position() const;
    void emptyBuffer();

    int descriptor_;
    int mode_;
    unsigned char* readPosition_;
    int buffered_;
    int lastFill_;
    unsigned char buffer_[BufferSize];
};

// The built-in codecs open their files through this class; it behaves
// exactly like FormatStreamIo.
class InternalFormatStreamIo : public FormatStreamIo {
public:
    using FormatStreamIo::FormatStreamIo;
};

#endif
