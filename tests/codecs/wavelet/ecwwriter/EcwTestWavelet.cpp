#include "tests/codecs/wavelet/ecwwriter/EcwTestWavelet.h"

#include <algorithm>

namespace lumora_test::ecw {

namespace {

// The synthesis of a line of `size` samples as a tridiagonal system over the interleaved unknowns
// z[2n] = L[n], z[2n + 1] = H[n] (the free last H of an odd line left out), eliminated once per size.
// Every leading minor is positive and grows, so the elimination needs no pivoting.
class LineSystem {
public:
    explicit LineSystem(size_t size) : sub_(size), upper_(size), inversePivot_(size) {
        for (size_t i = 0; i < size; ++i) {
            double sub = 0, sup = 0;
            const bool last = i + 1 == size;
            if (i % 2 == 0) {
                // x[2n] = L[n] - H[n-1]/2 - H[n]/2, with H[-1] = H[0] and the free H of an odd line at 0.
                sub = i == 0 ? 0.0 : -0.5;
                sup = last ? 0.0 : (i == 0 ? -1.0 : -0.5);
            } else {
                // x[2n+1] = H[n] + L[n]/2 + L[n+1]/2, with L[w] = L[w-1] at the end of an even line.
                sub = last ? 1.0 : 0.5;
                sup = last ? 0.0 : 0.5;
            }
            const double pivot = i == 0 ? 1.0 : 1.0 - sub * upper_[i - 1];
            sub_[i] = sub;
            inversePivot_[i] = 1.0 / pivot;
            upper_[i] = sup * inversePivot_[i];
        }
    }

    size_t size() const { return sub_.size(); }

    // Solves in place for one line whose samples lie `step` elements apart.
    template <typename T> void solve(T* x, size_t step) const {
        const size_t n = size();
        for (size_t i = 1; i < n; ++i)
            x[i * step] = T((x[i * step] - sub_[i] * x[(i - 1) * step]) * inversePivot_[i]);
        for (size_t i = n - 1; i-- > 0;)
            x[i * step] = T(x[i * step] - upper_[i] * x[(i + 1) * step]);
    }

    // Solves in place for `count` adjacent columns at once, row r of them starting at rows + r * stride.
    void solveColumns(float* rows, size_t stride, size_t count) const {
        const size_t n = size();
        for (size_t i = 1; i < n; ++i) {
            float* row = rows + i * stride;
            const float* above = row - stride;
            const double sub = sub_[i], inverse = inversePivot_[i];
            for (size_t c = 0; c < count; ++c)
                row[c] = float((row[c] - sub * above[c]) * inverse);
        }
        for (size_t i = n - 1; i-- > 0;) {
            float* row = rows + i * stride;
            const float* below = row + stride;
            const double upper = upper_[i];
            for (size_t c = 0; c < count; ++c)
                row[c] = float(row[c] - upper * below[c]);
        }
    }

private:
    std::vector<double> sub_;
    std::vector<double> upper_;
    std::vector<double> inversePivot_;
};

} // namespace

void analyseLine(const double* line, size_t size, double* low, double* high) {
    const size_t half = lowerLevelSize(uint32_t(size));
    std::vector<double> z(2 * half, 0.0);
    std::copy(line, line + size, z.begin());
    LineSystem(size).solve(z.data(), 1);
    for (size_t n = 0; n < half; ++n) {
        low[n] = z[2 * n];
        high[n] = z[2 * n + 1];
    }
}

void analyseLevelInPlace(float* workspace, size_t stride, uint32_t width, uint32_t height) {
    const LineSystem rows(width);
    for (uint32_t y = 0; y < height; ++y)
        rows.solve(workspace + size_t(y) * stride, 1);
    LineSystem(height).solveColumns(workspace, stride, 2 * size_t(lowerLevelSize(width)));
}

EcwSidebandPlanes analyseLevel(const std::vector<float>& image, uint32_t width, uint32_t height) {
    EcwSidebandPlanes out;
    out.width = lowerLevelSize(width);
    out.height = lowerLevelSize(height);
    const size_t stride = 2 * size_t(out.width);
    std::vector<float> workspace(stride * 2 * out.height, 0.0f);
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(image.data() + size_t(y) * width, width, workspace.data() + y * stride);
    analyseLevelInPlace(workspace.data(), stride, width, height);
    for (int s = 0; s < 4; ++s) {
        auto& plane = out.planes[s];
        plane.resize(size_t(out.width) * out.height);
        for (uint32_t m = 0; m < out.height; ++m)
            for (uint32_t n = 0; n < out.width; ++n)
                plane[size_t(m) * out.width + n] = workspace[(2 * m + (s & 1)) * stride + 2 * n + (s >> 1)];
    }
    return out;
}

std::vector<float> synthesiseLevel(const EcwSidebandPlanes& s, uint32_t width, uint32_t height) {
    const int64_t w = s.width, h = s.height;
    // Coefficients outside the level repeat the edge ones.
    auto at = [&](int band, int64_t m, int64_t n) -> double {
        m = std::clamp<int64_t>(m, 0, h - 1);
        n = std::clamp<int64_t>(n, 0, w - 1);
        return s.planes[band][size_t(m * w + n)];
    };
    std::vector<float> out(size_t(width) * height);
    for (uint32_t row = 0; row < height; ++row) {
        const int64_t m = row / 2;
        for (uint32_t col = 0; col < width; ++col) {
            const int64_t n = col / 2;
            double v = 0;
            if (row % 2 == 0 && col % 2 == 0)
                v = at(0, m, n) - 0.5 * (at(1, m, n) + at(1, m - 1, n) + at(2, m, n - 1) + at(2, m, n)) +
                    0.25 * (at(3, m - 1, n - 1) + at(3, m - 1, n) + at(3, m, n - 1) + at(3, m, n));
            else if (row % 2 == 0)
                v = at(2, m, n) + 0.5 * (at(0, m, n) + at(0, m, n + 1) - at(3, m, n) - at(3, m - 1, n)) -
                    0.25 * (at(1, m - 1, n) + at(1, m - 1, n + 1) + at(1, m, n) + at(1, m, n + 1));
            else if (col % 2 == 0)
                v = at(1, m, n) + 0.5 * (at(0, m, n) + at(0, m + 1, n) - at(3, m, n - 1) - at(3, m, n)) -
                    0.25 * (at(2, m, n - 1) + at(2, m, n) + at(2, m + 1, n - 1) + at(2, m + 1, n));
            else
                v = 0.25 * (at(0, m, n) + at(0, m, n + 1) + at(0, m + 1, n) + at(0, m + 1, n + 1)) +
                    0.5 * (at(1, m, n) + at(1, m, n + 1) + at(2, m, n) + at(2, m + 1, n)) + at(3, m, n);
            out[size_t(row) * width + col] = float(v);
        }
    }
    return out;
}

} // namespace lumora_test::ecw
