#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3MSPTABLE_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3MSPTABLE_H

// The plane index of an MG3 image (its MSP table): where the first present
// plane of each subblock lies, as its header position and the position of
// its body. The full table keeps one entry per subblock with data; the
// partial table one entry per subblock row (the first subblock recorded in
// it) and one bit per subblock, and finds the others by scanning the plane
// headers of the row from there.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneKey.h"

namespace Sidkit {

struct MG3ImageInfo;
class MG3PlaneReader;

struct MG3PlanePositions {
    int64_t data = 0;
    int64_t header = 0;
};

class MG3MSPTable {
public:
    virtual ~MG3MSPTable() = default;

    // Records the first present plane of a subblock; a subblock recorded
    // before keeps its entry. 2012 without memory.
    virtual int add(const MG3PlaneKey& key, const MG3PlanePositions& positions) = 0;
    // Called once when indexing is done, before any lookup.
    virtual int finish() { return 0; }
    // Finds the first present plane of the query's subblock at or before the
    // query's band and plane; found false when there is none.
    virtual int lookup(const MG3PlaneKey& query, MG3PlaneReader& reader, bool& found, MG3PlaneKey& key,
                       MG3PlanePositions& positions) = 0;
};

class MG3FullMSPTable : public MG3MSPTable {
public:
    MG3FullMSPTable(const MG3ImageInfo& info, uint32_t subbands);

    int add(const MG3PlaneKey& key, const MG3PlanePositions& positions) override;
    int finish() override;
    int lookup(const MG3PlaneKey& query, MG3PlaneReader& reader, bool& found, MG3PlaneKey& key,
               MG3PlanePositions& positions) override;

private:
    struct Entry {
        uint32_t index;
        uint16_t band;
        uint8_t plane;
        MG3PlanePositions positions;
    };
    // Per subband, by subblock index; entries that arrive out of order wait
    // in the second list until finish() merges them.
    std::vector<std::vector<Entry>> entries_;
    std::vector<std::vector<Entry>> late_;
};

class MG3PartialMSPTable : public MG3MSPTable {
public:
    explicit MG3PartialMSPTable(const MG3ImageInfo& info);

    int add(const MG3PlaneKey& key, const MG3PlanePositions& positions) override;
    int lookup(const MG3PlaneKey& query, MG3PlaneReader& reader, bool& found, MG3PlaneKey& key,
               MG3PlanePositions& positions) override;

private:
    struct RowEntry {
        uint32_t row;
        uint32_t column;
        uint16_t band;
        uint8_t plane;
        MG3PlanePositions positions;
        // Bit c % 8 of byte c / 8: column c is recorded.
        std::vector<uint8_t> columns;
    };
    RowEntry* findRow(uint32_t subband, uint32_t row);

    const MG3ImageInfo& info_;
    // Per subband, by row.
    std::vector<std::vector<RowEntry>> rows_;
};

// What a reader remembers of its last partial-table lookup.
struct MG3LookupCache {
    bool valid = false;
    MG3PlaneKey key;
    MG3PlanePositions positions;
    uint32_t row = 0;
    uint32_t column = 0;
};

} // namespace Sidkit

#endif
