/*
 * Locates and decodes the trailer that closes a bitonal file, and the records its entries point
 * to. readTrailer checks the last bytes of the file and yields entries; their offsets then go to
 * the image record or raster edit readers. The parse functions work on byte buffers alone, while
 * the read functions fetch those bytes from the stream first. Trailer and records are
 * little-endian, the size header at the file's start big-endian.
 */
#include "codecs/tiff/Ig4RlcTrailer.h"

#include <algorithm>
#include <cstring>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace BitonalTrailer {

namespace {

const unsigned char kSignature[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};

} // namespace

// Leaves the stream positioned at its end, so later reads have to give their own offset, as those
// here do.
int64_t streamSize(SeekableDataStreamInterface& stream)
{
    const int64_t size = stream.seek(0, SeekableDataStreamInterface::FromEnd);
    return size < 0 ? -1 : size;
}

// Rows come before columns; the bytes 01 00 mean 256. Both outputs stay untouched when fewer than
// four bytes can be read.
bool readSizeHeader(SeekableDataStreamInterface& stream, int& rows, int& columns)
{
    unsigned char bytes[4];
    if (readFullyAt(stream, 0, bytes, 4) != 4)
        return false;
    rows = bigEndian16(bytes);
    columns = bigEndian16(bytes + 2);
    return true;
}

// The format number at byte 26 lies within the first entry's space, between its kind at 24 and its
// record count at 30; parseTrailer does not read it.
bool isValidTrailer(const unsigned char* bytes, int format)
{
    return std::memcmp(bytes, kSignature, sizeof kSignature) == 0 && int16_t(littleEndian16(bytes + 26)) == format;
}

Trailer parseTrailer(const unsigned char* bytes)
{
    Trailer trailer;
    // The count is signed and clamped, so 0xFFFF reads as -1 and gives no entries, and a large
    // count cannot run past MaximumEntries.
    const int count = std::min<int>(std::max<int>(int16_t(littleEndian16(bytes + 22)), 0), MaximumEntries);
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = bytes + 24 + EntryBytes * i;
        Entry entry;
        entry.kind = int16_t(littleEndian16(e));
        entry.recordCount = int16_t(littleEndian16(e + 6));
        entry.offset = littleEndian32(e + 8);
        entry.size = littleEndian32(e + 12);
        trailer.entries.push_back(entry);
    }
    return trailer;
}

bool readTrailer(SeekableDataStreamInterface& stream, int format, Trailer& out)
{
    const int64_t size = streamSize(stream);
    // Also catches the -1 of a failed seek. A file holding nothing but a trailer is refused.
    if (size <= TrailerBytes)
        return false;
    unsigned char bytes[TrailerBytes];
    if (readFullyAt(stream, size - TrailerBytes, bytes, TrailerBytes) != TrailerBytes || !isValidTrailer(bytes, format))
        return false;
    out = parseTrailer(bytes);
    return true;
}

ImageRecord parseImageRecordV2(const unsigned char* b)
{
    ImageRecord record;
    record.rows = littleEndian16(b + 4);
    record.columns = littleEndian16(b + 6);
    record.x = littleEndianDouble(b + 8);
    record.y = littleEndianDouble(b + 16);
    record.scale = littleEndianDouble(b + 24);
    record.resolution = littleEndianDouble(b + 32);
    record.degrees = littleEndianDouble(b + 40);
    record.quarterTurns = int16_t(littleEndian16(b + 52));
    record.foreground = int16_t(littleEndian16(b + 56));
    return record;
}

// Holds no rows or columns, so those fields keep their defaults, and the shared fields start 8
// bytes earlier than in V2.
ImageRecord parseImageRecordV4(const unsigned char* b)
{
    ImageRecord record;
    record.x = littleEndianDouble(b);
    record.y = littleEndianDouble(b + 8);
    record.scale = littleEndianDouble(b + 16);
    record.resolution = littleEndianDouble(b + 24);
    record.degrees = littleEndianDouble(b + 32);
    record.quarterTurns = int16_t(littleEndian16(b + 44));
    record.foreground = int16_t(littleEndian16(b + 48));
    const char* name = reinterpret_cast<const char*>(b + 56);
    // A name that fills its field has no terminating zero; strnlen stops at the end of the record.
    record.fileName.assign(name, strnlen(name, ImageRecordV4Bytes - 56));
    return record;
}

