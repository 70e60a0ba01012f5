#ifndef CODECS_PICTURE_HDR_HDRHEADER_H
#define CODECS_PICTURE_HDR_HDRHEADER_H

// The text header of a Radiance RGBE file and the decoding of its
// run-length encoded scanlines into floating-point RGB.

#include <cstdint>
#include <vector>

#include "imbra/core/FileSpecifier.h"

class FormatStreamIo;

class HDRHeader {
public:
    // Orientation index of the resolution line; only TopDownLeftRight is decodable.
    enum Orientation { TopDownLeftRight = 0 };

    HDRHeader() = default;

    // Reads the header of the file. True only for an RGBE header whose
    // resolution line is "-Y height +X width"; width, height and orientation
    // keep what was found even when the answer is false.
    bool parse(const Imbra::FileSpecifier& file);

    // Decodes every scanline into 3 floats a pixel, row by row. False, with
    // the output emptied, for a header that did not parse, an image larger
    // than the file or the memory budget can hold, or a scanline that cannot
    // be read.
    bool readPixels(std::vector<float>& rgb) const;

    int width() const { return width_; }
    int height() const { return height_; }
    int orientation() const { return orientation_; }
    long pixelAspect() const { return pixelAspect_; }
    int64_t dataOffset() const { return dataOffset_; }
    const Imbra::FileSpecifier& fileSpecifier() const { return file_; }
    bool isDecodable() const { return decodable_; }

    // One scanline of width RGBE pixels (4 bytes each) into rgbe.
    static bool readRadianceScanline(FormatStreamIo& stream, int width, unsigned char* rgbe);
    // Flat pixels with old-style run markers, from pixel `start` to the end.
    static bool readOldRadianceScanline(FormatStreamIo& stream, int width, int start, unsigned char* rgbe);
    // Width RGBE pixels into 3 floats each.
    static void rgbeToFloat(const unsigned char* rgbe, int width, float* rgb);

private:
    bool parseStream(FormatStreamIo& stream);

    Imbra::FileSpecifier file_;
    int width_ = 0;
    int height_ = 0;
    int orientation_ = -1;
    long pixelAspect_ = 1;
    int64_t dataOffset_ = 0;
    bool decodable_ = false;
};

#endif
