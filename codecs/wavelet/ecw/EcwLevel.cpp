/*
 * Builds the chain of resolution levels from a file's header or from a header held in memory.
 * EcwHeaderRead picks the source and parse does the work: the fixed fields, one record for each
 * level below full size and, for a file, the block index. The levels form a doubly linked list
 * from level 0 up to the full-resolution level, and the file-wide items hang on level 0. Block
 * numbers run through the levels in that order, and the full-resolution level is not counted. The
 * caller receives level 0 and releases the whole chain with EcwLevelsFree, which also closes a
 * file the chain owns.
 */
#include "codecs/wavelet/ecw/EcwLevel.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "codecs/wavelet/ecw/EcwFileIo.h"
#include "codecs/wavelet/ecw/EcwUnpack.h"
#include "platform/ecwkit/EcwKitState.h"

namespace {

constexpr uint8_t kSignature = 0x65;
constexpr size_t kTextField = 16;

uint32_t ceilDivide(uint32_t value, uint32_t divisor)
{
    // The sum is made in 64 bits so that a value near the 32-bit limit does not wrap. 1000 over
    // 256 gives 1255 / 256 = 4 blocks.
    return divisor == 0 ? 0 : uint32_t((uint64_t(value) + divisor - 1) / divisor);
}

// The header's bytes from an open file or from memory.
class HeaderSource {
public:
    explicit HeaderSource(EcwFileHandle* file) : file_(file) {}
    HeaderSource(const uint8_t* bytes, uint64_t length) : at_(bytes), end_(bytes + length) {}

