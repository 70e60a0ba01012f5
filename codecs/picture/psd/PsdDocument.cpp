/*
 * Opens a PSD file, parses its structure once and decodes pixels later on request. Opening for
 * reading walks the header, the sections and the layer and mask section with one reader, keeping
 * the layer records and the file positions of the channel data and the composite. The image
 * readers work from those positions: the composite goes row by row through PsdCompositeRows, and a
 * layer channel is found by adding up the lengths of the channels stored before it. They share the
 * document's one stream, so each seeks before it reads and the calls must not overlap.
 */
#include "codecs/picture/psd/PsdDocument.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "codecs/picture/psd/PsdChannelCoding.h"
#include "codecs/picture/psd/PsdCompositeRows.h"
#include "codecs/picture/psd/PsdPixelLayout.h"
#include "codecs/picture/psd/PsdStream.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;
using namespace PsdChannelCoding;

namespace {

constexpr uint32_t kLr16 = PsdBlendMode::key("Lr16");

// Widened to int before the sign changes: -32768 gives 32768, which an int16_t cannot hold.
int absoluteCount(int16_t count) { return count < 0 ? -int(count) : int(count); }

} // namespace

// A composite position of 0 means that none is known, and compositeRows() then gives null.
PsdDocument::PsdDocument()
    : error_(NoError), layerAndMaskLength_(0), layerInfoLength_(0), channelDataStart_(0), channelDataEnd_(0),
      globalMaskEnd_(0), compositePosition_(0), sectionLengthWritten_(0), sectionLengthField_(0),
      layerInfoLengthWritten_(0), layerInfoLengthField_(0)
{
}

PsdDocument::~PsdDocument() = default;

// Returns false so that a parsing step can record its error and give up in one statement.
bool PsdDocument::fail(Error error)
{
    error_ = error;
    return false;
}

