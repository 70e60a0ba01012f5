/*
 * Describes a coordinate system given as WKT by GeoTIFF keys, with PROJ doing the parsing and the
 * EPSG look-ups. geoTiffCrsKeysOfWkt first looks for one EPSG code for the whole system; only
 * without one do addProjectionKeys and addGeographicKeys append the parts to a shared
 * GeoTiffCrsKeys, by code where EPSG has one and otherwise marked user-defined. A system it cannot
 * describe yields a freshly constructed GeoTiffCrsKeys. verticalGeoKeyOf stands apart and only
 * tells which key a vertical EPSG code belongs in.
 */
#include "codecs/tiff/GeoTiffCrsKeys.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include <geotiff/geovalues.h>
#include <proj.h>

#include "imbra/codec/ProjHandles.h"

namespace {

using Imbra::ProjList;
using Object = Imbra::ProjObject;
using SilentContext = Imbra::SilentProjContext;

// PROJ's angular factors lead to radians, while the keys written here are in degrees.
constexpr double kDegreesPerRadian = 180.0 / M_PI;
// proj_identify's confidence of an entry equivalent to the system.
constexpr int kEquivalent = 70;

int epsgCodeOfId(const PJ* object)
{
    const char* authority = proj_get_id_auth_name(object, 0);
    const char* code = proj_get_id_code(object, 0);
    if (!authority || !code || std::strcmp(authority, "EPSG") != 0)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(code, &end, 10);
    // The whole string must be a number, and the bound keeps out 32767, which is KvUserDefined:
    // "4326" gives 4326, "32767" gives 0, so callers can read 0 as no code.
    return end && *end == '\0' && value > 0 && value < 32767 ? static_cast<int>(value) : 0;
}

// The EPSG code of a datum, ellipsoid or prime meridian: its own, or that
// of the EPSG entry of its exact name and one of the kinds; 0 when none.
int epsgCodeByName(PJ_CONTEXT* context, const PJ* object, std::initializer_list<PJ_TYPE> kinds)
{
    if (const int own = epsgCodeOfId(object))
        return own;
    const char* name = proj_get_name(object);
    if (!name || !*name)
        return 0;
    const std::vector<PJ_TYPE> types(kinds);
    // The match is exact and limited to one result. The kinds matter because names repeat: "WGS
    // 84" names both an ellipsoid and a geographic system.
    ProjList found(
        proj_create_from_name(context, "EPSG", name, types.data(), types.size(), 0, 1, nullptr));
    if (!found || proj_list_get_count(found.get()) < 1)
        return 0;
    const Object entry(proj_list_get(context, found.get(), 0));
    return entry ? epsgCodeOfId(entry.get()) : 0;
}

// The object's EPSG code, its own or that of the current EPSG entry
// equivalent to it; 0 when there is none.
int epsgCodeOf(PJ_CONTEXT* context, const PJ* crs)
{
    if (const int own = epsgCodeOfId(crs))
        return own;
    int* confidence = nullptr;
    ProjList candidates(proj_identify(context, crs, "EPSG", nullptr, &confidence));
    const int count = candidates ? proj_list_get_count(candidates.get()) : 0;
    int code = 0;
    // The loop ends at the first candidate that is close enough, not deprecated and has a usable
    // code; a failed identification leaves count 0, so confidence is not read.
    for (int i = 0; i < count && code == 0; ++i) {
        const Object candidate(proj_list_get(context, candidates.get(), i));
        if (candidate && confidence[i] >= kEquivalent && !proj_is_deprecated(candidate.get()))
            code = epsgCodeOfId(candidate.get());
    }
    // The confidence array is a separate allocation that the ProjList does not free.
    proj_int_list_destroy(confidence);
    return code;
}

// The keys of a geographic system: its EPSG code, or its datum, ellipsoid
// and prime meridian, each by its EPSG code or by its values; with the
// angular unit of its parameters where asked (a projection's base system).
void addGeographicKeys(PJ_CONTEXT* context, const PJ* geographic, bool angularUnit, GeoTiffCrsKeys& keys)
{
    const int code = epsgCodeOf(context, geographic);
    keys.shortKeys.emplace_back(GeographicTypeGeoKey, code ? code : KvUserDefined);
    // The unit goes in before the return below, because a projection's angles need it even when
    // the base system has a code.
    if (angularUnit)
        keys.shortKeys.emplace_back(GeogAngularUnitsGeoKey, Angular_Degree);
    // A code stands for datum, ellipsoid and meridian, so none of them is spelled out.
    if (code)
        return;
    if (const char* name = proj_get_name(geographic))
        keys.textKeys.emplace_back(GeogCitationGeoKey, name);
    // The forced form also answers for a system based on a datum ensemble, which is why both kinds
    // are searched.
    const Object datum(proj_crs_get_datum_forced(context, geographic));
    const int datumCode =
        datum ? epsgCodeByName(context, datum.get(), {PJ_TYPE_GEODETIC_REFERENCE_FRAME, PJ_TYPE_DATUM_ENSEMBLE}) : 0;
    keys.shortKeys.emplace_back(GeogGeodeticDatumGeoKey, datumCode ? datumCode : KvUserDefined);

    const Object ellipsoid(proj_get_ellipsoid(context, geographic));
    const int ellipsoidCode = ellipsoid ? epsgCodeByName(context, ellipsoid.get(), {PJ_TYPE_ELLIPSOID}) : 0;
    keys.shortKeys.emplace_back(GeogEllipsoidGeoKey, ellipsoidCode ? ellipsoidCode : KvUserDefined);
    double semiMajor = 0, semiMinor = 0, inverseFlattening = 0;
    int computed = 0;
    // Axis values are needed only where no code stands for the ellipsoid. PROJ gives them in
    // metres, hence the metre as linear unit.
    if (!ellipsoidCode && ellipsoid &&
        proj_ellipsoid_get_parameters(context, ellipsoid.get(), &semiMajor, &semiMinor, &computed,
                                      &inverseFlattening)) {
        keys.shortKeys.emplace_back(GeogLinearUnitsGeoKey, Linear_Meter);
        keys.doubleKeys.emplace_back(GeogSemiMajorAxisGeoKey, semiMajor);
        // A sphere has no flattening: its minor axis says so.
        if (inverseFlattening > 0)
            keys.doubleKeys.emplace_back(GeogInvFlatteningGeoKey, inverseFlattening);
        else
            keys.doubleKeys.emplace_back(GeogSemiMinorAxisGeoKey, semiMinor);
    }

    const Object meridian(proj_get_prime_meridian(context, geographic));
    const int meridianCode = meridian ? epsgCodeByName(context, meridian.get(), {PJ_TYPE_PRIME_MERIDIAN}) : 0;
    keys.shortKeys.emplace_back(GeogPrimeMeridianGeoKey, meridianCode ? meridianCode : KvUserDefined);
    double longitude = 0, factor = 0;
    // The factor turns the longitude into radians and the constant turns that into degrees: Paris,
    // 2.5969213 grads, comes to about 0.0408 radians and then 2.3372 degrees.
    if (!meridianCode && meridian &&
        proj_prime_meridian_get_parameters(context, meridian.get(), &longitude, &factor, nullptr))
        keys.doubleKeys.emplace_back(GeogPrimeMeridianLongGeoKey, longitude * factor * kDegreesPerRadian);
}

// A projection method's coordinate transformation code and the keys of its
// parameters, by EPSG code.
struct Parameter {
    int epsg;
    geokey_t key;
};
// One EPSG parameter maps to different keys from method to method, so each method has its own
// list: 8802 is the natural origin longitude for 9807, the straight vertical pole longitude for
// 9810 and the centre longitude for 9820.
struct Method {
    int epsg;
    int transformation;
    std::vector<Parameter> parameters;
};

const std::vector<Method>& methods()
{
    const std::vector<Parameter> naturalOrigin = {{8801, ProjNatOriginLatGeoKey},
                                                  {8802, ProjNatOriginLongGeoKey},
                                                  {8805, ProjScaleAtNatOriginGeoKey},
                                                  {8806, ProjFalseEastingGeoKey},
                                                  {8807, ProjFalseNorthingGeoKey}};
    // Built on the first call and kept for the program's life, so addProjectionKeys can hold a
    // pointer into it.
    static const std::vector<Method> table = {
        {9807, CT_TransverseMercator, naturalOrigin},
        {9804, CT_Mercator, naturalOrigin},
        {9801, CT_LambertConfConic_1SP, naturalOrigin},
        {9802, CT_LambertConfConic_2SP,
         {{8821, ProjFalseOriginLatGeoKey},
          {8822, ProjFalseOriginLongGeoKey},
          {8823, ProjStdParallel1GeoKey},
          {8824, ProjStdParallel2GeoKey},
          {8826, ProjFalseOriginEastingGeoKey},
          {8827, ProjFalseOriginNorthingGeoKey}}},
        {9822, CT_AlbersEqualArea,
         {{8821, ProjNatOriginLatGeoKey},
          {8822, ProjNatOriginLongGeoKey},
          {8823, ProjStdParallel1GeoKey},
          {8824, ProjStdParallel2GeoKey},
          {8826, ProjFalseEastingGeoKey},
          {8827, ProjFalseNorthingGeoKey}}},
        {9810, CT_PolarStereographic,
         {{8801, ProjNatOriginLatGeoKey},
          {8802, ProjStraightVertPoleLongGeoKey},
          {8805, ProjScaleAtNatOriginGeoKey},
          {8806, ProjFalseEastingGeoKey},
          {8807, ProjFalseNorthingGeoKey}}},
        {9820, CT_LambertAzimEqualArea,
         {{8801, ProjCenterLatGeoKey},
          {8802, ProjCenterLongGeoKey},
          {8806, ProjFalseEastingGeoKey},
          {8807, ProjFalseNorthingGeoKey}}},
    };
    return table;
}

// The metres of one unit along the projected system's first axis.
double linearUnitOf(PJ_CONTEXT* context, const PJ* projected)
{
    // The first axis speaks for the whole system. The fallback of 1, also taken for a factor that
    // is not positive, means the caller can divide by the result.
    const Object system(proj_crs_get_coordinate_system(context, projected));
    double factor = 0;
    if (!system || !proj_cs_get_axis_info(context, system.get(), 0, nullptr, nullptr, nullptr, &factor, nullptr,
                                          nullptr, nullptr) ||
        !(factor > 0))
        return 1;
    return factor;
}

// The projection's keys; false for a method GeoTIFF keys do not describe
// here, or a parameter of it that cannot be read.
bool addProjectionKeys(PJ_CONTEXT* context, const PJ* projected, GeoTiffCrsKeys& keys)
{
    const Object conversion(proj_crs_get_coordoperation(context, projected));
    const char* authority = nullptr;
    const char* code = nullptr;
    // The table is keyed by EPSG numbers, so a method under another authority cannot be compared
    // with it.
    if (!conversion || !proj_coordoperation_get_method_info(context, conversion.get(), nullptr, &authority, &code) ||
        !authority || !code || std::strcmp(authority, "EPSG") != 0)
        return false;
    const int methodCode = std::atoi(code);
    const Method* method = nullptr;
    for (const Method& m : methods())
        if (m.epsg == methodCode)
            method = &m;
    // Nothing has been appended yet at this point, while a failure in the loop below leaves keys
    // behind that the caller must discard.
    if (!method)
        return false;
    keys.shortKeys.emplace_back(ProjectionGeoKey, KvUserDefined);
    keys.shortKeys.emplace_back(ProjCoordTransGeoKey, method->transformation);
    const double linearUnit = linearUnitOf(context, projected);
    const int count = proj_coordoperation_get_param_count(context, conversion.get());
    for (int i = 0; i < count; ++i) {
        const char* parameterAuthority = nullptr;
        const char* parameterCode = nullptr;
        const char* category = nullptr;
        double value = 0, factor = 0;
        if (!proj_coordoperation_get_param(context, conversion.get(), i, nullptr, &parameterAuthority, &parameterCode,
                                           &value, nullptr, &factor, nullptr, nullptr, nullptr, &category) ||
            !parameterCode || !category)
            return false;
        const int parameter = std::atoi(parameterCode);
        for (const Parameter& p : method->parameters) {
            if (p.epsg != parameter)
                continue;
            // Angles in degrees, lengths in the system's own unit.
            double converted = value * factor;
            // 15 degrees becomes 0.2618 radians and then 15 again. A false easting of 500000
            // metres in a system measured in feet of 0.3048 metres becomes 1640419.95. Scale
            // factors belong to neither category and stay value times factor.
            if (std::strcmp(category, "angular") == 0)
                converted *= kDegreesPerRadian;
            else if (std::strcmp(category, "linear") == 0)
                converted /= linearUnit;
            keys.doubleKeys.emplace_back(p.key, converted);
        }
    }
    return true;
}

} // namespace

