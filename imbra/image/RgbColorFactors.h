#ifndef IMBRA_IMAGE_RGBCOLORFACTORS_H
#define IMBRA_IMAGE_RGBCOLORFACTORS_H

namespace Imbra {

// The weights of red, green and blue in the library's luminance. Sums are
// formed in double precision; integer results add 0.5 and truncate.
struct RgbColorFactors {
    static constexpr double kLuminanceRedFactor = 0.299;
    static constexpr double kLuminanceGreenFactor = 0.587;
    static constexpr double kLuminanceBlueFactor = 0.114;

    static double luminance(double red, double green, double blue)
    {
        return kLuminanceRedFactor * red + kLuminanceGreenFactor * green + kLuminanceBlueFactor * blue;
    }

    // Integer gray of integer channels: the weighted sum plus 0.5, truncated.
    static int integerLuminance(int red, int green, int blue)
    {
        return static_cast<int>(luminance(red, green, blue) + 0.5);
    }
};

} // namespace Imbra

#endif
