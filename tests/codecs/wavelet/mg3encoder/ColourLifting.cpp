/*
 * Maps three band values to a lifted triple and back without loss, and picks the direction from
 * the colour code. Each lifting step adds a rounded term computed from values the other direction
 * can recover first, so subtracting the same terms in reverse order undoes it exactly in spite of
 * the rounding. Work is done in 64 bits and narrowed at the end.
 */
#include "ColourLifting.h"

#include <stdexcept>

namespace mg3encoder {

// floor((x + 8192) / 16384) of an exact product.
static std::int64_t roundQ14(std::int64_t x)
{
    // The shift floors negative values too, so halves go upwards: 8192 gives 1 and -8192 gives 0.
    // Both directions need this same rounding to cancel.
    return (x + 8192) >> 14;
}

static std::int32_t narrow(std::int64_t v)
{
    // A wrapped value could not be inverted, so a result outside 32 bits throws.
    if (v < INT32_MIN || v > INT32_MAX)
        throw std::overflow_error("colour lifting leaves 32 bits");
    return static_cast<std::int32_t>(v);
}

ColourTriple forwardColourLifting(const ColourTriple& c)
{
    const std::int64_t c0 = c.c0, c1 = c.c1, c2 = c.c2;
    const std::int64_t d0 = c0 - c1;
    const std::int64_t d2 = c2 - c1;
    // For {255, 0, 0}: d0 = 255, d2 = 0, t = 255 and u = -179, which gives o0 = 76, o1 = 301 and
    // o2 = 106.
    const std::int64_t t = d0 + roundQ14(-22640 * d2);
    const std::int64_t u = c1 + roundQ14(24279 * d2 - 11469 * d0);
    const std::int64_t o0 = t + u;
    const std::int64_t o1 = d2 + roundQ14(19309 * t);
    const std::int64_t o2 = u + roundQ14(19637 * o1) - o0;
    return {narrow(o0), narrow(o1), narrow(o2)};
}

ColourTriple inverseColourLifting(const ColourTriple& c)
{
    if (c.c0 == 0 && c.c1 == 0 && c.c2 == 0)
        return c;
    const std::int64_t o0 = c.c0, o1 = c.c1, o2 = c.c2;
    // The order is forced: u needs only stored values, d2 needs u, d0 needs d2, and c1 needs both
    // differences. From {76, 301, 106} it finds u = 182 - 361 = -179, d2 = 0, d0 = 255 and c1 = 0.
    const std::int64_t u = o2 + o0 - roundQ14(19637 * o1);
    const std::int64_t d2 = o1 - roundQ14(19309 * (o0 - u));
    const std::int64_t d0 = o0 - u - roundQ14(-22640 * d2);
    const std::int64_t c1 = u - roundQ14(24279 * d2 - 11469 * d0);
    return {narrow(d0 + c1), narrow(c1), narrow(d2 + c1)};
}

bool isColourCode(std::uint8_t code)
{
    return code == 1 || code == 4 || code == 7 || code == 10 || code == 13;
}

ColourTriple colourEncode(std::uint8_t code, const ColourTriple& c)
{
    switch (code) {
    case 1: return c;
    case 10:
    case 13: return forwardColourLifting(c);
    case 4:
    case 7: return inverseColourLifting(c);
    default: throw std::invalid_argument("no colour lifting for this code");
    }
}

ColourTriple colourDecode(std::uint8_t code, const ColourTriple& c)
{
    switch (code) {
    case 1: return c;
    case 10:
    case 13: return inverseColourLifting(c);
    case 4:
    case 7: return forwardColourLifting(c);
    default: throw std::invalid_argument("no colour lifting for this code");
    }
}

} // namespace mg3encoder
