/*
 * Stores, per subband, where the first present plane of a subblock lies, and answers lookups by
 * binary search. The full table holds an entry per subblock and answers from memory alone. The
 * partial table holds an entry per subblock row plus a bit per column, and has the reader scan
 * plane headers for the rest, resuming from the reader's cache where it can. Entries are added
 * during indexing; the full table then needs finish() before lookups, because late entries are not
 * searched.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3MSPTable.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneReader.h"

namespace Sidkit {

MG3FullMSPTable::MG3FullMSPTable(const MG3ImageInfo&, uint32_t subbands) : entries_(subbands), late_(subbands) {}

// Subblocks arriving as 3, 5, 5, 4 leave 3 and 5 in the main list, drop the second 5 and put 4 in
// the late list.
int MG3FullMSPTable::add(const MG3PlaneKey& key, const MG3PlanePositions& positions)
{
    if (key.subband >= entries_.size())
        return MG3StatusInvalidRequest;
    std::vector<Entry>& entries = entries_[key.subband];
    const Entry entry{key.subblockIndex, key.band, key.plane, positions};
    try {
        // Indexing meets the subblocks of a subband in increasing order; only
        // a later section of a raster-block image comes back to earlier ones.
        if (entries.empty() || entries.back().index < key.subblockIndex)
            entries.push_back(entry);
        else if (entries.back().index != key.subblockIndex)
            late_[key.subband].push_back(entry);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3FullMSPTable::finish()
{
    try {
        for (size_t s = 0; s < entries_.size(); ++s) {
            // Without late entries the main list is already strictly increasing, so there is
            // nothing to sort.
            if (late_[s].empty())
                continue;
            std::vector<Entry>& entries = entries_[s];
            // Late entries go behind the main ones, so that for equal indices the stable sort
            // keeps the main entry in front and the erase below drops the late one.
            entries.insert(entries.end(), late_[s].begin(), late_[s].end());
            late_[s].clear();
            late_[s].shrink_to_fit();
            // The entry recorded first stays.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.index < b.index; });
            entries.erase(std::unique(entries.begin(), entries.end(),
                                      [](const Entry& a, const Entry& b) { return a.index == b.index; }),
                          entries.end());
        }
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3FullMSPTable::lookup(const MG3PlaneKey& query, MG3PlaneReader&, bool& found, MG3PlaneKey& key,
                            MG3PlanePositions& positions)
{
    found = false;
    if (query.subband >= entries_.size())
        return MG3StatusSuccess;
    const std::vector<Entry>& entries = entries_[query.subband];
    const auto at = std::lower_bound(entries.begin(), entries.end(), query.subblockIndex,
                                     [](const Entry& entry, uint32_t index) { return entry.index < index; });
    if (at == entries.end() || at->index != query.subblockIndex)
        return MG3StatusSuccess;
    const MG3PlaneKey entryKey{at->index, at->band, query.subband, at->plane};
    // The entry is the subblock's first present plane, so if it comes after the queried position,
    // nothing is present up to there. AnyBand and AnyPlane are the largest values of their types
    // and therefore accept any entry.
    if (!entryKey.atOrBefore(query.band, query.plane))
        return MG3StatusSuccess;
    found = true;
    key = entryKey;
    positions = at->positions;
    return MG3StatusSuccess;
}

// The image info is kept by reference and must outlive the table.
MG3PartialMSPTable::MG3PartialMSPTable(const MG3ImageInfo& info) : info_(info), rows_(info.subbands.size()) {}

// The caller checks the subband first. The pointer leads into the row vector, so a later insertion
// into that subband invalidates it.
MG3PartialMSPTable::RowEntry* MG3PartialMSPTable::findRow(uint32_t subband, uint32_t row)
{
    std::vector<RowEntry>& rows = rows_[subband];
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [](const RowEntry& entry, uint32_t r) { return entry.row < r; });
    return at != rows.end() && at->row == row ? &*at : nullptr;
}

int MG3PartialMSPTable::add(const MG3PlaneKey& key, const MG3PlanePositions& positions)
{
    if (key.subband >= rows_.size())
        return MG3StatusInvalidRequest;
    const uint32_t columns = info_.subbands[key.subband].subblockColumns;
    if (columns == 0)
        return MG3StatusInvalidRequest;
    // With 10 columns, index 23 is row 2, column 3: bit 3 of the first of two bitmap bytes.
    const uint32_t row = key.subblockIndex / columns;
    const uint32_t column = key.subblockIndex % columns;
    try {
        RowEntry* entry = findRow(key.subband, row);
        if (!entry) {
            std::vector<RowEntry>& rows = rows_[key.subband];
            const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                             [](const RowEntry& e, uint32_t r) { return e.row < r; });
            // Inserted at its sorted place, which the binary search in findRow relies on. The row
            // keeps the key and positions of this first subblock; later ones add just their bit.
            entry = &*rows.insert(at, RowEntry{row, column, key.band, key.plane, positions,
                                               std::vector<uint8_t>((columns + 7) / 8, 0)});
        }
        entry->columns[column / 8] |= uint8_t(1u << (column % 8));
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    return MG3StatusSuccess;
}

int MG3PartialMSPTable::lookup(const MG3PlaneKey& query, MG3PlaneReader& reader, bool& found, MG3PlaneKey& key,
                               MG3PlanePositions& positions)
{
    found = false;
    if (query.subband >= rows_.size())
        return MG3StatusSuccess;
    const uint32_t columns = info_.subbands[query.subband].subblockColumns;
    if (columns == 0)
        return MG3StatusSuccess;
    const uint32_t row = query.subblockIndex / columns;
    const uint32_t column = query.subblockIndex % columns;
    const RowEntry* entry = findRow(query.subband, row);
    // A clear bit answers the query without reading any header.
    if (!entry || !(entry->columns[column / 8] & (1u << (column % 8))))
        return MG3StatusSuccess;
    MG3PlaneKey start{row * columns + entry->column, entry->band, query.subband, entry->plane};
    MG3PlanePositions startPositions = entry->positions;
    MG3LookupCache& cache = reader.lookupCache();
    // A scan can only go forward, so the cached plane serves when it lies in the same row at or
    // before the wanted column; otherwise the scan starts from the row's entry.
    if (cache.valid && cache.key.subband == query.subband && cache.row == row && cache.column <= column) {
        start = cache.key;
        startPositions = cache.positions;
    }
    if (start.subblockIndex == query.subblockIndex) {
        found = true;
        key = start;
        positions = startPositions;
        return MG3StatusSuccess;
    }
    MG3PlaneKey scanned;
    MG3PlanePositions scannedPositions;
    if (const int status = reader.scan(start, startPositions, query.subblockIndex, scanned, scannedPositions);
        status != MG3StatusSuccess)
        return status;
    // The scan reports a miss by success with both positions left at zero; the cache then keeps
    // its earlier content.
    if (scannedPositions.data == 0 && scannedPositions.header == 0)
        return MG3StatusSuccess;
    // Remembered even when the query's band and plane come before the scanned plane, since later
    // lookups in this row can still start there.
    cache.valid = true;
    cache.key = scanned;
    cache.positions = scannedPositions;
    cache.row = row;
    cache.column = scanned.subblockIndex % columns;
    found = scanned.subblockIndex == query.subblockIndex && scanned.atOrBefore(query.band, query.plane);
    if (found) {
        key = scanned;
        positions = scannedPositions;
    }
    return MG3StatusSuccess;
}

} // namespace Sidkit
