#include "imbra/codec/PropertyLookup.h"

#include <cstring>
#include <string>

#include "imbra/core/TextConversion.h"

namespace Imbra {

bool equalPropertyNames(const StringBuffer& a, const StringBuffer& b)
{
    auto isBytes = [](const StringBuffer& s) {
        return s.characterType() == StringBuffer::AnsiText || s.characterType() == StringBuffer::MultibyteText;
    };
    if (!a.data() || !b.data())
        return false;
    if (isBytes(a) && isBytes(b)) {
        const std::string x(reinterpret_cast<const char*>(a.data()), strnlen(reinterpret_cast<const char*>(a.data()),
                                                                              static_cast<size_t>(a.length())));
        const std::string y(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()),
                                                                              static_cast<size_t>(b.length())));
        return x == y;
    }
    if (a.characterType() == StringBuffer::Utf16Text && b.characterType() == StringBuffer::Utf16Text)
        return utf16Text(a) == utf16Text(b);
    return false;
}

FormatCodecPropertyInterface* newCopyOf(const FormatCodecPropertySetIterator& set,
                                        FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const FormatCodecPropertyInterface* found = set.find(id);
    return found ? found->clone() : nullptr;
}

FormatCodecPropertyInterface* newCopyOfNamed(FormatCodecPropertySetIterator& set, const StringBuffer& name)
{
    for (set.start(); !set.isDone(); set.next()) {
        const FormatCodecPropertyInterface* property = set.current();
        if (property && property->name() && equalPropertyNames(*property->name(), name))
            return property->clone();
    }
    return nullptr;
}

} // namespace Imbra
