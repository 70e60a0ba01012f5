// Netpbm pictures, the common currency of the reference tools: binary PBM
// (P4), PGM (P5) and PPM (P6) of 8-bit samples, parsed from bytes or a file,
// and 8-bit RGB pictures written as PPM.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"

namespace lumora_test {

struct PnmImage {
    char kind = 0;      // '4', '5' or '6'; 0 when the bytes are no such picture
    int width = 0;
    int height = 0;
    int maximum = 0;    // 1 for P4
    int channels = 0;   // 1 for P4 and P5, 3 for P6
    Bytes samples;      // as stored: packed rows for P4 (1 black), one byte a sample otherwise

    explicit operator bool() const { return kind != 0; }
};

inline PnmImage parsePnm(const Bytes& data)
{
    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < data.size() && (std::isspace(data[at]) || data[at] == '#')) {
            if (data[at] == '#')
                while (at < data.size() && data[at] != '\n')
                    ++at;
            else
                ++at;
        }
        while (at < data.size() && !std::isspace(data[at]))
            t += static_cast<char>(data[at++]);
        return t;
    };
    PnmImage image;
    const std::string magic = token();
    if (magic != "P4" && magic != "P5" && magic != "P6")
        return PnmImage();
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    image.maximum = magic == "P4" ? 1 : std::atoi(token().c_str());
    ++at;   // the one white-space character before the raster
    if (image.width <= 0 || image.height <= 0 || image.maximum <= 0 || image.maximum > 255)
        return PnmImage();
    image.channels = magic == "P6" ? 3 : 1;
    const size_t size = magic == "P4" ? (static_cast<size_t>(image.width) + 7) / 8 * image.height
                                      : static_cast<size_t>(image.width) * image.height * image.channels;
    if (data.size() < at + size)
        return PnmImage();
    image.samples.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + size));
    image.kind = magic[1];
    return image;
}

inline PnmImage readPnm(const std::string& path) { return parsePnm(readBytes(path)); }

// An image as 8-bit RGB triples, top row first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    Bytes pixels;
};

// The picture with every sample scaled to 0 .. 255; P4 black is 0.
inline RgbPicture rgbOf(const PnmImage& image)
{
    RgbPicture out;
    if (!image)
        return out;
    out.width = image.width;
    out.height = image.height;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    out.pixels.assign(count * 3, 0);
    auto scaled = [&](int v) { return static_cast<unsigned char>((v * 255 + image.maximum / 2) / image.maximum); };
    if (image.kind == '4') {
        const size_t rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
        for (int r = 0; r < image.height; ++r)
            for (int c = 0; c < image.width; ++c) {
                const bool black = image.samples[r * rowBytes + c / 8] & (0x80 >> (c % 8));
                std::fill_n(out.pixels.begin() + 3 * (static_cast<size_t>(r) * image.width + c), 3, black ? 0 : 255);
            }
    } else {
        for (size_t i = 0; i < count * 3; ++i)
            out.pixels[i] = scaled(image.samples[image.channels == 3 ? i : i / 3]);
    }
    return out;
}

// A P6 file of the picture.
inline Bytes ppmBytes(const RgbPicture& picture)
{
    const std::string header =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    return bytes;
}

} // namespace lumora_test
