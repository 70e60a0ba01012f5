/*
 * Answers each request from one of two independent loaders, each with its own path, provider and
 * look-up function. The public functions only choose the loader; load and setPath do the shared
 * work. An installed provider answers alone, and the path matters only to it; without one the
 * compiled-in table answers.
 */
#include "platform/messages/MessageStrings.h"

#include <string>

#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageTable.h"

namespace Imbra {

namespace {

constexpr size_t kPathRoom = 2048;   // units, terminator included

// One loader's state. The compiled-in table is always present, so there is
// no library to load or unload; the path is kept for the provider.
struct MessageLoader {
    std::u16string path;
    PropertyStringProviderInterface* provider = nullptr;
    const char* (*lookup)(int id);
};

// Built on the first call, so it is ready whichever setter or look-up runs first.
MessageLoader& libraryLoader()
{
    static MessageLoader loader{std::u16string(), nullptr, &libraryMessageText};
    return loader;
}

MessageLoader& internalLoader()
{
    static MessageLoader loader{std::u16string(), nullptr, &internalMessageText};
    return loader;
}

bool load(const MessageLoader& loader, int id, StringBuffer& out)
{
    // The provider's result is final: when it fails, the table is not tried.
    if (loader.provider) {
        std::u16string units = loader.path;
        units.push_back(u'\0');
        const StringBuffer path(static_cast<int>(units.size() * sizeof(char16_t)),
                                reinterpret_cast<const unsigned char*>(units.data()), StringBuffer::Utf16Text);
        return loader.provider->getString(path, id, out);
    }
    const char* text = loader.lookup(id);
    out.assign(utf16Buffer(text ? text : ""));
    return true;
}

void setPath(MessageLoader& loader, const char16_t* path)
{
    // Cleared first, so a refused path leaves none rather than the old one.
    loader.path.clear();
    if (!path)
        return;
    std::u16string text(path);
    // The room includes the terminator, so 2047 units is the longest path kept.
    if (text.size() >= kPathRoom)
        return;
    loader.path = std::move(text);
}

} // namespace

bool loadResourceString(int id, StringBuffer& out) { return load(libraryLoader(), id, out); }
void setResourceLibraryPath(const char16_t* path) { setPath(libraryLoader(), path); }
void setPropertyStringProvider(PropertyStringProviderInterface* provider) { libraryLoader().provider = provider; }

} // namespace Imbra

bool loadInternalResourceString(int id, Imbra::StringBuffer& out) { return Imbra::load(Imbra::internalLoader(), id, out); }
void setInternalResourceLibraryPath(const char16_t* path) { Imbra::setPath(Imbra::internalLoader(), path); }
void setInternalPropertyStringProvider(Imbra::PropertyStringProviderInterface* provider)
{
    Imbra::internalLoader().provider = provider;
}
