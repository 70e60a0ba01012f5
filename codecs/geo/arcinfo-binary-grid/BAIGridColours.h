#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDCOLOURS_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDCOLOURS_H

// The colours a grid may have beside it: a ".clr" colour map (lines of an
// index and three colour values), or the ESRI metadata "Metadata.xml" with a
// colour table in its overview text and attribute-domain texts. Both fill a
// palette of 256 RGB triples; entries they do not name stay black.

#include <map>
#include <string>
#include <vector>

struct BAIGridColours {
    static constexpr int PaletteEntries = 256;

    std::vector<unsigned char> palette = std::vector<unsigned char>(PaletteEntries * 3, 0);
    // How many entries the file set (an index named twice counts twice).
    int entriesRead = 0;
    // Metadata only: edomv text to edomvd text, the first of each key kept.
    std::map<std::string, std::string> attributeDomains;
};

// A colour map's text: lines of at least four blank-separated numbers,
// index, red, green and blue, each value taken by its low 8 bits; comment
// lines ('#'), shorter lines and indexes outside 0 to 255 are passed over.
// Only the first 1023 characters of a longer line count.
BAIGridColours parseBAIGridColourMap(const std::string& text);

// The part of a metadata text from its first "<eainfo>" to the first
// "</eainfo>".
BAIGridColours parseBAIGridMetadata(const std::string& text);

// The files themselves; a file that cannot be read gives no entries. The
// text read is bounded by the session's memory budget.
BAIGridColours readBAIGridColourMap(const std::string& path);
BAIGridColours readBAIGridMetadata(const std::string& path);

#endif
