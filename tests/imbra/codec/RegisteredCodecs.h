// The codecs of both registries as a table for tests that hold every codec
// to the codec interface: found by key without creating any codec (so that
// listing the tests creates nothing), created on first use in a test.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/core/TextConversion.h"

namespace lumora_test {

struct RegisteredCodec {
    enum Registry { Library, Internal };

    Registry registry;
    int key;

    // "library" or "internal", as the samples are named.
    const char* registryName() const { return registry == Library ? "library" : "internal"; }
    std::string label() const { return std::string(registryName()) + "-" + std::to_string(key); }

    Imbra::ImageFormatCodec* codec() const
    {
        if (registry == Library) {
            Imbra::ImbraFormatCodecLibrary::numberOfCodecs();
            return Imbra::ImbraFormatCodecLibrary::codecByKey(key);
        }
        Imbra::InternalFormatCodecLibrary::numberOfCodecs();
        return Imbra::InternalFormatCodecLibrary::codecByKey(key);
    }
    const Imbra::FormatCodecApiVersionInterface* apiVersion() const
    {
        return registry == Library ? Imbra::ImbraFormatCodecLibrary::codecApiVersion(key)
                                   : Imbra::InternalFormatCodecLibrary::codecApiVersion(key);
    }
};

// Keys are small numbers; this bound leaves room for every codec to come.
constexpr int kLargestRegistryKey = 63;

// Every entry of both registries, in key order, the library's first.
inline std::vector<RegisteredCodec> registeredCodecs()
{
    std::vector<RegisteredCodec> found;
    for (RegisteredCodec::Registry registry : {RegisteredCodec::Library, RegisteredCodec::Internal})
        for (int key = 0; key <= kLargestRegistryKey; ++key) {
            const RegisteredCodec entry{registry, key};
            if (entry.apiVersion())
                found.push_back(entry);
        }
    return found;
}

inline std::ostream& operator<<(std::ostream& out, const RegisteredCodec& entry) { return out << entry.label(); }

// The codec's display name, or its label while it has none.
inline std::string formatNameOf(const RegisteredCodec& entry)
{
    Imbra::StringBuffer name;
    const Imbra::ImageFormatCodec* codec = entry.codec();
    if (codec && codec->formatName(name) && !name.isEmpty())
        return Imbra::utf8Text(name);
    return entry.label();
}

} // namespace lumora_test
