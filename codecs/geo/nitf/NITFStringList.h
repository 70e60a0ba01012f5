#ifndef CODECS_GEO_NITF_NITFSTRINGLIST_H
#define CODECS_GEO_NITF_NITFSTRINGLIST_H

// Lists of texts holding the metadata read from NITF headers and
// extensions: entries "name=value" (or "name:value"), such as
// "NITF_CLEVEL=03". The list owns its texts; copies are deep.

#include <string>
#include <vector>

using StringList = std::vector<std::string>;

int listCount(const StringList& list);
// The entry at index; null at the count; the empty text otherwise.
const char* listItem(const StringList& list, int index);
// The text one character past len(key) of the first entry beginning with key
// (compared without regard to case); the empty text when none does.
std::string listFetchValue(const StringList& list, const char* key);
// Appends a copy of the text; null changes nothing.
void listAdd(StringList& list, const char* text);
// Appends "name=value"; nothing when either is null.
void listAddNameValue(StringList& list, const char* name, const char* value);
// Replaces the value of the first entry named name (without regard to case,
// followed by '=' or ':'), keeping its separator; a null value removes the
// entry. An unknown name with a value is appended.
void listSetNameValue(StringList& list, const char* name, const char* value);
// Sets key to the length bytes of record at offset (at most 399), trailing
// blanks removed.
void listSetFieldValue(StringList& list, const unsigned char* record, int offset, int length, const char* key);

#endif
