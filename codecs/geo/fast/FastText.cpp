/*
 * Cuts fixed-column fields out of header records and reads them as text or numbers, answering an
 * empty text or 0 where nothing usable stands.
 */
#include "codecs/geo/fast/FastText.h"

#include <cstring>

#include "codecs/geo/GeoText.h"
#include "imbra/codec/CompanionText.h"

namespace {
const char* const kBandCodes = "1234578HL";
}

std::string fastField(const std::string& record, int position, int width, bool trim)
{
    if (position < 0 || width < 1 || static_cast<size_t>(position) >= record.size())
        return std::string();
    std::string field = record.substr(static_cast<size_t>(position), static_cast<size_t>(width));
    field.resize(std::strlen(field.c_str()));
    // In an all-blank field nothing is found, and npos + 1 wraps to 0, so the whole field is
    // erased.
    if (trim)
        field.erase(field.find_last_not_of(' ') + 1);
    return field;
}

bool fastLabelAt(const std::string& record, int position, const std::string& label)
{
    return GeoText::equalIgnoringCase(fastField(record, position, static_cast<int>(label.size()), false), label);
}

int fastInteger(const std::string& field)
{
    const char* cursor = field.c_str();
    int value = 0;
    return readTextInteger(cursor, value) ? value : 0;
}

double fastReal(const std::string& field)
{
    const char* cursor = field.c_str();
    double value = 0;
    return readTextDouble(cursor, value) ? value : 0.0;
}

std::string keepBandCodes(const std::string& text)
{
    std::string codes;
    // The zero byte is excluded first because strchr would match it with the terminator of
    // kBandCodes. The text "3H 31" gives "3H1".
    for (char c : text)
        if (c != '\0' && std::strchr(kBandCodes, c) && codes.find(c) == std::string::npos)
            codes.push_back(c);
    return codes;
}
