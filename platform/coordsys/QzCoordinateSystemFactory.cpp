/*
 * Builds coordinate-system objects from WKT and turns their codes back into WKT. CodeOf prefers a
 * key name, then "AUTHORITY:code", and last a name recorded in BuiltSystems. The way back asks
 * PROJ's database first and BuiltSystems second, so a recorded name must not be one the database
 * resolves. Recorded names last only as long as the process and are known only after Create has
 * met the system.
 */
#include "platform/coordsys/QzCoordinateSystemFactory.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/coordsys/CoordinateSystemKeyNames.h"
#include "platform/coordsys/ProjContext.h"
#include "platform/coordsys/QzException.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

// The WKT of the systems without an EPSG or other database entry that were
// built in this process, by code.
class BuiltSystems {
public:
    // One instance serves all factories. Entries are added but never replaced or removed, so a
    // code keeps its WKT for the life of the process.
    static BuiltSystems& Instance()
    {
        static BuiltSystems systems;
        return systems;
    }
    std::string Find(const std::string& code)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_wkt.find(code);
        return it == m_wkt.end() ? std::string() : it->second;
    }
    // Keeps the WKT under the name, or under "name #2", "name #3" ... when
    // the name is taken by another system; returns the code used.
    template <class IsTaken>
    std::string Remember(const std::string& name, const std::string& wkt, IsTaken isTaken)
    {
        // The lock is held across isTaken, which makes the search and the insertion one step. The
        // mutex is not recursive, so isTaken must not call back into this class.
        std::lock_guard<std::mutex> hold(m_lock);
        for (int n = 1;; ++n) {
            // If "Site" is held by another WKT, the next candidate is "Site #2"; the same WKT
            // again gets its earlier code back. An empty name starts at " #1", so the code is
            // never empty.
            const std::string code = n == 1 && !name.empty() ? name : name + " #" + std::to_string(n);
            auto it = m_wkt.find(code);
            if (it != m_wkt.end() && it->second == wkt)
                return code;
            // A local system named "LL84" becomes "LL84 #2", because the plain name would be
            // resolved from the database instead.
            if (it == m_wkt.end() && !isTaken(code)) {
                m_wkt.emplace(code, wkt);
                return code;
            }
        }
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_wkt;
};

// The system a key name or an "AUTHORITY:code" names in PROJ's database.
ProjObject DatabaseSystem(const ProjContext& proj, const std::string& code)
{
    if (std::optional<int> epsg = EpsgCodeOfKeyName(proj, code))
        return proj.CrsFromDatabase("EPSG", std::to_string(*epsg));
    const std::size_t colon = code.find(':');
    if (colon == std::string::npos || colon == 0)
        return nullptr;
    std::string authority = code.substr(0, colon);
    // Only the authority is put in upper case, so "epsg:4326" works; the code after the colon is
    // passed on as given.
    for (char& c : authority)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return proj.CrsFromDatabase(authority, code.substr(colon + 1));
}

// An identifier in a WKT may be one the database does not hold, so "AUTHORITY:code" is used only
// if it can be looked up again. Otherwise the system is recorded under its name.
std::string CodeOf(const ProjContext& proj, PJconsts* crs)
{
    if (std::optional<CrsIdentifier> id = proj.IdentifierOf(crs)) {
        if (std::optional<int> epsg = proj.EpsgCodeOf(crs)) {
            const std::string key = KeyNameOfEpsgCode(proj, *epsg);
            if (!key.empty())
                return key;
        }
        const std::string code = id->authority + ":" + id->code;
        if (DatabaseSystem(proj, code))
            return code;
    }
    return BuiltSystems::Instance().Remember(proj.NameOf(crs), proj.WktOf(crs), [&](const std::string& code) {
        return DatabaseSystem(proj, code) != nullptr;
    });
}

} // namespace

bool QzCoordinateSystemFactory::IsValid(const char16_t* wkt) const noexcept
{
    try {
        if (!wkt)
            return false;
        ProjContext proj;
        // Uses the same test as Create, but failures while converting the text or opening PROJ
        // also count as not valid.
        return proj.CrsFromWkt(FdoStringUtility::Utf16ToUtf8(wkt)) != nullptr;
    } catch (...) {
        return false;
    }
}

QzCoordinateSystem* QzCoordinateSystemFactory::Create(const char16_t* wkt)
{
    ProjContext proj;
    ProjObject crs = wkt ? proj.CrsFromWkt(FdoStringUtility::Utf16ToUtf8(wkt)) : nullptr;
    if (!crs)
        throw QzException("the text is not a coordinate system the library accepts");
    QzCoordinateSystem* cs = new QzCoordinateSystem(FdoStringUtility::Utf8ToUtf16(CodeOf(proj, crs.get())),
                                                    FdoStringUtility::Utf8ToUtf16(proj.NameOf(crs.get())));
    cs->SetRefCountFlag();
    return cs;
}

std::u16string QzCoordinateSystemFactory::ConvertCoordinateSystemCodeToWkt(const char16_t* code) const
{
    const std::string key = code ? FdoStringUtility::Utf16ToUtf8(code) : std::string();
    if (key.empty())
        throw QzException("no coordinate-system code given");
    ProjContext proj;
    std::string wkt;
    if (ProjObject crs = DatabaseSystem(proj, key))
        wkt = proj.WktOf(crs.get());
    else
        wkt = BuiltSystems::Instance().Find(key);
    // Empty covers both a code found nowhere and a database system that PROJ cannot write as WKT.
    if (wkt.empty())
        throw QzException("unknown coordinate-system code: " + key);
    return FdoStringUtility::Utf8ToUtf16(wkt);
}
