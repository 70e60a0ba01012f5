#ifndef IMBRA_IMAGE_ROWSHEARER_H
#define IMBRA_IMAGE_ROWSHEARER_H

#include <cstdint>

namespace Imbra {

// Shifts 8-bit or 32-bit rows by a fraction of a pixel through a 256-entry
// weight table T (T[0] = 0, T[v] = v x fraction truncated): every byte lane
// becomes v - T[v] + T[right neighbour]. The pixel past the right end counts
// as 0 in every class, plain and SIMD alike, so all of them agree everywhere.
class RowShearer {
public:
    virtual ~RowShearer() = default;
    // Works from the right end, so destination may be source moved right by
    // a whole number of pixels.
    virtual void shearRow(void* destination, const void* source, const uint8_t* table) = 0;
    // One output row of a vertical shear: column i comes from
    // rows[rowOfColumn[i]] through its own table (tables + 256 i), with the
    // carry of the column kept in carries.
    virtual void shearColumns(void* destination, const void* const* rows, const int* rowOfColumn,
                              const uint8_t* tables, void* carries) = 0;
    virtual void* allocateRow(int bytes) = 0;
    virtual void releaseRow(void* buffer) = 0;
};

// Row length n in bytes: pixels for 8-bit rows, four times the pixels for
// 32-bit rows.
class EightBitRowShearer : public RowShearer {
public:
    explicit EightBitRowShearer(int rowBytes) : n_(rowBytes) {}
    void shearRow(void* destination, const void* source, const uint8_t* table) override;
    void shearColumns(void* destination, const void* const* rows, const int* rowOfColumn,
                      const uint8_t* tables, void* carries) override;
    // The built-in buffer serves one request of up to 1024 bytes at a time;
    // every other request gets its own heap block.
    void* allocateRow(int bytes) override;
    void releaseRow(void* buffer) override;

protected:
    int n_;

private:
    enum { BuiltInBytes = 1024 };
    uint8_t builtIn_[BuiltInBytes];
    bool builtInInUse_ = false;
};

// 8-pixel blocks, bytewise saturating arithmetic.
class EightBitRowMMXShearer : public EightBitRowShearer {
public:
    using EightBitRowShearer::EightBitRowShearer;
    void shearRow(void* destination, const void* source, const uint8_t* table) override;
};

// 16-pixel blocks, bytewise wrap-around arithmetic; 16-byte aligned rows.
class EightBitRowSSE2Shearer : public EightBitRowShearer {
public:
    using EightBitRowShearer::EightBitRowShearer;
    void shearRow(void* destination, const void* source, const uint8_t* table) override;
    void* allocateRow(int bytes) override;
    void releaseRow(void* buffer) override;
};

class ThirtyTwoBitRowShearer : public RowShearer {
public:
    explicit ThirtyTwoBitRowShearer(int rowBytes) : n_(rowBytes) {}
    void shearRow(void* destination, const void* source, const uint8_t* table) override;
    void shearColumns(void* destination, const void* const* rows, const int* rowOfColumn,
                      const uint8_t* tables, void* carries) override;
    void* allocateRow(int bytes) override;
    void releaseRow(void* buffer) override;

protected:
    int pixels() const { return n_ / 4; }
    int n_;
};

// 2-pixel blocks, bytewise saturating arithmetic.
class ThirtyTwoBitRowMMXShearer : public ThirtyTwoBitRowShearer {
public:
    using ThirtyTwoBitRowShearer::ThirtyTwoBitRowShearer;
    void shearRow(void* destination, const void* source, const uint8_t* table) override;
};

// 4-pixel blocks on 32-bit words; columns four at a time; 16-byte aligned
// rows.
class ThirtyTwoBitRowSSE2Shearer : public ThirtyTwoBitRowShearer {
public:
    using ThirtyTwoBitRowShearer::ThirtyTwoBitRowShearer;
    void shearRow(void* destination, const void* source, const uint8_t* table) override;
    void shearColumns(void* destination, const void* const* rows, const int* rowOfColumn,
                      const uint8_t* tables, void* carries) override;
    void* allocateRow(int bytes) override;
    void releaseRow(void* buffer) override;
};

} // namespace Imbra

#endif
