#pragma once
// Reader of version-1 and version-2 SDF files: big-endian tagged records, a
// header with version, precision, description and coordinate-system records,
// then object records and free blocks up to the end record.
//
// Failures are sticky 32-bit status codes: once the status is not 0 every read
// operation returns it at once, until EndReading clears the end-of-data code.
// Every length and count taken from the file is checked in 64 bits against the
// bytes its record can hold before anything is allocated or read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/SdfCoordSysMetadata.h"

// Status codes of the SDF reader.
enum SdfStatus : std::uint32_t {
    SdfStatus_Ok = 0,
    SdfStatus_OpenFailed = 0x80041000,
    SdfStatus_ShortRead = 0x80041002,
    SdfStatus_UnsupportedVersion = 0x80041004,
    SdfStatus_SeekFailed = 0x80041008,
    SdfStatus_WrongObjectType = 0x80041009,
    SdfStatus_BadHeaderRecord = 0x8004100B,
    SdfStatus_TooManyPoints = 0x8004100D,
    SdfStatus_NotSupported = 0x80041010,
    SdfStatus_OutOfMemory = 0x80041012,
    SdfStatus_NoDataStart = 0x80041013,
    SdfStatus_EndOfData = 0x00041000
};

// Object types as the reader reports records.
enum SdfObjectType {
    SdfObjectType_Other = -1,
    SdfObjectType_Point = 0,
    SdfObjectType_PointList = 1,
    SdfObjectType_Polyline = 2,
    SdfObjectType_PolyPolyline = 3,
    SdfObjectType_Polygon = 4,
    SdfObjectType_PolyPolygon = 5,
    SdfObjectType_FreeBlock = 10
};

// Open modes of a data file.
enum SdfOpenFlags : unsigned {
    SdfOpen_ReadOnly = 1,
    SdfOpen_ReadWrite = 2,
    SdfOpen_CreateNew = 4,
    SdfOpen_CreateOrTruncate = 8,
    SdfOpen_OpenOrCreate = 16
};

// The open file and the buffers that hand out one object at a time.
class DataFile {
public:
    static constexpr int kTextSize = 256;                 // name, key and URL buffers
    static constexpr std::uint32_t kMaxPointLimit = 2097152;
    static constexpr std::uint32_t kMinPointLimit = 8;

    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    virtual ~DataFile();

    // Most points one object may have.
    std::uint32_t PointLimit() const { return m_pointLimit; }
    // Clamps the limit to 8 ... 2,097,152 and returns the value kept.
    std::uint32_t SetPointLimit(std::uint32_t limit);
    // Number of (x, y) pairs the point buffer holds before it must grow.
    std::uint32_t PointCapacity() const { return m_pointCapacity; }
    // Number of per-part counts the part-count buffer holds.
    std::size_t PartCapacity() const { return m_partCounts.size(); }


protected:
    // Opens the file by the flags; status receives 0, SdfStatus_OpenFailed or
    // SdfStatus_OutOfMemory.
    DataFile(const char* path, unsigned flags, std::uint32_t& status);

    // Reads exactly size bytes at offset; false on a short read or an error.
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t size);
    // Reads up to size bytes at offset into destination; got receives how
    // many; false when fewer than size were read.
    bool ReadDirect(std::uint64_t offset, unsigned char* destination, std::size_t size, std::size_t& got) const;
    // Makes room for count pairs in the point buffer, doubling its capacity.
    bool GrowPoints(std::uint64_t count);
    // Makes room for count part counts.
    bool GrowParts(std::size_t count);

    int m_file = -1;
    std::vector<unsigned char> m_window;   // bytes of the file from m_windowOffset on
    std::uint64_t m_windowOffset = 0;
    std::size_t m_windowFill = 0;
    std::uint64_t m_fileSize = 0;
    char m_name[kTextSize] = {};
    char m_key[kTextSize] = {};
    char m_url[kTextSize] = {};
    std::vector<std::uint32_t> m_partCounts;
    std::vector<double> m_points;          // x, y pairs
    std::uint32_t m_pointCapacity = 0;
    std::uint32_t m_pointLimit = kMaxPointLimit;
};

