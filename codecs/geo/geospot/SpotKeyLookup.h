#ifndef CODECS_GEO_GEOSPOT_SPOTKEYLOOKUP_H
#define CODECS_GEO_GEOSPOT_SPOTKEYLOOKUP_H

// Keys of the GeoSPOT text files (the header, the rotation and projection
// files): a key stands at the very start of a line, in any letter case, and
// a longer word that begins with it matches too; the one character after
// the key is skipped whatever it is, then blanks, and the value follows.
// A last line without a line feed is searched for the key anywhere in it,
// in its exact letter case. Texts are terminated by a zero byte.

// Where the value of the key begins, or null when the key is missing.
const char* spotKeyValue(const char* text, const char* key);

// The key's value as "%d", "%s" (at most room - 1 characters kept) or "%lf"
// would read it; false, with the output untouched, when the key is missing
// or its value does not parse.
bool spotKeyInteger(const char* text, const char* key, int& value);
bool spotKeyWord(const char* text, const char* key, char* word, int room);
bool spotKeyDouble(const char* text, const char* key, double& value);

// Words compared without regard to ASCII letter case.
bool sameSpotWord(const char* a, const char* b);

#endif
