// Makes the image the MG3 decoding benchmark reads: an RGB test picture
// written as an MG3 file by the test-side encoder (5/3 lifting, colour
// lifting, MQ-coded planes, lossless) and as a binary PPM of the same
// pixels, for the JPEG 2000 comparison. Usage:
//   bench_mg3_setup WORK_DIR [SIDE]     (SIDE defaults to 8192)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/codecs/wavelet/mg3encoder/Mg3Encoder.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: bench_mg3_setup WORK_DIR [SIDE]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const uint32_t side = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 8192;
    using namespace mg3encoder;
    SourceImage source = SourceImage::pattern(side, side, 3, SampleType::U8, 2024);

    std::ofstream ppm(dir + "/image.ppm", std::ios::binary);
    ppm << "P6\n" << side << " " << side << "\n255\n";
    std::string row(size_t(side) * 3, '\0');
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x)
            for (unsigned b = 0; b < 3; ++b)
                row[size_t(x) * 3 + b] = char(source.bands[b].at(x, y));
        ppm.write(row.data(), std::streamsize(row.size()));
    }
    if (!ppm.flush()) {
        std::cerr << "cannot write " << dir << "/image.ppm\n";
        return 1;
    }
    ppm.close();

    EncoderOptions options;
    options.levels = 6;
    options.subblockSize = 64;
    options.colourCode = 10;
    options.order = SubblockOrder::Pipe;
    options.layout = PlaneLayout::DataFirst;
    options.keepBands = false;
    options.keepPlaneMap = false;
    const EncodedImage encoded = Mg3Encoder(options).encode(std::move(source));
    std::ofstream mg3(dir + "/image.mg3", std::ios::binary);
    mg3.write(reinterpret_cast<const char*>(encoded.file.data()), std::streamsize(encoded.file.size()));
    if (!mg3.flush()) {
        std::cerr << "cannot write " << dir << "/image.mg3\n";
        return 1;
    }
    std::cout << dir << "/image.mg3: " << encoded.file.size() << " bytes\n";
    return 0;
}
