/*
 * Reduces an optional coordinate system to one line of text, trying the most certain source first.
 * A positive EPSG code is looked up in PROJ's database; otherwise text that looks like WKT is
 * parsed and identified, and what stays unidentified is printed as it came.
 */
#include "tools/lumora/CoordinateSystemText.h"

#include <proj.h>


#include "imbra/codec/ProjHandles.h"
#include "tools/common/MessageLine.h"

namespace {

using Object = Imbra::ProjObject;

std::string named(const PJ* object, const std::string& authority, const std::string& code)
{
    // The name belongs to the PROJ object and may be null, so it is copied at once. Code 4326
    // gives "WGS 84 (EPSG:4326)".
    const char* name = proj_get_name(object);
    return std::string(name ? name : "") + " (" + authority + ":" + code + ")";
}

// The name and code of the WKT's system: its own identifier, else the one
// EPSG system PROJ finds equivalent; empty when it has neither.
std::string identifiedWkt(PJ_CONTEXT* context, const std::string& wkt)
{
    // STRICT=NO lets PROJ accept WKT that strays from the exact grammar.
    const char* const options[] = {"STRICT=NO", nullptr};
    Object system(proj_create_from_wkt(context, wkt.c_str(), options, nullptr, nullptr));
    if (!system)
        return std::string();
    const char* authority = proj_get_id_auth_name(system.get(), 0);
    const char* code = proj_get_id_code(system.get(), 0);
    if (authority && code)
        return named(system.get(), authority, code);
    // The caller owns both the list and the confidence array, so both are destroyed below whether
    // or not a match was found.
    int* confidence = nullptr;
    PJ_OBJ_LIST* candidates = proj_identify(context, system.get(), "EPSG", nullptr, &confidence);
    std::string text;
    // PROJ lists the best match first. Only a confidence of 100 counts: at 70 the text stays empty
    // and the caller prints the WKT.
    if (candidates && proj_list_get_count(candidates) >= 1 && confidence && confidence[0] == 100) {
        Object best(proj_list_get(context, candidates, 0));
        const char* bestCode = best ? proj_get_id_code(best.get(), 0) : nullptr;
        if (bestCode)
            text = named(system.get(), "EPSG", bestCode);
    }
    proj_int_list_destroy(confidence);
    proj_list_destroy(candidates);
    return text;
}

} // namespace

std::string coordinateSystemText(const std::optional<Lumora::CoordinateSystemInfo>& system)
{
    if (!system)
        return "none";
    const Imbra::SilentProjContext context;
    if (system->epsg > 0) {
        const std::string code = std::to_string(system->epsg);
        Object known(
            context ? proj_create_from_database(context.get(), "EPSG", code.c_str(), PJ_CATEGORY_CRS, false, nullptr)
                    : nullptr);
        if (known)
            return named(known.get(), "EPSG", code);
        return HostTools::oneLine(system->text) + " (EPSG:" + code + ")";
    }
    const std::string text = HostTools::oneLine(system->text);
    // A bracket is the sign of WKT. PROJ gets the original text, not the one-line form.
    if (context && text.find('[') != std::string::npos) {
        const std::string identified = identifiedWkt(context.get(), system->text);
        if (!identified.empty())
            return identified;
    }
    return text.empty() ? "none" : text;
}
