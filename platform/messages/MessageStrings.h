#ifndef PLATFORM_MESSAGES_MESSAGESTRINGS_H
#define PLATFORM_MESSAGES_MESSAGESTRINGS_H

// The codecs' user-visible texts by message id. There are two loaders, one
// for the codecs of the library registry and one for the built-in codecs.
// Each asks an installed provider first; otherwise it answers from the
// compiled-in message table that stands in for the message-string library.

#include "imbra/core/StringBuffer.h"

namespace Imbra {

class PropertyStringProviderInterface {
public:
    virtual ~PropertyStringProviderInterface() = default;
    // libraryPath is the loader's path as UTF-16 with its terminator.
    virtual bool getString(const StringBuffer& libraryPath, int id, StringBuffer& out) = 0;
};

// Text number id for the library codecs, as UTF-16 with its terminator. An
// id without a text gives the empty UTF-16 text and true.
bool loadResourceString(int id, StringBuffer& out);

// Stores the path handed to the provider; a path of 2048 units or more is
// refused and leaves the path empty. Null clears it.
void setResourceLibraryPath(const char16_t* path);

// Installs the provider (null removes it); it is never deleted by the library.
void setPropertyStringProvider(PropertyStringProviderInterface* provider);

} // namespace Imbra

// The same three for the built-in codecs.
bool loadInternalResourceString(int id, Imbra::StringBuffer& out);
void setInternalResourceLibraryPath(const char16_t* path);
void setInternalPropertyStringProvider(Imbra::PropertyStringProviderInterface* provider);

#endif
