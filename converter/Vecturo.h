#pragma once
// The converter's entry points for the host: shapefiles and version-1 and
// version-2 SDF files become version-3 SDF files, and the version and extent
// of an SDF file are reported. Failures reach the host as std::runtime_error;
// for FDO failures it carries FDO's message.

#include <optional>
#include <string>

#include "converter/ConversionSettings.h"
#include "platform/fdo/FdoTypes.h"

class Vecturo {
public:
    Vecturo() = default;

    // Converts src (a shapefile, named by any name ending in "shp", or an SDF
    // file) into the new SDF 3 file dst. wkt is the user's coordinate system.
    // useKey and mergeDuplicates apply to SDF sources only.
    static void Convert(const std::string& src, const std::string& dst, const std::optional<std::string>& wkt,
                        bool useKey, bool mergeDuplicates);
    // The same, with what the host asks beyond the arguments.
    static void Convert(const std::string& src, const std::string& dst, const std::optional<std::string>& wkt,
                        bool useKey, bool mergeDuplicates, const ConversionSettings& settings);
    static void Convert(const std::string& src, const std::string& dst, const std::optional<std::string>& wkt,
                        bool useKey);

    // 3, 2, 1, 0 or -1.
    static int GetSdfFileVersion(const std::string& path);
    // 1 with the four values set, or 0 with them untouched.
    static int GetSdfFileBounds(const std::string& path, double& xMin, double& yMin, double& xMax, double& yMax);
};

// Makes both paths absolute and runs the shapefile or the SDF conversion by
// the source's name. Returns 0 when it ran a conversion, -1 when a path was
// refused (it cannot be made absolute or has 260 bytes or more).
int ConvertSdf(const char* src, const char* dst, const FdoString* wkt, bool useKey, bool mergeDuplicates,
               const ConversionSettings& settings = {});
