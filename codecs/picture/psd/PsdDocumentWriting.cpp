// The writing side of PsdDocument, and the compositing of layers.

#include "codecs/picture/psd/PsdDocument.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "codecs/picture/psd/PsdChannelCoding.h"
#include "codecs/picture/psd/PsdStream.h"
#include "imbra/codec/DataStream.h"

using namespace PsdChannelCoding;

namespace {

// The PackBits table has 16 bits for the length of each encoded row; a longer row makes
// writePackBitsRows give up.
constexpr uint32_t kMaxRowCount = 65535;

// The samples of a plane as the file stores them: big-endian.
std::vector<unsigned char> fileOrder(const unsigned char* plane, size_t bytes, int bytesPerSample, bool predicted,
                                     int64_t width)
{
    // Works on a copy, so the caller's plane stays in host order. Prediction comes before the byte
    // swap because it needs the sample values; after the swap, a little-endian host would take
    // differences of reversed 16-bit samples.
    std::vector<unsigned char> out(plane, plane + bytes);
    if (predicted)
        applyPrediction(out.data(), out.size(), width, bytesPerSample);
    if (bytesPerSample == 2)
        hostSamplesToBigEndian(out.data(), out.size() / 2);
    return out;
}

} // namespace

bool PsdDocument::create(const PsdDocumentInfo& info)
{
    if (info.header.signature != PsdHeader::kSignature)
        return fail(HeaderWithoutSignature);
    info_ = info;
    PsdStreamWriter writer(*stream_);
    info_.writeSections(writer);
    sectionLengthField_ = writer.position();
    // So far the section holds the 4-byte layer information length and the 2-byte layer count,
    // together 6, and the layer information only the count, 2. growLayerSection patches both
    // lengths later, but the count is not touched again here, so info.layerCount must be right
    // before this call.
    writer.u32(6);
    layerInfoLengthField_ = writer.position();
    writer.u32(2);
    writer.u16(static_cast<uint16_t>(info_.layerCount));
    sectionLengthWritten_ = 6;
    layerInfoLengthWritten_ = 2;
    return !writer.failed() || fail(WriteFailed);
}

// The layer information lies inside the section, so records, channel data and padding count in
// both lengths. Callers go on writing right afterwards and rely on patch32 leaving the stream at
// the end of the data. A failure shows only in error_, which callers have to test.
void PsdDocument::growLayerSection(int64_t bytes)
{
    sectionLengthWritten_ += bytes;
    layerInfoLengthWritten_ += bytes;
    PsdStreamWriter writer(*stream_);
    writer.patch32(layerInfoLengthField_, static_cast<uint32_t>(layerInfoLengthWritten_));
    writer.patch32(sectionLengthField_, static_cast<uint32_t>(sectionLengthWritten_));
    if (writer.failed())
        error_ = WriteFailed;
}

bool PsdDocument::addLayer(PsdLayerRecord& record, int index)
{
    if (index < 0)
        return fail(LayerIndexOutOfRange);
    std::unique_ptr<PsdLayerRecord> copy(new PsdLayerRecord(record));
    PsdLayerRecord* stored = copy.get();
    if (index < numberOfLayerRecords())
        layers_[size_t(index)] = std::move(copy);
    else
        layers_.push_back(std::move(copy));
    if (record.written)
        return true;
    PsdStreamWriter writer(*stream_);
    // The stored copy is written, not the caller's record, since writeChannelData later takes the
    // positions of the length fields from the stored one.
    const int64_t bytes = stored->write(writer);
    if (writer.failed())
        return fail(WriteFailed);
    growLayerSection(bytes);
    record.written = true;
    stored->written = true;
    return error_ != WriteFailed;
}

