#ifndef CODECS_PICTURE_PNG_PNGCHUNKPLAN_H
#define CODECS_PICTURE_PNG_PNGCHUNKPLAN_H

// Everything the writer hands libpng before the image data, gathered first
// so that libpng is called from one place behind its recovery point and a
// libpng error never has C++ frames to skip.

#include <png.h>

#include <vector>

struct PngChunkPlan {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<png_color> palette;
    int compressionLevel = -1;   // -1 keeps libpng's default

    bool hasGamma = false;
    double gamma = 0;
    bool hasScale = false;
    int scaleUnit = 0;
    double scaleWidth = 0, scaleHeight = 0;
    bool hasOffset = false;
    png_int_32 offsetX = 0, offsetY = 0;
    int offsetUnit = 0;
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasSignificantBits = false;
    int graySignificantBits = 0;
    bool hasDensity = false;
    png_uint_32 densityX = 0, densityY = 0;
    int densityUnit = 0;
    bool hasTransparency = false;
    png_byte transparencyAlpha[256] = {};
    int transparencyCount = 0;   // palette entries with an alpha
    png_color_16 transparencyColor = {};
    bool hasBackground = false;
    png_color_16 background = {};
    // Keywords and texts point into the properties, which outlive the write.
    std::vector<png_text> texts;
};

#endif
