/*
 * Splits a signal into low-pass and high-pass halves with two integer lifting steps and merges
 * them again exactly. The 2-D functions apply the 1-D ones to rows and columns through an
 * intermediate plane, using a stride of one plane width to walk down a column. Forward and inverse
 * must share the rounding and the edge mirroring, since each inverse step subtracts or adds back
 * precisely the term the forward step used.
 */
#include "Lifting53.h"

#include <stdexcept>
#include <vector>

namespace mg3encoder {

std::int32_t rne4(std::int32_t a)
{
    // a >> 2 is the floor; one is added when the remainder is 3, or when it is 2 and the floor is
    // odd. 6 has floor 1 and remainder 2, giving 2, while 2 has floor 0 and stays 0.
    return (a >> 2) + ((a >> 1) & 1 & ((a & 1) | ((a >> 2) & 1)));
}

std::int32_t rne2(std::int32_t a)
{
    // One is added only for an odd a with an odd floor: 3 gives 1 + 1 = 2, and 1 gives 0.
    return (a >> 1) + (a & 1 & ((a >> 1) & 1));
}

// High-pass value k of a signal with h = floor(n / 2) of them, the missing ones
// mirrored: position -1 stands for position 1, position n for position n - 2.
static std::int32_t mirroredHigh(const std::int32_t* high, std::size_t h, std::ptrdiff_t k)
{
    // Needs h of at least 1, which the callers ensure by handling n = 0 and n = 1 themselves.
    if (k < 0)
        k = 0;
    // Reached only for odd n, where there is one more low-pass value than high-pass ones.
    if (std::size_t(k) >= h)
        k = std::ptrdiff_t(h) - 1;
    return high[k];
}

void forwardLifting(const std::int32_t* x, std::size_t n, std::ptrdiff_t stride, std::int32_t* low,
                    std::int32_t* high)
{
    if (n == 0)
        return;
    if (n == 1) {
        low[0] = x[0];
        return;
    }
    const std::size_t h = n / 2, l = n - h;
    auto at = [&](std::size_t i) { return x[std::ptrdiff_t(i) * stride]; };
    // All high-pass values come first, because the low-pass step reads them on both sides of each
    // even sample. The sums are formed in 32 bits, so samples need headroom.
    for (std::size_t k = 0; k < h; ++k) {
        const std::size_t next = 2 * k + 2 < n ? 2 * k + 2 : 2 * k; // X(n) mirrors to X(n - 2)
        high[k] = at(2 * k + 1) - rne2(at(2 * k) + at(next));
    }
    for (std::size_t k = 0; k < l; ++k)
        low[k] = at(2 * k) + rne4(mirroredHigh(high, h, std::ptrdiff_t(k) - 1) + mirroredHigh(high, h, k));
}

void inverseLifting(const std::int32_t* low, const std::int32_t* high, std::size_t n, std::int32_t* x,
                    std::ptrdiff_t stride)
{
    if (n == 0)
        return;
    if (n == 1) {
        x[0] = low[0];
        return;
    }
    const std::size_t h = n / 2, l = n - h;
    auto at = [&](std::size_t i) -> std::int32_t& { return x[std::ptrdiff_t(i) * stride]; };
    // The even samples must be complete before the odd ones, whose prediction reads the even
    // sample on either side.
    for (std::size_t k = 0; k < l; ++k)
        at(2 * k) = low[k] - rne4(mirroredHigh(high, h, std::ptrdiff_t(k) - 1) + mirroredHigh(high, h, k));
    for (std::size_t k = 0; k < h; ++k) {
        const std::size_t next = 2 * k + 2 < n ? 2 * k + 2 : 2 * k;
        at(2 * k + 1) = high[k] + rne2(at(2 * k) + at(next));
    }
}

LevelBands forwardLevel(const IntPlane& image)
{
    const std::uint32_t w = image.width, h = image.height;
    // The low-pass half takes the extra sample of an odd size: 13 x 10 splits into widths 7 and 6
    // and heights 5 and 5.
    const std::uint32_t wl = w - w / 2, wh = w / 2, hl = h - h / 2, hh = h / 2;
    // Horizontal step: every row becomes its low-pass half then its high-pass half.
    IntPlane rows(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        forwardLifting(image.row(y), w, 1, rows.row(y), rows.row(y) + wl);
    // Vertical step on every column of both halves.
    LevelBands out{IntPlane(wl, hl), IntPlane(wh, hl), IntPlane(wl, hh), IntPlane(wh, hh)};
    std::vector<std::int32_t> lowColumn(hl), highColumn(hh);
    for (std::uint32_t x = 0; x < w; ++x) {
        // Columns left of wl hold horizontal low-pass values and feed low and lh; the rest feed hl
        // and hh.
        forwardLifting(rows.values.data() + x, h, w, lowColumn.data(), highColumn.data());
        IntPlane& top = x < wl ? out.low : out.hl;
        IntPlane& bottom = x < wl ? out.lh : out.hh;
        const std::uint32_t bx = x < wl ? x : x - wl;
        for (std::uint32_t y = 0; y < hl; ++y)
            top.at(bx, y) = lowColumn[y];
        for (std::uint32_t y = 0; y < hh; ++y)
            bottom.at(bx, y) = highColumn[y];
    }
    return out;
}

IntPlane inverseLevel(const IntPlane& low, const IntPlane& hl, const IntPlane& lh, const IntPlane& hh,
                      std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t wl = width - width / 2, wh = width / 2, hlo = height - height / 2, hhi = height / 2;
    // The loops below index the bands by these derived sizes, so a band that does not match is
    // refused before anything is read.
    if (low.width != wl || low.height != hlo || hl.width != wh || hl.height != hlo || lh.width != wl ||
        lh.height != hhi || hh.width != wh || hh.height != hhi)
        throw std::invalid_argument("band sizes do not fit the level");
    // Vertical step first: every column of the low-pass and high-pass halves.
    IntPlane rows(width, height);
    std::vector<std::int32_t> lowColumn(hlo), highColumn(hhi);
    for (std::uint32_t x = 0; x < width; ++x) {
        const IntPlane& top = x < wl ? low : hl;
        const IntPlane& bottom = x < wl ? lh : hh;
        const std::uint32_t bx = x < wl ? x : x - wl;
        for (std::uint32_t y = 0; y < hlo; ++y)
            lowColumn[y] = top.at(bx, y);
        for (std::uint32_t y = 0; y < hhi; ++y)
            highColumn[y] = bottom.at(bx, y);
        // Rounding makes the order of the two directions matter, so the columns, transformed last
        // in forwardLevel, are undone first.
        inverseLifting(lowColumn.data(), highColumn.data(), height, rows.values.data() + x, width);
    }
    IntPlane image(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        inverseLifting(rows.row(y), rows.row(y) + wl, width, image.row(y), 1);
    return image;
}

} // namespace mg3encoder
