/*
 * Builds the whole transform from one line operation: a line is split into its even and odd
 * samples, four lifting steps change each half from the other, and the halves are stored low-pass
 * first. analyseLevel runs this over rows and columns and cuts the result into quarters, and
 * decompose repeats it on the low-low quarter. Synthesis walks the same path backwards with
 * negated coefficients, so a change to a step or to the order of steps has to be made in both
 * directions.
 */
#include "Mg2Wavelet.h"

#include <stdexcept>

namespace mg2writer {
namespace {

// Lifting coefficients of the 9/7 filter.
constexpr double kAlpha = -1.586134342059924;
constexpr double kBeta = -0.052980118572961;
constexpr double kGamma = 0.882911075530934;
constexpr double kDelta = 0.443506852043971;

// The two interleaved sequences of a line, with the symmetric extension:
// x[-1] = x[1] and x[n] = x[n-2].
struct Polyphase {
    // s holds the even samples and d the odd ones, so s is as long as d or one longer.
    std::vector<double> s, d;

    double sAt(std::ptrdiff_t i) const { return s[std::size_t(std::min<std::ptrdiff_t>(i, std::ptrdiff_t(s.size()) - 1))]; }
    double dAt(std::ptrdiff_t i) const
    {
        // The first even sample has no odd one to its left, and for odd n the last has none to its
        // right. With n = 5, s[2] is x[4] and takes d[1], which is x[3], twice.
        if (i < 0)
            i = 0;
        if (i >= std::ptrdiff_t(d.size()))
            i = std::ptrdiff_t(d.size()) - 1;
        return d[std::size_t(i)];
    }
    // d[i] += c * (s[i] + s[i+1])
    void liftHigh(double c)
    {
        // Only d is written and only s is read, so the step works in place and the same call with
        // -c takes it back, up to rounding. With n = 4, d[1] is x[3] and uses s[1], which is x[2],
        // on both sides.
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] += c * (s[i] + sAt(std::ptrdiff_t(i) + 1));
    }
    // s[i] += c * (d[i-1] + d[i])
    void liftLow(double c)
    {
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] += c * (dAt(std::ptrdiff_t(i) - 1) + dAt(std::ptrdiff_t(i)));
    }
};

// For n = 2 the extension gives s[1] = s[0] and d[-1] = d[1] = d[0], which the
// clamps above produce too: x[2] = x[0] and x[-1] = x[1].

void transformColumns(Plane& p, bool forward)
{
    std::vector<double> line(p.height());
    for (std::size_t x = 0; x < p.width(); ++x) {
        for (std::size_t y = 0; y < p.height(); ++y)
            line[y] = p.at(x, y);
        forward ? analyseLine(line) : synthesiseLine(line);
        for (std::size_t y = 0; y < p.height(); ++y)
            p.at(x, y) = line[y];
    }
}

void transformRows(Plane& p, bool forward)
{
    std::vector<double> line(p.width());
    for (std::size_t y = 0; y < p.height(); ++y) {
        for (std::size_t x = 0; x < p.width(); ++x)
            line[x] = p.at(x, y);
        forward ? analyseLine(line) : synthesiseLine(line);
        for (std::size_t x = 0; x < p.width(); ++x)
            p.at(x, y) = line[x];
    }
}

Plane cut(const Plane& p, std::size_t x0, std::size_t y0, std::size_t w, std::size_t h)
{
    Plane out(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            out.at(x, y) = p.at(x0 + x, y0 + y);
    return out;
}

void paste(Plane& p, const Plane& part, std::size_t x0, std::size_t y0)
{
    for (std::size_t y = 0; y < part.height(); ++y)
        for (std::size_t x = 0; x < part.width(); ++x)
            p.at(x0 + x, y0 + y) = part.at(x, y);
}

} // namespace

void analyseLine(std::vector<double>& line)
{
    const std::size_t n = line.size();
    // A single sample leaves d empty, and dAt would then clamp to index -1.
    if (n < 2)
        return;
    Polyphase p;
    for (std::size_t i = 0; i < n; ++i)
        (i % 2 ? p.d : p.s).push_back(line[i]);
    p.liftHigh(kAlpha);
    p.liftLow(kBeta);
    p.liftHigh(kGamma);
    p.liftLow(kDelta);
    std::copy(p.s.begin(), p.s.end(), line.begin());
    std::copy(p.d.begin(), p.d.end(), line.begin() + std::ptrdiff_t(p.s.size()));
}

