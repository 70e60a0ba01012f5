/*
 * Manages one block of pixel memory from the session's allocator together with its length.
 * Resizing, or assigning from a buffer with a different block, frees the old memory before
 * allocating anew, so pointers from an earlier data() call go stale. Copies are deep and go
 * through fastCopy().
 */
#include "imbra/image/DataBuffer.h"

#include "imbra/core/IMBRASession.h"
#include "imbra/image/FastCopy.h"

namespace Imbra {

namespace {

unsigned char* allocateBytes(int length)
{
    return length > 0 ? static_cast<unsigned char*>(theSession()->allocate(static_cast<std::size_t>(length))) : nullptr;
}

} // namespace

DataBuffer::DataBuffer() : length_(0), data_(nullptr) {}

DataBuffer::DataBuffer(int length) : length_(0), data_(nullptr)
{
    resize(length);
}

DataBuffer::DataBuffer(const DataBuffer& other) : length_(0), data_(nullptr)
{
    if (other.length_ <= 0 || !other.data_)
        return;
    data_ = allocateBytes(other.length_);
    length_ = other.length_;
    fastCopy(data_, other.data_, static_cast<unsigned>(length_));
}

DataBuffer::~DataBuffer()
{
    release();
}

// Leaves length_ as it was, so resize() and assign() set it afterwards.
void DataBuffer::release()
{
    if (data_)
        theSession()->free(data_);
    data_ = nullptr;
}

int DataBuffer::length() const { return length_; }
const unsigned char* DataBuffer::data() const { return data_; }
unsigned char* DataBuffer::data() { return data_; }

void DataBuffer::resize(int length)
{
    release();
    length_ = length > 0 ? length : 0;
    data_ = allocateBytes(length_);
}

void DataBuffer::assign(const DataBuffer& other)
{
    // Equal pointers cover self-assignment, where release() would free the source before it is
    // copied, and two empty buffers.
    if (data_ == other.data_)
        return;
    release();
    length_ = other.length_ > 0 ? other.length_ : 0;
    data_ = other.data_ ? allocateBytes(length_) : nullptr;
    if (!data_)
        length_ = 0;
    else
        fastCopy(data_, other.data_, static_cast<unsigned>(length_));
}

} // namespace Imbra
