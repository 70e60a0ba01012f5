/*
 * Picks the concrete class that moves pixels for a given data type, direction and transparency,
 * and returns it newly allocated for the caller to own. The public functions switch on the data
 * type; template helpers then cover the widths of 1 to 16 bytes, while one-bit pixels have classes
 * of their own. Data types without an implementation yield null. A key is dereferenced only on
 * transparent paths, so opaque requests may pass null. The shearer choice also depends on row
 * length and the processor flags.
 */
#include "imbra/image/StitcherFactory.h"

#include "imbra/image/RgbaBlending.h"
#include "imbra/image/SimdSupport.h"

namespace Imbra {

namespace {

// The 8-bit key of stitchers and copiers: the first value byte for the
// pixel types that are one byte, 0 for any other type.
PixelUnit<1> eightBitKey(const ImagePixel& key)
{
    PixelUnit<1> unit{{0}};
    const int type = key.pixelType();
    if (type == DataModel::Data8 || type == DataModel::Gray || type == DataModel::PalettedRgb)
        unit.bytes[0] = key.value()[0];
    return unit;
}

template <int Bytes>
KeyTransparency<Bytes> keyOf(const ImagePixel& key)
{
    return KeyTransparency<Bytes>(PixelUnit<Bytes>::fromPixel(key));
}

// The key may be null only when transparent is false. Kinds 0 and 1 share one transparent class
// and differ by the number passed to it, but have separate opaque classes.
template <int Bytes>
RowStitcher* widthRowStitcher(int kind, bool transparent, const KeyTransparency<Bytes>* key)
{
    switch (kind) {
    case 0:
        if (transparent)
            return new TransparentRowRowStitcherT<Bytes, KeyTransparency<Bytes>>(0, *key);
        return new LeftRightRowStitcherT<Bytes>();
    case 1:
        if (transparent)
            return new TransparentRowRowStitcherT<Bytes, KeyTransparency<Bytes>>(1, *key);
        return new RightLeftRowStitcherT<Bytes>();
    case 2:
    case 3:
        if (transparent)
            return new TransparentColumnRowStitcherT<Bytes, KeyTransparency<Bytes>>(kind, *key);
        return new ColumnRowStitcherT<Bytes>(kind);
    // A kind outside 0 to 3 gives null rather than a default direction.
    default: return nullptr;
    }
}

template <int Bytes>
RowStitcher* keyedRowStitcher(int kind, bool transparent, const ImagePixel* key)
{
    if (!transparent)
        return widthRowStitcher<Bytes>(kind, false, nullptr);
    // This test is a local object, which is fine because the transparent stitchers keep their own
    // copy of it.
    const KeyTransparency<Bytes> test = keyOf<Bytes>(*key);
    return widthRowStitcher<Bytes>(kind, true, &test);
}

// Takes no key: the transparent one-bit classes are given only the direction.
RowStitcher* oneBitRowStitcher(int kind, bool transparent)
{
    switch (kind) {
    case 0:
        if (transparent)
            return new OneBitTransparentRowRowStitcher(0);
        return new OneBitLeftRightRowStitcher();
    case 1:
        if (transparent)
            return new OneBitTransparentRowRowStitcher(1);
        return new OneBitRightLeftRowStitcher();
    case 2:
    case 3:
        if (transparent)
            return new OneBitTransparentColumnRowStitcher(kind);
        return new OneBitColumnRowStitcher(kind);
    default: return nullptr;
    }
}

// Unlike the stitcher helpers, this has no null result for an unknown kind: anything other than 2
// or 3 is treated as a row kind and passed on.
template <int Bytes>
RowSplitter* widthRowSplitter(int kind, bool transparent, const ImagePixel* key)
{
    const bool column = kind == 2 || kind == 3;
    if (!transparent) {
        if (column)
            return new ColumnRowSplitterT<Bytes>(kind);
        return new RowSplitterT<Bytes>(kind);
    }
    if (column)
        return new TransparentColumnRowSplitterT<Bytes, KeyTransparency<Bytes>>(kind, keyOf<Bytes>(*key));
    return new TransparentRowSplitterT<Bytes, KeyTransparency<Bytes>>(kind, keyOf<Bytes>(*key));
}

template <int Bytes>
PixelCopier* widthPixelCopier(bool transparent, const KeyTransparency<Bytes>* key)
{
    if (!transparent)
        return new PixelCopierT<Bytes>();
    return new TransparentPixelCopierT<Bytes, KeyTransparency<Bytes>>(*key);
}

// Builds the key test only when it is needed, so an opaque copier can be requested without a key,
// as StaticImage::clear does.
template <int Bytes>
PixelCopier* keyedPixelCopier(bool transparent, const ImagePixel* key)
{
    if (!transparent)
        return widthPixelCopier<Bytes>(false, nullptr);
    const KeyTransparency<Bytes> test = keyOf<Bytes>(*key);
    return widthPixelCopier<Bytes>(true, &test);
}

} // namespace

RowStitcher* newRowStitcher(int dataType, int kind, bool transparent, const ImagePixel* key)
{
    switch (dataType) {
    case DataModel::OneBit: return oneBitRowStitcher(kind, transparent);
    case DataModel::EightBit: {
        if (!transparent)
            return widthRowStitcher<1>(kind, false, nullptr);
        // The 8-bit key goes through eightBitKey, so a key whose type is not one of its one-byte
        // types is compared as 0.
        const KeyTransparency<1> test(eightBitKey(*key));
        return widthRowStitcher<1>(kind, true, &test);
    }
    case DataModel::SixteenBit: return keyedRowStitcher<2>(kind, transparent, key);
    case DataModel::ThirtyTwoBit:
        // Only a Data32 key is compared whole; any other key means RGBA,
        // where the source alpha decides.
        if (transparent && key->pixelType() != DataModel::Data32) {
            if (kind == 0 || kind == 1)
                return new RgbaTransparentRowRowStitcher(kind, AlphaTransparency());
            if (kind == 2 || kind == 3)
                return new RgbaTransparentColumnRowStitcher(kind, AlphaTransparency());
            return nullptr;
        }
        return keyedRowStitcher<4>(kind, transparent, key);
    case DataModel::SixtyFourBit: return keyedRowStitcher<8>(kind, transparent, key);
    case DataModel::OneTwentyEightBit: return keyedRowStitcher<16>(kind, transparent, key);
    default: return nullptr;
    }
}

// Splitters for whole-byte widths compare the key's bytes at the pixel's full width. There is no
// separate alpha choice for 32-bit pixels here, unlike in newRowStitcher.
RowSplitter* newRowSplitter(int dataType, int kind, bool transparent, const ImagePixel* key)
{
    const bool column = kind == 2 || kind == 3;
    switch (dataType) {
    case DataModel::OneBit:
        // The cast gives both branches of the conditional a common type; two different derived
        // pointers would not compile.
        if (column)
            return transparent ? static_cast<RowSplitter*>(new OneBitTransparentColumnRowSplitter(kind))
                               : new OneBitColumnRowSplitter(kind);
        return transparent ? static_cast<RowSplitter*>(new OneBitTransparentRowSplitter(kind))
                           : new OneBitRowSplitter(kind);
    case DataModel::EightBit: return widthRowSplitter<1>(kind, transparent, key);
    case DataModel::SixteenBit: return widthRowSplitter<2>(kind, transparent, key);
    case DataModel::ThirtyTwoBit: return widthRowSplitter<4>(kind, transparent, key);
    case DataModel::SixtyFourBit: return widthRowSplitter<8>(kind, transparent, key);
    case DataModel::OneTwentyEightBit: return widthRowSplitter<16>(kind, transparent, key);
    default: return nullptr;
    }
}

// The key is ignored: whether pixels are skipped is left to the class chosen by the transparent
// flag.
RowSplitter* newRgbaBlendRowSplitter(bool rightToLeft, int opacity, bool transparent, const ImagePixel*)
{
    if (transparent)
        return new RgbaTransparentBlendRowSplitter(rightToLeft, opacity);
    return new RgbaBlendRowSplitter(rightToLeft, opacity);
}

PixelCopier* newPixelCopier(int dataType, bool transparent, const ImagePixel* key)
{
    switch (dataType) {
    case DataModel::OneBit:
        if (transparent)
            return new OneBitTransparentPixelCopier();
        return new OneBitPixelCopier();
    case DataModel::EightBit: {
        if (!transparent)
            return widthPixelCopier<1>(false, nullptr);
        const KeyTransparency<1> test(eightBitKey(*key));
        return widthPixelCopier<1>(true, &test);
    }
    case DataModel::SixteenBit: return keyedPixelCopier<2>(transparent, key);
    case DataModel::ThirtyTwoBit:
        // Here only an Rgba key selects the alpha class, and other keys are compared whole.
        // newRowStitcher divides the cases the other way round, with only a Data32 key compared
        // whole, so a 32-bit key of a third type is handled differently by the two.
        if (transparent && key->pixelType() == DataModel::Rgba)
            return new RgbaTransparentPixelCopier();
        return keyedPixelCopier<4>(transparent, key);
    case DataModel::SixtyFourBit: return keyedPixelCopier<8>(transparent, key);
    case DataModel::OneTwentyEightBit: return keyedPixelCopier<16>(transparent, key);
    default: return nullptr;
    }
}

// Gives the same result as newPixelCopier for the same arguments.
PixelCopier* newPixelCopierFor(int dataType, bool transparent, const ImagePixel* key)
{
    return newPixelCopier(dataType, transparent, key);
}

// As with the blending splitter, the key plays no part and only the transparent flag picks the
// class.
PixelCopier* newRgbaBlender(int opacity, bool transparent, const ImagePixel*)
{
    if (transparent)
        return new RgbaTransparentBlender(opacity);
    return new RgbaBlender(opacity);
}

// The kind is passed on unchecked. StaticImage::pasteTransposed asks for kind 3, so that a row's
// pixels run up the image.
PixelColumnCopier* newPixelColumnCopier(int dataType, int kind)
{
    switch (dataType) {
    case DataModel::OneBit: return new OneBitColumnPixelCopier(kind);
    case DataModel::EightBit: return new EightBitColumnPixelCopier(kind);
    case DataModel::SixteenBit: return new SixteenBitColumnPixelCopier(kind);
    case DataModel::ThirtyTwoBit: return new ThirtyTwoBitColumnPixelCopier(kind);
    case DataModel::SixtyFourBit: return new SixtyFourBitColumnPixelCopier(kind);
    case DataModel::OneTwentyEightBit: return new OneTwentyEightBitColumnPixelCopier(kind);
    default: return nullptr;
    }
}

// Tries SSE2, then MMX, then the plain shearer. preferSimd lowers the row length from which a SIMD
// class is taken but cannot override a missing feature. Before detection has run, the features
// count as unavailable and the plain class is chosen.
RowShearer* newRowShearer(int dataType, int rowBytes, bool preferSimd)
{
    if (dataType == DataModel::EightBit) {
        // For a row of 600 bytes without preferSimd, SSE2 is passed over as 600 is below 1280, and
        // MMX is taken if present. With preferSimd, SSE2 already applies from 257 bytes.
        if (hasSse2() && rowBytes > 256 && (preferSimd || rowBytes >= 1280))
            return new EightBitRowSSE2Shearer(rowBytes);
        if (hasMmx() && rowBytes > 256 && (preferSimd || rowBytes >= 512))
            return new EightBitRowMMXShearer(rowBytes);
        return new EightBitRowShearer(rowBytes);
    }
    if (dataType == DataModel::ThirtyTwoBit) {
        // The 32-bit limits differ: a row of 2000 bytes gets SSE2 only with preferSimd and
        // otherwise falls to MMX, which needs 512. With preferSimd, MMX serves rows from 65 bytes.
        if (hasSse2() && rowBytes >= 1024 && (preferSimd || rowBytes >= 3072))
            return new ThirtyTwoBitRowSSE2Shearer(rowBytes);
        if (hasMmx() && rowBytes > 64 && (preferSimd || rowBytes >= 512))
            return new ThirtyTwoBitRowMMXShearer(rowBytes);
        return new ThirtyTwoBitRowShearer(rowBytes);
    }
    // Other data types have no shearer, so callers must be ready for null.
    return nullptr;
}

BitonalScanner* newBitonalScanner(int width) { return new OneBitScanner(width); }

} // namespace Imbra
