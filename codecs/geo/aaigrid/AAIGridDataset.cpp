#include "codecs/geo/aaigrid/AAIGridDataset.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "codecs/geo/GeoText.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"

using namespace Imbra;

namespace {

// A value token of this many bytes or more is no number of a grid.
constexpr int kTooLongToken = 498;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A value as the C conversions read it: from_chars straight on the usual
// forms (digits, a minus sign), the full conversion for the rest ("+1",
// "inf", values out of range).
inline double parseReal(const char* first, const char* last)
{
    double value = 0;
    if (*first != '+') {
        const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
        if (result.ec == std::errc())
            return value;
    }
    return GeoText::realNumber(std::string_view(first, static_cast<size_t>(last - first)));
}

inline int32_t parseInteger(const char* first, const char* last)
{
    int32_t value = 0;
    if (*first != '+') {
        const std::from_chars_result result = std::from_chars(first, last, value);
        if (result.ec == std::errc())
            return value;
    }
    return GeoText::decimalInteger(std::string_view(first, static_cast<size_t>(last - first)));
}

// The token after the first that equals the keyword (any case); null when
// the keyword is missing or is the last token.
const std::string* valueOf(const std::vector<std::string>& tokens, const char* keyword)
{
    for (size_t i = 0; i < tokens.size(); ++i)
        if (GeoText::equalIgnoringCase(tokens[i], keyword))
            return i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    return nullptr;
}

bool hasToken(const std::vector<std::string>& tokens, const char* keyword)
{
    for (const std::string& token : tokens)
        if (GeoText::equalIgnoringCase(token, keyword))
            return true;
    return false;
}

// The nearest float; magnitudes beyond the float range become infinite.
float toFloat(double value)
{
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

int32_t truncatedToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

bool isAAIGridFile(const FileSpecifier& file)
{
    return resultOr(false, [&] {
        InternalFormatStreamIo stream(file, false);
        char head[AAIGridDataset::HeaderBytes];
        if (!stream.open(DataStreamInterface::Reading))
            return false;
        const int length = readFully(stream, head, AAIGridDataset::HeaderBytes);
        if (length <= 0)
            return false;
        const std::vector<std::string> tokens = GeoText::splitAtBlanks(head, static_cast<size_t>(length));
        return hasToken(tokens, "ncols") && hasToken(tokens, "nrows") && hasToken(tokens, "cellsize") &&
               ((hasToken(tokens, "xllcorner") && hasToken(tokens, "yllcorner")) ||
                (hasToken(tokens, "xllcenter") && hasToken(tokens, "yllcenter")));
    });
}

AAIGridDataset::AAIGridDataset(const FileSpecifier& file)
    : InternalFormatStreamIo(file, false), sampleFormat_(IntegerSamples), valid_(false), chunkStart_(0),
      chunkLength_(0), cursor_(0)
{
    // A small grid is shorter than the header's part: all of it is read.
    char head[HeaderBytes];
    const int headLength = open(Reading) ? readFully(*this, head, HeaderBytes) : 0;
    if (headLength <= 0) {
        close();
        return;
    }
    parseHeader(head, headLength);
    if (!valid_) {
        close();
        return;
    }

    // Data start: the first byte after a line break, or one byte later, that
    // is not a letter; floating point when a '.' follows it in the header's part.
    int64_t dataStart = 0;
    for (int i = 2; i < headLength && head[i] != '\0'; ++i)
        if ((head[i - 1] == '\n' || head[i - 2] == '\n') && !isLetter(head[i])) {
            dataStart = i;
            break;
        }
    if (dataStart > 0 && std::memchr(head + dataStart, '.', static_cast<size_t>(headLength - dataStart)))
        sampleFormat_ = FloatSamples;

    // Every row and every value takes a byte of the file at least: sizes it
    // cannot hold are not a grid's.
    const int64_t fileBytes = seek(0, FromEnd);
    const int64_t dataBytes = fileBytes - dataStart;
    const int64_t tableBytes = int64_t(header_.rows) * int64_t(sizeof(int64_t));
    if (header_.columns < 1 || header_.rows < 1 || header_.columns > dataBytes || header_.rows > dataBytes ||
        tableBytes > codecMemoryLimitBytes()) {
        valid_ = false;
        close();
        return;
    }
    try {
        rowStarts_.assign(static_cast<size_t>(header_.rows), 0);
        chunk_.resize(ChunkBytes);
    } catch (const std::bad_alloc&) {
        valid_ = false;
        close();
        return;
    }
    rowStarts_[0] = dataStart;
}

void AAIGridDataset::parseHeader(const char* text, int length)
{
    const std::vector<std::string> tokens = GeoText::splitAtBlanks(text, static_cast<size_t>(length));
    const std::string* columns = valueOf(tokens, "ncols");
    const std::string* rows = valueOf(tokens, "nrows");
    const std::string* cellSize = valueOf(tokens, "cellsize");
    if (!columns || !rows || !cellSize)
        return;
    header_.columns = GeoText::decimalInteger(*columns);
    header_.rows = GeoText::decimalInteger(*rows);
    header_.cellSize = GeoText::realNumber(*cellSize);

    const std::string* cornerX = valueOf(tokens, "xllcorner");
    const std::string* cornerY = valueOf(tokens, "yllcorner");
    const std::string* centreX = valueOf(tokens, "xllcenter");
    const std::string* centreY = valueOf(tokens, "yllcenter");
    const bool corner = cornerX && cornerY;
    const bool centre = centreX && centreY;
    if (corner) {
        header_.lowerLeftX = GeoText::realNumber(*cornerX);
        header_.lowerLeftY = GeoText::realNumber(*cornerY);
    }
    if (centre) {
        header_.lowerLeftX = GeoText::realNumber(*centreX) - header_.cellSize / 2;
        header_.lowerLeftY = GeoText::realNumber(*centreY) - header_.cellSize / 2;
    }
    if (const std::string* noData = valueOf(tokens, "NODATA_value"))
        header_.noDataValue = GeoText::realNumber(*noData);
    valid_ = corner != centre;
}

uint32_t AAIGridDataset::noDataSample() const
{
    if (sampleFormat_ == IntegerSamples)
        return static_cast<uint32_t>(truncatedToInt32(header_.noDataValue));
    const float noData = toFloat(header_.noDataValue);
    uint32_t bits = 0;
    std::memcpy(&bits, &noData, sizeof bits);
    return bits;
}

void AAIGridDataset::extent(double& minimumX, double& minimumY, double& maximumX, double& maximumY) const
{
    minimumX = header_.lowerLeftX;
    minimumY = header_.lowerLeftY;
    maximumX = header_.lowerLeftX + header_.cellSize * header_.columns;
    maximumY = header_.lowerLeftY + header_.cellSize * header_.rows;
}

bool AAIGridDataset::readMore(int keepFrom)
{
    const int kept = chunkLength_ - keepFrom;
    if (kept > 0 && keepFrom > 0)
        std::memmove(chunk_.data(), chunk_.data() + keepFrom, static_cast<size_t>(kept));
    chunkStart_ += keepFrom;
    cursor_ -= keepFrom;
    chunkLength_ = kept;
    const int got = readFully(*this, chunk_.data() + kept, ChunkBytes - kept);
    if (got <= 0)
        return false;
    chunkLength_ += got;
    return true;
}

bool AAIGridDataset::seekTo(int64_t offset)
{
    if (offset >= chunkStart_ && offset < chunkStart_ + chunkLength_) {
        cursor_ = static_cast<int>(offset - chunkStart_);
        return true;
    }
    chunkStart_ = offset;
    chunkLength_ = 0;
    cursor_ = 0;
    return seek(offset, FromStart) == offset;
}

bool AAIGridDataset::readRow(int row, void* buffer)
{
    if (!valid_ || row < 0 || row >= header_.rows)
        return false;
    if (rowStarts_[static_cast<size_t>(row)] == 0)
        for (int r = 1; r <= row; ++r)
            if (rowStarts_[static_cast<size_t>(r)] == 0 && !parseRow(r - 1, nullptr))
                return false;
    return parseRow(row, buffer);
}

bool AAIGridDataset::parseRow(int row, void* buffer)
{
    const int64_t start = rowStarts_[static_cast<size_t>(row)];
    if (start == 0 || !seekTo(start))
        return false;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const bool floating = sampleFormat_ == FloatSamples;
    for (int column = 0; column < header_.columns; ++column) {
        // White space before the value, across chunks.
        for (;;) {
            while (cursor_ < chunkLength_ && isSpace(chunk_[static_cast<size_t>(cursor_)]))
                ++cursor_;
            if (cursor_ < chunkLength_)
                break;
            if (!readMore(chunkLength_))
                return false;
        }
        // The value runs to the next white space or the end of the file; one
        // cut by the chunk's end is read on with the chunk.
        int end = cursor_;
        for (;;) {
            while (end < chunkLength_ && end - cursor_ < kTooLongToken && !isSpace(chunk_[static_cast<size_t>(end)]))
                ++end;
            if (end - cursor_ >= kTooLongToken)
                return false;
            if (end < chunkLength_)
                break;
            const int offset = end - cursor_;
            if (!readMore(cursor_)) {
                end = chunkLength_;
                break;
            }
            end = cursor_ + offset;
        }
        if (out) {
            const char* first = chunk_.data() + cursor_;
            const char* last = chunk_.data() + end;
            if (floating) {
                const float value = toFloat(parseReal(first, last));
                std::memcpy(out + 4 * column, &value, 4);
            } else {
                const int32_t value = parseInteger(first, last);
                std::memcpy(out + 4 * column, &value, 4);
            }
        }
        // The byte that ends the value is passed over with it.
        cursor_ = end < chunkLength_ ? end + 1 : end;
    }
    if (row + 1 < header_.rows)
        rowStarts_[static_cast<size_t>(row) + 1] = chunkStart_ + cursor_;
    return true;
}
