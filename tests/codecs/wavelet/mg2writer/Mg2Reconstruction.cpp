/*
 * Rebuilds colour planes from a written file's quantised coefficients, rebuilds the same planes
 * from its kept unquantised ones, and bounds the difference per pixel. Both rebuilds go through
 * recomposeBands, which blanks the subbands a level does not use. The bound takes the effective
 * steps and spreads them through the absolute values of the synthesis basis functions, one axis at
 * a time. Subbands stay in file order throughout, since they are matched to their shapes by index.
 */
#include "Mg2Reconstruction.h"

#include "Mg2Wavelet.h"

#include <cmath>
#include <stdexcept>

namespace mg2writer {
namespace {

// The low-pass subband of depth d is itself the image at level d, while a detail subband of depth
// d first contributes when level d - 1 is rebuilt. Hence <= for index 0 and < for the others.
bool usedAtLevel(const SubbandShape& shape, int level)
{
    return shape.index == 0 ? level <= shape.depth : level < shape.depth;
}

// Only the deep end is limited, because negative levels are valid and mean magnification.
void checkLevel(const Mg2File& f, int level)
{
    if (level > f.levels)
        throw std::invalid_argument("level deeper than the file's levels");
}

// Per coefficient of a subband band plane: the effective step at a level of
// the band table holding it (0 where none does).
Plane stepPlane(const Subband& s, int band, int level)
{
    // The plane starts at 0, so positions without a present band table keep step 0 and add nothing
    // to the error bound. Block rectangles include their last row and column.
    Plane steps(s.shape.width, s.shape.height);
    for (const Block& block : s.blocks) {
        const BandTable& t = block.bands[std::size_t(band)];
        if (!t.present)
            continue;
        const double step = double(effectiveStep(t.step, s.shape, level));
        for (std::int64_t y = block.rect.y0; y <= block.rect.y1; ++y)
            for (std::int64_t x = block.rect.x0; x <= block.rect.x1; ++x)
                steps.at(std::size_t(x), std::size_t(y)) = step;
    }
    return steps;
}

std::vector<Plane> recomposeBands(const Mg2File& f, const std::vector<std::vector<Plane>>& subbands, int level,
                                  double scale)
{
    std::vector<Plane> planes;
    for (int b = 0; b < f.bands(); ++b) {
        std::vector<Plane> band;
        for (std::size_t i = 0; i < subbands.size(); ++i) {
            const SubbandShape& shape = f.subbands[i].shape;
            // An unused subband is replaced by zeros of its full size, so recompose still gets one
            // plane per subband in the expected order.
            band.push_back(usedAtLevel(shape, level) ? subbands[i][std::size_t(b)] : Plane(shape.width, shape.height));
        }
        Plane p = recompose(band, f.width, f.height, f.levels, level);
        for (double& v : p.values())
            v *= scale;
        planes.push_back(std::move(p));
    }
    return planes;
}

} // namespace

std::vector<std::vector<Plane>> dequantisedSubbands(const Mg2File& f, int level)
{
    checkLevel(f, level);
    std::vector<std::vector<Plane>> out;
    for (const Subband& s : f.subbands) {
        std::vector<Plane> bands;
        for (int b = 0; b < f.bands(); ++b) {
            if (!usedAtLevel(s.shape, level)) {
                // The empty plane holds the band's place, so that the index b stays valid for each
                // subband.
                bands.emplace_back();
                continue;
            }
            Plane p(s.shape.width, s.shape.height);
            for (const Block& block : s.blocks) {
                const BandTable& t = block.bands[std::size_t(b)];
                if (!t.present)
                    continue;
                // The step stays in single precision, as do the dequantised value and its dither;
                // the value is widened only when it is stored.
                const float step = effectiveStep(t.step, s.shape, level);
                for (std::int64_t y = block.rect.y0; y <= block.rect.y1; ++y)
                    for (std::int64_t x = block.rect.x0; x <= block.rect.x1; ++x) {
                        float v = dequantise(s.quantised[std::size_t(b)].at(std::size_t(x), std::size_t(y)), step);
                        // Dither is taken off even where the index is 0, so such a coefficient can
                        // come out nonzero. The table position is the coefficient's position in
                        // the subband plus the subband's own offsets.
                        if (f.dithered && b == 0)
                            v += -step * f.ditherTable.at(s.ditherY + y, s.ditherX + x);
                        p.at(std::size_t(x), std::size_t(y)) = double(v);
                    }
            }
            bands.push_back(std::move(p));
        }
        out.push_back(std::move(bands));
    }
    return out;
}

std::vector<Plane> referencePlanes(const Mg2File& f, int level)
{
    checkLevel(f, level);
    std::vector<std::vector<Plane>> held;
    for (const Subband& s : f.subbands) {
        // A plane of the wrong size means the coefficients were not kept when the file was
        // written, and there is nothing to compare against.
        for (const Plane& p : s.coefficients)
            if (p.width() != s.shape.width || p.height() != s.shape.height)
                throw std::logic_error("the file was written without keeping its coefficients");
        held.push_back(s.coefficients);
    }
    // Kept coefficients carry no level gain, so it is divided out here. Dequantised values already
    // have it in their effective step, which is why reconstructedPlanes passes a scale of 1.
    return recomposeBands(f, held, level, 1.0 / std::pow(kLevelGain, double(level)));
}

std::vector<Plane> reconstructedPlanes(const Mg2File& f, int level)
{
    return recomposeBands(f, dequantisedSubbands(f, level), level, 1.0);
}

std::vector<std::vector<std::pair<std::size_t, double>>> synthesisColumns(std::uint32_t n, int depth, bool high,
                                                                          int level)
{
    // The same rule as usedAtLevel, for a single axis: a high-pass band cannot start at its own
    // depth.
    if (level > depth || (high && level == depth))
        throw std::invalid_argument("subband not below the level");
    const std::uint32_t parent = lowPassSize(n, depth - 1);
    // The low half of a split takes the odd sample: a parent of 5 has 3 low-pass and 2 high-pass
    // coefficients.
    const std::size_t m = high ? parent / 2 : (depth == level ? lowPassSize(n, depth) : (parent + 1) / 2);
    std::vector<std::vector<std::pair<std::size_t, double>>> columns(m);
    for (std::size_t c = 0; c < m; ++c) {
        std::vector<double> line;
        // At its own level a low-pass band needs no synthesis, so each coefficient maps to one
        // sample with weight 1.
        if (depth == level) {
            line.assign(m, 0.0);
            line[c] = 1.0;
        } else {
            line.assign(parent, 0.0);
            // A unit impulse goes through the real inverse lifting, and what comes out is the
            // basis function. High-pass coefficients follow the low-pass ones in the line, so with
            // a parent of 5 the first sits at index 3.
            line[high ? (parent + 1) / 2 + c : c] = 1.0;
            synthesiseLine(line);
            // Each pass goes one level finer, with the added zeros standing for absent detail.
            // Below level 0 there is no stored size to follow, so the length doubles. From depth 2
            // to level -1, the synthesis above reaches level 1, d = 1 reaches level 0 and d = 0
            // reaches level -1.
            for (int d = depth - 1; d > level; --d) {
                if (d >= 1) {
                    line.resize(lowPassSize(n, d - 1), 0.0);
                } else {
                    line.resize(line.size() * 2, 0.0);
                }
                synthesiseLine(line);
            }
        }
        // Absolute values are kept because the bound must hold when all errors add up with the
        // same sign. Zero weights are left out to keep the later sums short.
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] != 0.0)
                columns[c].emplace_back(i, std::abs(line[i]));
    }
    return columns;
}

