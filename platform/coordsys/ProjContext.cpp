/*
 * Wraps PROJ so that its objects and lists are released and an unusable result shows as null, an
 * empty text or no value. The functions that create systems discard whatever is not a CRS.
 * EpsgCodeOf rests on IdentifierOf, which reads the system's own identifier first and searches the
 * EPSG entries only when there is none. The two free functions each open a context for a single
 * call, declared before the objects made with it so that it is destroyed last, and turn exceptions
 * into none.
 */
#include "platform/coordsys/ProjContext.h"

#include <proj.h>

#include <new>

namespace {

void DropMessage(void*, int, const char*) {}

// The lowest confidence at which PROJ's identification of a system that
// names no authority is taken: 70 means an equivalent definition under
// another name, 90 and above a name that matches too.
constexpr int kSoleCandidateConfidence = 70;
constexpr int kNamedCandidateConfidence = 90;

struct ObjectListDeleter {
    void operator()(PJ_OBJ_LIST* list) const { proj_list_destroy(list); }
};

// The strings PROJ returns belong to the object. They are copied into the result because
// IdentifierOf destroys candidates and source systems while their identifiers are still needed.
std::optional<CrsIdentifier> OwnIdentifier(PJ* object)
{
    const char* authority = proj_get_id_auth_name(object, 0);
    const char* code = proj_get_id_code(object, 0);
    if (!authority || !code || !*authority || !*code)
        return std::nullopt;
    return CrsIdentifier{authority, code};
}

} // namespace

void ProjObjectDeleter::operator()(PJconsts* object) const { proj_destroy(object); }

ProjContext::ProjContext() : m_context(proj_context_create())
{
    // PROJ takes a null context to mean its shared default one, so carrying on would break the
    // rule of one context per operation.
    if (!m_context)
        throw std::bad_alloc();
    proj_log_func(m_context, nullptr, DropMessage);
    proj_log_level(m_context, PJ_LOG_NONE);
}

ProjContext::~ProjContext() { proj_context_destroy(m_context); }

ProjObject ProjContext::CrsFromWkt(const std::string& wkt) const
{
    // PROJ receives a C string that ends at the first null character; without this test, a valid
    // text followed by a null and anything else would be accepted as a whole.
    if (wkt.empty() || wkt.find('\0') != std::string::npos)
        return nullptr;
    PROJ_STRING_LIST warnings = nullptr;
    PROJ_STRING_LIST errors = nullptr;
    ProjObject crs(proj_create_from_wkt(m_context, wkt.c_str(), nullptr, &warnings, &errors));
    // The lists have to be freed whether or not parsing succeeded. Their contents are not
    // consulted: only the resulting object decides.
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    // WKT can also describe things such as a datum or an ellipsoid, which parse well but are not
    // systems.
    if (!crs || !proj_is_crs(crs.get()))
        return nullptr;
    return crs;
}

ProjObject ProjContext::CrsFromText(const std::string& text) const
{
    if (text.empty() || text.find('\0') != std::string::npos)
        return nullptr;
    ProjObject crs(proj_create(m_context, text.c_str()));
    if (!crs || !proj_is_crs(crs.get()))
        return nullptr;
    return crs;
}

