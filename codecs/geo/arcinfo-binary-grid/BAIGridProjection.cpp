/*
 * Turns the text of "prj.adf" into numeric codes. The text is split into tokens once; for each
 * keyword findStringInList then finds the first matching token, and the token after it is
 * converted by codeOf or a GeoText number reader. Each search starts at the front of the list, so
 * the order of keywords in the text does not matter, and a missing one leaves its field at the
 * default.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridProjection.h"

#include <initializer_list>
#include <utility>

#include "codecs/geo/GeoText.h"

namespace {

using CodeTable = std::initializer_list<std::pair<const char*, int>>;

// The code of the first name the value is a leading part of; 0 when none.
int codeOf(const std::string& value, CodeTable table)
{
    // Table order settles a value that fits several names: "NAD" is a leading part of both NAD83
    // and NAD27 and gives Nad83, the earlier entry.
    for (const auto& entry : table)
        if (GeoText::isLeadingPartIgnoringCase(value, entry.first))
            return entry.second;
    return 0;
}

} // namespace

int findStringInList(const std::vector<std::string>& list, const std::string& key)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (GeoText::isLeadingPartIgnoringCase(list[i], key))
            return static_cast<int>(i);
    return -1;
}

BAIGridProjectionInfo parseBAIGridProjection(const std::string& text)
{
    using Info = BAIGridProjectionInfo;
    const std::vector<std::string> tokens = GeoText::splitAtBlanks(text.data(), text.size());
    // The value after the keyword's first token; null when there is none.
    auto valueOf = [&](const char* keyword) -> const std::string* {
        const int at = findStringInList(tokens, keyword);
        // A keyword that is the last token has no value: with the single token "Datum", at is 0
        // and 0 + 1 < 1 fails, giving null. The pointer refers into tokens and is good only as
        // long as that vector.
        return at >= 0 && static_cast<size_t>(at) + 1 < tokens.size() ? &tokens[static_cast<size_t>(at) + 1] : nullptr;
    };

    Info info;
    if (const std::string* value = valueOf("Projection"))
        info.projection = codeOf(*value, {{"LAMBERT_AZIMUTHAL", Info::LambertAzimuthal},
                                          {"OBLIQUE_MERCATOR", Info::ObliqueMercator},
                                          {"ALBERS", Info::Albers},
                                          {"UTM", Info::Utm},
                                          {"SPCS", Info::StatePlane},
                                          {"Geographic", Info::Geographic}});
    // Only one token is taken as the value, so "Old Hawaii Datum" arrives here as "Old" and still
    // matches as a leading part.
    if (const std::string* value = valueOf("Datum"))
        info.datum = codeOf(*value, {{"NAD83", Info::Nad83},
                                     {"NAD27", Info::Nad27},
                                     {"WGS72", Info::Wgs72},
                                     {"WGS84", Info::Wgs84},
                                     {"Old Hawaii Datum", Info::OldHawaii},
                                     {"Puerto Rico Datum", Info::PuertoRico}});
    // hasZone keeps a zone of 0 apart from a missing keyword.
    if (const std::string* value = valueOf("Zone")) {
        info.zone = GeoText::decimalInteger(*value);
        info.hasZone = true;
    }
    if (const std::string* value = valueOf("Spheroid"))
        info.spheroid = codeOf(*value, {{"GRS80", 1}});
    if (const std::string* value = valueOf("Units"))
        info.units = codeOf(*value, {{"METERS", Info::Meters}, {"dd", Info::DecimalDegrees}});
    if (const std::string* value = valueOf("Xshift"))
        info.xShift = GeoText::realNumber(*value);
    if (const std::string* value = valueOf("Yshift"))
        info.yShift = GeoText::realNumber(*value);
    return info;
}
