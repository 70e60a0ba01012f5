#ifndef IMBRA_IMAGE_DATABUFFER_H
#define IMBRA_IMAGE_DATABUFFER_H

// Rows of pixels travel through the library in data buffers. The memory
// comes from the session's object allocator and is owned by the buffer;
// subclasses that lay a buffer over foreign memory forget the pointer
// instead of freeing it.

namespace Imbra {

class DataBuffer {
public:
    DataBuffer();
    // Allocates length bytes (contents undefined).
    explicit DataBuffer(int length);
    // Deep copy; a source length of 0 or less gives no data.
    DataBuffer(const DataBuffer& other);
    DataBuffer& operator=(const DataBuffer& other) = delete;
    virtual ~DataBuffer();

    virtual int length() const;
    virtual const unsigned char* data() const;
    virtual unsigned char* data();
    // Frees the old data and allocates length bytes (none for 0 or less);
    // old contents are never kept.
    virtual void resize(int length);
    // Becomes a copy of other; nothing happens when both hold the same data.
    virtual void assign(const DataBuffer& other);

protected:
    // For buffers over memory they do not own.
    DataBuffer(unsigned char* foreign, int length) : length_(length), data_(foreign) {}
    void forget()
    {
        data_ = nullptr;
        length_ = 0;
    }

private:
    void release();

    int length_;
    unsigned char* data_;
};

} // namespace Imbra

#endif
