/*
 * Splits a keyword header into records and turns their values into text, numbers, dates and band
 * flags. readRecord() cuts one record out of the stream, keywordNumber() identifies it, and
 * findKeyword() joins the two for the look-ups, while validate() walks the records itself. Each
 * look-up starts from a Position of its own, so they share no progress and can be called in any
 * order. Only headerLength() depends on an earlier call, a successful validate().
 */
#include "codecs/geo/doq/DoqHeaderReader.h"

#include <algorithm>
#include <cstring>

#include "codecs/geo/GeoText.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CompanionText.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

// The place in the table gives the number: entry i is Keyword i + 1, so a new keyword goes into
// both lists at the same place. No entry may be a prefix of a later one, because keywordNumber()
// takes the first match.
const char* const kKeywords[] = {
    "BEGIN_USGS_DOQ_HEADER", "END_USGS_HEADER", "QUADRANGLE_NAME", "QUADRANT", "WEST_LONGITUDE", "EAST_LONGITUDE",
    "NORTH_LATITUDE", "SOUTH_LATITUDE", "PRODUCTION_DATE", "RASTER_ORDER", "BAND_ORGANIZATION", "BAND_CONTENT",
    "BITS_PER_PIXEL", "SAMPLES_AND_LINES", "HORIZONTAL_DATUM", "HORIZONTAL_COORDINATE_SYSTEM", "COORDINATE_ZONE",
    "HORIZONTAL_UNITS", "HORIZONTAL_RESOLUTION", "SECONDARY_HORIZONTAL_DATUM", "XY_ORIGIN", "SECONDARY_XY_ORIGIN",
    "NATION", "STATE", "NW_QUAD_CORNER_XY", "NE_QUAD_CORNER_XY", "SE_QUAD_CORNER_XY", "SW_QUAD_CORNER_XY",
    "SECONDARY_NW_QUAD_XY", "SECONDARY_NE_QUAD_XY", "SECONDARY_SE_QUAD_XY", "SECONDARY_SW_QUAD_XY", "RMSE_XY",
    "IMAGE_SOURCE", "SOURCE_IMAGE_ID", "SOURCE_IMAGE_DATE", "SOURCE_DEM_DATE", "AGENCY", "PRODUCER",
    "PRODUCTION_SYSTEM", "COMPRESSION", "STANDARD_VERSION", "METADATA_DATE", "DATA_FILE_SIZE", "BYTE_COUNT",
};

bool isLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The items of a record as a C scan of "%s %d ..." reads them: each skips
// the white space before it and takes what it can.
class RecordScanner {
public:
    // Keeps a pointer into the text, so the string must outlive the scanner and stay unchanged.
    explicit RecordScanner(const std::string& text) : cursor_(text.c_str()) {}

    bool word()
    {
        // Room for 80 characters and the closing zero; a record's text has at most 79.
        char word[DoqHeaderReader::kMaxTextLength + 1];
        return readTextWord(cursor_, word, sizeof word);
    }
    bool integer(int& value) { return readTextInteger(cursor_, value); }
    // A %u item; a minus sign before it does not read.
    bool natural(int& value)
    {
        const char* p = cursor_;
        while (isBlank(*p))
            ++p;
        return *p != '-' && readTextInteger(cursor_, value);
    }
    bool real(double& value) { return readTextDouble(cursor_, value); }

private:
    const char* cursor_;
};

// Skips the keyword, then reads year, month and day in that order: "PRODUCTION_DATE 1994 5 21"
// gives 1994, 5 and 21. The numbers are passed on as written, and date keeps its old value on
// failure.
bool scanDate(const std::string& text, DoqHeaderReader::Date& date)
{
    RecordScanner scan(text);
    DoqHeaderReader::Date read;
    if (!scan.word() || !scan.integer(read.year) || !scan.integer(read.month) || !scan.integer(read.day))
        return false;
    date = read;
    return true;
}

} // namespace

DoqHeaderReader::DoqHeaderReader(SeekableDataStreamInterface& stream) : stream_(stream), headerLength_(0) {}

