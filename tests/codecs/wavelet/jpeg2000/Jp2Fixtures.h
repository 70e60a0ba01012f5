// JPEG 2000 fixtures made with OpenJPEG's command-line tools: planar raw
// samples (little-endian, 8 or 16 bits) written here and compressed by
// opj_compress, and the reference decodes of opj_decompress read back in
// the same form. Tests skip when the tools are absent.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"

namespace lumora_test::jp2 {

inline bool haveOpenJpegTools() { return haveTool("opj_compress") && haveTool("opj_decompress"); }

// Whether a tool's command succeeded; its output is not wanted.
inline bool succeeds(const std::string& command)
{
    int status = -1;
    commandText(command + " 2>&1", &status);
    return status == 0;
}

// Planar samples: component after component, rows top to bottom.
struct Planes {
    int width = 0, height = 0, components = 0, bits = 8;
    bool isSigned = false;
    std::vector<int32_t> samples;

    Planes() = default;
    // Zero samples of that shape.
    Planes(int w, int h, int c, int b, bool s)
        : width(w), height(h), components(c), bits(b), isSigned(s), samples(size_t(w) * h * c)
    {}

    int32_t at(int component, int x, int y) const
    {
        return samples[(size_t(component) * height + size_t(y)) * width + size_t(x)];
    }
    // The sample as the kit delivers it: offset when signed, scaled to 8 bits.
    int eightBit(int component, int x, int y) const
    {
        int64_t v = at(component, x, y) + (isSigned ? int64_t(1) << (bits - 1) : 0);
        if (bits > 8)
            return int(v >> (bits - 8));
        if (bits < 8)
            return int((v * 255 + ((1 << bits) - 1) / 2) / ((1 << bits) - 1));
        return int(v);
    }
};

// A picture with smooth shapes and some fine detail, so that lossy coding
// has something to lose and reductions something to average. The detail is
// a sawtooth of that fraction of the range: 0.08 is harsh (38 dB at ratio
// 10), 0.02 more like a photograph (48 dB).
inline Planes testPattern(int width, int height, int components, int bits = 8, bool isSigned = false,
                          double detailShare = 0.08)
{
    Planes p(width, height, components, bits, isSigned);
    const double range = double((int64_t(1) << bits) - 1);
    for (int c = 0; c < components; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double wave = 0.5 + 0.3 * std::sin(x * 0.05 * (c + 1)) * std::cos(y * 0.037 + c);
                const double ramp = double(x + 2 * y) / double(width + 2 * height);
                const double detail = ((x * 7 + y * 13 + c * 31) % 17) / 17.0 * detailShare;
                double v = std::round(range * (0.6 * wave + 0.32 * ramp + detail));
                v = std::fmax(0, std::fmin(range, v));
                const int64_t offset = isSigned ? int64_t(1) << (bits - 1) : 0;
                p.samples[(size_t(c) * height + y) * width + x] = int32_t(int64_t(v) - offset);
            }
    return p;
}

inline void saveRaw(const std::string& path, const Planes& p)
{
    Bytes bytes;
    for (int32_t v : p.samples) {
        bytes.push_back(uint8_t(v));
        if (p.bits > 8)
            bytes.push_back(uint8_t(uint32_t(v) >> 8));
    }
    writeBytes(path, bytes);
}

// Reads the planar little-endian output of opj_decompress (-o x.rawl).
inline Planes loadRaw(const std::string& path, int width, int height, int components, int bits, bool isSigned)
{
    Planes p(width, height, components, bits, isSigned);
    const Bytes bytes = readBytes(path);
    const size_t count = p.samples.size();
    const size_t size = bits > 8 ? 2 : 1;
    if (bytes.size() != count * size)
        return Planes();
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = bytes[i * size];
        if (size == 2)
            v |= uint32_t(bytes[i * size + 1]) << 8;
        if (isSigned && v >= (uint32_t(1) << (bits - 1)))
            p.samples[i] = int32_t(v) - (int32_t(1) << bits);
        else
            p.samples[i] = int32_t(v);
    }
    return p;
}

// Compresses the planes to target (.jp2 or .j2k) with more opj_compress
// options; true when the tool succeeded.
inline bool opjCompress(const Planes& p, const std::string& folder, const std::string& target,
                        const std::string& options = "")
{
    const std::string raw = folder + "/source.rawl";
    saveRaw(raw, p);
    const std::string format = std::to_string(p.width) + "," + std::to_string(p.height) + "," +
                               std::to_string(p.components) + "," + std::to_string(p.bits) + (p.isSigned ? ",s" : ",u");
    return succeeds("opj_compress -i " + raw + " -o " + target + " -F " + format + " " + options);
}

// opj_decompress's decode of the file at reduction r, with the reduced size
// given (ceil(size / 2^r) for an image at the grid's origin).
inline Planes opjDecompress(const std::string& file, const std::string& folder, int reduction, int width, int height,
                            int components, int bits, bool isSigned)
{
    const std::string raw = folder + "/decoded.rawl";
    std::remove(raw.c_str());
    if (!succeeds("opj_decompress -i " + file + " -o " + raw + " -r " + std::to_string(reduction)))
        return Planes();
    return loadRaw(raw, width, height, components, bits, isSigned);
}

inline int reducedSize(int size, int reduction) { return (size + (1 << reduction) - 1) >> reduction; }

// Peak signal-to-noise ratio of two 8-bit planes of the same size, in dB.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (squared == 0)
        return 1000;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squared);
}

} // namespace lumora_test::jp2
