/*
 * Turns a GeoSPOT text header and its side files into the figures a decoder needs, and decides
 * whether the image can be decoded. parse() loads the text, readHeader() fills the fields and
 * calls the side-file readers, and only then are the figures checked against each other and the
 * image file's size. Order matters: defaults are in place before an optional key is looked up,
 * since a failed lookup leaves its output alone, and later steps use the rows, bands, bits and
 * layout read earlier. A world file counts only when the header has no geo-reference, and a
 * projection file only fills gaps.
 */
#include "codecs/geo/geospot/SpotHeader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/geospot/SpotKeyLookup.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/CompanionText.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/WorldFile.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

// Room for a word value; no word the files are read for is longer.
constexpr int kWordRoom = 64;
// Longer layout words are cut to this length; the buffer adds one for the terminator.
constexpr int kLayoutCharacters = 9;
// Room for one line of a colour table; the rest of a longer line is passed over.
constexpr int kColourLineRoom = 256;

struct WordCode {
    const char* word;
    int code;
};

// The code of the word in the table, without regard to letter case; 0 when
// it is not there.
template <std::size_t N>
int codeOfWord(const char* word, const WordCode (&table)[N])
{
    for (const WordCode& entry : table)
        if (sameSpotWord(word, entry.word))
            return entry.code;
    // 0 is also OtherProjection, OtherDatum and UnknownUnit, so an unlisted word looks the same as
    // a missing key and leaves the projection file free to supply the value.
    return 0;
}

const WordCode kProjections[] = {
    {"Geographic", SpotHeader::Geographic},
    {"UTM", SpotHeader::Utm},
    {"SPCS", SpotHeader::StatePlane},
    {"ALBERS", SpotHeader::Albers},
    {"OBLIQUE_MERCATOR", SpotHeader::ObliqueMercator},
    {"LAMBERT_AZIMUTHAL", SpotHeader::LambertAzimuthal},
};

// Two of the names hold blanks; a value is one word, so they never match.
const WordCode kDatums[] = {
    {"NAD83", SpotHeader::Nad83},
    {"NAD27", SpotHeader::Nad27},
    {"WGS72", SpotHeader::Wgs72},
    {"WGS84", SpotHeader::Wgs84},
    {"Old Hawaii Datum", SpotHeader::OldHawaii},
    {"Puerto Rico Datum", SpotHeader::PuertoRico},
};

const WordCode kMapUnits[] = {
    {"inches", SpotHeader::Inches},
    {"feet", SpotHeader::Feet},
    {"meters", SpotHeader::Meters},
    {"dd", SpotHeader::DecimalDegrees},
};

// A header figure computed from others; -1, which no check accepts, when it
// leaves the int range.
int figureOrInvalid(int64_t value) { return value < INT_MIN || value > INT_MAX ? -1 : static_cast<int>(value); }

// The whole of a side file as a terminated text; false when it is missing,
// empty, unreadable or too large.
bool readSideText(const std::string& path, std::string& text)
{
    return CompanionFileReader(path).readWhole(SpotHeader::kMaximumTextBytes, text);
}

// The header as a terminated text, read through the library's stream.
bool readHeaderText(const FileSpecifier& headerFile, std::string& text)
{
    std::unique_ptr<FormatStreamIo> stream = openFileToRead(headerFile);
    if (!stream)
        return false;
    const int64_t size = stream->seek(0, SeekableDataStreamInterface::FromEnd);
    if (size < 0 || size > SpotHeader::kMaximumTextBytes)
        return false;
    // The extra byte keeps a terminator behind the text, which the key lookup relies on to stop.
    text.assign(static_cast<std::size_t>(size) + 1, '\0');
    const int want = static_cast<int>(size);
    // An empty file counts as read; readHeader() then turns it down because NCOLS is missing.
    return want == 0 || readFullyAt(*stream, 0, &text[0], want) == want;
}

std::string utf8Path(const FileSpecifier& file) { return utf8Text(file.path()); }

} // namespace

// The zero codes mean "not given yet", which readProjectionFile() tests before it fills a field.
// The status starts as NotThisFormat, so a header that was never parsed does not pass for
// decodable.
SpotHeader::SpotHeader()
    : status_(ImageFormatCodec::NotThisFormat), columns_(0), rows_(0), bits_(0), bands_(0), lowerLeftX_(0),
      lowerLeftY_(0), pixelWidth_(0), pixelHeight_(0), rotation_(0), mapUnit_(UnknownUnit), bandRowBytes_(0),
      totalRowBytes_(0), skipBytes_(0), recordSkipBytes_(0), bandGapBytes_(0), sampleCode_(OtherSample), bandOrder_(0),
      paletteEntries_(0), lookupTableEntries_(0), colourTable_{}, projectionCode_(OtherProjection),
      datumCode_(OtherDatum), hasZone_(false), zone_(0)
{}