// Reads a fixed 100 bytes and tells the shape from them, so even a short last record needs 100
// readable bytes from its start. The position changes only on success.
bool DoqHeaderReader::readRecord(Position& position, std::string& text)
{
    if (position.ended || position.records >= kMaxRecords)
        return false;
    unsigned char bytes[kRecordBytes];
    if (readFullyAt(stream_, position.offset, bytes, kRecordBytes) < kRecordBytes)
        return false;
    int textLength = 0;   // bytes of the record's text
    int next = 0;         // where the search for the next record begins
    if (bytes[78] == '*' && isLineBreak(bytes[79])) {
        // The text keeps the '*' but not the line break. With "\r\n" at bytes 79 and 80, the loop
        // below moves next from 80 to 81.
        textLength = 79;
        next = 80;
    } else if (bytes[0] == ' ') {
        int star = -1;
        // The last match wins. A '*' at byte 40 gives a text of 41 bytes and a search that goes on
        // at byte 42; with no match the text is one blank and the search goes on at byte 2.
        for (int i = 0; i <= 77; ++i)
            if (bytes[i] == '*' && isLineBreak(bytes[i + 1]))
                star = i;
        textLength = star >= 0 ? star + 1 : 1;
        next = star >= 0 ? star + 2 : 2;
    } else {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(textLength));
    text.resize(std::strlen(text.c_str()));   // a zero byte ends the text
    while (next < kRecordBytes && isLineBreak(bytes[next]))
        ++next;
    // Nothing but line breaks to the end of the bytes read: no next record
    // can be told from them, so the scan ends here.
    position.ended = next == kRecordBytes;
    // next is at least 2 here, so each record read moves the offset forward.
    position.offset += next;
    ++position.records;
    return true;
}

int DoqHeaderReader::keywordNumber(const std::string& text)
{
    if (!text.empty() && text[0] == ' ')
        return BlankRecord;
    for (int i = 0; i < static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]); ++i)
        if (text.compare(0, std::strlen(kKeywords[i]), kKeywords[i]) == 0)
            return i + 1;
    return NoKeyword;
}

// Leaves the position just past the match, so a further call with the same position finds the next
// record of the keyword; countKeyword(), textValues(), dates() and bandContent() loop on this.
bool DoqHeaderReader::findKeyword(Position& position, int keyword, std::string& text)
{
    std::string record;
    while (readRecord(position, record)) {
        const int number = keywordNumber(record);
        if (number == keyword) {
            text = record;
            return true;
        }
        // Tested after the match, so that END_USGS_HEADER itself can be looked for.
        if (number == EndHeader)
            return false;
    }
    return false;
}

// The four required records may come in any order and may repeat, but all must precede the end
// record. headerLength_ changes only on success and is 0 until then.
bool DoqHeaderReader::validate()
{
    bool begin = false, rasterOrder = false, bitsPerPixel = false, samplesAndLines = false;
    Position position;
    std::string record;
    while (readRecord(position, record)) {
        switch (keywordNumber(record)) {
        case BeginHeader: begin = true; break;
        case RasterOrder: rasterOrder = true; break;
        case BitsPerPixel: bitsPerPixel = true; break;
        case SamplesAndLines: samplesAndLines = true; break;
        case EndHeader:
            if (!(begin && rasterOrder && bitsPerPixel && samplesAndLines))
                return false;
            headerLength_ = position.offset;
            return true;
        default: break;
        }
    }
    return false;
}

bool DoqHeaderReader::countKeyword(int keyword, int& count)
{
    Position position;
    std::string record;
    int found = 0;
    while (findKeyword(position, keyword, record))
        ++found;
    // Set to 0 when nothing is found, whereas the value look-ups leave their outputs alone on
    // failure.
    count = found;
    return found > 0;
}

bool DoqHeaderReader::firstRecordOf(int keyword, std::string& text)
{
    Position position;
    return findKeyword(position, keyword, text);
}

