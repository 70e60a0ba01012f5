#include "codecs/wavelet/mrsid/mg3/decode/MG3SynthesisEnergy.h"

#include <algorithm>
#include <vector>

namespace Sidkit {

namespace {

struct Knot {
    int64_t x;
    double y;
};

// Beyond this scale a function spans the whole signal several times over;
// only levels that no image of the signal's length can have come near it,
// and they are treated as this scale.
int64_t scaleLimit(int64_t signalLength) { return 4 * signalLength; }

unsigned effectiveLevel(unsigned level, int64_t signalLength)
{
    unsigned v = std::min(level, 40u);
    while (v > 1 && (int64_t(1) << (v - 1)) > scaleLimit(signalLength))
        --v;
    return v;
}

// The synthesis function of a pass at scale s, as knots around its centre.
std::vector<Knot> prototype(MG3FilterPass pass, int64_t s)
{
    if (pass == MG3FilterPass::Low)
        return {{-2 * s, 0.0}, {0, 1.0}, {2 * s, 0.0}};
    return {{-3 * s, 0.0}, {-s, -0.25}, {0, 0.75}, {s, -0.25}, {3 * s, 0.0}};
}

double evaluate(const std::vector<Knot>& knots, int64_t x)
{
    if (x <= knots.front().x || x >= knots.back().x)
        return 0.0;
    for (size_t i = 0; i + 1 < knots.size(); ++i) {
        const Knot& a = knots[i];
        const Knot& b = knots[i + 1];
        if (x <= b.x)
            return a.y + (b.y - a.y) * double(x - a.x) / double(b.x - a.x);
    }
    return 0.0;
}

// Position of coefficient k of the pass at level v, reduced modulo the
// extension's period.
int64_t centreModulo(MG3FilterPass pass, unsigned v, int64_t k, int64_t period)
{
    const unsigned __int128 centre = pass == MG3FilterPass::Low ? (unsigned __int128)uint64_t(k) << v
                                                                : (unsigned __int128)(2 * uint64_t(k) + 1) << (v - 1);
    return int64_t(centre % (unsigned __int128)uint64_t(period));
}

// Sum of (g + h t)^2 for t = 0 .. n - 1.
long double squaresOfLine(long double g, long double h, int64_t n)
{
    const long double m = (long double)(n - 1);
    const long double s1 = m * (m + 1) / 2;
    const long double s2 = m * (m + 1) * (2 * m + 1) / 6;
    return (long double)n * g * g + 2 * g * h * s1 + h * h * s2;
}

// Energy on lo..hi of one coefficient centred at p (0 <= p < 2P) once its
// function is folded into 0..P.
long double foldedEnergy(const std::vector<Knot>& knots, int64_t p, int64_t last, int64_t lo, int64_t hi)
{
    const int64_t period = 2 * last;
    const int64_t reach = knots.back().x;
    std::vector<int64_t> copies;
    auto addCopies = [&](int64_t base) {
        const int64_t lowest = base - ((base + reach) / period + 1) * period;
        for (int64_t c = lowest; c <= last + reach; c += period)
            if (c + reach >= 0)
                copies.push_back(c);
    };
    addCopies(p);
    // The mirror images coincide with the copies when p sits on an axis.
    if (p != 0 && p != last)
        addCopies(period - p);

    std::vector<int64_t> xs = {0, last};
    for (int64_t c : copies)
        for (const Knot& knot : knots)
            if (c + knot.x > 0 && c + knot.x < last)
                xs.push_back(c + knot.x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());

    auto folded = [&](int64_t x) {
        double sum = 0.0;
        for (int64_t c : copies)
            sum += evaluate(knots, x - c);
        return sum;
    };
    long double energy = 0;
    double fa = folded(xs[0]);
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const int64_t a = xs[i];
        const int64_t b = xs[i + 1];
        const double fb = folded(b);
        const int64_t end = i + 2 == xs.size() ? b : b - 1;
        const int64_t from = std::max(a, lo);
        const int64_t to = std::min(end, hi);
        if (from <= to) {
            const long double h = ((long double)fb - fa) / (long double)(b - a);
            energy += squaresOfLine(fa + h * (long double)(from - a), h, to - from + 1);
        }
        fa = fb;
    }
    return energy;
}

} // namespace

double mg3SynthesisEnergy(MG3FilterPass pass, unsigned level, int64_t first, int64_t last, int64_t signalLength,
                          int64_t lo, int64_t hi)
{
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, signalLength - 1);
    first = std::max<int64_t>(first, 0);
    if (signalLength <= 0 || last < first || hi < lo)
        return 0.0;
    if (signalLength == 1)
        return double(last - first + 1);

    const int64_t lastSample = signalLength - 1;
    const int64_t period = 2 * lastSample;
    const unsigned v = effectiveLevel(level, signalLength);
    long double energy = 0;
    if (v == 0) {
        for (int64_t k = first; k <= last; ++k) {
            const int64_t p = k % period;
            const int64_t position = p <= lastSample ? p : period - p;
            if (position >= lo && position <= hi)
                energy += 1;
        }
        return double(energy);
    }
    const std::vector<Knot> knots = prototype(pass, int64_t(1) << (v - 1));
    for (int64_t k = first; k <= last; ++k)
        energy += foldedEnergy(knots, centreModulo(pass, v, k, period), lastSample, lo, hi);
    return double(energy);
}

double mg3SynthesisEnergyFraction(MG3FilterPass pass, unsigned level, int64_t first, int64_t last, int64_t signalLength,
                                  int64_t lo, int64_t hi)
{
    const double total = mg3SynthesisEnergy(pass, level, first, last, signalLength, 0, signalLength - 1);
    if (total <= 0.0)
        return 0.0;
    const double inside = mg3SynthesisEnergy(pass, level, first, last, signalLength, lo, hi);
    return std::clamp(inside / total, 0.0, 1.0);
}

} // namespace Sidkit
