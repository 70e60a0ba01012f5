/*
 * Looks up an EPSG code in PROJ's database and accepts it only as a geographic (2D or 3D) or
 * projected system with at least two axes. The name comes from the system itself, while axis order
 * and unit come from its first axis. The result is filled in after the last check, so a false
 * return leaves the caller's structure untouched.
 */
#include "imbra/codec/EpsgDefinition.h"

#include <proj.h>

#include <cstdlib>
#include <string>

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/GeoTiffKeys.h"
#include "imbra/codec/ProjHandles.h"

using Imbra::ProjObject;

bool lookUpEpsgDefinition(int code, EpsgDefinition& out)
{
    if (code <= 0 || code >= 32767)
        return false;
    // Declared before the PROJ objects so that it is destroyed after them.
    Imbra::SilentProjContext context;
    if (!context)
        return false;
    const std::string text = std::to_string(code);
    ProjObject crs(proj_create_from_database(context.get(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs)
        return false;
    const PJ_TYPE type = proj_get_type(crs.get());
    const bool geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    if (!geographic && type != PJ_TYPE_PROJECTED_CRS)
        return false;
    ProjObject axes(proj_crs_get_coordinate_system(context.get(), crs.get()));
    const char* direction = nullptr;
    const char* unitAuthority = nullptr;
    const char* unitCode = nullptr;
    if (!axes || proj_cs_get_axis_count(context.get(), axes.get()) < 2 ||
        !proj_cs_get_axis_info(context.get(), axes.get(), 0, nullptr, nullptr, &direction, nullptr, nullptr,
                               &unitAuthority, &unitCode))
        return false;
    const std::string first = direction ? direction : "";
    const char* name = proj_get_name(crs.get());
    out.name = name ? name : "";
    out.geographic = geographic;
    out.northingFirst = first == "north" || first == "south";
    // Degree or metre is the default. A projected system replaces metre only when its axis names
    // an EPSG unit that the library knows.
    out.unit = geographic ? Imbra::FormatCodecCorrelation::Degree : Imbra::FormatCodecCorrelation::Metre;
    if (!geographic && unitAuthority && std::string(unitAuthority) == "EPSG" && unitCode) {
        const int unit = unitFromGeoTiffCode(std::atoi(unitCode));
        if (unit != Imbra::FormatCodecCorrelation::UnknownUnit)
            out.unit = unit;
    }
    return true;
}
