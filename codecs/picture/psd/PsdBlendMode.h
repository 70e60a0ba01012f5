#ifndef CODECS_PICTURE_PSD_PSDBLENDMODE_H
#define CODECS_PICTURE_PSD_PSDBLENDMODE_H

// The blend modes of PSD layers: their four-character keys, held as 32-bit
// numbers whose big-endian bytes are the characters, the numbers the model
// gives them, and the colour arithmetic of each mode.

#include <cstdint>

class PsdBlendMode {
public:
    enum Id {
        Normal = 0, Multiply, Darken, Difference, Exclusion, HardLight, ColorDodge, Lighten, Screen, ColorBurn,
        Overlay, Hue, Saturation, Luminosity, Color, Dissolve, SoftLight, LinearDodge, VividLight, LinearBurn,
        LinearLight, PinLight, HardMix, Unknown
    };

    // The key "abcd" as the number 0x61626364.
    static constexpr uint32_t key(const char (&text)[5])
    {
        return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8
               | uint32_t(uint8_t(text[3]));
    }

    // Unknown keys give Unknown (23).
    static int keyToId(uint32_t key);
    // Unknown ids give the key of Normal, "norm".
    static uint32_t idToKey(int id);

    // The result of painting source over destination in the mode, per
    // channel of 8-bit red, green and blue, before opacity is applied.
    // Modes without arithmetic of their own (Normal, Dissolve and those
    // from SoftLight on) give the source.
    static void blend(int id, const unsigned char source[3], const unsigned char destination[3],
                      unsigned char result[3]);
};

// Hue, saturation and lightness in 0 to 1 from 8-bit red, green and blue;
// grey gives hue and saturation 0.
void rgbToHsl(unsigned char red, unsigned char green, unsigned char blue, double& hue, double& saturation,
              double& lightness);
// Back to 8-bit components, each rounded as x * 255 + 0.5, truncated.
void hslToRgb(double hue, double saturation, double lightness, unsigned char& red, unsigned char& green,
              unsigned char& blue);

#endif
