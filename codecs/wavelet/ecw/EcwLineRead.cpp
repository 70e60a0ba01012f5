/*
 * Turns a region's decoded rows into output lines, one per call and from top to bottom. Both
 * readers first run decodeRows, which pulls rows through collapse_pyr into region.lines, then pick
 * columns with sampleColumns, convert by the file's compress format and finish with advance, which
 * sets how many rows the next call must decode. The region holds this position and the noise
 * state, so the two readers share one sequence and a line cannot be read twice.
 */
#include "codecs/wavelet/ecw/EcwLineRead.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwRegion.h"
#include "codecs/wavelet/ecw/EcwView.h"

namespace {

constexpr uint32_t kNoiseFeedback = 0xD4C5C239u;

// Clamped to 0..255 and rounded to the nearest, halves to even (the default
// rounding mode). Decoded values are always finite.
uint8_t toByte(double value) { return uint8_t(std::lrint(std::min(255.0, std::max(0.0, value)))); }

// Truncates where toByte rounds: 12.9 gives 12 here and 13 there. The negated comparison also
// sends a NaN to 0.
uint16_t toWord(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value > 65535.0)
        return 65535;
    return uint16_t(value);
}

// Decodes the rows up to the next output line.
int decodeRows(EcwRegion& region)
{
    if (region.linesProduced >= region.outputHeight)
        return 1;
    if (region.linesProduced == 0 && region.view)
        ++region.view->windowsRead;
    std::vector<float*> lines(region.fileBands);
    for (uint32_t band = 0; band < region.fileBands; ++band)
        lines[band] = region.lines[band].get();
    // Rows that fall between two output lines are decoded as well, since collapse_pyr can only
    // move forward one row at a time. Each row overwrites the one before, so the lines end up
    // holding the last.
    while (region.rowsToDecode > 0) {
        if (collapse_pyr(&region, region.top->levelNumber, region.nextDecodedRow, lines.data()) != 0)
            return 1;
        ++region.nextDecodedRow;
        --region.rowsToDecode;
    }
    return 0;
}

// Moves to the next output line. The position is recomputed from the start instead of being summed
// up, so rounding errors do not build up. With start 0 and step 2.5 the positions 0, 2.5, 5 and
// 7.5 select rows 0, 2, 5 and 7, which makes rowsToDecode 2, 3 and 2.
void advance(EcwRegion& region)
{
    ++region.linesProduced;
    const double next = region.startPosition + double(region.linesProduced) * region.verticalStep;
    region.rowsToDecode = uint32_t(int64_t(next) - int64_t(region.currentPosition));
    region.currentPosition = next;
}

// The decoded column of each output sample, stepped in 16.16 fixed point.
std::vector<uint32_t> sampleColumns(const EcwRegion& region)
{
    std::vector<uint32_t> columns(region.outputWidth);
    // A step of 2.5 becomes 163840 and selects columns 0, 2, 5 and so on. The fraction is cut off,
    // and the cap below keeps an index inside the decoded row.
    const uint64_t step = uint64_t(region.horizontalStep * 65536.0);
    uint64_t position = 0;
    for (uint32_t i = 0; i < region.outputWidth; ++i, position += step)
        columns[i] = std::min<uint32_t>(uint32_t(position >> 16), region.decodedWidth - 1);
    return columns;
}

struct Rgb {
    double r, g, b;
};

// Chroma is centred on zero here, so no 128 is subtracted. Y 100, Cb 0 and Cr 50 give about 170.1,
// 64.3 and 100. Results may leave 0..255 and rely on toByte to clamp them.
Rgb rgbOf(double y, double cb, double cr)
{
    return Rgb{y + 1.402 * cr, y - 0.34414 * cb - 0.71414 * cr, y + 1.772 * cb};
}

void store(void* line, uint32_t i, double value, int type)
{
    switch (type) {
    case EcwLineFloat:
        static_cast<float*>(line)[i] = float(value);
        break;
    case EcwLineUint16:
        static_cast<uint16_t*>(line)[i] = toWord(value);
        break;
    default:
        static_cast<uint8_t*>(line)[i] = toByte(value);
        break;
    }
}

// A sample converted to 8 bits and then held in the line's type.
void storeByte(void* line, uint32_t i, double value, int type)
{
    const uint8_t sample = toByte(value);
    switch (type) {
    case EcwLineFloat:
        static_cast<float*>(line)[i] = sample;
        break;
    case EcwLineUint16:
        static_cast<uint16_t*>(line)[i] = sample;
        break;
    default:
        static_cast<uint8_t*>(line)[i] = sample;
        break;
    }
}

} // namespace

// Steps a shift register and derives a signed offset from its new state. State 2 becomes 1, for
// instance, so the amount is 1, bit 5 is clear and a sample of 10 becomes 11. The state advances
// even for samples of 1.0 or less, which stay unchanged.
float EcwTextureNoise(uint32_t& state, float value)
{
    const bool out = state & 1;
    state >>= 1;
    if (out)
        state ^= kNoiseFeedback;
    // Zero would shift to zero for ever and end the noise.
    if (state == 0)
        state = 1;
    // Amounts 0 to 10 are kept, while 11 to 31 fall back to their two low bits (23 becomes 3), so
    // small offsets are the more frequent.
    uint32_t amount = state & 31;
    if (amount >= 11)
        amount = state & 3;
    if (value > 1.0f)
        value = (state & 0x20) ? value - float(amount) : value + float(amount);
    return value;
}