    bool bytes(void* out, uint64_t count)
    {
        // A file, when set, is the source, and its own position serves as the cursor; at_ and end_
        // matter only for memory.
        if (file_)
            return !EcwFileRead(file_, out, count);
        if (uint64_t(end_ - at_) < count)
            return false;
        std::memcpy(out, at_, count);
        at_ += count;
        return true;
    }
    bool u8(uint8_t& value) { return bytes(&value, 1); }
    bool u16(uint16_t& value)
    {
        uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        value = uint16_t((b[0] << 8) | b[1]);
        return true;
    }
    bool u32(uint32_t& value)
    {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        return true;
    }
    // A little-endian IEEE double.
    bool ieee8(double& value)
    {
        uint8_t b[8];
        if (!bytes(b, 8))
            return false;
        uint64_t bits = 0;
        // Starting at the last byte puts b[7] in the top bits, so the result does not depend on
        // the byte order of the machine.
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | b[i];
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    // A 16-byte NUL-padded text; one without a terminator keeps 15 characters.
    bool text(std::string& value)
    {
        char field[kTextField];
        if (!bytes(field, kTextField))
            return false;
        value.assign(field, strnlen(field, kTextField - 1));
        return true;
    }

private:
    EcwFileHandle* file_ = nullptr;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// The defaults from compressionRatio on stand for headers of versions 0 and 1, which do not store
// those fields.
struct Header {
    uint8_t version = 0, formatByte = 1, compressFormat = 1, levels = 0, sidebands = 4;
    uint32_t width = 0, height = 0;
    uint16_t bands = 0, rate = 0, blockWidth = 0, blockHeight = 0;
    uint16_t compressionRatio = 0;
    uint8_t cellUnits = EcwCellMetres;
    double cellIncrementX = 1.0, cellIncrementY = 1.0, originX = 0.0, originY = 0.0;
    std::string datum = "RAW", projection = "RAW";
};

bool readHeader(HeaderSource& source, Header& header)
{
    uint8_t signature = 0;
    if (!source.u8(signature) || signature != kSignature)
        return false;
    // The chain of reads follows the stored order of the fields and stops at the first short read,
    // so the order must not be changed.
    if (!source.u8(header.version) || !source.u8(header.formatByte) || !source.u8(header.compressFormat) ||
        !source.u8(header.levels) || !source.u8(header.sidebands) || !source.u32(header.width) ||
        !source.u32(header.height) || !source.u16(header.bands) || !source.u16(header.rate) ||
        !source.u16(header.blockWidth) || !source.u16(header.blockHeight))
        return false;
    // Blocks of no width or height could never be read; a level carries its
    // LL sideband and up to the three detail sidebands the transform takes.
    if (header.version > 2 || header.levels == 0 || header.bands == 0 || header.rate == 0 ||
        header.blockWidth == 0 || header.blockHeight == 0 || header.sidebands < 2 || header.sidebands > 4)
        return false;
    if (header.version == 2) {
        if (!source.u16(header.compressionRatio) || !source.u8(header.cellUnits) ||
            !source.ieee8(header.cellIncrementX) || !source.ieee8(header.cellIncrementY) ||
            !source.ieee8(header.originX) || !source.ieee8(header.originY) || !source.text(header.datum) ||
            !source.text(header.projection))
            return false;
    }
    return true;
}

void copyHeaderItems(const Header& header, EcwLevel& level)
{
    level.version = header.version;
    level.levelCount = header.levels;
    level.formatByte = header.formatByte;
    level.sidebandsByte = header.sidebands;
    level.compressFormat = header.compressFormat;
    // The full-resolution level and the smaller ones all get the same rate, as the header has just
    // one.
    level.rate = float(header.rate);
}

std::string bandName(uint8_t compressFormat, int band)
{
    if (compressFormat == EcwGrey)
        return "Grayscale";
    static const char* const kColours[] = {"Red", "Green", "Blue"};
    if (compressFormat == EcwYCbCr && band < 3)
        return kColours[band];
    // Reached for other formats and for bands beyond the third of a YCbCr file; band 3 becomes
    // "Band #3".
    char name[32];
    std::snprintf(name, sizeof name, "Band #%d", band);
    return name;
}

void fillFileInfo(const Header& header, const EcwLevel& largest, EcwFileInfo& info)
{
    info.width = header.width;
    info.height = header.height;
    info.bands = header.bands;
    if (header.version == 2)
        info.compressionRatio = header.compressionRatio;
    else
        info.compressionRatio = header.rate >= 1 ? uint16_t(largest.binSizes[0] / header.rate) : 1;
    info.cellUnits = header.cellUnits;
    info.cellIncrementX = header.cellIncrementX;
    info.cellIncrementY = header.cellIncrementY;
    info.originX = header.originX;
    info.originY = header.originY;
    info.datum = header.datum;
    info.projection = header.projection;
    info.rotation = 0.0;
    info.colorSpace = header.compressFormat == EcwYCbCr ? 4 : header.compressFormat;
    info.cellType = 0;
    info.bandInfo.resize(header.bands);
    for (int band = 0; band < header.bands; ++band)
        info.bandInfo[band] = EcwBandInfo{8, 0, bandName(header.compressFormat, band)};
}

// Reads the block index behind the level records into level 0's file-wide
// items; false when the index is malformed or too large.
bool readIndex(EcwFileHandle* file, EcwLevel& level0, bool loadCompressedIndex)
{
    EcwFileWide& wide = *level0.file;
    uint32_t length = 0;
    uint8_t encoding = 0;
    uint64_t indexStart = 0;
    // One more than the number of blocks. The second test below keeps entries * 8 + 1 from
    // overflowing.
    const uint64_t entries = EcwBlockCount(&level0);
    if (entries == UINT64_MAX || entries > UINT64_MAX / 8 - 1)
        return false;
    // The length counts the encoding byte as well as the index, and an index may not be longer
    // than its raw form of 8 bytes an entry. With 3 blocks there are 4 entries, so at most 33 is
    // accepted.
    if (EcwFileReadUint32(file, &length) || length == 0 || uint64_t(length) > entries * 8 + 1 ||
        EcwFileReadUint8(file, &encoding) || EcwFileGetPos(file, &indexStart))
        return false;
    wide.indexLength = length;
    if (encoding < 1 || encoding > 6)
        return false;
    if (encoding == 1) {
        // A raw index stays in the file and is not loaded here.
        wide.rawIndex = true;
    } else if (encoding >= 2 && encoding <= 6 && loadCompressedIndex) {
        const uint64_t decodedBytes = entries * 8;
        const uint64_t fileSize = EcwFileSize(file);
        // Both sizes are checked before anything is allocated, so a forged length or a huge block
        // count fails early. The file size is left out of the test when it is not known.
        if (decodedBytes > uint64_t(EcwKitMemoryBudget()) || (fileSize != UINT64_MAX && length - 1 > fileSize))
            return false;
        try {
            std::vector<uint8_t> encoded(length);
            // EcwUnpackData is given the encoding byte together with the data. That byte was
            // already read from the file, so it is put back in front and only length - 1 bytes are
            // read.
            encoded[0] = encoding;
            if (EcwFileRead(file, encoded.data() + 1, length - 1))
                return false;
            wide.index.resize(decodedBytes);
            if (EcwUnpackData(wide.index.data(), encoded.data(), encoded.size(), decodedBytes, 1) != 0)
                return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // indexStart lies behind the encoding byte, which length includes, hence the one less. With
    // indexStart 100 and length 33 the block data begins at 132.
    wide.dataStart = indexStart + (length - 1);
    return !EcwFileSetPos(file, wide.dataStart);
}

// Reads a header from source and returns level 0 of a linked chain, or null with every level
// freed. The file is not closed here on failure; it stays with the caller. Without a file the
// chain has its info but no index.
EcwLevel* parse(HeaderSource& source, EcwFileHandle* file, bool loadCompressedIndex, bool keepHeaderCopy)
{
    Header header;
    if (!readHeader(source, header))
        return nullptr;
    // The full-resolution level has no record of its own. Its size comes from the header, its
    // number is the level count, and its bin sizes stay at 1.
    EcwLevel* full = EcwLevelCreate(header.blockWidth, header.blockHeight, header.levels, header.width,
                                    header.height, header.bands, nullptr, nullptr);
    if (!full)
        return nullptr;
    copyHeaderItems(header, *full);
    EcwLevel* previous = nullptr;
    // Until the records are all read there are two separate chains, the smaller levels ending in
    // previous and the lone full level, so both must be freed.
    auto fail = [&]() -> EcwLevel* {
        if (previous)
            EcwLevelsFree(previous);
        EcwLevelsFree(full);
        return nullptr;
    };
    for (uint32_t position = 0; position < header.levels; ++position) {
        uint8_t number = 0;
        uint32_t width = 0, height = 0;
        // Records must be numbered 0, 1, 2 and so on without gaps, and each must be smaller than
        // the full image in both directions.
        if (!source.u8(number) || !source.u32(width) || !source.u32(height) || number != position ||
            width >= header.width || height >= header.height)
            return fail();
        // Passing previous links the new level as its larger neighbour, so the chain grows from
        // level 0 upwards.
        EcwLevel* level =
            EcwLevelCreate(header.blockWidth, header.blockHeight, number, width, height, header.bands, previous, nullptr);
        if (!level)
            return fail();
        previous = level;
        copyHeaderItems(header, *level);
        // One bin size for each band follows the record directly; these must be read before the
        // next record.
        for (uint16_t band = 0; band < header.bands; ++band)
            if (!source.u32(level->binSizes[band]))
                return fail();
    }
    EcwLevel* largest = previous;
    // Joins the two chains. From here on a single EcwLevelsFree call releases everything, the full
    // level included.
    largest->larger = full;
    full->smaller = largest;
    previous = nullptr;
    EcwLevel* level0 = largest;
    while (level0->smaller)
        level0 = level0->smaller;
    // Each level's synthesis makes two columns and two rows of the next
    // larger one from one of its own; a level less than half the next larger
    // would have the synthesis read past its lines.
    for (const EcwLevel* level = level0; level != full; level = level->larger)
        if (uint64_t(level->width) * 2 < level->larger->width || uint64_t(level->height) * 2 < level->larger->height) {
            // For a next level 1001 wide, 501 columns pass and 500 do not, as 500 * 2 is only
            // 1000.
            EcwLevelsFree(level0);
            return nullptr;
        }
    for (EcwLevel* level = level0; level; level = level->larger) {
        // Must be set before readIndex, because EcwBlockCount stops at fullResolution and would
        // otherwise count that level's blocks too.
        level->level0 = level0;
        level->fullResolution = full;
    }
    level0->file.reset(new (std::nothrow) EcwFileWide);
    if (!level0->file) {
        EcwLevelsFree(level0);
        return nullptr;
    }
    EcwFileWide& wide = *level0->file;
    fillFileInfo(header, *largest, wide.info);
    if (file) {
        // The position after the level records is the length of the header. The optional copy
        // rereads the file from 0 to there, and the last seek returns to the start of the index
        // for readIndex.
        uint64_t headerLength = 0;
        bool ok = !EcwFileGetPos(file, &headerLength);
        if (ok && keepHeaderCopy) {
            try {
                wide.header.resize(headerLength);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            ok = ok && !EcwFileSetPos(file, 0) && !EcwFileRead(file, wide.header.data(), headerLength) &&
                 !EcwFileSetPos(file, headerLength);
        }
        if (!ok || !readIndex(file, *level0, loadCompressedIndex)) {
            EcwLevelsFree(level0);
            return nullptr;
        }
    }
    // Comes after readIndex, because the index positions depend on whether an index was loaded
    // into memory.
    EcwLevelsPrepare(level0, false);
    return level0;
}

} // namespace

uint32_t EcwLevel::blockWidthAt(uint32_t column) const
{
    // The product is made in 64 bits to avoid wrapping. At width 1000 and block width 256, column
    // 3 starts at 768 and is 232 wide; column 4 starts at 1024 and gives 0.
    const uint64_t start = uint64_t(column) * blockWidth;
    return start >= width ? 0 : uint32_t(std::min<uint64_t>(blockWidth, width - start));
}

uint32_t EcwLevel::blockHeightAt(uint32_t row) const
{
    const uint64_t start = uint64_t(row) * blockHeight;
    return start >= height ? 0 : uint32_t(std::min<uint64_t>(blockHeight, height - start));
}

EcwLevel* EcwHeaderRead(const char* utf8Path, const uint8_t* memoryHeader, uint64_t memoryLength,
                        bool loadCompressedIndex, bool keepHeaderCopy)
{
    // A header in memory takes precedence over the path. No file is opened and no index read, so
    // both flags have no effect.
    if (memoryHeader) {
        HeaderSource source(memoryHeader, memoryLength);
        return parse(source, nullptr, false, false);
    }
    EcwFileHandle* file = EcwFileOpen(utf8Path);
    if (!file)
        return nullptr;
    HeaderSource source(file);
    EcwLevel* level0 = parse(source, file, loadCompressedIndex, keepHeaderCopy);
    if (!level0) {
        EcwFileClose(file);
        return nullptr;
    }
    // Only a complete chain takes over the file; from here EcwLevelsFree closes it.
    level0->file->handle = file;
    level0->file->ownsHandle = true;
    return level0;
}

// Makes one level and links it both ways with the neighbours given, either of which may be null.
// The new level is the caller's to free; on failure it returns null and the neighbours' links are
// unchanged.
EcwLevel* EcwLevelCreate(uint32_t blockWidth, uint32_t blockHeight, uint32_t levelNumber, uint32_t width,
                         uint32_t height, uint16_t bands, EcwLevel* smaller, EcwLevel* larger)
{
    EcwLevel* level = new (std::nothrow) EcwLevel;
    if (!level)
        return nullptr;
    try {
        // One bin size for each band, 1 until a level record supplies another.
        level->binSizes.assign(bands, 1);
    } catch (const std::bad_alloc&) {
        delete level;
        return nullptr;
    }
    level->levelNumber = levelNumber;
    level->width = width;
    level->height = height;
    level->bands = bands;
    level->blockWidth = blockWidth;
    level->blockHeight = blockHeight;
    level->blocksAcross = ceilDivide(width, blockWidth);
    level->blocksDown = ceilDivide(height, blockHeight);
    level->smaller = smaller;
    level->larger = larger;
    if (smaller)
        smaller->larger = level;
    if (larger)
        larger->smaller = level;
    return level;
}

void EcwLevelsFree(EcwLevel* anyLevel)
{
    if (!anyLevel)
        return;
    EcwLevel* level = anyLevel;
    // Any level of the chain will do as the argument, since the walk first goes down to the
    // smallest.
    while (level->smaller)
        level = level->smaller;
    while (level) {
        // The link is read before the level is deleted, and the file is closed while the level
        // holding its handle still exists.
        EcwLevel* next = level->larger;
        if (level->file && level->file->ownsHandle)
            EcwFileClose(level->file->handle);
        delete level;
        level = next;
    }
}

uint64_t EcwBlockCount(const EcwLevel* level0)
{
    // Starting at 1 makes the result the number of index entries, one more than there are blocks.
    // Levels of 1, 4 and 12 blocks give 18. A sum that would overflow answers UINT64_MAX, which
    // readIndex refuses.
    uint64_t count = 1;
    for (const EcwLevel* level = level0; level && level != level0->fullResolution; level = level->larger) {
        const uint64_t blocks = level->blockCount();
        if (count > UINT64_MAX - blocks)
            return UINT64_MAX;
        count += blocks;
    }
    return count;
}

void EcwLevelsPrepare(EcwLevel* level0, bool)
{
    const bool inMemory = level0->file && !level0->file->index.empty();
    uint64_t first = 0;
    for (EcwLevel* level = level0; level && level != level0->fullResolution; level = level->larger) {
        // Numbers the blocks through the levels, smallest first. Levels of 1, 4 and 12 blocks
        // start at 0, 1 and 5, and with the index in memory their entries start at bytes 0, 8 and
        // 40. The full-resolution level is left as it was.
        level->firstBlock = first;
        level->indexPosition = inMemory ? first * 8 : kEcwNoIndexPosition;
        first += level->blockCount();
    }
}

const EcwLevel* EcwLevelOfBlock(const EcwLevel* level0, uint64_t blockNumber)
{
    for (const EcwLevel* level = level0; level && level != level0->fullResolution; level = level->larger)
        if (blockNumber >= level->firstBlock && blockNumber - level->firstBlock < level->blockCount())
            return level;
    return nullptr;
}