// Any text other than "bip" or "bsq", including an unknown word, selects band-interleaved by line.
// readHeader() must store the layout text before it calls this.
SpotHeader::Layout SpotHeader::layout() const
{
    if (sameSpotWord(layoutText_.c_str(), "bip"))
        return BandInterleavedByPixel;
    if (sameSpotWord(layoutText_.c_str(), "bsq"))
        return BandSequential;
    return BandInterleavedByLine;
}

// With the 0 given for OtherSample the row checks in figuresAgree() would pass trivially, which is
// why parse() tests the sample code on its own first.
int SpotHeader::bytesPerSample() const
{
    switch (sampleCode_) {
    case Unsigned8: return 1;
    case Unsigned16:
    case Signed16: return 2;
    case Unsigned32:
    case Signed32:
    case Float32: return 4;
    default: return 0;
    }
}

// Picks every third byte: column 1 yields bytes 1, 4, 7 and so on. The column must be 0, 1 or 2,
// and the output must have room for 256 bytes.
void SpotHeader::tableColumn(int column, unsigned char out[kTableEntries]) const
{
    for (int i = 0; i < kTableEntries; ++i)
        out[i] = colourTable_[3 * i + column];
}

// The status stays NotThisFormat if the header cannot be read, and an early verdict from
// readHeader() is passed on as it is. The size comparison comes last because imageBytes() is
// meaningful only for figures that figuresAgree() has accepted. An image file shorter than that is
// reported as NotThisFormat, a longer one is accepted.
void SpotHeader::parse(const GeospotFormatCodec& codec, CompanionFileResolverInterface* resolver,
                       int64_t imageFileBytes, const FileSpecifier& headerFile)
{
    status_ = ImageFormatCodec::NotThisFormat;
    std::string text;
    if (!readHeaderText(headerFile, text))
        return;
    const ImageFormatCodec::FormatDecodability header = readHeader(codec, resolver, headerFile, text.c_str());
    if (header != ImageFormatCodec::Decodable) {
        status_ = header;
        return;
    }
    // Figures a reader cannot keep inside its rows make the image undecodable,
    // whatever the file holds; of the others, the file must hold every byte.
    if (sampleCode_ == OtherSample || !figuresAgree())
        status_ = ImageFormatCodec::NotDecodable;
    else if (imageFileBytes < imageBytes())
        status_ = ImageFormatCodec::NotThisFormat;
    else
        status_ = ImageFormatCodec::Decodable;
}

