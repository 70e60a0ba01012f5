#ifndef PLATFORM_SIDKIT_KITCOLORLOOKUPTABLE_H
#define PLATFORM_SIDKIT_KITCOLORLOOKUPTABLE_H

// A colour lookup table: entry i gives the red, green and blue of sample
// value i of a one-band image, as 8-bit or 16-bit values.

#include <cstdint>
#include <vector>

#include "platform/sidkit/KitPixel.h"

namespace Sidkit {

class KitColorLookupTable {
public:
    struct Entry {
        uint16_t red = 0;
        uint16_t green = 0;
        uint16_t blue = 0;
        bool operator==(const Entry& other) const
        {
            return red == other.red && green == other.green && blue == other.blue;
        }
    };

    // type: KitDataTypeUint8 or KitDataTypeUint16, the width of the values.
    KitColorLookupTable(KitDataType type, std::vector<Entry> entries)
        : type_(type), entries_(std::move(entries))
    {
    }

    KitDataType dataType() const { return type_; }
    size_t size() const { return entries_.size(); }
    const Entry& entry(size_t index) const { return entries_[index]; }

    bool operator==(const KitColorLookupTable& other) const
    {
        return type_ == other.type_ && entries_ == other.entries_;
    }

private:
    KitDataType type_;
    std::vector<Entry> entries_;
};

} // namespace Sidkit

#endif
