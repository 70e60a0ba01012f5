/*
 * Builds empty wavelet pyramids and turns stored ones back into images. Level 0 is the smallest
 * and the only one with sideband 0; reconstruct starts from that plane and repeatedly joins it
 * with the next three sidebands through synthesiseLevel. dequantised scales the stored integers by
 * bin size over rate before each step.
 */
#include "tests/codecs/wavelet/ecwwriter/EcwTestPyramid.h"

#include <stdexcept>

#include "tests/codecs/wavelet/ecwwriter/EcwTestWavelet.h"

namespace lumora_test::ecw {

// Returns levelCount + 1 sizes, smallest first, worked out downwards from the full image in the
// last entry.
std::vector<std::array<uint32_t, 2>> levelSizes(uint32_t width, uint32_t height, size_t levelCount) {
    std::vector<std::array<uint32_t, 2>> sizes(levelCount + 1);
    sizes[levelCount] = {width, height};
    for (size_t k = levelCount; k-- > 0;)
        sizes[k] = {lowerLevelSize(sizes[k + 1][0]), lowerLevelSize(sizes[k + 1][1])};
    return sizes;
}

EcwPyramid EcwPyramid::zeros(uint32_t width, uint32_t height, uint16_t bands, uint8_t levelCount) {
    EcwPyramid p;
    p.width = width;
    p.height = height;
    p.bands = bands;
    const auto sizes = levelSizes(width, height, levelCount);
    p.levels.resize(levelCount);
    for (size_t k = 0; k < levelCount; ++k) {
        auto& level = p.levels[k];
        level.width = sizes[k][0];
        level.height = sizes[k][1];
        level.binSizes.assign(bands, 1);
        level.sidebands.resize(bands);
        // Above level 0, sideband 0 is left empty.
        for (auto& band : level.sidebands)
            for (int s = k == 0 ? 0 : 1; s < 4; ++s)
                band[s].assign(size_t(level.width) * level.height, 0);
    }
    return p;
}

std::vector<float> EcwPyramid::dequantised(size_t level, uint16_t band, int sideband) const {
    const auto& lv = levels.at(level);
    const auto& values = lv.sidebands.at(band).at(sideband);
    const uint32_t bin = lv.binSizes.at(band);
    std::vector<float> out(values.size());
    if (rate == 1) {
        // The 64-bit product keeps the sign, which a 32-bit unsigned one would lose, and is
        // rounded only once. Otherwise bin 6 at rate 4 gives a step of 1.5, so -3 becomes -4.5.
        for (size_t i = 0; i < values.size(); ++i)
            out[i] = float(int64_t(bin) * values[i]);
    } else {
        const float step = float(bin) / float(rate);
        for (size_t i = 0; i < values.size(); ++i)
            out[i] = float(values[i]) * step;
    }
    return out;
}

// Level 0 returns the smallest image and levels.size() the full one; larger numbers throw.
std::vector<float> EcwPyramid::reconstruct(uint16_t band, size_t level) const {
    if (level > levels.size() || band >= bands)
        throw std::out_of_range("no such level or band");
    std::vector<float> image = dequantised(0, band, 0);
    for (size_t k = 0; k < level; ++k) {
        EcwSidebandPlanes s;
        s.width = levels[k].width;
        s.height = levels[k].height;
        s.planes[0] = std::move(image);
        for (int i = 1; i < 4; ++i)
            s.planes[i] = dequantised(k, band, i);
        // The last step takes its target size from the pyramid, since no further level record
        // holds it.
        const bool top = k + 1 == levels.size();
        image = synthesiseLevel(s, top ? width : levels[k + 1].width, top ? height : levels[k + 1].height);
    }
    return image;
}

} // namespace lumora_test::ecw