// Appends at the current stream position, so calls must follow the order of the layers and of
// their channels, after all layers were added. The last channel of the last layer closes the
// section.
bool PsdDocument::writeChannelData(int layerIndex, int position, const unsigned char* plane)
{
    if (layerIndex < 0 || layerIndex >= numberOfLayerRecords())
        return fail(LayerIndexOutOfRange);
    PsdLayerRecord& record = *layers_[size_t(layerIndex)];
    if (position < 0 || position >= int(record.channels.size()))
        return fail(ChannelOutOfRange);
    PsdChannelInfo& channel = record.channels[size_t(position)];
    const int64_t written = writePlane(channel.compression, record.width, record.height, plane);
    if (written < 0)
        return fail(WriteFailed);
    // Includes the compression word: 10 x 10 raw 8-bit samples give 2 + 100 = 102.
    channel.length = static_cast<uint32_t>(written);
    PsdStreamWriter writer(*stream_);
    writer.patch32(channel.lengthFieldPosition, channel.length);
    if (writer.failed())
        return fail(WriteFailed);
    growLayerSection(written);
    const bool last = layerIndex == numberOfLayerRecords() - 1 && position == int(record.channels.size()) - 1;
    if (last) {
        // The layer information ends on an even length, a multiple of 4 in
        // 16-bit files, its padding counted; the global layer mask
        // information (none) closes the section.
        const int64_t alignment = info_.header.depth == 16 ? 4 : 2;
        // For a length of 102 in a 16-bit file this is (4 - 2) % 4 = 2; the outer remainder turns
        // 4 into 0 when the length already fits.
        const int64_t padding = (alignment - layerInfoLengthWritten_ % alignment) % alignment;
        if (padding > 0) {
            writer.zeros(padding);
            growLayerSection(padding);
        }
        // These 4 bytes lie behind the layer information and count in the section length alone, so
        // growLayerSection cannot be used for them.
        writer.u32(0);
        sectionLengthWritten_ += 4;
        writer.patch32(sectionLengthField_, static_cast<uint32_t>(sectionLengthWritten_));
    }
    return (!writer.failed() && error_ != WriteFailed) || fail(WriteFailed);
}

// False has two meanings: with error_ at WriteFailed the stream failed; otherwise a row could not
// be stored, and the stream is back at the start for the caller to write raw data instead.
bool PsdDocument::writePackBitsRows(const unsigned char* const planes[], int planeCount, int64_t width, int64_t height)
{
    const int bytesPerSample = std::max(1, info_.header.bytesPerSample());
    const int64_t rowBytes = width * bytesPerSample;
    // The upper bound keeps 2 * rowBytes + 2, the size of the encoding buffer, within an int.
    if (rowBytes <= 0 || rowBytes > INT_MAX / 2 - 1)
        return false;
    PsdStreamWriter writer(*stream_);
    const int64_t start = writer.position();
    const int64_t tableAt = start + 2;
    // The table precedes the rows of all planes, but its entries are known only after encoding, so
    // zeros hold the place. Three planes of 100 rows need 300 entries, 600 bytes.
    std::vector<unsigned char> table(static_cast<size_t>(height * planeCount) * 2);
    writer.u16(PsdChannelInfo::PackBits);
    writer.bytes(table.data(), static_cast<int64_t>(table.size()));
    std::vector<unsigned char> encoded(static_cast<size_t>(2 * rowBytes + 2));
    size_t entry = 0;
    for (int p = 0; p < planeCount; ++p) {
        const std::vector<unsigned char> samples =
            fileOrder(planes[p], static_cast<size_t>(rowBytes * height), bytesPerSample, false, width);
        for (int64_t row = 0; row < height; ++row, entry += 2) {
            const int n = packBitsEncode(samples.data() + row * rowBytes, static_cast<int>(rowBytes), encoded.data(),
                                         static_cast<int>(encoded.size()));
            if (n < 0 || uint32_t(n) > kMaxRowCount) {
                writer.seek(start);
                if (writer.failed())
                    error_ = WriteFailed;
                return false;
            }
            table[entry] = static_cast<unsigned char>(n >> 8);
            table[entry + 1] = static_cast<unsigned char>(n);
            writer.bytes(encoded.data(), n);
        }
    }
    const int64_t end = writer.position();
    writer.seek(tableAt);
    writer.bytes(table.data(), static_cast<int64_t>(table.size()));
    // Back behind the last row: writePlane computes the length from this position, and later data
    // follows here.
    writer.seek(end);
    if (writer.failed())
        error_ = WriteFailed;
    return !writer.failed();
}