// The caller owns the result and hands it back through close(). For writing only the stream is
// opened and nothing is parsed; for reading, a failure at any step destroys the half-built
// document and gives null.
PsdDocument* PsdDocument::open(const FileSpecifier& file, bool forWriting)
{
    std::unique_ptr<PsdDocument> document(new PsdDocument());
    document->stream_.reset(new InternalFormatStreamIo(file, forWriting));
    if (forWriting)
        return document->stream_->open(DataStreamInterface::Writing) ? document.release() : nullptr;
    if (!document->stream_->open(DataStreamInterface::Reading))
        return nullptr;
    PsdStreamReader reader(*document->stream_);
    if (!document->info_.readHeader(reader))
        return nullptr;
    const int64_t limit = codecMemoryLimitBytes();
    // Buffers and records are sized by numbers from the file, so running out of memory here is
    // treated as a file that cannot be opened.
    try {
        if (!document->info_.readSections(reader, limit) || !document->readLayerAndMaskSection(reader, limit))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const PsdHeader& header = document->info_.header;
    // Keeping both sides between 1 and INT_MAX lets rows times columns fit 64 bits and gives the
    // row loops a step above 0.
    if (header.rows == 0 || header.columns == 0 || header.rows > INT_MAX || header.columns > INT_MAX
        || header.channels == 0)
        return nullptr;
    return document.release();
}

// Null is accepted and does nothing.
void PsdDocument::close(PsdDocument* document)
{
    if (document && document->stream_)
        document->stream_->close();
    delete document;
}

int PsdDocument::isPsdFile(const FileSpecifier& file)
{
    return resultOr(0, [&] {
        InternalFormatStreamIo stream(file, false);
        PsdStreamReader reader(stream);
        PsdDocumentInfo info;
        return info.readHeader(reader) ? 1 : 0;
    });
}

const PsdLayerRecord* PsdDocument::layer(int index) const
{
    // The range is tested on the signed index, since -1 cast to size_t would be a huge subscript.
    // The record stays owned by the document.
    return index >= 0 && index < numberOfLayerRecords() ? layers_[size_t(index)].get() : nullptr;
}

// --- the layer and mask section

bool PsdDocument::readLayerAndMaskSection(PsdStreamReader& reader, int64_t memoryLimit)
{
    if (!reader.u32(layerAndMaskLength_))
        return fail(Damaged);
    const int64_t start = reader.position();
    // Added in 64 bits, so a length near 4 GB cannot wrap round and pass the check against the
    // file's length.
    const int64_t sectionEnd = start + layerAndMaskLength_;
    if (sectionEnd > reader.length())
        return fail(Damaged);
    // The composite follows this section directly, so its place is known before any layer is
    // parsed and does not depend on where the parsing below stops.
    compositePosition_ = sectionEnd;
    // An empty range, which stands when there are no layers.
    channelDataStart_ = channelDataEnd_ = sectionEnd;
    if (layerAndMaskLength_ == 0)
        return true;
    // The comparison is signed on purpose: in a section shorter than 4 bytes the reader is already
    // past the end, the difference is negative, and even a length of 0 is refused.
    if (!reader.u32(layerInfoLength_) || int64_t(layerInfoLength_) > sectionEnd - reader.position())
        return fail(Damaged);
    if (layerInfoLength_ == 0)
        return reader.seek(sectionEnd);
    const int64_t layerInfoEnd = reader.position() + layerInfoLength_;
    return readLayers(reader, layerInfoEnd, sectionEnd, memoryLimit)
           && readGlobalInformation(reader, sectionEnd, memoryLimit);
}

bool PsdDocument::readLayers(PsdStreamReader& reader, int64_t layerInfoEnd, int64_t sectionEnd, int64_t memoryLimit)
{
    int16_t count = 0;
    if (!reader.i16(count))
        return fail(Damaged);
    // A negative count says that the first alpha channel holds the
    // composite's transparency.
    info_.layerCount = absoluteCount(count);
    for (int k = 0; k < info_.layerCount; ++k) {
        // Records are kept in file order, because the channel data behind them follow the same
        // order and readLayerChannel() counts on it.
        std::unique_ptr<PsdLayerRecord> record(new PsdLayerRecord());
        if (!record->read(reader, layerInfoEnd, memoryLimit))
            return fail(Damaged);
        layers_.push_back(std::move(record));
    }
    channelDataStart_ = reader.position();
    // The data themselves are not read here; the channel lengths in the records tell where they
    // end.
    int64_t end = channelDataStart_;
    for (const std::unique_ptr<PsdLayerRecord>& record : layers_)
        for (const PsdChannelInfo& channel : record->channels)
            end += channel.length;
    // In 16-bit files padding to a multiple of 4 counts as channel data: a layer information
    // length of 4098 adds 2, one of 4100 adds 0.
    if (info_.header.depth == 16)
        end += (4 - layerInfoLength_ % 4) % 4;
    if (end > sectionEnd)
        return fail(Damaged);
    channelDataEnd_ = end;
    // The global information follows the channel data, or the padding of
    // the layer information to an even length when its length counts it.
    return reader.seek(std::max(end, std::min(layerInfoEnd, sectionEnd))) || fail(Damaged);
}

bool PsdDocument::readGlobalInformation(PsdStreamReader& reader, int64_t sectionEnd, int64_t memoryLimit)
{
    // A section may end with the layer information.
    globalMaskEnd_ = reader.position();
    // Fewer than 4 bytes cannot hold the mask's length, so nothing more is stored and that is no
    // error.
    if (sectionEnd - reader.position() < 4)
        return true;
    // No pixel depends on the global mask or the blocks: those beyond the
    // memory limit are passed over and left out.
    uint32_t length = 0;
    if (!reader.u32(length) || int64_t(length) > sectionEnd - reader.position())
        return fail(Damaged);
    if (int64_t(length) > memoryLimit) {
        if (!reader.skip(length))
            return fail(Damaged);
    } else {
        globalLayerMask_.resize(length);
        if (!reader.bytes(globalLayerMask_.data(), length))
            return fail(Damaged);
    }
    // Moved on from the value set at the start, now that the mask has been read or passed over.
    globalMaskEnd_ = reader.position();
    uint32_t signature = 0;
    // 12 bytes are a block's signature, key and length. The signature is only peeked at, so bytes
    // that are not a block end the loop without being consumed.
    while (sectionEnd - reader.position() >= 12 && reader.peek32(signature)
           && signature == PsdTaggedBlock::kSignature) {
        PsdTaggedBlock block;
        if (!reader.u32(block.signature) || !reader.u32(block.key) || !reader.u32(block.length))
            return fail(Damaged);
        if (block.key == kLr16) {
            // The layers of 16-bit files may stand here instead; their
            // records are not read.
            int16_t count = 0;
            // Length and count now describe the layers of this block, while layers_ keeps the
            // records readLayers() made, so the count and the number of records can differ.
            layerInfoLength_ = block.length;
            if (reader.i16(count))
                info_.layerCount = absoluteCount(count);
            break;
        }
        if (int64_t(block.length) > sectionEnd - reader.position())
            return fail(Damaged);
        // Blocks of 16-bit files are padded to a multiple of 4: a length of 10 takes 12 bytes. The
        // last block may lack its padding, hence the limit to the section's end below.
        const int64_t padded = info_.header.depth == 16 ? (int64_t(block.length) + 3) & ~int64_t(3) : block.length;
        const int64_t stored = std::min<int64_t>(padded, sectionEnd - reader.position());
        if (stored > memoryLimit) {
            if (!reader.skip(stored))
                return fail(Damaged);
            // Passing over the block keeps the reader at the next signature, so later blocks are
            // still found.
            continue;
        }
        block.data.resize(static_cast<size_t>(stored));
        if (!reader.bytes(block.data.data(), stored))
            return fail(Damaged);
        // The length now counts the padding, to match the data kept. It fits 32 bits because the
        // section's own length does.
        block.length = static_cast<uint32_t>(stored);
        blocks_.push_back(std::move(block));
    }
    return true;
}

// --- decoding

bool PsdDocument::readCompressedData(int64_t position, int64_t length, int& compression,
                                     std::vector<unsigned char>& data)
{
    PsdStreamReader reader(*stream_);
    uint16_t word = 0;
    if (!reader.seek(position) || !reader.u16(word))
        return false;
    // Handed out before the steps that can still fail, so the caller may know the compression
    // although the data are missing.
    compression = word;
    // The given length counts the compression word just read. Data cut off by the end of the file
    // are returned as far as they go, without an error.
    const int64_t available = std::min<int64_t>(length - 2, reader.remaining());
    if (available < 0 || available > codecMemoryLimitBytes())
        return fail(OutOfMemory);
    // Caught here because this runs after open() has returned, outside its handler.
    try {
        data.resize(static_cast<size_t>(available));
    } catch (const std::bad_alloc&) {
        return fail(OutOfMemory);
    }
    return reader.bytes(data.data(), available);
}

std::unique_ptr<PsdCompositeRows> PsdDocument::compositeRows(int planes) const
{
    if (compositePosition_ == 0 || info_.header.bytesPerSample() == 0)
        return nullptr;
    // Each call starts again at the first row. The result keeps a reference to the document's
    // stream and must not outlive the document.
    return std::make_unique<PsdCompositeRows>(*stream_, info_.header, compositePosition_, planes);
}

bool PsdDocument::readCompositeImage(int, int, unsigned char* buffer, int64_t size)
{
    const PsdHeader& header = info_.header;
    const int bytesPerSample = header.bytesPerSample();
    std::unique_ptr<PsdCompositeRows> rows = compositeRows(PsdPixelLayout::kCompositePlanes);
    if (!buffer || size <= 0 || !rows)
        return false;
    // The buffer holds four planes one behind the other, a quarter of its size each, whatever the
    // number of channels.
    const size_t planeSize = static_cast<size_t>(size / 4);
    // Limits a plane to whole samples that fit: 100 by 50 samples of 2 bytes need 10000 bytes, but
    // a buffer of 32000 gives 8000 a plane, so 4000 samples are kept. The division relies on
    // compositeRows() having refused a sample size of 0.
    const size_t planeBytes =
        static_cast<size_t>(std::min<int64_t>(int64_t(header.rows) * header.columns, int64_t(planeSize) / bytesPerSample))
        * size_t(bytesPerSample);
    // Of the planes the file does not have, the first is filled with 255 and later ones stay 0.
    std::memset(buffer, 0, planeSize * 4);
    if (rows->planes() < 4)
        std::memset(buffer + planeSize * size_t(rows->planes()), 255, planeSize);
    const size_t rowBytes = size_t(rows->rowBytes());
    std::vector<unsigned char> row(rowBytes * size_t(rows->planes()));
    unsigned char* planeRows[4] = {};
    for (int p = 0; p < rows->planes(); ++p)
        planeRows[p] = row.data() + rowBytes * size_t(p);
    bool whole = rows->decodable();
    for (size_t at = 0; at < planeBytes; at += rowBytes) {
        // nextRow() must stand before whole: the other way round, one damaged row would stop the
        // decoding of the rows after it.
        whole = rows->nextRow(planeRows) && whole;
        const size_t count = std::min(rowBytes, planeBytes - at);
        for (int p = 0; p < rows->planes(); ++p)
            std::memcpy(buffer + planeSize * size_t(p) + at, planeRows[p], count);
    }
    return whole;
}

// The position is an index into the record's channel list, not a channel's id. After a failed
// decode the buffer keeps what was decoded, with zeros elsewhere.
bool PsdDocument::readLayerChannel(int layerIndex, int position, unsigned char* buffer, int64_t size)
{
    const PsdLayerRecord* record = layer(layerIndex);
    const int bytesPerSample = info_.header.bytesPerSample();
    if (!record || !buffer || size <= 0 || position < 0 || position >= int(record->channels.size())
        || bytesPerSample == 0)
        return false;
    std::memset(buffer, 0, static_cast<size_t>(size));

    // Channel data lie layer by layer without gaps: with 100 and 100 bytes in layer 0 and 50 in
    // the first channel of layer 1, the second channel of layer 1 starts 250 bytes in.
    int64_t offset = channelDataStart_;
    for (int k = 0; k < layerIndex; ++k)
        for (const PsdChannelInfo& channel : layers_[size_t(k)]->channels)
            offset += channel.length;
    for (int c = 0; c < position; ++c)
        offset += record->channels[size_t(c)].length;
    const PsdChannelInfo& channel = record->channels[size_t(position)];
    // Too short for the compression word.
    if (channel.length < 2)
        return false;

    int compression = 0;
    std::vector<unsigned char> data;
    const bool complete = readCompressedData(offset, channel.length, compression, data);
    const int64_t rowBytes = record->width * bytesPerSample;
    const size_t planeBytes = static_cast<size_t>(std::min<int64_t>(record->pixelCount, size / bytesPerSample))
                              * size_t(bytesPerSample);
    bool whole = complete;
    switch (compression) {
    case PsdChannelInfo::Raw:
        if (!data.empty())
            std::memcpy(buffer, data.data(), std::min(planeBytes, data.size()));
        whole = whole && data.size() >= planeBytes;
        break;
    case PsdChannelInfo::PackBits: {
        // A table of one byte count per row, then the rows.
        const size_t table = static_cast<size_t>(record->height) * 2;
        if (data.size() < table)
            return false;
        size_t at = table;
        for (int64_t row = 0; row < record->height; ++row) {
            // The counts are big-endian: bytes 01 04 mean 260 bytes of packets.
            const size_t count = size_t(data[size_t(row) * 2]) << 8 | data[size_t(row) * 2 + 1];
            const size_t rowStart = static_cast<size_t>(row * rowBytes);
            // Rows beyond the end of a smaller buffer are not decoded, which is no failure.
            if (rowStart >= planeBytes)
                break;
            if (at >= data.size()) {
                whole = false;
                break;
            }
            const size_t take = std::min(count, data.size() - at);
            size_t consumed = 0, produced = 0;
            const size_t room = std::min<size_t>(static_cast<size_t>(rowBytes), planeBytes - rowStart);
            packBitsDecode(data.data() + at, take, buffer + rowStart, room, consumed, produced);
            whole = whole && produced == room;
            // Advances by the table's count rather than by what was consumed, so a damaged row
            // does not shift the rows after it.
            at += take;
        }
        break;
    }
    case PsdChannelInfo::Zip:
    case PsdChannelInfo::ZipPredicted:
        whole = whole && inflateInto(data.data(), data.size(), buffer, planeBytes);
        break;
    default:
        return false;
    }
    // Must come before the prediction is undone, which adds 16-bit values in host order.
    if (bytesPerSample == 2)
        bigEndianSamplesToHost(buffer, planeBytes / 2);
    if (compression == PsdChannelInfo::ZipPredicted)
        undoPrediction(buffer, planeBytes, record->width, bytesPerSample);
    return whole;
}
