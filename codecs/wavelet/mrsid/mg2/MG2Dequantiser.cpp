#include "codecs/wavelet/mrsid/mg2/MG2Dequantiser.h"

#include <cmath>

#include "codecs/wavelet/mrsid/mg2/MG2DitherTable.h"

namespace Sidkit {

// The same values as the one-coefficient form, in a loop the compiler can
// take four or eight at a time.
void mg2Dequantise(const int32_t* coefficients, float* values, size_t count, float step)
{
    const float half = step * 0.5f;
    for (size_t i = 0; i < count; ++i) {
        const int32_t q = coefficients[i];
        const float magnitude = half + step * (std::fabs(float(q)) - 0.44f);
        values[i] = q > 0 ? magnitude : q < 0 ? -magnitude : 0.0f;
    }
}

void mg2AddDither(float* values, size_t stride, const MG2Rect& rect, uint8_t ditherX, uint8_t ditherY, float factor)
{
    for (int64_t y = rect.y0; y <= rect.y1; ++y) {
        float* row = values + size_t(y - rect.y0) * stride;
        const float* dither = MG2DitherTable::row(ditherY + y);
        int64_t column = (ditherX + rect.x0) & (MG2DitherTable::Size - 1);
        for (int64_t x = 0; x <= rect.x1 - rect.x0; ++x) {
            row[x] += factor * dither[column];
            column = (column + 1) & (MG2DitherTable::Size - 1);
        }
    }
}

} // namespace Sidkit