int EcwReadLineBands(EcwRegion* region, void* const* lines, int outputType)
{
    // The arguments are tested before decodeRows, so a call rejected for a null pointer does not
    // move the region.
    if (!region || !lines || decodeRows(*region) != 0)
        return 1;
    const std::vector<uint32_t> columns = sampleColumns(*region);
    const uint8_t format = region->top->compressFormat;
    const uint32_t requested = uint32_t(region->bands.size());
    if (format == EcwYCbCr && region->fileBands >= 3) {
        const float* y = region->lines[0].get();
        const float* cb = region->lines[1].get();
        const float* cr = region->lines[2].get();
        for (uint32_t i = 0; i < region->outputWidth; ++i) {
            const uint32_t x = columns[i];
            float luma = y[x];
            // The noise goes into luma before the conversion, so it shifts red, green and blue
            // together and leaves the hue alone.
            if (requested == 3 && region->texture)
                luma = EcwTextureNoise(region->noise, luma);
            const Rgb rgb = rgbOf(luma, cb[x], cr[x]);
            const double colours[3] = {rgb.r, rgb.g, rgb.b};
            for (uint32_t b = 0; b < requested; ++b) {
                // Three requested bands give R, G, B in that order whatever their numbers. With
                // another count each number selects its colour, and numbers from 3 up select the
                // unconverted plane.
                const uint32_t band = requested == 3 ? b : region->bands[b];
                storeByte(lines[b], i, band < 3 ? colours[band] : region->lines[band][x], outputType);
            }
        }
    } else if (format == EcwMultiBand) {
        // Multi-band samples keep the range of the output type instead of passing through 8 bits,
        // and get no noise.
        for (uint32_t b = 0; b < requested; ++b) {
            const float* source = region->lines[region->bands[b]].get();
            for (uint32_t i = 0; i < region->outputWidth; ++i)
                store(lines[b], i, source[columns[i]], outputType);
        }
    } else {
        const float* source = region->lines[0].get();
        for (uint32_t i = 0; i < region->outputWidth; ++i) {
            float value = source[columns[i]];
            if (region->texture)
                value = EcwTextureNoise(region->noise, value);
            storeByte(lines[0], i, value, outputType);
        }
    }
    advance(*region);
    return 0;
}

int EcwReadLinePacked(EcwRegion* region, uint8_t* line, int layout)
{
    if (!region || !line || layout < EcwRGB || layout > EcwBGRA || decodeRows(*region) != 0)
        return 1;
    const std::vector<uint32_t> columns = sampleColumns(*region);
    const uint8_t format = region->top->compressFormat;
    const uint32_t requested = uint32_t(region->bands.size());
    const bool reversed = layout == EcwBGR || layout == EcwBGRA;
    const size_t pixelBytes = layout == EcwRGBA || layout == EcwBGRA ? 4 : 3;
    const int first = reversed ? 2 : 0;
    const int step = reversed ? -1 : 1;
    // Places a, b and c in the layout's order: first is 0 and step 1 for RGB, while 2 and -1 for
    // BGR put a in byte 2 and c in byte 0. A fourth byte is set to 0, not to 255.
    auto put = [&](uint32_t i, uint8_t a, uint8_t b, uint8_t c) {
        uint8_t* pixel = line + i * pixelBytes;
        pixel[first] = a;
        pixel[1] = b;
        pixel[first + 2 * step] = c;
        if (pixelBytes == 4)
            pixel[3] = 0;
    };
    if (format == EcwYCbCr && region->fileBands >= 3) {
        const float* y = region->lines[0].get();
        const float* cb = region->lines[1].get();
        const float* cr = region->lines[2].get();
        // Unless three bands are requested, only the named colours are filled and the others stay
        // 0; asking for band 1 alone gives a green image.
        bool wanted[3] = {requested == 3, requested == 3, requested == 3};
        for (uint32_t b = 0; b < requested && requested != 3; ++b)
            if (region->bands[b] < 3)
                wanted[region->bands[b]] = true;
        const bool noise = requested == 3 && region->texture;
        for (uint32_t i = 0; i < region->outputWidth; ++i) {
            const uint32_t x = columns[i];
            const float luma = noise ? EcwTextureNoise(region->noise, y[x]) : y[x];
            const Rgb rgb = rgbOf(luma, cb[x], cr[x]);
            put(i, wanted[0] ? toByte(rgb.r) : 0, wanted[1] ? toByte(rgb.g) : 0, wanted[2] ? toByte(rgb.b) : 0);
        }
    } else if (format == EcwMultiBand) {
        // With fewer than three requested bands the remaining sources stay null and yield 0; bands
        // after the third are ignored.
        const float* sources[3] = {nullptr, nullptr, nullptr};
        for (uint32_t b = 0; b < 3 && b < requested; ++b)
            sources[b] = region->lines[region->bands[b]].get();
        auto sample = [&](int b, uint32_t x) -> uint8_t { return sources[b] ? toByte(sources[b][x]) : 0; };
        for (uint32_t i = 0; i < region->outputWidth; ++i)
            put(i, sample(0, columns[i]), sample(1, columns[i]), sample(2, columns[i]));
    } else {
        const float* source = region->lines[0].get();
        for (uint32_t i = 0; i < region->outputWidth; ++i) {
            float value = source[columns[i]];
            if (region->texture)
                value = EcwTextureNoise(region->noise, value);
            const uint8_t v = toByte(value);
            put(i, v, v, v);
        }
    }
    advance(*region);
    return 0;
}
