#ifndef CODECS_PICTURE_PNG_PNGLIBRARYCALLS_H
#define CODECS_PICTURE_PNG_PNGLIBRARYCALLS_H

// The libpng calls of the reader and the writer, each behind its own recovery point: a
// libpng error returns to that point and the call answers false, so that no
// C++ exception ever crosses libpng's frames. Warnings are ignored.

#include <png.h>

struct PngChunkPlan;

namespace Imbra {
class DataStreamInterface;
}

// Where the writer's bytes go; failed is set when the stream refuses some.
struct PngWriteTarget {
    Imbra::DataStreamInterface* stream = nullptr;
    bool failed = false;
};

// libpng's read structures with their one owner: made together, whose
// errors return to the recovery points of these calls, and destroyed
// together. png is null when libpng cannot make them, info when it cannot
// make the info structure.
struct PngReadStructures {
    PngReadStructures();
    ~PngReadStructures();
    PngReadStructures(const PngReadStructures&) = delete;
    PngReadStructures& operator=(const PngReadStructures&) = delete;
    bool made() const { return png && info; }
    // New structures in place of these, for another decode from the start.
    void renew();

    png_structp png = nullptr;
    png_infop info = nullptr;

private:
    void make();
    void destroy();
};

// libpng reads its data from the stream, which must stay alive; a stream
// that ends early is a libpng error.
void setPngStreamReader(png_structp png, Imbra::DataStreamInterface* stream);

bool readPngInfo(png_structp png, png_infop info);

// The transformations that deliver rows of the data model type (1 RGB,
// 2 palette, 3 grey, 4 bitonal).
bool setPngTransformations(png_structp png, png_infop info, int dataModelType);

bool readPngRow(png_structp png, png_bytep row);

// Decodes every pass of an interlaced image into the rows.
bool readPngImage(png_structp png, png_bytepp rows, png_uint_32 height);

// libpng's write structures like the read structures; chunks that libpng
// refuses are left out with a warning.
struct PngWriteStructures {
    PngWriteStructures();
    ~PngWriteStructures();
    PngWriteStructures(const PngWriteStructures&) = delete;
    PngWriteStructures& operator=(const PngWriteStructures&) = delete;
    bool made() const { return png && info; }
    // New structures in place of these, for another decode from the start.
    void renew();

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// A refused write is a libpng error, and the target records it.
void setPngStreamWriter(png_structp png, PngWriteTarget* target);

// The header and every chunk of the plan, then the transformations for rows
// as the library holds them; passes is 1, or 7 for an interlaced image.
bool writePngHeader(png_structp png, png_infop info, const PngChunkPlan& plan, int& passes);

bool writePngRow(png_structp png, png_bytep row);

// Every pass of an interlaced image from the whole image's rows.
bool writePngImage(png_structp png, png_bytepp rows);

bool writePngEnd(png_structp png, png_infop info);

#endif
