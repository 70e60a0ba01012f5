/*
 * Parses one image subheader into public fields and works out where each block of the image lies
 * in the file. The constructor runs parse(), which loads the whole subheader into raw and then
 * walks its fields strictly in file order, since each optional or repeated field shifts the ones
 * after it. Bands come first, then the block geometry, from which computeLayout() derives strides;
 * fitsTheSegment() bounds the table before locateBlocks() allocates and fills blockOffsets.
 * Offsets are computed, read from a mask table or found by scanning for JPEG markers, depending on
 * the compression code. The predicates at the end only read the parsed fields and tell readers
 * which decoding applies.
 */
#include "codecs/geo/nitf/NITFImageHeader.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

// The index in this table is what parse() stores as category, so reordering the names changes the
// stored numbers.
const char* const NITFImageHeader::kCategoryNames[30] = {
    "VIS", "SL",  "TI",  "FL",    "RD", "EO",  "OP",  "HR",  "HS",   "CP",   "BP",   "SAR",  "SARIQ",   "IR",    "MAP",
    "MS",  "FP",  "MRI", "XRAY",  "CAT", "VD", "PAT", "LEG", "DTEM", "MATR", "LOCG", "BARO", "CURRENT", "DEPTH", "WIND"};

namespace {

// Byte offsets into the subheader. The rows field moves from 333 to 373 when a 40-character
// downgrading event is present, and everything behind it moves along.
constexpr int64_t kRowsAt = 333;
constexpr int64_t kDowngradedRowsAt = 373;
constexpr int64_t kDowngradeAt = 284;
constexpr int kBandEntryBytes = 13;    // IREPBAND, ISUBCAT, IFC, IMFLT and NLUTS
// Step from one block to the next for codes C4 and M4, whose blocks have a fixed size in the file.
constexpr int64_t kVQBlockBytes = 6144;
constexpr int kMaskHeaderBytes = 10;
constexpr uint32_t kMissingBlockRecord = 0xFFFFFFFFu;
constexpr int kScanPieceBytes = 4096;

// The position in each of these three tables is the value of the matching enum in the header
// (NITFPixelValueType, NITFRepresentation, NITFCoordinateKind), so the orders must stay equal.
const char* const kPixelValueTypes[] = {"INT", "B", "SI", "R", "C"};
const char* const kRepresentations[] = {"MONO",    "RGB",   "RGB/LUT", "MULTI",   "NODISPLAY",
                                        "NVECTOR", "POLAR", "VPH",     "YCbCr601"};
const char kCoordinateKinds[] = {' ', 'U', 'G', 'C', 'N', 'S', 'D'};

// One metadata entry: the name to record it under, where its text starts and how many characters
// it takes. The offset counts from the start of the subheader, except in kCommonFields.
struct MetadataField {
    const char* name;
    int offset;
    int width;
};

const MetadataField kVersion21Fields[] = {
    {"NITF_IID1", 2, 10},     {"NITF_IDATIM", 12, 14}, {"NITF_TGTID", 26, 17},  {"NITF_IID2", 43, 80},
    {"NITF_ISCLAS", 123, 1},  {"NITF_ISCLSY", 124, 2}, {"NITF_ISCODE", 126, 11}, {"NITF_ISCTLH", 137, 2},
    {"NITF_ISREL", 139, 20},  {"NITF_ISDCTP", 159, 2}, {"NITF_ISDCDT", 161, 8}, {"NITF_ISDCXM", 169, 4},
    {"NITF_ISDG", 173, 1},    {"NITF_ISDGDT", 174, 8}, {"NITF_ISCLTX", 182, 43}, {"NITF_ISCATP", 225, 1},
    {"NITF_ISCAUT", 226, 40}, {"NITF_ISCRSN", 266, 1}, {"NITF_ISSRDT", 267, 8}, {"NITF_ISCTLN", 275, 15},
};

const MetadataField kVersion20Fields[] = {
    {"NITF_IID1", 2, 10},     {"NITF_IDATIM", 12, 14},  {"NITF_TGTID", 26, 17},  {"NITF_ITITLE", 43, 80},
    {"NITF_ISCLAS", 123, 1},  {"NITF_ISCODE", 124, 40}, {"NITF_ISCTLH", 164, 40}, {"NITF_ISREL", 204, 40},
    {"NITF_ISCAUT", 244, 20}, {"NITF_ISCTRLN", 264, 20}, {"NITF_ISDWNG", 284, 6},
};

// Fields at their distance from PJUST, in both versions.
const MetadataField kCommonFields[] = {
    {"NITF_ISORCE", -79, 42}, {"NITF_PVTYPE", -21, 3}, {"NITF_IREP", -18, 8},
    {"NITF_ICAT", -10, 8},    {"NITF_ABPP", -2, 2},    {"NITF_PJUST", 0, 1},
};

// Index of the first entry equal to the text, ignoring case, or -1. parse() treats -1 as a reason
// to reject the subheader.
template <size_t N>
int lookUp(const char* const (&table)[N], const std::string& text)
{
    for (size_t i = 0; i < N; ++i)
        if (::strcasecmp(table[i], text.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

// a * b + c * d + e when that lies within 0 .. limit, else -1 (a block that
// cannot lie in the file).
int64_t positionWithin(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t limit)
{
    // The products are formed in 128 bits because 64-bit arithmetic could overflow on sizes and
    // offsets taken from the file, and a wrapped result might pass the range test.
    const __int128 position = static_cast<__int128>(a) * b + static_cast<__int128>(c) * d + e;
    return position >= 0 && position <= limit ? static_cast<int64_t>(position) : -1;
}

} // namespace

NITFImageHeader::NITFImageHeader(const NITFFileHeader& fileHeader, SeekableDataStreamInterface& stream,
                                 int segmentIndex)
    : segmentIndex(segmentIndex)
{
    // A failed parse leaves the fields read so far in place, so valid has to be tested before the
    // others are relied on.
    valid = parse(fileHeader, stream);
}

bool NITFImageHeader::parse(const NITFFileHeader& fileHeader, SeekableDataStreamInterface& stream)
{
    // Checked before the segment list is indexed.
    if (segmentIndex < 0 || segmentIndex >= static_cast<int>(fileHeader.segments.size()))
        return false;
    const NITFSegmentInfo& segment = fileHeader.segments[static_cast<size_t>(segmentIndex)];
    // The length limit keeps the casts to int in the read below exact.
    if (segment.type != NITFImageSegment || segment.subheaderLength > INT32_MAX)
        return false;
    // The whole subheader is read in one go; the field reader and the metadata then work from this
    // buffer.
    raw.resize(static_cast<size_t>(segment.subheaderLength));
    if (raw.empty()
        || readFullyAt(stream, segment.subheaderOffset, raw.data(), static_cast<int>(raw.size()))
               < static_cast<int>(raw.size()))
        return false;

    // Version 2.0 only: the code 999998 in the six downgrade characters announces an extra
    // 40-character event field. The size test comes first so that the comparison stays inside raw.
    const bool downgradedByEvent = fileHeader.isVersion20() && raw.size() >= kDowngradeAt + 6
                                   && std::memcmp(raw.data() + kDowngradeAt, "999998", 6) == 0;
    // Done before the checks that can reject the image, so the metadata is filled even when valid
    // ends up false.
    recordMetadata(fileHeader, downgradedByEvent);

    NITFFieldReader fields(raw.data(), static_cast<int64_t>(raw.size()));
    fields.seek(downgradedByEvent ? kDowngradedRowsAt : kRowsAt);
    const int64_t nrows = fields.nextNumber(8);
    const int64_t ncols = fields.nextNumber(8);
    if (nrows < 1 || ncols < 1)
        return false;
    // Eight digits give at most 99,999,999, which fits an int.
    rows = static_cast<int>(nrows);
    columns = static_cast<int>(ncols);

    pixelValueType = lookUp(kPixelValueTypes, fields.nextText(3));
    representationText = fields.nextText(8);
    representation = lookUp(kRepresentations, representationText);
    category = lookUp(kCategoryNames, fields.nextText(8));
    actualBitsPerPixel = static_cast<int>(fields.nextNumber(2));
    fields.skip(1);     // PJUST
    const unsigned char* icords = fields.nextBytes(1);
    // An unknown pixel type, representation or category ends the parse here, as does a missing
    // coordinate character.
    if (pixelValueType < 0 || representation < 0 || category < 0 || !icords)
        return false;
    const char* kind = std::find(std::begin(kCoordinateKinds), std::end(kCoordinateKinds), char(*icords));
    if (kind == std::end(kCoordinateKinds))
        return false;
    coordinateKind = static_cast<int>(kind - std::begin(kCoordinateKinds));
    // In version 2.0 the letter N means that there are no coordinates. It must be mapped before
    // the next test, or 60 characters of other fields would be consumed as corners.
    if (coordinateKind == NITFUtmNorth && fileHeader.isVersion20())
        coordinateKind = NITFNoCoordinates;
    if (coordinateKind != NITFNoCoordinates) {
        const unsigned char* corners = fields.nextBytes(60);
        if (corners)
            cornerCoordinates.assign(reinterpret_cast<const char*>(corners), 60);
        hasCornerCoordinates = true;
    }

    // A negative result counts as no comments. The single digit allows up to 9 comments of 80
    // characters, 720 in all.
    commentCount = static_cast<int>(std::max<int64_t>(0, fields.nextNumber(1)));
    if (const unsigned char* text = fields.nextBytes(int64_t(commentCount) * 80))
        comments.assign(reinterpret_cast<const char*>(text), size_t(commentCount) * 80);
    compression = fields.nextText(2);
    // The rate field exists only when the code does not start with N. C3 is followed by four more
    // characters, NC and NM are not; reading them regardless would shift all later fields.
    if (compression.empty() || compression[0] != 'N')
        compressionRate = fields.nextText(4);

    int64_t nbands = fields.nextNumber(1);
    // A zero in the one-digit count means that the real count follows in five digits. The test
    // after it bounds the band array by the bytes left: with 390 bytes remaining, at most 390 / 13
    // = 30 bands are accepted.
    if (nbands == 0)
        nbands = fields.nextNumber(5);
    // Each band entry takes 13 bytes at least.
    if (fields.overrun() || nbands < 1 || nbands > (fields.length() - fields.position()) / kBandEntryBytes)
        return false;
    bandCount = static_cast<int>(nbands);
    if (!readBands(fields, segment.subheaderOffset))
        return false;
    // Has to follow readBands(), because it fills in only what the band letters left open.
    takeDefaultColourBands();

    fields.skip(1);     // ISYNC
    const unsigned char* mode = fields.nextBytes(1);
    const char* const modes = "SBPR";
    // The test for a zero byte is needed because strchr also finds the terminating null of the
    // string, which would give mode 4.
    if (!mode || !*mode || !std::strchr(modes, *mode))
        return false;
    imageModeCharacter = static_cast<char>(*mode);
    // The position in "SBPR" is the NITFImageMode value: S gives 0, B 1, P 2 and R 3.
    imageMode = static_cast<int>(std::strchr(modes, *mode) - modes);
    blocksPerRow = static_cast<int>(fields.nextNumber(4));
    blocksPerColumn = static_cast<int>(fields.nextNumber(4));
    // Both sizes are kept as text as well, since the special case below looks for the literal
    // 0000.
    const std::string pixelsPerBlockRow = fields.nextText(4);
    const std::string pixelsPerBlockColumn = fields.nextText(4);
    blockWidth = static_cast<int>(fieldNumber(pixelsPerBlockRow.c_str()));
    blockHeight = static_cast<int>(fieldNumber(pixelsPerBlockColumn.c_str()));
    bitsPerPixel = static_cast<int>(fields.nextNumber(2));
    // A side of more than 8,192 pixels in one block is written as 0000 pixels
    // a block: the block spans the whole width (or height), one block across.
    if (pixelsPerBlockRow == "0000") {
        blockWidth = columns;
        blocksPerRow = 1;
    }
    if (pixelsPerBlockColumn == "0000") {
        blockHeight = rows;
        blocksPerColumn = 1;
    }
    // A zero count of significant bits falls back to the stored bits per pixel.
    if (actualBitsPerPixel == 0)
        actualBitsPerPixel = bitsPerPixel;
    // From here on every block count, block side and sample width is at least 1, which the layout
    // arithmetic and the non-empty block table rely on.
    if (actualBitsPerPixel < 1 || blocksPerRow < 1 || blocksPerColumn < 1 || blockWidth < 1 || blockHeight < 1
        || bitsPerPixel < 1)
        return false;

    displayLevel = static_cast<int>(fields.nextNumber(3));
    attachmentLevel = static_cast<int>(fields.nextNumber(3));
    locationRow = static_cast<int>(fields.nextNumber(5));
    locationColumn = static_cast<int>(fields.nextNumber(5));
    const std::string imag = fields.nextText(4);
    // A leading slash marks a reciprocal: "/4" becomes 1 / 4 = 0.25. A divisor of zero gives 1.0
    // instead of a division by zero.
    if (!imag.empty() && imag[0] == '/') {
        const double divisor = fieldReal(imag.c_str() + 1);
        magnification = divisor != 0 ? 1.0 / divisor : 1.0;
    } else {
        magnification = fieldReal(imag.c_str());
    }
    if (fields.overrun() || displayLevel < 1)
        return false;

    userDefined = fields.nextExtensionArea(true);
    extended = fields.nextExtensionArea(true);

    // The order matters: the layout supplies the strides, the size check bounds the number of
    // table entries, and only then does locateBlocks() allocate the table.
    computeLayout();
    if (!fitsTheSegment(segment))
        return false;
    // Returns no status. Blocks that cannot be located stay at -1 and the header still counts as
    // valid.
    locateBlocks(fileHeader, segment, stream);
    return true;
}

void NITFImageHeader::recordMetadata(const NITFFileHeader& fileHeader, bool downgradedByEvent)
{
    auto record = [&](const MetadataField& field, int64_t at) {
        // A field that would run past the end of a short subheader is left out of the metadata
        // instead of being cut.
        if (at >= 0 && at + field.width <= static_cast<int64_t>(raw.size()))
            listSetFieldValue(metadata, raw.data(), static_cast<int>(at), field.width, field.name);
    };
    if (fileHeader.isVersion21()) {
        for (const MetadataField& field : kVersion21Fields)
            record(field, field.offset);
    } else if (fileHeader.isVersion20()) {
        for (const MetadataField& field : kVersion20Fields)
            record(field, field.offset);
        // The extra field sits right behind the six downgrade characters: 284 + 6 = 290.
        if (downgradedByEvent)
            record({"NITF_ISDEVT", 290, 40}, 290);
    } else {
        // For other versions nothing is recorded, not even the common fields.
        return;
    }
    // Offset of PJUST, 37 characters behind the rows field: 8 + 8 + 3 + 8 + 8 + 2. Hence 333 + 37
    // = 370, or 373 + 37 = 410 with the event field.
    const int64_t justification = downgradedByEvent ? 410 : 370;
    for (const MetadataField& field : kCommonFields)
        record(field, justification + field.offset);
}

// Reads the variable-length band entries and leaves the reader at the field behind the last one.
// Returns false when a table size is negative or the data runs out, which rejects the image.
bool NITFImageHeader::readBands(NITFFieldReader& fields, int64_t subheaderOffset)
{
    static const char* const kColourLetters[] = {"R", "G", "B", "Y", "Cb", "Cr"};
    // Paired with the letters above by index; both lists must keep the same order and length.
    int* const colourBands[] = {&redBand, &greenBand, &blueBand, &yBand, &cbBand, &crBand};

    bands.resize(static_cast<size_t>(bandCount));
    for (int b = 0; b < bandCount; ++b) {
        NITFBandInfo& band = bands[static_cast<size_t>(b)];
        band.representation = fields.nextText(2);
        for (int c = 0; c < 6; ++c) {
            if (::strcasecmp(band.representation.c_str(), kColourLetters[c]) == 0) {
                // When two bands carry the same letter, the first one keeps the component.
                if (*colourBands[c] < 0)
                    *colourBands[c] = b;
                break;
            }
        }
        band.subcategory = fields.nextText(6);
        fields.skip(4);     // IFC, IMFLT
        band.lutCount = static_cast<int>(fields.nextNumber(1));
        // Without tables no entry count follows, so the next band starts right here.
        if (band.lutCount <= 0)
            continue;
        const int64_t entries = fields.nextNumber(5);
        if (entries < 0)
            return false;
        band.lutEntries = static_cast<int>(entries);
        // The reader counts from the start of the subheader; adding its offset gives a position in
        // the file.
        band.lutPosition = subheaderOffset + fields.position();
        // Takes all tables at once, so the reader ends up behind them even when they are not kept
        // below.
        const unsigned char* luts = fields.nextBytes(entries * band.lutCount);
        if (!luts)
            return false;
        // Up to 256 entries of each table are kept, the rest skipped. A
        // band of two tables shows its first; one of four or more (CMYK)
        // keeps none.
        if (band.lutCount > 3)
            continue;
        const size_t kept = static_cast<size_t>(std::min<int64_t>(entries, NITFBandInfo::kLutEntries));
        // Zero-filled first, so entries the file does not supply read as 0. With three tables of
        // 200 entries, the planes start at 0, 256 and 512 here and at 0, 200 and 400 in the file
        // data, and the last 56 entries of each plane stay 0.
        band.lut.assign(3 * NITFBandInfo::kLutEntries, 0);
        for (int plane = 0; plane < 3; ++plane) {
            // With one or two tables the first is copied into all three planes, so red, green and
            // blue come out equal.
            const int source = band.lutCount == 3 ? plane : 0;
            std::memcpy(band.lut.data() + plane * NITFBandInfo::kLutEntries, luts + source * entries, kept);
        }
    }
    return !fields.overrun();
}

void NITFImageHeader::takeDefaultColourBands()
{
    int* const rgb[3] = {&redBand, &greenBand, &blueBand};
    int* const ycbcr[3] = {&yBand, &cbBand, &crBand};
    int* const* components = representation == NITFRgb ? rgb : representation == NITFYCbCr601 ? ycbcr : nullptr;
    if (bandCount != 3 || !components)
        return;
    // The band letters decide; band k stands for the k-th component only
    // when that component has no letter and no letter gave band k to another.
    for (int k = 0; k < 3; ++k) {
        // Example for RGB with band 0 lettered B and the others unlettered: blue holds band 0, so
        // red gets no default and stays -1, while green takes band 1. isThreeColour() is then
        // false.
        const bool taken = *components[0] == k || *components[1] == k || *components[2] == k;
        if (*components[k] < 0 && !taken)
            *components[k] = k;
    }
}

void NITFImageHeader::computeLayout()
{
    // The unit of all layout values: bits for samples such as 1 or 12 bits, bytes otherwise. A
    // 16-bit sample gives 2, a 12-bit sample gives 12.
    const int64_t s = isBitPacked() ? bitsPerPixel : bitsPerPixel / 8;
    const int64_t width = blockWidth, height = blockHeight;
    sampleSize = s;
    switch (imageMode) {
    // Each block holds one band, and all blocks of a band come before the next band. With 2 x 2
    // blocks of 64 x 64 one-byte samples, blockSize is 4096 and bandOffset 4 x 4096 = 16384.
    case NITFBandSequential:
        pixelOffset = s;
        lineOffset = width * s;
        blockSize = height * lineOffset;
        bandOffset = int64_t(blocksPerRow) * blocksPerColumn * blockSize;
        break;
    // Each block holds its bands one after another. Three bands of 64 x 64 one-byte samples give a
    // bandOffset of 4096 and a blockSize of 12288.
    case NITFBandInterleavedByBlock:
        pixelOffset = s;
        lineOffset = width * s;
        bandOffset = height * lineOffset;
        blockSize = bandCount * bandOffset;
        break;
    // The samples of a pixel lie side by side. For the same three bands, pixelOffset is 3,
    // lineOffset 192 and bandOffset 1.
    case NITFBandInterleavedByPixel:
        pixelOffset = bandCount * s;
        lineOffset = width * pixelOffset;
        bandOffset = s;
        blockSize = height * lineOffset;
        break;
    // Mode R: each line holds one row of every band in turn. For the same block, lineOffset is 192
    // and bandOffset 64.
    default:
        pixelOffset = s;
        lineOffset = bandCount * width * s;
        bandOffset = width * s;
        blockSize = height * lineOffset;
        break;
    }
    // Blocks of bit-packed samples end on a whole byte.
    if (isBitPacked())
        blockSize = (blockSize + 7) / 8 * 8;
}

// The blocks must cover the image. The block table takes one entry per
// block and band: every block needs a byte of the segment's data at least
// (a mask record when it is missing), and the table must fit the session's
// memory.
bool NITFImageHeader::fitsTheSegment(const NITFSegmentInfo& segment) const
{
    // For 1000 columns and blocks 256 wide, 4 blocks across (1024) pass and 3 (768) fail. Blocks
    // may reach beyond the image edge.
    if (int64_t(blocksPerRow) * blockWidth < columns || int64_t(blocksPerColumn) * blockHeight < rows)
        return false;
    const int64_t count = blockCount();
    return count <= segment.dataLength && count <= codecMemoryLimitBytes() / int64_t(sizeof(int64_t));
}

int64_t NITFImageHeader::blockOffset(int column, int row, int band) const
{
    if (column < 0 || column >= blocksPerRow || row < 0 || row >= blocksPerColumn || band < 0 || band >= bandCount)
        return -1;
    // Column runs fastest, then row, then band. With 4 x 3 blocks, column 1, row 2, band 1 is
    // entry 1 + 4 x (2 + 3 x 1) = 21.
    return blockOffsets[static_cast<size_t>(column + int64_t(blocksPerRow) * (row + int64_t(blocksPerColumn) * band))];
}

void NITFImageHeader::locateBlocks(const NITFFileHeader& fileHeader, const NITFSegmentInfo& segment,
                                   SeekableDataStreamInterface& stream)
{
    // Every block starts out as missing; the branches below overwrite the entries they can place.
    blockOffsets.assign(static_cast<size_t>(blockCount()), -1);
    // Scales byte positions, the file size included, to the unit of the layout values, so that
    // limit and offsets compare like with like.
    const int64_t unit = isBitPacked() ? 8 : 1;
    const int64_t limit = fileHeader.fileSize * unit;
    const int64_t perBand = int64_t(blocksPerRow) * blocksPerColumn;
    // An M on either side marks a masked image, as in NM, M3 or M4.
    const bool maskedCode =
        compression.size() == 2 && (compression[0] == 'M' || compression[1] == 'M');

    if (::strcasecmp(compression.c_str(), "C4") == 0) {
        // RPF files name the place of the spatial data themselves; without that entry the blocks
        // start at the segment's data.
        const int64_t spatialData = fileHeader.rpfComponentLocation(NITFFileHeader::kSpatialDataComponent);
        const int64_t base = spatialData >= 0 ? spatialData : segment.dataOffset;
        // Blocks lie back to back, so block 2 starts 12288 bytes after the base. Only the entries
        // of the first band are filled, as isVQ() accepts one band only.
        for (int64_t k = 0; k < perBand; ++k)
            blockOffsets[static_cast<size_t>(k)] = positionWithin(k, kVQBlockBytes, 0, 0, base, limit);
    } else if (maskedCode) {
        // Tested before the JPEG branch, so M3 takes its offsets from the mask table and not from
        // a marker scan.
        readBlockMask(fileHeader, segment, stream);
    } else if (compression.size() == 2 && compression[1] == '3' && bitsPerPixel == 8) {
        findJpegBlocks(segment, stream);
    } else if (compression.size() == 2 && compression[1] == '8' && bitsPerPixel == 8) {
        // Only entry 0 is set: it marks the start of the compressed data as a whole, not of a
        // single block.
        blockOffsets[0] = segment.dataOffset;
    } else {
        // Positions follow from the strides alone. In the band sequential example of
        // computeLayout(), band 1, block 2 lies 2 x 4096 + 16384 = 24576 bytes behind the start of
        // the data.
        for (int b = 0; b < bandCount; ++b)
            for (int64_t k = 0; k < perBand; ++k)
                blockOffsets[static_cast<size_t>(k + perBand * b)] =
                    positionWithin(k, blockSize, b, bandOffset, segment.dataOffset * unit, limit);
    }
}

// Fills the block table from the mask that precedes the pixels of a masked image, and picks up the
// pad pixel value on the way. A mask that cannot be read in full leaves the entries at -1.
void NITFImageHeader::readBlockMask(const NITFFileHeader& fileHeader, const NITFSegmentInfo& segment,
                                    SeekableDataStreamInterface& stream)
{
    unsigned char head[kMaskHeaderBytes];
    if (segment.dataLength < kMaskHeaderBytes
        || readFullyAt(stream, segment.dataOffset, head, kMaskHeaderBytes) < kMaskHeaderBytes)
        return;
    // Counted from the start of the segment's data, so the mask and the pad value in front of the
    // pixels are already covered by it.
    const int64_t imageDataOffset = bigEndian32(head);
    const int blockMaskRecordLength = bigEndian16(head + 4);
    const int padCodeBits = bigEndian16(head + 8);
    int64_t at = segment.dataOffset + kMaskHeaderBytes;
    // Rounded up to whole bytes: 8 bits take 1 byte, 12 bits take 2.
    const int padBytes = (padCodeBits + 7) / 8;
    if (padCodeBits >= 1 && padCodeBits <= 64) {
        unsigned char pad[8] = {};
        if (readFullyAt(stream, at, pad, padBytes) < padBytes)
            return;
        // Set only once the value has been read. Sizes of 3, 5, 6 or 7 bytes have no case below
        // and reset it to 0, which means no pad pixel.
        padPixelBits = padCodeBits;
        switch (padBytes) {
        case 1: padPixelValue = pad[0]; break;
        case 2: padPixelValue = bigEndian16(pad); break;
        case 4: padPixelValue = bigEndian32(pad); break;
        case 8: padPixelValue = uint64_t(bigEndian32(pad)) << 32 | bigEndian32(pad + 4); break;
        default: padPixelBits = 0; break;
        }
    }
    // Steps over the pad value even when it was not decoded, because the block records start
    // behind it.
    at += padBytes;

    const int64_t unit = isBitPacked() ? 8 : 1;
    const int64_t limit = fileHeader.fileSize * unit;
    const int64_t base = segment.dataOffset + imageDataOffset;
    const int64_t perBand = int64_t(blocksPerRow) * blocksPerColumn;
    if (blockMaskRecordLength == 4) {
        // Version 2.0 files have a record for each block and band in every mode, version 2.1 files
        // only in mode S. Otherwise one record serves all bands of a block.
        const bool recordPerBand =
            fileHeader.isVersion20() || (fileHeader.isVersion21() && imageMode == NITFBandSequential);
        const int64_t records = recordPerBand ? blockCount() : perBand;
        // The records must lie within the rest of the segment's data, which also bounds the buffer
        // allocated next.
        if (4 * records > segment.dataOffset + segment.dataLength - at || 4 * records > INT32_MAX)
            return;
        std::vector<unsigned char> mask(static_cast<size_t>(4 * records));
        if (readFullyAt(stream, at, mask.data(), static_cast<int>(mask.size())) < static_cast<int>(mask.size()))
            return;
        for (int64_t i = 0; i < records; ++i) {
            const uint32_t record = bigEndian32(mask.data() + 4 * i);
            // The entry keeps the -1 it was given at the start.
            if (record == kMissingBlockRecord)
                continue;
            // A record counts bytes from the start of the pixels; adding the base makes it a file
            // position, and the unit then turns it into bits for bit-packed samples.
            const int64_t position = positionWithin(int64_t(record) + base, unit, 0, 0, 0, limit);
            if (recordPerBand) {
                blockOffsets[static_cast<size_t>(i)] = position;
                continue;
            }
            // The record gives the first band; the others follow at multiples of bandOffset. A
            // record pointing outside the file leaves all bands missing.
            for (int b = 0; b < bandCount && position >= 0; ++b)
                blockOffsets[static_cast<size_t>(i + perBand * b)] = positionWithin(b, bandOffset, 0, 0, position, limit);
        }
    } else if (::strcasecmp(compression.c_str(), "M4") == 0) {
        // Without block records no block is missing, so the M4 blocks follow one another just as
        // for C4, starting behind the mask.
        for (int64_t k = 0; k < perBand; ++k)
            blockOffsets[static_cast<size_t>(k)] = positionWithin(base + kVQBlockBytes * k, unit, 0, 0, 0, limit);
    } else if (::strcasecmp(compression.c_str(), "NM") == 0) {
        // Likewise the regular formula of an unmasked image, started at the pixels instead of at
        // the segment's data.
        for (int b = 0; b < bandCount; ++b)
            for (int64_t k = 0; k < perBand; ++k)
                blockOffsets[static_cast<size_t>(k + perBand * b)] =
                    positionWithin(k, blockSize, b, bandOffset, base * unit, limit);
    }
}

// JPEG blocks follow one another, each starting with the two bytes FF D8;
// the scan never leaves the segment's data.
void NITFImageHeader::findJpegBlocks(const NITFSegmentInfo& segment, SeekableDataStreamInterface& stream)
{
    const int64_t perBand = int64_t(blocksPerRow) * blocksPerColumn;
    // In mode P one JPEG stream carries all bands of a block, so bands do not add to the number of
    // streams; in the other modes each band has its own.
    const bool severalBlocks = imageMode == NITFBandInterleavedByPixel ? perBand > 1 : blockCount() > 1;
    const int64_t end = segment.dataOffset + segment.dataLength;
    size_t found = 0;
    unsigned char piece[kScanPieceBytes];
    // Kept across pieces, so a marker split by a piece boundary is still found.
    bool previousWasFF = false;
    for (int64_t at = segment.dataOffset; at < end && found < blockOffsets.size();) {
        const int count = static_cast<int>(std::min<int64_t>(kScanPieceBytes, end - at));
        const int got = readFullyAt(stream, at, piece, count);
        // A read that yields nothing ends the scan; blocks not found by then stay at -1.
        if (got <= 0)
            break;
        for (int i = 0; i < got && found < blockOffsets.size(); ++i) {
            if (previousWasFF && piece[i] == 0xD8) {
                // Position of the FF byte, one before the D8. If FF ended the previous piece, i is
                // 0 and at - 1 still points to it. Entries fill in the order the markers appear.
                blockOffsets[found++] = at + i - 1;
                // With a single block the first marker settles it, and the rest of the data need
                // not be read.
                if (!severalBlocks)
                    return;
                previousWasFF = false;
                continue;
            }
            previousWasFF = piece[i] == 0xFF;
        }
        // Advances by what was actually read, so a short read skips no bytes.
        at += got;
    }
}

bool NITFImageHeader::isThreeColour() const
{
    if (bandCount != 3 || bitsPerPixel != 8)
        return false;
    // The band indices may come from letters or from takeDefaultColourBands(); a component left at
    // -1 makes the test fail.
    if (representation == NITFRgb && redBand >= 0 && greenBand >= 0 && blueBand >= 0)
        return true;
    return representation == NITFYCbCr601 && yBand >= 0 && cbBand >= 0 && crBand >= 0;
}

bool NITFImageHeader::isVQ() const
{
    // The second character alone is compared, so C4 and M4 both pass.
    return compression.size() == 2 && compression[1] == '4' && bitsPerPixel == 8 && bandCount == 1
           && imageMode == NITFBandInterleavedByBlock;
}

bool NITFImageHeader::isJpeg() const
{
    // Accepts C3 and M3 alike, in every mode but R.
    return compression.size() == 2 && compression[1] == '3' && bitsPerPixel == 8
           && imageMode != NITFBandInterleavedByRow;
}

// An exact match: unlike the tests above, the masked code M8 does not pass.
bool NITFImageHeader::isJpeg2000() const { return compression == "C8" && bitsPerPixel == 8; }

bool NITFImageHeader::isSupported() const
{
    // Complex pixels are turned down whatever the compression.
    if (!valid || pixelValueType == NITFComplexPixels)
        return false;
    if (isUncompressed()) {
        switch (bitsPerPixel) {
        // Of these sizes, 1 and 12 are bit-packed, so their offsets are in bits.
        case 1: case 8: case 12: case 16: case 32: case 64: return true;
        default: return false;
        }
    }
    return isJpeg() || isVQ() || isJpeg2000();
}

NITFCompression NITFImageHeader::compressionKind() const
{
    if (isUncompressed())
        return NITFCompression::Uncompressed;
    if (isJpeg())
        return NITFCompression::Jpeg;
    if (isVQ())
        return NITFCompression::VectorQuantized;
    if (isJpeg2000())
        return NITFCompression::Jpeg2000;
    return NITFCompression::Other;
}

int NITFImageHeader::pixelStride() const
{
    // One byte at least, since 1 / 8 would give 0. Three 8-bit bands in mode P give a stride of 3,
    // in the other modes 1.
    const int bytes = std::max(1, bitsPerPixel / 8);
    return imageMode == NITFBandInterleavedByPixel ? bytes * bandCount : bytes;
}
