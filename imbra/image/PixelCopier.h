/*
 * Copies and fills runs of pixels of 1, 2, 4, 8 or 16 bytes behind one virtual interface. The
 * template turns pixel indices into byte addresses and passes the run to the functions that a
 * specialisation selects for its width at compile time. The transparent variants replace just the
 * copy: each source pixel is loaded, put to a test object and stored if the test lets it through,
 * while fills still write the whole run.
 */
#ifndef IMBRA_IMAGE_PIXELCOPIER_H
#define IMBRA_IMAGE_PIXELCOPIER_H

#include <cstdint>
#include <cstring>

#include "imbra/image/ImagePixel.h"
#include "imbra/image/PixelCopyFunctions.h"
#include "imbra/image/PixelUnit.h"

namespace Imbra {

// Moves runs of pixels between two rows and fills runs with one value.
// Indices and counts are in pixels (bits for 1-bit data); a count of 0 or
// less changes nothing.
class PixelCopier {
public:
    virtual ~PixelCopier() = default;
    virtual void copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
                      int count) = 0;
    virtual void fill(void* destination, int destinationIndex, ImagePixel value, int count) = 0;
};

// The copy and fill functions of one pixel width.
template <int Bytes>
struct PixelRunFunctions;

// The primary template has no definition, so the widths specialised here are the ones that work; a
// PixelCopierT of 3 bytes, say, does not compile once its functions are instantiated.
template <>
struct PixelRunFunctions<1> {
    static void copy(void* d, const void* s, int n) { copyPixels8(d, s, n); }
    static void fill(void* d, const ImagePixel& v, int n) { fillPixels8(d, v.value()[0], n); }
};
template <>
struct PixelRunFunctions<2> {
    static void copy(void* d, const void* s, int n) { copyPixels16(d, s, n); }
    static void fill(void* d, const ImagePixel& v, int n)
    {
        // The bytes go through memcpy both here and in the fill, so they come out in the pixel's
        // own order on any byte order, and value() needs no alignment.
        uint16_t word;
        std::memcpy(&word, v.value(), 2);
        fillPixels16(d, word, n);
    }
};
template <>
struct PixelRunFunctions<4> {
    static void copy(void* d, const void* s, int n) { copyPixels32(d, s, n); }
    static void fill(void* d, const ImagePixel& v, int n)
    {
        uint32_t word;
        std::memcpy(&word, v.value(), 4);
        fillPixels32(d, word, n);
    }
};
template <>
struct PixelRunFunctions<8> {
    static void copy(void* d, const void* s, int n) { copyPixels64(d, s, n); }
    static void fill(void* d, const ImagePixel& v, int n)
    {
        uint32_t w[2];
        std::memcpy(w, v.value(), 8);
        fillPixels64(d, w[0], w[1], n);
    }
};
template <>
struct PixelRunFunctions<16> {
    static void copy(void* d, const void* s, int n) { copyPixels128(d, s, n); }
    static void fill(void* d, const ImagePixel& v, int n)
    {
        uint32_t w[4];
        std::memcpy(w, v.value(), 16);
        fillPixels128(d, w[0], w[1], w[2], w[3], n);
    }
};

template <int Bytes>
class PixelCopierT : public PixelCopier {
public:
    void copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
              int count) override
    {
        PixelRunFunctions<Bytes>::copy(at(destination, destinationIndex),
                                       static_cast<const uint8_t*>(source) + static_cast<std::ptrdiff_t>(sourceIndex) * Bytes,
                                       count);
    }
    void fill(void* destination, int destinationIndex, ImagePixel value, int count) override
    {
        PixelRunFunctions<Bytes>::fill(at(destination, destinationIndex), value, count);
    }

protected:
    static uint8_t* at(void* row, int index)
    {
        // Widened before the multiplication: pixel 200,000,000 of a 16-byte row starts at byte
        // 3,200,000,000, which a 32-bit int cannot hold.
        return static_cast<uint8_t*>(row) + static_cast<std::ptrdiff_t>(index) * Bytes;
    }
};

// Copies only the source pixels that are not transparent; fills as the
// plain copier.
template <int Bytes, class Transparency>
class TransparentPixelCopierT : public PixelCopierT<Bytes> {
public:
    explicit TransparentPixelCopierT(const Transparency& transparency) : transparency_(transparency) {}
    // Usable when the test itself has a default constructor, as AlphaTransparency does;
    // KeyTransparency needs a key, so there this constructor is deleted.
    TransparentPixelCopierT() = default;
    // Works upward one pixel at a time, without the overlap handling of the plain copy. Shifting a
    // row to higher indices within one buffer would read pixels already overwritten: A B C moved
    // up by one would spread A.
    void copy(void* destination, int destinationIndex, const void* source, int sourceIndex,
              int count) override
    {
        for (int k = 0; k < count; ++k) {
            const PixelUnit<Bytes> pixel = PixelUnit<Bytes>::load(source, static_cast<std::ptrdiff_t>(sourceIndex) + k);
            if (!transparency_.skip(pixel))
                pixel.store(destination, static_cast<std::ptrdiff_t>(destinationIndex) + k);
        }
    }

private:
    Transparency transparency_;
};

#define IMBRA_PIXEL_COPIERS(Width, Bytes)                                                        \
    using Width##PixelCopier = PixelCopierT<Bytes>;                                              \
    using Width##TransparentPixelCopier = TransparentPixelCopierT<Bytes, KeyTransparency<Bytes>>;
IMBRA_PIXEL_COPIERS(EightBit, 1)
IMBRA_PIXEL_COPIERS(SixteenBit, 2)
IMBRA_PIXEL_COPIERS(ThirtyTwoBit, 4)
IMBRA_PIXEL_COPIERS(SixtyFourBit, 8)
IMBRA_PIXEL_COPIERS(OneTwentyEightBit, 16)
#undef IMBRA_PIXEL_COPIERS

// Copies the 32-bit pixels whose alpha is not 0, all four bytes.
using RgbaTransparentPixelCopier = TransparentPixelCopierT<4, AlphaTransparency>;

} // namespace Imbra

#endif
