/*
 * Keeps metadata as a plain vector of "name=value" texts that is searched from the front, so the
 * first matching entry wins and order matters. Setting a value replaces, removes or appends an
 * entry, and header fields enter the list through listSetFieldValue, which cuts and trims the text
 * before storing it.
 */
#include "codecs/geo/nitf/NITFStringList.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "codecs/geo/nitf/NITFFieldText.h"

namespace {

constexpr int kLongestFieldValue = 399;

bool beginsWith(const std::string& entry, const char* key, size_t keyLength)
{
    return entry.size() >= keyLength && ::strncasecmp(entry.c_str(), key, keyLength) == 0;
}

} // namespace

int listCount(const StringList& list) { return static_cast<int>(list.size()); }

const char* listItem(const StringList& list, int index)
{
    if (index < 0 || index > listCount(list))
        return "";
    // The null at index count lets a caller walk the list until null, without asking for the
    // count.
    return index == listCount(list) ? nullptr : list[static_cast<size_t>(index)].c_str();
}

std::string listFetchValue(const StringList& list, const char* key)
{
    if (!key)
        return std::string();
    const size_t keyLength = std::strlen(key);
    // The character after the key is skipped unseen, so '=' and ':' both work: "NITF_CLEVEL" finds
    // "03" in "NITF_CLEVEL=03".
    for (const std::string& entry : list)
        if (beginsWith(entry, key, keyLength))
            return entry.size() > keyLength ? entry.substr(keyLength + 1) : std::string();
    return std::string();
}

void listAdd(StringList& list, const char* text)
{
    if (text)
        list.emplace_back(text);
}

void listAddNameValue(StringList& list, const char* name, const char* value)
{
    if (name && value)
        list.push_back(std::string(name) + "=" + value);
}

void listSetNameValue(StringList& list, const char* name, const char* value)
{
    if (!name)
        return;
    const size_t nameLength = std::strlen(name);
    // A separator must follow the name here, so setting "NITF_C" does not replace
    // "NITF_CLEVEL=03".
    const auto named = std::find_if(list.begin(), list.end(), [&](const std::string& entry) {
        return beginsWith(entry, name, nameLength) && entry.size() > nameLength
               && (entry[nameLength] == '=' || entry[nameLength] == ':');
    });
    if (named == list.end()) {
        listAddNameValue(list, name, value);
        return;
    }
    // The entry takes the caller's spelling of the name, but its old separator.
    if (value)
        *named = std::string(name) + (*named)[nameLength] + value;
    else
        list.erase(named);
}

void listSetFieldValue(StringList& list, const unsigned char* record, int offset, int length, const char* key)
{
    char value[kLongestFieldValue + 1];
    // The limit leaves the last byte of the buffer for the terminator.
    copyField(value, reinterpret_cast<const char*>(record), offset, std::min(length, kLongestFieldValue));
    listSetNameValue(list, key, trimTrailingBlanks(value));
}
