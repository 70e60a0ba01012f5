// Writes the source picture of the conversion jobs of the comparison with
// the peer programs: a WIDTH x HEIGHT RGB picture that compresses like a
// photograph (bench/PhotoPicture.h), as a binary PPM file.
// Usage: bench_photo_setup OUT.ppm WIDTH HEIGHT

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/PhotoPicture.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.ppm WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const long width = std::strtol(argv[2], nullptr, 10), height = std::strtol(argv[3], nullptr, 10);
    if (width < 1 || height < 1 || width > 1000000 || height > 1000000) {
        std::fprintf(stderr, "%s: the sides must be 1 to 1000000 pixels\n", argv[0]);
        return 2;
    }
    try {
        photo_picture::writePhotoPpm(argv[1], uint32_t(width), uint32_t(height));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