class SpatialDataFile : public DataFile {
public:
    // Opens an SDF file and reads its header. Only read-only opening is
    // supported; other flags give SdfStatus_NotSupported.
    SpatialDataFile(const char* path, unsigned flags, std::uint32_t& status);
    ~SpatialDataFile() override;

    std::uint16_t Precision() const { return m_precision; }
    std::uint32_t Status() const { return m_status; }
    int State() const { return m_state; }
    // The description text of the header, or null.
    const char* Description() const { return m_description ? m_description->c_str() : nullptr; }

    // Positions at the first data record.
    std::uint32_t BeginReading();
    // Reads the next record header; offset receives the file offset of its tag.
    std::uint32_t GetObjectType(int& type, std::uint64_t& offset);
    // Skips the rest of the current record, then reads the next record header.
    std::uint32_t SearchToNextObject(int& type, std::uint64_t& offset);
    // Rewinds to the data start and clears the end-of-data status.
    std::uint32_t EndReading();

    // The current object's strings; they stay valid until the next read.
    std::uint32_t GetObjectInfo(const char*& name, const char*& key, const char*& url);
    // Coordinates of the current object as (x, y) double pairs.
    std::uint32_t GetPointCoordinates(const double*& points);
    std::uint32_t GetPointListCoordinates(std::uint32_t& count, const double*& points);
    std::uint32_t GetPolylineCoordinates(std::uint32_t& count, const double*& points);
    std::uint32_t GetPolygonCoordinates(std::uint32_t& count, const double*& points);
    std::uint32_t GetPolyPolylineCoordinates(std::uint32_t& parts, const std::uint32_t*& counts,
                                             const double*& points);
    std::uint32_t GetPolyPolygonCoordinates(std::uint32_t& parts, const std::uint32_t*& counts,
                                            const double*& points);

    // The file's coordinate system when its header has one, else null.
    const SdfCoordSysMetadata* GetCoordSysMetadata() const;

    // Values of the header, readable by the owner.
    std::uint16_t majorVersion = 2;
    std::uint16_t minorVersion = 0;
    std::uint32_t objectCount = 0;
    std::uint32_t freeBlockHead = 0;
    bool hasPoints = false;
    bool hasLines = false;
    bool hasPolygons = false;
    bool extentValid = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

private:
    struct Record {
        int type = SdfObjectType_Other;
        std::uint64_t bodyOffset = 0;
        std::uint64_t bodyLength = 0;
        std::uint64_t stringBytes = 0;
        bool stringsRead = false;
        bool valid = false;
    };

    void ReadHeader();
    void ReadHeaderRecord(int recordType);
    // Reads a tag and its long length at the current position.
    bool ReadTag(int& recordType, std::uint64_t& bodyLength);

    // Bounded reads at the current position: they fail with SdfStatus_ShortRead
    // when the bytes lie beyond the current limit or the file.
    bool Read(void* destination, std::size_t size);
    bool ReadU16(std::uint16_t& value);
    bool ReadU32(std::uint32_t& value);
    bool ReadF64(double& value);
    bool ReadF64s(double* values, int count);
    // Reads a counted string, keeping at most capacity - 1 bytes; size
    // receives its encoded size.
    bool ReadString(char* destination, std::size_t capacity, std::uint64_t& size);
    bool ReadString(std::string& destination, std::uint64_t& size);

    bool Fail(std::uint32_t status);
    bool ReadStrings();
    bool BeginCoordinates(int type);
    std::uint64_t CoordinateWidth() const { return m_precision == 64 ? 8 : 4; }
    bool ReadPairs(std::uint64_t count);
    bool ReadCountedPairs(int type, std::uint32_t& count, const double*& points);
    bool ReadMultiPart(int type, std::uint32_t& parts, const std::uint32_t*& counts,
                       const double*& points);
    void EndObject();
    bool SkipRecord();

    std::uint16_t m_precision = 32;
    std::unique_ptr<std::string> m_description;
    bool m_hasCoordSys = false;
    SdfCoordSysMetadata m_coordSys;
    int m_state = 0;
    std::uint32_t m_status = SdfStatus_Ok;
    Record m_record;
    std::uint64_t m_dataStart = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_limit = 0;       // reads must end at or before this offset
    std::vector<unsigned char> m_readBuffer;
};