// The length includes the compression word; -1 means the stream failed. Zip without output and
// PackBits that does not fit fall through to raw, and the word written names the coding used, not
// the one asked for.
int64_t PsdDocument::writePlane(int compression, int64_t width, int64_t height, const unsigned char* plane)
{
    const int bytesPerSample = std::max(1, info_.header.bytesPerSample());
    const size_t bytes = static_cast<size_t>(width * height * bytesPerSample);
    PsdStreamWriter writer(*stream_);
    const int64_t start = writer.position();
    if (compression == PsdChannelInfo::Zip || compression == PsdChannelInfo::ZipPredicted) {
        const bool predicted = compression == PsdChannelInfo::ZipPredicted;
        const std::vector<unsigned char> samples = fileOrder(plane, bytes, bytesPerSample, predicted, width);
        const std::vector<unsigned char> packed = deflateBytes(samples.data(), samples.size());
        if (!packed.empty()) {
            writer.u16(static_cast<uint16_t>(compression));
            writer.bytes(packed.data(), static_cast<int64_t>(packed.size()));
            return writer.failed() ? -1 : writer.position() - start;
        }
    } else if (compression != PsdChannelInfo::Raw) {
        const unsigned char* const planes[1] = {plane};
        if (writePackBitsRows(planes, 1, width, height))
            return writer.position() - start;
        if (error_ == WriteFailed)
            return -1;
    }
    writer.seek(start);
    writer.u16(PsdChannelInfo::Raw);
    const std::vector<unsigned char> samples = fileOrder(plane, bytes, bytesPerSample, false, width);
    writer.bytes(samples.data(), static_cast<int64_t>(samples.size()));
    return writer.failed() ? -1 : writer.position() - start;
}

bool PsdDocument::writeCompositeImage(int columns, int rows, int compression, const unsigned char* const planes[3])
{
    if (columns <= 0 || rows <= 0 || !planes)
        return fail(WriteFailed);
    PsdStreamWriter writer(*stream_);
    const int64_t start = writer.position();
    // Every compression request is written as PackBits, which all readers
    // take for the composite.
    if (compression >= PsdChannelInfo::PackBits && compression <= PsdChannelInfo::ZipPredicted
        && writePackBitsRows(planes, 3, columns, rows))
        return true;
    if (error_ == WriteFailed)
        return false;
    writer.seek(start);
    writer.u16(PsdChannelInfo::Raw);
    const int bytesPerSample = std::max(1, info_.header.bytesPerSample());
    const size_t planeBytes = size_t(columns) * size_t(rows) * size_t(bytesPerSample);
    for (int p = 0; p < 3; ++p) {
        const std::vector<unsigned char> samples = fileOrder(planes[p], planeBytes, bytesPerSample, false, columns);
        writer.bytes(samples.data(), static_cast<int64_t>(samples.size()));
    }
    return !writer.failed() || fail(WriteFailed);
}

void PsdDocument::compositeLayer(const unsigned char* const source[3], unsigned char* const destination[3],
                                 int planeWidth, int planeHeight, int top, int left, int bottom, int right, int opacity,
                                 const unsigned char* mask, int blendId)
{
    // Computed in 64 bits, as right - left can exceed an int when left is far below zero.
    const int64_t width = int64_t(right) - left;
    if (width <= 0 || bottom <= top)
        return;
    const int firstRow = std::max(0, top), lastRow = std::min(planeHeight, bottom);
    const int firstColumn = std::max(0, left), lastColumn = std::min(planeWidth, right);
    const int strength = std::min(255, std::max(0, opacity));
    for (int y = firstRow; y < lastRow; ++y)
        for (int x = firstColumn; x < lastColumn; ++x) {
            // Source and mask are indexed from the rectangle's own corner, parts cut off included:
            // with left = -5, destination column 0 takes source column 5.
            const size_t from = size_t(y - top) * size_t(width) + size_t(x - left);
            const size_t to = size_t(y) * size_t(planeWidth) + size_t(x);
            const unsigned char src[3] = {source[0][from], source[1][from], source[2][from]};
            const unsigned char dst[3] = {destination[0][to], destination[1][to], destination[2][to]};
            unsigned char blended[3];
            PsdBlendMode::blend(blendId, src, dst, blended);
            // Opacity 128 with a mask value of 128 gives 128 * 128 / 255 = 64.
            const int alpha = strength * (mask ? mask[from] : 255) / 255;
            // Moves the destination towards the blended value by alpha / 255: from 100 towards 200
            // at alpha 128 gives 100 + 12800 / 255 = 150. Alpha 0 keeps the old value and 255
            // gives the blended one, so the result cannot leave 0 to 255.
            for (int c = 0; c < 3; ++c)
                destination[c][to] = static_cast<unsigned char>(dst[c] + (int(blended[c]) - dst[c]) * alpha / 255);
        }
}
