#include "codecs/wavelet/mrsid/mg2/MG2Synthesis.h"

#include <algorithm>
#include <cstring>

namespace Sidkit {

namespace {

constexpr float Delta = 0.4435068368911743f;
constexpr float Gamma = 0.8829110860824585f;
constexpr float Beta = 0.05298011749982834f;
constexpr float Alpha = 1.586134433746338f;
// Each output of the lifting reads up to four samples away.
constexpr int64_t Reach = 4;

// Where sample j of a signal of n samples lies under whole-sample symmetry.
int64_t mirror(int64_t j, int64_t n)
{
    if (n == 1)
        return 0;
    const int64_t period = 2 * (n - 1);
    j %= period;
    if (j < 0)
        j += period;
    return j < n ? j : period - j;
}

// The first j >= from of the parity.
int64_t firstOfParity(int64_t from, int parity) { return (from & 1) == parity ? from : from + 1; }

// The lifting over a window of positions j = a - Reach .. b + Reach, each
// lanes values wide (window + (j - a + Reach) x lanes), leaving [a, b]
// final. Each step is taken where its inputs are valid.
void liftWindow(float* window, size_t lanes, int64_t a, int64_t b)
{
    auto at = [&](int64_t j) { return window + size_t(j - a + Reach) * lanes; };
    auto step = [&](int parity, int64_t from, int64_t to, float factor) {
        for (int64_t j = firstOfParity(from, parity); j <= to; j += 2) {
            float* x = at(j);
            const float* left = at(j - 1);
            const float* right = at(j + 1);
            for (size_t i = 0; i < lanes; ++i)
                x[i] += factor * (left[i] + right[i]);
        }
    };
    step(0, a - 3, b + 3, -Delta);
    step(1, a - 2, b + 2, -Gamma);
    step(0, a - 1, b + 1, Beta);
    step(1, a, b, Alpha);
}

// The same on a single line, the window being line[j - a + Reach].
void liftLine(float* line, int64_t a, int64_t b)
{
    float* x = line + Reach - a;
    auto step = [&](int parity, int64_t from, int64_t to, float factor) {
        for (int64_t j = firstOfParity(from, parity); j <= to; j += 2)
            x[j] += factor * (x[j - 1] + x[j + 1]);
    };
    step(0, a - 3, b + 3, -Delta);
    step(1, a - 2, b + 2, -Gamma);
    step(0, a - 1, b + 1, Beta);
    step(1, a, b, Alpha);
}

bool sameColumns(const MG2Subband& a, const MG2Subband& b)
{
    return a.region().x0 == b.region().x0 && a.region().x1 == b.region().x1;
}

// Rows y0 .. y1 of one x half of the node from its low-y and high-y
// children, into half (Reach rows before y0 and after y1 included).
void synthesiseColumns(const MG2Subband& node, const MG2Subband& low, const MG2Subband& high, size_t band,
                       Array2D<float>& half)
{
    const MG2Rect& region = node.region();
    const size_t lanes = size_t(low.region().width());
    const int64_t a = region.y0, b = region.y1;
    half.allocate(1, lanes, size_t(b - a + 1 + 2 * Reach));
    for (int64_t j = a - Reach; j <= b + Reach; ++j) {
        const int64_t m = mirror(j, node.fullHeight());
        const MG2Subband& source = (m & 1) ? high : low;
        const int64_t i = m >> 1;
        // Rows outside the child's region are never read by [a, b].
        if (i >= source.region().y0 && i <= source.region().y1)
            std::memcpy(half.row(0, size_t(j - a + Reach)), source.row(band, size_t(i - source.region().y0)),
                        lanes * sizeof(float));
    }
    liftWindow(half.row(0, 0), lanes, a, b);
}

} // namespace

void mg2SynthesiseNode(MG2Subband& node, KitInterruptDelegate* interrupt)
{
    const MG2Subband& lowLow = *node.child(0, 0);
    const MG2Subband& lowHigh = *node.child(0, 1);
    const MG2Subband& highLow = *node.child(1, 0);
    const MG2Subband& highHigh = *node.child(1, 1);
    if (!sameColumns(lowLow, lowHigh))
        throw LTUtilException(MG2StatusLowChildrenMisaligned);
    if (!sameColumns(highLow, highHigh))
        throw LTUtilException(MG2StatusHighChildrenMisaligned);

    const MG2Rect& region = node.region();
    const size_t bands = lowLow.planeCount();
    node.allocate(bands, size_t(region.width()), size_t(region.height()), false);
    // Where each sample of a row's window comes from: the low-x half
    // (even samples), the high-x half (odd ones), or nowhere (0).
    const int64_t a = region.x0, b = region.x1;
    const size_t window = size_t(region.width() + 2 * Reach);
    std::vector<int64_t> sources(window);
    for (int64_t j = a - Reach; j <= b + Reach; ++j) {
        const int64_t m = mirror(j, node.fullWidth());
        const MG2Subband& source = (m & 1) ? highLow : lowLow;
        const int64_t i = (m >> 1) - source.region().x0;
        const bool inside = i >= 0 && i < source.region().width();
        sources[size_t(j - a + Reach)] = !inside ? -1 : (m & 1) ? int64_t(lowLow.region().width()) + i : i;
    }
    Array2D<float> lowX, highX;
    std::vector<float> halves(size_t(lowLow.region().width() + highLow.region().width()));
    std::vector<float> line(window);
    for (size_t band = 0; band < bands; ++band) {
        synthesiseColumns(node, lowLow, lowHigh, band, lowX);
        synthesiseColumns(node, highLow, highHigh, band, highX);
        if (interrupt && interrupt->isInterrupted())
            throw LTUtilException(MG2StatusInterrupted);
        for (int64_t y = 0; y < region.height(); ++y) {
            std::memcpy(halves.data(), lowX.row(0, size_t(y + Reach)), lowX.width() * sizeof(float));
            std::memcpy(halves.data() + lowX.width(), highX.row(0, size_t(y + Reach)), highX.width() * sizeof(float));
            for (size_t p = 0; p < window; ++p)
                line[p] = sources[p] < 0 ? 0.0f : halves[size_t(sources[p])];
            liftLine(line.data(), a, b);
            std::memcpy(node.row(band, size_t(y)), line.data() + Reach, size_t(region.width()) * sizeof(float));
            if (interrupt && interrupt->isInterrupted())
                throw LTUtilException(MG2StatusInterrupted);
        }
    }
    node.dropChildren();
}

void mg2SynthesiseLine(std::vector<float>& line)
{
    const int64_t n = int64_t(line.size());
    if (n < 2)
        return;
    const int64_t lows = (n + 1) / 2;
    std::vector<float> window(size_t(n + 2 * Reach));
    for (int64_t j = -Reach; j < n + Reach; ++j) {
        const int64_t m = mirror(j, n);
        window[size_t(j + Reach)] = line[size_t((m & 1) ? lows + (m >> 1) : m >> 1)];
    }
    liftLine(window.data(), 0, n - 1);
    std::copy(window.begin() + Reach, window.begin() + Reach + n, line.begin());
}

} // namespace Sidkit
