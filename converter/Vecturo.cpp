/*
 * Carries conversion, version and bounds requests from the host's UTF-8 strings to functions that
 * take C strings or UTF-16. The Convert overloads feed one another until the fullest one calls
 * ConvertSdf, which makes both paths absolute and picks a conversion by the source's ending. FDO
 * exceptions caught on the conversion and bounds routes are rethrown as std::runtime_error.
 */
#include "converter/Vecturo.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <strings.h>
#include <system_error>

#include "converter/SdfConversion.h"
#include "converter/SdfVersionProbe.h"
#include "converter/ShapefileConversion.h"
#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

// The terminator counts, so the longest path that fits has 259 bytes.
constexpr std::size_t kPathBufferSize = 260;

// The absolute form of path in a buffer of kPathBufferSize bytes with its
// terminator; false when that fails or does not fit.
bool AbsolutePath(const char* path, char (&buffer)[kPathBufferSize])
{
    if (!path || !*path)
        return false;
    std::error_code ec;
    // A relative path is resolved against the current directory, and "a/../b" folds to "b" by text
    // alone, without following symbolic links.
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec || absolute.empty() || absolute.size() + 1 > kPathBufferSize)
        return false;
    std::memcpy(buffer, absolute.c_str(), absolute.size() + 1);
    return true;
}

std::runtime_error HostError(FdoException* failure)
{
    // The guard releases the exception on return, after its message has been copied into the
    // runtime_error. failure must not be null.
    FdoPtr<FdoException> guard(failure);
    return std::runtime_error(FdoStringUtility::Utf16ToUtf8(failure->GetExceptionMessage()));
}

}  // namespace

int ConvertSdf(const char* src, const char* dst, const FdoString* wkt, bool useKey, bool mergeDuplicates,
               const ConversionSettings& settings)
{
    char source[kPathBufferSize];
    char destination[kPathBufferSize];
    if (!AbsolutePath(src, source) || !AbsolutePath(dst, destination))
        return -1;
    const std::size_t length = std::strlen(source);
    // The length test keeps the pointer inside the buffer. Case is ignored and no dot is required,
    // so "roads.SHP" and "roadsshp" both count as shapefiles.
    if (length >= 3 && strcasecmp(source + length - 3, "shp") == 0)
        ConvertShpToSdf(source, destination, wkt, settings);
    else
        ConvertSdfToSdf(source, destination, wkt, useKey, mergeDuplicates, settings);
    return 0;
}

void Vecturo::Convert(const std::string& src, const std::string& dst, const std::optional<std::string>& wkt,
                      bool useKey, bool mergeDuplicates)
{
    Convert(src, dst, wkt, useKey, mergeDuplicates, ConversionSettings());
}

void Vecturo::Convert(const std::string& src, const std::string& dst, const std::optional<std::string>& wkt,
                      bool useKey, bool mergeDuplicates, const ConversionSettings& settings)
{
    // This string must outlive the ConvertSdf call, which gets a pointer into it. An absent wkt is
    // passed as null, a present but empty one as a pointer to an empty string.
    const std::u16string wideWkt = wkt ? FdoStringUtility::Utf8ToUtf16(*wkt) : std::u16string();
    int result;
    try {
        result = ConvertSdf(src.c_str(), dst.c_str(), wkt ? wideWkt.c_str() : nullptr, useKey, mergeDuplicates,
                            settings);
    } catch (FdoException* failure) {
        throw HostError(failure);
    }
    if (result < 0)
        throw std::runtime_error("");
}

void Vecturo::Convert(const std::string& src, const std::string& dst, const std::optional<std::string>& wkt,
                      bool useKey)
{
    Convert(src, dst, wkt, useKey, false);
}

int Vecturo::GetSdfFileVersion(const std::string& path)
{
    return GetSdfVersion(FdoStringUtility::Utf8ToUtf16(path).c_str());
}

int Vecturo::GetSdfFileBounds(const std::string& path, double& xMin, double& yMin, double& xMax, double& yMax)
{
    // Results land here first, so the caller's four variables change only when the result is 1.
    double values[4];
    int result;
    try {
        result = GetSdfBounds(FdoStringUtility::Utf8ToUtf16(path).c_str(), values[0], values[1], values[2], values[3]);
    } catch (FdoException* failure) {
        throw HostError(failure);
    }
    if (result == 1) {
        xMin = values[0];
        yMin = values[1];
        xMax = values[2];
        yMax = values[3];
    }
    return result;
}
