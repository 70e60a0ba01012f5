/*
 * Translates between key names and EPSG codes with arithmetic on one table of datum families.
 * Geographic and UTM names need only the table. State-plane names go through PROJ, which combines
 * the zone's projection with the datum's geographic system and identifies the result. The way back
 * tries the table first, then reads the projection of the database system, and accepts a
 * state-plane name only after EpsgCodeOfKeyName has turned it into the same code again.
 */
#include "platform/coordsys/CoordinateSystemKeyNames.h"

#include <proj.h>
#include <proj_experimental.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/coordsys/ProjContext.h"

namespace {

struct Datum {
    const char* suffix; // of the key name's family: LL84, UTM84-, SP83-
    int geographicCode; // EPSG code of the geographic system
    int utmNorthBase;   // EPSG code of zone z north is base + z; 0 without UTM
    int utmSouthBase;   // 0 when the family has no southern zones
    int utmZones;
    int statePlaneOffset;       // map projection code = 10000 + zone code + offset; -1 without
    const char* statePlaneUnit; // null for metres
    double statePlaneUnitMetres;
};

// UTM84-32N gives 32600 + 32 = 32632, and SP83-0402 uses map projection 10000 + 402 + 30 = 10432.
// The suffixes differ and the UTM code ranges do not overlap, so the order of the rows does not
// affect a result; a new row must keep both true.
constexpr Datum kDatums[] = {
    {"84", 4326, 32600, 32700, 60, -1, nullptr, 0},
    {"72", 4322, 32200, 32300, 60, -1, nullptr, 0},
    {"83", 4269, 26900, 0, 23, 30, nullptr, 0},
    {"27", 4267, 26700, 0, 22, 0, "US survey foot", 0.304800609601219},
};

// Besides this range, the last two digits of a zone must be below 30. With offsets of 0 and 30
// that keeps the families apart: 10432 can be NAD83 zone 402, but not NAD27 zone 432.
constexpr int kFirstStatePlaneZone = 101;
constexpr int kLastStatePlaneZone = 5999;
constexpr int kStatePlaneProjectionBase = 10000;

// Drops white space anywhere in the text, not only at its ends, so "ll 84" becomes "LL84". The
// casts matter because the character functions are undefined for negative char values.
std::string Upper(const std::string& text)
{
    std::string upper;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A whole number of up to four digits at text[from], with the position
// after it; none when there is none.
std::optional<int> Digits(const std::string& text, std::size_t& from)
{
    int value = 0;
    std::size_t end = from;
    // Stopping after four digits keeps the value at 9999 or less, so it cannot overflow. A fifth
    // digit stays in the text and makes the callers' checks of the remainder fail.
    while (end < text.size() && end - from < 4 && std::isdigit(static_cast<unsigned char>(text[end])))
        value = value * 10 + (text[end++] - '0');
    if (end == from)
        return std::nullopt;
    from = end;
    return value;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Digits moves the local copy of the position past the zone, so what follows must be exactly the
// hemisphere. A missing letter means north only in a family without southern zones: UTM83-10 gives
// 26910, while UTM84-32 gives none.
std::optional<int> UtmCode(const Datum& datum, const std::string& key, std::size_t at)
{
    std::optional<int> zone = Digits(key, at);
    if (!zone || *zone < 1 || *zone > datum.utmZones)
        return std::nullopt;
    const std::string hemisphere = key.substr(at);
    if (hemisphere == "N" || (hemisphere.empty() && !datum.utmSouthBase))
        return datum.utmNorthBase + *zone;
    if (hemisphere == "S" && datum.utmSouthBase)
        return datum.utmSouthBase + *zone;
    return std::nullopt;
}

// The projected system of PROJ's database that puts the zone's map
// projection on the datum's geographic system, in the zone's unit.
std::optional<int> StatePlaneCode(const ProjContext& proj, const Datum& datum, int zone)
{
    PJ_CONTEXT* ctx = proj.get();
    const std::string projectionCode = std::to_string(kStatePlaneProjectionBase + zone + datum.statePlaneOffset);
    ProjObject projection(
        proj_create_from_database(ctx, "EPSG", projectionCode.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr));
    ProjObject base = proj.CrsFromDatabase("EPSG", std::to_string(datum.geographicCode));
    // The category also covers operations other than map projections, so the type is checked
    // before the object is used as one.
    if (!projection || proj_get_type(projection.get()) != PJ_TYPE_CONVERSION || !base)
        return std::nullopt;
    // A null unit name makes PROJ use metres.
    ProjObject axes(proj_create_cartesian_2D_cs(ctx, PJ_CART2D_EASTING_NORTHING, datum.statePlaneUnit,
                                                datum.statePlaneUnit ? datum.statePlaneUnitMetres : 0));
    if (!axes)
        return std::nullopt;
    // The system gets neither a name nor an identifier, so EpsgCodeOf has to find its EPSG entry
    // by definition. The result is none when that search is ambiguous.
    ProjObject system(proj_create_projected_crs(ctx, "", base.get(), projection.get(), axes.get()));
    return system ? proj.EpsgCodeOf(system.get()) : std::nullopt;
}

} // namespace

std::optional<int> EpsgCodeOfKeyName(const ProjContext& proj, const std::string& keyName)
{
    const std::string key = Upper(keyName);
    for (const Datum& datum : kDatums) {
        const std::string suffix = datum.suffix;
        if (key == "LL" + suffix)
            return datum.geographicCode;
        // A matching family prefix settles the outcome: a bad zone returns none without trying the
        // other rows. The 4 counts "UTM" and the dash, so the zone of "UTM84-32N" starts at index
        // 6.
        if (StartsWith(key, "UTM" + suffix + "-"))
            return UtmCode(datum, key, suffix.size() + 4);
        if (StartsWith(key, "SP" + suffix + "-") && datum.statePlaneOffset >= 0) {
            std::size_t at = suffix.size() + 3;
            std::optional<int> zone = Digits(key, at);
            // Comparing the position with the key's length rejects trailing text, such as a letter
            // or a fifth digit.
            if (!zone || at != key.size() || *zone < kFirstStatePlaneZone || *zone > kLastStatePlaneZone ||
                *zone % 100 >= 30)
                return std::nullopt;
            return StatePlaneCode(proj, datum, *zone);
        }
    }
    return std::nullopt;
}

std::string KeyNameOfEpsgCode(const ProjContext& proj, int epsgCode)
{
    for (const Datum& datum : kDatums) {
        if (epsgCode == datum.geographicCode)
            return std::string("LL") + datum.suffix;
        const int north = epsgCode - datum.utmNorthBase;
        if (north >= 1 && north <= datum.utmZones)
            return "UTM" + std::string(datum.suffix) + "-" + std::to_string(north) + (datum.utmSouthBase ? "N" : "");
        const int south = epsgCode - datum.utmSouthBase;
        // Without southern zones the base is 0 and the difference is the EPSG code itself, so the
        // first test keeps small codes from passing as zones.
        if (datum.utmSouthBase && south >= 1 && south <= datum.utmZones)
            return "UTM" + std::string(datum.suffix) + "-" + std::to_string(south) + "S";
    }
    // A state-plane system is named by the zone of its map projection, when
    // that zone's key name leads back to the same system.
    ProjObject system = proj.CrsFromDatabase("EPSG", std::to_string(epsgCode));
    if (!system || proj_get_type(system.get()) != PJ_TYPE_PROJECTED_CRS)
        return std::string();
    ProjObject projection(proj_crs_get_coordoperation(proj.get(), system.get()));
    // Both strings belong to the projection object, which has to outlive their use.
    const char* authority = projection ? proj_get_id_auth_name(projection.get(), 0) : nullptr;
    const char* code = projection ? proj_get_id_code(projection.get(), 0) : nullptr;
    if (!authority || !code || std::string(authority) != "EPSG")
        return std::string();
    const int zoneAndOffset = std::atoi(code) - kStatePlaneProjectionBase;
    for (const Datum& datum : kDatums) {
        // For projection 10432 the remainder is 432: the NAD83 row gives zone 402, while the NAD27
        // row gives 432 and is skipped because 32 is not below 30.
        const int zone = zoneAndOffset - datum.statePlaneOffset;
        if (datum.statePlaneOffset < 0 || zone < kFirstStatePlaneZone || zone > kLastStatePlaneZone || zone % 100 >= 30)
            continue;
        char key[16];
        std::snprintf(key, sizeof key, "SP%s-%04d", datum.suffix, zone);
        // Systems can share a projection and differ in base system or unit, so the name is
        // returned only if it leads back to this very code.
        if (EpsgCodeOfKeyName(proj, key) == epsgCode)
            return key;
    }
    return std::string();
}