bool isWktText(const std::string& text)
{
    // Looks for a keyword directly followed by a bracket: "PROJCS[" passes, also after leading
    // blanks, "EPSG:4326" stops at the colon and "+proj=utm" has no keyword at its start. The
    // casts are needed because the character tests are undefined for negative values other than
    // EOF.
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
        ++at;
    return at > start && at < text.size() && (text[at] == '[' || text[at] == '(');
}

geokey_t verticalGeoKeyOf(int epsg)
{
    SilentContext context;
    if (!context.get() || epsg <= 0)
        return static_cast<geokey_t>(0);
    const std::string code = std::to_string(epsg);
    // EPSG numbers systems and datums separately, so a number that names some other kind of system
    // is still tried as a datum below. 5773, the EGM96 height system, gives VerticalCSTypeGeoKey.
    const Object crs(proj_create_from_database(context.get(), "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_VERTICAL_CRS)
        return VerticalCSTypeGeoKey;
    const Object datum(
        proj_create_from_database(context.get(), "EPSG", code.c_str(), PJ_CATEGORY_DATUM, 0, nullptr));
    if (datum && proj_get_type(datum.get()) == PJ_TYPE_VERTICAL_REFERENCE_FRAME)
        return VerticalDatumGeoKey;
    return static_cast<geokey_t>(0);
}

GeoTiffCrsKeys geoTiffCrsKeysOfWkt(const std::string& wkt)
{
    GeoTiffCrsKeys keys;
    SilentContext context;
    if (!context.get() || !isWktText(wkt))
        return keys;
    Object crs(proj_create_from_wkt(context.get(), wkt.c_str(), nullptr, nullptr, nullptr));
    // A system bound to WGS 84 by datum shift parameters is the system it binds.
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS)
        crs.reset(proj_get_source_crs(context.get(), crs.get()));
    if (!crs)
        return keys;
    const PJ_TYPE type = proj_get_type(crs.get());
    const bool projected = type == PJ_TYPE_PROJECTED_CRS;
    // Compound, geocentric, vertical and three-dimensional geographic systems end here without
    // keys.
    if (!projected && type != PJ_TYPE_GEOGRAPHIC_2D_CRS)
        return keys;
    keys.epsg = epsgCodeOf(context.get(), crs.get());
    if (keys.epsg) {
        keys.modelType = projected ? ModelTypeProjected : ModelTypeGeographic;
        return keys;
    }
    if (!projected) {
        // The writer gives a geographic system the correlation's angular unit.
        addGeographicKeys(context.get(), crs.get(), false, keys);
        keys.modelType = ModelTypeGeographic;
        return keys;
    }
    const Object geographic(proj_crs_get_geodetic_crs(context.get(), crs.get()));
    // Some keys may have been appended before the failure, so the whole set is replaced and the
    // caller gets no half description.
    if (!geographic || !addProjectionKeys(context.get(), crs.get(), keys)) {
        keys = GeoTiffCrsKeys();
        return keys;
    }
    keys.shortKeys.emplace_back(ProjectedCSTypeGeoKey, KvUserDefined);
    if (const char* name = proj_get_name(crs.get()))
        keys.textKeys.emplace_back(PCSCitationGeoKey, name);
    // The projection's angles were written in degrees, so the base system must state that unit.
    addGeographicKeys(context.get(), geographic.get(), true, keys);
    keys.modelType = ModelTypeProjected;
    return keys;
}
