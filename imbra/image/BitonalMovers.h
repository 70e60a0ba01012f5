#ifndef IMBRA_IMAGE_BITONALMOVERS_H
#define IMBRA_IMAGE_BITONALMOVERS_H

#include <cstddef>
#include <cstdint>

#include "imbra/image/BitRuns.h"
#include "imbra/image/PixelColumnCopier.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/RowSplitter.h"
#include "imbra/image/RowStitcher.h"

namespace Imbra {

// Positions, indices and counts of the one-bit movers are in bits; row
// lengths and strides in bytes unless noted. Transparent one-bit movers
// write only the 1 bits of their source.

class OneBitLeftRightRowStitcher : public RowStitcher {
public:
    void setSource(int sourceRowBytes, int line) override;
    void setDestination(void* row, int start, int count) override;
    void stitch(const void* source, int first, int count) override;

private:
    uint8_t* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t offset_ = 0;
};

class OneBitRightLeftRowStitcher : public RowStitcher {
public:
    void setSource(int sourceRowBytes, int line) override;
    void setDestination(void* row, int start, int count) override;
    void stitch(const void* source, int first, int count) override;

private:
    uint8_t* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t offset_ = 0;
};

class OneBitTransparentRowRowStitcher : public RowStitcher {
public:
    explicit OneBitTransparentRowRowStitcher(int kind) : kind_(kind) {}
    void setSource(int sourceRowBytes, int line) override;
    void setDestination(void* row, int start, int count) override;
    void stitch(const void* source, int first, int count) override;

private:
    int kind_;
    uint8_t* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t offset_ = 0;
};

// Column kinds 2 and 3; with onesOnly the transparent variant.
class OneBitColumnRowStitcher : public RowStitcher {
public:
    explicit OneBitColumnRowStitcher(int kind) : kind_(kind) {}
    void setSource(int sourceRowBytes, int line) override;
    void setDestination(void* row, int start, int count) override;
    void stitch(const void* source, int first, int count) override;

protected:
    OneBitColumnRowStitcher(int kind, bool onesOnly) : kind_(kind), onesOnly_(onesOnly) {}

private:
    int kind_;
    bool onesOnly_ = false;
    uint8_t* destination_ = nullptr;
    int position_ = 0;
    std::ptrdiff_t stride_ = 0;
    int byte_ = 0;
    uint8_t mask_ = 0x80;
};

class OneBitTransparentColumnRowStitcher : public OneBitColumnRowStitcher {
public:
    explicit OneBitTransparentColumnRowStitcher(int kind) : OneBitColumnRowStitcher(kind, true) {}
};

// Row kinds: 0 forward, anything else mirrored across the whole input row.
class OneBitRowSplitter : public RowSplitter {
public:
    explicit OneBitRowSplitter(int kind) : kind_(kind) {}
    void setSource(const void* row, int width) override;
    void setDestinationLayout(int, int) override {}
    void split(void* destination, int start, int first, int count) override;

protected:
    OneBitRowSplitter(int kind, bool onesOnly) : kind_(kind), onesOnly_(onesOnly) {}

private:
    int kind_;
    bool onesOnly_ = false;
    const uint8_t* input_ = nullptr;
    int width_ = 0;
};

class OneBitTransparentRowSplitter : public OneBitRowSplitter {
public:
    explicit OneBitTransparentRowSplitter(int kind) : OneBitRowSplitter(kind, true) {}
};

// Column kinds 2 and 3; the layout's tile width is in pixels.
class OneBitColumnRowSplitter : public RowSplitter {
public:
    explicit OneBitColumnRowSplitter(int kind) : kind_(kind) {}
    void setSource(const void* row, int width) override;
    void setDestinationLayout(int tileWidth, int column) override;
    void split(void* destination, int start, int first, int count) override;

protected:
    OneBitColumnRowSplitter(int kind, bool onesOnly) : kind_(kind), onesOnly_(onesOnly) {}

private:
    int kind_;
    bool onesOnly_ = false;
    const uint8_t* input_ = nullptr;
    int width_ = 0;
    std::ptrdiff_t stride_ = 0;
    int byte_ = 0;
    uint8_t mask_ = 0x80;
};

class OneBitTransparentColumnRowSplitter : public OneBitColumnRowSplitter {
public:
    explicit OneBitTransparentColumnRowSplitter(int kind) : OneBitColumnRowSplitter(kind, true) {}
};

class OneBitPixelCopier : public PixelCopier {
public:
    void copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
              int count) override;
    // Sets the bits when the value's first byte is not 0, else clears them.
    void fill(void* destination, int destinationIndex, ImagePixel value, int count) override;
};

class OneBitTransparentPixelCopier : public OneBitPixelCopier {
public:
    void copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
              int count) override;
};

// The layout's stride is the destination row length in pixels.
class OneBitColumnPixelCopier : public PixelColumnCopier {
public:
    explicit OneBitColumnPixelCopier(int kind) : kind_(kind) {}
    void setDestinationLayout(int stride, int column) override;
    void copy(void* destination, int firstRow, const void* source, int sourceIndex,
              int count) override;

private:
    int kind_;
    std::ptrdiff_t stride_ = 0;
    int byte_ = 0;
    uint8_t mask_ = 0x80;
};

// Answers the run of equal bits at a position of a 1-bit row, moving only
// forward, so queries with non-decreasing positions cost one pass.
class BitonalScanner {
public:
    virtual ~BitonalScanner() = default;
    virtual void setRow(const uint8_t* row) = 0;
    // value = the run's value; returns the bits from position to the end of
    // the run containing it, or 0 for a position before the current run.
    virtual int runAt(int position, int& value) = 0;
};

class OneBitScanner : public BitonalScanner {
public:
    explicit OneBitScanner(int width) : width_(width) {}
    void setRow(const uint8_t* row) override;
    int runAt(int position, int& value) override;

private:
    int width_;
    BitCursor cursor_{nullptr, 0};
    int remaining_ = 0;
    int runStart_ = 0;
    int runEnd_ = 0;
    int runValue_ = 0;
};

} // namespace Imbra

#endif
