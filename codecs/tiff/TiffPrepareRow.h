#ifndef CODECS_TIFF_TIFFPREPAREROW_H
#define CODECS_TIFF_TIFFPREPAREROW_H

// Rows of the library's pixel layouts repacked in place into the sample
// layout a TIFF directory stores.

class TiffPrepareRow {
public:
    virtual ~TiffPrepareRow() = default;
    // The row is packed at its own start; it must hold the source row.
    virtual void prepare(unsigned char* row) = 0;
};

// 8-bit values, two to a byte, the first in the high four bits; an odd last
// value fills the high half of the last byte.
class TiffCompress8to4 : public TiffPrepareRow {
public:
    explicit TiffCompress8to4(int columns) : columns_(columns) {}
    void prepare(unsigned char* row) override;

private:
    int columns_;
};

// 8-bit values, four to a byte, the first in the two high bits.
class TiffCompress8to2 : public TiffPrepareRow {
public:
    explicit TiffCompress8to2(int columns) : columns_(columns) {}
    void prepare(unsigned char* row) override;

private:
    int columns_;
};

// 4-byte pixels reduced to their first three bytes.
class TiffCompress32to24 : public TiffPrepareRow {
public:
    explicit TiffCompress32to24(int columns) : columns_(columns) {}
    void prepare(unsigned char* row) override;

private:
    int columns_;
};

#endif
