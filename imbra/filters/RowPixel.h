#ifndef IMBRA_FILTERS_ROWPIXEL_H
#define IMBRA_FILTERS_ROWPIXEL_H

// Row pixel fetchers: nearest-pixel resizing of one row, one class per
// sample width. A reduction (or an enlargement below 2 times) picks one
// source element per target element from a table of source indices; larger
// enlargements repeat each source element over a table of run lengths.

#include <cstdint>
#include <vector>

#include "imbra/image/PixelCopier.h"

namespace Imbra {

class RowPixel {
public:
    virtual ~RowPixel() = default;
    virtual void init(int sourceCount, int targetCount);
    virtual void begin(const void* source, void* target)
    {
        source_ = static_cast<const uint8_t*>(source);
        target_ = static_cast<uint8_t*>(target);
    }
    virtual void copyPixel(int sourceIndex, int targetIndex) = 0;
    // Writes the whole target row from the source row.
    virtual void scaleRow() = 0;

    // Pick mode: target count entries of source indices; run mode: source
    // count entries of run lengths.
    const std::vector<int>& steps() const { return steps_; }
    bool runMode() const { return enlargeBy2_; }

protected:
    RowPixel() = default;
    void makeRunTable();

    int sourceCount_ = 0;
    int targetCount_ = 0;
    bool enlargeBy2_ = false;
    bool enlargeBy8_ = false;
    std::vector<int> steps_;
    double ratio_ = 0.0;
    const uint8_t* source_ = nullptr;
    uint8_t* target_ = nullptr;
};

// One bit per element, most significant bit first. begin() clears the
// target row and scaleRow() only ever sets bits, so successive scaleRow()
// calls over different source rows OR them together. A reduction sets a
// target pixel when any source pixel under a small mask around the picked
// one is set, so that thin lines survive.
class RowPixelOne : public RowPixel {
public:
    RowPixelOne();
    ~RowPixelOne() override;
    void init(int sourceCount, int targetCount) override;
    void begin(const void* source, void* target) override;
    void copyPixel(int sourceIndex, int targetIndex) override;
    void scaleRow() override;

private:
    const uint8_t* masks_;
    PixelCopier* copier_;
};

template <int Bytes>
class RowPixelBytes : public RowPixel {
public:
    void copyPixel(int sourceIndex, int targetIndex) override;
    void scaleRow() override;
};

class RowPixelEight : public RowPixelBytes<1> {};
class RowPixelSixteen : public RowPixelBytes<2> {};
class RowPixelThirtyTwo : public RowPixelBytes<4> {};
class RowPixelSixtyFour : public RowPixelBytes<8> {};
class RowPixelOneTwentyEight : public RowPixelBytes<16> {};

// A fetcher for data types 0 to 5; null for any other.
RowPixel* newRowPixel(int dataType);

} // namespace Imbra

#endif
