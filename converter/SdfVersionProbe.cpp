/*
 * Tells SDF versions apart and reads the extent of a version-3 file. GetSdfVersion judges the
 * leading bytes first, which settles version 3 at once; otherwise it opens the file with
 * SpatialDataFile and looks at the version numbers found there. GetSdfBounds does not depend on
 * that check and goes through an FDO connection.
 */
#include "converter/SdfVersionProbe.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/SpatialDataFile.h"
#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoFgfGeometryFactory.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

std::uint32_t le32(const unsigned char* p)
{
    // Built byte by byte, lowest first, so the host's byte order and alignment do not matter: 62
    // 31 05 00 gives 0x00053162.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Looks at the first 16 bytes only.
int VersionFromHead(const std::string& path)
{
    std::error_code ec;
    // With the error_code argument a failed lookup counts as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    unsigned char head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 16 && le32(head) == 0 && le32(head + 4) == 1 && le32(head + 8) == 0 &&
        le32(head + 12) == 0x00053162)
        return 3;
    // Only a provisional answer: 0 stands unless SpatialDataFile opens the file and finds a
    // version it accepts.
    if (got >= 2 && head[0] == 0x00 && head[1] == 0x2C)
        return 0;
    if (got >= 15 && std::memcmp(head, "SQLite format 3", 15) == 0)
        return 3;
    return -1;
}

}  // namespace

int GetSdfVersion(const FdoString* path)
{
    const std::string file = FdoStringUtility::Utf16ToUtf8(path);
    int result = VersionFromHead(file);
    if (result == 3)
        return result;
    std::uint32_t status;
    SpatialDataFile reader(file.c_str(), SdfOpen_ReadOnly, status);
    if (status == SdfStatus_Ok) {
        // 2.0 and 2.1 count as version 2 and only 1.0 as version 1; another one, such as 2.2,
        // keeps the result from the leading bytes.
        if (reader.majorVersion == 2 && reader.minorVersion <= 1)
            result = 2;
        else if (reader.majorVersion == 1 && reader.minorVersion == 0)
            result = 1;
    }
    return result;
}

int GetSdfBounds(const FdoString* path, double& xMin, double& yMin, double& xMax, double& yMax)
{
    FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
    FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
    connection->SetConnectionString((u"File=" + std::u16string(path ? path : u"")).c_str());
    connection->Open();
    int result = 0;
    {
        // The enclosing block releases the command and the reader before the connection is closed.
        FdoPtr<FdoIGetSpatialContexts> command =
            static_cast<FdoIGetSpatialContexts*>(connection->CreateCommand(FdoCommandType_GetSpatialContexts));
        FdoPtr<FdoISpatialContextReader> reader = command->Execute();
        if (reader->ReadNext()) {
            FdoPtr<FdoByteArray> extent = reader->GetExtent();
            if (extent) {
                FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
                FdoPtr<FdoIGeometry> geometry = factory->CreateGeometryFromFgf(extent);
                if (geometry->GetDerivedType() == FdoGeometryType_Polygon) {
                    FdoPtr<FdoILinearRing> ring = static_cast<FdoIPolygon*>(geometry.get())->GetExteriorRing();
                    // Items 0 and 2 are opposite corners when the ring is a rectangle starting at
                    // its lower left: (0,0), (10,0), (10,5), (0,5) gives 0, 0, 10, 5.
                    FdoPtr<FdoIDirectPosition> low = ring->GetItem(0);
                    FdoPtr<FdoIDirectPosition> high = ring->GetItem(2);
                    xMin = low->GetX();
                    yMin = low->GetY();
                    xMax = high->GetX();
                    yMax = high->GetY();
                    result = 1;
                }
            }
        }
    }
    connection->Close();
    return result;
}
