/*
 * Turns a magnification into the nearest power-of-two level, refusing values without a usable one.
 */
#include "codecs/wavelet/mrsid/MrSIDMagnification.h"

#include <cmath>

namespace Sidkit {

bool mrsidLevelOfMagnification(double magnification, int& level)
{
    // The negated comparison also refuses NaN, for which magnification > 0 is false.
    if (!(magnification > 0) || !std::isfinite(magnification))
        return false;
    // Magnification 3 gives floor(-1.585 + 0.5) = -2.
    const double exact = std::floor(-std::log2(magnification) + 0.5);
    if (exact < -31 || exact > 1024)
        return false;
    level = int(exact);
    return true;
}

} // namespace Sidkit