ImageFormatCodec::FormatDecodability SpotHeader::readHeader(const GeospotFormatCodec& codec,
                                                            CompanionFileResolverInterface* resolver,
                                                            const FileSpecifier& headerFile, const char* text)
{
    char word[kWordRoom];
    // Tested before the size keys, so a MOTOROLA header is reported as NotDecodable even if NCOLS
    // or NROWS is missing. Other byte order words do not stop the reading.
    if (spotKeyWord(text, "BYTEORDER", word, kWordRoom) && sameSpotWord(word, "MOTOROLA"))
        return ImageFormatCodec::NotDecodable;
    if (!spotKeyValue(text, "NCOLS") || !spotKeyValue(text, "NROWS"))
        return ImageFormatCodec::NotThisFormat;
    // A size key that is present but does not parse leaves the constructor's 0, which
    // figuresAgree() later rejects.
    spotKeyInteger(text, "NCOLS", columns_);
    spotKeyInteger(text, "NROWS", rows_);

    bits_ = 8;
    spotKeyInteger(text, "NBITS", bits_);
    spotKeyInteger(text, "SKIPBYTES", skipBytes_);
    bands_ = 1;
    spotKeyInteger(text, "NBANDS", bands_);
    layoutText_ = "bil";
    char layoutWord[kLayoutCharacters + 1];
    if (spotKeyWord(text, "LAYOUT", layoutWord, kLayoutCharacters + 1))
        layoutText_ = layoutWord;
    spotKeyInteger(text, "RECORDSKIPBYTES", recordSkipBytes_);

    // For 100 columns of 16 bits and 4 record skip bytes this gives 100 * 16 / 8 + 4 = 204. An
    // explicit BANDROWBYTES replaces it, so it has to be settled before the total below is derived
    // from it.
    bandRowBytes_ = figureOrInvalid(int64_t(columns_) * bits_ / 8 + recordSkipBytes_);
    spotKeyInteger(text, "BANDROWBYTES", bandRowBytes_);
    // With three bands of 204 bytes, a line-interleaved or sequential total is 612. The
    // pixel-interleaved total comes from the samples alone, 100 * 3 * 16 / 8 = 600, rounded up to
    // whole bytes and without the record skip bytes. TOTALROWBYTES overrides either.
    totalRowBytes_ = layout() == BandInterleavedByPixel ? figureOrInvalid((int64_t(columns_) * bands_ * bits_ + 7) / 8)
                                                        : figureOrInvalid(int64_t(bandRowBytes_) * bands_);
    spotKeyInteger(text, "TOTALROWBYTES", totalRowBytes_);
    spotKeyInteger(text, "BANDGAPBYTES", bandGapBytes_);

    // Only the first letter counts: "SIGNEDINT", "FLOAT", "UNSIGNEDINT".
    char pixelType = 'N';
    if (spotKeyWord(text, "PIXELTYPE", word, kWordRoom))
        pixelType = word[0] >= 'a' && word[0] <= 'z' ? static_cast<char>(word[0] - 'a' + 'A') : word[0];
    // The pixel type matters only for 16 and 32 bits. The initial 'N' matches neither 'S' nor 'F',
    // so samples without a PIXELTYPE are unsigned.
    switch (bits_) {
    case 8: sampleCode_ = Unsigned8; break;
    case 16: sampleCode_ = pixelType == 'S' ? Signed16 : Unsigned16; break;
    case 32: sampleCode_ = pixelType == 'S' ? Signed32 : pixelType == 'F' ? Float32 : Unsigned32; break;
    default: sampleCode_ = OtherSample; break;
    }

    // Without BAND_RGB, three bands are taken as red, green, blue. Band counts other than 1 and 3
    // end here, so the code below deals with just those two.
    if (bands_ == 3) {
        bandOrder_ = 1;
        spotKeyInteger(text, "BAND_RGB", bandOrder_);
        if (bandOrder_ != 1 && bandOrder_ != 3 && bandOrder_ != 123 && bandOrder_ != 321)
            return ImageFormatCodec::NotDecodable;
    } else if (bands_ == 1) {
        bandOrder_ = 0;
    } else {
        return ImageFormatCodec::NotDecodable;
    }
    // The header is the default source; readSideFiles() replaces it once a world file has been
    // read successfully.
    georeferenceFile_ = headerFile;

    // Needs bands_ already set, because the band count decides what the table is used for.
    if (bits_ == 8)
        readColourTable(codec, resolver, headerFile);

    if (spotKeyWord(text, "MAPUNITS", word, kWordRoom))
        mapUnit_ = codeOfWord(word, kMapUnits);
    pixelWidth_ = 1.0;
    pixelHeight_ = 1.0;
    // The flags record what the header really gave, since the sizes hold 1.0 either way. A
    // position counts only when both of its keys parse.
    const bool hasWidth = spotKeyDouble(text, "XDIM", pixelWidth_);
    const bool hasHeight = spotKeyDouble(text, "YDIM", pixelHeight_);
    double upperLeftX = 0, upperLeftY = 0;
    const bool hasPosition = spotKeyDouble(text, "ULXMAP", upperLeftX) && spotKeyDouble(text, "ULYMAP", upperLeftY);
    if (hasPosition) {
        // The keys give the centre of the upper-left pixel.
        lowerLeftX_ = upperLeftX - pixelWidth_ / 2;
        // Half a pixel up to the top edge, then all rows down. With 100 rows of height 10 and
        // ULYMAP 1000 the top edge is 1005 and the result is 1000 - 99.5 * 10 = 5.
        lowerLeftY_ = upperLeftY - (rows_ - 0.5) * pixelHeight_;
    }
    if (spotKeyWord(text, "Projection", word, kWordRoom))
        projectionCode_ = codeOfWord(word, kProjections);
    if (spotKeyWord(text, "Datum", word, kWordRoom))
        datumCode_ = codeOfWord(word, kDatums);
    if (spotKeyInteger(text, "Zone", zone_))
        hasZone_ = true;
    rotation_ = 0;

    // A single size key, or a full position, is enough to keep the world file from being looked
    // for.
    readSideFiles(codec, resolver, headerFile, hasWidth || hasHeight || hasPosition);
    return ImageFormatCodec::Decodable;
}