// For BAND_ORGANIZATION "SINGLE FILE" the first blank is at 17 and the quote at 18, so the value
// is the 11 characters from 19. Without a closing quote the rest of the text is taken; an unquoted
// value ends at the next blank.
std::string DoqHeaderReader::valueOfRecord(const std::string& text)
{
    size_t at = text.find(' ');
    if (at == std::string::npos)
        at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at < text.size() && text[at] == '"') {
        const size_t close = text.find('"', at + 1);
        return text.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    }
    const size_t end = text.find(' ', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool DoqHeaderReader::textValue(int keyword, std::string& value)
{
    std::string record;
    if (!firstRecordOf(keyword, record))
        return false;
    const std::string read = valueOfRecord(record);
    if (read.empty())
        return false;
    value = read;
    return true;
}

bool DoqHeaderReader::textValues(int keyword, std::vector<std::string>& values)
{
    std::vector<std::string> read;
    Position position;
    std::string record;
    while (findKeyword(position, keyword, record)) {
        read.push_back(valueOfRecord(record));
        if (read.back().empty())
            return false;
    }
    if (read.empty())
        return false;
    // Assigned only after every record has passed, so one empty value leaves the caller's list as
    // it was.
    values = read;
    return true;
}

// The array must have room for count numbers. They are gathered in a scratch vector first: if two
// are wanted and only one reads, nothing is copied out.
bool DoqHeaderReader::integers(int keyword, int* values, int count)
{
    std::string record;
    if (!firstRecordOf(keyword, record))
        return false;
    RecordScanner scan(record);
    std::vector<int> read(static_cast<size_t>(count));
    if (!scan.word())
        return false;
    for (int& value : read)
        if (!scan.integer(value))
            return false;
    std::copy(read.begin(), read.end(), values);
    return true;
}

bool DoqHeaderReader::reals(int keyword, double* values, int count)
{
    std::string record;
    if (!firstRecordOf(keyword, record))
        return false;
    RecordScanner scan(record);
    std::vector<double> read(static_cast<size_t>(count));
    if (!scan.word())
        return false;
    for (double& value : read)
        if (!scan.real(value))
            return false;
    std::copy(read.begin(), read.end(), values);
    return true;
}

// Minutes are read with natural(), so the sign belongs before the degrees: "WEST_LONGITUDE -112 52
// 30.0" gives -112, 52 and 30.0, while "-112 -52 30.0" fails.
bool DoqHeaderReader::angle(int keyword, int& degrees, int& minutes, double& seconds)
{
    std::string record;
    if (!firstRecordOf(keyword, record))
        return false;
    RecordScanner scan(record);
    int d = 0, m = 0;
    double s = 0;
    if (!scan.word() || !scan.integer(d) || !scan.natural(m) || !scan.real(s))
        return false;
    degrees = d;
    minutes = m;
    seconds = s;
    return true;
}

bool DoqHeaderReader::date(int keyword, Date& value)
{
    std::string record;
    return firstRecordOf(keyword, record) && scanDate(record, value);
}

bool DoqHeaderReader::dates(int keyword, std::vector<Date>& values)
{
    std::vector<Date> read;
    Position position;
    std::string record;
    while (findKeyword(position, keyword, record)) {
        // The date is scanned straight into the new element; since read is local, a failure
        // discards the whole list.
        read.emplace_back();
        if (!scanDate(record, read.back()))
            return false;
    }
    if (read.empty())
        return false;
    values = read;
    return true;
}

// Flags are or-ed, so separate RED, GREEN and BLUE records give 2 + 4 + 8 = 14 in any order, and
// repeats change nothing. Unknown values are passed over; the call fails only when no record has a
// known one.
bool DoqHeaderReader::bandContent(int& flags)
{
    int combined = 0;
    Position position;
    std::string record;
    while (findKeyword(position, BandContentKeyword, record)) {
        const std::string value = valueOfRecord(record);
        if (GeoText::equalIgnoringCase(value, "BLACK&WHITE"))
            combined |= BlackAndWhite;
        else if (GeoText::equalIgnoringCase(value, "RED"))
            combined |= Red;
        else if (GeoText::equalIgnoringCase(value, "GREEN"))
            combined |= Green;
        else if (GeoText::equalIgnoringCase(value, "BLUE"))
            combined |= Blue;
    }
    if (combined == 0)
        return false;
    flags = combined;
    return true;
}

bool DoqHeaderReader::bandOrganization(int& organization)
{
    std::string value;
    if (!textValue(BandOrganization, value))
        return false;
    int code = UnknownOrganization;
    // SINGLE FILE contains a blank, so it matches only when the header quotes it; unquoted,
    // valueOfRecord() returns just SINGLE, which matches nothing here.
    if (GeoText::equalIgnoringCase(value, "SINGLE FILE") || GeoText::equalIgnoringCase(value, "BIP"))
        code = SingleFileOrBip;
    else if (GeoText::equalIgnoringCase(value, "BIL"))
        code = Bil;
    else if (GeoText::equalIgnoringCase(value, "BSQ"))
        code = Bsq;
    if (code == UnknownOrganization)
        return false;
    organization = code;
    return true;
}
