#include "codecs/wavelet/mrsid/mg2/MG2Dequantiser.h"

#include "codecs/wavelet/mrsid/mg2/MG2DitherTable.h"

namespace Sidkit {

void mg2Dequantise(const int32_t* coefficients, float* values, size_t count, float step)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = mg2Dequantise(coefficients[i], step);
}

void mg2AddDither(float* values, size_t stride, const MG2Rect& rect, uint8_t ditherX, uint8_t ditherY, float factor)
{
    for (int64_t y = rect.y0; y <= rect.y1; ++y) {
        float* row = values + size_t(y - rect.y0) * stride;
        for (int64_t x = rect.x0; x <= rect.x1; ++x)
            row[x - rect.x0] += factor * MG2DitherTable::at(ditherY + y, ditherX + x);
    }
}

} // namespace Sidkit
