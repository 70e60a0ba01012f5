#ifndef TOOLS_LUMORA_LIBRARYVERSIONS_H
#define TOOLS_LUMORA_LIBRARYVERSIONS_H

// What `lumora --version` prints: "lumora VERSION", then one "LIBRARY
// VERSION" line for each library the program was built with.

#include <string>

std::string versionText();

#endif
