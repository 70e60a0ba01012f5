/*
 * Turns colour map or metadata text into a palette, a count of the entries set and attribute
 * texts. The read functions load a file whole through wholeText and pass it to the matching
 * parser, so an unreadable file arrives as empty text and sets nothing. Both parsers test an index
 * with isIndex before setEntry writes the colour. Colour map values are integers stored as they
 * come, while metadata values are fractions scaled by colourLevel.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridColours.h"

#include <algorithm>

#include "codecs/geo/GeoText.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/core/Xml.h"

using namespace Imbra;

namespace {

constexpr size_t kColourMapLineCharacters = 1023;
// The blue value of a metadata colour entry: the rest of its token is the next entry's index.
constexpr size_t kMetadataValueCharacters = 11;

// The cast turns a negative index into a very large one, so one comparison rejects both ends of
// the range.
bool isIndex(int index) { return static_cast<unsigned>(index) < BAIGridColours::PaletteEntries; }

void setEntry(BAIGridColours& colours, int index, int red, int green, int blue)
{
    // The index is not checked here; callers must have passed it through isIndex, or the write
    // leaves the palette.
    unsigned char* entry = colours.palette.data() + index * 3;
    entry[0] = static_cast<unsigned char>(red);
    entry[1] = static_cast<unsigned char>(green);
    entry[2] = static_cast<unsigned char>(blue);
    ++colours.entriesRead;
}

void parseColourMapLine(const std::string& line, BAIGridColours& colours)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        if (at > start)
            tokens.push_back(line.substr(start, at - start));
    }
    // Tokens are stored only when they have characters, so once four are known to exist the first
    // character of the first one can be read.
    if (tokens.size() < 4 || tokens[0][0] == '#')
        return;
    const int index = GeoText::decimalInteger(tokens[0]);
    if (!isIndex(index))
        return;
    setEntry(colours, index, GeoText::decimalInteger(tokens[1]), GeoText::decimalInteger(tokens[2]),
             GeoText::decimalInteger(tokens[3]));
}

// A colour value of 0 to 1 as 0 to 255, truncated.
int colourLevel(const std::string& text)
{
    // For example, 0.5 gives 127.5 and so 127. The limits are applied before the cast, and a value
    // that is not a number fails both comparisons and gives 0.
    const double level = GeoText::realNumber(text) * 255;
    return level >= 255 ? 255 : level > 0 ? static_cast<int>(level) : 0;
}

void parseColourTable(const std::string& overview, BAIGridColours& colours)
{
    // The table has to begin with index 0, so any words before the first '0' in the text are
    // skipped.
    const size_t start = overview.find('0');
    if (start == std::string::npos)
        return;
    std::vector<std::string> tokens;
    size_t at = start;
    while (at <= overview.size()) {
        const size_t blank = std::min(overview.find(' ', at), overview.size());
        if (blank > at)
            tokens.push_back(overview.substr(at, blank - at));
        at = blank + 1;
    }
    // One leading index and three values per entry make 3n + 1 tokens: two entries give seven, as
    // the second index is joined to the first blue value.
    const size_t count = tokens.size();
    if (count < 4 || count % 3 != 1 || GeoText::decimalInteger(tokens[0]) != 0)
        return;
    int index = 0;
    for (size_t entry = 0, v = 2; entry < count / 3; ++entry, v += 3) {
        // With v on the green token, red is before it and blue after it. A blue token
        // "0.1234567891" splits into the value 0.123456789 and the next index 1.
        const std::string& blue = tokens[v + 1];
        setEntry(colours, index, colourLevel(tokens[v - 1]), colourLevel(tokens[v]),
                 colourLevel(blue.substr(0, kMetadataValueCharacters)));
        if (blue.size() <= kMetadataValueCharacters)
            return; // no next index: the table ends here
        index = GeoText::decimalInteger(blue.substr(kMetadataValueCharacters));
        if (!isIndex(index))
            return;
    }
}

void readAttributeDomains(const XmlNode* root, BAIGridColours& colours)
{
    const XmlNode* domains = xmlGetPath(root, {{"detailed", 0}, {"attr", 2}, {"attrdomv", 0}});
    for (const XmlNode* edom = xmlChild(domains, "edom"); edom; edom = xmlIndex(edom, 1)) {
        const XmlNode* value = xmlChild(edom, "edomv");
        const XmlNode* description = xmlChild(edom, "edomvd");
        // A missing child counts as empty text, and emplace leaves an existing key as it is.
        colours.attributeDomains.emplace(value ? value->text() : std::string(),
                                         description ? description->text() : std::string());
    }
}

std::string wholeText(const std::string& path)
{
    std::string text;
    const CompanionFileReader file(path);
    if (!file.isOpen() || !file.readWhole(codecMemoryLimitBytes(), text))
        return std::string();
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

BAIGridColours parseBAIGridColourMap(const std::string& text)
{
    BAIGridColours colours;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        parseColourMapLine(text.substr(at, std::min(end - at, kColourMapLineCharacters)), colours);
        at = end + 1;
    }
    return colours;
}

BAIGridColours parseBAIGridMetadata(const std::string& text)
{
    BAIGridColours colours;
    const size_t start = text.find("<eainfo>");
    // Without an opening tag the end is npos as well, so the one test below covers both tags.
    const size_t end = start == std::string::npos ? start : text.find("</eainfo>", start);
    if (end == std::string::npos)
        return colours;
    // The 9 is the length of "</eainfo>", which keeps the closing tag in the parsed part.
    const std::string part = text.substr(start, end + 9 - start);
    XmlDocument* root = xmlParseString(part.data(), static_cast<int>(part.size()));
    readAttributeDomains(root, colours);
    if (const XmlNode* overview = xmlChild(xmlChild(root, "overview"), "eaover"))
        parseColourTable(overview->text(), colours);
    // The tree is freed last because both lookups above read nodes that hang from it.
    xmlFree(root);
    return colours;
}

BAIGridColours readBAIGridColourMap(const std::string& path) { return parseBAIGridColourMap(wholeText(path)); }
BAIGridColours readBAIGridMetadata(const std::string& path) { return parseBAIGridMetadata(wholeText(path)); }