// The ".clr" file is sought only when no ".pal" is found; a ".pal" that yields no entry is not
// followed by a second try. Without a usable table both entry counts keep their values.
void SpotHeader::readColourTable(const GeospotFormatCodec& codec, CompanionFileResolverInterface* resolver,
                                 const FileSpecifier& headerFile)
{
    FileSpecifier table;
    if (!codec.findCompanionFile(resolver, headerFile, ".pal", table) &&
        !codec.findCompanionFile(resolver, headerFile, ".clr", table))
        return;
    if (!readPalette(utf8Path(table)))
        return;
    if (bands_ == 3) {
        lookupTableEntries_ = kTableEntries;
        return;
    }
    // For one band, a table whose 256 entries all have equal red, green and blue becomes a lookup
    // table, and a single coloured entry makes it a palette. Entries the file left out are grey,
    // so they do not affect the choice.
    bool grey = true;
    for (int i = 0; i < kTableEntries && grey; ++i)
        grey = colourTable_[3 * i] == colourTable_[3 * i + 1] && colourTable_[3 * i] == colourTable_[3 * i + 2];
    (grey ? lookupTableEntries_ : paletteEntries_) = kTableEntries;
}

// The rotation file comes after the world file, so its angle replaces the one found there. If the
// layout-named world file exists but cannot be read, ".wld" is not tried and the header's values
// stand.
void SpotHeader::readSideFiles(const GeospotFormatCodec& codec, CompanionFileResolverInterface* resolver,
                               const FileSpecifier& headerFile, bool headerHasGeoReference)
{
    FileSpecifier side;
    if (!headerHasGeoReference) {
        // ".blW" for the layout "bil": the first and last letters of the layout.
        const std::string worldExtension = std::string(".") + layoutText_.front() + layoutText_.back() + "W";
        if ((codec.findCompanionFile(resolver, headerFile, worldExtension, side) ||
             codec.findCompanionFile(resolver, headerFile, ".wld", side)) &&
            readWorldFile(utf8Path(side)))
            georeferenceFile_ = side;
    }
    if (codec.findCompanionFile(resolver, headerFile, ".rep", side))
        readRotationFile(utf8Path(side));
    if (codec.findCompanionFile(resolver, headerFile, ".prj", side))
        readProjectionFile(utf8Path(side));
}

bool SpotHeader::figuresAgree() const
{
    if (columns_ < 1 || rows_ < 1 || skipBytes_ < 0 || recordSkipBytes_ < 0 || bandGapBytes_ < 0 || bandRowBytes_ < 1 ||
        totalRowBytes_ < 1)
        return false;
    // Widened to 64 bits before multiplying, so large header figures cannot wrap and slip past the
    // comparisons below.
    const int64_t bandSamples = int64_t(columns_) * bytesPerSample();
    const int64_t rowSamples = bandSamples * bands_;
    // The one-band 8-bit reader takes its pixels after the record skip bytes of each row.
    if (bands_ == 1 && bits_ == 8 && recordSkipBytes_ + bandSamples > totalRowBytes_)
        return false;
    // Three bands become rows of four bytes a pixel.
    if (bands_ == 3 && int64_t(columns_) * 4 > INT_MAX)
        return false;
    // Each layout has its own limit. Line-interleaved with 100 columns of 16 bits, 4 skip bytes
    // and three bands needs 4 + 200 <= 204 for the band row and 204 * 3 <= 612 for the whole row.
    switch (layout()) {
    case BandInterleavedByPixel: return rowSamples <= totalRowBytes_;
    case BandSequential:
        // The three planes of a row are read side by side.
        return bandSamples <= bandRowBytes_ && int64_t(bandRowBytes_) * bands_ <= INT_MAX;
    case BandInterleavedByLine:
    default:
        return recordSkipBytes_ + bandSamples <= bandRowBytes_ && int64_t(bandRowBytes_) * bands_ <= totalRowBytes_;
    }
}

int64_t SpotHeader::imageBytes() const
{
    // For example, 50 rows of 612 bytes after 128 skip bytes need 50 * 612 + 128 = 30728 bytes.
    const int64_t rowsBytes = int64_t(rows_) * totalRowBytes_ + skipBytes_;
    // A band-sequential reader reads whole band rows: the file holds one band at least.
    if (layout() == BandSequential)
        return std::max(rowsBytes, int64_t(rows_) * bandRowBytes_ + skipBytes_);
    return rowsBytes;
}

