#ifndef CODECS_WAVELET_ECW_ECWLEVEL_H
#define CODECS_WAVELET_ECW_ECWLEVEL_H

// The resolution levels of an ECW file and the reader of its header.
//
// Layout: a header (big-endian integers; the four doubles of version 2 are
// little-endian), one record per stored level from the smallest (level 0,
// which alone carries the LL sideband) up, a block index (4-byte length, an
// encoding byte, then 8-byte little-endian offsets relative to the block
// data) and the packed blocks. The full-resolution image is one inverse
// wavelet step above the largest stored level and has no blocks.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/ecw/EcwFileInfo.h"

struct EcwFileHandle;

enum EcwCompressFormat { EcwGrey = 1, EcwYCbCr = 2, EcwMultiBand = 3 };

constexpr uint64_t kEcwNoIndexPosition = UINT64_MAX;

struct EcwLevel;

// What only level 0 carries for the whole file.
struct EcwFileWide {
    std::vector<uint8_t> header;   // bytes 0 up to the end of the level records
    std::vector<uint8_t> index;    // the decoded block index, when it is held in memory
    bool rawIndex = false;         // the index is raw and stays in the file
    uint64_t indexLength = 0;      // the index's length field (encoding byte and entries)
    uint64_t dataStart = 0;        // file offset of the block data
    EcwFileHandle* handle = nullptr;
    bool ownsHandle = false;
    EcwFileInfo info;
};

struct EcwLevel {
    uint32_t levelNumber = 0;
    uint8_t version = 2;
    uint8_t levelCount = 0;
    uint8_t formatByte = 1;
    uint8_t sidebandsByte = 4;
    uint8_t compressFormat = EcwGrey;
    uint16_t bands = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> binSizes;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    uint32_t blocksAcross = 0;
    uint32_t blocksDown = 0;
    uint64_t firstBlock = 0;
    float rate = 1.0f;
    EcwLevel* larger = nullptr;
    EcwLevel* smaller = nullptr;
    EcwLevel* level0 = nullptr;
    EcwLevel* fullResolution = nullptr;
    uint64_t indexPosition = kEcwNoIndexPosition;
    std::unique_ptr<EcwFileWide> file;  // level 0 only

    // Sidebands per band in this level's blocks: all of them at level 0, one
    // fewer (no LL) above it.
    uint32_t sidebandsPerBand() const { return levelNumber == 0 ? sidebandsByte : sidebandsByte - 1u; }
    uint32_t firstSideband() const { return levelNumber == 0 ? 0 : 1; }
    uint64_t blockCount() const { return uint64_t(blocksAcross) * blocksDown; }
    // The width and height of the block at that column and row.
    uint32_t blockWidthAt(uint32_t column) const;
    uint32_t blockHeightAt(uint32_t row) const;
};

// The header parsed from the file (or from memory: then neither the header
// copy nor the index is read); none for a malformed header or when the file
// cannot be read.
EcwLevel* EcwHeaderRead(const char* utf8Path, const uint8_t* memoryHeader, uint64_t memoryLength,
                        bool loadCompressedIndex, bool keepHeaderCopy);

// A zero-filled record with bin sizes 1, version 2, format byte 1, compress
// format 1, four sidebands, blocks counted, linked to the neighbours.
EcwLevel* EcwLevelCreate(uint32_t blockWidth, uint32_t blockHeight, uint32_t levelNumber, uint32_t width,
                         uint32_t height, uint16_t bands, EcwLevel* smaller, EcwLevel* larger);

// Frees every record linked to the given one, the file-wide items with them,
// and closes the file when the reader opened it.
void EcwLevelsFree(EcwLevel* anyLevel);

// The blocks of all stored levels plus one (the index entries); saturates.
uint64_t EcwBlockCount(const EcwLevel* level0);

// Numbers each stored level's first block and points its index position at
// its first entry. The encoder's line buffers (flag set) are not built here.
void EcwLevelsPrepare(EcwLevel* level0, bool encoderBuffers);

// The stored level whose block numbers hold the block; none when no level does.
const EcwLevel* EcwLevelOfBlock(const EcwLevel* level0, uint64_t blockNumber);

#endif
