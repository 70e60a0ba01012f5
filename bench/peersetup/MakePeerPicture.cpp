// Writes a source picture of the comparison with the peer programs as a
// binary PPM file: by default a WIDTH x HEIGHT RGB landscape with texture
// (bench/AerialPicture.h); with "photo", a picture that compresses like a
// photograph (bench/PhotoPicture.h).
// Usage: bench_peer_setup OUT.ppm WIDTH HEIGHT [photo]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "bench/AerialPicture.h"
#include "bench/PhotoPicture.h"

int main(int argc, char** argv)
{
    const bool photo = argc == 5 && std::strcmp(argv[4], "photo") == 0;
    if (argc != 4 && !photo) {
        std::fprintf(stderr, "usage: %s OUT.ppm WIDTH HEIGHT [photo]\n", argv[0]);
        return 2;
    }
    const long width = std::strtol(argv[2], nullptr, 10), height = std::strtol(argv[3], nullptr, 10);
    if (width < 1 || height < 1 || width > 1000000 || height > 1000000) {
        std::fprintf(stderr, "%s: the sides must be 1 to 1000000 pixels\n", argv[0]);
        return 2;
    }
    try {
        if (photo)
            photo_picture::writePhotoPpm(argv[1], uint32_t(width), uint32_t(height));
        else
            writeAerialPpm(argv[1], uint32_t(width), uint32_t(height));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