ImageRecord readImageRecordV2(SeekableDataStreamInterface& stream, uint32_t offset)
{
    // Zero-filled because the read's result is not checked: bytes that a short read leaves out
    // parse as zeros.
    unsigned char bytes[ImageRecordV2Bytes] = {};
    readFullyAt(stream, offset, bytes, ImageRecordV2Bytes);
    return parseImageRecordV2(bytes);
}

ImageRecord readImageRecordV4(SeekableDataStreamInterface& stream, uint32_t offset)
{
    unsigned char bytes[ImageRecordV4Bytes] = {};
    readFullyAt(stream, offset, bytes, ImageRecordV4Bytes);
    return parseImageRecordV4(bytes);
}

bool parseRasterEdit(const unsigned char* r, RasterEdit& out)
{
    const int shape = static_cast<signed char>(r[0]);
    const int mode = r[1];
    if (shape < RasterEdit::Rectangle || shape > RasterEdit::Arc || (mode != 0 && mode != 4))
        return false;
    out = RasterEdit();
    out.shape = shape;
    out.flag = mode == 4;
    auto at = [r](int offset) { return littleEndianDouble(r + offset); };
    switch (shape) {
    case RasterEdit::Rectangle:
        // The stored order differs from the order in values: the doubles at 8, 32, 24 and 16
        // become values 0 to 3.
        out.values = {at(8), at(32), at(24), at(16)};
        break;
    case RasterEdit::Polygon: {
        const int count = int16_t(littleEndian16(r + 2));
        if (count < 1 || count > 10)
            return false;
        out.pointCount = count;
        for (int k = 0; k < count; ++k) {
            // Each point takes 16 bytes from byte 8 on, so point 1 has x at 24 and y at 32. Ten
            // points end at byte 168, which the record must cover.
            out.values.push_back(at(8 + 16 * k));
            out.values.push_back(at(16 + 16 * k));
        }
        break;
    }
    case RasterEdit::Circle:
        out.values = {at(8), at(16), at(24)};
        break;
    case RasterEdit::Donut:
        out.values = {at(8), at(16), at(24), at(32)};
        break;
    default:
        out.values = {at(8), at(16), at(24), at(32), at(40), at(48)};
        break;
    }
    return true;
}

std::vector<RasterEdit> readRasterEditBlock(SeekableDataStreamInterface& stream, const Entry& entry)
{
    std::vector<RasterEdit> edits;
    const int64_t fileSize = streamSize(stream);
    // Stops here when the block starts at or past the file's end, which keeps the remainder
    // computed below positive.
    if (entry.recordCount <= 0 || fileSize <= int64_t(entry.offset))
        return edits;
    // The block is bounded by its record count, its size and the file.
    int64_t bytes = std::min<int64_t>(int64_t(entry.recordCount) * RasterEditRecordBytes, entry.size);
    bytes = std::min<int64_t>(bytes, fileSize - int64_t(entry.offset));
    // Only whole records count: with 5 announced but room for three and a half, 3 are read.
    const int records = static_cast<int>(bytes / RasterEditRecordBytes);
    if (records <= 0)
        return edits;
    std::vector<unsigned char> block(static_cast<size_t>(records) * RasterEditRecordBytes);
    const int size = static_cast<int>(block.size());
    if (readFullyAt(stream, entry.offset, block.data(), size) != size)
        return edits;
    for (int i = 0; i < records; ++i) {
        RasterEdit edit;
        // Records that do not parse are left out, so the result can be shorter than the record
        // count and its indexes need not match record positions.
        if (parseRasterEdit(block.data() + static_cast<size_t>(i) * RasterEditRecordBytes, edit))
            edits.push_back(edit);
    }
    return edits;
}

} // namespace BitonalTrailer
