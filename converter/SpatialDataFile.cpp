/*
 * Opens a file read-only, parses its header records, then walks the records behind them and hands
 * out names, keys, URLs and coordinates, turning big-endian numbers into native ones. DataFile
 * holds the descriptor and the buffers and reads at given offsets; SpatialDataFile adds the
 * position, the limit of the current record and the status. A caller constructs it, calls
 * BeginReading, then repeats SearchToNextObject with GetObjectInfo and the getter that matches the
 * reported type, and ends with EndReading. The first failure stays in m_status and stops later
 * reads. Returned pointers lead into shared buffers that later reads overwrite.
 */
#include "converter/SpatialDataFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kInitialPointCapacity = 16384;
// Room for this many pairs is allocated beyond the capacity that GrowPoints compares against;
// m_pointCapacity does not include it.
constexpr std::uint32_t kSparePairs = 100;
constexpr std::size_t kInitialPartCapacity = 1024;
constexpr std::size_t kInitialReadBuffer = 256 * 1024;
constexpr std::size_t kReadWindow = 64 * 1024;

// Record types of the file format.
enum RecordType {
    // These values are the top six bits of a record's tag, so they range from 0 to 63; ReadTag
    // extracts them.
    Record_Info = 0,
    Record_End = 1,
    Record_EndOfHeader = 2,
    Record_MajorVersion = 16,
    Record_Description = 17,
    Record_Precision = 18,
    Record_CoordSys = 19,
    Record_Projection = 20,
    Record_Datum = 21,
    Record_Ellipsoid = 22,
    Record_MinorVersion = 23,
    // GetObjectType subtracts this value, so 32 to 37 become object types 0 to 5. The numbering of
    // the SdfObjectType constants must stay in step with it.
    Record_FirstObject = 32,
    Record_LastObject = 37,
    Record_FreeBlock = 63
};

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t be32(const unsigned char* p)
{
    // The bytes are widened before the shift, because a first byte of 128 or more moved up by 24
    // bits would not fit a signed int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::uint64_t be64(const unsigned char* p)
{
    return (std::uint64_t(be32(p)) << 32) | be32(p + 4);
}

double f64FromBits(std::uint64_t bits)
{
    double value;
    // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules, which a
    // pointer cast would do.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double f32FromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Record bodies are followed by a filler byte when their length is odd: a body of 5 bytes takes 6,
// one of 6 takes 6.
std::uint64_t padded(std::uint64_t length) { return length + (length & 1); }

}  // namespace

// ---------------------------------------------------------------------------
// DataFile

DataFile::DataFile(const char* path, unsigned flags, std::uint32_t& status)
{
    status = SdfStatus_Ok;
    if (!path) {
        status = SdfStatus_OpenFailed;
        return;
    }
    try {
        m_partCounts.resize(kInitialPartCapacity);
        m_window.resize(kReadWindow);
        m_points.resize(2 * (std::size_t(kInitialPointCapacity) + kSparePairs));
        m_pointCapacity = kInitialPointCapacity;
    } catch (const std::bad_alloc&) {
        status = SdfStatus_OutOfMemory;
        return;
    }
    if ((flags & SdfOpen_ReadOnly) == 0) {
        // Only reading is built; a writable open is refused before touching the file.
        status = SdfStatus_NotSupported;
        return;
    }
    // Non-blocking, so that opening a pipe or a device by mistake cannot hang;
    // only regular files are read.
    do {
        m_file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (m_file < 0 && errno == EINTR);
    struct stat info;
    if (m_file < 0 || ::fstat(m_file, &info) != 0 || !S_ISREG(info.st_mode)) {
        status = SdfStatus_OpenFailed;
        return;
    }
    m_fileSize = static_cast<std::uint64_t>(info.st_size);
}

// Since the constructor returns normally on failure, this also closes a descriptor that was opened
// but turned out not to be a regular file.
DataFile::~DataFile()
{
    if (m_file >= 0)
        ::close(m_file);
}

// Returns the limit really in force, which differs from the request when that lies outside the
// allowed range. ReadPairs refuses any object with more pairs than this.
std::uint32_t DataFile::SetPointLimit(std::uint32_t limit)
{
    m_pointLimit = std::clamp(limit, kMinPointLimit, kMaxPointLimit);
    return m_pointLimit;
}

// Repeats the read because pread may deliver fewer bytes than asked. On false, got still tells how
// many bytes arrived before the end of the file or an error; ReadAt depends on that.
bool DataFile::ReadDirect(std::uint64_t offset, unsigned char* destination, std::size_t size,
                          std::size_t& got) const
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(m_file, destination + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool DataFile::ReadAt(std::uint64_t offset, void* destination, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t got;
    // Requests above half the window, 32 KiB, bypass it, since refilling the window for them would
    // save little. They leave its contents valid for later small reads.
    if (size > m_window.size() / 2)
        return ReadDirect(offset, out, size, got);
    // Small reads (tags, strings, counts) come from a window of the file, so
    // that a record costs one system call rather than one per field.
    if (offset < m_windowOffset || offset + size > m_windowOffset + m_windowFill) {
        m_windowOffset = offset;
        // The result is ignored on purpose: near the end of the file the window cannot be filled,
        // yet the request may still be met. With 10 bytes left, a 4-byte read gets 10 bytes into
        // the window and succeeds.
        ReadDirect(offset, m_window.data(), m_window.size(), got);
        m_windowFill = got;
        if (got < size)
            return false;
    }
    std::memcpy(out, m_window.data() + (offset - m_windowOffset), size);
    return true;
}

// Doubles the capacity until it fits: 40,000 pairs take it from 16,384 through 32,768 to 65,536.
// Growing may move m_points, so coordinate pointers handed out earlier become invalid. On failure
// the old buffer and capacity stay as they were.
bool DataFile::GrowPoints(std::uint64_t count)
{
    if (count <= m_pointCapacity)
        return true;
    std::uint64_t capacity = m_pointCapacity;
    while (capacity < count)
        capacity *= 2;
    try {
        m_points.resize(2 * static_cast<std::size_t>(capacity + kSparePairs));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pointCapacity = static_cast<std::uint32_t>(capacity);
    return true;
}

// The vector's size serves as its capacity, so entries beyond the current object's part count are
// leftovers. Old counts are not kept when it grows, as ReadMultiPart fills in the ones it needs
// afterwards.
bool DataFile::GrowParts(std::size_t count)
{
    if (count <= m_partCounts.size())
        return true;
    try {
        m_partCounts.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// SpatialDataFile: opening and the header

SpatialDataFile::SpatialDataFile(const char* path, unsigned flags, std::uint32_t& status)
    : DataFile(path, flags, status)
{
    if (status != SdfStatus_Ok) {
        m_status = status;
        return;
    }
    try {
        m_readBuffer.resize(kInitialReadBuffer);
    } catch (const std::bad_alloc&) {
        status = m_status = SdfStatus_OutOfMemory;
        return;
    }
    ReadHeader();
    // The version is known only once the header has been read. Versions from 3 on are refused
    // here, which lets the rest of the code tell apart just versions below 2 and version 2.
    if (m_status == SdfStatus_Ok && majorVersion >= 3)
        m_status = SdfStatus_UnsupportedVersion;
    status = m_status;
}

SpatialDataFile::~SpatialDataFile() = default;

// Keeps the first failure, so that the follow-up errors it causes do not hide it. It returns false
// so that callers can write "return Fail(...)".
bool SpatialDataFile::Fail(std::uint32_t status)
{
    if (m_status == SdfStatus_Ok)
        m_status = status;
    return false;
}

// All parsing passes through here. A read must end within both m_limit, the bound set for the
// current record or tag, and the file; otherwise nothing is consumed and the status becomes
// SdfStatus_ShortRead. m_position moves only after success.
bool SpatialDataFile::Read(void* destination, std::size_t size)
{
    if (m_status != SdfStatus_Ok)
        return false;
    const std::uint64_t end = m_position + size;
    if (end > m_limit || end > m_fileSize || !ReadAt(m_position, destination, size))
        return Fail(SdfStatus_ShortRead);
    m_position = end;
    return true;
}

bool SpatialDataFile::ReadU16(std::uint16_t& value)
{
    unsigned char bytes[2];
    if (!Read(bytes, 2))
        return false;
    value = be16(bytes);
    return true;
}

bool SpatialDataFile::ReadU32(std::uint32_t& value)
{
    unsigned char bytes[4];
    if (!Read(bytes, 4))
        return false;
    value = be32(bytes);
    return true;
}

bool SpatialDataFile::ReadF64(double& value)
{
    unsigned char bytes[8];
    if (!Read(bytes, 8))
        return false;
    value = f64FromBits(be64(bytes));
    return true;
}

bool SpatialDataFile::ReadF64s(double* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!ReadF64(values[i]))
            return false;
    return true;
}

// Reads a length-prefixed string. size receives the bytes it occupies in the file, prefix
// included, even when the text is cut to fit: 5 characters give 6, 300 give 303. capacity must be
// at least 1, for the terminator.
bool SpatialDataFile::ReadString(char* destination, std::size_t capacity, std::uint64_t& size)
{
    unsigned char first;
    if (!Read(&first, 1))
        return false;
    std::uint64_t length = first;
    size = 1;
    // A first byte above 126 only signals the long form; its own value is dropped and the next two
    // bytes hold the length.
    if (first > 126) {
        std::uint16_t longLength;
        if (!ReadU16(longLength))
            return false;
        length = longLength;
        size = 3;
    }
    // The string must lie inside its record before any of it is taken.
    if (m_position + length > m_limit || m_position + length > m_fileSize)
        return Fail(SdfStatus_ShortRead);
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, capacity - 1));
    if (!Read(destination, kept))
        return false;
    destination[kept] = '\0';
    // Steps over the part that did not fit, so that the next field is read from its proper place.
    m_position += length - kept;
    size += length;
    return true;
}

bool SpatialDataFile::ReadString(std::string& destination, std::uint64_t& size)
{
    // A string is at most 65,535 bytes long, so the buffer is bounded.
    std::vector<char> buffer(65536);
    if (!ReadString(buffer.data(), buffer.size(), size))
        return false;
    // The text is taken up to its first zero byte, even if the stored length goes further.
    destination.assign(buffer.data());
    return true;
}

bool SpatialDataFile::ReadTag(int& recordType, std::uint64_t& bodyLength)
{
    // A tag lies between records, so the limit left by the previous record must be lifted first or
    // the read would fail.
    m_limit = m_fileSize;
    std::uint16_t tag;
    if (!ReadU16(tag))
        return false;
    // The top six bits are the type and the low seven the length; the three bits between are
    // ignored. Tag 0x4002 gives type 16, the major version, with a 2-byte body. A length of 127
    // means that the real one follows in 32 bits.
    recordType = tag >> 10;
    bodyLength = tag & 0x7F;
    if (bodyLength == 127) {
        std::uint32_t longLength;
        if (!ReadU32(longLength))
            return false;
        bodyLength = longLength;
    }
    return true;
}

// Reads records until the end-of-header record, whose end becomes m_dataStart. A file that stops
// before it fails with a short read, so m_dataStart stays unset.
void SpatialDataFile::ReadHeader()
{
    m_position = 0;
    while (m_status == SdfStatus_Ok) {
        int recordType;
        std::uint64_t bodyLength;
        if (!ReadTag(recordType, bodyLength))
            return;
        const std::uint64_t bodyOffset = m_position;
        const std::uint64_t next = bodyOffset + padded(bodyLength);
        if (recordType == Record_EndOfHeader) {
            if (next > m_fileSize) {
                Fail(SdfStatus_BadHeaderRecord);
                return;
            }
            m_state = 2;
            m_dataStart = next;
            m_position = next;
            return;
        }
        // Header fields are read only from inside their record's body.
        m_limit = std::min(bodyOffset + bodyLength, m_fileSize);
        ReadHeaderRecord(recordType);
        if (m_status != SdfStatus_Ok)
            return;
        if (next > m_fileSize) {
            Fail(SdfStatus_BadHeaderRecord);
            return;
        }
        // The next record is found from the tag's length, not from where the field reads stopped,
        // so surplus bytes in a body are passed over.
        m_position = next;
    }
}

// Returns nothing: a failed field read shows in m_status, which ReadHeader checks after the call.
// Fields come straight from the body in file order, so the order of the reads must not change.
void SpatialDataFile::ReadHeaderRecord(int recordType)
{
    std::uint64_t size;
    switch (recordType) {
    case Record_Info: {
        std::uint32_t flags;
        if (!ReadU32(objectCount) || !ReadU32(freeBlockHead) || !ReadU32(flags) || !ReadF64(minX) ||
            !ReadF64(minY) || !ReadF64(maxX) || !ReadF64(maxY))
            return;
        // With no objects the stored bounds describe nothing, so they are marked as not usable.
        extentValid = objectCount != 0;
        hasPoints = (flags & 1) != 0;
        hasLines = (flags & 2) != 0;
        hasPolygons = (flags & 4) != 0;
        m_state = 1;
        return;
    }
    case Record_MajorVersion:
        ReadU16(majorVersion);
        return;
    case Record_MinorVersion:
        ReadU16(minorVersion);
        return;
    case Record_Precision:
        ReadU16(m_precision);
        return;
    case Record_Description: {
        auto text = std::make_unique<std::string>();
        if (ReadString(*text, size))
            m_description = std::move(text);
        return;
    }
    case Record_CoordSys:
        if (ReadString(m_coordSys.keyName, sizeof m_coordSys.keyName, size) &&
            ReadString(m_coordSys.description, sizeof m_coordSys.description, size) &&
            ReadString(m_coordSys.firstShortCode, sizeof m_coordSys.firstShortCode, size) &&
            ReadString(m_coordSys.secondShortCode, sizeof m_coordSys.secondShortCode, size) &&
            ReadString(m_coordSys.unitName, sizeof m_coordSys.unitName, size) &&
            ReadF64s(m_coordSys.parameters, 8))
            m_hasCoordSys = true;
        return;
    case Record_Projection:
        ReadF64s(m_coordSys.projectionParameters, 24);
        return;
    case Record_Datum:
        if (ReadString(m_coordSys.datumKeyName, sizeof m_coordSys.datumKeyName, size) &&
            ReadString(m_coordSys.datumDescription, sizeof m_coordSys.datumDescription, size) &&
            ReadF64s(m_coordSys.datumParameters, 7))
            ReadU16(m_coordSys.datumCode);
        return;
    case Record_Ellipsoid:
        if (ReadString(m_coordSys.ellipsoidKeyName, sizeof m_coordSys.ellipsoidKeyName, size) &&
            ReadString(m_coordSys.ellipsoidDescription, sizeof m_coordSys.ellipsoidDescription, size) &&
            ReadF64(m_coordSys.equatorialRadius))
            ReadF64(m_coordSys.polarRadius);
        return;
    default:
        return;   // any other record is skipped by its length
    }
}

const SdfCoordSysMetadata* SpatialDataFile::GetCoordSysMetadata() const
{
    return m_hasCoordSys ? &m_coordSys : nullptr;
}

// ---------------------------------------------------------------------------
// Walking the records

std::uint32_t SpatialDataFile::BeginReading()
{
    if (m_status != SdfStatus_Ok)
        return m_status;
    if (m_dataStart == 0)
        return SdfStatus_NoDataStart;
    m_position = m_dataStart;
    m_record = Record();
    return m_status;
}

// Reads the tag at the current position and makes it the current record; offset receives the
// position of the tag. The position is left at the body, so a second call without skipping would
// take body bytes for a tag. SearchToNextObject does the skipping.
std::uint32_t SpatialDataFile::GetObjectType(int& type, std::uint64_t& offset)
{
    if (m_status != SdfStatus_Ok)
        return m_status;
    offset = m_position;
    m_record = Record();
    int recordType;
    std::uint64_t bodyLength;
    if (!ReadTag(recordType, bodyLength))
        return m_status;
    m_record.bodyOffset = m_position;
    m_record.bodyLength = bodyLength;
    m_record.valid = true;
    if (recordType == Record_End) {
        m_state = 3;
        m_record.type = SdfObjectType_Other;
        type = m_record.type;
        // Reaching the end is stored like a failure, so further reads stop until EndReading clears
        // it.
        m_status = SdfStatus_EndOfData;
        return m_status;
    }
    if (recordType >= Record_FirstObject && recordType <= Record_LastObject)
        m_record.type = recordType - Record_FirstObject;
    else if (recordType == Record_FreeBlock)
        m_record.type = SdfObjectType_FreeBlock;
    else
        m_record.type = SdfObjectType_Other;
    type = m_record.type;
    return m_status;
}

// Goes to the end of the current record, however much of it has been read. With no current record
// it does nothing, which is why the first SearchToNextObject after BeginReading yields the first
// record.
bool SpatialDataFile::SkipRecord()
{
    if (!m_record.valid)
        return true;
    // A version-1 multi-part record's length is not reliable: its end is
    // found by reading the object through.
    if (majorVersion < 2 &&
        (m_record.type == SdfObjectType_PolyPolyline || m_record.type == SdfObjectType_PolyPolygon)) {
        std::uint32_t parts;
        const std::uint32_t* counts;
        const double* points;
        m_record.stringsRead = false;
        // This overwrites the point and part buffers, and it can fail for an object above the
        // point limit even if the caller wanted to skip it.
        return ReadMultiPart(m_record.type, parts, counts, points);
    }
    const std::uint64_t next = m_record.bodyOffset + padded(m_record.bodyLength);
    if (next > m_fileSize)
        return Fail(SdfStatus_SeekFailed);
    m_position = next;
    return true;
}

std::uint32_t SpatialDataFile::SearchToNextObject(int& type, std::uint64_t& offset)
{
    if (m_status != SdfStatus_Ok)
        return m_status;
    if (!SkipRecord())
        return m_status;
    return GetObjectType(type, offset);
}

// Returns to the start of the data and clears only the end-of-data status; a real failure remains
// and keeps blocking reads.
std::uint32_t SpatialDataFile::EndReading()
{
    m_position = m_dataStart;
    m_record = Record();
    if (m_status == SdfStatus_EndOfData)
        m_status = SdfStatus_Ok;
    return m_status;
}

// ---------------------------------------------------------------------------
// Reading an object

bool SpatialDataFile::ReadStrings()
{
    // In a version-1 multi-part record only the file bounds the object.
    const bool lengthUnreliable = majorVersion < 2 && (m_record.type == SdfObjectType_PolyPolyline ||
                                                       m_record.type == SdfObjectType_PolyPolygon);
    m_limit = lengthUnreliable ? m_fileSize : m_record.bodyOffset + m_record.bodyLength;
    if (m_record.stringsRead) {
        m_position = m_record.bodyOffset + m_record.stringBytes;
        return true;
    }
    m_position = m_record.bodyOffset;
    std::uint64_t total = 0, size = 0;
    if (!ReadString(m_name, sizeof m_name, size))
        return false;
    total += size;
    if (!ReadString(m_key, sizeof m_key, size))
        return false;
    total += size;
    if (majorVersion >= 2) {
        if (!ReadString(m_url, sizeof m_url, size))
            return false;
        total += size;
    } else {
        m_url[0] = '\0';
    }
    // The strings together are filled up to an even length. A 4-character name with empty key and
    // URL takes 5 + 1 + 1 = 7 bytes, so one filler byte is read and stringBytes becomes 8.
    if (total & 1) {
        unsigned char pad;
        if (!Read(&pad, 1))
            return false;
        ++total;
    }
    m_record.stringBytes = total;
    m_record.stringsRead = true;
    return true;
}

// The pointers lead to member buffers that hold the text cut to their size and are overwritten
// when another record's strings are read. Calling this without a current record is a lasting
// failure, not just a refused call.
std::uint32_t SpatialDataFile::GetObjectInfo(const char*& name, const char*& key, const char*& url)
{
    if (m_status != SdfStatus_Ok)
        return m_status;
    if (!m_record.valid) {
        Fail(SdfStatus_WrongObjectType);
        return m_status;
    }
    m_record.stringsRead = false;
    if (ReadStrings()) {
        name = m_name;
        key = m_key;
        url = m_url;
    }
    return m_status;
}

// Common start of the coordinate getters. Asking for another type than the current record's sets a
// lasting SdfStatus_WrongObjectType, so callers must choose the getter by the type they were
// given.
bool SpatialDataFile::BeginCoordinates(int type)
{
    if (m_status != SdfStatus_Ok)
        return false;
    if (!m_record.valid || m_record.type != type)
        return Fail(SdfStatus_WrongObjectType);
    return ReadStrings();
}

// Reads count pairs from the current position into m_points as doubles, in file order. The limit
// and the record's bounds are checked before any buffer grows, so a damaged count cannot cause a
// huge allocation. A count of 0 succeeds.
bool SpatialDataFile::ReadPairs(std::uint64_t count)
{
    if (count > m_pointLimit)
        return Fail(SdfStatus_TooManyPoints);
    const std::uint64_t width = CoordinateWidth();
    const std::uint64_t bytes = count * 2 * width;   // count <= 2,097,152: no overflow
    if (m_position + bytes > m_limit || m_position + bytes > m_fileSize)
        return Fail(SdfStatus_ShortRead);
    if (!GrowPoints(count))
        return Fail(SdfStatus_OutOfMemory);
    if (bytes > m_readBuffer.size()) {
        try {
            // The buffer starts at 256 KiB, enough for 16,384 pairs of 8-byte values. The extra
            // 4,095 bytes spare another resize when the next object is slightly larger.
            m_readBuffer.resize(static_cast<std::size_t>(bytes) + 4095);
        } catch (const std::bad_alloc&) {
            return Fail(SdfStatus_OutOfMemory);
        }
    }
    if (!Read(m_readBuffer.data(), static_cast<std::size_t>(bytes)))
        return false;
    const unsigned char* p = m_readBuffer.data();
    double* out = m_points.data();
    const std::size_t values = static_cast<std::size_t>(count * 2);
    if (width == 8) {
        for (std::size_t i = 0; i < values; ++i, p += 8)
            out[i] = f64FromBits(be64(p));
    } else {
        for (std::size_t i = 0; i < values; ++i, p += 4)
            out[i] = f32FromBits(be32(p));
    }
    return true;
}

// Below version 2 the position stays behind the last pair read. SkipRecord relies on this for
// multi-part records, whose stored length cannot give their end.
void SpatialDataFile::EndObject()
{
    if (majorVersion >= 2)
        m_position = m_record.bodyOffset + m_record.bodyLength;
}

std::uint32_t SpatialDataFile::GetPointCoordinates(const double*& points)
{
    if (BeginCoordinates(SdfObjectType_Point) && ReadPairs(1)) {
        points = m_points.data();
        m_position = m_record.bodyOffset + m_record.bodyLength;
    }
    return m_status;
}

bool SpatialDataFile::ReadCountedPairs(int type, std::uint32_t& count, const double*& points)
{
    if (!BeginCoordinates(type))
        return false;
    std::uint64_t n;
    if (majorVersion >= 2) {
        std::uint16_t stored;
        if (!ReadU16(stored))
            return false;
        n = stored;
    } else {
        // There is no stored count below version 2, so it follows from the space behind the
        // strings: a 40-byte body with 8 bytes of strings and 8-byte values gives 32 / 8 / 2 = 2
        // pairs. The min keeps the subtraction from wrapping below zero; the result is then 0
        // pairs.
        n = (m_record.bodyLength - std::min(m_record.bodyLength, m_record.stringBytes)) /
            CoordinateWidth() / 2;
    }
    if (!ReadPairs(n))
        return false;
    count = static_cast<std::uint32_t>(n);
    points = m_points.data();
    EndObject();
    return true;
}

std::uint32_t SpatialDataFile::GetPointListCoordinates(std::uint32_t& count, const double*& points)
{
    // The result can be ignored because a failure is already in m_status. count and points are
    // then left untouched, so callers must check the status before using them.
    ReadCountedPairs(SdfObjectType_PointList, count, points);
    return m_status;
}

std::uint32_t SpatialDataFile::GetPolylineCoordinates(std::uint32_t& count, const double*& points)
{
    ReadCountedPairs(SdfObjectType_Polyline, count, points);
    return m_status;
}

std::uint32_t SpatialDataFile::GetPolygonCoordinates(std::uint32_t& count, const double*& points)
{
    ReadCountedPairs(SdfObjectType_Polygon, count, points);
    return m_status;
}

// Reads a 16-bit part count, one 32-bit pair count per part, then the pairs of all parts in one
// run. With counts 4, 5 and 6 the run has 15 pairs and the third part starts at pair 9, counting
// from 0.
bool SpatialDataFile::ReadMultiPart(int type, std::uint32_t& parts, const std::uint32_t*& counts,
                                    const double*& points)
{
    if (!BeginCoordinates(type))
        return false;
    std::uint16_t k;
    if (!ReadU16(k))
        return false;
    // The per-part counts must be in the record before the buffer is sized for them.
    if (m_position + 4ull * k > m_limit || m_position + 4ull * k > m_fileSize)
        return Fail(SdfStatus_ShortRead);
    if (!GrowParts(k))
        return Fail(SdfStatus_OutOfMemory);
    // Summed in 64 bits: 65,535 counts of 32 bits cannot overflow it, so ReadPairs compares the
    // true total with the limit.
    std::uint64_t total = 0;
    for (std::uint16_t i = 0; i < k; ++i) {
        if (!ReadU32(m_partCounts[i]))
            return false;
        total += m_partCounts[i];
    }
    if (!ReadPairs(total))
        return false;
    parts = k;
    counts = m_partCounts.data();
    points = m_points.data();
    // Comes last because it moves the position away from the coordinates; the returned buffers are
    // not affected.
    EndObject();
    return true;
}

std::uint32_t SpatialDataFile::GetPolyPolylineCoordinates(std::uint32_t& parts, const std::uint32_t*& counts,
                                                          const double*& points)
{
    ReadMultiPart(SdfObjectType_PolyPolyline, parts, counts, points);
    return m_status;
}

std::uint32_t SpatialDataFile::GetPolyPolygonCoordinates(std::uint32_t& parts, const std::uint32_t*& counts,
                                                         const double*& points)
{
    ReadMultiPart(SdfObjectType_PolyPolygon, parts, counts, points);
    return m_status;
}
