/*
 * Parses a big-endian metadata stream into the reader's database, record by record. After a
 * preamble, each record gives a tag, a type code, a value count, its dimensions and its values,
 * and a skipped word separates it from the next. An empty tag or the end tag finishes the read
 * successfully. Value counts are checked against the bytes left before they are relied on, and
 * records added before a failure stay in the database.
 */
#include "codecs/wavelet/mrsid/mg3/KitMetadataClassicalReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// Bounds the dimension list before it is allocated from a count in the stream.
constexpr uint32_t MaximumDimensions = 10;
// Records under these two tags are parsed like the others but not stored.
const char* const StartTag = "IMAGE::SOM";
const char* const EndTag = "IMAGE::EOM";

// The stream's value type codes, which the kit's value types share.
KitMetadataValueType valueType(uint32_t code)
{
    switch (code) {
    case 1: return KitMetadataValueUint8;
    case 2: return KitMetadataValueUint16;
    case 3: return KitMetadataValueUint32;
    case 5: return KitMetadataValueText;
    case 6: return KitMetadataValueFloat32;
    case 7: return KitMetadataValueFloat64;
    case 8: return KitMetadataValueSint8;
    case 9: return KitMetadataValueSint16;
    case 10: return KitMetadataValueSint32;
    default: return KitMetadataValueInvalid;
    }
}

// A NUL-terminated string, at most maximum characters; false when the
// stream ends first or the string is longer.
bool readString(KitOStreamInf& stream, size_t maximum, std::string& text)
{
    text.clear();
    for (;;) {
        char c;
        if (stream.read(&c, 1) != 1)
            return false;
        if (c == '\0')
            return true;
        if (text.size() == maximum)
            return false;
        text.push_back(c);
    }
}

// Consumes four bytes whose value is not used, which keeps the stream in step.
bool readSkipped(KitOStreamInf& stream)
{
    uint32_t ignored;
    return readBigEndian(stream, ignored);
}

// count big-endian values of bytes each, turned to the machine's order.
bool readNumbers(KitOStreamInf& stream, uint32_t count, int bytes, std::vector<unsigned char>& values)
{
    // The product needs 64 bits: 536870912 values of 8 bytes would come to 0 in 32 bits and pass
    // the check below.
    const uint64_t total = uint64_t(count) * uint64_t(bytes);
    if (total > bytesLeft(stream))
        return false;
    values.resize(size_t(total));
    if (stream.read(values.data(), values.size()) != values.size())
        return false;
    // Each value is reversed within its own bytes, so the two-byte values 01 02 and 03 04 become
    // 02 01 and 04 03. Single bytes have no order to turn.
    if (bytes > 1)
        for (size_t at = 0; at < values.size(); at += size_t(bytes))
            std::reverse(values.begin() + long(at), values.begin() + long(at) + bytes);
    return true;
}

bool readTexts(KitOStreamInf& stream, uint32_t count, std::vector<std::string>& texts)
{
    // Each text takes at least its terminator; texts are kept as they are
    // read, so that a count no bytes back allocates nothing.
    if (count > bytesLeft(stream))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string text;
        // The limit is half the range of size_t, so in practice the end of the stream bounds a
        // text. Tags have the much tighter MaximumTagLength.
        if (!readString(stream, ~size_t(0) >> 1, text))
            return false;
        texts.push_back(std::move(text));
    }
    return true;
}

} // namespace

int KitMetadataClassicalReader::read()
{
    int16_t version;
    uint16_t ignored;
    // The preamble takes eight bytes: a version of at most 1, a two-byte value and a four-byte
    // word, the last two unused.
    if (!readBigEndian(stream_, version) || !readBigEndian(stream_, ignored) || version > 1 ||
        !readSkipped(stream_))
        return KitStatusMetadataFormatError;
    try {
        for (;;) {
            std::string tag;
            if (!readString(stream_, MaximumTagLength, tag))
                return KitStatusMetadataFormatError;
            // The end tag is not required; an empty string where a tag should stand also closes
            // the list.
            if (tag.empty())
                return KitStatusSuccess;
            uint32_t typeCode, count, dimensionCount;
            if (!readBigEndian(stream_, typeCode) || !readBigEndian(stream_, count) ||
                !readBigEndian(stream_, dimensionCount) || dimensionCount > MaximumDimensions)
                return KitStatusMetadataFormatError;
            std::vector<uint32_t> dimensions(dimensionCount);
            for (uint32_t& dimension : dimensions)
                if (!readBigEndian(stream_, dimension))
                    return KitStatusMetadataFormatError;
            const KitMetadataValueType type = valueType(typeCode);
            std::unique_ptr<KitMetadataRecord> record;
            if (type == KitMetadataValueText) {
                std::vector<std::string> texts;
                if (!readTexts(stream_, count, texts))
                    return KitStatusMetadataFormatError;
                record = std::make_unique<KitMetadataRecord>(tag, std::move(texts), std::move(dimensions));
            } else if (type != KitMetadataValueInvalid) {
                std::vector<unsigned char> values;
                if (!readNumbers(stream_, count, kitMetadataValueBytes(type), values))
                    return KitStatusMetadataFormatError;
                record = std::make_unique<KitMetadataRecord>(tag, type, std::move(values), std::move(dimensions));
            } else {
                // Without a known type the size of the values is unknown, so the next record could
                // not be found.
                return KitStatusMetadataFormatError;
            }
            if (tag != StartTag && tag != EndTag) {
                // The last record with a tag wins: an earlier one, whether from this stream or
                // already in the database, is taken out first.
                if (database().has(tag))
                    database().removeRecord(tag);
                if (const int status = database().addRecord(std::move(record)); status != KitStatusSuccess)
                    return status;
            }
            // Tested before the separator is read, so the stream need not hold anything after the
            // end record's values.
            if (tag == EndTag)
                return KitStatusSuccess;
            if (!readSkipped(stream_))
                return KitStatusMetadataFormatError;
        }
    } catch (const std::bad_alloc&) {
        // Reached when tags, dimensions, values or records cannot be allocated; what was added
        // earlier remains.
        return KitStatusOutOfMemory;
    }
}

} // namespace Sidkit