ProjObject ProjContext::CrsFromDatabase(const std::string& authority, const std::string& code) const
{
    if (authority.empty() || code.empty())
        return nullptr;
    ProjObject crs(proj_create_from_database(m_context, authority.c_str(), code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs || !proj_is_crs(crs.get()))
        return nullptr;
    return crs;
}

std::string ProjContext::WktOf(PJconsts* crs) const
{
    const char* const options[] = {"MULTILINE=NO", nullptr};
    // The text belongs to the PROJ object, so it is copied into the returned string and must not
    // be freed here.
    const char* wkt = proj_as_wkt(m_context, crs, PJ_WKT1_GDAL, options);
    if (!wkt)
        wkt = proj_as_wkt(m_context, crs, PJ_WKT2_2019, options);
    return wkt ? wkt : "";
}

std::string ProjContext::NameOf(PJconsts* crs) const
{
    const char* name = proj_get_name(crs);
    return name ? name : "";
}

std::optional<CrsIdentifier> ProjContext::IdentifierOf(PJconsts* crs) const
{
    if (std::optional<CrsIdentifier> own = OwnIdentifier(crs))
        return own;
    // A system bound to WGS 84 by datum shift parameters is identified by
    // the system it binds.
    ProjObject source;
    if (proj_get_type(crs) == PJ_TYPE_BOUND_CRS) {
        source.reset(proj_get_source_crs(m_context, crs));
        if (!source)
            return std::nullopt;
        if (std::optional<CrsIdentifier> own = OwnIdentifier(source.get()))
            return own;
        // From here crs points into source, which is declared outside this block so that it lives
        // through the search below.
        crs = source.get();
    }
    int* confidence = nullptr;
    // The confidence array is a separate allocation with one value per candidate, so it is freed
    // on its own after the loops.
    std::unique_ptr<PJ_OBJ_LIST, ObjectListDeleter> candidates(
        proj_identify(m_context, crs, "EPSG", nullptr, &confidence));
    // Candidates come best first; entries that EPSG has replaced count only
    // when no current one matches. One whose name matches too is taken; an
    // equivalent definition under another name only when no other entry
    // matches as well.
    std::optional<CrsIdentifier> best;
    int bestConfidence = 0;
    int usable = 0;
    const int count = candidates ? proj_list_get_count(candidates.get()) : 0;
    // Pass 0 takes current entries and pass 1 deprecated ones, reached only if pass 0 found none.
    // Only the first usable candidate is stored; later ones just raise the count. Confidences 90
    // and 70 give the first, a single 70 is accepted, 70 and 70 give none, and a 25 is not counted
    // at all.
    for (int pass = 0; pass < 2 && usable == 0; ++pass) {
        for (int i = 0; i < count; ++i) {
            ProjObject candidate(proj_list_get(m_context, candidates.get(), i));
            if (!candidate || proj_is_deprecated(candidate.get()) != (pass == 1) ||
                confidence[i] < kSoleCandidateConfidence)
                continue;
            if (++usable == 1) {
                best = OwnIdentifier(candidate.get());
                bestConfidence = confidence[i];
            }
        }
    }
    proj_int_list_destroy(confidence);
    if (bestConfidence >= kNamedCandidateConfidence || usable == 1)
        return best;
    return std::nullopt;
}

std::optional<int> ProjContext::EpsgCodeOf(PJconsts* crs) const
{
    const std::optional<CrsIdentifier> id = IdentifierOf(crs);
    if (!id || id->authority != "EPSG")
        return std::nullopt;
    try {
        std::size_t used = 0;
        const int code = std::stoi(id->code, &used);
        // std::stoi stops at the first character that is not a digit, so the count rejects codes
        // such as "4326a". Text without a number, or a number too large for int, throws and ends
        // in the handler.
        if (used != id->code.size() || code <= 0)
            return std::nullopt;
        return code;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<int> EpsgCodeOfWkt(const std::string& wkt) noexcept
{
    try {
        ProjContext proj;
        ProjObject crs = proj.CrsFromWkt(wkt);
        return crs ? proj.EpsgCodeOf(crs.get()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> WktOfCoordinateSystemText(const std::string& text) noexcept
{
    try {
        ProjContext proj;
        // WKT is tried on its own first because CrsFromText reads it too, and the text would then
        // come back rewritten by WktOf.
        if (proj.CrsFromWkt(text))
            return text;
        ProjObject crs = proj.CrsFromText(text);
        if (!crs)
            return std::nullopt;
        std::string wkt = proj.WktOf(crs.get());
        if (wkt.empty())
            return std::nullopt;
        return wkt;
    } catch (...) {
        return std::nullopt;
    }
}
