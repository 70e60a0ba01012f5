/*
 * Parses one layer record from a stream, lets callers edit it, and writes it back. Reading runs
 * from the fixed fields through the extra data (mask, blending ranges, name) to the tagged blocks,
 * and each nested part gets an end position that its lengths are checked against before their
 * bytes are used. After a part of variable length the reader seeks to its computed end, so unknown
 * or surplus bytes cannot shift what follows. Writing emits the same order without the blocks and
 * patches the extra data length afterwards.
 */
#include "codecs/picture/psd/PsdLayerRecord.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "codecs/picture/psd/PsdStream.h"
#include "codecs/picture/psd/PsdDocumentInfo.h"
#include "imbra/core/TextConversion.h"

namespace {

// These have to be compile-time constants, since readTaggedBlock uses them as case labels.
constexpr uint32_t kSectionDivider = PsdBlendMode::key("lsct");
constexpr uint32_t kLayerId = PsdBlendMode::key("lyid");
constexpr uint32_t kUnicodeName = PsdBlendMode::key("luni");
constexpr uint16_t kFullRange = 65535;
// Neither Flag bit (1 or 2) is set in 40, so a new layer is visible and its transparency is not
// protected.
constexpr uint8_t kNewRecordFlags = 40;
// Mask data: the rectangle, default colour and flags; size 20 pads them,
// 36 and more add the real flags, background and rectangle.
constexpr int kMaskFieldBytes = 18, kFullMaskBytes = 36;

// Each byte is widened to unsigned before the shift; as a plain int, a first byte of 128 or more
// would be shifted into the sign bit. Bytes 0, 0, 1, 2 give 258.
uint32_t be32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void put32(unsigned char* b, uint32_t v)
{
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

} // namespace

PsdLayerRecord::PsdLayerRecord()
    : blendSignature(PsdTaggedBlock::kSignature), blendKey(PsdBlendMode::key("norm")), opacity(255),
      flags(kNewRecordFlags)
{
    compositeGreyRange.source = kFullRange;
    compositeGreyRange.destination = kFullRange;
}

void PsdLayerRecord::updateSize()
{
    // The subtraction is done in 64 bits because the distance between two 32-bit edges can exceed
    // 32 bits: right 2147483647 and left -1 give 2147483648. An inverted rectangle keeps its
    // negative width or height, which read looks for, while its pixel count is 0.
    width = int64_t(right) - left;
    height = int64_t(bottom) - top;
    pixelCount = width > 0 && height > 0 ? width * height : 0;
}

// Fills the members as it goes, so after false the record is partly overwritten. Optional fields
// that the file leaves out, such as the mask rectangle when its size is 0, keep the values they
// had before the call.
bool PsdLayerRecord::read(PsdStreamReader& reader, int64_t end, int64_t memoryLimit)
{
    if (!reader.i32(top) || !reader.i32(left) || !reader.i32(bottom) || !reader.i32(right))
        return false;
    updateSize();
    if (width < 0 || height < 0 || width > INT_MAX || height > INT_MAX)
        return false;
    // Each channel entry takes 6 bytes, 2 for the id and 4 for the length, so 4 channels need 24
    // bytes before the end. Testing this first keeps a false count from sizing the list.
    if (!reader.u16(channelCount) || int64_t(channelCount) * 6 > end - reader.position())
        return false;
    channels.assign(channelCount, PsdChannelInfo());
    for (PsdChannelInfo& channel : channels) {
        if (!reader.i16(channel.id) || !reader.u32(channel.length))
            return false;
        // An empty layer has nothing to store beyond its compression word.
        if (pixelCount == 0 && channel.length > 2)
            return false;
    }
    if (!reader.u32(blendSignature) || (blendSignature == PsdTaggedBlock::kSignature && !reader.u32(blendKey)))
        return false;
    uint32_t extra = 0;
    if (!reader.u8(opacity) || !reader.u8(clipping) || !reader.u8(flags) || !reader.u8(filler) || !reader.u32(extra)
        || int64_t(extra) > end - reader.position())
        return false;
    // The seek to this position passes over whatever readExtraData left, such as bytes after the
    // last block with a known signature.
    const int64_t extraEnd = reader.position() + extra;
    if (!readExtraData(reader, extraEnd, memoryLimit) || !reader.seek(extraEnd))
        return false;
    extraDataLength = extra;
    return true;
}

bool PsdLayerRecord::readExtraData(PsdStreamReader& reader, int64_t end, int64_t memoryLimit)
{
    if (!reader.u32(mask.size) || int64_t(mask.size) > end - reader.position())
        return false;
    if (mask.size != 0) {
        const int64_t maskEnd = reader.position() + mask.size;
        // Zeroed, so a mask shorter than 18 bytes yields 0 for the fields it does not reach. For
        // size 20, 20 bytes are read and the last two ignored; beyond 36 the seek below skips the
        // rest.
        unsigned char b[kFullMaskBytes] = {};
        if (!reader.bytes(b, std::min<int64_t>(mask.size, kFullMaskBytes)))
            return false;
        mask.top = static_cast<int32_t>(be32(b));
        mask.left = static_cast<int32_t>(be32(b + 4));
        mask.bottom = static_cast<int32_t>(be32(b + 8));
        mask.right = static_cast<int32_t>(be32(b + 12));
        mask.defaultColor = b[16];
        mask.flags = b[17];
        if (mask.size >= kFullMaskBytes) {
            mask.realFlags = b[18];
            mask.realBackground = b[19];
            mask.realTop = static_cast<int32_t>(be32(b + 20));
            mask.realLeft = static_cast<int32_t>(be32(b + 24));
            mask.realBottom = static_cast<int32_t>(be32(b + 28));
            mask.realRight = static_cast<int32_t>(be32(b + 32));
        }
        if (!reader.seek(maskEnd))
            return false;
    }

    if (!reader.u32(blendingRangesLength) || int64_t(blendingRangesLength) > end - reader.position())
        return false;
    const int64_t rangesEnd = reader.position() + blendingRangesLength;
    if (blendingRangesLength >= 8
        && !(reader.u32(compositeGreyRange.source) && reader.u32(compositeGreyRange.destination)))
        return false;
    channelRanges.clear();
    if (blendingRangesLength >= 16) {
        // The first 8 bytes were the composite grey range, hence the minus 1: a length of 40
        // leaves 4 channel ranges. The test for 16 also keeps the unsigned subtraction from
        // wrapping at lengths below 8.
        channelRanges.resize(blendingRangesLength / 8 - 1);
        for (PsdBlendingRange& range : channelRanges)
            if (!reader.u32(range.source) || !reader.u32(range.destination))
                return false;
    }
    if (!reader.seek(rangesEnd))
        return false;

    // The Pascal name fills a multiple of 4 bytes, its length byte counted.
    uint8_t nameLength = 0;
    if (!reader.u8(nameLength))
        return false;
    // Counts the bytes after the length byte. A name of 5 takes 8 bytes in all, so padded is 7: 5
    // for the name and 2 to skip. An empty name still has 3 to skip.
    const int64_t padded = ((1 + int64_t(nameLength) + 3) & ~int64_t(3)) - 1;
    if (padded > end - reader.position())
        return false;
    name.assign(nameLength, '\0');
    if (!reader.bytes(&name[0], nameLength) || !reader.skip(padded - nameLength))
        return false;

    uint32_t signature = 0;
    blocks.clear();
    // Twelve bytes are the least a block can take: signature, key and length. The signature is
    // only peeked at, because readTaggedBlock reads it again; the first different one ends the
    // list without an error.
    while (end - reader.position() >= 12 && reader.peek32(signature) && signature == PsdTaggedBlock::kSignature)
        if (!readTaggedBlock(reader, end, memoryLimit))
            return false;
    return true;
}

bool PsdLayerRecord::readTaggedBlock(PsdStreamReader& reader, int64_t end, int64_t memoryLimit)
{
    PsdTaggedBlock block;
    if (!reader.u32(block.signature) || !reader.u32(block.key) || !reader.u32(block.length)
        || int64_t(block.length) > end - reader.position())
        return false;
    // Odd lengths are rounded up to even, so 5 becomes 6, but not past the end of the extra data:
    // a last block of 5 bytes with no pad byte stays at 5. The stored length is this padded one
    // and matches the size of the data kept.
    const int64_t padded = std::min<int64_t>(int64_t(block.length) + (block.length & 1), end - reader.position());
    const int64_t blockEnd = reader.position() + padded;
    block.length = static_cast<uint32_t>(padded);
    switch (block.key) {
    case kSectionDivider:
        if (padded >= 4 && !reader.u32(sectionDividerType))
            return false;
        // The signature and blend key are optional: a block of 4 bytes carries just the type, and
        // 12 bytes carry all three.
        if (padded >= 12 && !(reader.u32(sectionSignature) && reader.u32(sectionBlendKey)))
            return false;
        break;
    case kLayerId:
        if (padded >= 4 && !reader.u32(layerId))
            return false;
        break;
    case kUnicodeName: {
        uint32_t count = 0;
        if (padded < 4 || !reader.u32(count))
            return false;
        // A name shorter than it announces is dropped.
        if (int64_t(count) * 2 > padded - 4)
            break;
        // The test above bounds this allocation by the block: with 12 bytes, a count of 4 fits the
        // 8 behind the count field, while 5 keeps the Pascal name.
        std::u16string units(count, u'\0');
        for (char16_t& unit : units) {
            uint16_t value = 0;
            if (!reader.u16(value))
                return false;
            unit = static_cast<char16_t>(value);
        }
        name = Imbra::utf16ToUtf8(units);
        break;
    }
    default:
        // No pixel depends on the block: beyond the memory limit it is
        // passed over and left out.
        if (padded > memoryLimit)
            break;
        block.data.resize(static_cast<size_t>(padded));
        if (!reader.bytes(block.data.data(), padded))
            return false;
        blocks.push_back(std::move(block));
        break;
    }
    // Moves past what the case left unread, so the next block starts at the right place even when
    // this one was skipped or only partly used.
    return reader.seek(blockEnd);
}

// Not const, because it stores each length field's position in the channel list and updates
// extraDataLength.
int64_t PsdLayerRecord::write(PsdStreamWriter& writer)
{
    const int64_t start = writer.position();
    writer.u32(static_cast<uint32_t>(top));
    writer.u32(static_cast<uint32_t>(left));
    writer.u32(static_cast<uint32_t>(bottom));
    writer.u32(static_cast<uint32_t>(right));
    // Taken from the list and not from channelCount, so the number written matches the entries
    // that follow.
    writer.u16(static_cast<uint16_t>(channels.size()));
    for (PsdChannelInfo& channel : channels) {
        writer.u16(static_cast<uint16_t>(channel.id));
        channel.lengthFieldPosition = writer.position();
        writer.u32(channel.length);
    }
    writer.u32(blendSignature);
    writer.u32(blendKey);
    writer.u8(opacity);
    writer.u8(clipping);
    writer.u8(flags);
    writer.u8(filler);
    const int64_t extraField = writer.position();
    // A placeholder, since the length is known only once the mask, ranges and name are out;
    // patch32 fills it in at the end.
    writer.u32(0);

    // Zero-filled to the full announced size, so bytes beyond the known fields go out as zeros:
    // size 28 gives 18 bytes of fields and 10 zeros.
    std::vector<unsigned char> maskBytes(mask.size);
    unsigned char fields[kFullMaskBytes] = {};
    put32(fields, static_cast<uint32_t>(mask.top));
    put32(fields + 4, static_cast<uint32_t>(mask.left));
    put32(fields + 8, static_cast<uint32_t>(mask.bottom));
    put32(fields + 12, static_cast<uint32_t>(mask.right));
    fields[16] = mask.defaultColor;
    fields[17] = mask.flags;
    if (mask.size >= kFullMaskBytes) {
        fields[18] = mask.realFlags;
        fields[19] = mask.realBackground;
        put32(fields + 20, static_cast<uint32_t>(mask.realTop));
        put32(fields + 24, static_cast<uint32_t>(mask.realLeft));
        put32(fields + 28, static_cast<uint32_t>(mask.realBottom));
        put32(fields + 32, static_cast<uint32_t>(mask.realRight));
    }
    // Size 20 pads the first fields with two zero bytes.
    const size_t fieldBytes = mask.size >= kFullMaskBytes ? kFullMaskBytes : std::min<size_t>(mask.size, kMaskFieldBytes);
    if (!maskBytes.empty())
        std::memcpy(maskBytes.data(), fields, std::min(fieldBytes, maskBytes.size()));
    writer.u32(mask.size);
    writer.bytes(maskBytes.data(), static_cast<int64_t>(maskBytes.size()));

    std::vector<unsigned char> ranges(blendingRangesLength);
    if (ranges.size() >= 8) {
        put32(ranges.data(), compositeGreyRange.source);
        put32(ranges.data() + 4, compositeGreyRange.destination);
    }
    // Range k ends at byte 16 + 8k, just past the composite range for k = 0. The bound drops
    // ranges that do not fit blendingRangesLength, which must therefore be set along with the
    // list.
    for (size_t k = 0; k < channelRanges.size() && 16 + 8 * k <= ranges.size(); ++k) {
        put32(ranges.data() + 8 + 8 * k, channelRanges[k].source);
        put32(ranges.data() + 12 + 8 * k, channelRanges[k].destination);
    }
    writer.u32(blendingRangesLength);
    writer.bytes(ranges.data(), static_cast<int64_t>(ranges.size()));

    const std::vector<unsigned char> pascal = psdPascalString(name, 4);
    writer.bytes(pascal.data(), static_cast<int64_t>(pascal.size()));

    const int64_t end = writer.position();
    // The 4 bytes of the length field itself are not counted.
    extraDataLength = static_cast<uint32_t>(end - extraField - 4);
    writer.patch32(extraField, extraDataLength);
    return end - start;
}

void PsdLayerRecord::setBounds(int32_t newTop, int32_t newLeft, int32_t newBottom, int32_t newRight)
{
    top = newTop;
    left = newLeft;
    bottom = newBottom;
    right = newRight;
    updateSize();
}

void PsdLayerRecord::setOpacity(double fraction)
{
    // A fraction of 0.5 gives 127.5, stored as 127. With the arguments in this order, a NaN fails
    // the comparison in std::max and becomes 0.
    opacity = static_cast<uint8_t>(std::min(1.0, std::max(0.0, fraction)) * 255);
}

void PsdLayerRecord::setTransparencyProtected(bool on)
{
    flags = static_cast<uint8_t>(on ? flags | TransparencyProtected : flags & ~TransparencyProtected);
}

// The stored bit means hidden, so the sense is reversed: hiding a new layer turns 40 into 42, and
// showing it clears the bit again.
void PsdLayerRecord::setVisible(bool on) { flags = static_cast<uint8_t>(on ? flags & ~Hidden : flags | Hidden); }

bool PsdLayerRecord::addColorChannels(int compression, int count)
{
    // Needs channelCount set beforehand, and the bounds too, since the lengths come from
    // pixelCount.
    if (count != channelCount)
        return false;
    channels.assign(static_cast<size_t>(count), PsdChannelInfo());
    // One byte for each pixel plus the compression word: 100 by 50 gives 5002. The sum is 64-bit
    // so that it can be capped at the field's largest value instead of wrapping.
    const uint64_t length = uint64_t(pixelCount) + 2;
    for (int k = 0; k < count; ++k) {
        channels[size_t(k)].id = static_cast<int16_t>(count == 4 ? k - 1 : k);
        channels[size_t(k)].length = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
        channels[size_t(k)].compression = compression;
    }
    return true;
}

// With duplicate ids the first entry wins. The -1 for not found is a position, not to be confused
// with the Transparency id of the same value.
int PsdLayerRecord::channelPosition(int id) const
{
    for (size_t k = 0; k < channels.size(); ++k)
        if (channels[k].id == id)
            return static_cast<int>(k);
    return -1;
}
