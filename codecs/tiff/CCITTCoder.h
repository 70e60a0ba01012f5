#ifndef CODECS_TIFF_CCITTCODER_H
#define CODECS_TIFF_CCITTCODER_H

// The library's own coder for bilevel rows in the facsimile schemes of
// Group 3 (one- and two-dimensional) and Group 4. Rows are packed: 8 pixels
// a byte, first pixel in the most significant bit, 0 white and 1 black.

#include "imbra/codec/DataStream.h"

typedef unsigned char uchar;

enum CCITTMode {
    CCITTModifiedHuffman = 0,   // one-dimensional rows without EOLs
    CCITTGroup3OneD = 1,        // an EOL before every row
    CCITTGroup3TwoD = 2,        // an EOL and a one-bit tag before every row
    CCITTGroup4 = 3
};

// Option bits.
enum CCITTOption {
    CCITTAlignEol = 0x0001,        // encoder: EOLs end on a byte boundary
    CCITTAlignByte = 0x0010,       // mode 0 rows end on a byte boundary
    CCITTAlignWord = 0x0100,       // mode 0 rows end on a 16-bit boundary
    CCITTNoEol = 0x1000            // encoder: no EOL before rows
};

class CCITTDecoder {
public:
    virtual ~CCITTDecoder() = default;
    virtual void setup(CCITTMode mode, bool msbFirst, int options, int width) = 0;
    // Decodes the rows of a block in memory into out.
    virtual bool decodeBlock(const void* block, int blockBytes, char* out, int outBytes) = 0;
    // Starts on the stream's current position with an all-white reference
    // row; the stream is not owned.
    virtual void start(Imbra::DataStreamInterface* stream) = 0;
    // Decodes consecutive rows until outBytes are filled; false when the data
    // ended first (the rows are completed with white). Throws IMBRAException
    // "Bad code word in ... at scanline (x ...)" for a code that is not one.
    virtual bool decodeRow(char* out, int outBytes) = 0;
};

class CCITTEncoder {
public:
    virtual ~CCITTEncoder() = default;
    virtual void setup(CCITTMode mode, bool msbFirst, int options, int width) = 0;
    virtual bool encodeBlock(const uchar* rows, int bytes, uchar* out, int outSize, int& written) = 0;
    virtual void begin(uchar* out, int outSize) = 0;
    virtual void resetOutput() = 0;
    virtual bool encodeRow(const uchar* row, int rowBytes, int& written) = 0;
    virtual int finish(int& written) = 0;
};

CCITTDecoder* newCCITTDecoder();
CCITTEncoder* newCCITTEncoder();

// A read-only stream over a block of bytes in memory, created open.
class DecodeBlockStream : public Imbra::DataStreamInterface {
public:
    DecodeBlockStream(const void* bytes, int count);
    void read(int count, void* buffer, int& got) override;
    bool write(int count, const void* data) override;
    bool open(int mode) override;
    bool rewind() override;
    void close() override;

private:
    const unsigned char* bytes_;
    int count_;
    int position_;
    bool open_;
};

#endif
