// Writes the elevation source of the comparison with the peer programs: a
// WIDTH x HEIGHT Arc/Info ASCII grid of rolling terrain with fine relief,
// heights in metres to the centimetre, as survey grids hold them. The grid
// lies on 10 m cells from (400000, 4500000), the lower-left corner.
// Usage: bench_terrain_setup OUT.asc WIDTH HEIGHT

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Hills and valleys at three scales, a slope, and a little roughness.
double terrain(uint32_t x, uint32_t y)
{
    const double hills = 180 * std::sin(x * 0.0021) * std::cos(y * 0.0017) + 60 * std::sin((x + 2 * y) * 0.0093) +
                         12 * std::cos((3 * x - y) * 0.041);
    const uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
    const double roughness = double(hash % 101) / 100.0 - 0.5;
    return 650 + hills + 0.01 * (x + y) + roughness;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.asc WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const long width = std::strtol(argv[2], nullptr, 10), height = std::strtol(argv[3], nullptr, 10);
    if (width < 1 || height < 1 || width > 100000 || height > 100000) {
        std::fprintf(stderr, "%s: the sides must be 1 to 100000 cells\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "ncols %ld\nnrows %ld\nxllcorner 400000\nyllcorner 4500000\ncellsize 10\nNODATA_value -9999\n",
                 width, height);
    std::vector<char> line(size_t(width) * 16 + 2);
    for (long y = 0; y < height; ++y) {
        size_t at = 0;
        for (long x = 0; x < width; ++x)
            at += size_t(std::snprintf(line.data() + at, line.size() - at, x + 1 < width ? "%.2f " : "%.2f\n",
                                       terrain(uint32_t(x), uint32_t(y))));
        std::fwrite(line.data(), 1, at, out);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
