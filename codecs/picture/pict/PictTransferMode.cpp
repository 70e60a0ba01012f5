/*
 * Works out the colour that results when a source pixel lands on a canvas pixel. apply picks by
 * mode: the Boolean modes choose between whole colours, while the xor and arithmetic modes run
 * combine on each component separately.
 */
#include "codecs/picture/pict/PictTransferMode.h"

#include <algorithm>
#include <cstdint>

namespace {

// One component of an arithmetic mode.
uint16_t combine(int mode, uint32_t s, uint32_t d, uint32_t o)
{
    switch (mode) {
    // A white source component inverts to 0 and leaves d as it is; a black one flips its bits.
    case PictTransferMode::SrcXor: return static_cast<uint16_t>(d ^ (~s & 0xFFFF));
    case PictTransferMode::NotSrcXor: return static_cast<uint16_t>(d ^ s);
    // Both products fit 32 bits. Each is cut down separately, so with o = 32768 two components of
    // 65535 give 32767 + 32767 = 65534.
    case PictTransferMode::Blend: return static_cast<uint16_t>((o * s) / 65536 + ((65536 - o) * d) / 65536);
    case PictTransferMode::AddPin: return static_cast<uint16_t>(std::min(o, s + d));
    case PictTransferMode::AddOver: return static_cast<uint16_t>(s + d);
    case PictTransferMode::SubPin: {
        // Signed arithmetic keeps a negative difference below o, so the result is pinned instead
        // of wrapping.
        const int64_t difference = int64_t(d) - int64_t(s);
        return static_cast<uint16_t>(difference < int64_t(o) ? o : uint32_t(difference));
    }
    case PictTransferMode::AddMax: return static_cast<uint16_t>(std::max(s, d));
    case PictTransferMode::SubOver: return static_cast<uint16_t>(d - s);
    default: return static_cast<uint16_t>(std::min(s, d));   // AddMin
    }
}

} // namespace

// Removing the flag makes 0x40 the same as SrcCopy, 0.
PictTransferMode::PictTransferMode(int mode, const PictRgb& opColor)
    : mode_(mode & ~DitherFlag), foreground_(PictRgb::black()), background_(PictRgb::white()), opColor_(opColor)
{
}

PictRgb PictTransferMode::apply(const PictRgb& source, const PictRgb& destination) const
{
    const bool black = source == foreground_, white = source == background_;
    switch (mode_) {
    case SrcCopy: return source;
    case SrcOr: return black ? foreground_ : destination;
    case SrcBic: return black ? background_ : destination;
    case NotSrcCopy: return white ? foreground_ : black ? background_ : destination;
    case NotSrcOr: return white ? foreground_ : destination;
    case NotSrcBic: return white ? background_ : destination;
    case Transparent: return white ? destination : source;
    case SrcXor:
    case NotSrcXor:
    case Blend:
    case AddPin:
    case AddOver:
    case SubPin:
    case AddMax:
    case SubOver:
    case AddMin:
        return {combine(mode_, source.red, destination.red, opColor_.red),
                combine(mode_, source.green, destination.green, opColor_.green),
                combine(mode_, source.blue, destination.blue, opColor_.blue)};
    // An unknown mode yields two colours and ignores the canvas.
    default: return black ? foreground_ : background_;
    }
}
