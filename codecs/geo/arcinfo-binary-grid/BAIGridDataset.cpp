/*
 * Opens the files of an Arc/Info binary grid, works out the raster's size and cell type, and
 * delivers its rows on request. The constructor does the whole set-up in a fixed order: required
 * files, optional projection and value table, checks, derived sizes and buffers, then colours.
 * After that readRow finds the tile row that holds the wanted row, and loadTileRow fills the band
 * buffer through decodeTile unless that tile row is already there. The streams, the band and the
 * scratch buffers are shared by these calls and changed by them, so two threads must not read rows
 * from one dataset at once.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridDataset.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "codecs/geo/arcinfo-binary-grid/BAIGridColours.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridDirectory.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridTileDecoder.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

constexpr int kHeaderBytes = 308;
constexpr int kBoundsBytes = 32;
constexpr int kStatisticsBytes = 32;
constexpr int kIndexLengthAt = 24;
constexpr int64_t kIndexEntriesAt = 100;
constexpr int kIndexEntryBytes = 8;

// Fields of hdr.adf.
constexpr int kCellTypeAt = 16;
constexpr int kCellWidthAt = 256;
constexpr int kCellHeightAt = 264;
constexpr int kTilesPerRowAt = 288;
constexpr int kTileWidthAt = 296;
constexpr int kTileHeightAt = 304;

// The most cells a tile's data can describe: its size word counts at most
// 65,535 16-bit units, and the densest encodings give 255 cells for two
// bytes. Larger tiles are no tiles of a grid.
constexpr int64_t kLargestTileCells = int64_t(65535) * 255;

// The largest byte value, 16-bit and 32-bit cell values of the smaller kinds.
constexpr double kLargestByteCell = 254;
constexpr double kLargestInt16Cell = 32767;

int32_t signed32(const unsigned char* p) { return static_cast<int32_t>(bigEndian32(p)); }

FileSpecifier specifierOf(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

// The member opened for reading; throws when it cannot be opened, null when
// it opens but does not read.
std::unique_ptr<InternalFormatStreamIo> openMember(const std::string& path)
{
    std::unique_ptr<InternalFormatStreamIo> stream(new InternalFormatStreamIo(specifierOf(path), false));
    // The two outcomes matter to callers: the required files let the exception through, while the
    // optional ones wrap this call in resultOr and carry on.
    return stream->open(DataStreamInterface::Reading) ? std::move(stream) : nullptr;
}

// Raster cells along one axis: the extent in cells, half a cell rounding up.
int cellsAcross(double minimum, double maximum, double cell)
{
    // An extent of 100 with cells of 30 gives 115 / 30 and so 3 cells; an extent of 105 gives 120
    // / 30 and so 4. The range is tested before the cast because converting a double that int
    // cannot hold is undefined. The answer 0 means no usable size.
    const double cells = (maximum - minimum + cell / 2) / cell;
    return std::isfinite(cells) && cells >= 1 && cells <= INT_MAX ? static_cast<int>(cells) : 0;
}

bool existsAt(const std::string& path)
{
    // The overload with an error code reports a failure as false instead of throwing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

int32_t noDataBits(int cellType)
{
    if (cellType == BAIGridDataset::IntegerCells)
        return kBAIGridNoDataCell;
    // The band stores float cells as their bit patterns in 32-bit integers, so the no-data float
    // is copied bit by bit and not converted.
    const float noData = -FLT_MAX;
    int32_t bits = 0;
    std::memcpy(&bits, &noData, sizeof bits);
    return bits;
}

} // namespace

BAIGridDataset::BAIGridDataset(const FileSpecifier& file)
    : valid_(true), cellType_(0), tileWidth_(0), tileHeight_(0), headerTilesPerRow_(0), cellWidth_(0), cellHeight_(0),
      minimumX_(0), minimumY_(0), maximumX_(0), maximumY_(0), minimum_(0), maximum_(0), mean_(0), standardDeviation_(0),
      outputKind_(0), noDataValue_(0), columns_(0), rows_(0), tilesPerRow_(0), loadedTileRow_(-1), hasColourMap_(false)
{
    const std::string directory = baiGridDirectory(file);
    if (directory.empty()) {
        valid_ = false;
        return;
    }
    readRequiredFiles(directory);
    // Only a missing tile stream stops here. After other failures the optional files are still
    // visited, so they still get into the file list of an invalid grid.
    if (!data_)
        return;
    readProjection(directory);
    noteValueTable(directory);
    // Writing !(x > 0) also rejects a cell size that is not a number, which x <= 0 would let
    // through. The tile area is multiplied in 64 bits, as two large 32-bit sides could overflow.
    // These checks must come before deriveRaster, which divides by the cell and tile sizes.
    if (valid_ && (cellType_ < IntegerCells || cellType_ > FloatCells || tileWidth_ <= 0 || tileHeight_ <= 0 ||
                   !(cellWidth_ > 0) || !(cellHeight_ > 0) || int64_t(tileWidth_) * tileHeight_ > kLargestTileCells))
        valid_ = false;
    if (!valid_)
        return;
    deriveRaster();
    if (valid_)
        findColours(directory);
}

BAIGridDataset::~BAIGridDataset() = default;

void BAIGridDataset::addFile(const std::string& path) { files_.push_back(specifierOf(path)); }

void BAIGridDataset::readRequiredFiles(const std::string& directory)
{
    const std::string tiles = baiGridMember(directory, BAIGridFiles::Tiles);
    data_ = openMember(tiles);
    if (!data_) {
        valid_ = false;
        return;
    }
    addFile(tiles);

    // Each header file is read whole; a short one leaves the grid invalid.
    auto readFile = [&](const char* name, unsigned char* buffer, int count) {
        const std::string path = baiGridMember(directory, name);
        const std::unique_ptr<InternalFormatStreamIo> stream = openMember(path);
        if (!stream) {
            valid_ = false;
            return false;
        }
        // The file is listed before it is read, so one that opens but proves too short still
        // appears among the files.
        addFile(path);
        if (readFully(*stream, buffer, count) < count) {
            valid_ = false;
            return false;
        }
        return true;
    };
    unsigned char header[kHeaderBytes];
    // A failed read does not stop the sequence: valid_ stays false and the remaining files are
    // still opened and listed.
    if (readFile(BAIGridFiles::Header, header, kHeaderBytes))
        readHeader(header);
    unsigned char bounds[kBoundsBytes];
    if (readFile(BAIGridFiles::Bounds, bounds, kBoundsBytes)) {
        minimumX_ = bigEndianDouble(bounds);
        minimumY_ = bigEndianDouble(bounds + 8);
        maximumX_ = bigEndianDouble(bounds + 16);
        maximumY_ = bigEndianDouble(bounds + 24);
    }
    unsigned char statistics[kStatisticsBytes];
    if (readFile(BAIGridFiles::Statistics, statistics, kStatisticsBytes)) {
        minimum_ = bigEndianDouble(statistics);
        maximum_ = bigEndianDouble(statistics + 8);
        mean_ = bigEndianDouble(statistics + 16);
        standardDeviation_ = bigEndianDouble(statistics + 24);
    }

    const std::string indexPath = baiGridMember(directory, BAIGridFiles::TileIndex);
    index_ = openMember(indexPath);
    if (!index_) {
        valid_ = false;
        return;
    }
    addFile(indexPath);
    unsigned char length[4];
    // Only the presence of these four bytes counts here. Whether the index is long enough for the
    // raster is tested in deriveRaster against the real file size.
    if (readFullyAt(*index_, kIndexLengthAt, length, 4) < 4)
        valid_ = false;
}

void BAIGridDataset::readHeader(const unsigned char* header)
{
    // The buffer must hold all kHeaderBytes: the last field, the tile height, takes bytes 304 to
    // 307.
    cellType_ = signed32(header + kCellTypeAt);
    cellWidth_ = bigEndianDouble(header + kCellWidthAt);
    cellHeight_ = bigEndianDouble(header + kCellHeightAt);
    headerTilesPerRow_ = signed32(header + kTilesPerRowAt);
    tileWidth_ = signed32(header + kTileWidthAt);
    tileHeight_ = signed32(header + kTileHeightAt);
}

void BAIGridDataset::readProjection(const std::string& directory)
{
    const std::string path = baiGridMember(directory, BAIGridFiles::Projection);
    // The projection is optional, so an exception from the open becomes a null stream and the grid
    // stays valid. A file that opens but cannot be read in full does make the grid invalid.
    const std::unique_ptr<InternalFormatStreamIo> stream =
        resultOr(std::unique_ptr<InternalFormatStreamIo>(), [&] { return openMember(path); });
    if (!stream)
        return;
    addFile(path);
    const int64_t length = stream->seek(0, SeekableDataStreamInterface::FromEnd);
    // The seek to the end gave the length, so the stream has to be rewound before the text is
    // read. The limits are tested before the string is allocated, and the INT_MAX one also because
    // the read takes an int count.
    if (length < 0 || length >= INT_MAX || length > codecMemoryLimitBytes() || !stream->rewind()) {
        valid_ = false;
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    if (readFully(*stream, &text[0], static_cast<int>(length)) < length) {
        valid_ = false;
        return;
    }
    text.resize(std::strlen(text.c_str())); // the text ends at a zero byte
    projection_.reset(new BAIGridProjectionInfo(parseBAIGridProjection(text)));
}

void BAIGridDataset::noteValueTable(const std::string& directory)
{
    const std::string path = baiGridMember(directory, BAIGridFiles::ValueTable);
    // The table's content is not used; it is opened only to learn whether it belongs in the file
    // list.
    if (resultOr(false, [&] { return openMember(path) != nullptr; }))
        addFile(path);
}

void BAIGridDataset::deriveRaster()
{
    if (cellType_ == IntegerCells) {
        // The kind follows from the statistics and leaves room for the no-data value: 0 to 200
        // gives bytes, 0 to 255 gives 16 bits because 255 marks no data, and -5 to 200 gives 16
        // bits because of the sign. Both limits of the 16-bit range are 32767 in size, which keeps
        // -32768 free.
        outputKind_ = minimum_ >= 0 && maximum_ <= kLargestByteCell                     ? ByteCells
                      : minimum_ >= -kLargestInt16Cell && maximum_ <= kLargestInt16Cell ? Int16Cells
                                                                                        : Int32Cells;
    } else {
        outputKind_ = Float32Cells;
    }
    // Indexed by OutputKind, whose values start at 1, so the first element only fills the place of
    // 0. The order must match the enum. The last value is -FLT_MAX, the same number noDataBits
    // stores in the band.
    static const double kNoData[] = {0, 255, -32768, -2147483647, -3.4028234663852886e38};
    noDataValue_ = kNoData[outputKind_];

    columns_ = cellsAcross(minimumX_, maximumX_, cellWidth_);
    rows_ = cellsAcross(minimumY_, maximumY_, cellHeight_);
    if (columns_ < 1 || rows_ < 1) {
        valid_ = false;
        return;
    }
    // Rounds up so that a partly used tile counts: 1000 columns with tiles 256 wide need 1255 /
    // 256, which is 4 tiles.
    tilesPerRow_ = (int64_t(columns_) + tileWidth_ - 1) / tileWidth_;
    // The index holds an entry for every tile of a tile row at least.
    const int64_t indexBytes = index_->seek(0, SeekableDataStreamInterface::FromEnd);
    const int64_t entryBytes = tilesPerRow_ * kIndexEntryBytes;
    // The band buffer holds the raster's part of one tile row, within the budget.
    const int64_t bandRows = std::min<int64_t>(tileHeight_, rows_);
    // For example, 1000 columns and 256 band rows take 1,024,000 bytes. The product is formed in
    // 64 bits and compared with the budget before anything is allocated.
    const int64_t bandBytes = int64_t(columns_) * bandRows * int64_t(sizeof(int32_t));
    // Four tiles need 32 bytes of entries, so the index file must have at least 132 bytes. The
    // INT_MAX test lets loadTileRow pass the size of the entry buffer as an int.
    if (entryBytes > indexBytes - kIndexEntriesAt || entryBytes > INT_MAX || bandBytes > codecMemoryLimitBytes()) {
        valid_ = false;
        return;
    }
    try {
        band_.assign(static_cast<size_t>(int64_t(columns_) * bandRows), noDataBits(cellType_));
        indexEntries_.assign(static_cast<size_t>(entryBytes), 0);
    } catch (const std::bad_alloc&) {
        // An empty band is what readRow tests, so a failed allocation makes it answer 0 for every
        // row.
        band_.clear();
        valid_ = false;
    }
}

void BAIGridDataset::findColours(const std::string& directory)
{
    std::string colourMap;
    std::string metadata;
    // Looks through one folder and stops at the first colour map, remembering any Metadata.xml met
    // on the way. The parent folder is searched only when the grid's own folder has no colour map,
    // and a colour map from either place is preferred to metadata.
    auto search = [&](const std::string& folder) {
        for (const std::string& name : listDirectoryFiles(folder)) {
            // The name needs something before its extension; the test also keeps the substr
            // position below from going under zero.
            if (name.size() <= 4)
                continue;
            const std::string full = folder + "/" + name;
            const std::string tail = name.substr(name.size() - 4);
            if ((tail == ".CLR" || tail == ".clr") && existsAt(full)) {
                colourMap = full;
                return;
            }
            if (name == "Metadata.xml" && existsAt(full))
                metadata = full;
        }
    };
    search(directory);
    if (colourMap.empty())
        search(directory + "/..");

    BAIGridColours colours;
    if (!colourMap.empty()) {
        colours = readBAIGridColourMap(colourMap);
        addFile(colourMap);
    } else if (!metadata.empty()) {
        colours = readBAIGridMetadata(metadata);
        addFile(metadata);
    } else {
        return;
    }
    // A file that set no entry stays in the file list, but its black palette and its attribute
    // texts are not taken over.
    if (colours.entriesRead < 1)
        return;
    palette_ = colours.palette;
    hasColourMap_ = true;
    attributeDomains_ = colours.attributeDomains;
}

FileSpecifier BAIGridDataset::file(int index) const
{
    return index >= 0 && index < numberOfFiles() ? files_[static_cast<size_t>(index)] : FileSpecifier();
}

void BAIGridDataset::bounds(double& minimumX, double& minimumY, double& maximumX, double& maximumY) const
{
    minimumX = minimumX_;
    minimumY = minimumY_;
    maximumX = maximumX_;
    maximumY = maximumY_;
}

int BAIGridDataset::rowBytes() const
{
    const int cellBytes = outputKind_ == ByteCells ? 1 : outputKind_ == Int16Cells ? 2 : 4;
    return valid_ ? cellBytes * columns_ : 0;
}

int BAIGridDataset::readRow(int row, unsigned char* destination)
{
    if (band_.empty() || row < 0 || row >= rows_)
        return 0;
    const int tileRow = row / tileHeight_;
    // Rows read in order decode each tile row once. Jumping back to an earlier tile row decodes it
    // again, since the band holds only one.
    if (tileRow != loadedTileRow_) {
        loadTileRow(tileRow);
        loadedTileRow_ = tileRow;
    }
    const int32_t* cells = band_.data() + int64_t(row % tileHeight_) * columns_;
    switch (outputKind_) {
    case ByteCells:
        // The band marks no data with kBAIGridNoDataCell, which has to be swapped for the marker
        // of the narrower kind, the one noDataValue_ reports.
        for (int c = 0; c < columns_; ++c)
            destination[c] = cells[c] == kBAIGridNoDataCell ? 255 : static_cast<unsigned char>(cells[c]);
        break;
    case Int16Cells:
        for (int c = 0; c < columns_; ++c) {
            const int16_t value = cells[c] == kBAIGridNoDataCell ? INT16_MIN : static_cast<int16_t>(cells[c]);
            std::memcpy(destination + 2 * c, &value, 2);
        }
        break;
    // The 32-bit kinds are copied as they are: the band already has their width, and float cells
    // are held there as bit patterns.
    default: std::memcpy(destination, cells, size_t(columns_) * 4); break;
    }
    return columns_;
}

void BAIGridDataset::loadTileRow(int tileRow)
{
    // Both buffers still hold the previous tile row. Without the reset, absent tiles would show
    // its cells, and a short index read would leave its entries in place; a zeroed entry has size
    // 0 and is skipped by decodeTile.
    std::fill(band_.begin(), band_.end(), noDataBits(cellType_));
    std::fill(indexEntries_.begin(), indexEntries_.end(), 0);
    // Entries the index file does not hold stand for absent tiles.
    const int64_t at = kIndexEntriesAt + int64_t(kIndexEntryBytes) * tileRow * headerTilesPerRow_;
    // Tile rows are stepped by the header's count, which may be larger than the number of tiles
    // the raster touches: with 8 in the header, tile row 3 starts at 100 + 8 * 3 * 8 = 292. A
    // negative count puts later tile rows before the first entry, and their tiles are then left
    // absent.
    if (at >= kIndexEntriesAt)
        readFullyAt(*index_, at, indexEntries_.data(), static_cast<int>(indexEntries_.size()));
    for (int64_t c = 0; c < tilesPerRow_; ++c) {
        const unsigned char* entry = indexEntries_.data() + c * kIndexEntryBytes;
        // An entry is an offset followed by a size, both counted in 16-bit units, hence the
        // doubling: an offset word of 50 means byte 100.
        decodeTile(tileRow, static_cast<int>(c), 2 * int64_t(bigEndian32(entry)), 2 * int64_t(bigEndian32(entry + 4)));
    }
}

void BAIGridDataset::decodeTile(int tileRow, int tileColumn, int64_t offset, int64_t size)
{
    if (size == 0)
        return; // absent
    unsigned char head[4];
    // A tile starts with its own size word, which has to agree with the index. That word is not
    // part of the size, so the data of a float tile starts 2 bytes in. Each early return here
    // leaves the tile's cells at the no-data value set by loadTileRow.
    if (readFullyAt(*data_, offset, head, 4) < 4 || 2 * int64_t(bigEndian16(head)) != size)
        return; // damaged
    int type = 0;
    int32_t minimum = 0;
    int64_t start = offset + 2;
    int64_t length = size;
    if (cellType_ == IntegerCells) {
        type = head[2];
        const int n = head[3];
        // The minimum is held in 32 bits, and the buffer for it has four bytes.
        if (n > 4)
            return;
        unsigned char bytes[4] = {};
        if (n > 0 && readFullyAt(*data_, offset + 4, bytes, n) < n)
            return;
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | bytes[i];
        // For n = 2, the bytes FF F6 give 65526, and taking away 65536 leaves -10 after the cast.
        // Four bytes already fill the word, and a shift by 32 would be undefined.
        if (n > 0 && n < 4 && bytes[0] > 0x7F)
            value -= uint32_t(1) << (8 * n); // two's complement of that width
        minimum = static_cast<int32_t>(value);
        start = offset + 4 + n;
        // The size also counts the type byte, the length byte and the n bytes of the minimum. With
        // size 20 and n = 2, 16 bytes of data start at offset + 6.
        length = size - n - 2;
    }
    // The size word is 16 bits wide, so a tile's data is small.
    tileData_.resize(static_cast<size_t>(std::max<int64_t>(length, 0)));
    // A size too small for its own prefix makes the length negative, and then nothing is read. The
    // decoder is given the count actually read, not the count announced.
    const int got = length > 0 ? readFullyAt(*data_, start, tileData_.data(), static_cast<int>(length)) : 0;
    const int64_t firstColumn = int64_t(tileColumn) * tileWidth_;
    const int64_t firstRow = int64_t(tileRow) * tileHeight_;
    // The tile is written straight into the band from its first column on, and band rows are
    // columns_ cells apart. The last two values cut the tile at the raster's edge: with 1000
    // columns and tiles 256 wide, tile column 3 starts at 768 and keeps 232 columns.
    const BAIGridTileCells cells{band_.data() + firstColumn,
                                 tileWidth_,
                                 tileHeight_,
                                 columns_,
                                 static_cast<int>(std::min<int64_t>(tileWidth_, columns_ - firstColumn)),
                                 static_cast<int>(std::min<int64_t>(tileHeight_, rows_ - firstRow))};
    if (cellType_ == IntegerCells)
        decodeBAIGridIntegerTile(type, minimum, tileData_.data(), got, cells);
    else
        decodeBAIGridFloatTile(tileData_.data(), got, cells);
}