bool SpotHeader::readPalette(const std::string& path)
{
    // Starts from a grey ramp, entry i being (i, i, i), so indexes the file does not mention still
    // have a defined colour.
    for (int i = 0; i < kTableEntries; ++i)
        colourTable_[3 * i] = colourTable_[3 * i + 1] = colourTable_[3 * i + 2] = static_cast<unsigned char>(i);
    paletteEntries_ = 0;
    std::string text;
    if (!readSideText(path, text))
        return false;
    bool stored = false;
    const char* cursor = text.c_str();
    char line[kColourLineRoom];
    while (readTextLine(cursor, line, kColourLineRoom)) {
        if (line[0] == '!')
            continue;
        // A line counts only if it starts with four integers: "5 255 0 0" writes bytes 15 to 17.
        // Lines that do not parse or whose index is outside 0 to 255 are passed over, and a
        // repeated index keeps its last colour.
        const char* p = line;
        int index = 0, red = 0, green = 0, blue = 0;
        if (!readTextInteger(p, index) || !readTextInteger(p, red) || !readTextInteger(p, green) ||
            !readTextInteger(p, blue))
            continue;
        if (index < 0 || index >= kTableEntries)
            continue;
        // Only the low eight bits are kept, so 300 is stored as 44.
        colourTable_[3 * index] = static_cast<unsigned char>(red & 0xFF);
        colourTable_[3 * index + 1] = static_cast<unsigned char>(green & 0xFF);
        colourTable_[3 * index + 2] = static_cast<unsigned char>(blue & 0xFF);
        stored = true;
    }
    // False when no line was usable; the ramp is then in the table, but the caller sets no entry
    // count for it.
    return stored;
}

// Needs rows_ beforehand, because the conversion to a lower-left corner takes the row count. The
// fields are assigned only after both steps succeed, so a failure leaves the header's
// geo-reference whole.
bool SpotHeader::readWorldFile(const std::string& path)
{
    std::string text;
    WorldFileGeoReference geoReference;
    if (!readSideText(path, text) || !readWorldFileGeoReference(text.c_str(), rows_, geoReference))
        return false;
    lowerLeftX_ = geoReference.lowerLeft.x;
    lowerLeftY_ = geoReference.lowerLeft.y;
    pixelWidth_ = geoReference.pixelSize.x;
    pixelHeight_ = geoReference.pixelSize.y;
    rotation_ = geoReference.rotation;
    return true;
}

// The sine is preferred, and the cosine is used only when the sine is missing or out of range. A
// sine of 0.5 gives about 0.5236 radians; an angle from the cosine lies between 0 and pi and so is
// never negative. If neither serves, the earlier rotation stays.
void SpotHeader::readRotationFile(const std::string& path)
{
    std::string text;
    if (!readSideText(path, text))
        return;
    // A sine or cosine outside -1 .. 1 gives no angle.
    double value = 0;
    if (spotKeyDouble(text.c_str(), "PIXEL_ROTATION_SIN", value) && std::fabs(value) <= 1)
        rotation_ = std::asin(value);
    else if (spotKeyDouble(text.c_str(), "PIXEL_ROTATION_COS", value) && std::fabs(value) <= 1)
        rotation_ = std::acos(value);
}

// Each field is taken only if the header left it unknown, so the header always wins. The zone is
// read as a word first: "17N" gives 17, and a word with no leading digits gives zone 0, still
// marked as present.
void SpotHeader::readProjectionFile(const std::string& path)
{
    std::string text;
    if (!readSideText(path, text))
        return;
    char word[kWordRoom];
    if (projectionCode_ == OtherProjection && spotKeyWord(text.c_str(), "Projection", word, kWordRoom))
        projectionCode_ = codeOfWord(word, kProjections);
    if (datumCode_ == OtherDatum && spotKeyWord(text.c_str(), "Datum", word, kWordRoom))
        datumCode_ = codeOfWord(word, kDatums);
    if (!hasZone_ && spotKeyWord(text.c_str(), "Zone", word, kWordRoom)) {
        // The leading digits of the word, as a plain text-to-integer conversion reads them.
        const char* digits = word;
        zone_ = 0;
        readTextInteger(digits, zone_);
        hasZone_ = true;
    }
    if (mapUnit_ == UnknownUnit && spotKeyWord(text.c_str(), "Units", word, kWordRoom))
        mapUnit_ = codeOfWord(word, kMapUnits);
}
