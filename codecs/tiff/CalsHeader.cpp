/*
 * Builds and parses the text records straight in bytes_, with no parsed copy kept beside them. The
 * setters check their ranges, format key and value into one string and pass it to writeRecord,
 * which replaces the whole record. The getters search the bytes again on every call, so a header
 * filled through data() is read by the same path as one made by the setters.
 */
#include "codecs/tiff/CalsHeader.h"

#include <climits>
#include <cstring>

namespace {

const char* const kKeys[CalsHeader::NamedRecords] = {
    "srcdocid:", "dstdocid:", "txtfilid:", "figid:", "srcgph:", "doccls:",
    "rtype:", "rorient:", "rpelcnt:", "rdensty:", "notes:"
};

const char kNone[] = "NONE";

// A decimal number of at least width digits, padded on the left with zeros.
std::string paddedNumber(int value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width - static_cast<int>(digits.size())), '0');
    return digits;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

CalsHeader::CalsHeader()
{
    // The setters reach only the named records, 0 to 10, so this fill is what leaves records 11 to
    // 15 blank.
    std::memset(bytes_, ' ', sizeof bytes_);
    for (int record = 0; record < NamedRecords; ++record)
        if (isTextRecord(record))
            setText(record, kNone);
    // The raster type has no setter, so the constructor writes its record directly.
    writeRecord(RasterType, std::string(kKeys[RasterType]) + " 1");
    setOrientation(0, 270);
    setPelCount(1, 1);
    setDensity(300);
}

const char* CalsHeader::key(int record)
{
    return record >= 0 && record < NamedRecords ? kKeys[record] : nullptr;
}

bool CalsHeader::isTextRecord(int record)
{
    return (record >= SourceDocumentId && record <= DocumentClass) || record == Notes;
}

int CalsHeader::textRecordOfKey(const std::string& name)
{
    for (int record = 0; record < NamedRecords; ++record)
        if (isTextRecord(record) && name == kKeys[record])
            return record;
    return -1;
}

bool CalsHeader::writeRecord(int record, const std::string& text)
{
    // A record's text ends at its 127th byte, so that a value can never run
    // into the next record.
    if (record < 0 || record >= NamedRecords || text.size() > static_cast<size_t>(RecordBytes - 1))
        return false;
    unsigned char* start = bytes_ + record * RecordBytes;
    // Blanking all 128 bytes first removes the tail of a longer earlier value.
    std::memset(start, ' ', RecordBytes);
    std::memcpy(start, text.data(), text.size());
    return true;
}

bool CalsHeader::writeNumbers(int record, int first, int second, int width)
{
    // The key is looked up before writeRecord checks the range, so record must be a named one.
    // Orientation 0 and 270 with width 3 becomes "rorient: 000, 270"; numberAfter skips the blank
    // after the comma.
    return writeRecord(record, std::string(kKeys[record]) + " " + paddedNumber(first, width) + ", "
                                   + paddedNumber(second, width));
}

bool CalsHeader::setText(int record, const std::string& value)
{
    if (!isTextRecord(record) || value.find('\0') != std::string::npos)
        return false;
    // Key and blank count towards the 127 bytes: "srcdocid: " takes 10 and leaves 117 for the
    // value.
    return writeRecord(record, std::string(kKeys[record]) + " " + value);
}

bool CalsHeader::setOrientation(int pelPath, int lineProgression)
{
    if (pelPath < 0 || pelPath > 999 || lineProgression < 0 || lineProgression > 999)
        return false;
    return writeNumbers(RasterOrientation, pelPath, lineProgression, 3);
}

bool CalsHeader::setPelCount(int columns, int rows)
{
    if (columns < 0 || columns > MaximumPelCount || rows < 0 || rows > MaximumPelCount)
        return false;
    return writeNumbers(PelCount, columns, rows, 6);
}

bool CalsHeader::setDensity(int density)
{
    if (density < 0 || density > MaximumDensity)
        return false;
    return writeRecord(Density, std::string(kKeys[Density]) + " " + paddedNumber(density, 4));
}

void CalsHeader::reset()
{
    // Raster type, orientation and pel count keep what they hold.
    for (int record = 0; record < NamedRecords; ++record)
        if (isTextRecord(record))
            setText(record, kNone);
    setDensity(200);
}

std::string CalsHeader::text(int record) const
{
    if (record < 0 || record >= NamedRecords)
        return std::string();
    const unsigned char* start = bytes_ + record * RecordBytes;
    // Only the first colon ends the key, so a value may hold colons of its own.
    const void* colon = std::memchr(start, ':', RecordBytes);
    if (!colon)
        return std::string();
    int first = static_cast<int>(static_cast<const unsigned char*>(colon) - start) + 1;
    // In an all-blank value first stops at 128 while last stays 127, which makes the length below
    // 0.
    int last = RecordBytes - 1;
    while (first <= last && start[first] == ' ')
        ++first;
    while (last >= first && start[last] == ' ')
        --last;
    return std::string(reinterpret_cast<const char*>(start + first), static_cast<size_t>(last - first + 1));
}

int CalsHeader::numberAfter(int record, char separator) const
{
    const unsigned char* start = bytes_ + record * RecordBytes;
    const unsigned char* end = start + RecordBytes;
    const void* found = std::memchr(start, separator, RecordBytes);
    if (!found)
        return 0;
    // In "rpelcnt: 001728, 002200" the search for ':' gives 1728, stopping at the comma, and the
    // search for ',' gives 2200. Without a digit the result is 0.
    const unsigned char* p = static_cast<const unsigned char*>(found) + 1;
    while (p < end && isBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Held at INT_MAX + 1, the value cannot overflow long long however many digits follow, and
        // its negative is exactly INT_MIN.
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;   // saturate; the sign is applied below
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void CalsHeader::orientation(int& pelPath, int& lineProgression) const
{
    pelPath = numberAfter(RasterOrientation, ':');
    lineProgression = numberAfter(RasterOrientation, ',');
}

void CalsHeader::pelCount(int& columns, int& rows) const
{
    columns = numberAfter(PelCount, ':');
    rows = numberAfter(PelCount, ',');
}

int CalsHeader::density() const { return numberAfter(Density, ':'); }
int CalsHeader::rasterType() const { return numberAfter(RasterType, ':'); }
