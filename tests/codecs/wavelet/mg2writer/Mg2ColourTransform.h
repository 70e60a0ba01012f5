#pragma once
// The colour representation of MG2 files. Gray images have one plane, the
// sample values themselves. RGB images have three planes P0 .. P2 from which
// a decoder takes R = P0 + 0.9452161 P1 + 0.6327161 P2, G = P0 - 0.2893519 P1
// - 0.6018519 P2, B = P0 - 1.0995370 P1 + 1.7129630 P2; the writer applies
// the inverse matrix. CMYK images have those three planes for
// R = max - (C + K) / 2 (likewise G from M, B from Y) and a fourth plane
// min(C, M, Y), which the decoder's under-colour step turns back into C, M, Y
// and K; max is the largest sample of the output type (255 or 65535), so a
// CMYK file is written for one output depth.
//
// toSamples is the decoder's conversion as the format defines it, for tests
// that hold decoded samples against reconstructed planes: each result plus
// 0.5, clamped to [0, max] and truncated for integer types. Float output also
// gets the 0.5 added (and is clamped at 0), so a float source value v comes
// back as v + 0.5.

#include "Mg2Grid.h"

#include <cstdint>
#include <vector>

namespace mg2writer {

enum class ColourModel { Gray, RGB, CMYK };
enum class SampleType { U8, U16, F32 };

int bandCount(ColourModel model);
// 255, 65535, or the largest float for F32.
double sampleMaximum(SampleType type);

// Interleaved samples of a width x height image.
struct SourceImage {
    std::uint32_t width = 0, height = 0;
    ColourModel model = ColourModel::Gray;
    SampleType type = SampleType::U8;
    std::vector<double> samples; // width x height x bands, interleaved

    static SourceImage fromU8(std::uint32_t w, std::uint32_t h, ColourModel m, const std::vector<std::uint8_t>& s);
    static SourceImage fromU16(std::uint32_t w, std::uint32_t h, ColourModel m, const std::vector<std::uint16_t>& s);
    static SourceImage fromFloat(std::uint32_t w, std::uint32_t h, ColourModel m, const std::vector<float>& s);
    double sample(std::uint32_t x, std::uint32_t y, int band) const
    {
        return samples[(std::size_t(y) * width + x) * std::size_t(bandCount(model)) + std::size_t(band)];
    }
};

// The file's planes of a source (std::invalid_argument for float CMYK, which
// the format cannot decode).
std::vector<Plane> toPlanes(const SourceImage& source);

// Decoded samples of planes (one value per output channel, interleaved), as
// a decoder converts them for a buffer of the given type.
std::vector<double> toSamples(const std::vector<Plane>& planes, ColourModel model, SampleType type);

// The same conversion without the rounding offset, clamping and truncation:
// the exact sample values planes stand for (CMYK: before the clamps too).
std::vector<double> toExactSamples(const std::vector<Plane>& planes, ColourModel model, SampleType type);

// How far each output channel can move when every plane value moves by at
// most its bound (bounds per plane and pixel); interleaved like the samples.
std::vector<double> sampleBounds(const std::vector<Plane>& planeBounds, ColourModel model);

} // namespace mg2writer