void synthesiseLine(std::vector<double>& line)
{
    const std::size_t n = line.size();
    if (n < 2)
        return;
    const std::size_t ns = (n + 1) / 2;
    Polyphase p;
    p.s.assign(line.begin(), line.begin() + std::ptrdiff_t(ns));
    p.d.assign(line.begin() + std::ptrdiff_t(ns), line.end());
    // The last forward step is undone first, since each step was computed from the other half as
    // it stood at that moment.
    p.liftLow(-kDelta);
    p.liftHigh(-kGamma);
    p.liftLow(-kBeta);
    p.liftHigh(-kAlpha);
    for (std::size_t i = 0; i < n; ++i)
        line[i] = i % 2 ? p.d[i / 2] : p.s[i / 2];
}

Quarters analyseLevel(const Plane& plane)
{
    Plane work = plane;
    transformRows(work, true);
    transformColumns(work, true);
    const std::size_t w = work.width(), h = work.height();
    // Odd sizes give the extra sample to the low half: 37 x 23 splits into 19 x 12, 18 x 12, 19 x
    // 11 and 18 x 11.
    const std::size_t lw = (w + 1) / 2, lh = (h + 1) / 2;
    return Quarters{cut(work, 0, 0, lw, lh), cut(work, lw, 0, w - lw, lh), cut(work, 0, lh, lw, h - lh),
                    cut(work, lw, lh, w - lw, h - lh)};
}

Plane synthesiseLevel(const Quarters& q, std::size_t width, std::size_t height)
{
    // A low half of 3 belongs to 5 or to 6 samples, so the caller states the full size and the
    // checks hold the high halves to 2 or 3 to match.
    const std::size_t lw = (width + 1) / 2, lh = (height + 1) / 2;
    auto check = [](const Plane& p, std::size_t w, std::size_t h) {
        if (p.width() != w || p.height() != h)
            throw std::invalid_argument("subband sizes do not match the level");
    };
    check(q.lowLow, lw, lh);
    check(q.highX, width - lw, lh);
    check(q.highY, lw, height - lh);
    check(q.highBoth, width - lw, height - lh);
    Plane work(width, height);
    paste(work, q.lowLow, 0, 0);
    paste(work, q.highX, lw, 0);
    paste(work, q.highY, 0, lh);
    paste(work, q.highBoth, lw, lh);
    transformColumns(work, false);
    transformRows(work, false);
    return work;
}

std::vector<Plane> decompose(Plane plane, int levels)
{
    std::vector<Plane> subbands(std::size_t(3 * levels + 1));
    Plane low = std::move(plane);
    // Depth 1, the finest split, is made first but stored last; subbandIndex turns the depth into
    // the file position.
    for (int depth = 1; depth <= levels; ++depth) {
        Quarters q = analyseLevel(low);
        subbands[std::size_t(subbandIndex(levels, depth, true, false))] = std::move(q.highX);
        subbands[std::size_t(subbandIndex(levels, depth, false, true))] = std::move(q.highY);
        subbands[std::size_t(subbandIndex(levels, depth, true, true))] = std::move(q.highBoth);
        low = std::move(q.lowLow);
    }
    subbands[0] = std::move(low);
    return subbands;
}

Plane recompose(const std::vector<Plane>& subbands, std::uint32_t width, std::uint32_t height, int levels,
                int level)
{
    if (subbands.size() != std::size_t(3 * levels + 1))
        throw std::invalid_argument("expected 3L+1 subbands");
    if (level > levels)
        throw std::invalid_argument("level deeper than the decomposition");
    Plane low = subbands[0];
    // Stops once low is the node of the wanted depth: with 3 levels and level 1, depths 3 and 2
    // are undone. The second condition ends the loop at the full image when level is negative.
    for (int depth = levels; depth > level && depth >= 1; --depth) {
        Quarters q{low, subbands[std::size_t(subbandIndex(levels, depth, true, false))],
                   subbands[std::size_t(subbandIndex(levels, depth, false, true))],
                   subbands[std::size_t(subbandIndex(levels, depth, true, true))]};
        low = synthesiseLevel(q, lowPassSize(width, depth - 1), lowPassSize(height, depth - 1));
    }
    // Runs -level times, so 40 x 24 at level -2 grows to 80 x 48 and then 160 x 96. Doubled sizes
    // are even, which makes all four quarters equal in size.
    for (int l = 0; l > level; --l) {
        const std::size_t w = low.width() * 2, h = low.height() * 2;
        Quarters q{low, Plane(w / 2, h / 2), Plane(w / 2, h / 2), Plane(w / 2, h / 2)};
        low = synthesiseLevel(q, w, h);
    }
    return low;
}

} // namespace mg2writer