std::vector<Plane> errorBound(const Mg2File& f, int level, double ditherMismatch)
{
    checkLevel(f, level);
    const std::size_t w = std::size_t(imageSizeAtLevel(f.width, level));
    const std::size_t h = std::size_t(imageSizeAtLevel(f.height, level));
    std::vector<Plane> bounds(std::size_t(f.bands()), Plane(w, h));
    for (const Subband& s : f.subbands) {
        if (!usedAtLevel(s.shape, level) || s.blocks.empty())
            continue;
        const auto cols = synthesisColumns(f.width, s.shape.depth, s.shape.highX, level);
        const auto rows = synthesisColumns(f.height, s.shape.depth, s.shape.highY, level);
        for (int b = 0; b < f.bands(); ++b) {
            // In band 0 of a dithered file, a mismatch of 0.25 raises the allowance from 0.56 to
            // 0.81 steps.
            const double perStep = kQuantiserErrorInSteps + (f.dithered && b == 0 ? ditherMismatch : 0.0);
            const Plane steps = stepPlane(s, b, level);
            // Columns first: T[cy][px] = sum over cx of |A_x[px][cx]| e(cx, cy).
            Plane partial(w, s.shape.height);
            for (std::size_t cy = 0; cy < s.shape.height; ++cy)
                for (std::size_t cx = 0; cx < s.shape.width; ++cx) {
                    const double e = perStep * steps.at(cx, cy);
                    if (e == 0)
                        continue;
                    for (const auto& [px, a] : cols[cx])
                        partial.at(px, cy) += a * e;
                }
            // Rows are spread second, over the horizontally spread errors. The result is added to
            // the plane because the errors of different subbands can meet in the same pixel.
            Plane& out = bounds[std::size_t(b)];
            for (std::size_t cy = 0; cy < s.shape.height; ++cy)
                for (const auto& [py, a] : rows[cy])
                    for (std::size_t px = 0; px < w; ++px)
                        out.at(px, py) += a * partial.at(px, cy);
        }
    }
    return bounds;
}

} // namespace mg2writer
