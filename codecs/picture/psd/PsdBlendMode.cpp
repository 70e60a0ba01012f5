/*
 * Maps blend mode keys to ids and back, and blends one RGB pixel over another. Most formulas work
 * on each channel alone in integers from 0 to 255; hue, saturation, luminosity and colour modes
 * convert both pixels to HSL, exchange components and convert back.
 */
#include "codecs/picture/psd/PsdBlendMode.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The position of a key is its id, so the order must stay in step with the ids in the header.
constexpr uint32_t kKeys[] = {
    PsdBlendMode::key("norm"), PsdBlendMode::key("mul "), PsdBlendMode::key("dark"), PsdBlendMode::key("diff"),
    PsdBlendMode::key("smud"), PsdBlendMode::key("hLit"), PsdBlendMode::key("div "), PsdBlendMode::key("lite"),
    PsdBlendMode::key("scrn"), PsdBlendMode::key("idiv"), PsdBlendMode::key("over"), PsdBlendMode::key("hue "),
    PsdBlendMode::key("sat "), PsdBlendMode::key("lum "), PsdBlendMode::key("colr"), PsdBlendMode::key("diss"),
    PsdBlendMode::key("sLit"), PsdBlendMode::key("lddg"), PsdBlendMode::key("vLit"), PsdBlendMode::key("lbrn"),
    PsdBlendMode::key("lLit"), PsdBlendMode::key("pLit"), PsdBlendMode::key("hMix"),
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

unsigned char clamp(int value) { return static_cast<unsigned char>(std::min(255, std::max(0, value))); }

// Both channels' product, scaled back to 0 to 255.
int product(int a, int b) { return a * b / 255; }

int hardLight(int top, int bottom)
{
    // Dark tops multiply, light ones screen. Top 64 on bottom 200 gives 2 * 50 = 100; top 200 on
    // 100 gives 255 - 2 * 33 = 189.
    return top < 128 ? 2 * product(top, bottom) : 255 - 2 * product(255 - top, 255 - bottom);
}

int channel(int id, int s, int d)
{
    switch (id) {
    case PsdBlendMode::Multiply: return product(s, d);
    case PsdBlendMode::Darken: return std::min(s, d);
    case PsdBlendMode::Difference: return std::abs(s - d);
    case PsdBlendMode::Exclusion: return s + d - 2 * product(s, d);
    case PsdBlendMode::HardLight: return hardLight(s, d);
    // A source of 255 would divide by zero. Otherwise 128 on 100 gives 25500 / 127 = 200.
    case PsdBlendMode::ColorDodge: return s == 255 ? 255 : std::min(255, d * 255 / (255 - s));
    case PsdBlendMode::Lighten: return std::max(s, d);
    case PsdBlendMode::Screen: return 255 - product(255 - s, 255 - d);
    // A source of 0 is handled first, again to avoid dividing by zero; 128 on 200 gives 255 - 109
    // = 146.
    case PsdBlendMode::ColorBurn: return s == 0 ? 0 : std::max(0, 255 - (255 - d) * 255 / s);
    // Overlay is hard light with the roles exchanged: the destination chooses between multiply and
    // screen.
    case PsdBlendMode::Overlay: return hardLight(d, s);
    // A mode without a case gives the source channel unchanged.
    default: return s;
    }
}

struct Hsl {
    double h, s, l;
};

Hsl hslOf(const unsigned char rgb[3])
{
    Hsl v;
    rgbToHsl(rgb[0], rgb[1], rgb[2], v.h, v.s, v.l);
    return v;
}

// Gives one channel from its position t on the colour circle, measured in turns: rising from p to
// q, staying at q, falling back, then staying at p. With p 0.25 and q 0.75, t = 1/12 gives 0.5.
double hueToChannel(double p, double q, double t)
{
    // Red and blue are asked for a third of a turn away from the hue, so t can leave 0 to 1 by
    // less than one turn.
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

unsigned char toByte(double x) { return clamp(static_cast<int>(x * 255 + 0.5)); }

} // namespace

int PsdBlendMode::keyToId(uint32_t key)
{
    for (int id = 0; id < kKeyCount; ++id)
        if (kKeys[id] == key)
            return id;
    return Unknown;
}

// An id outside the table gives the key of Normal.
uint32_t PsdBlendMode::idToKey(int id) { return id >= 0 && id < kKeyCount ? kKeys[id] : kKeys[Normal]; }

void PsdBlendMode::blend(int id, const unsigned char source[3], const unsigned char destination[3],
                         unsigned char result[3])
{
    // Relies on the four HSL modes having consecutive ids from Hue to Color.
    if (id >= Hue && id <= Color) {
        const Hsl s = hslOf(source), d = hslOf(destination);
        Hsl out = d;
        if (id == Hue)
            out.h = s.h;
        else if (id == Saturation)
            out.s = s.s;
        else if (id == Luminosity)
            out.l = s.l;
        else
            out = {s.h, s.s, d.l};
        // Both pixels were converted beforehand, and the loop below reads a channel before writing
        // it, so result may be the same array as source or destination.
        hslToRgb(out.h, out.s, out.l, result[0], result[1], result[2]);
        return;
    }
    for (int c = 0; c < 3; ++c)
        result[c] = clamp(channel(id, source[c], destination[c]));
}

void rgbToHsl(unsigned char red, unsigned char green, unsigned char blue, double& hue, double& saturation,
              double& lightness)
{
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    lightness = (high + low) / 2;
    // Greys have no hue and would divide by a zero spread, so hue and saturation are set to 0.
    if (high == low) {
        hue = 0;
        saturation = 0;
        return;
    }
    const double spread = high - low;
    saturation = lightness <= 0.5 ? spread / (high + low) : spread / (2 - high - low);
    if (r == high)
        hue = (g - b) / spread;
    else if (g == high)
        hue = 2 + (b - r) / spread;
    else
        hue = 4 + (r - g) / spread;
    hue /= 6;
    // Reds that lean to blue come out negative: 255, 0, 128 gives about -0.084, which becomes
    // 0.916.
    if (hue < 0)
        hue += 1;
}

void hslToRgb(double hue, double saturation, double lightness, unsigned char& red, unsigned char& green,
              unsigned char& blue)
{
    if (saturation == 0) {
        red = green = blue = toByte(lightness);
        return;
    }
    // q is the highest channel and p the lowest, with lightness midway. Lightness 0.5 and
    // saturation 1 give q = 1 and p = 0, so hue 0 yields 255, 0, 0.
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    red = toByte(hueToChannel(p, q, hue + 1.0 / 3));
    green = toByte(hueToChannel(p, q, hue));
    blue = toByte(hueToChannel(p, q, hue - 1.0 / 3));
}
