#ifndef CODECS_PICTURE_PNG_PNGCHUNKPROPERTIES_H
#define CODECS_PICTURE_PNG_PNGCHUNKPROPERTIES_H

// Properties built from the chunks libpng has read into its info structure.
// Only libpng's query functions are called, none of which reports an error.

#include <png.h>

#include "imbra/codec/FormatCodecProperty.h"

// Appends every property the file's chunks give, in a fixed order:
// transparency, gamma, density, background, sRGB, scale, page offset, grey
// significant bits, interlacing, then the texts in file order.
void addPngChunkProperties(png_structp png, png_infop info, Imbra::FormatCodecPropertySetIterator& set);

// The property of a framework identifier (density, transparency,
// background); null for the others and when the file has none.
Imbra::FormatCodecPropertyInterface* newPngChunkProperty(png_structp png, png_infop info,
                                                         Imbra::FormatCodecPropertyInterface::PropertyIdentifier id);

// The property of a name: the names of density, background and
// transparency, and of the PNG property kinds; null when the file has none.
Imbra::FormatCodecPropertyInterface* newPngChunkProperty(png_structp png, png_infop info,
                                                         const Imbra::StringBuffer& name, int dataModelType);

#endif
