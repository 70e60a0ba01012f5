#ifndef CODECS_PICTURE_DDS_DDSFILEWRITER_H
#define CODECS_PICTURE_DDS_DDSFILEWRITER_H

// The head of a DDS file being written: the 124-byte header built from a
// texture type, format code and sizes, in the layout the reader reads.

#include <cstdint>

#include "imbra/codec/DataStream.h"

class DDSFileWriter {
public:
    static constexpr int kHeaderBytes = 124;

    DDSFileWriter();

    // Builds the header for data of dataSize bytes; rowBytes 0 gives no pitch.
    void buildHeader(int textureType, int formatCode, int width, int height, int depth, int mipCount,
                     int64_t dataSize, int rowBytes);
    // "DDS " and the header; false unless a header was built and every byte
    // was written.
    bool writeHead(Imbra::DataStreamInterface& stream) const;

    const unsigned char* header() const { return header_; }
    int64_t dataSize() const { return dataSize_; }

private:
    void setField(int offset, uint32_t value);
    uint32_t field(int offset) const;

    unsigned char header_[kHeaderBytes];
    int64_t dataSize_;
    bool built_;
};

#endif
